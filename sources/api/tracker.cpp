// The public tracker on the core's StepTracker: the parameters turned into
// the core's settings, every frame and box checked before the core sees it,
// and nothing drawn, so no HighGUI is needed.
#include "objtrack/tracker.h"
#include "api/stepRecords.h"

#include "tracker/frameFormat.h"
#include "tracker/stepTracker.h"

#include <memory>
#include <optional>
#include <string>

namespace objtrack {

namespace {

std::optional<featureType> coreFeatureOf(TrackerParams::Feature feature, TrackerKind kind) {
  switch (feature) {
  case TrackerParams::Feature::HUE:
    return HUE;
  case TrackerParams::Feature::SATURATION_HUE:
    return SATURATION_HUE;
  case TrackerParams::Feature::LBP_HUE:
    return LBP_HUE;
  case TrackerParams::Feature::LBP_SATURATION_HUE:
    return LBP_SATURATION_HUE;
  case TrackerParams::Feature::AUTO:
    break;
  case TrackerParams::Feature::DEFAULT:
    return defaultFeature(kind);
  }
  return std::nullopt;
}

static_assert(TrackerParams::thresholdTop == thresholdTop,
              "one range for the program and the library");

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
  settings.kind =
      params.kind == TrackerParams::Kind::ROBUST ? TrackerKind::ROBUST : TrackerKind::CLASSIC;
  settings.feature = coreFeatureOf(params.feature, settings.kind);
  settings.thresholds = HsvThresholds{params.sMin, params.vMin, params.vMax};
  settings.sourceName = "objtrack::Tracker";
  return settings;
}

std::string sizeText(const cv::Size& size) {
  return std::to_string(size.width) + " x " + std::to_string(size.height);
}

// The frame as a Mat (shared, not copied), or an error naming the call and the fault.
cv::Mat checkedFrame(cv::InputArray image, const char* call) {
  if (image.empty())
    CV_Error(cv::Error::StsBadArg,
             std::string("objtrack::Tracker::") + call + ": the frame is empty");
  cv::Mat frame = image.getMat();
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
    CV_Error(error.code, name + error.err);
  } catch (const HistogramScalingError& error) {
    CV_Error(cv::Error::StsBadArg, name + error.what());
  }
}

class LibraryTracker : public Tracker {
public:
  explicit LibraryTracker(const TrackerParams& params)
      : given(params),
        core(namedErrors("create", [&params] { return makeStepTracker(settingsOf(params)); })) {}

  void init(cv::InputArray image, const cv::Rect& boundingBox) override {
    const cv::Mat frame = checkedFrame(image, "init");
    if (boundingBox.empty())
      CV_Error(cv::Error::StsBadArg,
               "objtrack::Tracker::init: the box " + boxText(boundingBox) + " is empty");
    // A fresh core, taken only once it has started: a refused init leaves the
    // tracker as it was, its target, model and record kept.
    std::unique_ptr<StepTracker> fresh = namedErrors("init", [&] {
      std::unique_ptr<StepTracker> made = makeStepTracker(settingsOf(given));
      made->start(frame, targetInside(frame, boundingBox));
      return made;
    });
    core = std::move(fresh);
    frameSize = frame.size();
    started = true;
    stepped = false;
  }

  bool update(cv::InputArray image, cv::Rect& boundingBox) override {
    if (!started)
      CV_Error(cv::Error::StsError, "objtrack::Tracker::update: called before init");
    const cv::Mat frame = checkedFrame(image, "update");
    if (frame.size() != frameSize)
      CV_Error(cv::Error::StsBadSize, "objtrack::Tracker::update: the frame is " +
                                          sizeText(frame.size()) + ", init's was " +
                                          sizeText(frameSize));
    record = namedErrors("update", [&] { return recordOf(core->step(frame)); });
    stepped = true;
    if (record.lost)
      return false;
    boundingBox = record.window;
    return true;
  }

  const StepRecord& lastStep() const override {
    if (!stepped)
      CV_Error(cv::Error::StsError, "objtrack::Tracker::lastStep: no update since init");
    return record;
  }

  const TrackerParams& params() const override { return given; }

private:
  static std::string boxText(const cv::Rect& box) {
    return std::to_string(box.x) + "," + std::to_string(box.y) + "," + std::to_string(box.width) +
           "," + std::to_string(box.height);
  }

  TrackerParams given;
  std::unique_ptr<StepTracker> core;
  cv::Size frameSize;
  bool started = false;
  bool stepped = false;
  StepRecord record;
};

} // namespace

cv::Ptr<Tracker> Tracker::create(const TrackerParams& params) {
  return cv::makePtr<LibraryTracker>(params);
}

} // namespace objtrack
