// result.avi through FFmpeg's own libraries: pictures encoded to Motion JPEG
// by its mjpeg encoder, one encoder per thread so that several pictures are
// encoded at once, and their packets written in order by its AVI muxer.
#pragma once

#include <opencv2/core.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace objtrack {

// Turns BGR pictures of one size into JPEG pictures; one per thread.
class MjpegEncoder {
public:
  MjpegEncoder();
  MjpegEncoder(const MjpegEncoder&) = delete;
  MjpegEncoder& operator=(const MjpegEncoder&) = delete;
  ~MjpegEncoder();

  // Encodes an 8-bit BGR picture into jpeg (its buffer reused); the first
  // picture fixes the size. False and a reason when FFmpeg refuses.
  bool encode(const cv::Mat& bgr, std::vector<std::uint8_t>& jpeg, std::string& error);

private:
  struct Codec;
  std::unique_ptr<Codec> codec;
};

// An AVI file of Motion JPEG pictures at a fixed rate.
class AviMuxer {
public:
  AviMuxer();
  AviMuxer(const AviMuxer&) = delete;
  AviMuxer& operator=(const AviMuxer&) = delete;
  ~AviMuxer();

  // Creates the file and writes its header; false and a reason (FFmpeg's or
  // the system's) when that fails.
  bool open(const std::string& path, cv::Size size, double framesPerSecond, std::string& error);
  // Appends the next picture, as MjpegEncoder made it.
  bool write(const std::vector<std::uint8_t>& jpeg, std::string& error);
  // Writes the index and closes the file; false and a reason when the file
  // could not be completed. Does nothing when the file was never opened.
  bool close(std::string& error);
  bool isOpen() const { return format != nullptr; }

private:
  struct Format;
  std::unique_ptr<Format> format;
  std::int64_t written = 0;
};

} // namespace objtrack
