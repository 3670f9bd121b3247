// objtrack-peers --tracker camshift|csrt|kcf|mosse --video CLIP --select X,Y,W,H --output DIR
//
// The trackers objtrack is measured against, through OpenCV's public calls
// only, stepping as objtrack does: frames are read in pairs and the second of
// each pair (1, 3, 5, ...) is tracked, the tracker being set up on frame 1 with
// the selection and then stepping on that same frame, as objtrack builds its
// model on frame 1 and searches it. Writes DIR/track.csv with objtrack's
// columns: measured, predicted and corrected are all the box centre, the window
// is the tracker's box, lost is 1 when the tracker says it failed.
#include "io/trackOutput.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/tracking.hpp>
#include <opencv2/tracking/tracking_legacy.hpp>
#include <opencv2/video/tracking.hpp>
#include <opencv2/videoio.hpp>

#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <type_traits>

using namespace objtrack;

namespace {

// One step's answer: the window and whether the tracker lost the target.
struct PeerStep {
  cv::Rect window;
  cv::RotatedRect box;
  bool lost = false;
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

std::unique_ptr<Peer> makePeer(const std::string& name) {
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
  std::string tracker, video, output;
  cv::Rect selection;
};

bool parse(int argc, char** argv, Options& options) {
  bool selected = false;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    const std::string value = argv[i + 1];
    if (option == "--tracker") {
      options.tracker = value;
    } else if (option == "--video") {
      options.video = value;
    } else if (option == "--output") {
      options.output = value;
    } else if (option == "--select") {
      int x = 0, y = 0, w = 0, h = 0;
      char end = 0;
      selected =
          std::sscanf(value.c_str(), "%d,%d,%d,%d%c", &x, &y, &w, &h, &end) == 4 && w > 0 && h > 0;
      options.selection = cv::Rect(x, y, w, h);
    } else {
      return false;
    }
  }
  return argc % 2 == 1 && selected && !options.tracker.empty() && !options.video.empty() &&
         !options.output.empty();
}

TrackStep asTrackStep(const PeerStep& peer) {
  TrackStep step;
  const cv::Point centre(peer.window.x + peer.window.width / 2,
                         peer.window.y + peer.window.height / 2);
  step.measured = step.predicted = step.corrected = centre;
  step.window = peer.window;
  step.box = peer.box;
  step.lost = peer.lost;
  return step;
}

int run(const Options& options) {
  std::unique_ptr<Peer> peer = makePeer(options.tracker);
  if (!peer) {
    std::cerr << "objtrack-peers: no tracker '" << options.tracker
              << "' (camshift, csrt, kcf or mosse)\n";
    return 2;
  }
  cv::VideoCapture video(options.video);
  if (!video.isOpened()) {
    std::cerr << "objtrack-peers: cannot open '" << options.video << "'\n";
    return 255;
  }
  TrackOutput output;
  std::string error;
  if (!output.open(options.output, video.get(cv::CAP_PROP_FPS), error)) {
    std::cerr << "objtrack-peers: " << error << '\n';
    return 2;
  }
  cv::Mat shown, tracked;
  bool started = false;
  for (long index = 1; video.read(shown) && video.read(tracked); index += 2) {
    if (!started) {
      const cv::Rect selection = options.selection & cv::Rect(cv::Point(0, 0), tracked.size());
      if (selection.empty()) {
        std::cerr << "objtrack-peers: the selection lies outside the first frame\n";
        return 2;
      }
      peer->start(tracked, selection);
      started = true;
    }
    output.writeStep(index, asTrackStep(peer->step(tracked)));
  }
  // A track.csv that could not be written in full has been told already.
  return output.finishWriting() ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse(argc, argv, options)) {
    std::cerr << "usage: objtrack-peers --tracker camshift|csrt|kcf|mosse --video CLIP "
                 "--select X,Y,W,H --output DIR\n";
    return 2;
  }
  try {
    return run(options);
  } catch (const std::exception& error) {
    std::cerr << "objtrack-peers: " << error.what() << '\n';
    return 1;
  }
}
