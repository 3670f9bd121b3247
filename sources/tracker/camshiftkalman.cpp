#include "tracker/camshiftkalman.h"

#include "search/camShift.h"
#include "texture/LBP.h"
#include "tracker/display.h"
#include "tracker/featureTypes.h"
#include "tracker/resultPictures.h"
#include "tracker/targetModel.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

namespace objtrack {

namespace {

const char* const histWindow = "target_histgram";
const char* const backProjectWindow = "back_projection";
const int hueBins = 200;

} // namespace

// The model layouts are the feature types' rows.
HistogramLayout modelLayoutOf(featureType type) { return namedCandidate(type).layout; }

namespace {

// The share of the back projection's mass that window holds: how much of what
// looks like the model the search kept, 0 when the frame holds none of it.
double massShare(const cv::Mat& backProjection, const cv::Rect& window) {
  const cv::Rect inside = window & cv::Rect(0, 0, backProjection.cols, backProjection.rows);
  if (inside.empty())
    return 0;
  const double total = cv::sum(backProjection)[0];
  return total > 0 ? cv::sum(backProjection(inside))[0] / total : 0;
}

} // namespace

cv::Mat constantVelocityTransition() {
  return (cv::Mat_<float>(4, 4) << 1, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1, 0, 0, 0, 0, 1);
}

double norm_L2(const cv::Point& x, const cv::Point& y) {
  const int dx = x.x - y.x;
  const int dy = x.y - y.y;
  return std::sqrt(static_cast<double>(dx * dx + dy * dy));
}

camShiftKalman::camShiftKalman() : camShiftKalman(nullDisplay()) {}

camShiftKalman::camShiftKalman(Display& display) : display(&display) {}

void camShiftKalman::camShiftKalman_init(std::string videoName_, double start, cv::Mat target,
                                         cv::Rect targetWindow, featureType type_) {
  videoName = std::move(videoName_);
  frameStart = static_cast<int>(start);
  currentFrame = std::move(target);
  trackWindow = targetWindow;
  type = type_;

  display->namedWindow(winName);
  bindThresholdTrackbars(*display, winName, vMin, vMax, sMin);
  trackbarsBound = true;
  // Both switches are on after a set-up, so both windows are made.
  isShowHist = true;
  isShowBackProject = true;
  display->namedWindow(histWindow);
  display->namedWindow(backProjectWindow);
  display->namedWindow(winName);
}

// The trackbars must not write into the fields once they are gone.
camShiftKalman::~camShiftKalman() {
  if (!trackbarsBound)
    return;
  releaseThresholdTrackbars(*display, winName, vMin, vMax, sMin);
}

void camShiftKalman::setThresholds(const HsvThresholds& thresholds) {
  vMin = thresholds.vMin;
  vMax = thresholds.vMax;
  sMin = thresholds.sMin;
}

void camShiftKalman::extractTargetModel() {
  // The valid pixels of the window counted in the layout's cells, as the
  // robust tracker counts them (a window without pixels counts none).
  const HistogramLayout layout = modelLayoutOf(type);
  hist = trackWindow.empty() ? cv::Mat::zeros(static_cast<int>(layout.histSize.size()),
                                              layout.histSize.data(), CV_32F)
                             : countFeatures(currentFrame, trackWindow, layout, {sMin, vMin, vMax});
  if (hist.dims == 3)
    normalizeHist(hist);
  else
    cv::normalize(hist, hist, 0, 255, cv::NORM_MINMAX);
  projection.setModel(hist, layout);
  projectedType = type;

  if (type != HUE) {
    isShowHist = false;
    return;
  }
  if (isShowHist && display->showsPictures())
    display->imshow(histWindow, drawHist1d(hist, hueBins));
}

void camShiftKalman::normalizeHist(cv::Mat& hist) {
  if (hist.dims != 3)
    throw HistogramScalingError("can only normalize hist when hist.dims = 3");
  float min = 1e10F;
  float max = 0;
  for (int i = 0; i < hist.size[0]; ++i)
    for (int j = 0; j < hist.size[1]; ++j)
      for (int k = 0; k < hist.size[2]; ++k) {
        const float tmp = hist.at<float>(i, j, k);
        if (tmp < min)
          min = tmp;
        if (tmp > max)
          max = tmp;
      }
  if (max == min) {
    hist.setTo(0);
    return;
  }
  hist = (hist - min) / static_cast<double>(max - min) * 255;
}

void camShiftKalman::track() {
  // The jump test measures from the window's centre, so a target found where
  // it was is never taken for a jump.
  const cv::Point lastCenter(trackWindow.x + trackWindow.width / 2,
                             trackWindow.y + trackWindow.height / 2);
  const cv::TermCriteria term(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 10, 1.0);

  // The tables follow the model; a type changed since it was built reads
  // the model through the new type's layout, as a back projection would.
  if (!projection.hasModel() || projectedType != type) {
    projection.setModel(hist, modelLayoutOf(type));
    projectedType = type;
  }
  projection.compute(currentFrame, {sMin, vMin, vMax}, backProject);

  if (trackWindow.width < 1 || trackWindow.height < 1)
    trackWindow = cv::Rect(0, 0, currentFrame.cols, currentFrame.rows);
  searchBox = camShift(backProject, trackWindow, term);
  searchWindow = trackWindow;
  searchShare = massShare(backProject, searchWindow);
  camCenter = cv::Point(static_cast<int>(searchBox.center.x), static_cast<int>(searchBox.center.y));

  KF.predict();
  KFPredictCenter = getCurrentState();
  // A search without mass measured nothing: the prediction stands as the estimate.
  if (!trackWindow.empty()) {
    measurement(0) = static_cast<float>(camCenter.x);
    measurement(1) = static_cast<float>(camCenter.y);
    KF.correct(measurement);
  }
  KFCorrectCenter = getCurrentState();

  if (isShowBackProject && display->showsPictures())
    display->imshow(backProjectWindow, backProject);

  targetLost = norm_L2(KFCorrectCenter, lastCenter) > 350 || trackWindow.area() < 10 ||
               trackWindow.width < 1 || trackWindow.height < 1;
  if (!targetLost)
    drawTrackResult();
  else if (display->showsPictures()) {
    display->imshow(winName, resultPictures.lost(currentFrame));
  }
  setCurrentTrackWindow();
}

void camShiftKalman::setCurrentTrackWindow() {
  const int cols = currentFrame.cols;
  const int rows = currentFrame.rows;
  const cv::Point c = KFCorrectCenter;
  trackWindow.x = c.x - trackWindow.width / 2;
  trackWindow.y = c.y - trackWindow.height / 2;
  trackWindow &= cv::Rect(0, 0, cols, rows);
  if (trackWindow.width < 1 || trackWindow.height < 1) {
    const int width = 2 * std::min(c.x, cols - c.x);
    const int height = 2 * std::min(c.y, rows - c.y);
    trackWindow = cv::Rect(c.x - width / 2, c.y - height / 2, width, height);
  }
}

cv::Point camShiftKalman::getCurrentObjectCenter() const { return KFCorrectCenter; }

cv::Rect camShiftKalman::getCurrentTrackWindow() const { return trackWindow; }

void camShiftKalman::setCurrentFrame(cv::Mat frame) { currentFrame = std::move(frame); }

TrackStep camShiftKalman::getLastStep() const {
  return {camCenter, KFPredictCenter, KFCorrectCenter, searchWindow,
          searchBox, targetLost,      searchShare};
}

cv::Mat camShiftKalman::getBackProjection() const { return backProject.clone(); }

cv::Mat camShiftKalman::getTargetModel() const { return hist.clone(); }

// The frame interval does not enter the model: its time step is one tracking step.
void camShiftKalman::initKalman(double /*interval*/) {
  const int stateNum = 4;
  const int measureNum = 2;
  const double x = trackWindow.x + trackWindow.width / 2.0;
  const double y = trackWindow.y + trackWindow.height / 2.0;
  const cv::Mat statePost = (cv::Mat_<float>(stateNum, 1) << x, y, 0, 0);
  const cv::Mat transitionMatrix = constantVelocityTransition();

  KF.init(stateNum, measureNum, 0, CV_32F);
  KF.transitionMatrix = transitionMatrix;
  KF.statePost = statePost;
  cv::setIdentity(KF.measurementMatrix);
  cv::setIdentity(KF.processNoiseCov, cv::Scalar::all(1e-5));
  cv::setIdentity(KF.measurementNoiseCov, cv::Scalar::all(1e-1));
  cv::setIdentity(KF.errorCovPost, cv::Scalar::all(1));
  measurement = cv::Mat_<float>::zeros(measureNum, 1);
}

cv::Point camShiftKalman::getCurrentState() const {
  return {static_cast<int>(KF.statePost.at<float>(0)), static_cast<int>(KF.statePost.at<float>(1))};
}

void camShiftKalman::drawTrackResult() {
  if (!display->showsPictures())
    return;
  TrackStep marks;
  marks.measured = camCenter;
  marks.predicted = KFPredictCenter;
  marks.corrected = KFCorrectCenter;
  marks.window = trackWindow;
  display->imshow(winName, resultPictures.track(currentFrame, marks));
}

cv::Mat camShiftKalman::drawHist1d(cv::Mat hist, int histSize) const {
  return hueChart(hist, histSize);
}

// No chart is drawn for two-dimensional models; the canvas stays black.
cv::Mat camShiftKalman::drawHist2d(cv::Mat /*hist*/, int /*histSizeX*/, int /*histSizeY*/) const {
  cv::Mat histImg = cv::Mat::zeros(640, 480, CV_8UC3);
  return histImg;
}

} // namespace objtrack
