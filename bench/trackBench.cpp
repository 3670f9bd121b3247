// objtrack-bench: the tracking pass against the same pipeline written with
// OpenCV's own calls and against one plain pass over the frame (in pairs on
// one thread), on scene frames of two sizes, single-threaded and with OpenCV's
// default threads; the robust step paired with the classic one (the times of
// the passes and steps are of eight calls); getLBPRI against the per-pixel rotation
// loop; a whole headless run of a generated clip; whole runs of H.264 clips,
// each paired with a reading of the same clip alone right before it. Ends
// with the ratios, one line each.
//   objtrack-bench [Google Benchmark options]
#include "app/commandLine.h"
#include "app/trackLoop.h"
#include "gui/headlessDisplay.h"
#include "source/demoScene.h"
#include "source/videoPath.h"
#include "texture/LBP.h"
#include "tracker/camshiftkalman.h"
#include "tracker/classicTracker.h"
#include "tracker/featureTypes.h"
#include "tracker/stepTracker.h"

#include <benchmark/benchmark.h>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>
#include <opencv2/videoio.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

using namespace objtrack;

namespace {

int defaultThreads = 1;

const cv::Size sizes[] = {{640, 480}, {1920, 1080}};
const featureType types[] = {HUE, SATURATION_HUE, LBP_HUE, LBP_SATURATION_HUE};
// The counters of the pairs: a whole run's frames per second over those of
// reading alone, and the times of a pass or a step over those of its partner.
const char* const ofDecodeOnly = "of decode-only";
const char* const ofFloor = "of floor";
const char* const ofClassic = "of classic";

std::string sizeName(cv::Size size) {
  return std::to_string(size.width) + "x" + std::to_string(size.height);
}

std::string typeName(featureType type) { return namedCandidate(type).name; }

std::string threadsName(bool single) { return single ? "1 thread" : "default threads"; }

void useThreads(bool single) { cv::setNumThreads(single ? 1 : defaultThreads); }

// The scene's first frame scaled to size, and the rectangle around its object.
struct SceneFrame {
  cv::Mat frame;
  cv::Rect selection;
};

SceneFrame makeFrame(cv::Size size) {
  const float scale = static_cast<float>(size.width) / DemoScene::width;
  SceneObject object = DemoScene::objectAt(0);
  object.centre =
      cv::Point2f(object.centre.x * scale,
                  object.centre.y * static_cast<float>(size.height) / DemoScene::height);
  object.size = cv::Size2f(object.size.width * scale, object.size.height * scale);
  SceneFrame scene;
  renderScene(makeSceneBackground(size), object, scene.frame);
  scene.selection = cv::RotatedRect(object.centre, object.size, object.angle).boundingRect() &
                    cv::Rect(cv::Point(), size);
  return scene;
}

const SceneFrame& frameOf(cv::Size size) {
  static std::map<int, SceneFrame> frames;
  auto found = frames.find(size.width);
  if (found == frames.end())
    found = frames.emplace(size.width, makeFrame(size)).first;
  return found->second;
}

TrackerSettings settingsOf(TrackerKind kind, featureType type) {
  TrackerSettings settings;
  settings.kind = kind;
  settings.feature = type;
  return settings;
}

// A tracker started on the frame's object, drawing on nothing.
std::unique_ptr<StepTracker> startedTracker(const SceneFrame& scene, TrackerKind kind,
                                            featureType type) {
  std::unique_ptr<StepTracker> tracker = makeStepTracker(settingsOf(kind, type));
  tracker->start(scene.frame, scene.selection);
  return tracker;
}

// The calls of each side of a pair timed together.
constexpr int pairBatch = 8;

// One side of a pair: what is timed.
using Call = std::function<void()>;

// The time of a batch of side's calls.
double timedBatch(const Call& side) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  for (int i = 0; i < pairBatch; ++i)
    side();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Times a batch of `measured` and then one of `against` in every iteration,
// so that a shared machine whose speed drifts within seconds slows both alike;
// two benchmarks a few seconds apart had moved their ratio by half. Batches
// rather than single calls, so that each side finds its own data in the cache
// as it would run alone. The iteration's time is that of the batch of
// `measured`, and the counter `ratio` that of the totals.
void timePairs(benchmark::State& state, const char* ratio, const Call& measured,
               const Call& against) {
  double measuredTotal = 0;
  double againstTotal = 0;
  for (auto _ : state) {
    const double seconds = timedBatch(measured);
    measuredTotal += seconds;
    againstTotal += timedBatch(against);
    state.SetIterationTime(seconds);
  }
  state.counters[ratio] = measuredTotal / againstTotal;
}

// Batches of one side alone, timed as a pair's.
void timeAlone(benchmark::State& state, const Call& side) {
  for (auto _ : state)
    state.SetIterationTime(timedBatch(side));
}

// One SIMD pass that reads the frame and writes a byte per pixel.
void greyOf(const cv::Mat& frame, cv::Mat& grey) { cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY); }

