#include "tracker/robustTracker.h"

#include "search/camShift.h"
#include "tracker/frameFormat.h"
#include "tracker/trackPictures.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

namespace objtrack {

namespace {

const char* const resultWindow = "";
const char* const backProjectionWindow = "back_projection";

// The verdict: below lostBelow the window holds something else; from
// confidentAbove on the window's content is learnt; a lost target is taken
// back only by a window from recoverAbove on.
const double lostBelow = 0.55;
const double confidentAbove = 0.8;
const double recoverAbove = 0.7;
// A window must hold this share of the mean probability the target's window
// has shown lately (a slow average over confident steps, so that a target
// turning or changing its shape slowly keeps its own measure) to count, and
// a lost target's candidate a larger share; a patch of a few pixels of the
// target's colours may be similar, but holds too little of the model's mass.
const double leastDensity = 0.6;
const double leastDensityBack = 0.7;
const double densityFollow = 0.05;
// The appearance moves by this share of a confident window's content per
// step; the surroundings are taken again every surroundingsEvery confident
// steps with this weight.
const double learnRate = 0.03;
const int surroundingsEvery = 8;
const double surroundingsRate = 0.3;
// The ring learnt from leaves out a band of this share of the window's size
// next to it: a window narrower than the target (a walker's swinging legs,
// arms) would otherwise learn the target's own parts as surroundings and
// shrink on them.
const double surroundingsGap = 0.2;
// The size steps tried on each axis per step, and the share of the step's
// best size taken over.
const double scaleStep = 1.06;
const float sizeFollow = 0.6F;
// The extent of the mass is tried within this factor of the size per axis.
const float shapeReach = 1.25F;
// The box's middle stays within this share of its size from the mass centre,
// which the search window is centred on.
const float mostOffset = 0.25F;
// A grown window may match the model by this much less than the found one.
const double growthLoss = 0.02;
// Candidate windows of the whole-frame search, and of the search around the
// prediction, which reaches this many window sizes across.
const int candidatesLost = 3;
const int candidatesNear = 2;
const float searchReach = 5.F;
// Of two placements, the one nearer the prediction wins unless the other
// matches better by this much per window diagonal of distance.
const double nearerBonus = 0.05;
// The visible part of a target partly hidden: columns and rows of at least
// this share of the target's usual mean probability; cut to at most
// mostVisible of the window's area, one side at least wholeSide of the
// window's, and as dense as the target's window usually is (a tight part of
// the target is denser than its window, which holds some background; a patch
// of background in the target's colours is not).
const double visibleLevel = 0.5;
const double mostVisible = 0.85;
const double wholeSide = 0.75;
const double visibleDensity = 0.9;
// A target taken back within this many steps keeps the velocity it showed.
const int velocityKeptSteps = 3;
// A lost target's velocity decays by this factor per step.
const float coastDecay = 0.7F;

const cv::TermCriteria searchCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 10, 1.0);

cv::Rect windowAround(cv::Point2f centre, cv::Size2f size) {
  const int width = std::max(1, cvRound(size.width));
  const int height = std::max(1, cvRound(size.height));
  return {cvRound(centre.x - static_cast<float>(width) / 2),
          cvRound(centre.y - static_cast<float>(height) / 2), width, height};
}

cv::Point2f centreOf(const cv::Rect& window) {
  return {static_cast<float>(window.x) + static_cast<float>(window.width) / 2,
          static_cast<float>(window.y) + static_cast<float>(window.height) / 2};
}

cv::Point whole(cv::Point2f point) { return {cvRound(point.x), cvRound(point.y)}; }

cv::Rect frameRect(cv::Size frame) { return {0, 0, frame.width, frame.height}; }

double sumUnder(const cv::Mat& sums, const cv::Rect& r) {
  return sums.at<int>(r.y + r.height, r.x + r.width) - sums.at<int>(r.y, r.x + r.width) -
         sums.at<int>(r.y + r.height, r.x) + sums.at<int>(r.y, r.x);
}

// The oriented box of the probability's mass under window, as CamShift gives
// it from the second moments; the window itself when it holds no mass.
cv::RotatedRect boxOf(const cv::Mat& probability, const cv::Rect& window) {
  const CvMat image = cvMat(probability);
  const CvMoments moments = camShiftDetail::windowMoments(&image, cvRect(window));
  const cv::Point2f middle = centreOf(window);
  if (moments.m00 < DBL_EPSILON)
    return {middle, cv::Size2f(window.size()), 0};
  const camShiftDetail::MassAxes axes = camShiftDetail::massAxesOf(moments, 1.0 / moments.m00);
  const cv::Point2f mass(static_cast<float>(window.x + moments.m10 / moments.m00),
                         static_cast<float>(window.y + moments.m01 / moments.m00));
  return {mass, cv::Size2f(static_cast<float>(axes.width), static_cast<float>(axes.length)),
          camShiftDetail::widthSideAngle(axes.theta)};
}

} // namespace

