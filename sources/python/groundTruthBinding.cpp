#include "groundTruthBinding.h"

#include "pathArgument.h"

#include "score/groundTruth.h"

#include <pybind11/stl.h>

#include <fstream>
#include <string>
#include <sys/stat.h>

namespace py = pybind11;

namespace objtrack {

namespace {

const char* layoutName(TruthLayout layout) {
  switch (layout) {
  case TruthLayout::FRAME_ROWS:
    return "frame-rows";
  case TruthLayout::BOX_LINES:
    return "box-lines";
  case TruthLayout::POLYGON_LINES:
    break;
  }
  return "polygon-lines";
}

// As the program reads --ground-truth: a regular file only (a device or a pipe
// might never end), its layout told from its lines; OSError when it cannot be
// read, ValueError when its layout cannot be told or it labels no frame.
py::dict readGroundTruthFile(const std::string& path) {
  requireWholePath(path);
  struct stat info {};
  const bool regular = stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
  std::ifstream in(regular ? path : std::string());
  if (!regular || !in.good()) {
    PyErr_SetString(PyExc_OSError, ("cannot read the ground truth '" + path + "'").c_str());
    throw py::error_already_set();
  }
  TruthFile file;
  std::string refusal;
  if (!readTruthFile(in, file, refusal))
    throw py::value_error(path + ": " + refusal);
  if (file.truth.empty())
    throw py::value_error(path + ": labels no frame");
  py::dict boxes;
  for (const auto& [frame, box] : file.truth)
    boxes[py::int_(frame)] = py::make_tuple(box.x, box.y, box.width, box.height);
  py::dict result;
  result["layout"] = layoutName(file.layout);
  result["boxes"] = boxes;
  result["absent"] = file.absent;
  result["complaints"] = file.complaints;
  return result;
}

} // namespace

void bindGroundTruth(py::module_& module) {
  module.def("read_ground_truth", &readGroundTruthFile, py::arg("path"),
             "Reads a ground-truth file as objtrack --ground-truth does: CSV rows "
             "frame,x,y,width,height, or a benchmark's x,y,w,h or x1,y1,...,x4,y4 a line (line n "
             "the n-th frame; NaN or zero lines mark the target absent). Returns a dict: "
             "'boxes' {frame: (x, y, width, height)} by 0-based frame, 'absent' (frames marked "
             "out of view), 'complaints' (['line N: what is wrong'], each line skipped) and "
             "'layout'. OSError when the file cannot be read, ValueError when its layout cannot "
             "be told or it labels no frame.");
}

} // namespace objtrack
