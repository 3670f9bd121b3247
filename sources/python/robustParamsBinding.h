// objtrack.read_robust_params: the program's reader of --robust-params files
// for Python, so that a batch is tuned by the same files and rules as a run.
#pragma once

#include <pybind11/pybind11.h>

namespace objtrack {

void bindRobustParams(pybind11::module_& module);

} // namespace objtrack