void CentreFilter::reset(cv::Point2f centre, cv::Point2f velocity) {
  filter.init(4, 2, 0, CV_32F);
  filter.transitionMatrix =
      (cv::Mat_<float>(4, 4) << 1, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1, 0, 0, 0, 0, 1);
  cv::setIdentity(filter.measurementMatrix);
  // Process noise well above the measurement noise: the corrected centre
  // stays within a pixel or two of the measured one, and the velocity is
  // learnt within a few steps, so the next search starts where the target goes.
  filter.processNoiseCov =
      (cv::Mat_<float>(4, 4) << 4, 0, 0, 0, 0, 4, 0, 0, 0, 0, 4, 0, 0, 0, 0, 4);
  cv::setIdentity(filter.measurementNoiseCov, cv::Scalar::all(1));
  cv::setIdentity(filter.errorCovPost, cv::Scalar::all(10));
  filter.statePost = (cv::Mat_<float>(4, 1) << centre.x, centre.y, velocity.x, velocity.y);
  filter.statePost.copyTo(filter.statePre);
}

cv::Point2f CentreFilter::position() const {
  return {filter.statePost.at<float>(0), filter.statePost.at<float>(1)};
}

void CentreFilter::holdInside(cv::Size frame) {
  auto& state = filter.statePost;
  state.at<float>(0) = std::clamp(state.at<float>(0), 0.F, static_cast<float>(frame.width - 1));
  state.at<float>(1) = std::clamp(state.at<float>(1), 0.F, static_cast<float>(frame.height - 1));
  state.copyTo(filter.statePre);
}

cv::Point2f CentreFilter::predict(cv::Size frame) {
  filter.predict();
  holdInside(frame);
  return position();
}

cv::Point2f CentreFilter::correct(cv::Point2f measured) {
  filter.correct((cv::Mat_<float>(2, 1) << measured.x, measured.y));
  return position();
}

cv::Point2f CentreFilter::coast(cv::Size frame) {
  filter.statePost.at<float>(2) *= coastDecay;
  filter.statePost.at<float>(3) *= coastDecay;
  holdInside(frame);
  return position();
}

RobustTracker::RobustTracker(const TrackerSettings& settings, Display& display)
    : display(display), requested(settings.feature), vMin(settings.thresholds.vMin),
      vMax(settings.thresholds.vMax), sMin(settings.thresholds.sMin) {
  display.namedWindow(resultWindow);
  display.createTrackbar("vMin", resultWindow, &vMin, 255);
  display.createTrackbar("vMax", resultWindow, &vMax, 255);
  display.createTrackbar("sMin", resultWindow, &sMin, 255);
  display.namedWindow(backProjectionWindow);
}

RobustTracker::~RobustTracker() {
  display.releaseTrackbar("vMin", resultWindow, &vMin);
  display.releaseTrackbar("vMax", resultWindow, &vMax);
  display.releaseTrackbar("sMin", resultWindow, &sMin);
}

featureType RobustTracker::feature() const {
  if (started)
    return model.feature().reportedAs;
  return requested.value_or(HUE);
}

