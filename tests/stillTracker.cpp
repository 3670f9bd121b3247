/*
 * Adds to the table of trackers one that never looks at a frame: start stores the target rectangle
 * and each step hands it back with its centre, so a caller knows the result beforehand.
 */
#include "stillTracker.h"

#include "tracker/trackerKinds.h"

namespace objtrack {

namespace {

class StillTracker : public StepTracker {
public:
  explicit StillTracker(const TrackerSettings& settings) : type(settings.feature.value_or(HUE)) {}

  void start(const cv::Mat&, const cv::Rect& target) override { window = target; }

  TrackStep step(const cv::Mat&) override {
    TrackStep found;
    found.measured = found.predicted = found.corrected = (window.tl() + window.br()) / 2;
    found.window = window;
    found.box = cv::RotatedRect((window.tl() + window.br()) / 2, window.size(), 0);
    found.confidence = stillConfidence;
    return found;
  }

  featureType feature() const override { return type; }

private:
  featureType type;
  cv::Rect window;
};

// Initialising this constant is what runs addTracker, so the row is added without a call from any
// test.
const bool added = [] {
  addTracker({stillName, stillKind,
              [](const TrackerSettings& settings) -> std::unique_ptr<StepTracker> {
                return std::make_unique<StillTracker>(settings);
              },
              HUE});
  return true;
}();

} // namespace

} // namespace objtrack