// On one thread, the pass paired with the floor. On the default threads each
// alone: paired with a threaded conversion, the pass at 640 x 480 (then on the
// calling thread) came out 1.5 to 2 times its single-threaded time.
void trackPass(benchmark::State& state, cv::Size size, featureType type, bool single) {
  useThreads(single);
  const SceneFrame& scene = frameOf(size);
  const std::unique_ptr<StepTracker> tracker = startedTracker(scene, TrackerKind::CLASSIC, type);
  const Call pass = [&] { benchmark::DoNotOptimize(tracker->step(scene.frame)); };
  cv::Mat grey;
  if (single)
    timePairs(state, ofFloor, pass, [&] { greyOf(scene.frame, grey); });
  else
    timeAlone(state, pass);
}

void floorPass(benchmark::State& state, cv::Size size) {
  useThreads(false);
  const SceneFrame& scene = frameOf(size);
  cv::Mat grey;
  timeAlone(state, [&] { greyOf(scene.frame, grey); });
  benchmark::DoNotOptimize(grey.data);
}

// The robust tracker's step paired with the classic tracker's of the same
// feature, on the frame both started on; while lost, the robust tracker steps
// on the frame's background alone, where every step is lost and searches the
// whole frame. One thread both.
void robustStep(benchmark::State& state, cv::Size size, featureType type, bool whileLost) {
  useThreads(true);
  const SceneFrame& scene = frameOf(size);
  const std::unique_ptr<StepTracker> robust = startedTracker(scene, TrackerKind::ROBUST, type);
  const std::unique_ptr<StepTracker> classic = startedTracker(scene, TrackerKind::CLASSIC, type);
  const cv::Mat empty = makeSceneBackground(size);
  const cv::Mat& frame = whileLost ? empty : scene.frame;
  int lost = 0;
  timePairs(
      state, ofClassic, [&] { lost += robust->step(frame).lost; },
      [&] { benchmark::DoNotOptimize(classic->step(scene.frame)); });
  state.counters["lost"] =
      benchmark::Counter(static_cast<double>(lost), benchmark::Counter::kAvgIterations);
}

std::string robustName(bool whileLost, featureType type, cv::Size size) {
  return std::string(whileLost ? "robust step while lost/" : "robust step/") + typeName(type) +
         "/" + sizeName(size);
}

void registerRobust() {
  for (const cv::Size size : sizes)
    for (const featureType type : types)
      for (const bool whileLost : {false, true})
        benchmark::RegisterBenchmark(robustName(whileLost, type, size).c_str(), robustStep, size,
                                     type, whileLost)
            ->UseManualTime();
}

