// The single-object tracker: a histogram model of the selected target, its
// back projection on each frame, a CamShift search of the window and a
// constant-velocity Kalman filter of the window centre.
#pragma once

#include "colour/backProjection.h"
#include "tracker/resultPictures.h"

#include <opencv2/core.hpp>
#include <opencv2/video/tracking.hpp>

#include <stdexcept>
#include <string>

namespace objtrack {

class Display;

// The features the target model is built from.
enum featureType {
  HUE = 0,                // hue alone
  SATURATION_HUE = 1,     // hue and saturation
  LBP_HUE = 2,            // hue and the rotation-invariant LBP code of the brightness
  LBP_SATURATION_HUE = 3, // hue, saturation and that LBP code
};

// How the model of a feature type histograms the HSV features.
HistogramLayout modelLayoutOf(featureType type);

// The transition of the constant-velocity model of a centre, over the state
// (x, y, vx, vy) and a time step of one tracking step: CV_32F, 4 x 4.
cv::Mat constantVelocityTransition();

// Euclidean distance of two integer points (squares summed in int).
double norm_L2(const cv::Point& x, const cv::Point& y);

// What one tracking step found, for the application's records.
struct TrackStep {
  cv::Point measured, predicted, corrected;
  cv::Rect window;
  cv::RotatedRect box;
  bool lost = false;
  // How sure the step is that its window holds the target, from 0 to 1.
  double confidence = 0;
};

// Raised where the designed program ends with status -1: a model that
// normalizeHist cannot scale. The program keeps that status; a library caller
// survives it.
class HistogramScalingError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class camShiftKalman {
public:
  // Draws on a display that shows nothing: the program draws from the steps.
  camShiftKalman();
  // Draws its windows and binds its trackbars on display, which must outlive it.
  explicit camShiftKalman(Display& display);
  camShiftKalman(const camShiftKalman&) = delete;
  camShiftKalman& operator=(const camShiftKalman&) = delete;
  void camShiftKalman_init(std::string videoName_, double start, cv::Mat target,
                           cv::Rect targetWindow, featureType type_);
  ~camShiftKalman();
  void extractTargetModel();
  void track();
  cv::Point getCurrentObjectCenter() const;
  cv::Rect getCurrentTrackWindow() const;
  void initKalman(double interval);

  // Hands over the next frame (shared, not copied) for the next track(); the
  // model, the window, the thresholds and the filter carry on.
  void setCurrentFrame(cv::Mat frame);
  // The centres, the search's window and box (before re-centring), the loss
  // verdict and, as the confidence, the share of the back projection's mass
  // in that window, of the last track().
  TrackStep getLastStep() const;
  // A copy of the back projection the last track() searched in.
  cv::Mat getBackProjection() const;
  // A copy of the target model extractTargetModel built.
  cv::Mat getTargetModel() const;
  // The validity mask's thresholds, as the trackbars hold them.
  HsvThresholds getThresholds() const { return {sMin, vMin, vMax}; }
  // Sets them, for a start other than the designed one; shown on the trackbars
  // at the next set-up.
  void setThresholds(const HsvThresholds& thresholds);

private:
  cv::Point getCurrentState() const;
  void setCurrentTrackWindow();
  cv::Mat drawHist1d(cv::Mat hist, int histSize) const;
  cv::Mat drawHist2d(cv::Mat hist, int histSizeX, int histSizeY) const;
  void drawTrackResult();
  void normalizeHist(cv::Mat& hist);

  Display* display;
  bool trackbarsBound = false;
  featureType type = HUE;
  // Recorded by camShiftKalman_init as designed; nothing reads it.
  std::string videoName;
  cv::Mat currentFrame;
  ResultPictures resultPictures;
  cv::Mat hist;
  cv::Mat backProject;
  // The model read into lookup tables, and the type they were read for.
  MaskedBackProjection projection;
  featureType projectedType = HUE;
  cv::Point camCenter;
  cv::Point KFPredictCenter;
  cv::Point KFCorrectCenter;
  cv::Rect trackWindow;
  // Recorded by camShiftKalman_init as designed; nothing reads it.
  int frameStart = 0;
  // Start values of the mask thresholds; from then on they belong to the
  // trackbars, so a later set-up keeps what the user chose.
  int vMin = 10;
  int vMax = 256;
  int sMin = 0;
  cv::KalmanFilter KF;
  cv::Mat_<float> measurement;
  std::string winName;
  bool isShowHist = true;
  bool isShowBackProject = true;

  // The last step's search result and verdict, as getLastStep reports them.
  cv::Rect searchWindow;
  cv::RotatedRect searchBox;
  bool targetLost = false;
  double searchShare = 0; // of the back projection's mass, in the search's window
};

} // namespace objtrack
