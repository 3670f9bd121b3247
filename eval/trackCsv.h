// Reading a run's track.csv back: one tracking step per row, as objtrack and
// objtrack-peers write them.
#pragma once

#include "tracker/camshiftkalman.h"

#include <istream>
#include <string>
#include <vector>

namespace objtrack::eval {

struct TrackedFrame {
  long frame = 0;
  TrackStep step;
};

// The rows of track.csv in file order; columns are found by their header
// names. A row that cannot be read is skipped with a complaint "line N: ...".
std::vector<TrackedFrame> readTrack(std::istream& in, std::vector<std::string>& complaints);

} // namespace objtrack::eval
