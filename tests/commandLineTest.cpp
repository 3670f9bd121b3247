/*
 * Feeds argument lists to parseCommandLine and checks the outcome it returns, the fields it fills
 * in RunOptions and the reason it gives for a refusal. Tables pair the arguments with an expected
 * field or a piece of the message, and a fresh RunOptions for each row keeps one parse from
 * affecting the next. Bad values, missing values and options that exclude each other all end in
 * the same ERROR outcome, so only the message tells them apart. It is matched by substring, which
 * leaves the wording around the expected piece free to change.
 */
#include "app/commandLine.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <vector>

using namespace objtrack;

namespace {

// Puts a program name at index 0, as main receives it, so the first real argument is at index 1.
// The list is taken by value, so the caller's own stays as it was. Unlike main's argv it has no
// null pointer after the last entry, so the parser has to stop by the count.
ParseOutcome parse(std::vector<const char*> args, RunOptions& options, std::string& message) {
  args.insert(args.begin(), "objtrack");
  return parseCommandLine(static_cast<int>(args.size()), args.data(), options, message);
}

} // namespace

TEST(CommandLine, NoArgumentsFollowTheCameraWithTheHueModel) {
  RunOptions options;
  std::string message;
  ASSERT_EQ(parse({}, options, message), ParseOutcome::RUN);
  EXPECT_EQ(options.source, RunOptions::CAMERA);
  EXPECT_EQ(options.feature, HUE);
  EXPECT_FALSE(options.hasSelection);
  EXPECT_FALSE(options.headless);
  // -1 is what remains when no limit is given; the option itself refuses 0.
  EXPECT_EQ(options.maxFrames, -1);
}

TEST(CommandLine, EveryOptionLandsInItsField) {
  RunOptions options;
  std::string message;
  // The selection begins with a dash and still counts as the value of --select. A negative x is
  // accepted because the frame size is not known while parsing; whether the rectangle meets the
  // frame is decided when the run starts.
  ASSERT_EQ(parse({"--video", "clip/%04d.png", "--select", "-5,7,30,40", "--feature",
                   "lbp-saturation-hue", "--headless", "--max-frames", "12", "--output", "out",
                   "--save-config", "run.yml", "--ground-truth", "truth.csv"},
                  options, message),
            ParseOutcome::RUN)
      << message;
  EXPECT_EQ(options.source, RunOptions::VIDEO);
  EXPECT_EQ(options.videoPath, "clip/%04d.png");
  EXPECT_TRUE(options.hasSelection);
  EXPECT_EQ(options.selection, cv::Rect(-5, 7, 30, 40));
  EXPECT_EQ(options.feature, LBP_SATURATION_HUE);
  EXPECT_TRUE(options.headless);
  EXPECT_EQ(options.maxFrames, 12);
  EXPECT_EQ(options.outputDir, "out");
  EXPECT_EQ(options.saveConfigPath, "run.yml");
  EXPECT_EQ(options.groundTruthPath, "truth.csv");
}

TEST(CommandLine, FeatureNamesMapToTheirTypes) {
  const std::vector<std::pair<const char*, featureType>> cases = {
      {"hue", HUE},
      {"saturation-hue", SATURATION_HUE},
      {"lbp-hue", LBP_HUE},
      {"lbp-saturation-hue", LBP_SATURATION_HUE}};
  // Each name is checked in both directions, through the parser and back through featureName, so
  // the two mappings cannot drift apart unnoticed.
  for (const auto& entry : cases) {
    RunOptions options;
    std::string message;
    ASSERT_EQ(parse({"--feature", entry.first}, options, message), ParseOutcome::RUN);
    EXPECT_EQ(options.feature, entry.second) << entry.first;
    EXPECT_EQ(featureName(entry.second), entry.first);
  }
}

TEST(CommandLine, HelpIsRecognised) {
  RunOptions options;
  std::string message;
  // --help decides the outcome even though another valid option was read before it.
  EXPECT_EQ(parse({"--demo", "--help"}, options, message), ParseOutcome::HELP);
  EXPECT_NE(usageText().find("--select X,Y,W,H"), std::string::npos);
}

