// The tracker's command line. Without arguments it follows capture device 0
// and the mouse; options choose another source, a selection, a tracker and
// its feature type and thresholds, a headless run and an output folder.
#pragma once

#include "config/configFile.h"
#include "tracker/camshiftkalman.h"
#include "tracker/stepTracker.h"

#include <opencv2/core.hpp>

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
  std::string configPath;      // take the video and the selection from this file
  std::string saveConfigPath;  // write the video and the last selection here at the end
  std::string groundTruthPath; // score the run against the rectangles in this file
  bool videoFromConfig = false;
  bool selectionFromConfig = false;
  std::set<std::string> given; // the options the command line named ("--vmin"), which win
};

enum class ParseOutcome { RUN, HELP, VERSION, ERROR };

// Fills options from argv; on ERROR, message says what is wrong in one line.
ParseOutcome parseCommandLine(int argc, const char* const* argv, RunOptions& options,
                              std::string& message);

std::string usageText();
// "objtrack " and the project's version.
std::string versionText();

// Takes the video path, the selection, the tracker, its feature type and its
// thresholds from options.configPath where the command line gave none; false
// and a one-line reason when the file is unusable.
bool applyConfig(RunOptions& options, std::string& message);

// Why options, complete with the configuration and the built-in scene's
// selection, cannot make a run (a headless run with nothing to follow, a
// start in a camera's stream); empty when they can.
std::string refusedRun(const RunOptions& options);

// The tracker, feature type and thresholds of options as a configuration
// file holds them, the feature "auto" when the tracker is left to choose.
ConfigSettings configSettingsOf(const RunOptions& options);

// A named feature type by its row's name ("hue", ...); false for others.
bool parseFeature(const std::string& name, featureType& feature);
// The name parseFeature takes for feature.
std::string featureName(featureType feature);
// featureName, or "auto" for the choice left to the tracker.
std::string featureName(const std::optional<featureType>& feature);
// The tracker's row's name ("classic", "robust", ...); empty for a kind none has.
std::string trackerName(TrackerKind kind);
// "X,Y,W,H" with W and H above 0; false for anything else.
bool parseRect(const std::string& text, cv::Rect& rect);

} // namespace objtrack
