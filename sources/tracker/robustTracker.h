// The robust tracker: a correlation filter on gradient histograms merged with
// a colour model weighed against the target's surroundings (after Staple), a
// separate scale search (DSST), a confidence for every step from both cues,
// learning only from confident steps, and while the target is lost a search
// of the whole frame for it, led by the colour model.
#pragma once

#include "colour/backProjection.h"
#include "tracker/correlationFilter.h"
#include "tracker/robustParams.h"
#include "tracker/scaleFilter.h"
#include "tracker/stepTracker.h"
#include "tracker/targetModel.h"
#include "tracker/wholeFrameSearch.h"

#include <opencv2/core.hpp>
#include <opencv2/video/tracking.hpp>

#include <optional>
#include <string>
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
  // The prediction stands; the velocity decays by decay so that a lost
  // target's estimate comes to rest.
  cv::Point2f coast(cv::Size frame, double decay);

private:
  cv::Point2f position() const;
  void holdInside(cv::Size frame);

  cv::KalmanFilter filter;
};

// Where one search of the translation filter and the colour model put the
// target, and how sure it is.
struct Sighting {
  cv::Point2f centre;
  double peak = 0;       // the filter's response there
  double energy = 0;     // the filter response's peak-to-correlation energy
  double similarity = 0; // Bhattacharyya coefficient of the window to the colour model
  double density = 0; // the colour model's mean likelihood in the window, in shares of the start's
  double confidence = 0;
};

class RobustTracker : public StepTracker {
public:
  // Raises cv::Exception for settings.robust out of range.
  explicit RobustTracker(const TrackerSettings& settings);

  // Chooses the colour features (unless named), builds the colour model and
  // the filters and centres the motion filter. Raises cv::Exception for a
  // frame of another type, a target outside the frame or one without a valid
  // pixel.
  void start(const cv::Mat& frame, const cv::Rect& target) override;
  TrackStep step(const cv::Mat& frame) override;
  StepResult shownStep(const cv::Mat& frame) override;
  featureType feature() const override;
  void setThresholds(const HsvThresholds& thresholds) override;

  // The layout's name the colour model uses ("hue", "saturation-value", ...).
  const std::string& featureName() const { return model.feature().name; }

private:
  const HsvThresholds& thresholds() const { return validity; }
  cv::Size2f targetSize() const { return baseTarget * static_cast<float>(scale); }
  cv::Rect windowAt(cv::Point2f centre) const;
  void adaptTo(cv::Size frame);
  void translationFeatures(const cv::Mat& bgr, cv::Point2f centre, std::vector<cv::Mat>& features);
  cv::Mat colourResponse(cv::Size grid);
  cv::Mat scaleSamples(const cv::Mat& bgr, cv::Point2f centre);
  Sighting look(const cv::Mat& bgr, cv::Point2f from);
  double confidenceOf(const Sighting& sighting) const;
  std::vector<cv::Point2f> heaviestNear(const cv::Mat& bgr, const cv::Rect& region, int count);
  bool better(const Sighting& candidate, const Sighting& than, cv::Point2f predicted) const;
  Sighting follow(const cv::Mat& bgr, cv::Point2f predicted);
  Sighting reacquire(const cv::Mat& bgr, cv::Point2f predicted);
  void learnAt(const cv::Mat& bgr, bool sizeStep);
  TrackStep recordOf(const Sighting& sighting, cv::Point2f predicted, cv::Point2f corrected) const;
  TrackStep found(const cv::Mat& bgr, const Sighting& sighting, cv::Point2f predicted);
  TrackStep missed(const Sighting& sighting, cv::Point2f predicted);
  cv::Mat frameToStep(const cv::Mat& frame);
  TrackStep stepOn(const cv::Mat& bgr);

  RobustParams params;
  std::optional<featureType> requested;
  HsvThresholds validity; // the validity mask's thresholds

  TargetModel model;
  MaskedBackProjection projection;
  WholeFrameSearch wholeFrame;
  CentreFilter filter;
  CorrelationFilter translation;
  ScaleFilter scaleSearch;
  cv::Mat converted;
  cv::Mat patch;       // BGR, the translation filter's window resampled
  cv::Mat grey;        // of patch
  cv::Mat pyramid;     // the scale search's region, shrunk
  cv::Mat probability; // the colour model's back projection of patch, or of the frame while lost
  cv::Size frameSize;
  cv::Size patchSize;
  cv::Size scaleModel; // the size a scale sample is resampled to
  cv::Size2f baseTarget;
  cv::Size2f baseWindow; // the filter's window at scale 1
  double scale = 1;
  double startDensity = 1;
  cv::Point2f position;
  int confidentSteps = 0;
  int foundSteps = 0;
  bool started = false;
  bool lost = false;
};

} // namespace objtrack
