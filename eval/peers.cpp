// objtrack-peers --tracker NAME --video CLIP (--select X,Y,W,H | --ground-truth FILE)
//                --output DIR [--every-frame]
//
// The trackers objtrack is measured against, through OpenCV's public calls
// only (camshift, csrt, kcf, mosse), and objtrack's own trackers through its
// library (classic:FEATURE, robust:FEATURE, FEATURE as --feature takes it), on
// the frames objtrack's program reads. Two rhythms:
//  - as objtrack steps by design: frames are read in pairs and the second of
//    each pair (1, 3, 5, ...) is tracked, the tracker being set up on frame 1
//    and then stepping on that same frame, as objtrack builds its model on
//    frame 1 and searches it;
//  - --every-frame, the tracking benchmarks' one-pass evaluation: set up on
//    frame 0, a step on every later frame.
// The start is the selection, or the true box of the frame set up on (read as
// objtrack --ground-truth reads it). Writes DIR/track.csv with objtrack's
// columns: for OpenCV's trackers measured, predicted and corrected are all the
// box centre, the window is the tracker's box, lost is 1 when the tracker says
// it failed, and the confidence is 0; objtrack's write its step records.
#include "api/stepRecords.h"
#include "objtrack/tracker.h"
#include "output/trackOutput.h"
#include "score/groundTruth.h"
#include "source/readAhead.h"
#include "source/videoPath.h"
#include "tracker/frameFormat.h"

#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/tracking.hpp>
#include <opencv2/tracking/tracking_legacy.hpp>
#include <opencv2/video/tracking.hpp>
#include <opencv2/videoio.hpp>

#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

using namespace objtrack;
using objtrack::Tracker;

namespace {

// One step's answer: the window and whether the tracker lost the target.
struct PeerStep {
  cv::Rect window;
  cv::RotatedRect box;
  bool lost = false;
  std::optional<TrackStep> record; // a tracker of objtrack's: its step as it is
};

class Peer {
public:
  virtual ~Peer() = default;
  virtual void start(const cv::Mat& frame, const cv::Rect& selection) = 0;
  virtual PeerStep step(const cv::Mat& frame) = 0;
};

// The colour tracker a user would write from OpenCV's documentation: a hue
// histogram of the selection and CamShift on its back projection. Pixels
// darker than V 10 or greyer than S 30 have no trustworthy hue and are masked
// out, both in the model and in every frame (the usual choice for CamShift).
class CamShiftPeer : public Peer {
public:
  void start(const cv::Mat& frame, const cv::Rect& selection) override {
    cv::Mat hue, mask;
    hueAndMask(frame, hue, mask);
    const int channels[] = {0};
    const int bins[] = {30};
    const float hueRange[] = {0, 180};
    const float* ranges[] = {hueRange};
    const cv::Mat selectedHue = hue(selection);
    cv::calcHist(&selectedHue, 1, channels, mask(selection), histogram, 1, bins, ranges);
    cv::normalize(histogram, histogram, 0, 255, cv::NORM_MINMAX);
    window = selection;
  }

  PeerStep step(const cv::Mat& frame) override {
    cv::Mat hue, mask, probability;
    hueAndMask(frame, hue, mask);
    const int channels[] = {0};
    const float hueRange[] = {0, 180};
    const float* ranges[] = {hueRange};
    cv::calcBackProject(&hue, 1, channels, histogram, probability, ranges);
    probability &= mask;
    const cv::Rect from = window;
    PeerStep out;
    out.box =
        cv::CamShift(probability, window,
                     cv::TermCriteria(cv::TermCriteria::EPS | cv::TermCriteria::COUNT, 10, 1));
    out.window = window;
    // A collapsed window finds nothing more: report the loss, search on from where it was.
    if (window.width <= 1 || window.height <= 1) {
      out.lost = true;
      window = from;
    }
    return out;
  }

private:
  static void hueAndMask(const cv::Mat& frame, cv::Mat& hue, cv::Mat& mask) {
    cv::Mat hsv;
    cv::cvtColor(frame, hsv, cv::COLOR_BGR2HSV);
    cv::inRange(hsv, cv::Scalar(0, 30, 10), cv::Scalar(180, 255, 255), mask);
    cv::extractChannel(hsv, hue, 0);
  }

