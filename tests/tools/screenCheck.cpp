// Looks at a screenshot for the end-to-end test:
//   objtrack-screencheck locate SHOT REFERENCE   prints X Y where REFERENCE best matches
//   objtrack-screencheck red SHOT X Y W H        prints the count of track-window red pixels
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// xwdtopnm writes 16-bit samples; everything here works in 8 bits.
cv::Mat load(const char* path) {
  cv::Mat picture = cv::imread(path, cv::IMREAD_COLOR);
  if (picture.depth() == CV_16U)
    picture.convertTo(picture, CV_8U, 1.0 / 257.0);
  return picture;
}

int locate(const cv::Mat& shot, const cv::Mat& reference) {
  cv::Mat score;
  cv::matchTemplate(shot, reference, score, cv::TM_SQDIFF);
  cv::Point best;
  cv::minMaxLoc(score, nullptr, nullptr, &best);
  std::printf("%d %d\n", best.x, best.y);
  return 0;
}

int countRed(const cv::Mat& shot, const cv::Rect& area) {
  cv::Mat red;
  cv::inRange(shot(area & cv::Rect(0, 0, shot.cols, shot.rows)), cv::Scalar(0, 0, 200),
              cv::Scalar(60, 60, 255), red);
  std::printf("%d\n", cv::countNonZero(red));
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  const cv::Mat shot = argc > 2 ? load(argv[2]) : cv::Mat();
  if (command == "locate" && argc == 4 && !shot.empty())
    return locate(shot, load(argv[3]));
  if (command == "red" && argc == 7 && !shot.empty())
    return countRed(shot, cv::Rect(std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]),
                                   std::atoi(argv[6])));
  std::fprintf(stderr, "usage: objtrack-screencheck locate SHOT REFERENCE | red SHOT X Y W H\n");
  return 2;
}
