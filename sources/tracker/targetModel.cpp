#include "tracker/targetModel.h"

#include "texture/LBP.h"
#include "tracker/redetection.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace objtrack {

namespace {

// The surroundings weigh as much as this many object-sized areas of the same
// colour mix, as a ring three times the object's area does at full size:
// a colour spread evenly over object and ring gets a quarter.
const double surroundingsWeight = 3.0;
// Counts added to every bin's denominator, in shares of the object's pixels,
// so that a colour seen on a few object pixels only does not count in full.
const double pseudoCount = 0.002;
// A feature separating at least this share of the best one's variance ratio
// is taken when it is cheaper: the fine hue layouts lose some ratio to
// their sparse bins but stand lighting changes that brightness bins do not.
const double nearBest = 0.7;
// Windows of at least this many pixels are compared on every second row.
const int sampledFrom = 20000;
// Under a feature for which a window away from the target holds this share
// of the target's own mass, the target has a look-alike in the frame (the
// distractors of DAT); so many of the heaviest windows are looked at.
const double mostDistractorShare = 0.8;
const int distractorWindows = 6;
// The pixels the vector HSV kernel converts as one block.
const int rowBlock = 32;

std::vector<float> uniformEdges(float low, float high) { return {low, high}; }

std::vector<float> lbpCodeEdges() {
  return modelLayoutOf(LBP_HUE).edges[1]; // one bin per rotation-invariant code
}

std::vector<float> evenEdgesOf(int bins, float high) {
  std::vector<float> edges(static_cast<size_t>(bins) + 1);
  for (int i = 0; i <= bins; ++i)
    edges[static_cast<size_t>(i)] = static_cast<float>(i) * (high / static_cast<float>(bins));
  return edges;
}

// The validity band as the back projection applies it (cv::inRange with
// (0, sMin, min(vMin, vMax)) and (180, 256, max(vMin, vMax)) on 8-bit HSV); an
// sMin of 256 when no pixel can pass.
ValidityBand bandOf(HsvThresholds thresholds) {
  const int vLow = std::max(std::min(thresholds.vMin, thresholds.vMax), 0);
  const int vHigh = std::min(std::max(thresholds.vMin, thresholds.vMax), 255);
  if (thresholds.sMin > 255 || vLow > vHigh)
    return {256, 0, 255};
  return {std::max(thresholds.sMin, 0), vLow, vHigh};
}

// The feature planes of bgr(region) a layout's histogram reads: the hue
// (maskedHue outside the band, which no layout's hue range holds, so the
// band needs no mask of its own), the saturation, and the value or, for a
// textured layout, the rotation-invariant LBP code of the value, taken on
// the region grown by a pixel so that its border gets the codes the whole
// frame gives (the frame's own border has code 0 in the whole-frame
// projection too).
std::array<cv::Mat, 3> featurePlanes(const cv::Mat& bgr, const cv::Rect& region, bool textured,
                                     HsvThresholds thresholds) {
  static const SimdPath path = fastestPath();
  const ValidityBand band = bandOf(thresholds);
  const cv::Rect frame(0, 0, bgr.cols, bgr.rows);
  const cv::Rect needed =
      textured ? cv::Rect(region.x - 1, region.y - 1, region.width + 2, region.height + 2) & frame
               : region;
  // Rows widened to whole blocks of the vector kernel where the frame allows:
  // converting the few pixels more costs less than the per-pixel tail.
  const int width = std::min((needed.width + rowBlock - 1) / rowBlock * rowBlock, bgr.cols);
  const int left = std::clamp(needed.x, 0, bgr.cols - width);
  const cv::Rect converted(left, needed.y, width, needed.height);
  std::array<cv::Mat, 3> planes;
  for (cv::Mat& plane : planes)
    plane.create(converted.size(), CV_8U);
  for (int y = 0; y < converted.height; ++y)
    maskedHsvRow(path, bgr.ptr<uint8_t>(converted.y + y) + 3 * converted.x, converted.width,
                 band, planes[0].ptr<uint8_t>(y), planes[1].ptr<uint8_t>(y),
                 planes[2].ptr<uint8_t>(y));
  const cv::Rect inside = region - converted.tl();
  if (textured) {
    // The codes of the needed pixels alone: the frame's own border gets code 0.
    cv::Mat codes;
    getLBPRI(planes[2](needed - converted.tl()), codes);
    planes[2] = codes(region - needed.tl());
  } else {
    planes[2] = planes[2](inside);
  }
  planes[0] = planes[0](inside);
  planes[1] = planes[1](inside);
  return planes;
}

double total(const cv::Mat& hist) { return cv::sum(hist)[0]; }

// log(max(a, floor) / max(b, floor)) for two distributions of one shape.
cv::Mat logRatio(const cv::Mat& a, const cv::Mat& b) {
  const double floor = 1e-3;
  cv::Mat ratio(a.dims, a.size.p, CV_32F);
  const auto* pa = a.ptr<float>();
  const auto* pb = b.ptr<float>();
  auto* out = ratio.ptr<float>();
  for (size_t i = 0; i < a.total(); ++i)
    out[i] = static_cast<float>(
        std::log(std::max<double>(pa[i], floor) / std::max<double>(pb[i], floor)));
  return ratio;
}

// The variance of values under the distribution weights.
double varianceUnder(const cv::Mat& values, const cv::Mat& weights) {
  const auto* v = values.ptr<float>();
  const auto* w = weights.ptr<float>();
  double mean = 0;
  double square = 0;
  for (size_t i = 0; i < values.total(); ++i) {
    mean += w[i] * v[i];
    square += w[i] * v[i] * v[i];
  }
  return std::max(square - mean * mean, 0.0);
}

cv::Mat distribution(const cv::Mat& counts) {
  const double sum = total(counts);
  cv::Mat shares = counts.clone();
  if (sum > 0)
    shares /= sum;
  return shares;
}

// Rows of one parity, for the two halves of the variance ratio.
cv::Mat rowsOfParity(cv::Size size, int parity) {
  cv::Mat mask = cv::Mat::zeros(size, CV_8U);
  for (int y = parity; y < size.height; y += 2)
    mask.row(y).setTo(255);
  return mask;
}

} // namespace