// The same pass written with OpenCV's calls.
void referencePass(benchmark::State& state, cv::Size size, featureType type, bool single) {
  useThreads(single);
  const SceneFrame& scene = frameOf(size);
  ClassicTracker classic(settingsOf(TrackerKind::CLASSIC, type));
  classic.start(scene.frame, scene.selection);
  const cv::Mat model = classic.designed().getTargetModel();
  const HistogramLayout layout = modelLayoutOf(type);
  std::vector<const float*> ranges = layout.ranges();
  cv::KalmanFilter filter(4, 2, 0, CV_32F);
  filter.transitionMatrix = constantVelocityTransition();
  cv::setIdentity(filter.measurementMatrix);
  cv::setIdentity(filter.processNoiseCov, cv::Scalar::all(1e-5));
  cv::setIdentity(filter.measurementNoiseCov, cv::Scalar::all(1e-1));
  cv::setIdentity(filter.errorCovPost, cv::Scalar::all(1));
  cv::Rect window = scene.selection;
  cv::Mat hsv;
  cv::Mat mask;
  cv::Mat features;
  cv::Mat backProjection;
  cv::Mat value;
  for (auto _ : state) {
    cv::cvtColor(scene.frame, hsv, cv::COLOR_BGR2HSV);
    cv::inRange(hsv, cv::Scalar(0, 0, 10), cv::Scalar(180, 256, 256), mask);
    if (type == HUE) {
      features.create(hsv.size(), CV_8U);
      const int fromTo[] = {0, 0};
      cv::mixChannels(&hsv, 1, &features, 1, fromTo, 1);
    } else {
      features = hsv;
    }
    if (layout.textured) {
      value.create(hsv.size(), CV_8U);
      const int fromTo_1[] = {2, 0};
      cv::mixChannels(&hsv, 1, &value, 1, fromTo_1, 1);
      getLBPRI(value);
      const int fromTo_2[] = {0, 2};
      cv::mixChannels(&value, 1, &features, 1, fromTo_2, 1);
    }
    const std::vector<int> channels = type == HUE ? std::vector<int>{0} : layout.channels;
    cv::calcBackProject(&features, 1, channels.data(), model, backProjection, ranges.data(), 1.0,
                        layout.uniform);
    backProjection &= mask;
    const cv::RotatedRect box =
        cv::CamShift(backProjection, window,
                     cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 10, 1.0));
    filter.predict();
    filter.correct((cv::Mat_<float>(2, 1) << box.center.x, box.center.y));
    if (window.area() < 10)
      window = scene.selection;
  }
  benchmark::DoNotOptimize(filter.statePost.data);
}

cv::Mat valuePlane(cv::Size size) {
  cv::Mat hsv;
  cv::cvtColor(frameOf(size).frame, hsv, cv::COLOR_BGR2HSV);
  cv::Mat value;
  cv::extractChannel(hsv, value, 2);
  return value;
}

void lbpTable(benchmark::State& state, cv::Size size) {
  const cv::Mat value = valuePlane(size);
  cv::Mat codes;
  for (auto _ : state) {
    value.copyTo(codes);
    getLBPRI(codes);
  }
  benchmark::DoNotOptimize(codes.data);
}

// The rotation-invariant codes as written out pixel by pixel: eight
// comparisons, then the least of the eight one-bit rotations.
void lbpRotationLoop(cv::Mat& img) {
  cv::Mat imgTmp;
  img.copyTo(imgTmp);
  const int nRow = imgTmp.rows;
  const int nCol = imgTmp.cols;
  img.row(0).setTo(0);
  img.row(nRow - 1).setTo(0);
  img.col(0).setTo(0);
  img.col(nCol - 1).setTo(0);
  for (int i = 1; i < nRow - 1; ++i) {
    auto* out = img.ptr<uchar>(i);
    const uchar* above = imgTmp.ptr<uchar>(i - 1);
    const uchar* centre = imgTmp.ptr<uchar>(i);
    const uchar* below = imgTmp.ptr<uchar>(i + 1);
    for (int j = 1; j < nCol - 1; ++j) {
      const uchar c = centre[j];
      uchar value = 0;
      if (centre[j + 1] > c)
        value |= 1;
      if (above[j + 1] > c)
        value |= 2;
      if (above[j] > c)
        value |= 4;
      if (above[j - 1] > c)
        value |= 8;
      if (centre[j - 1] > c)
        value |= 16;
      if (below[j - 1] > c)
        value |= 32;
      if (below[j] > c)
        value |= 64;
      if (below[j + 1] > c)
        value |= 128;
      out[j] = minRotation(value);
    }
  }
}

void lbpLoop(benchmark::State& state, cv::Size size) {
  const cv::Mat value = valuePlane(size);
  cv::Mat codes;
  for (auto _ : state) {
    value.copyTo(codes);
    lbpRotationLoop(codes);
  }
  benchmark::DoNotOptimize(codes.data);
}

