#include "output/pictureFiles.h"

#include "colour/poolOrder.h"

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <jpeglib.h>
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
  auto* const failure = reinterpret_cast<JpegFailure*>(codec->err);
  codec->err->format_message(codec, failure->message);
  std::longjmp(failure->back, 1);
}

// Kept out of encodeJpeg so that no object with a destructor lives across
// the setjmp.
bool compress(jpeg_compress_struct& codec, const cv::Mat& bgr, int quality, unsigned char*& data,
              unsigned long& size) {
  auto* const failure = reinterpret_cast<JpegFailure*>(codec.err);
  if (setjmp(failure->back) != 0)
    return false;
  jpeg_create_compress(&codec);
  jpeg_mem_dest(&codec, &data, &size);
  codec.image_width = static_cast<JDIMENSION>(bgr.cols);
  codec.image_height = static_cast<JDIMENSION>(bgr.rows);
  codec.input_components = 3;
  codec.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&codec);
  jpeg_set_quality(&codec, quality, TRUE);
  jpeg_start_compress(&codec, TRUE);
  while (codec.next_scanline < codec.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(bgr.ptr<uchar>(static_cast<int>(codec.next_scanline)));
    jpeg_write_scanlines(&codec, &row, 1);
  }
  jpeg_finish_compress(&codec);
  return true;
}

// trajectory.png is deflated in bands of rows on several cores, each band a
// deflate stream of its own that ends on a byte boundary (a sync flush), so
// that the bands one after the other make the one zlib stream a PNG holds.
// Fast rather than small, as OpenCV's writer makes them: level 1, RLE and the
// sub filter. The bands depend on the picture's size only, so the file does
// not depend on the number of threads.
constexpr int mostBands = 64;
constexpr int fewestBandRows = 8;
constexpr std::size_t idatPiece = std::size_t{1} << 20;

struct PngBand {
  std::vector<Bytef> deflated;
  uLong adler = 0;
  uLong length = 0;
  bool deflatedWhole = false;
};

// Each row as PNG filters it before deflating: the filter's byte (sub), then
// the RGB bytes less those of the pixel on their left.
void filterRows(const cv::Mat& bgr, cv::Range rows, std::vector<Bytef>& filtered) {
  const std::size_t rowBytes = 1 + 3 * static_cast<std::size_t>(bgr.cols);
  filtered.resize(rowBytes * static_cast<std::size_t>(rows.size()));
  Bytef* out = filtered.data();
  for (int y = rows.start; y < rows.end; ++y) {
    const uchar* pixel = bgr.ptr<uchar>(y);
    *out++ = 1;
    uchar left[3] = {0, 0, 0};
    for (int x = 0; x < bgr.cols; ++x, pixel += 3)
      for (int c = 0; c < 3; ++c) {
        const uchar value = pixel[2 - c];
        *out++ = static_cast<Bytef>(value - left[c]);
        left[c] = value;
      }
  }
}

// One raw deflate stream at the settings above, reset from band to band, so
// that its quarter megabyte of state is taken once a thread, not once a band.
class BandDeflater {
public:
  BandDeflater()
      : ready(deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, -MAX_WBITS, 8, Z_RLE) == Z_OK) {}
  BandDeflater(const BandDeflater&) = delete;
  BandDeflater& operator=(const BandDeflater&) = delete;
  ~BandDeflater() {
    if (ready)
      deflateEnd(&stream);
  }

  void deflateInto(const std::vector<Bytef>& filtered, bool last, PngBand& band) {
    band.length = static_cast<uLong>(filtered.size());
    band.adler =
        adler32(adler32(0, Z_NULL, 0), filtered.data(), static_cast<uInt>(filtered.size()));
    if (!ready || deflateReset(&stream) != Z_OK)
      return;
    // The bound holds for a finished stream; a sync flush adds at most 5 bytes.
    band.deflated.resize(deflateBound(&stream, band.length) + 16);
    stream.next_in = const_cast<Bytef*>(filtered.data());
    stream.avail_in = static_cast<uInt>(filtered.size());
    stream.next_out = band.deflated.data();
    stream.avail_out = static_cast<uInt>(band.deflated.size());
    const int result = deflate(&stream, last ? Z_FINISH : Z_SYNC_FLUSH);
    band.deflatedWhole = last ? result == Z_STREAM_END
                              : result == Z_OK && stream.avail_in == 0 && stream.avail_out != 0;
    band.deflated.resize(stream.total_out);
  }

private:
  z_stream stream{};
  bool ready;
};