const std::vector<FeatureCandidate>& featureCandidates() {
  static const std::vector<FeatureCandidate> candidates = {
      {"hue", modelLayoutOf(HUE), HUE},
      {"saturation-hue", modelLayoutOf(SATURATION_HUE), SATURATION_HUE},
      // Brightness for what hue and saturation miss: black, white, grey.
      {"value",
       {{0, 2}, {1, 32}, {uniformEdges(0, 180), uniformEdges(0, 256)}, true, false},
       SATURATION_HUE},
      {"saturation-value",
       {{0, 1, 2},
        {1, 8, 16},
        {uniformEdges(0, 180), uniformEdges(0, 256), uniformEdges(0, 256)},
        true,
        false},
       SATURATION_HUE},
      {"lbp-hue", modelLayoutOf(LBP_HUE), LBP_HUE},
      // Texture alone, for objects whose colour says nothing.
      {"lbp", {{0, 2}, {1, 36}, {evenEdgesOf(1, 180), lbpCodeEdges()}, false, true}, LBP_HUE},
      {"lbp-saturation-hue", modelLayoutOf(LBP_SATURATION_HUE), LBP_SATURATION_HUE},
      {"lbp-saturation",
       {{0, 1, 2},
        {1, 8, 36},
        {evenEdgesOf(1, 180), evenEdgesOf(8, 256), lbpCodeEdges()},
        false,
        true},
       LBP_SATURATION_HUE},
  };
  return candidates;
}