TEST(CommandLine, BadCommandLinesAreRefusedWithAReason) {
  // For --video an absent value and an empty one give different messages. A selection needs
  // exactly four whole numbers and a width above 0. 99999999999 is beyond 2147483647, the largest
  // 32-bit int, so it must be refused and not wrapped round to some other width. With 12x, text
  // after a valid number is an error too.
  const std::vector<std::pair<std::vector<const char*>, const char*>> cases = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"--video"}, "--video needs a value"},
      {{"--video", ""}, "--video needs a non-empty path"},
      {{"--select", "1,2,3"}, "--select takes"},
      {{"--select", "1,2,0,4"}, "--select takes"},
      {{"--select", "1,2,3,4,5"}, "--select takes"},
      {{"--select", "a,2,3,4"}, "--select takes"},
      {{"--select", "1,2,99999999999,4"}, "--select takes"},
      {{"--feature", "colour"}, "--feature takes"},
      {{"--max-frames", "0"}, "--max-frames takes"},
      {{"--max-frames", "12x"}, "--max-frames takes"},
      {{"--output", ""}, "--output needs"},
      {{"--ground-truth", ""}, "--ground-truth needs"},
      {{"--ground-truth"}, "--ground-truth needs a value"},
      {{"--video", "a.avi", "--demo"}, "--video and --demo"},
      {{"--demo", "--config", "run.yml"}, "--config and --demo"},
      {{"stray"}, "unknown option 'stray'"}};
  for (const auto& entry : cases) {
    RunOptions options;
    std::string message;
    // These are EXPECTs, so one failing row does not stop the others, and the printed text tells
    // which row it was.
    EXPECT_EQ(parse(entry.first, options, message), ParseOutcome::ERROR) << entry.second;
    EXPECT_NE(message.find(entry.second), std::string::npos) << message;
  }
}

namespace {

// The fields a parse fills, in one line, to compare two parses.
std::string described(const RunOptions& options) {
  // A field left out here is not compared, so a new option has to be added to this list as well as
  // to the table in the test below.
  std::ostringstream text;
  text << options.source << ' ' << options.camera << ' ' << options.videoPath << ' '
       << options.hasSelection << ' ' << options.selection << ' ' << trackerName(options.tracker)
       << ' ' << featureName(options.feature) << ' ' << options.thresholds.vMin << ' '
       << options.thresholds.vMax << ' ' << options.thresholds.sMin << ' ' << options.headless
       << ' ' << options.maxFrames << ' ' << options.outputDir << ' ' << options.configPath << ' '
       << options.saveConfigPath << ' ' << options.groundTruthPath;
  return text.str();
}

} // namespace

TEST(CommandLine, ValuesAfterAnEqualsSignReadAsTheNextArgument) {
  // The value out=1 has an equals sign of its own: --output=out=1 must be split at the first sign
  // only, leaving out=1 whole.
  const std::vector<std::pair<const char*, const char*>> valued = {{"--video", "clip/%04d.png"},
                                                                   {"--select", "-5,7,30,40"},
                                                                   {"--tracker", "robust"},
                                                                   {"--feature", "lbp-hue"},
                                                                   {"--vmin", "20"},
                                                                   {"--vmax", "200"},
                                                                   {"--smin", "30"},
                                                                   {"--max-frames", "12"},
                                                                   {"--output", "out=1"},
                                                                   {"--config", "run.yml"},
                                                                   {"--save-config", "s.yml"},
                                                                   {"--ground-truth", "t.csv"}};
  std::vector<std::string> joined;
  std::vector<const char*> separate;
  for (const auto& [name, value] : valued) {
    joined.push_back(std::string(name) + "=" + value);
    separate.push_back(name);
    separate.push_back(value);
  }
  // The pointers are taken only once joined is complete. A push_back that makes the vector grow
  // moves its strings, and the characters of a short string can move with it, which would leave
  // earlier pointers dangling.
  std::vector<const char*> joinedArgs;
  for (const std::string& argument : joined)
    joinedArgs.push_back(argument.c_str());
  RunOptions fromJoined;
  RunOptions fromSeparate;
  std::string message;
  ASSERT_EQ(parse(joinedArgs, fromJoined, message), ParseOutcome::RUN) << message;
  ASSERT_EQ(parse(separate, fromSeparate, message), ParseOutcome::RUN) << message;
  EXPECT_EQ(described(fromJoined), described(fromSeparate));
  // Equal descriptions would also result if both parses dropped the same value, so two fields are
  // compared with what was really given.
  EXPECT_EQ(fromJoined.outputDir, "out=1");
  EXPECT_EQ(fromJoined.thresholds.vMax, 200);
}

TEST(CommandLine, TrackerCameraAndThresholdsLandInTheirFields) {
  RunOptions defaults;
  std::string message;
  ASSERT_EQ(parse({}, defaults, message), ParseOutcome::RUN);
  EXPECT_EQ(defaults.tracker, TrackerKind::CLASSIC);
  EXPECT_EQ(defaults.camera, 0);
  EXPECT_EQ(defaults.thresholds.sMin, 0);
  EXPECT_EQ(defaults.thresholds.vMin, 10);
  EXPECT_EQ(defaults.thresholds.vMax, 256);

  RunOptions options;
  // 0 and 256 are accepted as the inclusive ends of the threshold range; the values just outside,
  // -1 and 257, are among the refusals in the last test.
  ASSERT_EQ(
      parse({"--camera", "3", "--vmin", "0", "--vmax", "256", "--smin", "255"}, options, message),
      ParseOutcome::RUN)
      << message;
  EXPECT_EQ(options.source, RunOptions::CAMERA);
  EXPECT_EQ(options.camera, 3);
  EXPECT_EQ(options.thresholds.vMin, 0);
  EXPECT_EQ(options.thresholds.vMax, 256);
  EXPECT_EQ(options.thresholds.sMin, 255);
}

