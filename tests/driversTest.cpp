/*
 * Checks the small driver programs for local binary patterns at two levels: their functions called
 * in this process, and the built programs run through a shell. The expected text is rebuilt here
 * from a table of codes or from the library's own code images, then compared with what was
 * printed. Program runs and the test of testGetLBP work in a temporary folder, because the code
 * images are written to the current directory. The runs also need OBJTRACK_BUILD_DIR to name the
 * folder of the built programs.
 */
#include "drivers/helpers.h"
#include "drivers/test.h"
#include "gui/headlessDisplay.h"
#include "testSupport.h"
#include "texture/LBP.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace objtrack;

namespace fs = std::filesystem;

namespace {

// The 36 values an 8-bit pattern can take once it is rotated to its smallest value. For example 28
// (0001 1100) and 131 (1000 0011) both rotate to 0000 0111, which is 7. The set iterates in
// ascending order, and expectedBitsOutput relies on that.
const std::set<int> kInvariantCodes = {0,  1,  3,  5,  7,  9,  11, 13, 15,  17,  19,  21,
                                       23, 25, 27, 29, 31, 37, 39, 43, 45,  47,  51,  53,
                                       55, 59, 61, 63, 85, 87, 91, 95, 111, 119, 127, 255};

// Reading stops at the first thing that is not an integer, so text after it is dropped silently.
std::vector<int> numbers(const std::string& text) {
  std::istringstream in(text);
  std::vector<int> values;
  for (int value = 0; in >> value;)
    values.push_back(value);
  return values;
}

// A photo-like grey picture: gradients, a texture, shapes, noise.
cv::Mat texturedPicture() {
  cv::Mat picture(120, 160, CV_8U);
  for (int i = 0; i < picture.rows; ++i)
    for (int j = 0; j < picture.cols; ++j)
      picture.at<uchar>(i, j) = cv::saturate_cast<uchar>(
          0.6 * j + 0.4 * i + 30.0 * std::sin(j * 0.35) * std::cos(i * 0.2));
  cv::circle(picture, {50, 60}, 25, cv::Scalar(220), cv::FILLED);
  cv::rectangle(picture, {90, 20}, {140, 70}, cv::Scalar(20), cv::FILLED);
  cv::line(picture, {0, 110}, {159, 80}, cv::Scalar(255), 3);
  // The noise is signed so that it can darken as well as brighten. The sum is then saturated to 8
  // bits, and the output type has to be given because the inputs' types differ.
  cv::Mat noise(picture.size(), CV_16S);
  cv::RNG rng(42);
  rng.fill(noise, cv::RNG::NORMAL, 0, 12);
  cv::Mat noisy;
  cv::add(picture, noise, noisy, cv::noArray(), CV_8U);
  return noisy;
}

// What objtrack-bits has to print: the bit lines of 28 and 131, then the
// rotation-invariant codes in ascending order.
std::string expectedBitsOutput() {
  std::string text = "0001 1100 \nx = 28\n1000 0011 \nx = 131\n";
  for (const int code : kInvariantCodes)
    text += std::to_string(code) + " ";
  return text;
}

// The driver's line for a code image: its distinct codes in row-major order
// of first occurrence, each with a space, then their count.
std::string firstOccurrences(const cv::Mat& codes) {
  std::set<int> seen;
  std::string line;
  std::for_each(codes.begin<uchar>(), codes.end<uchar>(), [&](uchar code) {
    // insert reports whether the code was new, so one set serves both to skip repeats and to give
    // the final count.
    if (seen.insert(code).second)
      line += std::to_string(code) + " ";
  });
  return line + std::to_string(seen.size()) + "\n";
}

// What one program run left behind; status is its exit code, or -1 when there is none to report.
struct ProgramRun {
  int status;
  std::string out, err;
};

// A fresh working directory, removed afterwards.
class InTempDir : public testing::Test {
protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so it needs a writable string, and dir is set only once
    // the folder exists.
    std::string pattern = (fs::temp_directory_path() / "objtrack-drivers-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
  }
  void TearDown() override { fs::remove_all(dir); }

