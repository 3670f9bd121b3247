// The instruction paths of the colour kernels, for tests that run each one.
#pragma once

#include "colour/hsvRows.h"

#include <string>

namespace objtrack {

// Every path, whether the processor has it or not: the cases of a path it
// lacks say so by skipping.
inline constexpr SimdPath allPaths[] = {SimdPath::PORTABLE, SimdPath::AVX2, SimdPath::AVX512};

inline std::string pathName(SimdPath path) {
  return path == SimdPath::AVX512 ? "Avx512" : path == SimdPath::AVX2 ? "Avx2" : "Portable";
}

inline std::string unavailable(SimdPath path) {
  return "this processor lacks the instructions of the " + pathName(path) + " path";
}

} // namespace objtrack
