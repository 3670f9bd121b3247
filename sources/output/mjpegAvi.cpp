/*
 * Puts ready-made JPEG pictures into an AVI file through FFmpeg's libavformat, encoding nothing
 * itself. open sets up the container with one video stream and writes the header, write stamps a
 * picture with the number of those before it, and close writes the trailer and releases
 * everything. The muxer holds its Format only from a successful open until the next close, so a
 * null format means that there is no file to finish.
 */
#include "output/mjpegAvi.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

namespace objtrack {

namespace {

constexpr int rateAccuracy = 100000;

std::string ffmpegError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

} // namespace

struct AviMuxer::Format {
  Format() = default;
  Format(const Format&) = delete;
  Format& operator=(const Format&) = delete;
  // Also cleans up after the early returns of open, when members may still be null. The output is
  // closed first, since avformat_free_context does not close it.
  ~Format() {
    if (context != nullptr && context->pb != nullptr)
      avio_closep(&context->pb);
    avformat_free_context(context);
    av_packet_free(&packet);
  }

  AVFormatContext* context = nullptr;
  AVStream* stream = nullptr;
  AVPacket* packet = nullptr;
  AVRational frameTime{1, 30};
};

AviMuxer::AviMuxer() = default;

AviMuxer::~AviMuxer() {
  std::string ignored;
  AviMuxer::close(ignored);
}

bool AviMuxer::open(const std::string& path, cv::Size size, double framesPerSecond,
                    std::string& error) {
  auto made = std::make_unique<Format>();
  int code = avformat_alloc_output_context2(&made->context, nullptr, "avi", nullptr);
  made->packet = av_packet_alloc();
  if (code < 0 || made->packet == nullptr) {
    error = ffmpegError(code < 0 ? code : AVERROR(ENOMEM));
    return false;
  }
  made->stream = avformat_new_stream(made->context, nullptr);
  if (made->stream == nullptr) {
    error = ffmpegError(AVERROR(ENOMEM));
    return false;
  }
  AVCodecParameters* parameters = made->stream->codecpar;
  parameters->codec_type = AVMEDIA_TYPE_VIDEO;
  parameters->codec_id = AV_CODEC_ID_MJPEG;
  parameters->width = size.width;
  parameters->height = size.height;
  parameters->format = AV_PIX_FMT_YUVJ420P;
  parameters->color_range = AVCOL_RANGE_JPEG;
  // A fraction with terms up to rateAccuracy: 29.97 becomes 2997/100, so a frame lasts 100/2997 s.
  const AVRational rate = av_d2q(framesPerSecond, rateAccuracy);
  made->frameTime = av_inv_q(rate);
  made->stream->time_base = made->frameTime;
  made->stream->avg_frame_rate = rate;
  made->stream->r_frame_rate = rate;
  // "file:" keeps a colon in the folder's name from being read as a protocol.
  code = avio_open(&made->context->pb, ("file:" + path).c_str(), AVIO_FLAG_WRITE);
  if (code >= 0)
    code = avformat_write_header(made->context, nullptr);
  if (code < 0) {
    error = ffmpegError(code);
    return false;
  }
  // Kept only once the header is written, because the trailer that close writes needs one.
  format = std::move(made);
  written = 0;
  return true;
}

bool AviMuxer::write(const std::vector<std::uint8_t>& jpeg, std::string& error) {
  AVPacket* packet = format->packet;
  // The muxer copies what it keeps of a packet it does not own.
  packet->data = const_cast<std::uint8_t*>(jpeg.data());
  packet->size = static_cast<int>(jpeg.size());
  packet->stream_index = format->stream->index;
  // Rescaled because avformat_write_header may have changed the stream's time base.
  packet->pts = av_rescale_q(written, format->frameTime, format->stream->time_base);
  packet->dts = packet->pts;
  packet->duration = av_rescale_q(1, format->frameTime, format->stream->time_base);
  packet->flags = AV_PKT_FLAG_KEY;
  int code = av_write_frame(format->context, packet);
  av_packet_unref(packet);
  // Output is buffered, so a failed write to the file may show only here.
  if (code >= 0 && format->context->pb->error < 0)
    code = format->context->pb->error;
  if (code < 0) {
    error = ffmpegError(code);
    return false;
  }
  ++written;
  return true;
}

bool AviMuxer::close(std::string& error) {
  if (!format)
    return true;
  int code = av_write_trailer(format->context);
  const int closed = avio_closep(&format->context->pb);
  if (code >= 0)
    code = closed;
  // Released on failure too, so that a later close, such as the destructor's, does nothing.
  format.reset();
  if (code < 0) {
    error = ffmpegError(code);
    return false;
  }
  return true;
}

} // namespace objtrack