// A headless run of objtrack --video on a 1000-frame clip of the scene.
struct Clip {
  Clip() {
    directory =
        std::filesystem::temp_directory_path() / ("objtrack-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(directory);
    path = (directory / "scene.avi").string();
    cv::VideoWriter writer(path, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'),
                           DemoScene::framesPerSecond,
                           cv::Size(DemoScene::width, DemoScene::height));
    const cv::Mat background = makeSceneBackground(cv::Size(DemoScene::width, DemoScene::height));
    cv::Mat picture;
    for (int i = 0; i < frames; ++i) {
      renderScene(background, DemoScene::objectAt(i), picture);
      writer.write(picture);
    }
  }
  ~Clip() { std::filesystem::remove_all(directory); }
  static constexpr int frames = 1000;
  std::filesystem::path directory;
  std::string path;
};

void wholeRun(benchmark::State& state, bool single) {
  useThreads(single);
  static const Clip video;
  RunOptions options;
  options.source = RunOptions::VIDEO;
  options.videoPath = video.path;
  options.hasSelection = true;
  options.selection = DemoScene::firstSelection();
  options.headless = true;
  for (auto _ : state) {
    HeadlessDisplay display(false);
    VideoPathSource source(video.path); // as --video reads it
    // The start-up line and the progress, still made, are not shown.
    std::streambuf* const out = std::cout.rdbuf(nullptr);
    std::streambuf* const err = std::cerr.rdbuf(nullptr);
    const int status = runTracker(options, source, display);
    std::cout.rdbuf(out);
    std::cerr.rdbuf(err);
    if (status != 0)
      state.SkipWithError("the run failed");
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(Clip::frames),
                                             benchmark::Counter::kIsIterationInvariantRate);
}

// Whole runs against reading alone: an H.264 clip of the scene scaled to
// each size, read with cv::VideoCapture alone, then run headless through
// objtrack's own source, without and with --output.
struct H264Clip {
  explicit H264Clip(cv::Size size) : size(size) {
    directory = std::filesystem::temp_directory_path() /
                ("objtrack-bench-h264-" + std::to_string(::getpid()) + "-" + sizeName(size));
    std::filesystem::create_directories(directory);
    path = (directory / "scene.mp4").string();
    cv::VideoWriter writer(path, cv::VideoWriter::fourcc('a', 'v', 'c', '1'),
                           DemoScene::framesPerSecond, size);
    const cv::Mat background = makeSceneBackground(size);
    cv::Mat picture;
    for (int i = 0; i < frames; ++i) {
      renderScene(background, scaledObject(i), picture);
      writer.write(picture);
    }
    SceneObject first = scaledObject(0);
    selection = cv::RotatedRect(first.centre, first.size, first.angle).boundingRect() &
                cv::Rect(cv::Point(), size);
  }
  H264Clip(const H264Clip&) = delete;
  H264Clip& operator=(const H264Clip&) = delete;
  ~H264Clip() { std::filesystem::remove_all(directory); }

  SceneObject scaledObject(int frame) const {
    const float scaleX = static_cast<float>(size.width) / DemoScene::width;
    const float scaleY = static_cast<float>(size.height) / DemoScene::height;
    SceneObject object = DemoScene::objectAt(frame);
    object.centre = cv::Point2f(object.centre.x * scaleX, object.centre.y * scaleY);
    object.size = cv::Size2f(object.size.width * scaleX, object.size.height * scaleX);
    return object;
  }

