/*
 * Turns a command line into a tracking run and the run into an exit status. trackMain settles the
 * options, builds a frame source and a display, and hands them to runTracker, which opens the
 * source and enters loop. Each pass of loop reads two frames: the first is shown, with any
 * rectangle being dragged drawn in negative, and the second goes to the tracker. The mouse
 * callback and the command-line selection both start tracking through the same globals, selection,
 * trackObject and selectionReleased. These outlive a run, so runTracker resets them before
 * anything else.
 */
#include "track.h"

#include "camshiftkalman.h"
#include "demoScene.h"
#include "trackOutput.h"
#include "util.h"

#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <csignal>
#include <cstdint>
#include <iostream>
#include <memory>

// The rectangle changes throughout a drag, so it is the tracker's target only at the moment
// selectionReleased is raised.
cv::Rect selection;
cv::Point origin;
cv::Mat frame;
double interval = 0;
// Stays set once a target has been chosen, so the old target is still tracked while a new one is
// being dragged.
bool trackObject = false;
bool selectObject = false;
// A one-shot request: raised when a selection is complete, and lowered by trackPass when it sets
// the tracker up on it.
bool selectionReleased = false;

namespace {

constexpr int statusQuit = 0;
constexpr int statusSourceFailed = -1; // 255 to the shell
constexpr int statusBadUse = 2;

// The handler does no more than store the number here; loop polls it at the start of a pass, where
// output can still be finished normally.
volatile std::sig_atomic_t stopSignal = 0;

// The first signal ends the run after the current pass, with the output files
// complete; a second one, should a pass hang, ends the process at once.
void onStopSignal(int signal) {
  stopSignal = signal;
  // Only the signal that arrived gets its default action back; the other one still comes to this
  // handler first.
  std::signal(signal, SIG_DFL);
}

void resetSharedState() {
  selection = cv::Rect();
  origin = cv::Point();
  frame.release();
  interval = 0;
  trackObject = false;
  selectObject = false;
  selectionReleased = false;
}

cv::Rect frameRect(const cv::Mat& picture) { return cv::Rect(0, 0, picture.cols, picture.rows); }

// The tracker works on 8-bit BGR; grey and BGRA sources are converted.
bool readFrame(FrameSource& source, cv::Mat& picture) {
  if (!source.read(picture) || picture.empty())
    return false;
  // A picture of another depth counts as no picture, so it ends the run just as the end of the
  // source does.
  if (picture.depth() != CV_8U)
    return false;
  if (picture.channels() == 1)
    cv::cvtColor(picture, picture, cv::COLOR_GRAY2BGR);
  else if (picture.channels() == 4)
    cv::cvtColor(picture, picture, cv::COLOR_BGRA2BGR);
  return picture.channels() == 3;
}

// Names the configuration file when the faulty value came from it.
std::string messagePrefix(const runOptions& options, bool fromConfig) {
  return fromConfig ? "objtrack: " + options.configPath + ": " : std::string("objtrack: ");
}

std::string sourceName(const runOptions& options) {
  switch (options.source) {
  case runOptions::VIDEO:
    return options.videoPath;
  case runOptions::DEMO:
    return "demo";
  case runOptions::CAMERA:
    break;
  }
  return "camer";
}

// Ends the run: a camera that stops delivering is a failure, the end of a
// file or of the built-in scene is not.
int endOfSource(const runOptions& options) {
  return options.source == runOptions::CAMERA ? statusSourceFailed : statusQuit;
}

// Ties the active display to a block, so that it is released on an exception too. A copy would
// release it a second time, hence no copying.
class activeDisplayScope {
public:
  explicit activeDisplayScope(Display& display) : display(display) { setActiveDisplay(display); }
  ~activeDisplayScope() { releaseActiveDisplay(display); }
  activeDisplayScope(const activeDisplayScope&) = delete;
  activeDisplayScope& operator=(const activeDisplayScope&) = delete;

private:
  Display& display;
};

struct loopState {
  loopState(const runOptions& options, FrameSource& source, Display& display, TrackOutput& output)
      : options(options), source(source), display(display), output(output) {}