  // Runs a built program in dir with no display reachable.
  ProgramRun runProgram(const std::string& program, const std::string& arguments = "") const {
    const char* buildDir = std::getenv("OBJTRACK_BUILD_DIR");
    EXPECT_NE(buildDir, nullptr) << "OBJTRACK_BUILD_DIR names the build directory";
    if (buildDir == nullptr)
      return {-1, "", ""};
    const fs::path executable = fs::path(buildDir) / program;
    // The cd happens inside the shell, so the test's own directory stays put, but a relative build
    // folder would be looked up from dir. No core file is left by a crash. The arguments are
    // pasted in as they are, so callers quote their paths.
    const std::string command = "cd '" + dir.string() +
                                "' && ulimit -c 0 && env -u DISPLAY -u WAYLAND_DISPLAY '" +
                                executable.string() + "' " + arguments + " >out.txt 2>err.txt";
    // system returns a wait status, not an exit code; the code may be taken out only when the
    // shell exited normally.
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, fileText(dir / "out.txt"),
            fileText(dir / "err.txt")};
  }

  fs::path writePicture(const std::string& name, const cv::Mat& picture) const {
    fs::path path = dir / name;
    EXPECT_TRUE(cv::imwrite(path.string(), picture));
    return path;
  }

  bool wroteCodeImages() const {
    return fs::exists(dir / "soccer_LBP.jpg") && fs::exists(dir / "soccer_LBPRI.jpg");
  }

  fs::path dir;
};

} // namespace

TEST(UniqueDeathTest, ANullArrayStopsTheProcessThroughItsAssertion) {
  // This style starts the test program afresh for the child rather than only forking it, which
  // avoids trouble with threads that are already running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(unique<uchar>(nullptr, 3), "src != nullptr");
}

// The distinct values are moved to the front in place and nothing behind them is cleared. In 3 1 3
// 2 1, the 2 is moved to index 2 and the last two cells keep 2 and 1, so callers may use only the
// first count elements.
TEST(Unique, KeepsDistinctValuesInFirstOccurrenceOrderAndLeavesTheRest) {
  struct Case {
    std::vector<uchar> input;
    int count;
    std::vector<uchar> after;
  } const cases[] = {
      {{3, 1, 3, 2, 1}, 3, {3, 1, 2, 2, 1}},
      {{9}, 1, {9}},
      {{4, 4, 4, 4}, 1, {4, 4, 4, 4}},
      {{0, 255, 0, 7, 255, 8}, 4, {0, 255, 7, 8, 255, 8}},
  };
  for (const Case& c : cases) {
    std::vector<uchar> values = c.input;
    EXPECT_EQ(unique(values.data(), static_cast<int>(values.size())), c.count);
    EXPECT_EQ(values, c.after);
  }
}

TEST(PrintBinary, PrintsBitsMostSignificantFirstInGroupsOfFour) {
  struct Case {
    uchar val;
    const char* line;
  } const cases[] = {
      {0, "0000 0000 \n"}, {255, "1111 1111 \n"}, {28, "0001 1100 \n"}, {131, "1000 0011 \n"}};
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    printBinary(c.val);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line) << int(c.val);
  }
  testing::internal::CaptureStdout();
  // The type is spelled out because the number of bits printed follows from it: 16 bits make four
  // groups, whereas the plain literal would be an int.
  printBinary<std::uint16_t>(0x1234);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "0001 0010 0011 0100 \n");
}

TEST(TestBinary, PrintsTheTwoRotationsAndTheInvariantCodes) {
  testing::internal::CaptureStdout();
  testBinary();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), expectedBitsOutput());
}

using BitsProgram = InTempDir;

TEST_F(BitsProgram, PrintsExactlyTheDriverOutput) {
  const ProgramRun run = runProgram("objtrack-bits");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, expectedBitsOutput());
}

using LbpProgram = InTempDir;

TEST_F(LbpProgram, WithoutAnImagePrintsItsUsageAndWritesNothing) {
  const ProgramRun run = runProgram("objtrack-lbp");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "program [image name]\n");
  EXPECT_FALSE(fs::exists(dir / "soccer_LBP.jpg"));
  EXPECT_FALSE(fs::exists(dir / "soccer_LBPRI.jpg"));
}

TEST_F(LbpProgram, UniformGreyPrintsTheSingleCodeZero) {
  const fs::path picture = writePicture("grey.png", cv::Mat(40, 50, CV_8U, cv::Scalar(90)));
  const ProgramRun run = runProgram("objtrack-lbp", "'" + picture.string() + "'");
  EXPECT_EQ(run.status, 0) << run.err;
  // Code 0, then a count of 1: neighbours equal to the centre set no bit, so a flat picture has
  // the same code everywhere.
  EXPECT_EQ(run.out, "0 1\n");
  EXPECT_TRUE(wroteCodeImages());
}

