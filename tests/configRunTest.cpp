// Starting a run from a configuration file, and saving one at the end.
#include "io/demoScene.h"
#include "io/util.h"
#include "testSupport.h"

#include <gtest/gtest.h>
#include <opencv2/videoio.hpp>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <vector>

using namespace objtrack;

namespace {

void writeFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

class ConfigRun : public testing::Test {
protected:
  static void SetUpTestSuite() {
    dir = freshDir("config_run");
    clip = dir + "/clip.avi";
    DemoScene scene(40);
    scene.open();
    cv::VideoWriter writer(clip, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 30,
                           cv::Size(DemoScene::width, DemoScene::height));
    cv::Mat picture;
    while (scene.read(picture))
      writer.write(picture);
    const cv::Rect first = DemoScene::firstSelection();
    std::ostringstream text;
    text << first.x << ',' << first.y << ',' << first.width << ',' << first.height;
    select = text.str();
  }

  // Runs objtrack headless on arguments; the output folder is dir/name.
  static runResult run(const std::string& name, const std::string& arguments) {
    const std::string out = dir + "/" + name;
    const std::string errPath = out + ".err";
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY '" + buildDir() +
                                "/objtrack' --headless --output '" + out + "' " + arguments +
                                " >/dev/null 2>'" + errPath + "'";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, "", fileText(errPath)};
  }

  static std::string track(const std::string& name) {
    return fileText(dir + "/" + name + "/track.csv");
  }

  static std::string dir, clip, select;
};

std::string ConfigRun::dir, ConfigRun::clip, ConfigRun::select;

} // namespace

TEST_F(ConfigRun, TextAndStorageConfigurationsTrackLikeTheCommandLine) {
  ASSERT_EQ(run("direct", "--video '" + clip + "' --select " + select).status, 0);
  const cv::Rect first = DemoScene::firstSelection();
  std::ostringstream text;
  text << "video path: " << clip << "\n\n\ntarget rect: " << first.x << ' ' << first.y << ' '
       << first.width << ' ' << first.height << "\n";
  writeFile(dir + "/run.txt", text.str());
  writeXML(dir + "/run.yml", clip, first);

  ASSERT_EQ(run("text", "--config '" + dir + "/run.txt'").status, 0);
  ASSERT_EQ(run("storage", "--config '" + dir + "/run.yml'").status, 0);
  const std::string expected = track("direct");
  EXPECT_GT(std::count(expected.begin(), expected.end(), '\n'), 10);
  EXPECT_EQ(track("text"), expected);
  EXPECT_EQ(track("storage"), expected);
}

TEST_F(ConfigRun, TheCommandLineOverridesTheConfiguration) {
  writeXML(dir + "/elsewhere.xml", dir + "/no-such-clip.avi", cv::Rect(1, 1, 5, 5));
  ASSERT_EQ(run("overridden",
                "--config '" + dir + "/elsewhere.xml' --video '" + clip + "' --select " + select)
                .status,
            0);
  ASSERT_EQ(run("plain", "--video '" + clip + "' --select " + select).status, 0);
  EXPECT_EQ(track("overridden"), track("plain"));
}

TEST_F(ConfigRun, UnusableConfigurationsAreRefusedWithOneLine) {
  writeXML(dir + "/nopath.xml", "", cv::Rect(1, 1, 5, 5));
  writeXML(dir + "/novideo.xml", dir + "/no-such-clip.avi", cv::Rect(1, 1, 5, 5));
  writeXML(dir + "/empty.xml", clip, cv::Rect(10, 10, 0, 5));
  writeXML(dir + "/outside.json", clip, cv::Rect(900, 10, 20, 20));
  writeFile(dir + "/broken.yml", "videoPath: [unclosed\n  - {\n");
  ASSERT_EQ(std::system(("mkdir -p '" + dir + "/folder.txt'").c_str()), 0);
  writeFile(dir + "/short.txt", "video path: " + clip + "\n\n\ntarget rect: 1 2\n");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"nopath.xml", "names no video path"},
      {"novideo.xml", "cannot open the video '" + dir + "/no-such-clip.avi'"},
      {"empty.xml", "the target rectangle 10,10,0,5 is empty"},
      {"outside.json",
       "the target rectangle 900,10,20,20 lies outside the first frame (640 x 480)"},
      {"broken.yml", "cannot be parsed"},
      {"short.txt", "the target rectangle 0,0,0,0 is empty"},
      {"missing.yml", "cannot be read"},
      {"folder.txt", "is not a regular file"}};
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.first);
    const std::string file = dir + "/" + entry.first;
    const runResult result = run("refused", "--config '" + file + "'");
    EXPECT_NE(result.status, 0);
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(result.err.rfind("objtrack: " + file + ": ", 0), 0U) << result.err;
    EXPECT_NE(result.err.find(entry.second), std::string::npos) << result.err;
  }
}

TEST_F(ConfigRun, SaveConfigWritesTheVideoAndTheLastSelection) {
  const std::string saved = dir + "/saved.yml";
  ASSERT_EQ(
      run("saving", "--video '" + clip + "' --select " + select + " --save-config '" + saved + "'")
          .status,
      0);
  std::string videoPath;
  cv::Rect box;
  readXML(saved, videoPath, box);
  EXPECT_EQ(videoPath, clip);
  EXPECT_EQ(box, DemoScene::firstSelection());
  ASSERT_EQ(run("again", "--config '" + saved + "'").status, 0);
  EXPECT_EQ(track("again"), track("saving"));
}
