// objtrack-lbp IMAGE: the LBP driver on one grey image.
#include "drivers/test.h"
#include "gui/highGuiDisplay.h"

#include <opencv2/core/utils/logger.hpp>

#include <iostream>

int main(int argc, char** argv) {
  // The driver's failure is told in one line of its own, not among OpenCV's.
  cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
  try {
    const std::unique_ptr<objtrack::Display> display = objtrack::makeSystemDisplay();
    objtrack::testGetLBP(argc, argv, *display);
  } catch (const cv::Exception& failure) {
    // An image that cannot be read reaches getLBP empty, whose check says so.
    std::cerr << "objtrack-lbp: '" << argv[1] << "': " << failure.func << ": " << failure.err
              << std::endl;
    return 1;
  }
  return 0;
}
