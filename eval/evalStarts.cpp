// objtrack-evalstarts TRUTH PICTURE: the starts of the spatial robustness
// evaluation for a sequence, from its truth's box of frame 0 (the file read
// as objtrack --ground-truth reads it) and its first picture's size, one
// "NAME X,Y,W,H" a line.
#include "score/groundTruth.h"
#include "startShifts.h"
#include "usage.h"

#include <opencv2/imgcodecs.hpp>

#include <fstream>
#include <iostream>
#include <string>

using namespace objtrack;

int main(int argc, char** argv) {
  const char* const usage = "usage: objtrack-evalstarts TRUTH PICTURE";
  if (const std::optional<int> status = eval::answerOptions(argc, argv, usage))
    return *status;
  if (argc != 3) {
    std::cerr << usage << '\n';
    return 2;
  }
  std::ifstream in(argv[1]);
  TruthFile file;
  std::string refusal;
  if (!in || !readTruthFile(in, file, refusal)) {
    std::cerr << "objtrack-evalstarts: " << argv[1] << ": "
              << (in ? refusal : std::string("cannot be read")) << '\n';
    return 2;
  }
  const auto first = file.truth.find(0);
  if (first == file.truth.end()) {
    std::cerr << "objtrack-evalstarts: " << argv[1] << ": no box for frame 0\n";
    return 2;
  }
  const cv::Mat picture = cv::imread(argv[2]);
  if (picture.empty()) {
    std::cerr << "objtrack-evalstarts: " << argv[2] << ": cannot be read as a picture\n";
    return 2;
  }
  for (const eval::ShiftedStart& start : eval::shiftedStarts(first->second, picture.size()))
    std::cout << start.name << ' ' << start.box.x << ',' << start.box.y << ',' << start.box.width
              << ',' << start.box.height << '\n';
  return 0;
}
