// Starting a run from a configuration file, and saving one at the end.
#include "config/configFile.h"
#include "source/demoScene.h"
#include "testSupport.h"
#include "tracker/stepTracker.h"

#include <gtest/gtest.h>
#include <opencv2/videoio.hpp>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <unistd.h>
#include <vector>

using namespace objtrack;

namespace {

// The stream is a temporary, so it is flushed and closed when the statement ends. A program
// started on the next line finds the whole text on disk. An existing file of that name is
// replaced.
void writeFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// Each check starts the built program as a process of its own and judges it by its exit status,
// its two output streams and the files it leaves. The clip and the selection are made once and
// shared, so tests must not change them. A run name used twice writes to the same places again.
class ConfigRun : public testing::Test {
protected:
  // GoogleTest calls this once, before the suite's first test. The directory must come first
  // because the clip's path is built from it.
  static void SetUpTestSuite() {
    dir = freshDir("config_run");
    clip = dir + "/clip.avi";
    DemoScene scene(40);
    scene.open();
    // The frame size given here has to be that of the pictures, since OpenCV's writer does not
    // store frames of another size. The writer is local, so its destructor finishes the AVI file
    // before any run opens it.
    cv::VideoWriter writer(clip, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 30,
                           cv::Size(DemoScene::width, DemoScene::height));
    cv::Mat picture;
    while (scene.read(picture))
      writer.write(picture);
    const cv::Rect first = DemoScene::firstSelection();
    std::ostringstream text;
    // The four numbers are joined by commas without blanks, as in 10,20,30,40, so the selection
    // stays one shell word although the tests append it unquoted.
    text << first.x << ',' << first.y << ',' << first.width << ',' << first.height;
    select = text.str();
  }

  // Runs objtrack headless on arguments; the output folder is dir/name.
  static runResult run(const std::string& name, const std::string& arguments) {
    // The captured streams go to files beside the output folder, not into it. The shell can
    // therefore open them before the program has made any folder, and a refused run can still be
    // checked for files it should not have written.
    const std::string out = dir + "/" + name;
    const std::string errPath = out + ".err";
    const std::string outPath = out + ".out";
    // Unsetting both display variables keeps the result the same with or without a desktop. The
    // paths made here are quoted, but the arguments are pasted in as they are so that one string
    // can carry several options. Callers quote their own paths.
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY '" + buildDir() +
                                "/objtrack' --headless --output '" + out + "' " + arguments +
                                " >'" + outPath + "' 2>'" + errPath + "'";
    // The value from std::system is a wait status, not an exit code: on Linux an exit with 2
    // arrives as 512, and WEXITSTATUS turns it back into 2. If the shell did not exit normally the
    // status becomes -1, which matches neither 0 nor 2. The output files are read only after the
    // process has ended.
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, fileText(outPath), fileText(errPath)};
  }

  // Tests compare this text whole, so two runs count as equal only if their tracks agree in each
  // character, header included.
  static std::string track(const std::string& name) {
    return fileText(dir + "/" + name + "/track.csv");
  }

  static std::string dir, clip, select;
};

std::string ConfigRun::dir, ConfigRun::clip, ConfigRun::select;

} // namespace

// The same clip and rectangle reach the program in three ways: as options, as a text file and as a
// YAML document. The run with options is the reference for the other two.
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
  // More than ten lines are asked for first, because two empty or nearly empty tracks would also
  // be equal and prove nothing.
  EXPECT_GT(std::count(expected.begin(), expected.end(), '\n'), 10);
  EXPECT_EQ(track("text"), expected);
  EXPECT_EQ(track("storage"), expected);
}

TEST_F(ConfigRun, TheCommandLineOverridesTheConfiguration) {
  // Both values in the file are wrong on purpose. If the path survived, the run could not open its
  // video, and if the 5 x 5 box survived, tracking would start somewhere else than in the plain
  // run.
  writeXML(dir + "/elsewhere.xml", dir + "/no-such-clip.avi", cv::Rect(1, 1, 5, 5));
  ASSERT_EQ(run("overridden",
                "--config '" + dir + "/elsewhere.xml' --video '" + clip + "' --select " + select)
                .status,
            0);
  ASSERT_EQ(run("plain", "--video '" + clip + "' --select " + select).status, 0);
  EXPECT_EQ(track("overridden"), track("plain"));
}

