// What a run leaves in its output folder: track.csv, one row per tracking
// step, and result.avi, the result pictures the loop hands over, both written as
// the run goes (by writer threads, off the tracking path) so they are
// complete whenever it stops; and the files of its end (summary, score,
// trajectory picture).
#pragma once

#include "output/outputWriter.h"
#include "tracker/camshiftkalman.h"

#include <memory>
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
  // Queue a row of track.csv, and a picture for result.avi (fitted to the
  // size of the first one, its buffer held until a few more have come); they
  // wait while the writer is a few pictures behind.
  // A file that cannot be written is told once on standard error
  // ("objtrack: cannot write 'DIR/result.avi': why") and not written any more.
  void writeStep(long frameIndex, const TrackStep& step);
  void writePicture(const cv::Mat& picture);
  // Waits until track.csv and result.avi hold all that was queued and closes
  // them; false when either could not be written in full. The folder stays
  // open for the files of the end.
  bool finishWriting();
  bool isOpen() const { return !dir.empty(); }

  // Writes a whole file into the folder; false and a one-line reason when it fails.
  bool writeFile(const std::string& name, const std::string& text, std::string& error) const;
  // Writes a BGR picture into the folder as PNG; as above.
  bool writeImage(const std::string& name, const cv::Mat& picture, std::string& error) const;

  static const char* csvHeader();

private:
  void tellFailures();

  std::string dir;
  std::unique_ptr<OutputWriter> writer;
  bool failed = false;
};

} // namespace objtrack