void RobustTracker::start(const cv::Mat& frame, const cv::Rect& target) {
  const cv::Mat bgr = bgrOf(frame, converted);
  frameSize = bgr.size();
  cv::Rect inside = targetInside(bgr, target);
  modelOn(bgr, inside);
  // A selection drawn on an earlier frame (objtrack shows one frame and
  // tracks the next) may lag a moving target: the model is built again where
  // its own mass lies, when that window still overlaps the selection.
  cv::Rect settled = inside;
  ::meanShift(probability, settled, searchCriteria);
  if (settled != inside && (settled & inside).area() * 3 >= inside.area()) {
    inside = settled;
    modelOn(bgr, inside);
  }
  startDensity = std::max(cv::mean(probability(inside))[0], 1.0);
  usualDensity = 1;
  centre = centreOf(inside);
  size = cv::Size2f(inside.size());
  usualSize = size;
  boxOffset = {};
  filter.reset(centre);
  lastSeen = centre;
  stepsLost = 0;
  started = true;
  lost = false;
  confidentSteps = 0;
}

// The model of target on bgr (the features chosen unless named), and its
// back projection on bgr.
void RobustTracker::modelOn(const cv::Mat& bgr, const cv::Rect& target) {
  const FeatureCandidate chosen =
      requested ? namedCandidate(*requested) : chooseFeature(bgr, target, thresholds());
  model.build(bgr, target, chosen, thresholds());
  projection.setModel(model.likelihood(), chosen.layout);
  projection.compute(bgr, thresholds(), probability);
}

cv::Size RobustTracker::heldSize() const {
  return {std::max(1, cvRound(size.width)), std::max(1, cvRound(size.height))};
}

void RobustTracker::adaptTo(cv::Size frame) {
  frameSize = frame;
  size.width = std::min(size.width, static_cast<float>(frame.width));
  size.height = std::min(size.height, static_cast<float>(frame.height));
  centre.x = std::clamp(centre.x, 0.F, static_cast<float>(frame.width - 1));
  centre.y = std::clamp(centre.y, 0.F, static_cast<float>(frame.height - 1));
  filter.reset(centre);
}

// The window moved onto the mass near it, and how well its content matches.
Placement RobustTracker::place(const cv::Mat& bgr, cv::Rect window) {
  window &= frameRect(frameSize);
  Placement placement;
  if (window.empty())
    return placement;
  ::meanShift(probability, window, searchCriteria);
  searched.push_back(window);
  placement.window = window;
  placement.density = cv::mean(probability(window))[0] / startDensity;
  // A window too light to hold the target is not worth its histogram.
  if (placement.density > 0 && placement.density >= leastDensity * usualDensity)
    placement.similarity = model.similarity(bgr, window, thresholds());
  return placement;
}

// From the predicted centre; when that window does not hold the target
// well, also from the last centre and from the heaviest windows around the
// prediction, for a target that turned or moved further than predicted. The
// best match wins, the nearer one of two about as good.
Placement RobustTracker::follow(const cv::Mat& bgr, cv::Point2f predicted) {
  Placement best = place(bgr, windowAround(predicted, size));
  if (best.similarity >= confidentAbove)
    return best;
  std::vector<Placement> others;
  if (cv::norm(predicted - centre) > 2)
    others.push_back(place(bgr, windowAround(centre, size)));
  const cv::Rect around = windowAround(predicted, size * searchReach);
  const std::vector<cv::Rect> near =
      wholeFrame.heaviestWindows(probability, heldSize(), candidatesNear, around);
  std::transform(near.begin(), near.end(), std::back_inserter(others),
                 [&](const cv::Rect& candidate) { return place(bgr, candidate); });
  const double diagonal = std::hypot(size.width, size.height);
  const auto score = [&](const Placement& placement) {
    const double distance = cv::norm(centreOf(placement.window) - predicted) / diagonal;
    return placement.similarity - nearerBonus * std::min(distance, 2.0);
  };
  for (const Placement& other : others)
    if (!other.window.empty() && score(other) > score(best))
      best = other;
  // The counts learnt from are the last window's: those of the winner.
  if (!others.empty() && best.similarity >= confidentAbove)
    model.similarity(bgr, best.window, thresholds());
  return best;
}

// Near the prediction, then the heaviest windows of the whole frame; the
// best match, if it is good enough to take the target back.
std::optional<Placement> RobustTracker::reacquire(const cv::Mat& bgr, cv::Point2f predicted) {
  Placement best = place(bgr, windowAround(predicted, size));
  for (const cv::Rect& candidate :
       wholeFrame.heaviestWindows(probability, heldSize(), candidatesLost, frameRect(frameSize))) {
    const Placement placement = place(bgr, candidate);
    if (placement.similarity > best.similarity)
      best = placement;
  }
  if (best.similarity < recoverAbove || best.density < leastDensityBack * usualDensity)
    return std::nullopt;
  if (best.similarity >= confidentAbove)
    model.similarity(bgr, best.window, thresholds()); // its counts for learning
  return best;
}

