#include "tracker/stepTracker.h"

#include "tracker/classicTracker.h"

namespace objtrack {

std::unique_ptr<StepTracker> makeStepTracker(const TrackerSettings& settings, Display& display) {
  switch (settings.kind) {
  case TrackerKind::CLASSIC:
    if (!settings.feature)
      CV_Error(cv::Error::StsBadArg, "the classic tracker needs a named feature type");
    return std::make_unique<ClassicTracker>(settings, display);
  case TrackerKind::ROBUST:
    break;
  }
  CV_Error(cv::Error::StsBadArg, "this tracker kind is not built in");
}

} // namespace objtrack
