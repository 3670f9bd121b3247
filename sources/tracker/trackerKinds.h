// The trackers there are, one row each: the name the program, its
// configuration files, the library and Python know it by, its kind, what
// makes it, and the feature type it takes when none is named. Adding a
// tracker is its own file pair and one row here; a program may add rows of
// its own trackers before it makes any (a test does).
#pragma once

#include "tracker/stepTracker.h"

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace objtrack {

struct TrackerRow {
  std::string name;
  TrackerKind kind;
  // Raises cv::Exception for settings the tracker cannot take.
  std::function<std::unique_ptr<StepTracker>(const TrackerSettings&)> factory;
  // Empty: the tracker chooses the feature type itself, and only such a
  // tracker takes auto.
  std::optional<featureType> defaultFeature;
};

// The built-in rows first (the first is the program's default), then the
// added ones in the order they came.
const std::deque<TrackerRow>& trackerRows();

// Null for a name or a kind no row has.
const TrackerRow* trackerNamed(const std::string& name);
const TrackerRow* trackerOf(TrackerKind kind);

// The rows' names, in their order; those of the trackers that choose the
// feature type themselves (no default feature), which alone take auto.
std::vector<std::string> trackerNamesOfRows();
std::vector<std::string> choosingTrackerNames();

// Adds a row; raises cv::Exception (StsBadArg) when its name or kind is taken.
void addTracker(TrackerRow row);

} // namespace objtrack
