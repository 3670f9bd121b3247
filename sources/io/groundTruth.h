// Scoring a run against ground truth: the object's rectangle in labelled
// frames, read from CSV rows frame,x,y,width,height, and the figures of the
// search windows and corrected centres against it (runReport words them).
#pragma once

#include "tracker/camshiftkalman.h"

#include <opencv2/core.hpp>

#include <istream>
#include <map>
#include <string>
#include <vector>

namespace objtrack {

// The true rectangle of each labelled frame, by the frame's 0-based index.
using GroundTruth = std::map<long, cv::Rect2d>;

// Reads rows "frame,x,y,width,height": frame a whole number from 0, the rest
// numbers, width and height above 0. A first line that starts with a letter is
// a header; blank lines and lines starting with # are skipped. Any other line
// that is no such row, or repeats a frame, is skipped with a complaint
// "line N: what is wrong".
GroundTruth readGroundTruth(std::istream& in, std::vector<std::string>& complaints);

// Area shared over area covered; 0 when either rectangle is empty.
double intersectionOverUnion(const cv::Rect2d& a, const cv::Rect2d& b);

// The figures of a run over the frames that are both labelled and tracked.
struct TrackScore {
  long labelled = 0;  // frames with a row
  long scored = 0;    // of those, the frames with a tracking step
  long successes = 0; // scored frames whose window has an overlap of at least 0.5
  long within20 = 0;  // scored frames whose corrected centre is within 20 pixels
  double overlapSum = 0;
  double centreErrorSum = 0;

  // Each is 0 while nothing is scored.
  double successRate() const;
  double meanOverlap() const;
  double meanCentreError() const;
  double shareWithin20() const;
};

class TrackScorer {
public:
  explicit TrackScorer(GroundTruth truth);

  // Scores the step made on frame; frames without a row are passed over.
  void add(long frame, const TrackStep& step);
  const TrackScore& score() const { return figures; }

private:
  GroundTruth truth;
  TrackScore figures;
};

} // namespace objtrack
