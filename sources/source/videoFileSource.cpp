#include "source/videoFileSource.h"

#include "platform/stopSignals.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <iterator>
#include <mutex>
#include <poll.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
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

// What the decoder holds of pictures, between its frame threads and those it
// decoded ahead, is kept about this size: a few pictures of any usual size,
// one of 16 000 x 16 000.
constexpr double decoderBytes = 512.0 * 1024 * 1024;
constexpr std::size_t mostPicturesAhead = 3;

// A decoded picture's bytes at most (4:4:4 of 8 bits, and alpha).
double pictureBytes(const AVCodecParameters& stream) {
  return 4.0 * std::max(stream.width, 1) * std::max(stream.height, 1);
}

// How many of the pictures fit decoderBytes; from 1 to most.
std::size_t picturesFitting(const AVCodecParameters& stream, std::size_t most) {
  const double fitting = std::floor(decoderBytes / pictureBytes(stream));
  return static_cast<std::size_t>(std::clamp(fitting, 1.0, static_cast<double>(most)));
}

// FFmpeg's own choice is a frame thread for every core and one more, each
// with a copy of the decoder's state to clear at every open (about 30 MB at
// 16); beyond 8 the runs measured no faster, only more in each other's way.
// Each holds a picture of its own: fewer for huge pictures.
int decoderThreads(const AVCodecParameters& stream) {
  constexpr std::size_t mostThreads = 8;
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  if (cores <= 0)
    return 0;
  return static_cast<int>(
      picturesFitting(stream, std::min(static_cast<std::size_t>(cores), mostThreads)));
}

bool withinLargestFrame(int width, int height) {
  return width <= largestFrameSide && height <= largestFrameSide;
}

bool stopped(const std::atomic<int>* stop) { return stop != nullptr && stop->load() != 0; }

int interruptedByStop(void* stop) { return stopped(static_cast<const std::atomic<int>*>(stop)); }

// The file, opened here: FFmpeg reads it through these callbacks, so its name
// is never taken for a URL or a protocol. Opened without blocking and waited
// on in slices, so that a FIFO whose writer has not come, or has stopped,
// gives up when a stop signal comes.
struct FileInput {
  int fd = -1;
  const std::atomic<int>* stop = nullptr;
};

constexpr int waitSliceMs = 100;
constexpr int inputBufferBytes = 64 * 1024;

int readInput(void* opaque, uint8_t* buffer, int size) {
  const auto* input = static_cast<const FileInput*>(opaque);
  for (;;) {
    if (stopped(input->stop))
      return AVERROR_EXIT;
    pollfd wanted{input->fd, POLLIN, 0};
    const int ready = poll(&wanted, 1, waitSliceMs);
    if (ready < 0 && errno != EINTR)
      return AVERROR(errno);
    if (ready <= 0)
      continue;
    const ssize_t got = read(input->fd, buffer, static_cast<std::size_t>(size));
    if (got > 0)
      return static_cast<int>(got);
    if (got == 0)
      return AVERROR_EOF;
    if (errno != EAGAIN && errno != EINTR)
      return AVERROR(errno);
  }
}

