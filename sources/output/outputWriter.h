// The writing of track.csv and result.avi off the tracking path. Rows and
// pictures pass through a bounded queue (the tracking thread waits when it is
// full, so memory stays bounded) to a writer thread; the pictures are encoded
// by several encoder threads at once and written in the order they came.
#pragma once

#include "output/mjpegAvi.h"
#include "tracker/camshiftkalman.h"

#include <opencv2/core.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace objtrack {

class OutputWriter {
public:
  // csv: track.csv, open and with its header, owned from now on. The pictures
  // go into videoPath, created with the first of them.
  OutputWriter(std::FILE* csv, std::string csvPath, std::string videoPath, double framesPerSecond);
  OutputWriter(const OutputWriter&) = delete;
  OutputWriter& operator=(const OutputWriter&) = delete;
  ~OutputWriter();

  // Queues a row of track.csv.
  void row(long frameIndex, const TrackStep& step);
  // Queues a picture for result.avi (fitted to the first one's size), holding
  // its buffer until a few more have come: the caller does not write into it
  // while it is shared (isShared).
  void picture(const cv::Mat& picture);
  // Writes all that is queued, closes both files and ends the threads.
  void finish();
  // The failures not taken yet, one line each: "cannot write 'PATH': why".
  // A file that fails is told once and not written any more.
  std::vector<std::string> takeFailures();

private:
  enum class File { TRACK_CSV, RESULT_AVI };
  enum class SlotState { FREE, FILLING, WAITING, ENCODING, ENCODED };
  struct Slot {
    SlotState state = SlotState::FREE;
    cv::Mat picture; // the caller's, shared
    std::vector<std::uint8_t> jpeg;
    bool encoded = false;
    std::string error;
  };
  struct Row {
    long frameIndex;
    TrackStep step;
  };

  void startEncoders(cv::Size size);
  void encodeLoop();
  void writeLoop();
  Slot* firstWaiting();
  bool frontEncoded() const;
  void writeRows(const std::vector<Row>& batch);
  void writePicture(const Slot& slot, cv::Size size);
  void fail(File file, const std::string& why);

  std::FILE* csv;
  const std::string csvPath;
  const std::string videoPath;
  const double rate;
  std::unique_ptr<MotionJpegFile> muxer; // the writer thread's

  std::mutex lock;
  std::condition_variable spaceFreed;    // the tracking thread waits on it
  std::condition_variable pictureQueued; // the encoder threads wait on it
  std::condition_variable outputReady;   // the writer thread waits on it
  std::vector<Slot> slots;               // a ring of pictures in their order
  std::size_t head = 0;
  std::size_t used = 0;
  std::vector<Row> rows;
  cv::Size videoSize;
  bool closing = false;
  bool csvFailed = false;
  std::vector<std::string> failures;
  std::atomic<bool> videoFailed{false};
  std::atomic<bool> failuresWaiting{false};

  std::vector<std::thread> encoders;
  std::thread writer;
  bool finished = false;
};

} // namespace objtrack
