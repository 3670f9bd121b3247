#include "output/outputWriter.h"

#include "output/pictureFiles.h"
#include "platform/modules.h"
#include "platform/stopSignals.h"
#include "tracker/frameFormat.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace objtrack {

namespace {

// Rows wait at most this many; pictures at most a few more than are encoded at once.
constexpr std::size_t rowCapacity = 256;
constexpr std::size_t picturesWaiting = 3;
constexpr int mostEncoders = 6;
constexpr int pixelsPerEncoder = 300000;
constexpr std::size_t heldBytes = std::size_t{512} << 20;
// About as fine and as large (100 kB at 640 x 480) as the pictures OpenCV's
// writer made.
constexpr int jpegQuality = 85;

// The buffers an encoder thread converts and fits pictures in.
struct PictureEncoder {
  cv::Mat converted;
  cv::Mat fitted;
};

// The picture as 8-bit BGR of the video's size, encoded.
bool encodeFitted(PictureEncoder& coder, const cv::Mat& picture, cv::Size size,
                  std::vector<std::uint8_t>& jpeg, std::string& error) {
  try {
    const cv::Mat bgr = bgrOf(picture, coder.converted);
    if (bgr.size() == size)
      return encodeJpeg(bgr, jpegQuality, jpeg, error);
    cv::resize(bgr, coder.fitted, size);
    return encodeJpeg(coder.fitted, jpegQuality, jpeg, error);
  } catch (const cv::Exception& failure) {
    error = failure.err;
    return false;
  }
}

// How many pictures of this size are encoded at once.
int encoderCount(cv::Size size) {
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  // Two, and one more for every 300 000 pixels of a picture: enough to keep
  // pace with the reading. More only stand in the way of the decoding threads:
  // at 640 x 480 three made the whole run 0.92 of reading alone, six 0.78.
  const int byPixels = 2 + size.area() / pixelsPerEncoder;
  // Leave a core to the tracking and one to the decoding of the source.
  return std::clamp(std::min(byPixels, cores - 2), 1, mostEncoders);
}

} // namespace

OutputWriter::OutputWriter(std::FILE* csv, std::string csvPath, std::string videoPath,
                           double framesPerSecond)
    : csv(csv), csvPath(std::move(csvPath)), videoPath(std::move(videoPath)), rate(framesPerSecond),
      muxer(makeAviFile()) {
  rows.reserve(rowCapacity);
  const StopSignalsBlocked blocked;
  writer = std::thread(&OutputWriter::writeLoop, this);
}

OutputWriter::~OutputWriter() { finish(); }

void OutputWriter::row(long frameIndex, const TrackStep& step) {
  std::unique_lock<std::mutex> hold(lock);
  if (csvFailed)
    return;
  spaceFreed.wait(hold, [this] { return rows.size() < rowCapacity; });
  rows.push_back({frameIndex, step});
  // With a picture on its way the writer wakes for it and takes the row too.
  const bool wake = used == 0;
  hold.unlock();
  if (wake)
    outputReady.notify_one();
}

void OutputWriter::picture(const cv::Mat& picture) {
  if (picture.empty() || videoFailed)
    return;
  Slot* slot = nullptr;
  {
    std::unique_lock<std::mutex> hold(lock);
    if (videoSize.empty())
      startEncoders(picture.size());
    spaceFreed.wait(hold, [this] { return used < slots.size(); });
    slot = &slots[(head + used) % slots.size()];
    slot->state = SlotState::FILLING;
    ++used;
  }
  // Held, not copied: the caller draws the next picture into another buffer.
  // The slot lets go of its last picture only now, so that the same buffers
  // serve from the first pictures on and the memory of a run stays flat.
  slot->picture = picture;
  {
    const std::lock_guard<std::mutex> hold(lock);
    slot->state = SlotState::WAITING;
  }
  pictureQueued.notify_one();
}

// With the first picture, under the lock: how many encoders pay depends on its size.
// The pictures held stay within heldBytes (two always may: one encoded, one
// waiting), so that huge pictures are not held by the dozen.
void OutputWriter::startEncoders(cv::Size size) {
  videoSize = size;
  const std::size_t pictureBytes = 3 * static_cast<std::size_t>(std::max(size.area(), 1));
  const std::size_t fitting = std::max<std::size_t>(2, heldBytes / pictureBytes);
  const std::size_t wanted = static_cast<std::size_t>(encoderCount(size)) + picturesWaiting;
  slots.resize(std::min(wanted, fitting));
  const int count = std::min(encoderCount(size), static_cast<int>(slots.size() - 1));
  const StopSignalsBlocked blocked;
  for (int i = 0; i < count; ++i)
    encoders.emplace_back(&OutputWriter::encodeLoop, this);
}