namespace {

// The first and one past the last index of profile at or above level; an
// empty span when none is.
cv::Range spanAbove(const cv::Mat& profile, double level) {
  const auto* values = profile.ptr<float>();
  const int count = static_cast<int>(profile.total());
  int first = 0;
  while (first < count && values[first] < level)
    ++first;
  int last = count;
  while (last > first && values[last - 1] < level)
    --last;
  return {first, last};
}

} // namespace

// The columns of window, and the rows within them, whose mean probability
// reaches visibleLevel of the target's usual.
cv::Rect RobustTracker::visiblePart(const cv::Rect& window) const {
  const double level = visibleLevel * usualDensity * startDensity;
  cv::Mat columns;
  cv::reduce(probability(window), columns, 0, cv::REDUCE_AVG, CV_32F);
  const cv::Range across = spanAbove(columns, level);
  if (across.empty())
    return {};
  const cv::Rect band(window.x + across.start, window.y, across.size(), window.height);
  cv::Mat rows;
  cv::reduce(probability(band), rows, 1, cv::REDUCE_AVG, CV_32F);
  const cv::Range down = spanAbove(rows, level);
  return {band.x, band.y + down.start, band.width, down.size()};
}

// Of the windows the step searched, the visible part of a target an occluder
// cuts on one side: smaller than the window, about whole along the cut, as
// dense as the target's window and as like the target as one taken back.
std::optional<cv::Rect> RobustTracker::partlyHidden(const cv::Mat& bgr) {
  std::optional<cv::Rect> best;
  double bestSimilarity = recoverAbove;
  for (const cv::Rect& window : searched) {
    const cv::Rect seen = visiblePart(window);
    const bool cut =
        seen.area() > 0 && seen.area() <= mostVisible * window.area() &&
        (seen.width >= wholeSide * window.width || seen.height >= wholeSide * window.height);
    if (!cut || cv::mean(probability(seen))[0] < visibleDensity * usualDensity * startDensity)
      continue;
    const double similarity = model.similarityElsewhere(bgr, seen, thresholds());
    if (similarity >= bestSimilarity) {
      bestSimilarity = similarity;
      best = seen;
    }
  }
  return best;
}

// The extent of the probability's mass around window, as CamShift sizes its
// window from the second moments: the upright box around the oriented axes,
// each side within shapeReach of the present size.
cv::Size2f RobustTracker::shapeOfMass(const cv::Rect& window) const {
  const int growX = window.width / 4 + 2;
  const int growY = window.height / 4 + 2;
  const cv::Rect widened = cv::Rect(window.x - growX, window.y - growY, window.width + 2 * growX,
                                    window.height + 2 * growY) &
                           frameRect(frameSize);
  const CvMat image = cvMat(probability);
  const CvMoments moments = camShiftDetail::windowMoments(&image, cvRect(widened));
  if (moments.m00 < DBL_EPSILON)
    return size;
  const camShiftDetail::MassAxes axes = camShiftDetail::massAxesOf(moments, 1.0 / moments.m00);
  const double width = std::max(std::fabs(axes.length * axes.cs), std::fabs(axes.width * axes.sn));
  const double height = std::max(std::fabs(axes.length * axes.sn), std::fabs(axes.width * axes.cs));
  return {
      std::clamp(static_cast<float>(width), size.width / shapeReach, size.width * shapeReach),
      std::clamp(static_cast<float>(height), size.height / shapeReach, size.height * shapeReach)};
}

