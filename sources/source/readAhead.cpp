#include "source/readAhead.h"

#include "platform/stopSignals.h"
#include "tracker/frameFormat.h"

#include <algorithm>
#include <chrono>
#include <numeric>
#include <utility>

namespace objtrack {

namespace {

// Buffers handed back by the loop, kept to be read into again.
constexpr std::size_t sparesKept = 4;
// How often a read that waits looks for a stop signal.
constexpr std::chrono::milliseconds stopLook(50);

std::size_t bytesOf(const cv::Mat& frame) { return frame.total() * frame.elemSize(); }

} // namespace

ReadAheadSource::ReadAheadSource(std::unique_ptr<FrameSource> source, std::size_t depth,
                                 std::size_t bytes)
    : source(std::move(source)), ring(depth), aheadBytes(bytes) {}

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
  waitingBytes = 0;
  ended = false;
  stopping = false;
  const StopSignalsBlocked blocked;
  reader = std::thread(&ReadAheadSource::readLoop, this);
  return true;
}

bool ReadAheadSource::read(cv::Mat& frame) {
  std::unique_lock<std::mutex> hold(lock);
  // A source that blocks (a FIFO whose writer has stopped) keeps no stop
  // signal waiting: the run ends as at the end of the source.
  const auto readable = [this] { return waiting > 0 || ended || !reader.joinable(); };
  while (!frameRead.wait_for(hold, stopLook, readable))
    if (stopRequested.load() != 0)
      break;
  if (waiting == 0) {
    frame.release();
    return false;
  }
  // The loop's last buffer is kept to be read into again once it lets go of it.
  if (!frame.empty()) {
    const std::size_t bytes = bytesOf(frame);
    const auto keptBytes = [this] {
      return std::accumulate(
          spares.begin(), spares.end(), std::size_t{0},
          [](std::size_t sum, const cv::Mat& kept) { return sum + bytesOf(kept); });
    };
    while (!spares.empty() && (spares.size() >= sparesKept || keptBytes() + bytes > aheadBytes))
      spares.erase(spares.begin());
    spares.push_back(std::move(frame));
  }
  frame = std::move(ring[head]);
  head = (head + 1) % ring.size();
  --waiting;
  waitingBytes -= bytesOf(frame);
  ++handedOut;
  hold.unlock();
  frameTaken.notify_one();
  return true;
}

void ReadAheadSource::readLoop() {
  std::unique_lock<std::mutex> hold(lock);
  for (;;) {
    frameTaken.wait(hold, [this] {
      return (waiting < ring.size() && (waiting == 0 || waitingBytes < aheadBytes)) || stopping;
    });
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
    waitingBytes += bytesOf(next);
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
