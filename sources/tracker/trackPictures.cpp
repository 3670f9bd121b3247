/*
 * Both functions copy the frame into the caller's image and draw on that copy. Later marks cover
 * earlier ones, so the corrected centre hides the others where they coincide.
 */
#include "tracker/trackPictures.h"

#include <opencv2/imgproc.hpp>

namespace objtrack {

void drawTrackResultPicture(const cv::Mat& frame, const TrackStep& step, cv::Mat& image) {
  frame.copyTo(image);
  cv::circle(image, step.measured, 2, cv::Scalar(255, 0, 0), 2, cv::LINE_AA);
  cv::circle(image, step.predicted, 2, cv::Scalar(0, 255, 0), 2, cv::LINE_AA);
  cv::circle(image, step.corrected, 2, cv::Scalar(0, 0, 255), 2, cv::LINE_AA);
  cv::rectangle(image, step.window, cv::Scalar(0, 0, 255), 3, cv::LINE_AA);
}

// The text stands at x = rows / 2, y = cols / 4: the row count gives x.
void drawTargetLostPicture(const cv::Mat& frame, cv::Mat& image) {
  frame.copyTo(image);
  // The point is the text's bottom-left corner: (240, 160) on a 640 x 480 frame.
  cv::putText(image, "Target Lost", cv::Point(image.rows / 2, image.cols / 4),
              cv::FONT_HERSHEY_PLAIN, 2.0, cv::Scalar(0, 0, 255), 2, cv::LINE_8);
}

} // namespace objtrack
