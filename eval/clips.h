// The evaluation's hard cases, one generated clip each: what the scene holds,
// how it moves and what the camera does to it, drawn the same on every run.
#pragma once

#include "canvas.h"

#include <opencv2/core.hpp>

#include <functional>
#include <string>
#include <vector>

namespace objtrack::eval {

constexpr int clipWidth = 640;
constexpr int clipHeight = 480;
constexpr double clipFramesPerSecond = 30;
constexpr int defaultClipFrames = 300;

struct ClipFrame {
  cv::Mat image;      // as the camera delivers it
  cv::Mat clean;      // before the camera's light, noise and compression
  cv::Rect target;    // tight box of the visible object; empty when fully hidden
  cv::Rect lookAlike; // the same of the look-alike; empty when the clip has none
};

struct Clip {
  using Scene = std::function<void(int frame, Canvas& canvas, bool withTarget)>;
  using Camera = std::function<void(int frame, cv::Mat& image)>;

  std::string name;
  int frames = defaultClipFrames;
  bool hasLookAlike = false;
  cv::Mat background;
  Scene scene;   // draws everything that stands in front of the background
  Camera camera; // the camera's effects on a drawn frame

  // Frame number frame; without the target when withTarget is false (all
  // else the same, so the two differ exactly where the target shows).
  ClipFrame render(int frame, bool withTarget = true) const;
};

// The names of the cases, in the order the report lists them.
const std::vector<std::string>& clipNames();

// The case of that name over frames frames; throws std::invalid_argument for
// an unknown name.
Clip makeClip(const std::string& name, int frames = defaultClipFrames);

} // namespace objtrack::eval