FeatureCandidate namedCandidate(featureType type) {
  const std::vector<FeatureCandidate>& candidates = featureCandidates();
  const auto found = std::find_if(candidates.begin(), candidates.end(), [&](const auto& candidate) {
    return candidate.reportedAs == type &&
           candidate.layout.histSize == modelLayoutOf(type).histSize;
  });
  if (found == candidates.end())
    CV_Error(cv::Error::StsBadArg, "unknown feature type");
  return *found;
}

cv::Mat countFeatures(const cv::Mat& bgr, const cv::Rect& region, const HistogramLayout& layout,
                      HsvThresholds thresholds, const cv::Mat& mask) {
  CV_Assert(bgr.type() == CV_8UC3);
  CV_Assert((region & cv::Rect(0, 0, bgr.cols, bgr.rows)) == region && !region.empty());
  CV_Assert(layout.edges[0].back() <= maskedHue);
  const std::array<cv::Mat, 3> planes = featurePlanes(bgr, region, layout.textured, thresholds);
  std::vector<const float*> ranges = layout.ranges();
  cv::Mat counts;
  cv::calcHist(planes.data(), static_cast<int>(planes.size()), layout.channels.data(), mask,
               counts, static_cast<int>(layout.histSize.size()), layout.histSize.data(),
               ranges.data(), layout.uniform);
  return counts;
}

namespace {

// The window's counts for comparing and learning; of a large window without
// texture, every second row only: as good a histogram at half the cost (the
// LBP codes need their neighbouring rows).
cv::Mat countWindow(const cv::Mat& bgr, const cv::Rect& window, const HistogramLayout& layout,
                    HsvThresholds thresholds) {
  if (layout.textured || window.area() < sampledFrom)
    return countFeatures(bgr, window, layout, thresholds);
  // The whole rows, so that the conversion may widen the window's part.
  const cv::Mat rows = bgr.rowRange(window.y, window.y + window.height);
  const cv::Mat everyOther((rows.rows + 1) / 2, rows.cols, rows.type(), rows.data, rows.step * 2);
  return countFeatures(everyOther, cv::Rect(window.x, 0, window.width, everyOther.rows), layout,
                       thresholds);
}

} // namespace

double varianceRatio(const cv::Mat& objectA, const cv::Mat& surroundingsA, const cv::Mat& objectB,
                     const cv::Mat& surroundingsB) {
  const cv::Mat ratio = logRatio(distribution(objectA), distribution(surroundingsA));
  const cv::Mat p = distribution(objectB);
  const cv::Mat q = distribution(surroundingsB);
  const cv::Mat mixture = (p + q) / 2;
  const double within = varianceUnder(ratio, p) + varianceUnder(ratio, q);
  return varianceUnder(ratio, mixture) / (within + 1e-3);
}

cv::Rect surroundingsOf(const cv::Rect& window, cv::Size frame, cv::Mat& ringMask) {
  const int growX = (window.width + 1) / 2;
  const int growY = (window.height + 1) / 2;
  const cv::Rect outer = cv::Rect(window.x - growX, window.y - growY, window.width + 2 * growX,
                                  window.height + 2 * growY) &
                         cv::Rect(cv::Point(), frame);
  ringMask = cv::Mat(outer.size(), CV_8U, cv::Scalar(255));
  const cv::Rect inner = (window & outer) - outer.tl();
  if (!inner.empty())
    ringMask(inner).setTo(0);
  return outer;
}

