// Scoring a run against ground truth: the object's rectangle in labelled
// frames, read from CSV rows frame,x,y,width,height or from the one-box-a-line
// layouts of tracking benchmarks, and the figures of the search windows and
// corrected centres against it (runReport words them).
#pragma once

#include "tracker/camshiftkalman.h"

#include <opencv2/core.hpp>

#include <array>
#include <istream>
#include <map>
#include <optional>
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

// How a ground-truth file lays out its boxes.
enum class TruthLayout {
  FRAME_ROWS,   // CSV rows frame,x,y,width,height, frame the 0-based index
  BOX_LINES,    // one x,y,w,h a line, the line after the first box's the next frame
  POLYGON_LINES // one x1,y1,...,x4,y4 a line: the box is the corners' bounding rectangle
};

struct TruthFile {
  TruthLayout layout = TruthLayout::FRAME_ROWS;
  GroundTruth truth;
  long absent = 0; // frames a benchmark layout marks out of view (NaN or all zeros)
  std::vector<std::string> complaints; // "line N: what is wrong", each line skipped
};

// Reads any of the layouts, telling which from the file: a header whose first
// name is "frame" makes FRAME_ROWS; else the first line of values decides:
// 4 values BOX_LINES, 8 POLYGON_LINES, and 5 comma-separated values FRAME_ROWS
// when their first column counts up, as frame numbers do, from row to row.
// Values in the benchmark layouts are separated by commas, tabs or spaces.
// False and why when the layout cannot be told (5 values a row that may be a
// box with a fifth value, another count of values, a header of other names).
bool readTruthFile(std::istream& in, TruthFile& file, std::string& refusal);

// The box of frame as a selection in whole pixels (each value rounded to the
// nearest, width and height at least 1); empty when frame is not labelled.
std::optional<cv::Rect> truthSelection(const GroundTruth& truth, long frame);

// Area shared over area covered; 0 when either rectangle is empty.
double intersectionOverUnion(const cv::Rect2d& a, const cv::Rect2d& b);

// The success curve of the tracking benchmarks' one-pass evaluation: at the
// overlap thresholds 0, 0.05, ..., 1, the share of frames whose overlap is
// strictly greater than the threshold; its mean is the area under it (AUC).
constexpr int successThresholds = 21;
double successThreshold(int index);

// The figures of a run over the frames that are both labelled and tracked.
struct TrackScore {
  long labelled = 0;  // frames with a row
  long scored = 0;    // of those, the frames with a tracking step
  long successes = 0; // scored frames whose window has an overlap of at least 0.5
  long within20 = 0;  // scored frames whose corrected centre is within 20 pixels
  double overlapSum = 0;
  double centreErrorSum = 0;
  // Scored frames whose overlap is above successThreshold(i).
  std::array<long, successThresholds> above{};

  // Each is 0 while nothing is scored.
  double successRate() const;
  double meanOverlap() const;
  double meanCentreError() const;
  double shareWithin20() const;
  double areaUnderCurve() const; // of the success curve
};

class TrackScorer {
public:
  explicit TrackScorer(GroundTruth truth);

  // Scores the step made on frame; frames without a row are passed over.
  void add(long frame, const TrackStep& step);
  const TrackScore& score() const { return figures; }
  const GroundTruth& labels() const { return truth; }

private:
  GroundTruth truth;
  TrackScore figures;
};

} // namespace objtrack
