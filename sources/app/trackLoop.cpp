#include "app/trackLoop.h"

#include "gui/headlessDisplay.h"
#include "gui/highGuiDisplay.h"
#include "gui/trackView.h"

#include "config/configFile.h"
#include "config/configOptions.h"
#include "config/optionValues.h"
#include "output/runFiles.h"
#include "output/runReport.h"
#include "output/trackOutput.h"
#include "platform/modules.h"
#include "platform/stopSignals.h"
#include "score/groundTruth.h"
#include "source/demoScene.h"
#include "source/readAhead.h"
#include "source/videoPath.h"
#include "tracker/frameFormat.h"
#include "tracker/stepTracker.h"

#include <opencv2/core/utils/logger.hpp>
#include <opencv2/highgui.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <unistd.h>

namespace objtrack {

cv::Rect selection;
cv::Point origin;
cv::Mat frame;
double interval = 0;
bool trackObject = false;
bool selectObject = false;
bool selectionReleased = false;

namespace {

constexpr int statusQuit = 0;
constexpr int statusSourceFailed = -1; // 255 to the shell
constexpr int statusBadUse = 2;
constexpr int statusUnexpected = 1;
constexpr int statusOutputFailed = 1; // with the other output files complete
constexpr int pausedWaitMs = 30;
constexpr std::size_t complaintsShown = 20;

// The first signal ends the run after the current pass, with the output files
// complete, even while the source waits (platform/stopSignals.h); a second one,
// should a pass hang, ends the process at once.
void onStopSignal(int signal) {
  stopRequested = signal;
  std::signal(signal, SIG_DFL);
}

int stoppedStatus() { return 128 + stopRequested.load(); }

void resetSharedState() {
  selection = cv::Rect();
  origin = cv::Point();
  frame.release();
  interval = 0;
  trackObject = false;
  selectObject = false;
  selectionReleased = false;
}

// The next frame as BGR, whatever the tracker takes (grey and BGRA are
// converted); false at the end of the source. A frame of another kind ends the
// run with a line naming it.
bool readFrame(FrameSource& source, cv::Mat& picture, bool& unusable) {
  unusable = false;
  if (!source.read(picture) || picture.empty())
    return false;
  if (!isTrackableFrame(picture)) {
    std::cerr << "objtrack: the source delivers " << frameTypeName(picture)
              << " frames; objtrack takes 8-bit grey, BGR or BGRA frames" << std::endl;
    unusable = true;
    return false;
  }
  if (picture.cols > largestFrameSide || picture.rows > largestFrameSide) {
    std::cerr << "objtrack: the source delivers frames of " << picture.cols << " x " << picture.rows
              << "; objtrack takes frames up to " << largestFrameSide << " pixels a side"
              << std::endl;
    unusable = true;
    return false;
  }
  cv::Mat converted;
  picture = bgrOf(picture, converted);
  return true;
}

// Names the configuration file when the faulty value came from it.
std::string messagePrefix(const RunOptions& options, bool fromConfig) {
  return fromConfig ? "objtrack: " + options.configPath + ": " : std::string("objtrack: ");
}

// "the video 'PATH'", "the camera", "the built-in scene", for messages.
std::string quotedSource(const RunOptions& options) {
  switch (options.source) {
  case RunOptions::VIDEO:
    return "the video '" + options.videoPath + "'";
  case RunOptions::DEMO:
    return "the built-in scene";
  case RunOptions::CAMERA:
    break;
  }
  return "the camera";
}

std::string sourceName(const RunOptions& options) {
  switch (options.source) {
  case RunOptions::VIDEO:
    return options.videoPath;
  case RunOptions::DEMO:
    return "demo";
  case RunOptions::CAMERA:
    break;
  }
  return "camer";
}

// Ends the run: a camera that stops delivering is a failure, the end of a
// file or of the built-in scene is not.
int endOfSource(const RunOptions& options) {
  return options.source == RunOptions::CAMERA ? statusSourceFailed : statusQuit;
}

TrackerSettings trackerSettingsOf(const RunOptions& options) {
  TrackerSettings settings;
  settings.kind = options.tracker;
  settings.feature = options.feature;
  settings.thresholds = options.thresholds;
  settings.sourceName = sourceName(options);
  settings.robust = options.robust;
  return settings;
}

struct LoopState {
  LoopState(const RunOptions& options, FrameSource& source, Display& display, TrackOutput& output,
            RunReport& report)
      : options(options), source(source), display(display), output(output), report(report),
        tracker(makeStepTracker(trackerSettingsOf(options))), view(display, options.thresholds) {}