namespace {

// Each candidate's variance ratio between target and its ring.
std::vector<double> varianceRatios(const cv::Mat& bgr, const cv::Rect& target,
                                   HsvThresholds thresholds) {
  cv::Mat ringMask;
  const cv::Rect outer = surroundingsOf(target, bgr.size(), ringMask);
  const cv::Rect inner = target & outer;
  const std::array<cv::Mat, 2> targetHalves = {rowsOfParity(inner.size(), inner.y % 2),
                                               rowsOfParity(inner.size(), 1 - inner.y % 2)};
  const std::array<cv::Mat, 2> ringHalves = {ringMask & rowsOfParity(outer.size(), outer.y % 2),
                                             ringMask &
                                                 rowsOfParity(outer.size(), 1 - outer.y % 2)};
  const std::vector<FeatureCandidate>& candidates = featureCandidates();
  std::vector<double> ratios(candidates.size());
  std::transform(candidates.begin(), candidates.end(), ratios.begin(), [&](const auto& candidate) {
    std::array<cv::Mat, 2> object;
    std::array<cv::Mat, 2> ring;
    for (size_t half = 0; half < 2; ++half) {
      object[half] = countFeatures(bgr, inner, candidate.layout, thresholds, targetHalves[half]);
      ring[half] = countFeatures(bgr, outer, candidate.layout, thresholds, ringHalves[half]);
    }
    // Each half scores the other's ratio; the two scores averaged.
    return (varianceRatio(object[0], ring[0], object[1], ring[1]) +
            varianceRatio(object[1], ring[1], object[0], ring[0])) /
           2;
  });
  return ratios;
}

// Whether each candidate leaves the frame without a look-alike of the target;
// all are taken as clear when none is.
std::vector<bool> clearOfLookAlikes(const cv::Mat& bgr, const cv::Rect& target,
                                    HsvThresholds thresholds) {
  const std::vector<FeatureCandidate>& candidates = featureCandidates();
  std::vector<bool> clear(candidates.size());
  std::transform(candidates.begin(), candidates.end(), clear.begin(), [&](const auto& candidate) {
    return distractorShare(bgr, target, candidate, thresholds) < mostDistractorShare;
  });
  if (std::none_of(clear.begin(), clear.end(), [](bool isClear) { return isClear; }))
    clear.assign(candidates.size(), true);
  return clear;
}

} // namespace

FeatureCandidate chooseFeature(const cv::Mat& bgr, const cv::Rect& target,
                               HsvThresholds thresholds) {
  const std::vector<FeatureCandidate>& candidates = featureCandidates();
  const std::vector<double> ratios = varianceRatios(bgr, target, thresholds);
  const std::vector<bool> clear = clearOfLookAlikes(bgr, target, thresholds);
  double best = 0;
  for (size_t i = 0; i < candidates.size(); ++i)
    if (clear[i])
      best = std::max(best, ratios[i]);
  for (size_t i = 0; i < candidates.size(); ++i)
    if (clear[i] && ratios[i] >= nearBest * best)
      return candidates[i];
  return candidates.front();
}

double distractorShare(const cv::Mat& bgr, const cv::Rect& target, const FeatureCandidate& feature,
                       HsvThresholds thresholds) {
  TargetModel model;
  model.build(bgr, target, feature, thresholds);
  MaskedBackProjection projection;
  projection.setModel(model.likelihood(), feature.layout);
  cv::Mat probability;
  projection.compute(bgr, thresholds, probability);
  const double own = std::max(cv::sum(probability(target))[0], 1.0);
  cv::Mat ringMask;
  const cv::Rect near = surroundingsOf(target, bgr.size(), ringMask);
  const cv::Rect frame(0, 0, bgr.cols, bgr.rows);
  WholeFrameSearch search;
  double heaviest = 0;
  for (const cv::Rect& window :
       search.heaviestWindows(probability, target.size(), distractorWindows, frame))
    if ((window & near).empty())
      heaviest = std::max(heaviest, cv::sum(probability(window & frame))[0]);
  return heaviest / own;
}

void TargetModel::build(const cv::Mat& bgr, const cv::Rect& target, const FeatureCandidate& feature,
                        HsvThresholds thresholds) {
  candidate = feature;
  object = countFeatures(bgr, target, feature.layout, thresholds);
  objectPixels = total(object);
  if (objectPixels <= 0)
    CV_Error(cv::Error::StsBadArg,
             "the selection holds no pixel inside the saturation and brightness band (sMin " +
                 std::to_string(thresholds.sMin) + ", vMin " + std::to_string(thresholds.vMin) +
                 ", vMax " + std::to_string(thresholds.vMax) + ")");
  surroundings = cv::Mat::zeros(object.dims, object.size.p, CV_32F);
  learnSurroundings(bgr, target, thresholds, 1.0, 0.0);
}

