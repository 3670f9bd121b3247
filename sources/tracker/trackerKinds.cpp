/*
 * Keeps the trackers in one static deque and answers a lookup by name or kind with a linear scan
 * of it. A row's factory turns settings into a tracker and refuses unusable ones by raising
 * cv::Exception. addTracker looks a new row up by both keys before it appends, so a name or a kind
 * leads to one row at most.
 */
#include "tracker/trackerKinds.h"

#include "tracker/classicTracker.h"
#include "tracker/robustTracker.h"

#include <algorithm>

namespace objtrack {

namespace {

// The static is built at the first call, so static initialisers elsewhere can already use the
// table. A deque's push_back moves no existing row, so pointers that the lookups returned stay
// valid after addTracker.
std::deque<TrackerRow>& rows() {
  static std::deque<TrackerRow> table = {
      {"classic", TrackerKind::CLASSIC,
       [](const TrackerSettings& settings) -> std::unique_ptr<StepTracker> {
         if (!settings.feature)
           CV_Error(cv::Error::StsBadArg, "the classic tracker needs a named feature type");
         return std::make_unique<ClassicTracker>(settings);
       },
       HUE},
      {"robust", TrackerKind::ROBUST,
       [](const TrackerSettings& settings) -> std::unique_ptr<StepTracker> {
         return std::make_unique<RobustTracker>(settings);
       },
       std::nullopt},
  };
  return table;
}

template <typename Match> const TrackerRow* rowWhere(Match match) {
  const std::deque<TrackerRow>& table = rows();
  const auto found = std::find_if(table.begin(), table.end(), match);
  return found == table.end() ? nullptr : &*found;
}

} // namespace

const std::deque<TrackerRow>& trackerRows() { return rows(); }

const TrackerRow* trackerNamed(const std::string& name) {
  return rowWhere([&](const TrackerRow& row) { return row.name == name; });
}

const TrackerRow* trackerOf(TrackerKind kind) {
  return rowWhere([&](const TrackerRow& row) { return row.kind == kind; });
}

std::vector<std::string> trackerNamesOfRows() {
  std::vector<std::string> names(rows().size());
  std::transform(rows().begin(), rows().end(), names.begin(),
                 [](const TrackerRow& row) { return row.name; });
  return names;
}

std::vector<std::string> choosingTrackerNames() {
  std::vector<std::string> names;
  for (const TrackerRow& row : rows())
    if (!row.defaultFeature)
      names.push_back(row.name);
  return names;
}

void addTracker(TrackerRow row) {
  if (row.name.empty() || trackerNamed(row.name) || trackerOf(row.kind) || !row.factory)
    CV_Error(cv::Error::StsBadArg, "tracker '" + row.name + "': its name or kind is taken");
  rows().push_back(std::move(row));
}

} // namespace objtrack
