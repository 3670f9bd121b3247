#include "tracker/stepTracker.h"

#include "tracker/classicTracker.h"
#include "tracker/robustTracker.h"

namespace objtrack {

std::optional<featureType> defaultFeature(TrackerKind kind) {
  if (kind == TrackerKind::ROBUST)
    return std::nullopt;
  return HUE;
}

std::unique_ptr<StepTracker> makeStepTracker(const TrackerSettings& settings) {
  switch (settings.kind) {
  case TrackerKind::CLASSIC:
    if (!settings.feature)
      CV_Error(cv::Error::StsBadArg, "the classic tracker needs a named feature type");
    return std::make_unique<ClassicTracker>(settings);
  case TrackerKind::ROBUST:
    return std::make_unique<RobustTracker>(settings);
  }
  CV_Error(cv::Error::StsBadArg, "unknown tracker kind");
}

} // namespace objtrack
