#include "io/videoFile.h"

#include "io/stopSignals.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

namespace objtrack {

namespace {

// FFmpeg's own choice is a frame thread for every core and one more, each
// with a copy of the decoder's state to clear at every open (about 30 MB at
// 16); beyond 8 the runs measured no faster, only more in each other's way.
int decoderThreads() {
  constexpr int mostThreads = 8;
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  return cores > 0 ? std::min(cores, mostThreads) : 0;
}

// The program reports a file it cannot read in one line of its own.
void silenceFfmpeg() { av_log_set_level(AV_LOG_QUIET); }

// Quarter turns clockwise of the stored picture that the file's display
// matrix asks for, as cv::VideoCapture turns it (and so objtrack did).
int quarterTurnsOf(const AVStream* stream) {
  const auto* matrix = reinterpret_cast<const int32_t*>(
      av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr));
  if (matrix == nullptr)
    return 0;
  const double degrees = av_display_rotation_get(matrix);
  if (!std::isfinite(degrees)) // a matrix that is no rotation
    return 0;
  const long turns = std::lround(degrees / 90.0);
  return static_cast<int>(((turns % 4) + 4) % 4);
}

} // namespace

// Decodes on a thread of its own, a few pictures ahead, while the reader
// converts the last one to BGR: conversion takes a third of the reading, and
// the two overlap.
struct VideoFileSource::Decoder {
  Decoder() = default;
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;
  ~Decoder() {
    stop();
    for (AVFrame* kept : ready)
      av_frame_free(&kept);
    for (AVFrame* kept : spares)
      av_frame_free(&kept);
    sws_freeContext(scaler);
    av_frame_free(&picture);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
  }

  bool open(const std::string& path);
  void start();
  // The next picture, owned by the caller until handed back; null at the end.
  AVFrame* take();
  void handBack(AVFrame* used);
  // False for a picture libswscale cannot convert (no size or no format).
  bool toBgr(const AVFrame& decoded, cv::Mat& bgr);

  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  int stream = -1;
  int quarterTurns = 0;

private:
  static constexpr std::size_t picturesAhead = 3;

  bool nextPicture();
  void decodeLoop();
  void stop();

  AVPacket* packet = nullptr;
  AVFrame* picture = nullptr;
  SwsContext* scaler = nullptr;
  bool draining = false;
  cv::Mat stored; // the picture as stored, before a turn

  std::mutex lock;
  std::condition_variable changed;
  std::deque<AVFrame*> ready;   // decoded, in order
  std::vector<AVFrame*> spares; // handed back, to decode into again
  bool ended = false;
  bool stopping = false;
  std::thread decoder;
};

// The path is a file's, never a URL: a name such as "concat:a|b" or a
// playlist inside the file could otherwise make FFmpeg open other files or
// the network.
bool VideoFileSource::Decoder::open(const std::string& path) {
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  const int opened = avformat_open_input(&format, ("file:" + path).c_str(), nullptr, &options);
  av_dict_free(&options);
  if (opened < 0 || avformat_find_stream_info(format, nullptr) < 0)
    return false;
  const AVCodec* decoderCodec = nullptr;
  stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoderCodec, 0);
  if (stream < 0 || decoderCodec == nullptr)
    return false;
  codec = avcodec_alloc_context3(decoderCodec);
  packet = av_packet_alloc();
  picture = av_frame_alloc();
  if (codec == nullptr || packet == nullptr || picture == nullptr ||
      avcodec_parameters_to_context(codec, format->streams[stream]->codecpar) < 0)
    return false;
  codec->thread_count = decoderThreads();
  if (avcodec_open2(codec, decoderCodec, nullptr) < 0)
    return false;
  quarterTurns = quarterTurnsOf(format->streams[stream]);
  return true;
}

// The next decoded picture into `picture`; false at the end of the stream.
// A packet or picture the decoder refuses is skipped, as damaged files have.
bool VideoFileSource::Decoder::nextPicture() {
  for (;;) {
    const int received = avcodec_receive_frame(codec, picture);
    if (received == 0)
      return true;
    if (received == AVERROR_EOF)
      return false;
    if (received != AVERROR(EAGAIN))
      continue;
    if (draining)
      return false;
    if (av_read_frame(format, packet) < 0) {
      draining = true; // the decoder still holds the last pictures
      avcodec_send_packet(codec, nullptr);
      continue;
    }
    if (packet->stream_index == stream)
      avcodec_send_packet(codec, packet);
    av_packet_unref(packet);
  }
}

