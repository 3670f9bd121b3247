/*
 * Merges a configuration file into the run options, with the command line taking precedence.
 * applyConfig reads the file, then fills in the settings, the video and the target rectangle, each
 * only where the options leave it open. Failures come back as false with a message that starts
 * with the file's path. The options are changed step by step, so after a failure they may hold
 * part of the file's values.
 */
#include "config/configOptions.h"

#include "config/optionValues.h"
#include "config/robustParamsFile.h"
#include "tracker/trackerKinds.h"

#include <climits>
#include <optional>
#include <tuple>

namespace objtrack {

namespace {

// Takes the settings the command line did not give; empty, or what is wrong
// (worded with the file's key names).
std::string applySettings(const ConfigSettings& settings, RunOptions& options) {
  // A setting given on the command line is not open, and the file's value for it is then not even
  // parsed, so a bad one goes unreported.
  const auto open = [&](const char* option) { return options.given.count(option) == 0; };
  if (settings.tracker && open("--tracker") && !parseTracker(*settings.tracker, options.tracker))
    return "tracker takes " + listed(trackerNamesOfRows()) + ", not '" + *settings.tracker + "'";
  const bool featureFromFile = settings.feature && open("--feature");
  // Comes after the tracker is settled, because the choices listed in the message depend on
  // options.tracker.
  if (featureFromFile && !parseFeatureChoice(*settings.feature, options.feature))
    return "feature takes " + featureChoices(options.tracker) + ", not '" + *settings.feature + "'";
  const std::tuple<const char*, const char*, const std::optional<int>*, int*, long> thresholds[] = {
      {"--vmin", "vmin", &settings.vMin, &options.thresholds.vMin, thresholdTop},
      {"--vmax", "vmax", &settings.vMax, &options.thresholds.vMax, thresholdTop},
      {"--smin", "smin", &settings.sMin, &options.thresholds.sMin, thresholdTop}};
  for (const auto& [option, key, value, field, high] : thresholds) {
    if (!*value || !open(option))
      continue;
    // takeThreshold reads text, so the int is turned back into digits; an empty result means the
    // value was accepted.
    const std::string wrong = takeThreshold(std::to_string(**value), high, *field);
    if (!wrong.empty())
      return std::string(key) + " " + wrong;
  }
  // Runs last, when tracker and feature are both final; the flag is true when either the file or
  // the command line named the feature.
  return settleFeature(options, featureFromFile || !open("--feature"), "feature", "tracker");
}

// Empty, or the first of the rectangle's values beyond the bounds --select
// takes, which keep its corners within int; named by the document's keys or
// as the text format's line 4 names them.
std::string outsideSelectBounds(const cv::Rect& box, bool document) {
  // Halving the limits keeps the sums in range: x and width of at most 1073741823 each give a
  // right edge of at most 2147483646.
  const std::tuple<const char*, int, int> fields[] = {
      {document ? "topLeft_x" : "x", box.x, INT_MIN / 2},
      {document ? "topLeft_y" : "y", box.y, INT_MIN / 2},
      {"width", box.width, 1},
      {"height", box.height, 1}};
  for (const auto& [key, value, low] : fields)
    if (value < low || value > INT_MAX / 2)
      return std::string(key) + " takes a whole number from " + std::to_string(low) + " to " +
             std::to_string(INT_MAX / 2) + ", not '" + std::to_string(value) + "'";
  return std::string();
}

} // namespace

// Fills all five settings, defaults included, so writeConfigXML writes every key.
ConfigSettings configSettingsOf(const RunOptions& options) {
  ConfigSettings settings;
  settings.tracker = trackerName(options.tracker);
  settings.feature = featureName(options.feature);
  settings.vMin = options.thresholds.vMin;
  settings.vMax = options.thresholds.vMax;
  settings.sMin = options.thresholds.sMin;
  return settings;
}

bool applyRobustParams(RunOptions& options, std::string& message) {
  if (options.robustParamsPath.empty())
    return true;
  // applyConfig can change options.tracker, so a tracker named in the file counts here only if
  // applyConfig ran first.
  if (options.tracker != TrackerKind::ROBUST) {
    message = "--robust-params is for --tracker robust";
    return false;
  }
  return readRobustParams(options.robustParamsPath, options.robust, options.robustTuning, message);
}

bool applyConfig(RunOptions& options, std::string& message) {
  if (options.configPath.empty())
    return true;
  std::string videoPath;
  cv::Rect box;
  ConfigSettings settings;
  if (!readConfigFile(options.configPath, videoPath, box, settings, message)) {
    message = options.configPath + ": " + message;
    return false;
  }
  message = applySettings(settings, options);
  if (!message.empty()) {
    message = options.configPath + ": " + message;
    return false;
  }
  // When the source is already a video, its path stays and the file may name none.
  if (options.source != RunOptions::VIDEO) {
    if (videoPath.empty()) {
      message = options.configPath + ": names no video path";
      return false;
    }
    options.source = RunOptions::VIDEO;
    options.videoPath = videoPath;
    options.videoFromConfig = true;
  }
  if (!options.hasSelection) {
    // Missing rectangle keys read as 0, so a file without a rectangle ends here.
    if (box.width <= 0 || box.height <= 0) {
      message = options.configPath + ": the target rectangle " + std::to_string(box.x) + "," +
                std::to_string(box.y) + "," + std::to_string(box.width) + "," +
                std::to_string(box.height) + " is empty";
      return false;
    }
    const std::string outOfRange = outsideSelectBounds(box, isStorageDocument(options.configPath));
    if (!outOfRange.empty()) {
      message = options.configPath + ": " + outOfRange;
      return false;
    }
    options.hasSelection = true;
    options.selection = box;
    options.selectionFromConfig = true;
  }
  return true;
}

} // namespace objtrack