  const RunOptions& options;
  FrameSource& source;
  Display& display;
  TrackOutput& output;
  RunReport& report;
  std::unique_ptr<StepTracker> tracker;
  TrackView view; // the tracker's windows, and the trackbars the thresholds come from
  cv::Mat image;
  long framesRead = 0;
  cv::Rect lastReleased;
  bool started = false;   // --every-frame: a model is built and steps follow
  bool newTarget = false; // the next step is the first on a new selection
};

void startPastTheEnd(const RunOptions& options, long frames) {
  std::cerr << "objtrack: --start " << options.start << " lies past the end of '"
            << sourceName(options) << "', which has " << frames << " frames" << std::endl;
}

// Reads the next frame of the run into picture; when there is none, status
// says how the run ends.
bool readNext(LoopState& state, cv::Mat& picture, int& status) {
  if (state.options.maxFrames >= 0 && state.framesRead >= state.options.maxFrames) {
    status = statusQuit;
    return false;
  }
  bool unusable = false;
  if (!readFrame(state.source, picture, unusable)) {
    status = unusable ? statusSourceFailed : endOfSource(state.options);
    if (stopRequested.load() != 0) {
      status = stoppedStatus();
    } else if (state.framesRead == 0 && !unusable && state.options.start > 0) {
      startPastTheEnd(state.options, state.options.start);
      status = statusBadUse;
    } else if (state.framesRead == 0 && !unusable) {
      // A source that yields no frame at all is one that could not be opened.
      std::cerr << "objtrack: no frame of " << quotedSource(state.options) << " could be read"
                << std::endl;
      status = statusSourceFailed;
    }
    return false;
  }
  ++state.framesRead;
  state.report.frameRead(state.framesRead);
  return true;
}

// The selection given on the command line, clipped to the first frame.
bool takeInitialSelection(const LoopState& state) {
  const cv::Rect& wanted = state.options.selection;
  selection = wanted & frameRect(frame.size());
  if (selection.width <= 0 || selection.height <= 0) {
    std::cerr << messagePrefix(state.options, state.options.selectionFromConfig)
              << "the target rectangle " << wanted.x << ',' << wanted.y << ',' << wanted.width
              << ',' << wanted.height << " lies outside the first frame (" << frame.cols << " x "
              << frame.rows << ")" << std::endl;
    return false;
  }
  trackObject = true;
  selectionReleased = true;
  return true;
}

// The released selection taken as the new target on picture; false, told in
// one line, when the tracker refuses it (the robust tracker's model needs a
// pixel inside the saturation and brightness band): no target is followed
// then, and in windows another may be selected.
bool startOn(LoopState& state, const cv::Mat& picture) {
  selectionReleased = false;
  state.lastReleased = selection;
  try {
    state.tracker->setThresholds(state.view.thresholds());
    state.tracker->start(picture, selection);
  } catch (const cv::Exception& refusal) {
    if (refusal.code != cv::Error::StsBadArg)
      throw;
    std::cerr << "objtrack: the selection " << selection.x << ',' << selection.y << ','
              << selection.width << ',' << selection.height << " is refused: " << refusal.err
              << std::endl;
    trackObject = false;
    state.started = false;
    return false;
  }
  state.view.open();
  state.started = true;
  state.newTarget = true;
  return true;
}

// The step on picture with the thresholds the trackbars hold, shown when the
// display shows pictures, its result picture recorded in result.avi.
TrackStep viewedStep(LoopState& state, const cv::Mat& picture) {
  state.tracker->setThresholds(state.view.thresholds());
  if (state.display.showsPictures()) {
    const StepResult step = state.tracker->shownStep(picture);
    state.output.writePicture(state.view.show(picture, step, state.newTarget));
    return step.record;
  }
  const TrackStep record = state.tracker->step(picture);
  if (state.output.isOpen())
    state.output.writePicture(state.view.resultPicture(picture, record));
  return record;
}

void stepOn(LoopState& state, long imageIndex, const cv::Mat& picture) {
  const TrackStep step = viewedStep(state, picture);
  state.output.writeStep(imageIndex, step);
  state.report.step(imageIndex, step, state.newTarget, picture);
  state.newTarget = false;
}

// A pass's step on state.image, the model built on it first for a new target.
bool trackPass(LoopState& state, long imageIndex) {
  if (selectionReleased && !startOn(state, state.image))
    return false;
  stepOn(state, imageIndex, state.image);
  return true;
}

// False when a file was asked for and is not written whole.
bool saveConfig(const LoopState& state) {
  if (state.options.saveConfigPath.empty())
    return true;
  // A selection released while paused has not reached the tracker yet.
  const cv::Rect released = selectionReleased ? selection : state.lastReleased;
  if (released.area() <= 0) {
    std::cerr << "objtrack: no selection was made, '" << state.options.saveConfigPath
              << "' not written" << std::endl;
    return false;
  }
  // Absolute, so that the file repeats the run from whatever folder it is read in.
  const std::string& video = state.options.videoPath;
  std::string error;
  if (writeConfigXML(state.options.saveConfigPath,
                     video.empty() ? video
                                   : std::filesystem::absolute(video).lexically_normal().string(),
                     released, configSettingsOf(state.options), error))
    return true;
  std::cerr << "objtrack: " << error << std::endl;
  return false;
}

int framesPerPass(const RunOptions& options) { return options.everyFrame ? 1 : 2; }

// A camera paces the loop by itself; a file or the built-in scene watched in
// windows is played at its own rate (two frames a pass, or one with
// --every-frame) instead of racing.
int keyWait(const LoopState& state, std::int64_t passStart) {
  constexpr int shortest = 5;
  const double rate = state.source.fps();
  if (state.options.headless || state.options.source == RunOptions::CAMERA ||
      !std::isfinite(rate) || rate <= 0)
    return shortest;
  const double spentMs = (cv::getTickCount() - passStart) * 1000.0 / cv::getTickFrequency();
  return std::max(shortest,
                  static_cast<int>(1000.0 * framesPerPass(state.options) / rate - spentMs));
}

enum class KeyAction { NONE, QUIT, PAUSE };

// Only the low 8 bits count: q or Esc quits, space pauses. Q's own code does
// nothing, but Qt's HighGUI reports Shift+Q as q.
KeyAction actionOf(int key) {
  switch (key & 0xFF) {
  case 'q':
  case 27:
    return KeyAction::QUIT;
  case ' ':
    return KeyAction::PAUSE;
  default:
    return KeyAction::NONE;
  }
}

// The selection as it shows while the button is held: a negative patch.
// Returns the patch inverted, empty when none was.
// cppcheck-suppress constParameter ; the view of picture writes into its pixels
cv::Rect invertSelection(cv::Mat& picture) {
  const cv::Rect patch = selection & frameRect(picture.size());
  if (!selectObject || patch.width <= 0 || patch.height <= 0)
    return cv::Rect();
  cv::Mat negative = picture(patch);
  cv::bitwise_not(negative, negative);
  return patch;
}

// Holds the picture until space comes again, reading nothing: the windows
// stay live and a selection can be dragged on the held frame. False when the
// run ends meanwhile, with status saying how.
bool pause(LoopState& state, const std::string& winName, const cv::Mat& held, int& status) {
  cv::Mat shown;
  for (;;) {
    if (stopRequested.load() != 0) {
      status = stoppedStatus();
      return false;
    }
    held.copyTo(shown);
    invertSelection(shown);
    state.display.imshow(winName, shown);
    switch (actionOf(state.display.waitKey(pausedWaitMs))) {
    case KeyAction::QUIT:
      status = statusQuit;
      return false;
    case KeyAction::PAUSE:
      return true;
    case KeyAction::NONE:
      break;
    }
  }
}

const char* const chooseWindow = "choose_windows";

// The source's own number of the frame read last (--start frames are passed over first).
long sourceFrame(const LoopState& state) { return state.options.start + state.framesRead - 1; }

// The keys after a pass: false when the run ends, with status saying how.
// inverted: the patch of frame the drag shows inverted.
bool answerKeys(LoopState& state, const cv::Rect& inverted, std::int64_t passStart, int& status) {
  switch (actionOf(state.display.waitKey(keyWait(state, passStart)))) {
  case KeyAction::QUIT:
    status = statusQuit;
    return false;
  case KeyAction::PAUSE: {
    // The frame as it came, without the patch of the drag at the time.
    cv::Mat held = frame.clone();
    if (!inverted.empty()) {
      cv::Mat patch = held(inverted);
      cv::bitwise_not(patch, patch);
    }
    return pause(state, chooseWindow, held, status);
  }
  case KeyAction::NONE:
    break;
  }
  return true;
}

// One frame a pass: stepped on when a target is followed, shown for
// selection, and the model of a selection released meanwhile built on it.
bool everyFramePass(LoopState& state, std::int64_t passStart, int& status) {
  if (state.started)
    stepOn(state, sourceFrame(state), frame);
  // The frame is tracked: the drag's patch is drawn on a copy.
  cv::Mat shown = selectObject ? frame.clone() : frame;
  invertSelection(shown);
  state.display.imshow(chooseWindow, shown);
  if (!answerKeys(state, cv::Rect(), passStart, status))
    return false;
  if (selectionReleased && !startOn(state, frame) && state.options.headless) {
    status = statusBadUse; // nothing else can be selected
    return false;
  }
  return true;
}

int loop(LoopState& state) {
  int status = statusQuit;
  for (;;) {
    const std::int64_t passStart = cv::getTickCount();
    if (stopRequested.load() != 0)
      return stoppedStatus();
    if (!readNext(state, frame, status))
      return status;
    if (state.framesRead == 1 && state.options.hasSelection && !takeInitialSelection(state))
      return statusBadUse;
    if (state.options.everyFrame) {
      if (!everyFramePass(state, passStart, status))
        return status;
      continue;
    }
    const cv::Rect inverted = invertSelection(frame);
    state.display.imshow(chooseWindow, frame);
    if (!readNext(state, state.image, status))
      return status;
    if (trackObject && !trackPass(state, sourceFrame(state)) && state.options.headless)
      return statusBadUse; // nothing else can be selected
    if (!answerKeys(state, inverted, passStart, status))
      return status;
  }
}

// Reads the ground truth in any layout it knows, telling each malformed row
// on standard error; false when the file cannot be read, its layout cannot be
// told, or it labels no frame.
bool loadGroundTruth(const std::string& path, std::unique_ptr<TrackScorer>& scorer) {
  // A device or a pipe might never end.
  std::error_code failure;
  const bool regular = std::filesystem::is_regular_file(path, failure);
  std::ifstream in(regular ? path : std::string());
  if (!regular || !in.good()) {
    std::cerr << "objtrack: cannot read the ground truth '" << path << "'" << std::endl;
    return false;
  }
  // Read whole (and its rows kept twice): a bound, far above the truth of any
  // sequence (40 bytes a frame).
  constexpr std::uintmax_t largestTruth = std::uintmax_t{16} << 20;
  if (std::filesystem::file_size(path, failure) > largestTruth && !failure) {
    std::cerr << "objtrack: " << path << ": is larger than 16 MiB, the most ground truth may be"
              << std::endl;
    return false;
  }
  TruthFile file;
  std::string refusal;
  if (!readTruthFile(in, file, refusal)) {
    std::cerr << "objtrack: " << path << ": " << refusal << std::endl;
    return false;
  }
  const std::vector<std::string>& complaints = file.complaints;
  GroundTruth& truth = file.truth;
  for (std::size_t i = 0; i < complaints.size() && i < complaintsShown; ++i)
    std::cerr << "objtrack: " << path << ": " << complaints[i] << ", skipped" << std::endl;
  if (complaints.size() > complaintsShown)
    std::cerr << "objtrack: " << path << ": " << complaints.size() - complaintsShown
              << " more malformed rows skipped" << std::endl;
  if (truth.empty()) {
    std::cerr << "objtrack: " << path << ": labels no frame" << std::endl;
    return false;
  }
  scorer = std::make_unique<TrackScorer>(std::move(truth));
  return true;
}

// Without a selection, a run scored against the truth starts from the true
// box of the frame the model is built on; false, told, when it has none.
bool startFromTruth(const GroundTruth& truth, RunOptions& options) {
  const long modelFrame = options.start + (options.everyFrame ? 0 : 1);
  const std::optional<cv::Rect> box = truthSelection(truth, modelFrame);
  if (!box) {
    std::cerr << "objtrack: " << options.groundTruthPath << ": no box for frame " << modelFrame
              << " to start from; give --select" << std::endl;
    return false;
  }
  options.hasSelection = true;
  options.selection = *box;
  return true;
}

// What the run would write over, should an output be one of its inputs; empty
// when none is.
std::string outputOverInput(const RunOptions& options) {
  std::vector<std::string> outputs;
  if (!options.outputDir.empty())
    std::transform(std::begin(runOutputNames), std::end(runOutputNames),
                   std::back_inserter(outputs),
                   [&](const char* name) { return options.outputDir + "/" + name; });
  if (!options.saveConfigPath.empty())
    outputs.push_back(options.saveConfigPath);
  if (outputs.empty()) // nothing written, so no need to list a pattern's files
    return std::string();
  std::vector<RunFile> inputs = {{"the ground truth", options.groundTruthPath},
                                 {"the configuration", options.configPath}};
  const std::vector<std::string> videoFiles = options.source == RunOptions::VIDEO
                                                  ? filesOfVideoPath(options.videoPath)
                                                  : std::vector<std::string>();
  std::transform(videoFiles.begin(), videoFiles.end(), std::back_inserter(inputs),
                 [](const std::string& file) {
                   return RunFile{"the video", file};
                 });
  return outputThatIsAnInput(inputs, outputs);
}

RunSummary summaryStart(const RunOptions& options) {
  RunSummary summary;
  summary.source = sourceName(options);
  summary.tracker = trackerName(options.tracker);
  summary.feature = featureName(options.feature);
  summary.robustParams = options.robustTuning;
  return summary;
}

// Progress for headless runs only: in windows the pictures tell it.
std::unique_ptr<ProgressMeter> makeProgress(const RunOptions& options, const FrameSource& source) {
  if (!options.headless)
    return nullptr;
  long total = std::max(0L, static_cast<long>(source.frameCount()) - options.start);
  if (options.maxFrames > 0 && (total <= 0 || options.maxFrames < total))
    total = options.maxFrames;
  return std::make_unique<ProgressMeter>(std::cerr, isatty(STDERR_FILENO) == 1, total);
}

// Why a video path does not open; a folder is told how to name its frames.
std::string cannotOpen(const std::string& path) {
  std::error_code failure;
  if (!std::filesystem::is_directory(path, failure))
    return "cannot open the video '" + path + "'";
  std::string folder = path;
  while (folder.size() > 1 && folder.back() == '/')
    folder.pop_back();
  return "'" + path + "' is a folder: give a frame folder as a pattern of its files, such as '" +
         folder + "/img/%04d.jpg' for img/0001.jpg, img/0002.jpg, ...";
}

// Passes over the frames before --start; false, with a line, when the source
// ends first.
bool skipToStart(const RunOptions& options, FrameSource& source) {
  cv::Mat skipped;
  for (long passed = 0; passed < options.start; ++passed) {
    if (!source.read(skipped) || skipped.empty()) {
      startPastTheEnd(options, passed);
      return false;
    }
  }
  return true;
}

} // namespace

void onMouse(int event, int x, int y, int, void*) {
  if (selectObject) {
    selection.x = std::min(x, origin.x);
    selection.y = std::min(y, origin.y);
    selection.width = std::abs(x - origin.x);
    selection.height = std::abs(y - origin.y);
    selection &= frameRect(frame.size());
  }
  switch (event) {
  case cv::EVENT_LBUTTONDOWN:
    origin = cv::Point(x, y);
    selection = cv::Rect(x, y, 0, 0);
    selectObject = true;
    break;
  case cv::EVENT_LBUTTONUP:
    selectObject = false;
    if (selection.width > 0 && selection.height > 0) {
      trackObject = true;
      selectionReleased = true;
    }
    break;
  default:
    break;
  }
}

int runTracker(const RunOptions& given, FrameSource& source, Display& display) {
  resetSharedState();
  const std::string overwritten = outputOverInput(given);
  if (!overwritten.empty()) {
    std::cerr << "objtrack: " << overwritten << "; a run never writes over what it reads"
              << std::endl;
    return statusBadUse;
  }
  std::unique_ptr<TrackScorer> scorer;
  if (!given.groundTruthPath.empty() && !loadGroundTruth(given.groundTruthPath, scorer))
    return statusBadUse;
  RunOptions options = given;
  if (scorer && !options.hasSelection && !startFromTruth(scorer->labels(), options))
    return statusBadUse;
  if (!source.open() || !source.isOpened()) {
    if (stopRequested.load() != 0)
      return stoppedStatus();
    const std::string why = source.failure();
    if (options.source == RunOptions::CAMERA)
      std::cerr << "open camera " << std::endl
                << "objtrack: cannot open capture device " << options.camera << std::endl;
    else
      std::cerr << messagePrefix(options, options.videoFromConfig) << cannotOpen(options.videoPath)
                << (why.empty() ? "" : ": " + why) << std::endl;
    return statusSourceFailed;
  }
  if (!skipToStart(options, source))
    return statusBadUse;
  TrackOutput output;
  std::string error;
  // result.avi holds a picture a step: at the rate of the steps it plays at the source's speed.
  const double stepRate = source.fps() / framesPerPass(options);
  if (!options.outputDir.empty() && !output.open(options.outputDir, stepRate, error)) {
    std::cerr << "objtrack: " << error << std::endl;
    return statusBadUse;
  }
  display.namedWindow(chooseWindow);
  RunReport report(summaryStart(options), output, makeProgress(options, source), std::move(scorer));
  LoopState state(options, source, display, output, report);
  display.setMouseCallback(chooseWindow, onMouse, nullptr);
  interval = 1.0 / source.fps();
  std::cout << "interval:" << interval << std::endl;

  int status = statusUnexpected;
  try {
    status = loop(state);
  } catch (...) {
    // What the run found so far is still worth its files.
    output.finishWriting();
    report.finish(statusUnexpected, std::cout, std::cerr);
    throw;
  }
  const bool written = output.finishWriting();
  // The loop returns this status only for a selection the first frame refutes:
  // a refused run, not one to sum up.
  if (status == statusBadUse)
    return status;
  const bool saved = saveConfig(state);
  if ((!written || !saved) && status == statusQuit)
    status = statusOutputFailed;
  // auto is reported as what the tracker chose for the last target.
  if (!options.feature && state.lastReleased.area() > 0)
    report.featureChosen(featureName(state.tracker->feature()));
  return report.finish(status, std::cout, std::cerr);
}

std::unique_ptr<FrameSource> makeFrameSource(const RunOptions& options) {
  switch (options.source) {
  case RunOptions::DEMO:
    return std::make_unique<DemoScene>();
  case RunOptions::VIDEO:
    return std::make_unique<ReadAheadSource>(std::make_unique<VideoPathSource>(options.videoPath));
  case RunOptions::CAMERA:
    break;
  }
  // A camera's frames are taken as they come, never queued.
  return makeCaptureSource(options.camera);
}

int trackMain(int argc, const char** argv) {
  // The program reports its own failures in one line each; OpenCV's log lines
  // (backends tried and given up on) would only bury them.
  cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
  RunOptions options;
  std::string message;
  switch (parseCommandLine(argc, argv, options, message)) {
  case ParseOutcome::HELP:
    std::cout << usageText();
    return statusQuit;
  case ParseOutcome::VERSION:
    std::cout << versionText();
    return statusQuit;
  case ParseOutcome::ERROR:
    std::cerr << "objtrack: " << message << " (see objtrack --help)" << std::endl;
    return statusBadUse;
  case ParseOutcome::RUN:
    break;
  }
  if (!applyConfig(options, message) || !applyRobustParams(options, message)) {
    std::cerr << "objtrack: " << message << std::endl;
    return statusBadUse;
  }
  if (options.source == RunOptions::DEMO && !options.hasSelection) {
    options.hasSelection = true;
    options.selection = DemoScene::firstSelection();
  }
  message = refusedRun(options);
  if (!message.empty()) {
    std::cerr << "objtrack: " << message << " (see objtrack --help)" << std::endl;
    return statusBadUse;
  }
  const std::string noScreen = options.headless ? std::string() : screenMissing();
  if (!noScreen.empty()) {
    std::cerr << "objtrack: no display found (" << noScreen
              << "); use --headless to run without windows" << std::endl;
    return statusBadUse;
  }
  std::unique_ptr<Display> display;
  if (options.headless)
    display = std::make_unique<HeadlessDisplay>(false);
  else
    display = std::make_unique<HighGuiDisplay>();

  std::signal(SIGINT, onStopSignal);
  std::signal(SIGTERM, onStopSignal);
  // A closed standard output or error (| head) fails those writes, not the
  // run: its files are still completed.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    const std::unique_ptr<FrameSource> source = makeFrameSource(options);
    return runTracker(options, *source, *display);
  } catch (const HistogramScalingError& failure) {
    // The designed program's own fatal condition: its line on standard output and -1.
    std::cout << failure.what() << std::endl;
    return statusSourceFailed;
  } catch (const std::exception& failure) {
    std::cerr << "objtrack: " << failure.what() << std::endl;
    return statusUnexpected;
  }
}

} // namespace objtrack