// Mean probability of a window of size tried around middle less that of the
// border around it, a quarter of its size wide; localSums covers region.
double RobustTracker::contrastOf(cv::Point2f middle, cv::Size2f tried,
                                 const cv::Rect& region) const {
  const cv::Rect inner = (windowAround(middle, tried) & region) - region.tl();
  const int borderX = std::max(2, cvRound(tried.width / 4));
  const int borderY = std::max(2, cvRound(tried.height / 4));
  const cv::Rect outer = cv::Rect(inner.x - borderX, inner.y - borderY, inner.width + 2 * borderX,
                                  inner.height + 2 * borderY) &
                         cv::Rect(0, 0, region.width, region.height);
  if (inner.empty() || outer.area() <= inner.area())
    return -1;
  const double inside = sumUnder(localSums, inner);
  const double border = sumUnder(localSums, outer) - inside;
  return (inside / inner.area() - border / (outer.area() - inner.area())) *
         std::pow(static_cast<double>(inner.area()), 0.25);
}

// The box whose window stands out most from its border: a step smaller or
// larger on each axis, the extent of the mass around its centre (for a
// target that turns and changes its shape faster), and, while the window is
// smaller than the target's usual size on an axis, one edge moved out by a
// step: a window that holds only a part of its target (as it comes out from
// behind an occluder) sits on a part as dense as its middle, where no window
// centred on it stands out more, and grows only toward the rest. Held when
// no border stands out, as on a background of the target's colours. The size
// and the box's offset from the mass centre (which the search stays centred
// on) follow the best by sizeFollow.
void RobustTracker::resize(const cv::Mat& bgr, const Placement& placement) {
  const cv::Point2f middle = centreOf(placement.window);
  const cv::Point2f held = middle + boxOffset;
  const auto scaled = [&](double sx, double sy) {
    return Box{held, cv::Size2f(static_cast<float>(size.width * sx),
                                static_cast<float>(size.height * sy))};
  };
  const double down = 1 / scaleStep;
  const double up = scaleStep;
  const float outX = size.width * static_cast<float>(up - 1);
  const float outY = size.height * static_cast<float>(up - 1);
  const auto edge = [&](float dx, float dy, float shiftX, float shiftY) {
    return Box{held + cv::Point2f(shiftX, shiftY), cv::Size2f(size.width + dx, size.height + dy)};
  };
  std::vector<Box> tried = {
      scaled(down, down), scaled(down, 1), scaled(down, up),
      scaled(1, down),    scaled(1, up),   scaled(up, down),
      scaled(up, 1),      scaled(up, up),  Box{middle, shapeOfMass(placement.window)}};
  if (size.width < usualSize.width) {
    tried.push_back(edge(outX, 0, -outX / 2, 0));
    tried.push_back(edge(outX, 0, outX / 2, 0));
  }
  if (size.height < usualSize.height) {
    tried.push_back(edge(0, outY, 0, -outY / 2));
    tried.push_back(edge(0, outY, 0, outY / 2));
  }
  cv::Rect2f reach(held.x, held.y, 0, 0);
  for (const Box& candidate : tried)
    reach |= cv::Rect2f(candidate.centre - cv::Point2f(candidate.size) / 2, candidate.size);
  const cv::Size2f margin = reach.size() * 0.25F + cv::Size2f(2, 2);
  const cv::Rect region =
      cv::Rect(cvFloor(reach.x - margin.width), cvFloor(reach.y - margin.height),
               cvCeil(reach.width + 2 * margin.width) + 1,
               cvCeil(reach.height + 2 * margin.height) + 1) &
      frameRect(frameSize);
  cv::integral(probability(region), localSums, CV_32S);
  const double heldContrast = contrastOf(held, size, region);
  double bestContrast = heldContrast;
  Box best{held, size};
  for (const Box& candidate : tried) {
    const double contrast = contrastOf(candidate.centre, candidate.size, region);
    if (contrast > bestContrast) {
      bestContrast = contrast;
      best = candidate;
    }
  }
  if (bestContrast < 0.2 * startDensity * std::pow(size.area(), 0.25) ||
      bestContrast < heldContrast * 1.01)
    return;
  // A larger window must come from a confident one and still look like the
  // target: spreading over a background of the target's colours brings in a
  // mix the model lacks.
  if (best.size.area() > size.area()) {
    if (placement.similarity < confidentAbove)
      return;
    const cv::Rect grown = windowAround(best.centre, best.size) & frameRect(frameSize);
    if (model.similarityElsewhere(bgr, grown, thresholds()) < placement.similarity - growthLoss)
      return;
  }
  size += (best.size - size) * sizeFollow;
  boxOffset += (best.centre - held) * sizeFollow;
  boxOffset.x = std::clamp(boxOffset.x, -size.width * mostOffset, size.width * mostOffset);
  boxOffset.y = std::clamp(boxOffset.y, -size.height * mostOffset, size.height * mostOffset);
}

