// The public tracker on the core's StepTracker: the parameters turned into
// the core's settings, every frame and box checked before the core sees it,
// and nothing drawn, so no HighGUI is needed.
#include "objtrack/tracker.h"
#include "api/stepRecords.h"

#include "tracker/featureTypes.h"
#include "tracker/frameFormat.h"
#include "tracker/stepTracker.h"
#include "tracker/trackerKinds.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace objtrack {

namespace {

// The public enumerators of the named feature types and the trackers are the
// core's own values.
static_assert(static_cast<int>(TrackerParams::Feature::HUE) == HUE &&
                  static_cast<int>(TrackerParams::Feature::SATURATION_HUE) == SATURATION_HUE &&
                  static_cast<int>(TrackerParams::Feature::LBP_HUE) == LBP_HUE &&
                  static_cast<int>(TrackerParams::Feature::LBP_SATURATION_HUE) ==
                      LBP_SATURATION_HUE,
              "one value for each feature type");
// Kinds are cast between the two enums through int, so a renumbered enumerator has to stop the
// build here, or it would select another tracker.
static_assert(static_cast<int>(TrackerParams::Kind::CLASSIC) ==
                      static_cast<int>(TrackerKind::CLASSIC) &&
                  static_cast<int>(TrackerParams::Kind::ROBUST) ==
                      static_cast<int>(TrackerKind::ROBUST),
              "one value for each tracker");

// The cast checks nothing: a number no enumerator has goes through as it is, which is why nameOf
// tests the row it gets for null.
TrackerKind coreKindOf(TrackerParams::Kind kind) {
  return static_cast<TrackerKind>(static_cast<int>(kind));
}

// The row of a feature that names one, else null.
const FeatureCandidate* rowOf(TrackerParams::Feature feature) {
  const std::vector<FeatureCandidate>& rows = featureCandidates();
  // row.type is tested first because a row may hold no type, and an empty optional must not be
  // dereferenced.
  const auto found = std::find_if(rows.begin(), rows.end(), [&](const FeatureCandidate& row) {
    return row.type && static_cast<int>(*row.type) == static_cast<int>(feature);
  });
  return found == rows.end() ? nullptr : &*found;
}

// Turns the public choice into the core's, where an empty optional stands for AUTO. DEFAULT is
// resolved by the kind and may come out empty as well. A number that no row has raises an error
// instead of falling back to some feature.
std::optional<featureType> coreFeatureOf(TrackerParams::Feature feature, TrackerKind kind) {
  if (feature == TrackerParams::Feature::DEFAULT)
    return defaultFeature(kind);
  if (feature == TrackerParams::Feature::AUTO)
    return std::nullopt;
  const FeatureCandidate* row = rowOf(feature);
  if (row != nullptr)
    return row->type;
  CV_Error(cv::Error::StsBadArg, "unknown feature " + std::to_string(static_cast<int>(feature)));
}

// The feature name functions below handle this name by hand, since the core has an empty optional
// for AUTO and no feature type.
const char* const autoName = "auto";

// checkThreshold tests against the core's constant while callers read the public one, so the two
// must agree.
static_assert(TrackerParams::thresholdTop == thresholdTop,
              "one range for the program and the library");

// Both ends are allowed: 0 and 256 pass, -1 and 257 raise an error that names the parameter.
void checkThreshold(const char* name, int value) {
  if (value < 0 || value > thresholdTop)
    CV_Error(cv::Error::StsOutOfRange, std::string(name) + " is " + std::to_string(value) +
                                           ", not within 0.." + std::to_string(thresholdTop));
}

TrackerSettings settingsOf(const TrackerParams& params) {
  checkThreshold("vMin", params.vMin);
  checkThreshold("vMax", params.vMax);
  checkThreshold("sMin", params.sMin);
  TrackerSettings settings;
  settings.kind = coreKindOf(params.kind);
  // Has to follow the line that sets settings.kind, because DEFAULT is resolved by it.
  settings.feature = coreFeatureOf(params.feature, settings.kind);
  // Positional, with the saturation first, while the public struct declares sMin last.
  settings.thresholds = HsvThresholds{params.sMin, params.vMin, params.vMax};
  settings.sourceName = "objtrack::Tracker";
  return settings;
}

// An empty tuning is accepted for either tracker, which is what lets the create without a tuning
// pass {} for the classic one. The parameters are checked before the tuning, so a bad threshold is
// reported first.
TrackerSettings tunedSettings(const TrackerParams& params,
                              const std::map<std::string, double>& tuning) {
  TrackerSettings settings = settingsOf(params);
  if (tuning.empty())
    return settings;
  if (settings.kind != TrackerKind::ROBUST)
    CV_Error(cv::Error::StsBadArg, "a tuning is for the robust tracker alone");
  tuneRobustParams(settings.robust, tuning);
  return settings;
}

std::string sizeText(const cv::Size& size) {
  return std::to_string(size.width) + " x " + std::to_string(size.height);
}

// The frame as a Mat (shared, not copied), or an error naming the call and the fault.
cv::Mat checkedFrame(cv::InputArray image, const char* call) {
  // Tested before the type, so that an empty frame gets its own message and is not reported as a
  // wrong format.
  if (image.empty())
    CV_Error(cv::Error::StsBadArg,
             std::string("objtrack::Tracker::") + call + ": the frame is empty");
  cv::Mat frame = image.getMat();
  // The type is named only for a matrix of two dimensions; one with more is described by their
  // number, as in "3-dimensional".
  if (!isTrackableFrame(frame))
    CV_Error(
        cv::Error::StsUnsupportedFormat,
        std::string("objtrack::Tracker::") + call +
            ": takes 8-bit grey, BGR or BGRA frames, not a " +
            (frame.dims == 2 ? frameTypeName(frame) : std::to_string(frame.dims) + "-dimensional") +
            " frame");
  return frame;
}

// Runs work, naming the call in front of the core's error message.
template <typename Work> auto namedErrors(const char* call, Work work) {
  const std::string name = std::string("objtrack::Tracker::") + call + ": ";
  try {
    return work();
  } catch (const cv::Exception& error) {
    // error.err is the bare description, whereas what() would bring OpenCV's own file and function
    // text into the message. The code is passed on, so callers can still tell errors apart by it.
    CV_Error(error.code, name + error.err);
  } catch (const HistogramScalingError& error) {
    // Turned into a cv::Exception, the one type callers of the public interface are told to
    // expect.
    CV_Error(cv::Error::StsBadArg, name + error.what());
  }
}

// Implements the public interface over one StepTracker: init replaces the core, update feeds it a
// frame and keeps the record, lastStep hands that record out. The two flags guard the order of
// calls: started lets update run, and stepped, cleared by each init, lets lastStep answer.
class LibraryTracker : public Tracker {
public:
  // The core is built here although init makes its own, so settings the core refuses raise their
  // error from create and not later. The initializer of core reads settings through this, so
  // settings must stay declared before core.
  LibraryTracker(const TrackerParams& params, const std::map<std::string, double>& tuning)
      : given(params),
        settings(namedErrors("create", [&] { return tunedSettings(params, tuning); })),
        core(namedErrors("create", [this] { return makeStepTracker(settings); })) {}

