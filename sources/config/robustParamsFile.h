// The robust tracker's parameters read from a storage document (YAML, XML or
// JSON) whose top-level keys are the parameters' names, so that it is tuned
// by data rather than by recompiling.
#pragma once

#include "tracker/robustParams.h"

#include <map>
#include <string>

namespace objtrack {

// Sets the parameters the document at path names, keeps the others, and gives
// the values it set by name in tuning. False, params and tuning untouched, and
// a one-line reason starting "path: " for a file that cannot be read (as
// unreadableConfig says) or parsed, a key that names no parameter, a value
// that is no finite number (or no whole number for a whole parameter), or
// parameters out of their ranges (RobustParams::check's words).
bool readRobustParams(const std::string& path, RobustParams& params,
                      std::map<std::string, double>& tuning, std::string& message);

// The parameters the document at path sets, by name, refused as
// readRobustParams refuses them on the defaults; tuning is left as it was on
// a refusal.
bool readRobustTuning(const std::string& path, std::map<std::string, double>& tuning,
                      std::string& message);

} // namespace objtrack
