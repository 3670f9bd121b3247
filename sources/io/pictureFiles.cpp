/*
 * Encodes 8-bit BGR pictures as JPEG into memory and as PNG into a file. Both C libraries report
 * fatal faults through a callback that must not return, so each callback stores the message and
 * jumps back into the helper, compress or compressPng, which then returns false. The public
 * functions own the library structures, release them on success and failure alike, and turn the
 * stored message into the caller's error text.
 */
#include "io/pictureFiles.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

namespace objtrack {

namespace {

// libjpeg reports a fault by calling error_exit, which must not return:
// jump back to the encoder's caller with the message.
struct JpegFailure {
  jpeg_error_mgr manager{};
  std::jmp_buf back{};
  char message[JMSG_LENGTH_MAX] = {};
};

void onJpegFailure(j_common_ptr codec) {
  // The cast holds because manager is the first member of JpegFailure and codec->err points to it.
  auto* const failure = reinterpret_cast<JpegFailure*>(codec->err);
  codec->err->format_message(codec, failure->message);
  std::longjmp(failure->back, 1);
}

// Kept out of encodeJpeg so that no object with a destructor lives across
// the setjmp.
bool compress(jpeg_compress_struct& codec, const cv::Mat& bgr, int quality, unsigned char*& data,
              unsigned long& size) {
  auto* const failure = reinterpret_cast<JpegFailure*>(codec.err);
  // Must come before the first libjpeg call that can fail, since onJpegFailure jumps to this
  // point.
  if (setjmp(failure->back) != 0)
    return false;
  jpeg_create_compress(&codec);
  jpeg_mem_dest(&codec, &data, &size);
  codec.image_width = static_cast<JDIMENSION>(bgr.cols);
  codec.image_height = static_cast<JDIMENSION>(bgr.rows);
  codec.input_components = 3;
  // With this libjpeg-turbo colour space the rows go in as OpenCV stores them, with no swap to
  // RGB.
  codec.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&codec);
  jpeg_set_quality(&codec, quality, TRUE);
  jpeg_start_compress(&codec, TRUE);
  // jpeg_write_scanlines advances next_scanline, which ends the loop.
  while (codec.next_scanline < codec.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(bgr.ptr<uchar>(static_cast<int>(codec.next_scanline)));
    jpeg_write_scanlines(&codec, &row, 1);
  }
  jpeg_finish_compress(&codec);
  return true;
}

struct PngFailure {
  std::jmp_buf back{};
  std::string message;
};

void onPngFailure(png_structp png, png_const_charp message) {
  auto* const failure = static_cast<PngFailure*>(png_get_error_ptr(png));
  failure->message = message;
  std::longjmp(failure->back, 1);
}

void onPngWarning(png_structp, png_const_charp) {}

bool compressPng(png_structp png, png_infop info, std::FILE* file, const cv::Mat& bgr) {
  auto* const failure = static_cast<PngFailure*>(png_get_error_ptr(png));
  if (setjmp(failure->back) != 0)
    return false;
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(bgr.cols), static_cast<png_uint_32>(bgr.rows), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // Fast rather than small, as OpenCV's writer makes them: a trajectory at
  // 1920 x 1080 takes tens of milliseconds instead of hundreds.
  png_set_compression_level(png, Z_BEST_SPEED);
  png_set_compression_strategy(png, Z_RLE);
  // Sub stores each byte minus the same channel of the pixel to its left, so flat areas become
  // runs of zeros, which Z_RLE packs well.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_write_info(png, info);
  // The header declares RGB; this has libpng swap the channels of each row as it is written.
  png_set_bgr(png);
  for (int y = 0; y < bgr.rows; ++y)
    png_write_row(png, bgr.ptr<png_byte>(y));
  png_write_end(png, info);
  return true;
}

} // namespace

bool encodeJpeg(const cv::Mat& bgr, int quality, std::vector<std::uint8_t>& jpeg,
                std::string& error) {
  // Any other picture type raises cv::Exception instead of filling error.
  CV_Assert(bgr.type() == CV_8UC3);
  jpeg_compress_struct codec{};
  JpegFailure failure;
  codec.err = jpeg_std_error(&failure.manager);
  failure.manager.error_exit = onJpegFailure;
  // A null buffer of size 0 makes jpeg_mem_dest allocate one and grow it as needed.
  unsigned char* data = nullptr;
  unsigned long size = 0;
  const bool encoded = compress(codec, bgr, quality, data, size);
  jpeg_destroy_compress(&codec);
  if (encoded)
    jpeg.assign(data, data + size);
  else
    error = std::string("the JPEG encoder refuses a picture of ") + std::to_string(bgr.cols) +
            " x " + std::to_string(bgr.rows) + ": " + failure.message;
  std::free(data);
  return encoded;
}

bool writePng(const std::string& path, const cv::Mat& bgr, std::string& error) {
  CV_Assert(bgr.type() == CV_8UC3);
  std::FILE* const file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    error = "cannot write '" + path + "': " + std::strerror(errno);
    return false;
  }
  PngFailure failure;
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, onPngFailure, onPngWarning);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  const bool compressed = info != nullptr && compressPng(png, info, file, bgr);
  png_destroy_write_struct(&png, &info);
  // Bytes may still sit in stdio's buffer after libpng finishes, so a full disk can show up only
  // here.
  const bool flushed = std::fflush(file) == 0 && std::ferror(file) == 0;
  // Taken before fclose, which may change errno.
  const int savedErrno = errno;
  const bool closed = std::fclose(file) == 0;
  if (compressed && flushed && closed)
    return true;
  error = "cannot write '" + path +
          "': " + (compressed ? std::string(std::strerror(savedErrno)) : failure.message);
  return false;
}

} // namespace objtrack