  static constexpr int frames = 240;
  cv::Size size;
  std::filesystem::path directory;
  std::string path;
  cv::Rect selection;
};

const H264Clip& h264ClipOf(cv::Size size) {
  static std::map<int, std::unique_ptr<H264Clip>> clips;
  std::unique_ptr<H264Clip>& clip = clips[size.width];
  if (!clip)
    clip = std::make_unique<H264Clip>(size);
  return *clip;
}

// Reading the clip alone with cv::VideoCapture, in seconds.
double secondsReading(const H264Clip& clip) {
  const auto start = std::chrono::steady_clock::now();
  cv::VideoCapture capture(clip.path, cv::CAP_FFMPEG);
  cv::Mat frame;
  int read = 0;
  while (capture.read(frame))
    ++read;
  if (read != H264Clip::frames)
    return 0;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Each run is paired with a reading of the same clip alone right before it,
// so that both see the same load on a shared machine, and gives the ratio
// of the pair's frames per second: higher is better, and 1 is the limit.
void h264Run(benchmark::State& state, cv::Size size, bool withOutput) {
  const H264Clip& clip = h264ClipOf(size);
  RunOptions options;
  options.source = RunOptions::VIDEO;
  options.videoPath = clip.path;
  options.hasSelection = true;
  options.selection = clip.selection;
  options.headless = true;
  if (withOutput)
    options.outputDir = (clip.directory / "out").string();
  for (auto _ : state) {
    const double reading = secondsReading(clip);
    // A folder of its own each run, as a batch of clips writes.
    if (withOutput)
      std::filesystem::remove_all(options.outputDir);
    const auto start = std::chrono::steady_clock::now();
    HeadlessDisplay display(false);
    const std::unique_ptr<FrameSource> source = makeFrameSource(options);
    std::streambuf* const out = std::cout.rdbuf(nullptr);
    std::streambuf* const err = std::cerr.rdbuf(nullptr);
    const int status = runTracker(options, *source, display);
    std::cout.rdbuf(out);
    std::cerr.rdbuf(err);
    const double running =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (status != 0 || reading <= 0)
      state.SkipWithError("the run or the reading failed");
    state.SetIterationTime(running);
    state.counters[ofDecodeOnly] = reading / running;
    state.counters["reading ms"] = 1000 * reading;
  }
}

std::string h264RunName(cv::Size size, bool withOutput) {
  return "whole run/" + std::to_string(H264Clip::frames) + " frames H.264 " + sizeName(size) +
         (withOutput ? "/with output" : "");
}

void registerWholeRuns() {
  constexpr int repetitions = 9;
  for (const cv::Size size : sizes)
    for (const bool withOutput : {false, true})
      benchmark::RegisterBenchmark(h264RunName(size, withOutput).c_str(), h264Run, size, withOutput)
          ->Iterations(1)
          ->Repetitions(repetitions)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
}

// The ratios kept by the reporter: the medians of the pairs' and of the times.
struct Summary {
  std::map<std::string, double> medians;
  std::map<std::string, double> pairRatios;
  static double at(const std::map<std::string, double>& values, const std::string& name) {
    const auto found = values.find(name);
    return found == values.end() ? 0.0 : found->second;
  }
  double median(const std::string& name) const { return at(medians, name); }
  double pair(const std::string& name) const { return at(pairRatios, name); }
};

// The median over the pairs of a run's frames per second over reading's.
void printWholeRuns(const Summary& summary) {
  for (const cv::Size size : sizes)
    for (const bool withOutput : {false, true}) {
      const double ratio = summary.pair(h264RunName(size, withOutput));
      if (ratio > 0)
        std::printf("whole run %s%s: %.2f of decode-only\n", sizeName(size).c_str(),
                    withOutput ? " with output" : "", ratio);
    }
}

// Keeps the median of every benchmark, and of its pairs' ratio, while printing as usual.
class MedianReporter : public benchmark::ConsoleReporter {
public:
  // Colours only for a terminal, so that a saved table stays plain text.
  MedianReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        summary.medians[run.run_name.function_name] = run.GetAdjustedRealTime();
        for (const char* const counter : {ofDecodeOnly, ofFloor, ofClassic}) {
          const auto ratio = run.counters.find(counter);
          if (ratio != run.counters.end())
            summary.pairRatios[run.run_name.function_name] = ratio->second;
        }
      }
    ConsoleReporter::ReportRuns(runs);
  }
  Summary summary;
};

std::string passName(const char* kind, cv::Size size, bool single, featureType type) {
  return std::string(kind) + "/" + typeName(type) + "/" + sizeName(size) + "/" +
         threadsName(single);
}

std::string threadedFloorName(cv::Size size) {
  return "floor/" + sizeName(size) + "/" + threadsName(false);
}

