// result.avi: Motion JPEG, each picture a JPEG picture of its own, encoded
// on as many threads as are given them and written in order by FFmpeg's AVI
// muxer.
#pragma once

#include <opencv2/core.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace objtrack {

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
  // Appends the next picture, a JPEG picture of the size opened with.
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
