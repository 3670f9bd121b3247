// Both trackers started and stepped on arbitrary small frames: grey, BGR or
// BGRA, up to 48 x 48, the pixels, the target rectangle, the thresholds, the
// feature type and (for the robust tracker) a few of its parameters from the
// input; the frames may change size between steps. What must hold:
// - nothing crashes and no sanitizer complains;
// - a refused start or tuning raises cv::Exception (a target without a pixel
//   in the frame, or without a valid one; a parameter out of its range), and
//   the classic tracker may stop on HistogramScalingError as the program does;
// - a started tracker's steps raise nothing, and each step's window lies in
//   the frame, its box is finite and its confidence within 0..1.
#include "fuzzSupport.h"
#include "tracker/stepTracker.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int maxSide = 48;
constexpr int maxSteps = 6;

// The robust parameters whose values change which paths a step takes,
// each with a range a little wider than the valid one, so that refusals are
// tried too.
struct tunedParam {
  const char* name;
  double low;
  double high;
};
const std::array<tunedParam, 8> tunedParams{{{"context", -0.5, 4.5},
                                             {"templateArea", 200, 4096},
                                             {"cellSize", 0, 17},
                                             {"scales", 1, 9},
                                             {"scaleEvery", 0, 4},
                                             {"candidates", -1, 5},
                                             {"lostBelow", -0.1, 1.1},
                                             {"recoverAbove", -0.1, 1.1}}};

cv::Size sizeFrom(FuzzedDataProvider& input) {
  const int cols = input.ConsumeIntegralInRange<int>(1, maxSide);
  return {cols, input.ConsumeIntegralInRange<int>(1, maxSide)};
}

// A frame of the given size, filled with the next bytes of the input, repeated
// (all zero when none is left).
cv::Mat frameFrom(FuzzedDataProvider& input, cv::Size size, int type) {
  cv::Mat frame(size, type);
  const std::vector<uint8_t> bytes = input.ConsumeBytes<uint8_t>(frame.total() * frame.elemSize());
  for (size_t k = 0; k < frame.total() * frame.elemSize(); ++k)
    frame.data[k] = bytes.empty() ? 0 : bytes[k % bytes.size()];
  return frame;
}

objtrack::TrackerSettings settingsFrom(FuzzedDataProvider& input) {
  objtrack::TrackerSettings settings;
  settings.kind =
      input.ConsumeBool() ? objtrack::TrackerKind::ROBUST : objtrack::TrackerKind::CLASSIC;
  const int feature = input.ConsumeIntegralInRange<int>(0, 4);
  if (feature == 4)
    settings.feature.reset();
  else
    settings.feature = static_cast<objtrack::featureType>(feature);
  settings.thresholds.sMin = input.ConsumeIntegralInRange<int>(0, objtrack::thresholdTop);
  settings.thresholds.vMin = input.ConsumeIntegralInRange<int>(0, objtrack::thresholdTop);
  settings.thresholds.vMax = input.ConsumeIntegralInRange<int>(0, objtrack::thresholdTop);
  for (const tunedParam& param : tunedParams)
    if (input.ConsumeIntegralInRange<int>(0, 3) == 0) {
      const double value = input.ConsumeFloatingPointInRange<double>(param.low, param.high);
      const bool whole = objtrack::setRobustParam(settings.robust, param.name, value).empty();
      if (!whole)
        objtrack::setRobustParam(settings.robust, param.name, std::round(value));
    }
  return settings;
}

bool finite(const cv::RotatedRect& box) {
  return std::isfinite(box.center.x) && std::isfinite(box.center.y) &&
         std::isfinite(box.size.width) && std::isfinite(box.size.height) &&
         std::isfinite(box.angle);
}

void checkStep(const objtrack::TrackStep& step, const cv::Mat& frame) {
  const cv::Rect inFrame = step.window & cv::Rect(cv::Point(), frame.size());
  fuzzCheck(inFrame == step.window, "a step's window leaves the frame");
  fuzzCheck(finite(step.box), "a step's box is not finite");
  fuzzCheck(step.confidence >= 0 && step.confidence <= 1,
            "a step's confidence " + std::to_string(step.confidence) + " lies outside 0..1");
}

// The tracker, started; empty when it refused the settings or the start.
std::unique_ptr<objtrack::StepTracker> startedTracker(const objtrack::TrackerSettings& settings,
                                                      const cv::Mat& frame,
                                                      const cv::Rect& target) {
  std::unique_ptr<objtrack::StepTracker> tracker;
  try {
    tracker = objtrack::makeStepTracker(settings);
    tracker->start(frame, target);
  } catch (const cv::Exception&) {
    return nullptr;
  } catch (const objtrack::HistogramScalingError&) {
    return nullptr;
  }
  return tracker;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  silenceOpenCv();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const objtrack::TrackerSettings settings = settingsFrom(input);
  const std::array<int, 3> types{CV_8UC1, CV_8UC3, CV_8UC4};
  const int type = types[input.ConsumeIntegralInRange<size_t>(0, types.size() - 1)];
  const cv::Rect target(input.ConsumeIntegralInRange<int>(-8, maxSide),
                        input.ConsumeIntegralInRange<int>(-8, maxSide),
                        input.ConsumeIntegralInRange<int>(-1, maxSide),
                        input.ConsumeIntegralInRange<int>(-1, maxSide));
  const int steps = input.ConsumeIntegralInRange<int>(1, maxSteps);
  const bool resized = input.ConsumeBool();
  cv::Size frameSize = sizeFrom(input);
  cv::Mat frame = frameFrom(input, frameSize, type);
  const std::unique_ptr<objtrack::StepTracker> tracker = startedTracker(settings, frame, target);
  if (!tracker)
    return 0;
  try {
    for (int k = 0; k < steps; ++k) {
      if (resized)
        frameSize = sizeFrom(input);
      frame = frameFrom(input, frameSize, type);
      checkStep(tracker->step(frame), frame);
    }
  } catch (const objtrack::HistogramScalingError&) {
    // The classic tracker stops here as the program does (status -1).
  } catch (const std::exception& error) {
    fuzzFinding(std::string("a started tracker's step raised ") + error.what());
  }
  return 0;
}