// Each input has one fault, and the message expected for it is listed in the table further down.
// The files are all written first, then the program is run once on each.
TEST_F(ConfigRun, UnusableConfigurationsAreRefusedWithOneLine) {
  writeXML(dir + "/nopath.xml", "", cv::Rect(1, 1, 5, 5));
  writeXML(dir + "/novideo.xml", dir + "/no-such-clip.avi", cv::Rect(1, 1, 5, 5));
  writeXML(dir + "/empty.xml", clip, cv::Rect(10, 10, 0, 5));
  writeXML(dir + "/outside.json", clip, cv::Rect(900, 10, 20, 20));
  writeFile(dir + "/broken.yml", "videoPath: [unclosed\n  - {\n");
  // A folder with a .txt name exists and has a plausible extension, so only a check of the file's
  // kind can turn it away.
  ASSERT_EQ(std::system(("mkdir -p '" + dir + "/folder.txt'").c_str()), 0);
  writeFile(dir + "/short.txt", "video path: " + clip + "\n\n\ntarget rect: 1 2\n");
  // Rectangle keys of the wrong kind or beyond int used to be read as INT_MAX,
  // rounded or wrapped, and tracked.
  const auto target = [&](const std::string& x, const std::string& width) {
    // Only x and width vary, and both go in verbatim, so the caller decides whether YAML sees a
    // string, a list or a number. The other keys stay valid and cannot cause the refusal.
    return "%YAML:1.0\nvideoPath: \"" + clip + "\"\ntopLeft_x: " + x +
           "\ntopLeft_y: 10\nwidth: " + width + "\nheight: 20\n";
  };
  writeFile(dir + "/ninety.yml", target("10", "\"ninety\""));
  writeFile(dir + "/pair.yml", target("10", "[90, 1]"));
  writeFile(dir + "/real.yml", target("10", "90.7"));
  // 4294967306 is 2^32 + 10, so cutting it to 32 bits would give a harmless-looking 10. The
  // message must quote the number as written.
  writeFile(dir + "/wraps.yml", target("4294967306", "90"));
  // 2147483600 fits an int, but adding the width of 90 gives 2147483690, past INT_MAX. The
  // accepted range for a corner therefore ends at 1073741823, which is 2^30 - 1.
  writeFile(dir + "/far.yml", target("2147483600", "90"));
  // 0x7fffff00 is 2147483392, the decimal form that the message shows. The three integers before
  // it are within range, so the height is what gets refused.
  writeFile(dir + "/far.txt", "video path: " + clip + "\n\n\ntarget rect: 1 2 3 0x7fffff00\n");
  // OpenCV's parser looped for ever on these 17 bytes, whatever the name, and
  // overflowed the stack on deep nesting.
  const std::string hang = "%YAML:1.0\n -*-\n-\n";
  for (const char* name : {"hang.yml", "hang.json", "hang.xml"})
    writeFile(dir + "/" + name, hang);
  writeFile(dir + "/deep.yml",
            "%YAML:1.0\nextra: " + std::string(50000, '[') + std::string(50000, ']') + "\n");
  writeFile(dir + "/deep.json",
            "{\"extra\": " + std::string(100000, '[') + std::string(100000, ']') + "}\n");
  std::string deepXml = "<?xml version=\"1.0\"?>\n<opencv_storage>\n";
  for (int level = 0; level < 50000; ++level)
    deepXml += "<a>";
  for (int level = 0; level < 50000; ++level)
    deepXml += "</a>";
  writeFile(dir + "/deep.xml", deepXml + "\n</opencv_storage>\n");
  // Each entry pairs a file name with a part of the message it must cause. The name missing.yml is
  // written nowhere above, which makes it the case of an absent file.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"nopath.xml", "names no video path"},
      {"novideo.xml", "cannot open the video '" + dir + "/no-such-clip.avi'"},
      {"empty.xml", "the target rectangle 10,10,0,5 is empty"},
      {"outside.json",
       "the target rectangle 900,10,20,20 lies outside the first frame (640 x 480)"},
      {"broken.yml", "cannot be parsed"},
      {"short.txt", "the target rectangle 0,0,0,0 is empty"},
      {"missing.yml", "cannot be read"},
      {"folder.txt", "is not a regular file"},
      {"ninety.yml", "width holds no whole number"},
      {"pair.yml", "width holds no whole number"},
      {"real.yml", "width holds no whole number"},
      {"wraps.yml", "topLeft_x takes a whole number from -2147483648 to 2147483647, not "
                    "'4294967306'"},
      {"far.yml", "topLeft_x takes a whole number from -1073741824 to 1073741823, not "
                  "'2147483600'"},
      {"far.txt", "height takes a whole number from 1 to 1073741823, not '2147483392'"},
      {"hang.yml", "cannot be parsed"},
      {"hang.json", "cannot be parsed"},
      {"hang.xml", "cannot be parsed"},
      {"deep.yml", "cannot be parsed: line 2: nests deeper than 64 levels"},
      {"deep.json", "cannot be parsed: line 1: nests deeper than 64 levels"},
      {"deep.xml", "cannot be parsed: line 3: nests deeper than 64 levels"}};
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.first);
    const std::string file = dir + "/" + entry.first;
    const runResult result = run("refused", "--config '" + file + "'");
    EXPECT_NE(result.status, 0);
    // Exactly one newline means that neither the program nor a library it uses printed anything
    // further to the error stream.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix.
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
  // The saved file is read back with the library's own reader first, which shows what was stored.
  // The run after it shows that the program accepts its own file and repeats the track.
  readXML(saved, videoPath, box);
  EXPECT_EQ(videoPath, clip);
  EXPECT_EQ(box, DemoScene::firstSelection());
  ASSERT_EQ(run("again", "--config '" + saved + "'").status, 0);
  EXPECT_EQ(track("again"), track("saving"));
}