// The picture is written before the bands read it, and the bands before the
// file is put together from them.
std::vector<PngBand> deflatedBands(const cv::Mat& bgr) {
  const int bandRows = std::max(fewestBandRows, (bgr.rows + mostBands - 1) / mostBands);
  const int count = std::max(1, (bgr.rows + bandRows - 1) / bandRows);
  std::vector<PngBand> bands(static_cast<std::size_t>(count));
  const auto deflateRange = [&](const cv::Range& range) {
    takenOver(bands.data());
    BandDeflater deflater;
    std::vector<Bytef> filtered;
    for (int i = range.start; i < range.end; ++i) {
      filterRows(bgr, cv::Range(i * bandRows, std::min(bgr.rows, (i + 1) * bandRows)), filtered);
      deflater.deflateInto(filtered, i == count - 1, bands[static_cast<std::size_t>(i)]);
    }
    handedOver(bands.data());
  };
  handedOver(bands.data());
  cv::parallel_for_(cv::Range(0, count), deflateRange, std::min(count, cv::getNumThreads()));
  takenOver(bands.data());
  return bands;
}

void appendBigEndian(std::vector<Bytef>& bytes, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    bytes.push_back(static_cast<Bytef>(value >> shift));
}

bool writeChunk(std::FILE* file, const char* type, const Bytef* data, std::size_t size) {
  std::vector<Bytef> head;
  appendBigEndian(head, static_cast<std::uint32_t>(size));
  head.insert(head.end(), type, type + 4);
  uLong crc = crc32(crc32(0, Z_NULL, 0), head.data() + 4, 4);
  if (size > 0) // crc32 of a null buffer starts over
    crc = crc32(crc, data, static_cast<uInt>(size));
  std::vector<Bytef> tail;
  appendBigEndian(tail, static_cast<std::uint32_t>(crc));
  return std::fwrite(head.data(), 1, head.size(), file) == head.size() &&
         (size == 0 || std::fwrite(data, 1, size, file) == size) &&
         std::fwrite(tail.data(), 1, tail.size(), file) == tail.size();
}

std::vector<Bytef> pngHeader(const cv::Mat& bgr) {
  std::vector<Bytef> header;
  appendBigEndian(header, static_cast<std::uint32_t>(bgr.cols));
  appendBigEndian(header, static_cast<std::uint32_t>(bgr.rows));
  // 8 bits, RGB, deflate, the adaptive filters, no interlace.
  header.insert(header.end(), {8, 2, 0, 0, 0});
  return header;
}

// The zlib stream: its header (deflate, 32 kB window, fastest), the bands,
// and the Adler-32 of all the filtered rows.
bool zlibStream(const std::vector<PngBand>& bands, std::vector<Bytef>& stream) {
  stream = {0x78, 0x01};
  uLong adler = adler32(0, Z_NULL, 0);
  for (const PngBand& band : bands) {
    if (!band.deflatedWhole)
      return false;
    stream.insert(stream.end(), band.deflated.begin(), band.deflated.end());
    adler = adler32_combine(adler, band.adler, static_cast<z_off_t>(band.length));
  }
  appendBigEndian(stream, static_cast<std::uint32_t>(adler));
  return true;
}

bool writePngFile(std::FILE* file, const cv::Mat& bgr, const std::vector<Bytef>& stream) {
  static const Bytef signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  bool written = std::fwrite(signature, 1, sizeof signature, file) == sizeof signature;
  const std::vector<Bytef> header = pngHeader(bgr);
  written = written && writeChunk(file, "IHDR", header.data(), header.size());
  for (std::size_t at = 0; written && at < stream.size(); at += idatPiece)
    written = writeChunk(file, "IDAT", stream.data() + at, std::min(idatPiece, stream.size() - at));
  return written && writeChunk(file, "IEND", nullptr, 0);
}

} // namespace

bool encodeJpeg(const cv::Mat& bgr, int quality, std::vector<std::uint8_t>& jpeg,
                std::string& error) {
  CV_Assert(bgr.type() == CV_8UC3);
  jpeg_compress_struct codec{};
  JpegFailure failure;
  codec.err = jpeg_std_error(&failure.manager);
  failure.manager.error_exit = onJpegFailure;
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
  CV_Assert(bgr.type() == CV_8UC3 && !bgr.empty());
  std::vector<Bytef> stream;
  if (!zlibStream(deflatedBands(bgr), stream)) {
    error = "cannot write '" + path + "': zlib refuses a picture of " + std::to_string(bgr.cols) +
            " x " + std::to_string(bgr.rows);
    return false;
  }
  std::FILE* const file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    error = "cannot write '" + path + "': " + std::strerror(errno);
    return false;
  }
  const bool written = writePngFile(file, bgr, stream) && std::fflush(file) == 0;
  const int savedErrno = errno;
  const bool closed = std::fclose(file) == 0;
  if (written && closed)
    return true;
  error = "cannot write '" + path + "': " + std::strerror(written ? errno : savedErrno);
  return false;
}

} // namespace objtrack
