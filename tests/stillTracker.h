// A tracker added by the tests alone, through the table of trackers: it
// reports the target where it started, on every step. Linking
// stillTracker.cpp adds its row.
#pragma once

#include "tracker/stepTracker.h"

namespace objtrack {

const char* const stillName = "still";
const TrackerKind stillKind = static_cast<TrackerKind>(100);
// Its steps' confidence, which no step of the other trackers has by chance.
const double stillConfidence = 0.375;

} // namespace objtrack
