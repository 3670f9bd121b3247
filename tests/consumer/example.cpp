// Follows the object inside a box of a video's first frame and prints the box
// in every later frame: a cv::TrackerCSRT program with its one line changed.
#include <objtrack/tracker.h>

#include <opencv2/videoio.hpp>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s VIDEO X Y WIDTH HEIGHT\n", argv[0]);
    return 2;
  }
  cv::VideoCapture video(argv[1]);
  cv::Mat frame;
  if (!video.read(frame)) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  cv::Rect box(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
  cv::Ptr<cv::Tracker> tracker = objtrack::Tracker::create(); // was cv::TrackerCSRT::create()
  tracker->init(frame, box);
  for (int index = 1; video.read(frame); ++index) {
    const bool found = tracker->update(frame, box);
    std::printf("%d %s %d %d %d %d\n", index, found ? "found" : "lost", box.x, box.y, box.width,
                box.height);
  }
  return 0;
}
