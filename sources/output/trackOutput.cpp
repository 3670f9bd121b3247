/*
 * Fills a run's output folder in two ways: rows and pictures are handed to an OutputWriter while
 * the run goes, whereas the files of the end are written whole within the call. open must succeed
 * first, since it sets both the folder and the writer. The queuing calls also collect the writer's
 * failures, print them and set failed, from which finishWriting takes its result. Without a writer
 * they do nothing.
 */
#include "output/trackOutput.h"

#include "output/pictureFiles.h"
#include "output/runFiles.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <system_error>

namespace objtrack {

namespace {

// The folder and its missing parents, as mkdir -p makes them; what failed, or
// no error.
std::error_code makeFolder(const std::string& dir) {
  std::error_code failure;
  std::filesystem::create_directories(dir, failure);
  // is_directory can set failure itself, and the last test keeps that error; only a plain answer
  // that dir is something else becomes not_a_directory.
  if (!failure && !std::filesystem::is_directory(dir, failure) && !failure)
    failure = std::make_error_code(std::errc::not_a_directory);
  return failure;
}

} // namespace

const char* TrackOutput::csvHeader() {
  return "frame,measured_x,measured_y,predicted_x,predicted_y,corrected_x,corrected_y,"
         "window_x,window_y,window_width,window_height,box_center_x,box_center_y,box_width,"
         "box_height,box_angle,lost,confidence";
}

TrackOutput::~TrackOutput() { finishWriting(); }

bool TrackOutput::open(const std::string& dir, double framesPerSecond, std::string& error) {
  const std::error_code failure = makeFolder(dir);
  if (failure) {
    error = "cannot create the output folder '" + dir + "': " + failure.message();
    return false;
  }
  const std::string csvPath = dir + "/" + trackCsvName;
  std::FILE* csv = std::fopen(csvPath.c_str(), "w");
  if (csv == nullptr) {
    error = "cannot write '" + csvPath + "': " + std::strerror(errno);
    return false;
  }
  this->dir = dir;
  std::fprintf(csv, "%s\n", csvHeader());
  std::fflush(csv);
  // A source that reports no usable rate still gets a playable file.
  const double rate =
      std::isfinite(framesPerSecond) && framesPerSecond > 0 ? framesPerSecond : 30.0;
  writer = std::make_unique<OutputWriter>(csv, csvPath, dir + "/" + resultVideoName, rate);
  return true;
}

void TrackOutput::writeStep(long frameIndex, const TrackStep& step) {
  if (!writer)
    return;
  writer->row(frameIndex, step);
  tellFailures();
}

void TrackOutput::writePicture(const cv::Mat& picture) {
  if (!writer)
    return;
  writer->picture(picture);
  tellFailures();
}

bool TrackOutput::finishWriting() {
  // The destructor's call after an explicit one ends here, with the result already known.
  if (!writer)
    return !failed;
  writer->finish();
  // After finish, so that failures of the last queued items are seen too, and before reset, since
  // tellFailures reads them from writer.
  tellFailures();
  writer.reset();
  return !failed;
}

void TrackOutput::tellFailures() {
  for (const std::string& failure : writer->takeFailures()) {
    std::cerr << "objtrack: " << failure << std::endl;
    failed = true;
  }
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
  // fclose comes first in the test so that the file is closed even after a short write; it also
  // flushes, so a full disk may show only here.
  if (std::fclose(file) != 0 || !written) {
    error = "cannot write '" + path + "': " + std::strerror(errno);
    return false;
  }
  return true;
}

bool TrackOutput::writeImage(const std::string& name, const cv::Mat& picture,
                             std::string& error) const {
  return writePng(dir + "/" + name, picture, error);
}

} // namespace objtrack