  cv::Mat histogram;
  cv::Rect window;
};

// cv::Tracker and cv::legacy::Tracker behind one face; a failed update keeps the last box.
template <typename TrackerPtr> class BoxPeer : public Peer {
public:
  explicit BoxPeer(TrackerPtr tracker) : tracker(std::move(tracker)) {}

  void start(const cv::Mat& frame, const cv::Rect& selection) override {
    tracker->init(frame, selection);
    last = selection;
  }

  PeerStep step(const cv::Mat& frame) override {
    PeerStep out;
    if (update(frame))
      last = found;
    else
      out.lost = true;
    out.window = last;
    out.box = cv::RotatedRect((cv::Point2f(last.tl()) + cv::Point2f(last.br())) * 0.5f,
                              cv::Size2f(last.size()), 0);
    return out;
  }

private:
  bool update(const cv::Mat& frame) {
    if constexpr (std::is_same_v<TrackerPtr, cv::Ptr<cv::legacy::Tracker>>) {
      cv::Rect2d box;
      const bool ok = tracker->update(frame, box);
      found = cv::Rect(cv::Point(cvRound(box.x), cvRound(box.y)),
                       cv::Size(cvRound(box.width), cvRound(box.height)));
      return ok;
    } else {
      return tracker->update(frame, found);
    }
  }

  TrackerPtr tracker;
  cv::Rect found, last;
};

// objtrack's tracker through its library, as a program using it would call it.
class ObjtrackPeer : public Peer {
public:
  explicit ObjtrackPeer(const TrackerParams& params) : tracker(Tracker::create(params)) {}

  void start(const cv::Mat& frame, const cv::Rect& selection) override {
    tracker->init(frame, selection);
  }