  void init(cv::InputArray image, const cv::Rect& boundingBox) override {
    const cv::Mat frame = checkedFrame(image, "init");
    if (boundingBox.empty())
      CV_Error(cv::Error::StsBadArg,
               "objtrack::Tracker::init: the box " + boxText(boundingBox) + " is empty");
    // A fresh core, taken only once it has started: a refused init leaves the
    // tracker as it was, its target, model and record kept.
    std::unique_ptr<StepTracker> fresh = namedErrors("init", [&] {
      // If making or starting the core throws, the new one is destroyed on the way out and the
      // member core has not been touched.
      std::unique_ptr<StepTracker> made = makeStepTracker(settings);
      made->start(frame, targetInside(frame, boundingBox));
      return made;
    });
    core = std::move(fresh);
    frameSize = frame.size();
    started = true;
    // The old target's record is still stored, but lastStep refuses it until the new target has
    // been through an update.
    stepped = false;
  }

  bool update(cv::InputArray image, cv::Rect& boundingBox) override {
    if (!started)
      CV_Error(cv::Error::StsError, "objtrack::Tracker::update: called before init");
    const cv::Mat frame = checkedFrame(image, "update");
    // The size is tied to init's frame for as long as the target is followed; frames of another
    // size need a new init.
    if (frame.size() != frameSize)
      CV_Error(cv::Error::StsBadSize, "objtrack::Tracker::update: the frame is " +
                                          sizeText(frame.size()) + ", init's was " +
                                          sizeText(frameSize));
    // When the step throws, nothing is assigned: record and stepped keep what the last completed
    // update left.
    record = namedErrors("update", [&] { return recordOf(core->step(frame)); });
    stepped = true;
    // A lost step has already been recorded, so lastStep can show it, while the caller's box keeps
    // its old value.
    if (record.lost)
      return false;
    boundingBox = record.window;
    return true;
  }