void RobustTracker::learnFrom(const cv::Mat& bgr, const Placement& placement) {
  if (placement.similarity < confidentAbove)
    return;
  usualDensity += densityFollow * (placement.density - usualDensity);
  usualSize += (size - usualSize) * static_cast<float>(densityFollow);
  model.learn(learnRate);
  if (++confidentSteps % surroundingsEvery == 0) {
    model.learnSurroundings(bgr, placement.window, thresholds(), surroundingsRate, surroundingsGap);
    projection.setModel(model.likelihood(), model.feature().layout);
  }
}

TrackStep RobustTracker::found(const cv::Mat& bgr, const Placement& placement,
                               cv::Point2f predicted) {
  const cv::Point2f measured = centreOf(placement.window);
  // A target taken back far from the estimate starts its motion afresh,
  // with the velocity its displacement shows when it was gone briefly.
  if (lost && cv::norm(measured - predicted) > std::max(size.width, size.height)) {
    const cv::Point2f velocity = stepsLost <= velocityKeptSteps
                                     ? (measured - lastSeen) / static_cast<float>(stepsLost + 1)
                                     : cv::Point2f();
    filter.reset(measured, velocity);
  }
  centre = filter.correct(measured);
  lastSeen = measured;
  lost = false;
  stepsLost = 0;
  TrackStep result;
  result.measured = whole(measured);
  result.predicted = whole(predicted);
  result.corrected = whole(centre);
  result.box = boxOf(probability, placement.window);
  resize(bgr, placement);
  result.window = windowAround(measured + boxOffset, size) & frameRect(frameSize);
  learnFrom(bgr, placement);
  return result;
}

// The target is not held; when a part of it shows beside an occluder, the
// window is that part (reported only: neither the filter, the size nor the
// model learns from it).
TrackStep RobustTracker::missed(const cv::Mat& bgr, cv::Point2f predicted,
                                const cv::Point& measured) {
  lost = true;
  ++stepsLost;
  centre = filter.coast(frameSize);
  TrackStep result;
  result.measured = measured;
  result.predicted = whole(predicted);
  result.corrected = whole(centre);
  result.window = windowAround(centre + boxOffset, size) & frameRect(frameSize);
  if (const std::optional<cv::Rect> seen = partlyHidden(bgr)) {
    result.window = *seen;
    result.measured = whole(centreOf(*seen));
  }
  result.box = cv::RotatedRect(centreOf(result.window), cv::Size2f(result.window.size()), 0);
  result.lost = true;
  return result;
}

TrackStep RobustTracker::step(const cv::Mat& frame) {
  if (!started)
    CV_Error(cv::Error::StsError, "the robust tracker steps only after start");
  const cv::Mat bgr = bgrOf(frame, converted);
  if (bgr.size() != frameSize)
    adaptTo(bgr.size());
  projection.compute(bgr, thresholds(), probability);
  const cv::Point2f predicted = filter.predict(frameSize);
  searched.clear();
  TrackStep result;
  if (lost) {
    const std::optional<Placement> again = reacquire(bgr, predicted);
    result = again ? found(bgr, *again, predicted) : missed(bgr, predicted, whole(predicted));
  } else {
    const Placement placement = follow(bgr, predicted);
    const bool holds =
        placement.similarity >= lostBelow && placement.density >= leastDensity * usualDensity;
    result = holds ? found(bgr, placement, predicted)
                   : missed(bgr, predicted,
                            placement.window.empty() ? whole(predicted)
                                                     : whole(centreOf(placement.window)));
  }
  show(bgr, result);
  return result;
}

void RobustTracker::show(const cv::Mat& bgr, const TrackStep& result) {
  if (!display.showsPictures())
    return;
  display.imshow(resultWindow,
                 result.lost ? resultPictures.lost(bgr) : resultPictures.track(bgr, result));
  display.imshow(backProjectionWindow, probability);
}

} // namespace objtrack
