// The options of a run: where the frames come from, the selection, the
// tracker with its feature type and thresholds, and the files a run reads and
// writes, as the command line and a configuration file give them.
#pragma once

#include "tracker/camshiftkalman.h"
#include "tracker/stepTracker.h"

#include <opencv2/core.hpp>

#include <map>
#include <optional>
#include <set>
#include <string>

namespace objtrack {

struct RunOptions {
  enum SourceKind { CAMERA, VIDEO, DEMO };
  SourceKind source = CAMERA;
  int camera = 0; // the capture device of a CAMERA source
  std::string videoPath;
  bool hasSelection = false;
  cv::Rect selection;
  TrackerKind tracker = TrackerKind::CLASSIC;
  std::optional<featureType> feature = HUE; // empty: auto, the robust tracker's choice
  HsvThresholds thresholds = TrackerSettings().thresholds;
  bool headless = false;
  bool everyFrame = false; // track every frame, not every second one
  long maxFrames = -1;     // frames read from the source; -1: no limit
  long start = 0;          // frames of the source passed over before the first read
  std::string outputDir;
  std::string configPath;       // take the video and the selection from this file
  std::string saveConfigPath;   // write the video and the last selection here at the end
  std::string groundTruthPath;  // score the run against the rectangles in this file
  std::string robustParamsPath; // the robust tracker's parameters from this file
  RobustParams robust;
  std::map<std::string, double> robustTuning; // the parameters that file set, by name
  bool videoFromConfig = false;
  bool selectionFromConfig = false;
  std::set<std::string> given; // the options the command line named ("--vmin"), which win
};

} // namespace objtrack