  // The reference is to the member, so the next update changes what the caller sees through it; a
  // caller that wants to keep a step has to copy it.
  const StepRecord& lastStep() const override {
    if (!stepped)
      CV_Error(cv::Error::StsError, "objtrack::Tracker::lastStep: no update since init");
    return record;
  }

  // Returns what the caller gave: a feature of DEFAULT stays DEFAULT here, while settings holds
  // the resolved one.
  const TrackerParams& params() const override { return given; }

private:
  static std::string boxText(const cv::Rect& box) {
    return std::to_string(box.x) + "," + std::to_string(box.y) + "," + std::to_string(box.width) +
           "," + std::to_string(box.height);
  }

  TrackerParams given;
  TrackerSettings settings;
  std::unique_ptr<StepTracker> core;
  // Meaningful only once started is true; update compares each frame with it.
  cv::Size frameSize;
  bool started = false;
  bool stepped = false;
  StepRecord record;
};

} // namespace

std::vector<std::string> trackerNames() { return trackerNamesOfRows(); }

std::vector<std::string> featureNames() {
  std::vector<std::string> names = featureTypeNames();
  names.emplace_back(autoName);
  return names;
}

bool kindNamed(const std::string& name, TrackerParams::Kind& kind) {
  const TrackerRow* row = trackerNamed(name);
  if (row != nullptr)
    kind = static_cast<TrackerParams::Kind>(static_cast<int>(row->kind));
  return row != nullptr;
}

bool featureNamed(const std::string& name, TrackerParams::Feature& feature) {
  // Handled before the table lookup, since AUTO corresponds to no type that a row could supply.
  if (name == autoName) {
    feature = TrackerParams::Feature::AUTO;
    return true;
  }
  const FeatureCandidate* row = candidateNamed(name);
  if (row != nullptr)
    feature = static_cast<TrackerParams::Feature>(static_cast<int>(*row->type));
  return row != nullptr;
}

std::string nameOf(TrackerParams::Kind kind) {
  const TrackerRow* row = trackerOf(coreKindOf(kind));
  return row == nullptr ? std::string() : row->name;
}

std::string nameOf(TrackerParams::Feature feature) {
  if (feature == TrackerParams::Feature::AUTO)
    return autoName;
  const FeatureCandidate* row = rowOf(feature);
  return row == nullptr ? std::string() : row->name;
}

// An empty default in the core becomes AUTO, the reverse of what coreFeatureOf does with AUTO. The
// error for an unknown kind comes out of the core's defaultFeature, so it carries no
// objtrack::Tracker prefix.
TrackerParams::Feature defaultFeatureOf(TrackerParams::Kind kind) {
  const std::optional<featureType> feature = defaultFeature(coreKindOf(kind));
  return feature ? static_cast<TrackerParams::Feature>(static_cast<int>(*feature))
                 : TrackerParams::Feature::AUTO;
}

cv::Ptr<Tracker> Tracker::create(const TrackerParams& params) { return create(params, {}); }

cv::Ptr<Tracker> Tracker::create(const TrackerParams& params,
                                 const std::map<std::string, double>& tuning) {
  // Settings and core are both made inside the constructor, so a pointer is returned only for a
  // tracker whose parameters were accepted.
  return cv::makePtr<LibraryTracker>(params, tuning);
}

std::map<std::string, double> robustParamDefaults() {
  // The values are read from a default-constructed RobustParams through the field table, so a
  // parameter added to that table appears here by itself.
  const RobustParams defaults;
  std::map<std::string, double> values;
  for (const RobustParamField& field : robustParamFields())
    values[field.name] = robustParamValue(defaults, field);
  return values;
}

} // namespace objtrack
