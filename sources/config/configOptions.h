// A configuration file applied to the run's options, and the options as the
// settings a configuration file holds.
#pragma once

#include "config/configFile.h"
#include "config/runOptions.h"

#include <string>

namespace objtrack {

// Takes the video path, the selection, the tracker, its feature type and its
// thresholds from options.configPath where the command line gave none; false
// and a one-line reason when the file is unusable.
bool applyConfig(RunOptions& options, std::string& message);

// The tracker, feature type and thresholds of options as a configuration
// file holds them, the feature "auto" when the tracker is left to choose.
ConfigSettings configSettingsOf(const RunOptions& options);

// Reads the robust tracker's parameters from options.robustParamsPath, if
// named; false and a one-line reason for an unusable file, or when the run's
// tracker is not the robust one.
bool applyRobustParams(RunOptions& options, std::string& message);

} // namespace objtrack
