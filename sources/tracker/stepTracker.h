// One calling convention for every tracker: start on a frame and a target
// rectangle, then step frame by frame, each step giving its record and, for
// the program's windows, what they draw. A tracker draws nothing itself.
#pragma once

#include "colour/backProjection.h"
#include "tracker/camshiftkalman.h"
#include "tracker/robustParams.h"

#include <opencv2/core.hpp>

#include <memory>
#include <optional>
#include <string>

namespace objtrack {

// The built-in trackers' kinds; a tracker added to the table of trackers
// (tracker/trackerKinds.h) brings a kind of its own.
enum class TrackerKind { CLASSIC, ROBUST };

struct TrackerSettings {
  TrackerKind kind = TrackerKind::CLASSIC;
  // Empty: chosen from the selection and its surroundings (the robust tracker only).
  std::optional<featureType> feature = HUE;
  // Where the validity mask's thresholds start (StepTracker::setThresholds moves them).
  HsvThresholds thresholds{0, 10, 256};
  // The name the tracker records its source under.
  std::string sourceName = "camer";
  // The robust tracker's tuning.
  RobustParams robust;
};

// The feature type a tracker takes when none is named: hue for the classic
// tracker, the robust one's own choice (empty) for the robust tracker. The
// program and the library both take it from here. Raises cv::Exception
// (StsBadArg) for a kind no tracker has.
std::optional<featureType> defaultFeature(TrackerKind kind);

// A step with the data the windows draw of it beside its record. The images
// are the step's own: the next step does not write into them.
struct StepResult {
  TrackStep record;
  // The 8-bit probability image over the whole frame that the target was
  // looked for in; empty when the tracker has none.
  cv::Mat probability;
  // The model's chart data: the bins of a hue model, a column of CV_32F in
  // 0..255; empty for a model that is not charted.
  cv::Mat chart;
};

// One tracker, one target at a time. A tracker keeps no view of a frame
// beyond the call it was given in: a caller may read the next frame into the
// same buffer (cv::VideoCapture::read does), and the program and the library
// then still step alike.
class StepTracker {
public:
  virtual ~StepTracker() = default;

  // Builds the model of target on frame (8-bit grey, BGR or BGRA) and centres
  // the motion model on it; a later start takes a new target.
  virtual void start(const cv::Mat& frame, const cv::Rect& target) = 0;
  // One tracking step on the next frame (same formats): what it found.
  virtual TrackStep step(const cv::Mat& frame) = 0;
  // The same step with the data of its pictures; a tracker without pictures
  // of its own gives its record alone.
  virtual StepResult shownStep(const cv::Mat& frame) { return {step(frame), {}, {}}; }
  // The feature type the model uses (after start: what was chosen).
  virtual featureType feature() const = 0;
  // The validity mask's thresholds from the next start or step on; a tracker
  // that masks nothing ignores them.
  virtual void setThresholds(const HsvThresholds& /*thresholds*/) {}
};

// The tracker the settings ask for. Raises cv::Exception for settings it
// cannot take.
std::unique_ptr<StepTracker> makeStepTracker(const TrackerSettings& settings);

} // namespace objtrack