  PeerStep step(const cv::Mat& frame) override {
    cv::Rect box;
    tracker->update(frame, box);
    const StepRecord& record = tracker->lastStep();
    PeerStep out;
    out.window = record.window;
    out.box = record.box;
    out.lost = record.lost;
    out.record = stepOf(record);
    return out;
  }

private:
  cv::Ptr<Tracker> tracker;
};

// "classic:hue", "robust:auto", or a feature alone (the classic tracker);
// false for any other name.
bool objtrackParams(const std::string& name, TrackerParams& params) {
  const std::size_t colon = name.find(':');
  const std::string kind = colon == std::string::npos ? "classic" : name.substr(0, colon);
  const std::string feature = colon == std::string::npos ? name : name.substr(colon + 1);
  return objtrack::kindNamed(kind, params.kind) && objtrack::featureNamed(feature, params.feature);
}

std::unique_ptr<Peer> makePeer(const std::string& name) {
  TrackerParams params;
  if (objtrackParams(name, params))
    return std::make_unique<ObjtrackPeer>(params);
  if (name == "camshift")
    return std::make_unique<CamShiftPeer>();
  if (name == "csrt")
    return std::make_unique<BoxPeer<cv::Ptr<cv::Tracker>>>(cv::TrackerCSRT::create());
  if (name == "kcf")
    return std::make_unique<BoxPeer<cv::Ptr<cv::Tracker>>>(cv::TrackerKCF::create());
  if (name == "mosse")
    return std::make_unique<BoxPeer<cv::Ptr<cv::legacy::Tracker>>>(
        cv::legacy::TrackerMOSSE::create());
  return nullptr;
}

struct Options {
  std::string tracker, video, output, truth;
  std::optional<cv::Rect> selection;
  bool everyFrame = false;
};

bool parse(int argc, char** argv, Options& options) {
  bool good = true;
  for (int i = 1; i < argc && good; ++i) {
    const std::string option = argv[i];
    if (option == "--every-frame") {
      options.everyFrame = true;
      continue;
    }
    if (i + 1 >= argc)
      return false;
    const std::string value = argv[++i];
    if (option == "--tracker") {
      options.tracker = value;
    } else if (option == "--video") {
      options.video = value;
    } else if (option == "--output") {
      options.output = value;
    } else if (option == "--ground-truth") {
      options.truth = value;
    } else if (option == "--select") {
      int x = 0, y = 0, w = 0, h = 0;
      char end = 0;
      good =
          std::sscanf(value.c_str(), "%d,%d,%d,%d%c", &x, &y, &w, &h, &end) == 4 && w > 0 && h > 0;
      options.selection = cv::Rect(x, y, w, h);
    } else {
      return false;
    }
  }
  return good && (options.selection.has_value() != !options.truth.empty()) &&
         !options.tracker.empty() && !options.video.empty() && !options.output.empty();
}

TrackStep asTrackStep(const PeerStep& peer) {
  if (peer.record)
    return *peer.record;
  TrackStep step;
  const cv::Point centre(peer.window.x + peer.window.width / 2,
                         peer.window.y + peer.window.height / 2);
  step.measured = step.predicted = step.corrected = centre;
  step.window = peer.window;
  step.box = peer.box;
  step.lost = peer.lost;
  return step;
}

// The selection, or the true box of the frame the tracker is set up on; false
// and a line on standard error when there is none.
bool startBox(const Options& options, long frame, cv::Rect& box) {
  if (options.selection) {
    box = *options.selection;
    return true;
  }
  std::ifstream in(options.truth);
  TruthFile file;
  std::string refusal;
  if (!in || !readTruthFile(in, file, refusal)) {
    std::cerr << "objtrack-peers: " << options.truth << ": "
              << (refusal.empty() ? std::string("cannot be read") : refusal) << '\n';
    return false;
  }
  const std::optional<cv::Rect> found = truthSelection(file.truth, frame);
  if (!found) {
    std::cerr << "objtrack-peers: " << options.truth << ": no box for frame " << frame << '\n';
    return false;
  }
  box = *found;
  return true;
}

// The next frame as BGR; false at the end.
bool readBgr(FrameSource& source, cv::Mat& frame) {
  if (!source.read(frame) || frame.empty())
    return false;
  cv::Mat converted;
  frame = bgrOf(frame, converted);
  return true;
}

int run(const Options& options) {
  std::unique_ptr<Peer> peer = makePeer(options.tracker);
  if (!peer) {
    std::cerr << "objtrack-peers: no tracker '" << options.tracker
              << "' (camshift, csrt, kcf, mosse, or objtrack's TRACKER:FEATURE)\n";
    return 2;
  }
  const long modelFrame = options.everyFrame ? 0 : 1;
  cv::Rect wanted;
  if (!startBox(options, modelFrame, wanted))
    return 2;
  // The frames objtrack's program reads, from the same reader.
  ReadAheadSource video(std::make_unique<VideoPathSource>(options.video));
  if (!video.open()) {
    std::cerr << "objtrack-peers: cannot open '" << options.video << "'\n";
    return 255;
  }
  TrackOutput output;
  std::string error;
  if (!output.open(options.output, video.fps(), error)) {
    std::cerr << "objtrack-peers: " << error << '\n';
    return 2;
  }
  cv::Mat frame;
  long index = -1;
  const auto next = [&] {
    ++index;
    return readBgr(video, frame);
  };
  bool started = false;
  while (next()) {
    if (!options.everyFrame && index % 2 == 0)
      continue; // shown for selection, not tracked
    if (!started) {
      const cv::Rect selection = wanted & cv::Rect(cv::Point(0, 0), frame.size());
      if (selection.empty()) {
        std::cerr << "objtrack-peers: the selection lies outside the first frame\n";
        return 2;
      }
      peer->start(frame, selection);
      started = true;
      if (options.everyFrame)
        continue;
    }
    output.writeStep(index, asTrackStep(peer->step(frame)));
  }
  // A track.csv that could not be written in full has been told already.
  return output.finishWriting() ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
  // As the program: the image-sequence reader's line at the end of a folder is no failure.
  cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
  Options options;
  if (!parse(argc, argv, options)) {
    std::cerr << "usage: objtrack-peers --tracker camshift|csrt|kcf|mosse|TRACKER:FEATURE "
                 "--video CLIP (--select X,Y,W,H | --ground-truth FILE) --output DIR "
                 "[--every-frame]\n";
    return 2;
  }
  try {
    return run(options);
  } catch (const std::exception& error) {
    std::cerr << "objtrack-peers: " << error.what() << '\n';
    return 1;
  }
}