  const runOptions& options;
  FrameSource& source;
  Display& display;
  TrackOutput& output;
  camShiftKalman tracker;
  cv::Mat image;
  long framesRead = 0;
  // Kept apart from selection, which a later click or unfinished drag overwrites before saveConfig
  // runs.
  cv::Rect lastReleased;
};

// Reads the next frame of the run into picture; when there is none, status
// says how the run ends.
bool readNext(loopState& state, cv::Mat& picture, int& status) {
  // A negative maxFrames means no limit. Both frames of a pass count: with a limit of 5, two
  // passes track, and the fifth frame is shown before the run ends without a third tracking step.
  if (state.options.maxFrames >= 0 && state.framesRead >= state.options.maxFrames) {
    status = statusQuit;
    return false;
  }
  if (!readFrame(state.source, picture)) {
    status = endOfSource(state.options);
    return false;
  }
  ++state.framesRead;
  return true;
}

// The selection given on the command line, clipped to the first frame.
bool takeInitialSelection(const loopState& state) {
  const cv::Rect& wanted = state.options.selection;
  // The intersection keeps the part inside the picture: 600,400,100,100 on a 640 x 480 frame
  // becomes 600,400,40,80. With no overlap it is empty, and the run is refused below.
  selection = wanted & frameRect(frame);
  if (selection.width <= 0 || selection.height <= 0) {
    std::cerr << messagePrefix(state.options, state.options.selectionFromConfig)
              << "the target rectangle " << wanted.x << ',' << wanted.y << ',' << wanted.width
              << ',' << wanted.height << " lies outside the first frame (" << frame.cols << " x "
              << frame.rows << ")" << std::endl;
    return false;
  }
  // The same two flags as a mouse release sets, so trackPass needs no case of its own for the
  // command line.
  trackObject = true;
  selectionReleased = true;
  return true;
}

void trackPass(loopState& state, long imageIndex) {
  const double n = state.source.position();
  if (selectionReleased) {
    // A new target: set up on it, centre the filter on it, build its model once.
    selectionReleased = false;
    state.lastReleased = selection;
    state.tracker.camShiftKalman_init(sourceName(state.options), n, state.image, selection,
                                      state.options.feature);
    state.tracker.initKalman(interval);
    state.tracker.extractTargetModel();
  } else {
    state.tracker.setCurrentFrame(state.image);
  }
  // Runs on the frame that set up the target as well, so that frame also yields a step to write.
  state.tracker.track();
  state.output.writeStep(imageIndex, state.tracker.getLastStep());
}

void saveConfig(const loopState& state) {
  if (state.options.saveConfigPath.empty())
    return;
  if (state.lastReleased.area() <= 0) {
    std::cerr << "objtrack: no selection was made, '" << state.options.saveConfigPath
              << "' not written" << std::endl;
    return;
  }
  writeXML(state.options.saveConfigPath, state.options.videoPath, state.lastReleased);
}

// A camera paces the loop by itself; a file or the built-in scene watched in
// windows is played at its own rate (two frames a pass) instead of racing.
int keyWait(const loopState& state, std::int64_t passStart) {
  constexpr int shortest = 5;
  const double rate = state.source.fps();
  if (state.options.headless || state.options.source == runOptions::CAMERA ||
      !std::isfinite(rate) || rate <= 0)
    return shortest;
  // Two frames are used per pass, so at 25 frames a second a pass should last 80 ms. If 30 ms are
  // already spent the wait is 50; if 78 are, the remaining 2 is raised to 5, so the wait is never
  // zero or negative.
  const double spentMs = (cv::getTickCount() - passStart) * 1000.0 / cv::getTickFrequency();
  return std::max(shortest, static_cast<int>(2000.0 / rate - spentMs));
}

int loop(loopState& state) {
  const std::string winName = "choose_windows";
  int status = statusQuit;
  for (;;) {
    const std::int64_t passStart = cv::getTickCount();
    // Follows the shell's convention for a run ended by a signal: SIGINT, number 2, gives 130.
    if (stopSignal != 0)
      return 128 + stopSignal;
    if (!readNext(state, frame, status))
      return status;
    // The count is 1 only between the first and second reads of the run, so the selection is taken
    // once and is clipped to the first frame.
    if (state.framesRead == 1 && state.options.hasSelection && !takeInitialSelection(state))
      return statusBadUse;
    const cv::Rect patch = selection & frameRect(frame);
    if (selectObject && patch.width > 0 && patch.height > 0) {
      // A header over frame's own pixels, so the inversion shows in the displayed picture. The
      // tracker works on state.image and never sees it.
      cv::Mat negative = frame(patch);
      cv::bitwise_not(negative, negative);
    }
    state.display.imshow(winName, frame);
    if (!readNext(state, state.image, status))
      return status;
    // The index counts frames from 0 and names the second frame of the pass: 1, 3, 5 and so on.
    if (trackObject)
      trackPass(state, state.framesRead - 1);
    const char q = static_cast<char>(state.display.waitKey(keyWait(state, passStart)) & 0xFF);
    if (q == 'q')
      return statusQuit;
  }
}

} // namespace

