// A path from Python as the C library reads it: a NUL byte would end the C
// string early and name another file, so it is refused as Python's own open()
// refuses it.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

namespace objtrack {

inline void requireWholePath(const std::string& path) {
  if (path.find('\0') != std::string::npos)
    throw pybind11::value_error("embedded null byte");
}

} // namespace objtrack
