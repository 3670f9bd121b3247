// objtrack-evalclips OUTDIR [FRAMES]: writes the evaluation's clips, one
// folder per hard case, each with the clip, its ground truth, the selection
// (its box in frame 1, where every tracker starts) and, where the case has them, its fully hidden
// frames and the look-alike's boxes.
#include "clips.h"
#include "usage.h"

#include <opencv2/videoio.hpp>

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

void writeBox(std::ofstream& out, int frame, const cv::Rect& box) {
  out << frame << ',' << box.x << ',' << box.y << ',' << box.width << ',' << box.height << '\n';
}

// Writes one clip's folder; an empty string, or what went wrong.
std::string writeClip(const std::filesystem::path& root, const std::string& name, int frames) {
  const objtrack::eval::Clip clip = objtrack::eval::makeClip(name, frames);
  const std::filesystem::path dir = root / name;
  std::filesystem::create_directories(dir);
  cv::VideoWriter video((dir / "clip.avi").string(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'),
                        objtrack::eval::clipFramesPerSecond,
                        cv::Size(objtrack::eval::clipWidth, objtrack::eval::clipHeight));
  if (!video.isOpened())
    return "cannot write " + (dir / "clip.avi").string();
  std::ofstream truth(dir / "truth.csv");
  std::ofstream lookAlike;
  if (clip.hasLookAlike) {
    lookAlike.open(dir / "distractor.csv");
    lookAlike << "frame,x,y,width,height\n";
  }
  truth << "frame,x,y,width,height\n";
  std::vector<int> hidden;
  for (int frame = 0; frame < frames; ++frame) {
    const objtrack::eval::ClipFrame drawn = clip.render(frame);
    video.write(drawn.image);
    if (drawn.target.empty())
      hidden.push_back(frame);
    else
      writeBox(truth, frame, drawn.target);
    // Every tracker starts on frame 1 (objtrack shows frame 0 for selection
    // and tracks frame 1, and so do the peers): its true box is the selection.
    if (frame == 1) {
      if (drawn.target.empty())
        return name + ": the object is hidden in the first frame tracked";
      const cv::Rect& box = drawn.target;
      std::ofstream(dir / "selection.txt")
          << box.x << ',' << box.y << ',' << box.width << ',' << box.height << '\n';
    }
    if (clip.hasLookAlike && !drawn.lookAlike.empty())
      writeBox(lookAlike, frame, drawn.lookAlike);
  }
  if (!hidden.empty()) {
    std::ofstream out(dir / "hidden.txt");
    for (const int frame : hidden)
      out << frame << '\n';
  }
  if (!truth || (clip.hasLookAlike && !lookAlike))
    return "cannot write the truth of " + name;
  return std::string();
}

} // namespace

int main(int argc, char** argv) {
  const char* const usage = "usage: objtrack-evalclips OUTDIR [FRAMES]";
  if (const std::optional<int> status = objtrack::eval::answerOptions(argc, argv, usage))
    return *status;
  if (argc < 2 || argc > 3) {
    std::cerr << usage << '\n';
    return 2;
  }
  int frames = objtrack::eval::defaultClipFrames;
  if (argc == 3) {
    char* end = nullptr;
    const long value = std::strtol(argv[2], &end, 10);
    if (*end != '\0' || value < 2 || value > 100000) {
      std::cerr << "objtrack-evalclips: FRAMES must be a whole number from 2 to 100000\n";
      return 2;
    }
    frames = static_cast<int>(value);
  }
  try {
    // The cases are independent and each draws from its own generators.
    std::vector<std::future<std::string>> jobs;
    for (const std::string& name : objtrack::eval::clipNames())
      jobs.push_back(
          std::async(std::launch::async, writeClip, std::filesystem::path(argv[1]), name, frames));
    int status = 0;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
      const std::string problem = jobs[i].get();
      if (!problem.empty()) {
        std::cerr << "objtrack-evalclips: " << problem << '\n';
        status = 1;
      } else {
        std::cout << objtrack::eval::clipNames()[i] << '\n';
      }
    }
    return status;
  } catch (const std::exception& error) {
    std::cerr << "objtrack-evalclips: " << error.what() << '\n';
    return 1;
  }
}