TEST_F(ConfigRun, TheTrackerSettingsRoundTripThroughSaveConfigInEachFormat) {
  const std::string settings = " --feature lbp-hue --vmin 20 --vmax 240 --smin 30";
  ASSERT_EQ(run("tuned", "--video '" + clip + "' --select " + select + settings).status, 0);
  ASSERT_EQ(run("untuned", "--video '" + clip + "' --select " + select).status, 0);
  // Without this difference the later comparison would pass even if saving had lost the settings.
  ASSERT_NE(track("tuned"), track("untuned")) << "the settings change the track";
  for (const char* format : {"yml", "json", "xml"}) {
    SCOPED_TRACE(format);
    const std::string saved = dir + "/tuned." + format;
    // This uses the form with an equals sign, while the test before it separates option and value
    // by a blank. The shell joins the sign and the quoted path into one word.
    ASSERT_EQ(run("saving-tuned", "--video '" + clip + "' --select " + select + settings +
                                      " --save-config='" + saved + "'")
                  .status,
              0);
    ConfigSettings read;
    std::string wrong;
    ASSERT_TRUE(readSettingsXML(saved, read, wrong)) << wrong;
    // No tracker was named on the command line, yet the file holds one: saving writes the tracker
    // in use, not just the options given.
    EXPECT_EQ(read.tracker, "classic");
    EXPECT_EQ(read.feature, "lbp-hue");
    EXPECT_EQ(read.vMin, 20);
    EXPECT_EQ(read.vMax, 240);
    EXPECT_EQ(read.sMin, 30);
    ASSERT_EQ(run("tuned-again", "--config '" + saved + "'").status, 0);
    EXPECT_EQ(track("tuned-again"), track("tuned"));
    const std::string summary = fileText(dir + "/tuned-again/summary.json");
    EXPECT_NE(summary.find("\"tracker\": \"classic\",\n  \"feature\": \"lbp-hue\","),
              std::string::npos)
        << summary;
  }
}

