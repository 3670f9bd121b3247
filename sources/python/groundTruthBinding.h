// objtrack.read_ground_truth: the program's reader of --ground-truth files for
// Python, so that a batch reads truth by the same rules as a single run.
#pragma once

#include <pybind11/pybind11.h>

namespace objtrack {

void bindGroundTruth(pybind11::module_& module);

} // namespace objtrack
