// The tracker's command line. Without arguments it follows capture device 0
// and the mouse; options choose another source, a selection, a tracker and
// its feature type and thresholds, a headless run and an output folder.
#pragma once

// A run's options come from the command line, then from the configuration it
// names (applyConfig), and are told by the names these take (featureName, ...).
#include "config/configOptions.h"
#include "config/optionValues.h"
#include "config/runOptions.h"

#include <string>

namespace objtrack {

enum class ParseOutcome { RUN, HELP, VERSION, ERROR };

// Fills options from argv; on ERROR, message says what is wrong in one line.
ParseOutcome parseCommandLine(int argc, const char* const* argv, RunOptions& options,
                              std::string& message);

std::string usageText();
// "objtrack " and the project's version.
std::string versionText();

// Why options, complete with the configuration and the built-in scene's
// selection, cannot make a run (a headless run with nothing to follow, a
// start in a camera's stream); empty when they can.
std::string refusedRun(const RunOptions& options);

} // namespace objtrack
