// The public step record and the trackers' own, each made from the other:
// the library hands out the one, the program writes the other to track.csv.
#pragma once

#include "tracker/camshiftkalman.h"

#include <objtrack/tracker.h>

namespace objtrack {

StepRecord recordOf(const TrackStep& step);
TrackStep stepOf(const StepRecord& record);

} // namespace objtrack
