#include "io/readAhead.h"

#include "io/stopSignals.h"
#include "tracker/frameFormat.h"

#include <algorithm>
#include <utility>

namespace objtrack {

namespace {

// Buffers handed back by the loop, kept to be read into again.
constexpr std::size_t sparesKept = 4;

} // namespace

ReadAheadSource::ReadAheadSource(std::unique_ptr<FrameSource> source, std::size_t depth)
    : source(std::move(source)), ring(depth) {}

ReadAheadSource::~ReadAheadSource() { stop(); }

bool ReadAheadSource::open() {
  stop();
  opened = source->open() && source->isOpened();
  if (!opened)
    return false;
  rate = source->fps();
  count = source->frameCount();
  firstPosition = source->position();
  handedOut = 0;
  head = 0;
  spares.clear();
  waiting = 0;
  ended = false;
  stopping = false;
  const StopSignalsBlocked blocked;
  reader = std::thread(&ReadAheadSource::readLoop, this);
  return true;
}

bool ReadAheadSource::read(cv::Mat& frame) {
  std::unique_lock<std::mutex> hold(lock);
  frameRead.wait(hold, [this] { return waiting > 0 || ended || !reader.joinable(); });
  if (waiting == 0) {
    frame.release();
    return false;
  }
  // The loop's last buffer is kept to be read into again once it lets go of it.
  if (!frame.empty()) {
    if (spares.size() >= sparesKept)
      spares.erase(spares.begin());
    spares.push_back(std::move(frame));
  }
  frame = std::move(ring[head]);
  head = (head + 1) % ring.size();
  --waiting;
  ++handedOut;
  hold.unlock();
  frameTaken.notify_one();
  return true;
}

void ReadAheadSource::readLoop() {
  std::unique_lock<std::mutex> hold(lock);
  for (;;) {
    frameTaken.wait(hold, [this] { return waiting < ring.size() || stopping; });
    if (stopping)
      return;
    // Outside head .. head + waiting: the loop does not touch it.
    cv::Mat& next = ring[(head + waiting) % ring.size()];
    next = takeSpare();
    hold.unlock();
    bool got = false;
    try {
      got = source->read(next) && !next.empty();
    } catch (const cv::Exception&) {
      got = false; // a source that breaks down ends, as one that runs out does
    }
    hold.lock();
    if (!got) {
      ended = true;
      frameRead.notify_one();
      return;
    }
    ++waiting;
    frameRead.notify_one();
  }
}

// The loop may still hold a view of a buffer it handed back (the tracker keeps
// its frame until the next step): such a buffer is not read into.
cv::Mat ReadAheadSource::takeSpare() {
  const auto spare = std::find_if(spares.begin(), spares.end(),
                                  [](const cv::Mat& kept) { return !isShared(kept); });
  if (spare == spares.end())
    return cv::Mat(); // the source's read makes a new one
  cv::Mat taken = std::move(*spare);
  spares.erase(spare);
  return taken;
}

void ReadAheadSource::stop() {
  if (!reader.joinable())
    return;
  {
    const std::lock_guard<std::mutex> hold(lock);
    stopping = true;
  }
  frameTaken.notify_one();
  reader.join();
}

} // namespace objtrack