void onMouse(int event, int x, int y, int, void*) {
  // Comes before the switch so that the release position still counts. Taking the minimum and the
  // absolute difference allows a drag in any direction: from 50,40 to 20,70 gives 20,40 with size
  // 30 x 30.
  if (selectObject) {
    selection.x = std::min(x, origin.x);
    selection.y = std::min(y, origin.y);
    selection.width = std::abs(x - origin.x);
    selection.height = std::abs(y - origin.y);
    selection &= frameRect(frame);
  }
  switch (event) {
  case cv::EVENT_LBUTTONDOWN:
    origin = cv::Point(x, y);
    selection = cv::Rect(x, y, 0, 0);
    selectObject = true;
    break;
  case cv::EVENT_LBUTTONUP:
    selectObject = false;
    // A click without a drag leaves an empty rectangle, which starts nothing and leaves a running
    // track alone.
    if (selection.width > 0 && selection.height > 0) {
      trackObject = true;
      selectionReleased = true;
    }
    break;
  default:
    break;
  }
}

int runTracker(const runOptions& options, FrameSource& source, Display& shown) {
  resetSharedState();
  if (!source.open() || !source.isOpened()) {
    if (options.source == runOptions::CAMERA)
      std::cerr << "open camera " << std::endl;
    else
      std::cerr << messagePrefix(options, options.videoFromConfig) << "cannot open the video '"
                << options.videoPath << "'" << std::endl;
    return statusSourceFailed;
  }
  TrackOutput output;
  std::string error;
  // Needs the source open already, since the output is given its frame rate.
  if (!options.outputDir.empty() && !output.open(options.outputDir, source.fps(), error)) {
    std::cerr << "objtrack: " << error << std::endl;
    return statusBadUse;
  }
  RecordingDisplay recording(shown, output);
  Display& display = options.outputDir.empty() ? shown : static_cast<Display&>(recording);
  // Declared after recording and output, so it is destroyed first and the display is released
  // while both still exist.
  const activeDisplayScope scope(display);

  display.namedWindow("choose_windows");
  loopState state(options, source, display, output);
  display.setMouseCallback("choose_windows", onMouse, nullptr);
  interval = 1.0 / source.fps();
  state.tracker.initKalman(interval);
  std::cout << "interval:" << interval << std::endl;

  const int status = loop(state);
  // Reached however loop ends, a stop signal included; only an exception passes it by.
  saveConfig(state);
  return status;
}

int trackMain(int argc, const char** argv) {
  // The program reports its own failures in one line each; OpenCV's log lines
  // (backends tried and given up on) would only bury them.
  cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
  runOptions options;
  std::string message;
  switch (parseCommandLine(argc, argv, options, message)) {
  case parseOutcome::HELP:
    std::cout << usageText();
    return statusQuit;
  case parseOutcome::ERROR:
    std::cerr << "objtrack: " << message << " (see objtrack --help)" << std::endl;
    return statusBadUse;
  case parseOutcome::RUN:
    break;
  }
  if (!applyConfig(options, message)) {
    std::cerr << "objtrack: " << message << std::endl;
    return statusBadUse;
  }
  // Comes after applyConfig, so the scene's own target is used only when neither the command line
  // nor the configuration has set one.
  if (options.source == runOptions::DEMO && !options.hasSelection) {
    options.hasSelection = true;
    options.selection = DemoScene::firstSelection();
  }
  if (!options.headless && !hasScreen()) {
    std::cerr << "objtrack: no display found (DISPLAY is not set); use --headless to run "
                 "without windows"
              << std::endl;
    return statusBadUse;
  }
  std::unique_ptr<FrameSource> source;
  if (options.source == runOptions::DEMO)
    source = std::make_unique<DemoScene>();
  else if (options.source == runOptions::VIDEO)
    source = std::make_unique<CaptureSource>(options.videoPath);
  else
    source = std::make_unique<CaptureSource>(0);
  std::unique_ptr<Display> display;
  if (options.headless)
    display = std::make_unique<HeadlessDisplay>(false);
  else
    display = std::make_unique<HighGuiDisplay>();

  std::signal(SIGINT, onStopSignal);
  std::signal(SIGTERM, onStopSignal);
  try {
    return runTracker(options, *source, *display);
  } catch (const std::exception& failure) {
    std::cerr << "objtrack: " << failure.what() << std::endl;
    return 1;
  }
}
