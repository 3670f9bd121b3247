/*
 * Copies the result of one tracking step between the core's type and the public one, field by
 * field in both directions.
 */
#include "api/stepRecords.h"

namespace objtrack {

StepRecord recordOf(const TrackStep& step) {
  // The initializers are positional, so their order must stay that of StepRecord's members.
  return StepRecord{step.measured, step.predicted, step.corrected, step.window,
                    step.box,      step.lost,      step.confidence};
}

TrackStep stepOf(const StepRecord& record) {
  TrackStep step;
  step.measured = record.measured;
  step.predicted = record.predicted;
  step.corrected = record.corrected;
  step.window = record.window;
  step.box = record.box;
  step.lost = record.lost;
  step.confidence = record.confidence;
  return step;
}

} // namespace objtrack
