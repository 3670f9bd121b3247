// A long headless run on the built-in scene that watches the resident memory:
//   objtrack-soak [FRAMES [OUTPUT_DIR]]     (default 20000 frames, no output)
// Prints the resident set after frame 1000 and after the last frame, and fails
// when they differ by 1 MiB or more. With OUTPUT_DIR the run writes its files
// there, so the writer's queue and threads are watched too.
#include "app/trackLoop.h"
#include "gui/headlessDisplay.h"
#include "source/demoScene.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <unistd.h>

using namespace objtrack;

namespace {

long residentBytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  long resident = 0;
  statm >> pages >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

// The built-in scene, noting the resident memory after two chosen frames.
class WatchedScene : public DemoScene {
public:
  WatchedScene(int frames, int early) : DemoScene(frames), early(early), last(frames) {}

  bool read(cv::Mat& frame) override {
    const bool got = DemoScene::read(frame);
    ++count;
    if (count == early)
      earlyResident = residentBytes();
    if (count == last)
      lastResident = residentBytes();
    return got;
  }

  int early, last, count = 0;
  long earlyResident = 0, lastResident = 0;
};

} // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::atoi(argv[1]) : 20000;
  constexpr int early = 1000;
  if (frames <= early) {
    std::fprintf(stderr, "objtrack-soak: FRAMES must be above %d\n", early);
    return 2;
  }
  WatchedScene scene(frames, early);
  HeadlessDisplay display(false);
  RunOptions options;
  options.source = RunOptions::DEMO;
  options.headless = true;
  options.hasSelection = true;
  options.selection = DemoScene::firstSelection();
  if (argc > 2)
    options.outputDir = argv[2];
  const int status = runTracker(options, scene, display);
  const long growth = scene.lastResident - scene.earlyResident;
  std::printf("soak: %d frames, status %d, resident %.2f MiB after frame %d, %.2f MiB after "
              "frame %d, growth %ld bytes\n",
              frames, status, scene.earlyResident / 1048576.0, early,
              scene.lastResident / 1048576.0, frames, growth);
  return status == 0 && growth < 1048576 ? 0 : 1;
}