int64_t seekInput(void* opaque, int64_t offset, int whence) {
  const auto* input = static_cast<const FileInput*>(opaque);
  if (whence == AVSEEK_SIZE) {
    struct stat info {};
    return fstat(input->fd, &info) == 0 ? static_cast<int64_t>(info.st_size) : AVERROR(errno);
  }
  const off_t at = lseek(input->fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
  return at < 0 ? AVERROR(errno) : static_cast<int64_t>(at);
}

std::string sizeRefusal(int width, int height) {
  return "its frames of " + std::to_string(width) + " x " + std::to_string(height) +
         " are larger than the " + std::to_string(largestFrameSide) + " pixels a side read";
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
  // Within a couple of degrees of a right angle, as players turn them; any
  // other angle (45, say) is no quarter turn, and the picture stays as stored.
  constexpr double nearRightAngle = 2.0;
  const double turns = std::round(degrees / 90.0);
  if (std::fabs(degrees - 90.0 * turns) > nearRightAngle)
    return 0;
  const long whole = static_cast<long>(turns);
  return static_cast<int>(((whole % 4) + 4) % 4);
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
    if (input != nullptr)
      av_freep(&input->buffer);
    avio_context_free(&input);
    if (file.fd >= 0)
      close(file.fd);
  }

  // False, and why in refusal when it is more than FFmpeg's refusing it.
  bool open(const std::string& path, const std::atomic<int>* stop, std::string& refusal);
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
  bool openInput(const std::string& path, AVDictionary*& options);
  bool findStreamInfo();
  std::size_t picturesAhead = mostPicturesAhead;

  bool nextPicture();
  void decodeLoop();
  void stop();

  FileInput file;
  AVIOContext* input = nullptr;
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

// A file through FileInput, and only in videoFileFormats().
bool VideoFileSource::Decoder::openInput(const std::string& path, AVDictionary*& options) {
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  av_dict_set(&options, "format_whitelist", videoFileFormats(), 0);
  file.fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  auto* const buffer = static_cast<unsigned char*>(av_malloc(inputBufferBytes));
  struct stat info {};
  const bool seekable = file.fd >= 0 && fstat(file.fd, &info) == 0 && S_ISREG(info.st_mode);
  if (buffer != nullptr)
    input = avio_alloc_context(buffer, inputBufferBytes, 0, &file, readInput, nullptr,
                               seekable ? seekInput : nullptr);
  if (input == nullptr) {
    av_free(buffer);
    return false;
  }
  if (file.fd < 0)
    return false;
  format->pb = input;
  format->flags |= AVFMT_FLAG_CUSTOM_IO;
  return avformat_open_input(&format, path.c_str(), nullptr, &options) >= 0;
}

// The streams' parameters, without decoding a picture larger than is read.
bool VideoFileSource::Decoder::findStreamInfo() {
  std::vector<AVDictionary*> options(format->nb_streams, nullptr);
  for (AVDictionary*& streamOptions : options)
    av_dict_set_int(&streamOptions, "max_pixels",
                    static_cast<int64_t>(largestFrameSide) * largestFrameSide, 0);
  const bool found = avformat_find_stream_info(format, options.data()) >= 0;
  for (AVDictionary*& streamOptions : options)
    av_dict_free(&streamOptions);
  return found;
}

bool VideoFileSource::Decoder::open(const std::string& path, const std::atomic<int>* stop,
                                    std::string& refusal) {
  file.stop = stop;
  format = avformat_alloc_context();
  if (format == nullptr)
    return false;
  format->interrupt_callback = {interruptedByStop, const_cast<std::atomic<int>*>(stop)};
  AVDictionary* options = nullptr;
  const bool opened = openInput(path, options);
  av_dict_free(&options);
  if (!opened)
    return false;
  // The container's sizes: a decoder that refuses a picture too large
  // leaves none of its own.
  std::vector<cv::Size> headerSizes;
  for (unsigned k = 0; k < format->nb_streams; ++k)
    headerSizes.emplace_back(format->streams[k]->codecpar->width,
                             format->streams[k]->codecpar->height);
  if (!findStreamInfo())
    return false;
  const AVCodec* decoderCodec = nullptr;
  stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoderCodec, 0);
  if (stream < 0 || decoderCodec == nullptr)
    return false;
  const AVCodecParameters& parameters = *format->streams[stream]->codecpar;
  const cv::Size header = static_cast<std::size_t>(stream) < headerSizes.size()
                              ? headerSizes[static_cast<std::size_t>(stream)]
                              : cv::Size();
  const cv::Size sizes[] = {header, cv::Size(parameters.width, parameters.height)};
  const auto tooLarge = std::find_if(std::begin(sizes), std::end(sizes), [](cv::Size size) {
    return !withinLargestFrame(size.width, size.height);
  });
  if (tooLarge != std::end(sizes)) {
    refusal = sizeRefusal(tooLarge->width, tooLarge->height);
    return false;
  }
  codec = avcodec_alloc_context3(decoderCodec);
  packet = av_packet_alloc();
  picture = av_frame_alloc();
  if (codec == nullptr || packet == nullptr || picture == nullptr ||
      avcodec_parameters_to_context(codec, &parameters) < 0)
    return false;
  codec->thread_count = decoderThreads(parameters);
  codec->max_pixels = static_cast<int64_t>(largestFrameSide) * largestFrameSide;
  picturesAhead = picturesFitting(parameters, mostPicturesAhead);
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
  if (!withinLargestFrame(width, height)) // max_pixels bounds the area only
    return false;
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

const char* videoFileFormats() {
  return "avi,matroska,webm,mov,mp4,m4a,3gp,3g2,mj2,mpeg,mpegts,mpegvideo,m4v,h261,h263,h264,"
         "hevc,vc1,dirac,obu,ivf,mjpeg,flv,ogg,asf,nut,dv,mxf,yuv4mpegpipe,gif,apng,bmp_pipe,"
         "dpx_pipe,exr_pipe,gif_pipe,j2k_pipe,jpeg_pipe,jpegls_pipe,jpegxl_pipe,pam_pipe,pbm_pipe,"
         "pcx_pipe,pfm_pipe,pgm_pipe,pgmyuv_pipe,png_pipe,ppm_pipe,qoi_pipe,sgi_pipe,sunrast_pipe,"
         "tiff_pipe,webp_pipe,xwd_pipe";
}

VideoFileSource::VideoFileSource(std::string path, const std::atomic<int>* stop)
    : path(std::move(path)), stop(stop) {}

VideoFileSource::~VideoFileSource() = default;

bool VideoFileSource::open() {
  silenceFfmpeg();
  framesRead = 0;
  refusal.clear();
  auto opening = std::make_unique<Decoder>();
  if (!opening->open(path, stop, refusal)) {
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