void TargetModel::reweigh() {
  weighted.create(object.dims, object.size.p, CV_32F);
  weighedObject.create(object.dims, object.size.p, CV_32F);
  const auto* o = object.ptr<float>();
  const auto* s = surroundings.ptr<float>();
  auto* w = weighted.ptr<float>();
  auto* wo = weighedObject.ptr<float>();
  const double floor = pseudoCount * objectPixels;
  const size_t bins = object.total();
  for (size_t i = 0; i < bins; ++i) {
    w[i] = static_cast<float>(255.0 * o[i] / (o[i] + surroundingsWeight * s[i] + floor));
    wo[i] = o[i] * w[i];
  }
  weighedObjectSum = total(weighedObject);
}

double TargetModel::similarity(const cv::Mat& bgr, const cv::Rect& window,
                               HsvThresholds thresholds) {
  const double found = similarityElsewhere(bgr, window, thresholds);
  std::swap(lastWindow, otherWindow);
  return found;
}

double TargetModel::similarityElsewhere(const cv::Mat& bgr, const cv::Rect& window,
                                        HsvThresholds thresholds) {
  otherWindow = countWindow(bgr, window, candidate.layout, thresholds);
  // The Bhattacharyya coefficient of the window's counts and the object's,
  // both weighed by the object likelihood, as in the background-weighted
  // histogram of mean-shift tracking: colours the surroundings share hardly
  // count, so a patch of background does not look like the target.
  const auto* c = otherWindow.ptr<float>();
  const auto* w = weighted.ptr<float>();
  const auto* wo = weighedObject.ptr<float>();
  double windowSum = 0;
  double coefficient = 0;
  // Most bins of a fine layout are empty in the window.
  const size_t bins = otherWindow.total();
  for (size_t i = 0; i < bins; ++i) {
    if (c[i] <= 0)
      continue;
    const float weighedCount = c[i] * w[i];
    windowSum += weighedCount;
    if (wo[i] > 0)
      coefficient += std::sqrt(static_cast<double>(weighedCount) * wo[i]);
  }
  if (windowSum <= 0 || weighedObjectSum <= 0)
    return 0;
  return coefficient / std::sqrt(windowSum * weighedObjectSum);
}

void TargetModel::learn(double rate) {
  const double found = total(lastWindow);
  if (found <= 0)
    return;
  const auto kept = static_cast<float>(1 - rate);
  const auto taken = static_cast<float>(rate * objectPixels / found);
  auto* o = object.ptr<float>();
  const auto* last = lastWindow.ptr<float>();
  const auto* w = weighted.ptr<float>();
  auto* wo = weighedObject.ptr<float>();
  const size_t bins = object.total();
  for (size_t i = 0; i < bins; ++i) {
    o[i] = kept * o[i] + taken * last[i];
    wo[i] = o[i] * w[i];
  }
  weighedObjectSum = total(weighedObject);
}

void TargetModel::learnSurroundings(const cv::Mat& bgr, const cv::Rect& window,
                                    HsvThresholds thresholds, double rate, double gap) {
  cv::Mat ringMask;
  const int gapX = cvRound(window.width * gap);
  const int gapY = cvRound(window.height * gap);
  const cv::Rect held(window.x - gapX, window.y - gapY, window.width + 2 * gapX,
                      window.height + 2 * gapY);
  const cv::Rect outer = surroundingsOf(held, bgr.size(), ringMask);
  const cv::Mat ring = countFeatures(bgr, outer, candidate.layout, thresholds, ringMask);
  const double found = total(ring);
  if (found > 0)
    cv::addWeighted(surroundings, 1 - rate, ring, rate * objectPixels / found, 0, surroundings);
  reweigh();
}

} // namespace objtrack