void OutputWriter::finish() {
  if (finished)
    return;
  finished = true;
  {
    const std::lock_guard<std::mutex> hold(lock);
    closing = true;
  }
  pictureQueued.notify_all();
  outputReady.notify_all();
  for (std::thread& encoder : encoders)
    encoder.join();
  writer.join();
  std::string error;
  if (!muxer->close(error))
    fail(File::RESULT_AVI, error);
  if (csv != nullptr && std::fclose(csv) != 0)
    fail(File::TRACK_CSV, std::strerror(errno));
  csv = nullptr;
}

std::vector<std::string> OutputWriter::takeFailures() {
  std::vector<std::string> taken;
  if (!failuresWaiting)
    return taken;
  const std::lock_guard<std::mutex> hold(lock);
  taken.swap(failures);
  failuresWaiting = false;
  return taken;
}

OutputWriter::Slot* OutputWriter::firstWaiting() {
  for (std::size_t i = 0; i < used; ++i) {
    Slot& slot = slots[(head + i) % slots.size()];
    if (slot.state == SlotState::WAITING)
      return &slot;
  }
  return nullptr;
}

bool OutputWriter::frontEncoded() const {
  return used > 0 && slots[head].state == SlotState::ENCODED;
}

void OutputWriter::encodeLoop() {
  PictureEncoder encoder;
  std::unique_lock<std::mutex> hold(lock);
  for (;;) {
    Slot* slot = firstWaiting();
    // Nothing is filled once closing is set: the tracking thread has stopped.
    if (slot == nullptr && closing)
      return;
    if (slot == nullptr) {
      pictureQueued.wait(hold);
      continue;
    }
    slot->state = SlotState::ENCODING;
    const cv::Size size = videoSize;
    hold.unlock();
    slot->encoded =
        !videoFailed && encodeFitted(encoder, slot->picture, size, slot->jpeg, slot->error);
    hold.lock();
    slot->state = SlotState::ENCODED;
    outputReady.notify_one();
  }
}

void OutputWriter::writeLoop() {
  std::vector<Row> batch;
  batch.reserve(rowCapacity);
  std::unique_lock<std::mutex> hold(lock);
  for (;;) {
    outputReady.wait(hold,
                     [this] { return !rows.empty() || frontEncoded() || (closing && used == 0); });
    if (rows.empty() && !frontEncoded())
      return;
    batch.swap(rows);
    const Slot* front = frontEncoded() ? &slots[head] : nullptr;
    const cv::Size size = videoSize;
    hold.unlock();
    writeRows(batch);
    batch.clear();
    if (front != nullptr)
      writePicture(*front, size);
    hold.lock();
    if (front != nullptr) {
      slots[head].state = SlotState::FREE;
      head = (head + 1) % slots.size();
      --used;
    }
    spaceFreed.notify_all();
  }
}

void OutputWriter::writeRows(const std::vector<Row>& batch) {
  if (batch.empty() || csv == nullptr)
    return;
  for (const Row& queued : batch) {
    const TrackStep& step = queued.step;
    std::fprintf(csv, "%ld,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%.9g,%.9g,%.9g,%.9g,%.9g,%d,%.4f\n",
                 queued.frameIndex, step.measured.x, step.measured.y, step.predicted.x,
                 step.predicted.y, step.corrected.x, step.corrected.y, step.window.x, step.window.y,
                 step.window.width, step.window.height, step.box.center.x, step.box.center.y,
                 step.box.size.width, step.box.size.height, step.box.angle, step.lost ? 1 : 0,
                 step.confidence);
  }
  // Flushed each time, so that the rows so far are in the file whatever happens.
  if (std::fflush(csv) != 0 || std::ferror(csv) != 0) {
    const int cause = errno;
    std::fclose(csv);
    csv = nullptr;
    fail(File::TRACK_CSV, std::strerror(cause));
  }
}

void OutputWriter::writePicture(const Slot& slot, cv::Size size) {
  if (videoFailed)
    return;
  std::string error = slot.error;
  const bool written = slot.encoded &&
                       (muxer->isOpen() || muxer->open(videoPath, size, rate, error)) &&
                       muxer->write(slot.jpeg, error);
  if (!written)
    fail(File::RESULT_AVI, error);
}

void OutputWriter::fail(File file, const std::string& why) {
  const std::lock_guard<std::mutex> hold(lock);
  const bool video = file == File::RESULT_AVI;
  if (video ? videoFailed.load() : csvFailed)
    return;
  if (video)
    videoFailed = true;
  else
    csvFailed = true;
  failures.push_back("cannot write '" + (video ? videoPath : csvPath) + "': " + why);
  failuresWaiting = true;
}

} // namespace objtrack
