#include "tracker/targetModel.h"

#include "tracker/wholeFrameSearch.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <iterator>
#include <numeric>
#include <optional>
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

// The feature planes of bgr(region) a layout's histogram reads: the hue
// (maskedHue outside the band, which no layout's hue range holds, so the
// band needs no mask of its own), the saturation, and the value or, for a
// textured layout, the LBP code of the value before its rotation (as
// binOffsetsOf reads it), taken on the region grown by a pixel so that its
// border gets the codes the whole frame gives (the frame's own border has
// code 0 in the whole-frame projection too).
std::array<cv::Mat, 3> featurePlanes(const cv::Mat& bgr, const cv::Rect& region, bool textured,
                                     HsvThresholds thresholds) {
  static const SimdPath path = fastestPath();
  const std::optional<ValidityBand> band = validityBandOf(thresholds);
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
  if (!band) {
    planes[0] = cv::Mat(region.size(), CV_8U, cv::Scalar(maskedHue));
    planes[1] = planes[2] = cv::Mat::zeros(region.size(), CV_8U);
    return planes;
  }
  for (cv::Mat& plane : planes)
    plane.create(converted.size(), CV_8U);
  for (int y = 0; y < converted.height; ++y)
    maskedHsvRow(path, bgr.ptr<uint8_t>(converted.y + y, converted.x), converted.width, *band,
                 planes[0].ptr<uint8_t>(y), planes[1].ptr<uint8_t>(y), planes[2].ptr<uint8_t>(y));
  const cv::Rect inside = region - converted.tl();
  if (textured) {
    // The codes before their rotation, by the pass's own row kernel (the
    // layout's offsets fold the rotation in), from the rows around each of
    // the region's; the frame's own border gets code 0.
    cv::Mat codes(region.size(), CV_8U);
    std::vector<uint8_t> rowCodes(static_cast<size_t>(converted.width));
    for (int y = 0; y < region.height; ++y) {
      const int row = region.y + y - converted.y;
      uint8_t* out = codes.ptr<uint8_t>(y);
      if (region.y + y == 0 || region.y + y == bgr.rows - 1) {
        std::fill(out, out + region.width, uint8_t{0});
        continue;
      }
      lbpCodeRow(path, planes[2].ptr<uint8_t>(row - 1), planes[2].ptr<uint8_t>(row),
                 planes[2].ptr<uint8_t>(row + 1), converted.width, rowCodes.data());
      std::copy_n(rowCodes.data() + inside.x, region.width, out);
    }
    planes[2] = codes;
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

namespace {

// Counts feature planes into a histogram of a layout: per pixel one cell,
// the sum of its features' offsets (bin times the dimension's stride).
template <int Dims>
void countInto(const std::array<cv::Mat, 3>& planes, const BinOffsets& offsets, const cv::Mat& mask,
               int* counts, std::vector<int>* touched) {
  for (int y = 0; y < planes[0].rows; ++y) {
    std::array<const uint8_t*, 3> rows{};
    for (size_t d = 0; d < Dims; ++d)
      rows[d] = planes[static_cast<size_t>(offsets.channels[d])].ptr<uint8_t>(y);
    const uint8_t* allowed = mask.empty() ? nullptr : mask.ptr<uint8_t>(y);
    for (int x = 0; x < planes[0].cols; ++x) {
      int cell = offsets.table[0][rows[0][x]];
      if (Dims > 1)
        cell += offsets.table[1][rows[1][x]];
      if (Dims > 2)
        cell += offsets.table[2][rows[2][x]];
      if (cell < 0 || (allowed && !allowed[x]))
        continue;
      // Integer counts: a run of pixels in one cell waits on no float addition.
      if (counts[cell]++ == 0 && touched)
        touched->push_back(cell);
    }
  }
}

} // namespace

void addCounts(const cv::Mat& bgr, const cv::Rect& region, const HistogramLayout& layout,
               const BinOffsets& offsets, HsvThresholds thresholds, const cv::Mat& mask,
               cv::Mat& counts, std::vector<int>* touched) {
  CV_Assert(bgr.type() == CV_8UC3);
  CV_Assert((region & cv::Rect(0, 0, bgr.cols, bgr.rows)) == region && !region.empty());
  CV_Assert(counts.type() == CV_32S && counts.isContinuous());
  // The planes mark a pixel outside the band by a hue no layout's range holds.
  CV_Assert(layout.edges[0].back() <= maskedHue);
  const std::array<cv::Mat, 3> planes = featurePlanes(bgr, region, layout.textured, thresholds);
  auto* cells = counts.ptr<int>();
  switch (offsets.dims) {
  case 1:
    countInto<1>(planes, offsets, mask, cells, touched);
    break;
  case 2:
    countInto<2>(planes, offsets, mask, cells, touched);
    break;
  default:
    countInto<3>(planes, offsets, mask, cells, touched);
  }
}

cv::Mat emptyCounts(const HistogramLayout& layout) {
  return cv::Mat::zeros(static_cast<int>(layout.histSize.size()), layout.histSize.data(), CV_32S);
}

namespace {

cv::Mat countsOf(const cv::Mat& bgr, const cv::Rect& region, const HistogramLayout& layout,
                 const BinOffsets& offsets, HsvThresholds thresholds, const cv::Mat& mask) {
  cv::Mat counts = emptyCounts(layout);
  addCounts(bgr, region, layout, offsets, thresholds, mask, counts, nullptr);
  cv::Mat shares;
  counts.convertTo(shares, CV_32F);
  return shares;
}

} // namespace

cv::Mat countFeatures(const cv::Mat& bgr, const cv::Rect& region, const HistogramLayout& layout,
                      HsvThresholds thresholds, const cv::Mat& mask) {
  return countsOf(bgr, region, layout, binOffsetsOf(layout), thresholds, mask);
}

namespace {

// A window's counts for comparing and learning; of a large window without
// texture, every second row only: as good a histogram at half the cost (the
// LBP codes need their neighbouring rows).
void countWindow(const cv::Mat& bgr, const cv::Rect& window, const HistogramLayout& layout,
                 const BinOffsets& offsets, HsvThresholds thresholds, WindowCounts& counts) {
  auto* cells = counts.cells.ptr<int>();
  for (const int cell : counts.touched)
    cells[cell] = 0;
  counts.touched.clear();
  if (layout.textured || window.area() < sampledFrom) {
    addCounts(bgr, window, layout, offsets, thresholds, cv::Mat(), counts.cells, &counts.touched);
  } else {
    // The whole rows, so that the conversion may widen the window's part.
    const cv::Mat rows = bgr.rowRange(window.y, window.y + window.height);
    const cv::Mat everyOther((rows.rows + 1) / 2, rows.cols, rows.type(), rows.data, rows.step * 2);
    addCounts(everyOther, cv::Rect(window.x, 0, window.width, everyOther.rows), layout, offsets,
              thresholds, cv::Mat(), counts.cells, &counts.touched);
  }
  counts.pixels = 0;
  for (const int cell : counts.touched)
    counts.pixels += cells[cell];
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

namespace {

// window grown by half its size on every side, cut by the frame.
cv::Rect grownByHalf(const cv::Rect& window, cv::Size frame) {
  const int growX = (window.width + 1) / 2;
  const int growY = (window.height + 1) / 2;
  return cv::Rect(window.x - growX, window.y - growY, window.width + 2 * growX,
                  window.height + 2 * growY) &
         cv::Rect(cv::Point(), frame);
}

// The rectangles that make outer less hole (inside outer): the bands above
// and below the hole, and beside it; those that are empty left out.
std::vector<cv::Rect> ringParts(const cv::Rect& outer, const cv::Rect& hole) {
  if (hole.empty())
    return {outer};
  const std::vector<cv::Rect> parts = {
      {outer.x, outer.y, outer.width, hole.y - outer.y},
      {outer.x, hole.y + hole.height, outer.width, outer.y + outer.height - hole.y - hole.height},
      {outer.x, hole.y, hole.x - outer.x, hole.height},
      {hole.x + hole.width, hole.y, outer.x + outer.width - hole.x - hole.width, hole.height}};
  std::vector<cv::Rect> found;
  std::copy_if(parts.begin(), parts.end(), std::back_inserter(found),
               [](const cv::Rect& part) { return !part.empty(); });
  return found;
}

} // namespace

cv::Rect surroundingsOf(const cv::Rect& window, cv::Size frame, cv::Mat& ringMask) {
  const cv::Rect outer = grownByHalf(window, frame);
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

double binsOf(const HistogramLayout& layout) {
  return std::accumulate(layout.histSize.begin(), layout.histSize.end(), 1.0, std::multiplies<>());
}

// The target's pixels a layout needs per bin, on average, to be chosen.
const double leastPixelsPerBin = 4;

// Whether each layout may be chosen for a target of these pixels: one of more
// bins than the target has pixels to fill them fits the start frame's noise,
// and the next frame's pixels fall into other bins.
std::vector<bool> layoutsThatFit(double pixels) {
  const std::vector<FeatureCandidate>& candidates = featureCandidates();
  std::vector<bool> fits(candidates.size());
  std::transform(candidates.begin(), candidates.end(), fits.begin(), [&](const auto& candidate) {
    return binsOf(candidate.layout) * leastPixelsPerBin <= pixels;
  });
  return fits;
}

// Of the layouts that fit, those that leave the frame without a look-alike of
// the target. When none of them does, all that fit count as clear if no
// layout at all is (look-alikes everywhere leave the choice to the ratios);
// if one that does not fit is clear, none counts and the choice falls to the
// first. A look-alike search scans the whole frame, so the layouts that do
// not fit are searched only in that case.
std::vector<bool> clearOfLookAlikes(const cv::Mat& bgr, const cv::Rect& target,
                                    HsvThresholds thresholds, const std::vector<bool>& fits) {
  const std::vector<FeatureCandidate>& candidates = featureCandidates();
  const auto isClear = [&](size_t i) {
    return distractorShare(bgr, target, candidates[i], thresholds) < mostDistractorShare;
  };
  std::vector<bool> clear(candidates.size(), false);
  for (size_t i = 0; i < candidates.size(); ++i)
    clear[i] = fits[i] && isClear(i);
  if (std::any_of(clear.begin(), clear.end(), [](bool isClear) { return isClear; }))
    return clear;
  for (size_t i = 0; i < candidates.size(); ++i)
    if (!fits[i] && isClear(i))
      return clear;
  return fits;
}

} // namespace

FeatureCandidate chooseFeature(const cv::Mat& bgr, const cv::Rect& target,
                               HsvThresholds thresholds) {
  const std::vector<FeatureCandidate>& candidates = featureCandidates();
  const std::vector<bool> fits = layoutsThatFit(target.area());
  if (std::none_of(fits.begin(), fits.end(), [](bool fit) { return fit; }))
    return candidates.front();
  const std::vector<double> ratios = varianceRatios(bgr, target, thresholds);
  const std::vector<bool> clear = clearOfLookAlikes(bgr, target, thresholds, fits);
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
  offsets = binOffsetsOf(feature.layout);
  object = countsOf(bgr, target, feature.layout, offsets, thresholds, cv::Mat());
  objectPixels = total(object);
  counted.cells = emptyCounts(feature.layout);
  counted.touched.clear();
  counted.pixels = 0;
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
  countWindow(bgr, window, candidate.layout, offsets, thresholds, counted);
  // The Bhattacharyya coefficient of the window's counts and the object's,
  // both weighed by the object likelihood, as in the background-weighted
  // histogram of mean-shift tracking: colours the surroundings share hardly
  // count, so a patch of background does not look like the target.
  const auto* c = counted.cells.ptr<int>();
  const auto* w = weighted.ptr<float>();
  const auto* wo = weighedObject.ptr<float>();
  double windowSum = 0;
  double coefficient = 0;
  for (const int cell : counted.touched) {
    const float weighedCount = static_cast<float>(c[cell]) * w[cell];
    windowSum += weighedCount;
    if (wo[cell] > 0)
      coefficient += std::sqrt(static_cast<double>(weighedCount) * wo[cell]);
  }
  if (windowSum <= 0 || weighedObjectSum <= 0)
    return 0;
  return coefficient / std::sqrt(windowSum * weighedObjectSum);
}

void TargetModel::learn(const cv::Mat& bgr, const cv::Rect& window, HsvThresholds thresholds,
                        double rate) {
  countWindow(bgr, window, candidate.layout, offsets, thresholds, counted);
  if (counted.pixels <= 0)
    return;
  const auto kept = static_cast<float>(1 - rate);
  const auto taken = static_cast<float>(rate * objectPixels / counted.pixels);
  auto* o = object.ptr<float>();
  const auto* last = counted.cells.ptr<int>();
  const auto* w = weighted.ptr<float>();
  auto* wo = weighedObject.ptr<float>();
  const size_t bins = object.total();
  for (size_t i = 0; i < bins; ++i) {
    o[i] = kept * o[i] + taken * static_cast<float>(last[i]);
    wo[i] = o[i] * w[i];
  }
  weighedObjectSum = total(weighedObject);
}

void TargetModel::learnSurroundings(const cv::Mat& bgr, const cv::Rect& window,
                                    HsvThresholds thresholds, double rate, double gap) {
  const int gapX = cvRound(window.width * gap);
  const int gapY = cvRound(window.height * gap);
  const cv::Rect held(window.x - gapX, window.y - gapY, window.width + 2 * gapX,
                      window.height + 2 * gapY);
  // The ring's pixels only, a band at a time: none of the hole is converted.
  const cv::Rect outer = grownByHalf(window, bgr.size());
  cv::Mat counts = emptyCounts(candidate.layout);
  for (const cv::Rect& part : ringParts(outer, held & outer))
    addCounts(bgr, part, candidate.layout, offsets, thresholds, cv::Mat(), counts, nullptr);
  cv::Mat ring;
  counts.convertTo(ring, CV_32F);
  const double found = total(ring);
  if (found > 0)
    cv::addWeighted(surroundings, 1 - rate, ring, rate * objectPixels / found, 0, surroundings);
  reweigh();
}

} // namespace objtrack
