#include "app/commandLine.h"

#include <gtest/gtest.h>

#include <vector>

using namespace objtrack;

namespace {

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
  EXPECT_EQ(options.maxFrames, -1);
}

TEST(CommandLine, EveryOptionLandsInItsField) {
  RunOptions options;
  std::string message;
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
  EXPECT_EQ(parse({"--demo", "--help"}, options, message), ParseOutcome::HELP);
  EXPECT_NE(usageText().find("--select X,Y,W,H"), std::string::npos);
}

TEST(CommandLine, BadCommandLinesAreRefusedWithAReason) {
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
    EXPECT_EQ(parse(entry.first, options, message), ParseOutcome::ERROR) << entry.second;
    EXPECT_NE(message.find(entry.second), std::string::npos) << message;
  }
}