// All passes on one thread first: changing OpenCV's threads renews its pool,
// and passes measured between changes back and forth came out slower on the
// default threads than on one.
void registerAll() {
  for (const bool single : {true, false})
    for (const cv::Size size : sizes)
      for (const featureType type : types) {
        benchmark::RegisterBenchmark(passName("track pass", size, single, type).c_str(), trackPass,
                                     size, type, single)
            ->UseManualTime();
        benchmark::RegisterBenchmark(passName("reference pass", size, single, type).c_str(),
                                     referencePass, size, type, single);
      }
  for (const cv::Size size : sizes)
    benchmark::RegisterBenchmark(threadedFloorName(size).c_str(), floorPass, size)->UseManualTime();
  for (const cv::Size size : sizes) {
    benchmark::RegisterBenchmark(("getLBPRI/" + sizeName(size)).c_str(), lbpTable, size);
    benchmark::RegisterBenchmark(("rotation loop/" + sizeName(size)).c_str(), lbpLoop, size);
  }
  for (const bool single : {true, false})
    benchmark::RegisterBenchmark(("whole run/1000 frames 640x480/" + threadsName(single)).c_str(),
                                 wholeRun, single)
        ->Iterations(1)
        ->Repetitions(3);
  registerWholeRuns();
  registerRobust();
}

// On one thread the median of the pairs; on the default threads that of two medians.
double floorRatioOf(const Summary& summary, const std::string& pass, cv::Size size, bool single) {
  if (single)
    return summary.pair(pass);
  const double floor = summary.median(threadedFloorName(size));
  return floor > 0 ? summary.median(pass) / floor : 0;
}

void printPasses(const Summary& summary) {
  for (const bool single : {true, false})
    for (const featureType type : types)
      for (const cv::Size size : sizes) {
        const std::string pass = passName("track pass", size, single, type);
        const double ours = summary.median(pass);
        const double theirs = summary.median(passName("reference pass", size, single, type));
        const double floorRatio = floorRatioOf(summary, pass, size, single);
        if (ours <= 0 || theirs <= 0 || floorRatio <= 0)
          continue;
        const std::string feature = type == HUE ? "" : " " + typeName(type);
        const std::string threads = single ? "" : " (default threads)";
        std::printf("track pass%s %s%s: %.2f of reference, %.1f of floor\n", feature.c_str(),
                    sizeName(size).c_str(), threads.c_str(), ours / pairBatch / theirs, floorRatio);
      }
  for (const featureType type : types)
    for (const cv::Size size : sizes) {
      const double single = summary.median(passName("track pass", size, true, type));
      const double threaded = summary.median(passName("track pass", size, false, type));
      if (single > 0 && threaded > 0)
        std::printf("track pass %s %s (default threads): %.2f of single-threaded\n",
                    typeName(type).c_str(), sizeName(size).c_str(), threaded / single);
    }
}

void printLbp(const Summary& summary) {
  for (const cv::Size size : sizes) {
    const double table = summary.median("getLBPRI/" + sizeName(size));
    const double loop = summary.median("rotation loop/" + sizeName(size));
    if (table > 0 && loop > 0)
      std::printf("getLBPRI %s: %.2f of the rotation loop (%.1f times faster)\n",
                  sizeName(size).c_str(), table / loop, loop / table);
  }
}

void printRobust(const Summary& summary) {
  for (const bool whileLost : {false, true})
    for (const featureType type : types)
      for (const cv::Size size : sizes) {
        const double robust = summary.pair(robustName(whileLost, type, size));
        if (robust > 0)
          std::printf("robust step%s %s %s: %.2f of classic\n", whileLost ? " while lost" : "",
                      typeName(type).c_str(), sizeName(size).c_str(), robust);
      }
}

} // namespace

int main(int argc, char** argv) {
  defaultThreads = cv::getNumThreads();
  // Medians of repetitions unless the caller chose otherwise.
  std::vector<char*> arguments(argv, argv + argc);
  std::string repetitions = "--benchmark_repetitions=7";
  std::string aggregates = "--benchmark_report_aggregates_only=true";
  bool chosen = false;
  for (int i = 1; i < argc; ++i)
    chosen = chosen || std::string(argv[i]).rfind("--benchmark_repetitions", 0) == 0;
  if (!chosen) {
    arguments.push_back(repetitions.data());
    arguments.push_back(aggregates.data());
  }
  int count = static_cast<int>(arguments.size());
  benchmark::Initialize(&count, arguments.data());
  if (benchmark::ReportUnrecognizedArguments(count, arguments.data()))
    return 1;
  registerAll();
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::printf("\n");
  printPasses(reporter.summary);
  printLbp(reporter.summary);
  printRobust(reporter.summary);
  printWholeRuns(reporter.summary);
  return 0;
}
