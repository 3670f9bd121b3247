// What a run leaves in its output folder: track.csv, one row per tracking
// step, and result.avi, the pictures of the result window, both written as
// the run goes so they are complete whenever it stops; and the files of its
// end (summary, score, trajectory picture).
#pragma once

#include "tracker/camshiftkalman.h"
#include "tracker/display.h"

#include <opencv2/videoio.hpp>

#include <cstdio>
#include <string>

namespace objtrack {

class TrackOutput {
public:
  TrackOutput() = default;
  TrackOutput(const TrackOutput&) = delete;
  TrackOutput& operator=(const TrackOutput&) = delete;
  ~TrackOutput();

  // Creates dir if needed and starts track.csv; false and a one-line reason
  // when the folder cannot be written.
  bool open(const std::string& dir, double framesPerSecond, std::string& error);
  void writeStep(long frameIndex, const TrackStep& step);
  // Appends a picture to result.avi, fitted to the size of the first one.
  void writePicture(const cv::Mat& picture);
  void close();
  bool isOpen() const { return csv != nullptr; }

  // Writes a whole file into the folder; false and a one-line reason when it fails.
  bool writeFile(const std::string& name, const std::string& text, std::string& error) const;
  bool writeImage(const std::string& name, const cv::Mat& picture, std::string& error) const;

  static const char* csvHeader();

private:
  std::string dir;
  std::FILE* csv = nullptr;
  cv::VideoWriter video;
  std::string videoPath;
  double rate = 30.0;
  cv::Size videoSize;
  cv::Mat fitted;
};

// Passes everything on to another display and copies the pictures of the
// result window (the window with the empty name) into a TrackOutput.
class RecordingDisplay : public Display {
public:
  RecordingDisplay(Display& shown, TrackOutput& output);

  void namedWindow(const std::string& name) override;
  void imshow(const std::string& name, const cv::Mat& picture) override;
  void createTrackbar(const std::string& bar, const std::string& window, int* value,
                      int maxPos) override;
  void releaseTrackbar(const std::string& bar, const std::string& window,
                       const int* value) override;
  void setMouseCallback(const std::string& window, MouseCallback onMouse, void* userData) override;
  int waitKey(int delayMs) override;
  bool showsPictures() const override { return true; }

private:
  Display& shown;
  TrackOutput& output;
};

} // namespace objtrack