TEST_F(ConfigRun, TextSettingsAfterLine4TrackLikeTheCommandLineWhichWinsOverThem) {
  const cv::Rect first = DemoScene::firstSelection();
  std::ostringstream text;
  text << "video path: " << clip << "\n\n\ntarget rect: " << first.x << ' ' << first.y << ' '
       << first.width << ' ' << first.height
       << "\ntracker: classic\nfeature: saturation-hue\nvmin: 20\nvmax: 240\nsmin: 30\n";
  writeFile(dir + "/tuned.txt", text.str());
  ASSERT_EQ(run("text-tuned", "--config '" + dir + "/tuned.txt'").status, 0);
  ASSERT_EQ(run("direct-tuned", "--video '" + clip + "' --select " + select +
                                    " --feature saturation-hue --vmin 20 --vmax 240 --smin 30")
                .status,
            0);
  EXPECT_EQ(track("text-tuned"), track("direct-tuned"));
  // Feature and smin come from the command line, while vmin and vmax still come from the file. The
  // reference run names neither feature nor smin, so the match also relies on hue and 0 tracking
  // as the program does by default.
  ASSERT_EQ(
      run("text-overridden", "--config '" + dir + "/tuned.txt' --feature hue --smin 0").status, 0);
  ASSERT_EQ(run("direct-overridden",
                "--video '" + clip + "' --select " + select + " --vmin 20 --vmax 240")
                .status,
            0);
  EXPECT_EQ(track("text-overridden"), track("direct-overridden"));
}

TEST_F(ConfigRun, UnusableSettingsAreRefusedWithOneLineNamingTheFile) {
  const cv::Rect first = DemoScene::firstSelection();
  std::ostringstream head;
  head << "video path: " << clip << "\n\n\ntarget rect: " << first.x << ' ' << first.y << ' '
       << first.width << ' ' << first.height << "\n";
  // Text that is no number fails in the line reader and gets a line number. Numbers out of range
  // and unknown words are refused by a check whose message has none. The value 256 is still
  // allowed for vmin, and 257 is the first one refused for smin.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"vmin: 300\n", "vmin takes a whole number from 0 to 256, not '300'"},
      {"smin: 257\n", "smin takes a whole number from 0 to 256, not '257'"},
      {"vmax: dim\n", "line 5: vmax takes a whole number, not 'dim'"},
      {"tracker: fast\n", "tracker takes classic or robust, not 'fast'"},
      {"feature: colour\n",
       "feature takes hue, saturation-hue, lbp-hue or lbp-saturation-hue, not 'colour'"},
      {"feature: auto\n", "feature auto needs tracker robust"}};
  for (const auto& [settingLine, message] : cases) {
    SCOPED_TRACE(settingLine);
    const std::string file = dir + "/bad-setting.txt";
    writeFile(file, head.str() + settingLine);
    const runResult result = run("refused-setting", "--config '" + file + "'");
    EXPECT_EQ(result.status, 2);
    // The whole error output is compared, so an additional line or a changed prefix fails as well.
    EXPECT_EQ(result.err, "objtrack: " + file + ": " + message + "\n");
  }
}

TEST_F(ConfigRun, TheThresholdsStartWhereTheyAreGiven) {
  // A brightness band of 256 alone leaves no pixel of an 8-bit frame valid.
  ASSERT_EQ(run("no-band", "--video '" + clip + "' --select " + select + " --vmin 256").status, 0);
  const std::string summary = fileText(dir + "/no-band/summary.json");
  // The run still ends with status 0: losing the object in each frame is a result, not an error.
  // The second run, with vmin 0, shows that the clip itself can be tracked without a loss.
  EXPECT_EQ(jsonNumber(summary, "frames_tracked"), 0) << summary;
  EXPECT_GT(jsonNumber(summary, "frames_lost"), 10) << summary;
  ASSERT_EQ(run("full-band", "--video '" + clip + "' --select " + select + " --vmin 0").status, 0);
  EXPECT_EQ(jsonNumber(fileText(dir + "/full-band/summary.json"), "frames_lost"), 0);
}

