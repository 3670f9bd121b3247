// The drawing engine of the evaluation clips: textured parts warped into a
// frame, each pixel remembering which object drew it last, so an object's true
// box is the tight box of the pixels it still owns after everything in front of
// it was drawn.
#pragma once

#include <opencv2/core.hpp>

#include <vector>

namespace objtrack::eval {

// Who drew a pixel: nothing of interest, the tracked object, its look-alike,
// or anything else that moves.
enum Owner : unsigned char { BACKGROUND = 0, TARGET = 1, LOOK_ALIKE = 2, OTHER = 3 };

// A patch of texture with the shape cut out of it, and where it lands.
struct Part {
  cv::Mat texture;                                  // CV_8UC3
  cv::Mat shape;                                    // CV_8U, non-zero inside, the texture's size
  cv::Matx23d pose = cv::Matx23d(1, 0, 0, 0, 1, 0); // patch coordinates to frame coordinates
};

// The pose that puts a patch's centre at centre, turned by degrees
// (counter-clockwise on screen) and scaled by scaleX along its width and scaleY
// along its height.
cv::Matx23d poseOf(cv::Size patch, cv::Point2d centre, double degrees, double scaleX = 1,
                   double scaleY = 1);

class Canvas {
public:
  explicit Canvas(const cv::Mat& background);

  void draw(const Part& part, Owner owner);
  // The tight box of the pixels owner holds; empty when it holds none.
  cv::Rect boxOf(Owner owner) const;

  const cv::Mat& image() const { return picture; }
  const cv::Mat& owners() const { return owner; }

private:
  cv::Mat picture;
  cv::Mat owner;
};

} // namespace objtrack::eval
