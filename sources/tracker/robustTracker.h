// The robust tracker: a model of the target weighed against its surroundings
// on features chosen to tell them apart, a mean-shift search from where the
// motion filter predicts the target, a size from the contrast between the
// window and its border, a verdict from how well the window matches the
// model, and while the target is lost a search of the whole frame for it.
#pragma once

#include "colour/backProjection.h"
#include "tracker/redetection.h"
#include "tracker/stepTracker.h"
#include "tracker/targetModel.h"
#include "tracker/trackPictures.h"

#include <opencv2/core.hpp>
#include <opencv2/video/tracking.hpp>

#include <optional>
#include <vector>

namespace objtrack {

// A constant-velocity Kalman filter of the target's centre, tuned to follow
// the measurements closely; while the target is lost it coasts to a halt
// inside the frame.
class CentreFilter {
public:
  void reset(cv::Point2f centre, cv::Point2f velocity = {});
  cv::Point2f predict(cv::Size frame);
  cv::Point2f correct(cv::Point2f measured);
  // The prediction stands; the velocity decays so that a lost target's
  // estimate comes to rest.
  cv::Point2f coast(cv::Size frame);

private:
  cv::Point2f position() const;
  void holdInside(cv::Size frame);

  cv::KalmanFilter filter;
};

// Where one search put the target and how well it matched.
struct Placement {
  cv::Rect window;
  double similarity = 0; // Bhattacharyya coefficient to the model
  double density = 0;    // mean probability in the window, in shares of the start's
};

class RobustTracker : public StepTracker {
public:
  RobustTracker(const TrackerSettings& settings, Display& display);
  ~RobustTracker() override;
  RobustTracker(const RobustTracker&) = delete;
  RobustTracker& operator=(const RobustTracker&) = delete;

  // Chooses the features (unless named), builds the model and centres the
  // filter. Raises cv::Exception for a frame of another type, a target outside
  // the frame or one without a valid pixel.
  void start(const cv::Mat& frame, const cv::Rect& target) override;
  TrackStep step(const cv::Mat& frame) override;
  featureType feature() const override;

  // The layout's name the model uses ("hue", "saturation-value", ...).
  const std::string& featureName() const { return model.feature().name; }
  // The back projection the last step searched in.
  const cv::Mat& backProjection() const { return probability; }

private:
  HsvThresholds thresholds() const { return {sMin, vMin, vMax}; }
  void modelOn(const cv::Mat& bgr, const cv::Rect& target);
  cv::Size heldSize() const;
  void adaptTo(cv::Size frame);
  Placement place(const cv::Mat& bgr, cv::Rect window);
  Placement follow(const cv::Mat& bgr, cv::Point2f predicted);
  std::optional<Placement> reacquire(const cv::Mat& bgr, cv::Point2f predicted);
  cv::Rect visiblePart(const cv::Rect& window) const;
  std::optional<cv::Rect> partlyHidden(const cv::Mat& bgr);
  cv::Size2f shapeOfMass(const cv::Rect& window) const;
  double contrastOf(cv::Point2f middle, cv::Size2f tried, const cv::Rect& region) const;
  // A window tried for the size: where its middle is and how large it is.
  struct Box {
    cv::Point2f centre;
    cv::Size2f size;
  };
  void resize(const cv::Mat& bgr, const Placement& placement);
  void learnFrom(const cv::Mat& bgr, const Placement& placement);
  TrackStep found(const cv::Mat& bgr, const Placement& placement, cv::Point2f predicted);
  TrackStep missed(const cv::Mat& bgr, cv::Point2f predicted, const cv::Point& measured);
  void show(const cv::Mat& bgr, const TrackStep& result);

  Display& display;
  std::optional<featureType> requested;
  int vMin;
  int vMax;
  int sMin;

  TargetModel model;
  MaskedBackProjection projection;
  WholeFrameSearch wholeFrame;
  CentreFilter filter;
  cv::Mat converted;
  cv::Mat probability;
  ResultPictures resultPictures;
  cv::Mat localSums;              // integral image around the window, for the size
  std::vector<cv::Rect> searched; // the windows the step's search ended in
  cv::Size frameSize;
  cv::Point2f centre;
  cv::Point2f lastSeen; // the last measured centre
  int stepsLost = 0;
  cv::Size2f size;
  cv::Size2f usualSize;  // the size lately, a slow average over confident steps
  cv::Point2f boxOffset; // of the reported box's middle from the mass centre
  double startDensity = 1;
  double usualDensity = 1; // the window's mean probability lately, in shares of the start's
  bool started = false;
  bool lost = false;
  int confidentSteps = 0;
};

} // namespace objtrack