TEST_F(ConfigRun, VersionAndBadOptionsEndAtOnceWithoutFiles) {
  const runResult version = run("version", "--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_TRUE(std::regex_match(version.out, std::regex("objtrack [0-9]+\\.[0-9]+\\.[0-9]+\n")))
      << version.out;
  // No case names a video, so the complaint must come from checking the options. These messages
  // start with the option and point to the help, unlike those about a configuration file.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"--vmin=999", "objtrack: --vmin takes a whole number from 0 to 256, not '999' (see "
                     "objtrack --help)\n"},
      {"--camera two", "objtrack: --camera takes a whole number from 0, not 'two' (see objtrack "
                       "--help)\n"},
      {"--tracker classic --feature=auto",
       "objtrack: --feature auto needs --tracker robust (see objtrack --help)\n"}};
  for (const auto& [arguments, message] : cases) {
    SCOPED_TRACE(arguments);
    const runResult result = run("bad-option", arguments);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, message);
  }
  EXPECT_FALSE(std::ifstream(dir + "/bad-option/track.csv").good()) << "refused before any file";
}

TEST_F(ConfigRun, ARobustRunTracksAndNamesTheFeatureItChose) {
  const runResult result =
      run("robust", "--tracker robust --video '" + clip + "' --select " + select);
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string summary = fileText(dir + "/robust/summary.json");
  EXPECT_NE(summary.find("\"tracker\": \"robust\""), std::string::npos) << summary;
  EXPECT_EQ(summary.find("\"feature\": \"auto\""), std::string::npos)
      << "the feature chosen is named, not auto: " << summary;
  const std::string rows = track("robust");
  // One newline belongs to the header, so more than one proves at least one row of data.
  EXPECT_GT(std::count(rows.begin(), rows.end(), '\n'), 1) << "tracking steps were written";
}

namespace {

// The box sizes a run's track.csv holds, one "width,height" a step.
std::set<std::string> boxSizes(const std::string& rows) {
  std::istringstream lines(rows);
  std::string line;
  std::getline(lines, line);
  EXPECT_NE(line.find(",box_width,box_height,"), std::string::npos) << line;
  std::set<std::string> sizes;
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, ',');)
      fields.push_back(cell);
    // Indexes 13 and 14 are the fourteenth and fifteenth columns. The header check shows that the
    // two names stand side by side, not where, so a new column ahead of them means changing these
    // numbers. Shorter rows are left out.
    if (fields.size() > 14)
      sizes.insert(fields[13] + "," + fields[14]);
  }
  return sizes;
}

} // namespace

TEST_F(ConfigRun, RobustParametersFromAFileReachTheTracker) {
  // The scene's object changes size; a size held to the start's stays put.
  writeFile(dir + "/fixed.yml", "%YAML:1.0\nminScale: 1\nmaxScale: 1\n");
  // Both runs share this scene and differ only in the parameter file, so the number of distinct
  // box sizes shows whether the scale limits arrived.
  const std::string scene = "--demo --max-frames 80 --tracker robust";
  ASSERT_EQ(run("sized", scene).status, 0);
  ASSERT_EQ(run("fixed", scene + " --robust-params '" + dir + "/fixed.yml'").status, 0);
  EXPECT_GT(boxSizes(track("sized")).size(), 5U);
  EXPECT_EQ(boxSizes(track("fixed")).size(), 1U);
  // The file gives minScale first but the summary lists maxScale first, so this text depends on
  // the summary's own order and indentation.
  EXPECT_NE(fileText(dir + "/fixed/summary.json")
                .find("\"robust_params\": {\n    \"maxScale\": 1.0,\n    \"minScale\": 1.0\n  },"),
            std::string::npos);
  EXPECT_EQ(fileText(dir + "/sized/summary.json").find("robust_params"), std::string::npos);

  writeFile(dir + "/slow.yml", "%YAML:1.0\nfilterRate: 2\n");
  // The first case uses a valid file and fails only because the robust tracker is not selected.
  // The second selects it and fails on a rate of 2, outside 0..1.
  const std::pair<std::string, std::string> refused[] = {
      {"--demo --robust-params '" + dir + "/fixed.yml'",
       "objtrack: --robust-params is for --tracker robust\n"},
      {scene + " --robust-params '" + dir + "/slow.yml'",
       "objtrack: " + dir +
           "/slow.yml: RobustParams::filterRate, scaleRate and colourRate must be within 0..1\n"},
  };
  for (const auto& [arguments, line] : refused) {
    const runResult result = run("refused", arguments);
    EXPECT_EQ(result.status, 2) << arguments;
    EXPECT_EQ(result.err, line) << arguments;
  }
}
