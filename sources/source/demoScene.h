// The built-in scene: a striped orange ellipse that moves, turns and changes
// size over a textured background, so the tracker can be tried without a camera.
#pragma once

#include "source/frameSource.h"

#include <opencv2/core.hpp>

#include <functional>

namespace objtrack {

// Where the object is in one frame of a scene.
struct SceneObject {
  cv::Point2f centre;
  cv::Size2f size;   // full axes of the ellipse, in pixels
  float angle = 0.f; // degrees, as cv::ellipse takes it
  bool visible = true;
};

// A fixed textured background of low saturation, the same for the same seed.
cv::Mat makeSceneBackground(cv::Size size, unsigned seed = 7);
// The upright rectangle that just holds the object's ellipse: its ground truth.
cv::Rect2d boundsOf(const SceneObject& object);
// Draws the object on a copy of background into frame.
void renderScene(const cv::Mat& background, const SceneObject& object, cv::Mat& frame);

// The built-in scene: 640 x 480 at 30 frames a second, two minutes by default.
class DemoScene : public FrameSource {
public:
  static constexpr int width = 640;
  static constexpr int height = 480;
  static constexpr double framesPerSecond = 30.0;

  explicit DemoScene(int frameCount = 3600);

  bool open() override;
  bool isOpened() const override { return opened; }
  double fps() const override { return framesPerSecond; }
  double position() const override { return next; }
  double frameCount() const override { return frames; }
  bool read(cv::Mat& frame) override;

  // The object in frame index: a slow loop across the picture while it turns
  // and breathes in size.
  static SceneObject objectAt(int index);
  // The rectangle around the object in the first frame, the default selection.
  static cv::Rect firstSelection();

private:
  int frames;
  int next = 0;
  bool opened = false;
  cv::Mat background;
};

} // namespace objtrack
