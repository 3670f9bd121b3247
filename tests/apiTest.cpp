// The public C++ interface: objtrack::Tracker as a cv::Tracker on the scene's
// object, its record against the core tracker's, and its refusals.
#include "source/demoScene.h"
#include "tracker/stepTracker.h"

#include <objtrack/tracker.h>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>
#include <opencv2/tracking.hpp>

#include <algorithm>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace {

using objtrack::TrackerParams;

// Frames of the built-in scene (640 x 480) and the object's true box in each.
class SceneFrames {
public:
  explicit SceneFrames(int count) {
    const cv::Mat background = objtrack::makeSceneBackground({640, 480});
    for (int i = 0; i < count; ++i) {
      const objtrack::SceneObject object = objtrack::DemoScene::objectAt(i);
      // A new Mat for each frame: copies of a cv::Mat share their pixels, so one declared outside
      // the loop could leave every entry showing the last picture.
      cv::Mat picture;
      objtrack::renderScene(background, object, picture);
      frames.push_back(picture);
      truths.push_back(objtrack::boundsOf(object));
    }
  }

  std::vector<cv::Mat> frames;
  // truths[i] belongs to frames[i].
  std::vector<cv::Rect2d> truths;

  // The conversion to whole pixels rounds the true box. Needs at least one frame, as front() of an
  // empty vector is undefined.
  cv::Rect firstBox() const { return truths.front(); }
};

// Takes whole-pixel boxes too, through their conversion to Rect2d, and so keeps half pixels: x =
// 10 with width 5 gives 12.5, where integers would give 12.
cv::Point2d centreOf(const cv::Rect2d& box) {
  return {box.x + box.width / 2, box.y + box.height / 2};
}

// Rendered once, at the first call, and shared by the tests, which therefore must not draw into
// the frames. Valid indices are 0 to 29.
const SceneFrames& scene() {
  static const SceneFrames frames(30);
  return frames;
}

// What a loop written for any cv::Tracker finds: init on the first frame, then update.
std::vector<cv::Rect> followWith(const cv::Ptr<cv::Tracker>& tracker,
                                 const std::vector<cv::Mat>& frames, cv::Rect box) {
  // One box per update, none for init: boxes[i] belongs to frames[i + 1], and 30 frames give 29
  // boxes.
  std::vector<cv::Rect> boxes;
  tracker->init(frames.front(), box);
  for (size_t i = 1; i < frames.size(); ++i) {
    // A failed update leaves box as it was, so without this reset the last good box would be
    // recorded again and a loss would look like a hit.
    if (!tracker->update(frames[i], box))
      box = cv::Rect();
    boxes.push_back(box);
  }
  return boxes;
}

// Takes the boxes of followWith on the scene's frames, hence the truth at i + 1. The limit is the
// distance in pixels between the two centres; size is not compared.
void expectFollowsTheObject(const std::vector<cv::Rect>& boxes, double limit) {
  for (size_t i = 0; i < boxes.size(); ++i) {
    // Stops at the first loss, since an empty box has no meaningful centre. A mere distance miss
    // is only recorded, so that one run reports each frame that is too far off.
    ASSERT_FALSE(boxes[i].empty()) << "frame " << i + 1 << ": lost";
    EXPECT_LE(cv::norm(centreOf(boxes[i]) - centreOf(scene().truths[i + 1])), limit)
        << "frame " << i + 1;
  }
}

class TrackerFeature : public ::testing::TestWithParam<TrackerParams::Feature> {};

TEST_P(TrackerFeature, FollowsTheSceneObjectAsACvTracker) {
  TrackerParams params;
  params.feature = GetParam();
  expectFollowsTheObject(
      followWith(objtrack::Tracker::create(params), scene().frames, scene().firstBox()), 5.0);
}

// AUTO is absent because the classic tracker, the default kind, refuses it; DEFAULT has its turn
// in the TrackerRecord cases.
INSTANTIATE_TEST_SUITE_P(Features, TrackerFeature,
                         ::testing::Values(TrackerParams::Feature::HUE,
                                           TrackerParams::Feature::SATURATION_HUE,
                                           TrackerParams::Feature::LBP_HUE,
                                           TrackerParams::Feature::LBP_SATURATION_HUE));

