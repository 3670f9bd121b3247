// A source read on a thread of its own, a few frames ahead of the loop, so
// that decoding a video overlaps tracking what was decoded before. What waits
// is bounded in frames and in bytes; a read that waits gives up when a stop
// signal comes (stopRequested).
#pragma once

#include "source/frameSource.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace objtrack {

class ReadAheadSource : public FrameSource {
public:
  // depth: how many frames may wait read ahead. bytes: how many bytes of
  // frames may (but one frame always may), and of buffers kept to read into:
  // by default 4 frames of 4K, 1 of 16 000 x 16 000.
  static constexpr std::size_t defaultBytes = std::size_t{256} << 20;
  explicit ReadAheadSource(std::unique_ptr<FrameSource> source, std::size_t depth = 4,
                           std::size_t bytes = defaultBytes);
  ReadAheadSource(const ReadAheadSource&) = delete;
  ReadAheadSource& operator=(const ReadAheadSource&) = delete;
  ~ReadAheadSource() override;

  // Opens the source and starts reading it.
  bool open() override;
  bool isOpened() const override { return opened; }
  // As the source told them when it was opened.
  double fps() const override { return rate; }
  double frameCount() const override { return count; }
  // Of the frames handed out, not of those read ahead.
  double position() const override { return firstPosition + static_cast<double>(handedOut); }
  bool read(cv::Mat& frame) override;
  std::string failure() const override { return source->failure(); }

private:
  void readLoop();
  void stop();
  cv::Mat takeSpare();

  std::unique_ptr<FrameSource> source;
  bool opened = false;
  double rate = 0;
  double count = 0;
  double firstPosition = 0;
  long handedOut = 0;

  std::mutex lock;
  std::condition_variable frameRead;  // the loop waits on it
  std::condition_variable frameTaken; // the reading thread waits on it
  std::vector<cv::Mat> ring;          // frames read ahead, from head on
  std::vector<cv::Mat> spares;        // buffers to read into
  std::size_t head = 0;
  std::size_t waiting = 0;
  std::size_t aheadBytes;
  std::size_t waitingBytes = 0; // of the frames waiting
  bool ended = false;
  bool stopping = false;
  std::thread reader;
};

} // namespace objtrack
