/*
 * Compresses BGR pictures to JPEG with FFmpeg's Motion JPEG encoder and stores such pictures in an
 * AVI file. The two halves share no state: the encoder fills a byte vector, and the muxer takes
 * one and stamps it with its place in the sequence. Each keeps its FFmpeg objects in a private
 * struct that is stored only once fully opened, so a failed opening leaves nothing half-built
 * behind. The muxer needs open(), then write() for each picture in order, then close(). FFmpeg
 * failures come back as false and a text.
 */
#include "io/mjpegAvi.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libswscale/swscale.h>
}

namespace objtrack {

namespace {

// FFmpeg's quantiser scale, 2 (finest) to 31: pictures as fine as those
// OpenCV's writer made.
constexpr int quantiserScale = 2;
// The largest numerator or denominator av_d2q may use for the frame rate: 29.97 becomes 2997/100.
constexpr int rateAccuracy = 100000;

std::string ffmpegError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

} // namespace

// Owns the FFmpeg objects. Their free functions accept null, so a Codec whose open() stopped
// halfway can still be destroyed.
struct MjpegEncoder::Codec {
  Codec() = default;
  Codec(const Codec&) = delete;
  Codec& operator=(const Codec&) = delete;
  ~Codec() {
    sws_freeContext(scaler);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
  }

  bool open(cv::Size pictureSize, std::string& error);
  bool convert(const cv::Mat& bgr, std::string& error);