// The loop above runs the contrib tracker it was written for as well (CSRT's
// box drifts a little more on this object: within 20 px).
TEST(TrackerAsCvTracker, SameLoopRunsCsrtAndObjtrack) {
  expectFollowsTheObject(followWith(cv::TrackerCSRT::create(), scene().frames, scene().firstBox()),
                         20.0);
  expectFollowsTheObject(
      followWith(objtrack::Tracker::create(), scene().frames, scene().firstBox()), 5.0);
}

TEST(TrackerDefaults, AreTheProgramsDefaults) {
  // The literals pin the values that callers of the public interface rely on; the comparison with
  // TrackerSettings below notices when the core's defaults change and these do not.
  const TrackerParams params;
  EXPECT_EQ(params.kind, TrackerParams::Kind::CLASSIC);
  EXPECT_EQ(params.feature, TrackerParams::Feature::DEFAULT);
  EXPECT_EQ(params.vMin, 10);
  EXPECT_EQ(params.vMax, 256);
  EXPECT_EQ(params.sMin, 0);
  const objtrack::TrackerSettings settings;
  EXPECT_EQ(params.vMin, settings.thresholds.vMin);
  EXPECT_EQ(params.vMax, settings.thresholds.vMax);
  EXPECT_EQ(params.sMin, settings.thresholds.sMin);
}

TEST(TrackerDefaults, CreateKeepsTheParamsItWasGiven) {
  // The changed values all differ from their defaults (vMin 20 against 10, vMax 200 against 256,
  // sMin 30 against 0), so a field that create dropped or reset would show.
  TrackerParams params;
  params.feature = TrackerParams::Feature::LBP_HUE;
  params.vMin = 20;
  params.vMax = 200;
  params.sMin = 30;
  const TrackerParams kept = objtrack::Tracker::create(params)->params();
  EXPECT_EQ(kept.kind, params.kind);
  EXPECT_EQ(kept.feature, params.feature);
  EXPECT_EQ(kept.vMin, params.vMin);
  EXPECT_EQ(kept.vMax, params.vMax);
  EXPECT_EQ(kept.sMin, params.sMin);
}

