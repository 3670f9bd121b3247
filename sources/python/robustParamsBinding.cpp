#include "robustParamsBinding.h"

#include "pathArgument.h"

#include "config/robustParamsFile.h"

#include <pybind11/stl.h>

#include <map>
#include <string>

namespace py = pybind11;

namespace objtrack {

namespace {

// The parameters the file sets, by name; ValueError with the program's
// one-line refusal (the path first) for a file it would refuse.
std::map<std::string, double> readRobustParamsFile(const std::string& path) {
  requireWholePath(path);
  std::map<std::string, double> tuning;
  std::string refusal;
  if (!readRobustTuning(path, tuning, refusal))
    throw py::value_error(refusal);
  return tuning;
}

} // namespace

void bindRobustParams(py::module_& module) {
  module.def("read_robust_params", &readRobustParamsFile, py::arg("path"),
             "The robust tracker's parameters a file sets (YAML, XML or JSON, keys as "
             "robust_param_defaults() names them), as objtrack --robust-params reads it: a dict "
             "for Tracker(robust=...); ValueError, its message starting with the path, for a "
             "file the program refuses");
}

} // namespace objtrack
