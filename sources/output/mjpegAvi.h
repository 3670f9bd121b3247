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

// A video file of Motion JPEG pictures at a fixed rate.
class MotionJpegFile {
public:
  virtual ~MotionJpegFile() = default;

  // Creates the file and writes its header; false and a reason (FFmpeg's or
  // the system's) when that fails.
  virtual bool open(const std::string& path, cv::Size size, double framesPerSecond,
                    std::string& error) = 0;
  // Appends the next picture, a JPEG picture of the size opened with.
  virtual bool write(const std::vector<std::uint8_t>& jpeg, std::string& error) = 0;
  // Writes the index and closes the file; false and a reason when the file
  // could not be completed. Does nothing when the file was never opened.
  virtual bool close(std::string& error) = 0;
  virtual bool isOpen() const = 0;
};

// An AVI file, through FFmpeg's muxer; part of the FFmpeg module
// (platform/modules.h), which the program reaches through makeAviFile.
class AviMuxer final : public MotionJpegFile {
public:
  AviMuxer();
  AviMuxer(const AviMuxer&) = delete;
  AviMuxer& operator=(const AviMuxer&) = delete;
  ~AviMuxer() override;

  bool open(const std::string& path, cv::Size size, double framesPerSecond,
            std::string& error) override;
  bool write(const std::vector<std::uint8_t>& jpeg, std::string& error) override;
  bool close(std::string& error) override;
  bool isOpen() const override { return format != nullptr; }

private:
  struct Format;
  std::unique_ptr<Format> format;
  std::int64_t written = 0;
};

} // namespace objtrack