TEST(CommandLine, TheRobustTrackerChoosesItsFeatureUnlessOneIsNamed) {
  // In the third row auto comes before the tracker that allows it, so the pair can be judged only
  // after all arguments have been read. With no feature named, robust ends up with auto and
  // classic with hue; a named feature is kept with either tracker.
  const std::vector<std::pair<std::vector<const char*>, std::string>> cases = {
      {{"--tracker", "robust"}, "auto"},
      {{"--tracker", "robust", "--feature", "auto"}, "auto"},
      {{"--feature", "auto", "--tracker", "robust"}, "auto"},
      {{"--tracker", "robust", "--feature", "lbp-hue"}, "lbp-hue"},
      {{"--tracker", "classic"}, "hue"},
      {{"--tracker", "classic", "--feature", "saturation-hue"}, "saturation-hue"}};
  for (const auto& [args, feature] : cases) {
    RunOptions options;
    std::string message;
    ASSERT_EQ(parse(args, options, message), ParseOutcome::RUN) << message;
    EXPECT_EQ(featureName(options.feature), feature) << args[1];
  }
}

TEST(CommandLine, VersionIsTheProjectsVersion) {
  RunOptions options;
  std::string message;
  EXPECT_EQ(parse({"--demo", "--version"}, options, message), ParseOutcome::VERSION);
  // Here --version comes first and wins over the --help after it.
  EXPECT_EQ(parse({"--version", "--help"}, options, message), ParseOutcome::VERSION);
  const std::string version = versionText();
  // regex_match has to cover the whole text, so the name, three numbers joined by dots and the
  // closing newline are all required, and anything extra fails.
  EXPECT_TRUE(std::regex_match(version, std::regex("objtrack [0-9]+\\.[0-9]+\\.[0-9]+\n")))
      << version;
}

TEST(CommandLine, BadNewOptionsAreRefusedNamingTheOption) {
  // The feature auto is refused with the classic tracker, whether that is named or just the
  // default. Nothing after an equals sign counts as a missing value, so --video= gets another
  // message than a separate empty argument. Flags refuse an equals sign even with nothing behind
  // it, and an unknown option is quoted whole, sign included. A clash is worded in a fixed order:
  // --config typed before --camera still reads as --camera and --config.
  const std::vector<std::pair<std::vector<const char*>, const char*>> cases = {
      {{"--tracker", "fast"}, "--tracker takes classic or robust, not 'fast'"},
      {{"--feature", "auto"}, "--feature auto needs --tracker robust"},
      {{"--tracker", "classic", "--feature", "auto"}, "--feature auto needs --tracker robust"},
      {{"--tracker", "robust", "--feature", "colour"}, "--feature takes auto, hue,"},
      {{"--camera", "-1"}, "--camera takes a whole number from 0, not '-1'"},
      {{"--camera", "1.5"}, "--camera takes"},
      {{"--camera", "99999999999"}, "--camera takes"},
      {{"--camera", "1", "--video", "a.avi"}, "--camera and --video cannot be used together"},
      {{"--camera", "1", "--demo"}, "--camera and --demo cannot be used together"},
      {{"--config", "run.yml", "--camera", "1"}, "--camera and --config cannot be used together"},
      {{"--vmin", "257"}, "--vmin takes a whole number from 0 to 256, not '257'"},
      {{"--vmax", "-1"}, "--vmax takes a whole number from 0 to 256"},
      {{"--vmax", "ten"}, "--vmax takes"},
      {{"--smin", "257"}, "--smin takes a whole number from 0 to 256, not '257'"},
      {{"--vmin"}, "--vmin needs a value"},
      {{"--video="}, "--video needs a value"},
      {{"--select=1,2,3"}, "--select takes"},
      {{"--headless=yes"}, "--headless takes no value"},
      {{"--demo=false"}, "--demo takes no value"},
      {{"--demo="}, "--demo takes no value"},
      {{"--bogus="}, "unknown option '--bogus='"},
      {{"--video", "a.avi", "b.avi"}, "unknown option 'b.avi'"}};
  for (const auto& entry : cases) {
    RunOptions options;
    std::string message;
    // The outcome alone would not show that the right rule refused the arguments, so the message
    // has to name the option too.
    EXPECT_EQ(parse(entry.first, options, message), ParseOutcome::ERROR) << entry.second;
    EXPECT_NE(message.find(entry.second), std::string::npos) << message;
  }
}
