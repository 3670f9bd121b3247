// Writes frames of the built-in scene to a video file, for end-to-end tests,
// benchmarks, soak runs and the evaluation:
//   objtrack-makeclip OUT.avi FRAMES [STILL [TRUTH.csv]]
//   objtrack-makeclip OUT.png 1          (the first frame alone, as a picture)
// The object stands where it starts for the first STILL frames. TRUTH.csv
// receives the rectangle around the object in every frame, as objtrack's
// --ground-truth reads it. Prints the rectangle around the object in the first
// frame as X,Y,W,H.
#include "source/demoScene.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

using namespace objtrack;

namespace {

SceneObject objectOf(int frame, int still) {
  return DemoScene::objectAt(frame < still ? 0 : frame - still);
}

bool writeTruth(const std::string& out, int frames, int still) {
  std::ofstream truth(out);
  truth << "frame,x,y,width,height\n";
  for (int i = 0; i < frames; ++i) {
    const cv::Rect2d box = boundsOf(objectOf(i, still));
    truth << i << ',' << box.x << ',' << box.y << ',' << box.width << ',' << box.height << '\n';
  }
  return static_cast<bool>(truth);
}

bool writeVideo(const std::string& out, int frames, int still, const cv::Mat& background) {
  cv::VideoWriter writer(out, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'),
                         DemoScene::framesPerSecond, background.size());
  if (!writer.isOpened())
    return false;
  cv::Mat picture;
  for (int i = 0; i < frames; ++i) {
    renderScene(background, objectOf(i, still), picture);
    writer.write(picture);
  }
  return true;
}

bool writeFirstFrame(const std::string& out, const cv::Mat& background) {
  cv::Mat picture;
  renderScene(background, DemoScene::objectAt(0), picture);
  return cv::imwrite(out, picture);
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: objtrack-makeclip OUT FRAMES [STILL [TRUTH.csv]]\n");
    return 2;
  }
  const std::string out = argv[1];
  const int frames = std::atoi(argv[2]);
  const int still = argc > 3 ? std::atoi(argv[3]) : 0;
  const cv::Mat background = makeSceneBackground(cv::Size(DemoScene::width, DemoScene::height));
  const bool picture = out.size() > 4 && out.compare(out.size() - 4, 4, ".png") == 0;
  const bool written =
      picture ? writeFirstFrame(out, background) : writeVideo(out, frames, still, background);
  if (!written) {
    std::fprintf(stderr, "objtrack-makeclip: cannot write '%s'\n", out.c_str());
    return 1;
  }
  if (argc > 4 && !writeTruth(argv[4], frames, still)) {
    std::fprintf(stderr, "objtrack-makeclip: cannot write '%s'\n", argv[4]);
    return 1;
  }
  const cv::Rect first = DemoScene::firstSelection();
  std::printf("%d,%d,%d,%d\n", first.x, first.y, first.width, first.height);
  return 0;
}
