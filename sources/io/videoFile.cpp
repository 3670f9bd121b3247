#include "io/videoFile.h"

#include <opencv2/core.hpp>

#include <cmath>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

namespace objtrack {

namespace {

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

struct VideoFileSource::Decoder {
  Decoder() = default;
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;
  ~Decoder() {
    sws_freeContext(scaler);
    av_frame_free(&picture);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
  }

  bool open(const std::string& path);
  bool nextPicture();
  void toBgr(cv::Mat& bgr);

  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* picture = nullptr;
  SwsContext* scaler = nullptr;
  int stream = -1;
  int quarterTurns = 0;
  bool draining = false;
  cv::Mat stored; // the picture as stored, before a turn
};

bool VideoFileSource::Decoder::open(const std::string& path) {
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0 ||
      avformat_find_stream_info(format, nullptr) < 0)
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
  codec->thread_count = 0; // as many as FFmpeg finds cores for
  if (avcodec_open2(codec, decoderCodec, nullptr) < 0)
    return false;
  quarterTurns = quarterTurnsOf(format->streams[stream]);
  return true;
}

// The next decoded picture into `picture`; false at the end of the stream or
// at a packet the decoder refuses.
bool VideoFileSource::Decoder::nextPicture() {
  for (;;) {
    const int received = avcodec_receive_frame(codec, picture);
    if (received == 0)
      return true;
    if (received != AVERROR(EAGAIN) || draining)
      return false;
    if (av_read_frame(format, packet) < 0) {
      draining = true; // the decoder still holds the last pictures
      avcodec_send_packet(codec, nullptr);
      continue;
    }
    const bool ours = packet->stream_index == stream;
    const int sent = ours ? avcodec_send_packet(codec, packet) : 0;
    av_packet_unref(packet);
    if (sent < 0 && sent != AVERROR(EAGAIN))
      return false;
  }
}

void VideoFileSource::Decoder::toBgr(cv::Mat& bgr) {
  const int width = picture->width;
  const int height = picture->height;
  scaler =
      sws_getCachedContext(scaler, width, height, static_cast<AVPixelFormat>(picture->format),
                           width, height, AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr);
  cv::Mat& target = quarterTurns == 0 ? bgr : stored;
  target.create(height, width, CV_8UC3);
  uint8_t* const planes[4] = {target.data, nullptr, nullptr, nullptr};
  const int strides[4] = {static_cast<int>(target.step), 0, 0, 0};
  sws_scale(scaler, picture->data, picture->linesize, 0, height, planes, strides);
  av_frame_unref(picture);
  if (quarterTurns != 0) {
    static constexpr int turn[] = {0, cv::ROTATE_90_CLOCKWISE, cv::ROTATE_180,
                                   cv::ROTATE_90_COUNTERCLOCKWISE};
    cv::rotate(stored, bgr, turn[quarterTurns]);
  }
}

VideoFileSource::VideoFileSource(std::string path) : path(std::move(path)) {}

VideoFileSource::~VideoFileSource() = default;

bool VideoFileSource::open() {
  silenceFfmpeg();
  framesRead = 0;
  auto opening = std::make_unique<Decoder>();
  decoder = opening->open(path) ? std::move(opening) : nullptr;
  return decoder != nullptr;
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
  if (!decoder || !decoder->nextPicture()) {
    frame.release();
    return false;
  }
  decoder->toBgr(frame);
  ++framesRead;
  return true;
}

} // namespace objtrack
