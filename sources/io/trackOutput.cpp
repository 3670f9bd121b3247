/*
 * Records a run into an output folder. TrackOutput::open prepares the folder, starts the CSV and
 * fixes the video's path and rate; writeStep then appends rows, and writePicture creates the video
 * when the first picture arrives. RecordingDisplay sits in front of another Display, copying
 * result pictures into the TrackOutput and forwarding each call. It holds both by reference, so
 * they must outlive it.
 */
#include "io/trackOutput.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <sys/stat.h>

namespace objtrack {

namespace {

// An existing path counts only if it is a folder. mkdir makes just the last component, so the
// parent must exist already.
bool makeFolder(const std::string& dir) {
  struct stat info {};
  if (stat(dir.c_str(), &info) == 0)
    return S_ISDIR(info.st_mode);
  return mkdir(dir.c_str(), 0777) == 0;
}

// A three-channel picture is not copied: bgr then shares its pixels, so it must only be read.
void toBgr(const cv::Mat& picture, cv::Mat& bgr) {
  if (picture.channels() == 1)
    cv::cvtColor(picture, bgr, cv::COLOR_GRAY2BGR);
  else if (picture.channels() == 4)
    cv::cvtColor(picture, bgr, cv::COLOR_BGRA2BGR);
  else
    bgr = picture;
}

} // namespace

const char* TrackOutput::csvHeader() {
  return "frame,measured_x,measured_y,predicted_x,predicted_y,corrected_x,corrected_y,"
         "window_x,window_y,window_width,window_height,box_center_x,box_center_y,box_width,"
         "box_height,box_angle,lost";
}

TrackOutput::~TrackOutput() { close(); }

bool TrackOutput::open(const std::string& dir, double framesPerSecond, std::string& error) {
  if (!makeFolder(dir)) {
    error = "cannot create the output folder '" + dir + "': " + std::strerror(errno);
    return false;
  }
  this->dir = dir;
  const std::string csvPath = dir + "/track.csv";
  csv = std::fopen(csvPath.c_str(), "w");
  if (csv == nullptr) {
    error = "cannot write '" + csvPath + "': " + std::strerror(errno);
    return false;
  }
  std::fprintf(csv, "%s\n", csvHeader());
  std::fflush(csv);
  videoPath = dir + "/result.avi";
  // A source that reports no usable rate still gets a playable file.
  rate = std::isfinite(framesPerSecond) && framesPerSecond > 0 ? framesPerSecond : 30.0;
  return true;
}

void TrackOutput::writeStep(long frameIndex, const TrackStep& step) {
  if (csv == nullptr)
    return;
  // The order of values must match the columns of csvHeader. Nine significant digits are enough to
  // read a float back exactly.
  std::fprintf(csv, "%ld,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%.9g,%.9g,%.9g,%.9g,%.9g,%d\n", frameIndex,
               step.measured.x, step.measured.y, step.predicted.x, step.predicted.y,
               step.corrected.x, step.corrected.y, step.window.x, step.window.y, step.window.width,
               step.window.height, step.box.center.x, step.box.center.y, step.box.size.width,
               step.box.size.height, step.box.angle, step.lost ? 1 : 0);
  // Flushed per row, so a run that is cut short keeps the steps already written.
  std::fflush(csv);
}

void TrackOutput::writePicture(const cv::Mat& picture) {
  if (videoPath.empty() || picture.empty())
    return;
  cv::Mat bgr;
  toBgr(picture, bgr);
  // The writer needs a frame size, known only from the first picture. If opening fails the picture
  // is dropped and the next one tries again, setting the size anew.
  if (!video.isOpened()) {
    videoSize = bgr.size();
    video.open(videoPath, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), rate, videoSize);
    if (!video.isOpened())
      return;
  }
  // The AVI has one frame size: after a first picture of 640 x 480, one of 800 x 800 is stretched
  // to 640 x 480, without keeping its proportions.
  if (bgr.size() != videoSize) {
    cv::resize(bgr, fitted, videoSize);
    video.write(fitted);
  } else {
    video.write(bgr);
  }
}

void TrackOutput::close() {
  if (csv != nullptr) {
    std::fclose(csv);
    // Null makes a second close, such as the destructor's, skip the file, and makes writeStep do
    // nothing.
    csv = nullptr;
  }
  video.release();
}

bool TrackOutput::writeFile(const std::string& name, const std::string& text,
                            std::string& error) const {
  const std::string path = dir + "/" + name;
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) {
    error = "cannot write '" + path + "': " + std::strerror(errno);
    return false;
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // fclose comes first in the condition so that the file is closed even after a short write; it
  // also reports data that fails to flush.
  if (std::fclose(file) != 0 || !written) {
    error = "cannot write '" + path + "': " + std::strerror(errno);
    return false;
  }
  return true;
}

bool TrackOutput::writeImage(const std::string& name, const cv::Mat& picture,
                             std::string& error) const {
  const std::string path = dir + "/" + name;
  // imwrite fails in two ways, by throwing or by returning false, and both end in an error text.
  try {
    if (cv::imwrite(path, picture))
      return true;
  } catch (const cv::Exception& failure) {
    error = "cannot write '" + path + "': " + failure.err;
    return false;
  }
  error = "cannot write '" + path + "'";
  return false;
}

RecordingDisplay::RecordingDisplay(Display& shown, TrackOutput& output)
    : shown(shown), output(output) {}

void RecordingDisplay::namedWindow(const std::string& name) { shown.namedWindow(name); }

void RecordingDisplay::imshow(const std::string& name, const cv::Mat& picture) {
  if (name.empty())
    output.writePicture(picture);
  shown.imshow(name, picture);
}

void RecordingDisplay::createTrackbar(const std::string& bar, const std::string& window, int* value,
                                      int maxPos) {
  shown.createTrackbar(bar, window, value, maxPos);
}

void RecordingDisplay::releaseTrackbar(const std::string& bar, const std::string& window,
                                       const int* value) {
  shown.releaseTrackbar(bar, window, value);
}

void RecordingDisplay::setMouseCallback(const std::string& window, MouseCallback onMouse,
                                        void* userData) {
  shown.setMouseCallback(window, onMouse, userData);
}

int RecordingDisplay::waitKey(int delayMs) { return shown.waitKey(delayMs); }

} // namespace objtrack