// One set of parameters in both vocabularies: the public feature, and the core feature type it
// must come to.
struct CoreCase {
  const char* name;
  TrackerParams::Feature feature;
  objtrack::featureType coreFeature;
  objtrack::HsvThresholds thresholds; // sMin, vMin, vMax
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in failures
// instead of the struct's bytes.
void PrintTo(const CoreCase& given, std::ostream* out) { *out << given.name; }

class TrackerRecord : public ::testing::TestWithParam<CoreCase> {};

// Each update's record is the core tracker's step on the same frame, with the
// parameters handed through: the library adds checks, not behaviour.
TEST_P(TrackerRecord, IsTheCoreTrackersStepForStep) {
  // Both trackers carry state from frame to frame, so they get the same first box and then the
  // same frames in lockstep. A parameter lost on the way through the library would make the two
  // drift apart.
  const CoreCase& given = GetParam();
  TrackerParams params;
  params.feature = given.feature;
  params.sMin = given.thresholds.sMin;
  params.vMin = given.thresholds.vMin;
  params.vMax = given.thresholds.vMax;
  const cv::Ptr<objtrack::Tracker> tracker = objtrack::Tracker::create(params);
  objtrack::TrackerSettings settings;
  settings.feature = given.coreFeature;
  settings.thresholds = given.thresholds;
  const auto core = objtrack::makeStepTracker(settings);

  tracker->init(scene().frames[0], scene().firstBox());
  core->start(scene().frames[0], scene().firstBox());
  for (size_t i = 1; i < scene().frames.size(); ++i) {
    // A box that no tracked window equals: an update that returned true without writing it would
    // fail the comparison at the end of the loop.
    cv::Rect box(-1, -1, -1, -1);
    const bool found = tracker->update(scene().frames[i], box);
    const objtrack::TrackStep expected = core->step(scene().frames[i]);
    const objtrack::StepRecord& record = tracker->lastStep();
    // Floating-point values are compared exactly on purpose: both sides should run the same
    // arithmetic on the same input, so any difference means different behaviour, not rounding.
    EXPECT_EQ(record.measured, expected.measured) << "frame " << i;
    EXPECT_EQ(record.predicted, expected.predicted) << "frame " << i;
    EXPECT_EQ(record.corrected, expected.corrected) << "frame " << i;
    EXPECT_EQ(record.window, expected.window) << "frame " << i;
    EXPECT_EQ(record.box.center, expected.box.center) << "frame " << i;
    EXPECT_EQ(record.box.size, expected.box.size) << "frame " << i;
    EXPECT_EQ(record.box.angle, expected.box.angle) << "frame " << i;
    EXPECT_EQ(record.lost, expected.lost) << "frame " << i;
    EXPECT_EQ(record.confidence, expected.confidence) << "frame " << i;
    EXPECT_EQ(found, !expected.lost) << "frame " << i;
    // After a loss box still holds the -1 values, so there is nothing to compare it with.
    if (found) {
      EXPECT_EQ(box, expected.window) << "frame " << i;
    }
  }
}

// DEFAULT must come to HUE, the default feature of the classic tracker's row, so the first two
// cases expect the same track. NarrowBand changes all three thresholds at once, and the values
// differ from one another, so swapped ones would show too.
INSTANTIATE_TEST_SUITE_P(
    Parameters, TrackerRecord,
    ::testing::Values(
        CoreCase{"Defaults", TrackerParams::Feature::DEFAULT, objtrack::HUE, {0, 10, 256}},
        CoreCase{"Hue", TrackerParams::Feature::HUE, objtrack::HUE, {0, 10, 256}},
        CoreCase{"NarrowBand", TrackerParams::Feature::HUE, objtrack::HUE, {60, 80, 200}},
        CoreCase{"SaturationHue",
                 TrackerParams::Feature::SATURATION_HUE,
                 objtrack::SATURATION_HUE,
                 {30, 10, 256}},
        CoreCase{"LbpSaturationHue",
                 TrackerParams::Feature::LBP_SATURATION_HUE,
                 objtrack::LBP_SATURATION_HUE,
                 {0, 20, 240}}),
    [](const auto& info) { return std::string(info.param.name); });

// Grey and BGRA frames are tracked as the BGR frames they stand for.
TEST(TrackerFrames, GreyAndBgraTrackAsTheirBgr) {
  // The reference is the frame converted there and back, not the original: grey drops the colour
  // for good, so its BGR equivalent has three equal channels and may track quite differently from
  // the coloured scene.
  for (const auto& [toOther, toBgr] : {std::pair{cv::COLOR_BGR2BGRA, cv::COLOR_BGRA2BGR},
                                       std::pair{cv::COLOR_BGR2GRAY, cv::COLOR_GRAY2BGR}}) {
    std::vector<cv::Mat> others;
    std::vector<cv::Mat> asBgr;
    for (const cv::Mat& frame : scene().frames) {
      // Declared inside the loop for the same reason as in SceneFrames: cvtColor would reuse the
      // buffer that the stored headers share.
      cv::Mat other;
      cv::Mat bgr;
      cv::cvtColor(frame, other, toOther);
      cv::cvtColor(other, bgr, toBgr);
      others.push_back(other);
      asBgr.push_back(bgr);
    }
    // Asks only that the two runs agree, not that they follow the object: a frame on which both
    // lose it gives two empty boxes, which are equal.
    EXPECT_EQ(followWith(objtrack::Tracker::create(), others, scene().firstBox()),
              followWith(objtrack::Tracker::create(), asBgr, scene().firstBox()))
        << "conversion " << toOther;
  }
}

TEST(TrackerLost, ReturnsFalseAndLeavesTheBox) {
  const cv::Ptr<objtrack::Tracker> tracker = objtrack::Tracker::create();
  tracker->init(scene().frames[0], scene().firstBox());
  // Arbitrary values, unlike any default, so that a box that was cleared or overwritten is
  // noticed. followWith depends on this behaviour when it marks losses itself.
  const cv::Rect before(1, 2, 3, 4);
  cv::Rect box = before;
  // In a black frame every pixel has value 0, below the default vMin of 10, so no pixel is valid
  // and the target cannot be found.
  EXPECT_FALSE(tracker->update(cv::Mat::zeros(480, 640, CV_8UC3), box));
  EXPECT_EQ(box, before);
  EXPECT_TRUE(tracker->lastStep().lost);
}

TEST(TrackerLifecycle, InitAgainStartsOverOnTheNewBox) {
  const cv::Ptr<objtrack::Tracker> tracker = objtrack::Tracker::create();
  // Takes the tracker to the last frame first, so that the second init, back on frame 10, has an
  // old position, model and record to replace.
  followWith(tracker, scene().frames, scene().firstBox());
  tracker->init(scene().frames[10], scene().truths[10]);
  // The record belongs to the current target: init drops the old one, and until the next update
  // there is none to read.
  EXPECT_THROW(tracker->lastStep(), cv::Exception);
  cv::Rect box;
  ASSERT_TRUE(tracker->update(scene().frames[11], box));
  // A tracker that had gone on from where frame 29 left it, rather than from the new box, could
  // miss this limit.
  EXPECT_LE(cv::norm(centreOf(box) - centreOf(scene().truths[11])), 5.0);
}

// The boxes of updates on frames [from, to), lost ones empty.
std::vector<cv::Rect> updatesOn(objtrack::Tracker& tracker, size_t from, size_t to) {
  // Unlike followWith it does not call init, so it continues a track that is already running: the
  // tracker must have been started, and successive calls should take adjoining ranges, such as [1,
  // 5) and then [5, 12). to may be at most 30.
  std::vector<cv::Rect> boxes;
  for (size_t i = from; i < to; ++i) {
    cv::Rect box;
    boxes.push_back(tracker.update(scene().frames[i], box) ? box : cv::Rect());
  }
  return boxes;
}

// A refused init used to throw the current target away: update then raised
// "called before init". Each refusal leaves the target, the model and the
// record as they were.
TEST(TrackerLifecycle, ARefusedInitLeavesTheTrackerAsItWas) {
  // Two refusals come from the box and two from the frame, with the other argument kept good, so
  // that each reaches its own check. The first box starts at x = 700, right of the 640-pixel-wide
  // frame.
  const std::vector<std::pair<const char*, std::function<void(objtrack::Tracker&)>>> refusals = {
      {"box outside", [](auto& t) { t.init(scene().frames[5], cv::Rect(700, 10, 20, 20)); }},
      {"empty box", [](auto& t) { t.init(scene().frames[5], cv::Rect(10, 10, 0, 20)); }},
      {"empty frame", [](auto& t) { t.init(cv::Mat(), cv::Rect(10, 10, 20, 20)); }},
      {"16-bit frame",
       [](auto& t) { t.init(cv::Mat::zeros(480, 640, CV_16UC3), cv::Rect(10, 10, 20, 20)); }}};
  // Both kinds are tried, as each tracker class has its own start and its own state that a refused
  // init could disturb.
  for (const TrackerParams::Kind kind : {TrackerParams::Kind::CLASSIC, TrackerParams::Kind::ROBUST})
    for (const auto& [name, refuse] : refusals) {
      // Adds the refusal's name to any failure below; the loop would otherwise report the same
      // line for each case.
      SCOPED_TRACE(name);
      TrackerParams params;
      params.kind = kind;
      // plain is the control: both trackers see the same frames, and only refused gets the bad
      // init in between.
      const cv::Ptr<objtrack::Tracker> plain = objtrack::Tracker::create(params);
      const cv::Ptr<objtrack::Tracker> refused = objtrack::Tracker::create(params);
      for (const auto& tracker : {plain, refused}) {
        tracker->init(scene().frames[0], scene().firstBox());
        updatesOn(*tracker, 1, 5);
      }
      // A copy, taken before the refusal, so that the later comparison does not read the same
      // record twice.
      const cv::Rect window = refused->lastStep().window;
      EXPECT_THROW(refuse(*refused), cv::Exception);
      EXPECT_EQ(refused->lastStep().window, window);
      // The unchanged record alone would not show a damaged model or a moved search window; those
      // appear only in later updates, so frames 5 to 11 must give the same boxes as the control.
      EXPECT_EQ(updatesOn(*refused, 5, 12), updatesOn(*plain, 5, 12));
    }
}

TEST(TrackerRobust, FollowsTheObject) {
  TrackerParams params;
  params.kind = TrackerParams::Kind::ROBUST;
  // Lets the tracker choose the feature type from the first frame and box, which only a row
  // without a default feature allows. The limit is twice the classic tracker's 5 pixels.
  params.feature = TrackerParams::Feature::AUTO;
  const cv::Ptr<objtrack::Tracker> tracker = objtrack::Tracker::create(params);
  expectFollowsTheObject(followWith(tracker, scene().frames, scene().firstBox()), 10.0);
}

// The feature stays DEFAULT; the robust tracker's row names no default type, so the tracker
// chooses one itself.
TrackerParams robustParams() {
  TrackerParams params;
  params.kind = TrackerParams::Kind::ROBUST;
  return params;
}

TEST(TrackerRobust, TakesATuningByNameAndKeepsTheRestAtTheirDefaults) {
  // Every value is a double, even for whole-number parameters such as scales, so that one map can
  // hold them all.
  const std::map<std::string, double> defaults = objtrack::robustParamDefaults();
  ASSERT_EQ(defaults.count("colourWeight"), 1U);
  EXPECT_DOUBLE_EQ(defaults.at("colourWeight"), objtrack::RobustParams().colourWeight);
  EXPECT_DOUBLE_EQ(defaults.at("scales"), objtrack::RobustParams().scales);
  // The defaults given by name track as no tuning does.
  const std::vector<cv::Rect> plain =
      followWith(objtrack::Tracker::create(robustParams()), scene().frames, scene().firstBox());
  // Passing every default explicitly sends each name through the lookup and assignment; a name
  // tied to the wrong field could change the track.
  EXPECT_EQ(followWith(objtrack::Tracker::create(robustParams(), defaults), scene().frames,
                       scene().firstBox()),
            plain);
  // The scene's object changes size; held to the start's, the box keeps it.
  const std::vector<cv::Rect> held =
      followWith(objtrack::Tracker::create(robustParams(), {{"minScale", 1}, {"maxScale", 1}}),
                 scene().frames, scene().firstBox());
  // Without this an empty result would let the loop below pass with nothing checked. The loop also
  // rules out losses, since a lost frame's empty box has another size than the first.
  ASSERT_FALSE(held.empty());
  for (const cv::Rect& box : held)
    EXPECT_EQ(box.size(), scene().firstBox().size());
  // The counterpart of the held run: if the untuned tracker never changed its size either,
  // constant sizes above would say nothing about minScale and maxScale.
  EXPECT_TRUE(std::any_of(plain.begin(), plain.end(), [](const cv::Rect& box) {
    return box.size() != scene().firstBox().size();
  }));
}

// The call is stored, not made, when the case list is built, so that its exception is raised
// inside the test's try block.
struct BadInput {
  const char* name;
  std::function<void()> call;
  const char* message; // a part of the error's message
};

void PrintTo(const BadInput& given, std::ostream* out) { *out << given.name; }

// Started on a 640 x 480 frame but not yet updated. Cases use both facts: lastStep has no record
// to give, and update refuses frames of another size.
cv::Ptr<objtrack::Tracker> startedTracker() {
  cv::Ptr<objtrack::Tracker> tracker = objtrack::Tracker::create();
  tracker->init(scene().frames[0], scene().firstBox());
  return tracker;
}

// A new tracker per call, so no case depends on what an earlier one left behind.
void initWith(const cv::Mat& frame, const cv::Rect& box) {
  objtrack::Tracker::create()->init(frame, box);
}

void updateWith(const cv::Mat& frame) {
  cv::Rect box;
  startedTracker()->update(frame, box);
}

// Lets a case change one field inside a single expression, with the others at defaults that create
// accepts, so that the refusal can only come from that field.
TrackerParams paramsWith(const std::function<void(TrackerParams&)>& change) {
  TrackerParams params;
  change(params);
  return params;
}

class TrackerRefuses : public ::testing::TestWithParam<BadInput> {};

TEST_P(TrackerRefuses, WithAClearMessage) {
  try {
    GetParam().call();
    // Reached only when the call returned normally. It records a failure without throwing, so the
    // handler below is not entered. An exception of another type is not caught here, and
    // GoogleTest reports it as a failure.
    ADD_FAILURE() << "no cv::Exception";
  } catch (const cv::Exception& error) {
    // err holds the bare message, without the version, file and line that what() adds, so the
    // expected text need not follow the source's layout. A part is enough, which lets a case leave
    // out the prefix.
    EXPECT_NE(error.err.find(GetParam().message), std::string::npos) << error.err;
  }
}

// Mat::zeros takes rows first, so this is 64 wide and 48 high, as the messages print it. The
// cases' lambdas can use both constants without capturing them, because they are at namespace
// scope.
const cv::Mat bgr = cv::Mat::zeros(48, 64, CV_8UC3);
const cv::Rect inside(10, 10, 20, 20);

// Each case spoils one thing and keeps the rest valid, so that the message shows which check
// refused. BoxOutside starts at x = 70 on a 64-pixel-wide frame, and WrongTypeUpdate keeps init's
// 640 x 480 so that only the type is wrong. The names become test names, so they must be unique
// and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrackerRefuses,
    ::testing::Values(
        BadInput{"EmptyFrameInit", [] { initWith(cv::Mat(), inside); },
                 "objtrack::Tracker::init: the frame is empty"},
        BadInput{"SixteenBitFrame", [] { initWith(cv::Mat::zeros(48, 64, CV_16UC3), inside); },
                 "init: takes 8-bit grey, BGR or BGRA frames, not a 16-bit 3-channel frame"},
        BadInput{"TwoChannelFrame", [] { initWith(cv::Mat::zeros(48, 64, CV_8UC2), inside); },
                 "not a 8-bit 2-channel frame"},
        BadInput{"FloatFrame", [] { initWith(cv::Mat::zeros(48, 64, CV_32FC3), inside); },
                 "not a 32-bit floating-point 3-channel frame"},
        BadInput{"EmptyBox", [] { initWith(bgr, cv::Rect(10, 10, 0, 20)); },
                 "init: the box 10,10,0,20 is empty"},
        BadInput{"NegativeBox", [] { initWith(bgr, cv::Rect(10, 10, 20, -5)); },
                 "init: the box 10,10,20,-5 is empty"},
        BadInput{"BoxOutside", [] { initWith(bgr, cv::Rect(70, 10, 20, 20)); },
                 "init: the target rectangle 70,10,20,20 holds no pixel of the 64 x 48 frame"},
        BadInput{"UpdateBeforeInit",
                 [] {
                   cv::Rect box;
                   objtrack::Tracker::create()->update(bgr, box);
                 },
                 "objtrack::Tracker::update: called before init"},
        BadInput{"RecordBeforeUpdate", [] { startedTracker()->lastStep(); },
                 "lastStep: no update since init"},
        BadInput{"TuningOfNoParameter",
                 [] {
                   // The spelling differs from colourWeight by one letter: an unknown name must be
                   // refused, as ignoring it would leave the caller with a default and no hint.
                   objtrack::Tracker::create(robustParams(), {{"colorWeight", 0.5}});
                 },
                 "create: no parameter of the robust tracker is named 'colorWeight'"},
        BadInput{"FractionForAWholeParameter",
                 [] {
                   // Refused for its fraction, not cut to 16, which would then be refused for
                   // being even with a value the caller never gave.
                   objtrack::Tracker::create(robustParams(), {{"scales", 16.5}});
                 },
                 "create: scales takes a whole number, not '16.5'"},
        BadInput{"TuningOutOfRange",
                 [] {
                   // 16 lies within 3..65, so it is the oddness that fails here.
                   objtrack::Tracker::create(robustParams(), {{"scales", 16}});
                 },
                 "create: RobustParams::scales must be odd, within 3..65"},
        BadInput{"TuningForTheClassicTracker",
                 [] {
                   // The name is a real parameter, but TrackerParams() means the classic kind,
                   // which takes no tuning.
                   objtrack::Tracker::create(TrackerParams(), {{"colourWeight", 0.5}});
                 },
                 "create: a tuning is for the robust tracker alone"},
        BadInput{"EmptyFrameUpdate", [] { updateWith(cv::Mat()); },
                 "objtrack::Tracker::update: the frame is empty"},
        BadInput{"WrongTypeUpdate", [] { updateWith(cv::Mat::zeros(480, 640, CV_8SC3)); },
                 "update: takes 8-bit grey, BGR or BGRA frames, not a 8-bit signed 3-channel"},
        BadInput{"FrameOfAnotherSize", [] { updateWith(bgr); },
                 "update: the frame is 64 x 48, init's was 640 x 480"},
        BadInput{"ThresholdOutOfRange",
                 [] { objtrack::Tracker::create(paramsWith([](auto& p) { p.vMin = 300; })); },
                 "create: vMin is 300, not within 0..256"},
        BadInput{"NegativeSaturation",
                 [] { objtrack::Tracker::create(paramsWith([](auto& p) { p.sMin = -1; })); },
                 "create: sMin is -1, not within 0..256"},
        BadInput{"ClassicWithAutomaticFeature",
                 [] {
                   // The text is the one that the classic row's factory raises, so create must
                   // already make the core tracker rather than leave the refusal to init.
                   objtrack::Tracker::create(
                       paramsWith([](auto& p) { p.feature = TrackerParams::Feature::AUTO; }));
                 },
                 "create: the classic tracker needs a named feature type"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
