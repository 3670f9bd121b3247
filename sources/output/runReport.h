// What a run tells about itself: progress on standard error while a headless
// run goes, and at the end a one-line summary, summary.json, trajectory.png
// and, against ground truth, the score.
#pragma once

#include "output/trackOutput.h"
#include "output/trajectory.h"
#include "score/groundTruth.h"
#include "tracker/camshiftkalman.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>

namespace objtrack {

// Shows frames done of total, frames per second and frames lost: rewritten in
// place on a terminal (at most ten times a second), else a line a second.
class ProgressMeter {
public:
  // total <= 0: not known.
  ProgressMeter(std::ostream& out, bool inPlace, long total);

  // Writes the figures when an update is due; seconds since the run began.
  void update(long framesRead, long lost, double seconds);
  // Writes the last figures, and on a terminal ends the line.
  void finish(long framesRead, long lost, double seconds);

private:
  void write(long framesRead, long lost, double seconds);

  std::ostream& out;
  bool inPlace;
  long total;
  double lastWritten = -1;
};

struct RunSummary {
  std::string source;
  std::string tracker;                        // classic or robust
  std::string feature;                        // the feature type the tracker used
  std::map<std::string, double> robustParams; // the robust tracker's tuning, by name
  long framesRead = 0;
  long tracked = 0; // tracking steps that found the target
  long lost = 0;    // tracking steps that judged it lost
  double seconds = 0;
  int status = 0;

  double framesPerSecond() const;
};

// "objtrack: T frames tracked, L lost, R frames read at F frames/s".
std::string summaryLine(const RunSummary& summary);
std::string summaryJson(const RunSummary& summary);

// "score: ..." in one line, and the same figures as a JSON object.
std::string scoreLine(const TrackScore& score);
std::string scoreJson(const TrackScore& score);

// Gathers a run's figures as it goes and leaves them when it ends.
class RunReport {
public:
  // progress: null for none. scorer: null without ground truth.
  RunReport(RunSummary start, TrackOutput& output, std::unique_ptr<ProgressMeter> progress,
            std::unique_ptr<TrackScorer> scorer);

  // framesRead: how many the run has read so far.
  void frameRead(long framesRead);
  // One tracking step on frame (its 0-based index in the source); newTarget
  // when it is the first on a new selection. image, the frame tracked, is
  // held until the next step: read the next frame tracked into it, or into
  // another buffer.
  void step(long frame, const TrackStep& step, bool newTarget, const cv::Mat& image);
  // The feature type a tracker left to choose one took, for the summary.
  void featureChosen(const std::string& name) { summary.feature = name; }
  // Ends the progress, writes the summary to err, the score to out, and the
  // files into the output folder when there is one. Returns the status the
  // run ends with: 1 in place of 0 when a file is not written whole.
  // summary.json records it as the process's status (255 for -1).
  int finish(int status, std::ostream& out, std::ostream& err);

private:
  double secondsSoFar() const;

  RunSummary summary;
  TrackOutput& output;
  std::unique_ptr<ProgressMeter> progress;
  std::unique_ptr<TrackScorer> scorer;
  TrackTrajectory trajectory;
  cv::Mat lastTracked;
  std::int64_t startTick;
};

} // namespace objtrack
