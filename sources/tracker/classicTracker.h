// The designed tracker behind the common calling convention: its own members
// called in their designed order. Its own windows go to a display that shows
// nothing; the program draws its pictures from the steps.
#pragma once

#include "tracker/camshiftkalman.h"
#include "tracker/stepTracker.h"

namespace objtrack {

class ClassicTracker : public StepTracker {
public:
  explicit ClassicTracker(const TrackerSettings& settings);

  // Set-up on the target, the filter centred on it, the model built once.
  void start(const cv::Mat& frame, const cv::Rect& target) override;
  // The next frame handed over, one track(), its record.
  TrackStep step(const cv::Mat& frame) override;
  // With the back projection the step searched in and, for the hue model
  // (the one the designed tracker charts), the model's bins.
  StepResult shownStep(const cv::Mat& frame) override;
  featureType feature() const override { return type; }
  void setThresholds(const HsvThresholds& thresholds) override {
    tracker.setThresholds(thresholds);
  }

  // The designed tracker itself, for callers that need its accessors.
  const camShiftKalman& designed() const { return tracker; }

private:
  camShiftKalman tracker;
  featureType type;
  std::string sourceName;
  cv::Mat converted; // grey and BGRA frames in BGR
};

} // namespace objtrack