TEST_F(LbpProgram, PhotoPrintsItsDistinctInvariantCodesThenTheirCount) {
  const cv::Mat photo = texturedPicture();
  const fs::path picture = writePicture("photo.png", photo);
  const ProgramRun run = runProgram("objtrack-lbp", "'" + picture.string() + "'");
  EXPECT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(run.out.back(), '\n');
  const std::vector<int> printed = numbers(run.out);
  ASSERT_GE(printed.size(), 2U);
  const int count = printed.back();
  // The last number is the count and not a code, so it is split off before the codes are checked.
  const std::vector<int> codes(printed.begin(), printed.end() - 1);
  EXPECT_EQ(static_cast<int>(codes.size()), count);
  EXPECT_LE(count, 36);
  EXPECT_EQ(codes.front(), 0) << "the top-left pixel is border";
  const std::set<int> distinct(codes.begin(), codes.end());
  EXPECT_EQ(distinct.size(), codes.size()) << "a code printed twice";
  for (const int code : codes)
    EXPECT_EQ(kInvariantCodes.count(code), 1U) << code;

  // getLBPRI replaces the picture by its codes, so it works on a clone. PNG keeps pixels exactly,
  // so the program saw this same picture.
  cv::Mat invariant = photo.clone();
  getLBPRI(invariant);
  const std::set<int> present(invariant.begin<uchar>(), invariant.end<uchar>());
  EXPECT_EQ(distinct, present) << "every code of the picture is printed once";
  EXPECT_GT(count, 20) << "a textured picture shows most codes";
  EXPECT_TRUE(wroteCodeImages());
}

TEST_F(LbpProgram, UnreadableImageFailsOnTheMissingDataBeforeAnyOutput) {
  const ProgramRun run = runProgram("objtrack-lbp", "'" + (dir / "missing.png").string() + "'");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("img.data != NULL"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("getLBP"), std::string::npos) << run.err;
  // One line, naming the image.
  EXPECT_EQ(run.err.rfind("objtrack-lbp: '" + (dir / "missing.png").string() + "': ", 0), 0U)
      << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_FALSE(fs::exists(dir / "soccer_LBP.jpg"));
}

using TestGetLBP = InTempDir;

TEST_F(TestGetLBP, ShowsAndSavesBothCodeImagesThenWaitsForOneKey) {
  const cv::Mat photo = texturedPicture();
  // argv needs writable characters, so the path and the program's name live in named strings that
  // outlast the call, and the array ends in a null pointer as main's does.
  std::string path = writePicture("photo.png", photo).string();
  std::string programName = "objtrack-lbp";
  char* argv[] = {programName.data(), path.data(), nullptr};
  HeadlessDisplay display;
  const fs::path workingDir = fs::current_path();
  // testGetLBP saves under bare file names, so the process moves into the temporary folder for the
  // call and back afterwards.
  fs::current_path(dir);
  testing::internal::CaptureStdout();
  testGetLBP(2, argv, display);
  const std::string out = testing::internal::GetCapturedStdout();
  fs::current_path(workingDir);

  cv::Mat plain = photo.clone();
  cv::Mat invariant = photo.clone();
  getLBP(plain);
  getLBPRI(invariant);
  // The sizes are asserted first because comparing pictures of different sizes would throw instead
  // of failing the check.
  ASSERT_EQ(display.lastPicture("LBP").size(), photo.size());
  ASSERT_EQ(display.lastPicture("LBPRI").size(), photo.size());
  EXPECT_EQ(cv::countNonZero(display.lastPicture("LBP") != plain), 0);
  EXPECT_EQ(cv::countNonZero(display.lastPicture("LBPRI") != invariant), 0);
  // Nothing is scripted, so the wait returns at once, and the count shows that it was asked for
  // exactly once.
  EXPECT_EQ(display.waitCount(), 1);
  // JPEG loses detail, so the saved codes can't be compared pixel by pixel; only the size is
  // checked.
  EXPECT_EQ(cv::imread((dir / "soccer_LBP.jpg").string(), cv::IMREAD_GRAYSCALE).size(),
            photo.size());
  EXPECT_EQ(cv::imread((dir / "soccer_LBPRI.jpg").string(), cv::IMREAD_GRAYSCALE).size(),
            photo.size());
  // The printed codes come from the rotation-invariant image, not the plain one.
  EXPECT_EQ(out, firstOccurrences(invariant));
}