  AVCodecContext* context = nullptr;
  SwsContext* scaler = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  cv::Size size;
};

bool MjpegEncoder::Codec::open(cv::Size pictureSize, std::string& error) {
  const AVCodec* mjpeg = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
  if (mjpeg == nullptr) {
    error = "FFmpeg has no Motion JPEG encoder";
    return false;
  }
  context = avcodec_alloc_context3(mjpeg);
  frame = av_frame_alloc();
  packet = av_packet_alloc();
  if (context == nullptr || frame == nullptr || packet == nullptr) {
    error = ffmpegError(AVERROR(ENOMEM));
    return false;
  }
  size = pictureSize;
  context->width = size.width;
  context->height = size.height;
  // Full-range 4:2:0, as JPEG pictures are; the encoder's frames each stand
  // alone, so its time base is only a formality.
  context->pix_fmt = AV_PIX_FMT_YUV420P;
  context->color_range = AVCOL_RANGE_JPEG;
  context->time_base = AVRational{1, 1};
  context->thread_count = 1; // the pictures themselves are spread over threads
  // This flag selects a fixed quantiser instead of a bit rate. global_quality is in lambda units,
  // hence the FF_QP2LAMBDA factor.
  context->flags |= AV_CODEC_FLAG_QSCALE;
  context->global_quality = FF_QP2LAMBDA * quantiserScale;
  int code = avcodec_open2(context, mjpeg, nullptr);
  if (code < 0) {
    error = "the Motion JPEG encoder refuses " + std::to_string(size.width) + " x " +
            std::to_string(size.height) + ": " + ffmpegError(code);
    return false;
  }
  frame->format = context->pix_fmt;
  frame->width = size.width;
  frame->height = size.height;
  frame->color_range = AVCOL_RANGE_JPEG;
  code = av_frame_get_buffer(frame, 0);
  if (code < 0) {
    error = ffmpegError(code);
    return false;
  }
  scaler = sws_getContext(size.width, size.height, AV_PIX_FMT_BGR24, size.width, size.height,
                          AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (scaler == nullptr) {
    error = "FFmpeg cannot convert BGR pictures to YUV";
    return false;
  }
  // YUV420P does not itself say which range it holds, and swscale would write the limited one. The
  // two 1s ask for full range on both sides, matching the color_range given to the encoder; 0
  // leaves brightness alone, and 1 << 16 is 1.0 in 16.16 fixed point for contrast and saturation.
  const int* coefficients = sws_getCoefficients(SWS_CS_ITU601);
  sws_setColorspaceDetails(scaler, coefficients, 1, coefficients, 1, 0, 1 << 16, 1 << 16);
  return true;
}

bool MjpegEncoder::Codec::convert(const cv::Mat& bgr, std::string& error) {
  // The encoder may still hold a reference to the buffers of the previous picture; this gives the
  // frame new ones in that case, so that the conversion does not overwrite them.
  const int code = av_frame_make_writable(frame);
  if (code < 0) {
    error = ffmpegError(code);
    return false;
  }
  const std::uint8_t* const planes[] = {bgr.data};
  const int steps[] = {static_cast<int>(bgr.step)};
  sws_scale(scaler, planes, steps, 0, bgr.rows, frame->data, frame->linesize);
  return true;
}

MjpegEncoder::MjpegEncoder() = default;

MjpegEncoder::~MjpegEncoder() = default;

bool MjpegEncoder::encode(const cv::Mat& bgr, std::vector<std::uint8_t>& jpeg,
                          std::string& error) {
  CV_Assert(bgr.type() == CV_8UC3);
  // The first picture fixes the size for the encoder's lifetime. A Codec that fails to open is
  // dropped, so the next call tries again from the start.
  if (!codec) {
    auto opened = std::make_unique<Codec>();
    if (!opened->open(bgr.size(), error))
      return false;
    codec = std::move(opened);
  }
  CV_Assert(bgr.size() == codec->size);
  if (!codec->convert(bgr, error))
    return false;
  // Motion JPEG has no dependence between pictures and the codec runs on one thread, so each frame
  // sent gives its packet at once. A receive that wants more input would count as a failure here.
  int code = avcodec_send_frame(codec->context, codec->frame);
  if (code >= 0)
    code = avcodec_receive_packet(codec->context, codec->packet);
  if (code < 0) {
    error = "the Motion JPEG encoder failed: " + ffmpegError(code);
    return false;
  }
  // The bytes are copied out before the packet is unreferenced, as it is reused for the next
  // picture.
  jpeg.assign(codec->packet->data, codec->packet->data + codec->packet->size);
  av_packet_unref(codec->packet);
  return true;
}

// Owns the file and the muxer's objects; stream belongs to context and is freed with it. The
// destructor closes the file without a trailer, which serves an open() that fails midway. After
// close() pb is null, so it is not closed twice.
struct AviMuxer::Format {
  Format() = default;
  Format(const Format&) = delete;
  Format& operator=(const Format&) = delete;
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
  // A destructor has no way to report a failed trailer; a caller who needs to know calls close()
  // first.
  std::string ignored;
  close(ignored);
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
  const AVRational rate = av_d2q(framesPerSecond, rateAccuracy);
  made->frameTime = av_inv_q(rate);
  // Only a request: avformat_write_header may choose another time base, which is why frameTime is
  // kept separately and write() rescales from it.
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
  format = std::move(made);
  written = 0;
  return true;
}

// Needs a successful open() before it, since format is used unchecked.
bool AviMuxer::write(const std::vector<std::uint8_t>& jpeg, std::string& error) {
  AVPacket* packet = format->packet;
  // The muxer copies what it keeps of a packet it does not own.
  packet->data = const_cast<std::uint8_t*>(jpeg.data());
  packet->size = static_cast<int>(jpeg.size());
  packet->stream_index = format->stream->index;
  // written is the picture's index. At 25 pictures a second, index 50 is 2 seconds, which is 2000
  // in a stream time base of 1/1000.
  packet->pts = av_rescale_q(written, format->frameTime, format->stream->time_base);
  packet->dts = packet->pts;
  packet->duration = av_rescale_q(1, format->frameTime, format->stream->time_base);
  packet->flags = AV_PKT_FLAG_KEY;
  int code = av_write_frame(format->context, packet);
  av_packet_unref(packet);
  // Output is buffered, so a failed disk write may show only in pb->error while av_write_frame
  // reports success. It can therefore surface at a later picture than the one it hit.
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
  // The file is closed and format dropped even if the trailer fails, and the trailer's error is
  // the one reported. Closing flushes the buffer, so its result counts too. A second close() finds
  // no format and returns true.
  int code = av_write_trailer(format->context);
  const int closed = avio_closep(&format->context->pb);
  if (code >= 0)
    code = closed;
  format.reset();
  if (code < 0) {
    error = ffmpegError(code);
    return false;
  }
  return true;
}

} // namespace objtrack
