// readTruthFile on arbitrary file contents. What must hold:
// - nothing crashes, no sanitizer complains, nothing is thrown;
// - a refusal is one line that names a line of the file;
// - a file read gives boxes of a positive, finite size at frames from 0, and
//   every complaint names a line of the file;
// - the benchmark layouts give at most one frame a line.
#include "fuzzSupport.h"
#include "score/groundTruth.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>

using namespace objtrack;

namespace {

bool namesALine(const std::string& text) { return text.rfind("line ", 0) == 0; }

void checkRead(const TruthFile& file, long lines) {
  for (const auto& [frame, box] : file.truth) {
    fuzzCheck(frame >= 0, "a truth box at a negative frame");
    fuzzCheck(std::isfinite(box.x) && std::isfinite(box.y) && std::isfinite(box.width) &&
                  std::isfinite(box.height),
              "a truth box with a value that is not finite");
    fuzzCheck(box.width > 0 && box.height > 0, "a truth box of no size");
  }
  for (const std::string& complaint : file.complaints)
    fuzzCheck(namesALine(complaint), "a complaint that names no line: " + complaint);
  if (file.layout != TruthLayout::FRAME_ROWS) {
    fuzzCheck(file.truth.empty() || file.truth.rbegin()->first < lines,
              "a benchmark layout with a frame past its last line");
    fuzzCheck(static_cast<long>(file.truth.size()) + file.absent <= lines,
              "more frames than lines");
  }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  silenceOpenCv();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const long lines = static_cast<long>(std::count(text.begin(), text.end(), '\n')) + 1;
  std::istringstream in(text);
  TruthFile file;
  std::string refusal;
  bool read = false;
  try {
    read = readTruthFile(in, file, refusal);
  } catch (const std::exception& error) {
    fuzzFinding(std::string("readTruthFile threw: ") + error.what());
  }
  if (read) {
    checkRead(file, lines);
    return 0;
  }
  fuzzCheck(namesALine(refusal), "a refusal that names no line: " + refusal);
  fuzzCheck(refusal.find('\n') == std::string::npos, "a refusal on more than one line: " + refusal);
  return 0;
}
