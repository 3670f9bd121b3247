// The robust tracker's appearance model: the target's feature histogram
// weighed against its surroundings', so that colours the background shares
// count little, its similarity to a window's content, the slow learning of a
// drifting appearance, and the choice of the features that tell the target
// from its surroundings best.
#pragma once

#include "colour/backProjection.h"
#include "tracker/camshiftkalman.h"
#include "tracker/featureTypes.h"

#include <opencv2/core.hpp>

#include <array>
#include <string>
#include <vector>

namespace objtrack {

// A histogram of layout's shape (CV_32S), all 0.
cv::Mat emptyCounts(const HistogramLayout& layout);

// Adds the valid pixels of bgr(region) where mask (if not empty, the region's
// size) is not 0 to counts (as emptyCounts makes them); the
// cells that were 0 go to touched, unless it is null.
void addCounts(const cv::Mat& bgr, const cv::Rect& region, const HistogramLayout& layout,
               const BinOffsets& offsets, HsvThresholds thresholds, const cv::Mat& mask,
               cv::Mat& counts, std::vector<int>* touched);

// A window's counts, the cells it filled (so that only those are cleared
// again) and its pixels.
struct WindowCounts {
  cv::Mat cells;
  std::vector<int> touched;
  double pixels = 0;
};

// Counts of the valid pixels (inside the thresholds' band) of bgr(region),
// where mask (if not empty, the region's size) is not 0, in layout's bins:
// CV_32F in the layout's shape, as MaskedBackProjection::setModel takes it.
cv::Mat countFeatures(const cv::Mat& bgr, const cv::Rect& region, const HistogramLayout& layout,
                      HsvThresholds thresholds, const cv::Mat& mask = cv::Mat());

// Collins, Liu and Leordeanu's measure of how well a feature separates an
// object from its surroundings: the variance ratio of the log likelihood
// ratio. The ratio is built from one half of the pixels (objectA,
// surroundingsA) and its variances taken under the other half (objectB,
// surroundingsB), so that bins filled by a handful of pixels earn nothing.
double varianceRatio(const cv::Mat& objectA, const cv::Mat& surroundingsA, const cv::Mat& objectB,
                     const cv::Mat& surroundingsB);

// The feature candidate that separates target from the ring around it best;
// among those within 70 % of the best, the cheapest; candidates under which
// the frame holds a look-alike of the target are passed over.
FeatureCandidate chooseFeature(const cv::Mat& bgr, const cv::Rect& target,
                               HsvThresholds thresholds);

// The heaviest window of target's size away from target and its ring, as a
// share of target's own probability mass, under a model of target built with
// feature: near 1 or more when something else in the frame looks as much like
// the target under that feature.
double distractorShare(const cv::Mat& bgr, const cv::Rect& target, const FeatureCandidate& feature,
                       HsvThresholds thresholds);

// The ring around window: window grown by half its size on every side, cut by
// the frame, and a mask of the ring's pixels (0 on the window) over it.
cv::Rect surroundingsOf(const cv::Rect& window, cv::Size frame, cv::Mat& ringMask);

class TargetModel {
public:
  // Counts the target's and its surroundings' features on bgr. Raises
  // cv::Exception (StsBadArg) when no pixel of target is valid.
  void build(const cv::Mat& bgr, const cv::Rect& target, const FeatureCandidate& feature,
             HsvThresholds thresholds);

  const FeatureCandidate& feature() const { return candidate; }
  // The model the back projection reads: per bin 255 times the share of the
  // bin's pixels that belong to the object (object against surroundings).
  const cv::Mat& likelihood() const { return weighted; }

  // The similarity of the content of bgr(window) to the target's appearance
  // (the Bhattacharyya coefficient of the two histograms, both weighed by the
  // likelihood: 1 for the same, 0 for disjoint or empty ones).
  double similarity(const cv::Mat& bgr, const cv::Rect& window, HsvThresholds thresholds);
  // Moves the appearance toward the content of bgr(window) by rate; a window
  // without a valid pixel teaches nothing.
  void learn(const cv::Mat& bgr, const cv::Rect& window, HsvThresholds thresholds, double rate);
  // Moves the surroundings toward those of window on bgr by rate and reweighs
  // the model; the ring (window grown by half its size on every side, less
  // the window) leaves out the band of gap times the window's size next to it.
  void learnSurroundings(const cv::Mat& bgr, const cv::Rect& window, HsvThresholds thresholds,
                         double rate, double gap);

private:
  void reweigh();

  FeatureCandidate candidate;
  cv::Mat object;       // counts, scaled to objectPixels
  cv::Mat surroundings; // counts, scaled to objectPixels
  cv::Mat weighted;
  BinOffsets offsets;
  WindowCounts counted;  // the last window's counts, kept to reuse their memory
  cv::Mat weighedObject; // object counts times the likelihood
  double weighedObjectSum = 0;
  double objectPixels = 0;
};

} // namespace objtrack
