/*
 * Finds a tracker kind's row in the table of trackers, then reads its default feature or calls its
 * factory; a kind without a row raises StsBadArg before either happens.
 */
#include "tracker/stepTracker.h"

#include "tracker/trackerKinds.h"

#include <string>

namespace objtrack {

namespace {

const TrackerRow& rowOf(TrackerKind kind) {
  const TrackerRow* row = trackerOf(kind);
  if (row != nullptr)
    return *row;
  CV_Error(cv::Error::StsBadArg, "unknown tracker kind " + std::to_string(static_cast<int>(kind)));
}

} // namespace

std::optional<featureType> defaultFeature(TrackerKind kind) { return rowOf(kind).defaultFeature; }

std::unique_ptr<StepTracker> makeStepTracker(const TrackerSettings& settings) {
  return rowOf(settings.kind).factory(settings);
}

} // namespace objtrack