void VideoFileSource::Decoder::start() {
  const StopSignalsBlocked blocked;
  decoder = std::thread(&Decoder::decodeLoop, this);
}

void VideoFileSource::Decoder::decodeLoop() {
  std::unique_lock<std::mutex> hold(lock);
  for (;;) {
    changed.wait(hold, [this] { return stopping || ready.size() < picturesAhead; });
    if (stopping)
      return;
    AVFrame* target = nullptr;
    if (!spares.empty()) {
      target = spares.back();
      spares.pop_back();
    }
    hold.unlock();
    const bool decoded = nextPicture();
    if (decoded && target == nullptr)
      target = av_frame_alloc();
    if (target != nullptr && decoded)
      av_frame_move_ref(target, picture);
    hold.lock();
    if (!decoded || target == nullptr) {
      if (target != nullptr)
        spares.push_back(target);
      ended = true;
      changed.notify_all();
      return;
    }
    ready.push_back(target);
    changed.notify_all();
  }
}

AVFrame* VideoFileSource::Decoder::take() {
  std::unique_lock<std::mutex> hold(lock);
  changed.wait(hold, [this] { return !ready.empty() || ended; });
  if (ready.empty())
    return nullptr;
  AVFrame* const next = ready.front();
  ready.pop_front();
  changed.notify_all();
  return next;
}

void VideoFileSource::Decoder::handBack(AVFrame* used) {
  av_frame_unref(used);
  const std::lock_guard<std::mutex> hold(lock);
  spares.push_back(used);
}

void VideoFileSource::Decoder::stop() {
  if (!decoder.joinable())
    return;
  {
    const std::lock_guard<std::mutex> hold(lock);
    stopping = true;
  }
  changed.notify_all();
  decoder.join();
}

bool VideoFileSource::Decoder::toBgr(const AVFrame& decoded, cv::Mat& bgr) {
  const int width = decoded.width;
  const int height = decoded.height;
  scaler =
      sws_getCachedContext(scaler, width, height, static_cast<AVPixelFormat>(decoded.format), width,
                           height, AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr);
  if (scaler == nullptr)
    return false;
  cv::Mat& target = quarterTurns == 0 ? bgr : stored;
  target.create(height, width, CV_8UC3);
  uint8_t* const planes[4] = {target.data, nullptr, nullptr, nullptr};
  const int strides[4] = {static_cast<int>(target.step), 0, 0, 0};
  sws_scale(scaler, decoded.data, decoded.linesize, 0, height, planes, strides);
  if (quarterTurns != 0) {
    static constexpr int turn[] = {0, cv::ROTATE_90_CLOCKWISE, cv::ROTATE_180,
                                   cv::ROTATE_90_COUNTERCLOCKWISE};
    cv::rotate(stored, bgr, turn[quarterTurns]);
  }
  return true;
}

VideoFileSource::VideoFileSource(std::string path) : path(std::move(path)) {}

VideoFileSource::~VideoFileSource() = default;

bool VideoFileSource::open() {
  silenceFfmpeg();
  framesRead = 0;
  auto opening = std::make_unique<Decoder>();
  if (!opening->open(path)) {
    decoder.reset();
    return false;
  }
  opening->start();
  decoder = std::move(opening);
  return true;
}

double VideoFileSource::fps() const {
  if (!decoder)
    return 0;
  AVStream* const stream = decoder->format->streams[decoder->stream];
  const AVRational rate = av_guess_frame_rate(decoder->format, stream, nullptr);
  return rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0;
}

double VideoFileSource::frameCount() const {
  if (!decoder)
    return 0;
  const AVStream* const stream = decoder->format->streams[decoder->stream];
  if (stream->nb_frames > 0)
    return static_cast<double>(stream->nb_frames);
  // Containers that keep no count: the duration at the frame rate.
  const double seconds = decoder->format->duration > 0
                             ? static_cast<double>(decoder->format->duration) / AV_TIME_BASE
                             : 0;
  return std::floor(seconds * fps() + 0.5);
}

bool VideoFileSource::read(cv::Mat& frame) {
  for (AVFrame* decoded = decoder ? decoder->take() : nullptr; decoded != nullptr;
       decoded = decoder->take()) {
    const bool converted = decoder->toBgr(*decoded, frame);
    decoder->handBack(decoded);
    if (converted) {
      ++framesRead;
      return true;
    }
  }
  frame.release();
  return false;
}

} // namespace objtrack
