// Video files read with FFmpeg's libraries give what cv::VideoCapture gives.
#include "io/videoFile.h"
#include "io/videoPath.h"
#include "testSupport.h"

#include <gtest/gtest.h>
#include <opencv2/videoio.hpp>

#include <fstream>
#include <memory>
#include <tuple>
#include <vector>

using namespace objtrack;

namespace {

constexpr int clipFrames = 12;

std::string writeClip(const std::string& dir, const std::string& name, int fourcc,
                      cv::Size size) {
  const std::string path = dir + "/" + name;
  cv::VideoWriter writer(path, cv::CAP_FFMPEG, fourcc, 25, size);
  EXPECT_TRUE(writer.isOpened()) << name;
  for (const cv::Mat& frame :
       movingObjectFrames(clipFrames, size, cv::Point2f(size.width / 3.f, size.height / 2.f),
                          cv::Size2f(size.width / 5.f, size.height / 4.f)))
    writer.write(frame);
  return path;
}

} // namespace

using ClipFormat = std::tuple<const char*, int, cv::Size>;

class VideoFileFormats : public testing::TestWithParam<ClipFormat> {};

TEST_P(VideoFileFormats, GiveTheFramesOpenCvsReaderGives) {
  const auto& [name, fourcc, size] = GetParam();
  const std::string path = writeClip(freshDir("video_file"), name, fourcc, size);
  cv::VideoCapture theirs(path, cv::CAP_FFMPEG);
  VideoFileSource ours(path);
  ASSERT_TRUE(theirs.isOpened());
  ASSERT_TRUE(ours.open());
  EXPECT_EQ(ours.fps(), theirs.get(cv::CAP_PROP_FPS));
  EXPECT_EQ(ours.frameCount(), theirs.get(cv::CAP_PROP_FRAME_COUNT));
  cv::Mat expected;
  cv::Mat got;
  int frames = 0;
  while (theirs.read(expected)) {
    EXPECT_EQ(ours.position(), frames);
    ASSERT_TRUE(ours.read(got)) << "frame " << frames;
    ASSERT_EQ(got.size(), expected.size());
    ASSERT_EQ(got.type(), CV_8UC3);
    EXPECT_EQ(cv::norm(got, expected, cv::NORM_INF), 0) << "frame " << frames;
    ++frames;
  }
  EXPECT_EQ(frames, clipFrames);
  EXPECT_FALSE(ours.read(got)) << "the end of the file";
  EXPECT_TRUE(got.empty());
}

// Motion JPEG as objtrack writes result.avi and the tests write clips, H.264
// as cameras and phones do, and an odd size that 4:2:0 chroma rounds.
INSTANTIATE_TEST_SUITE_P(
    Formats, VideoFileFormats,
    testing::Values(ClipFormat{"mjpg.avi", cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), {320, 240}},
                    ClipFormat{"h264.mp4", cv::VideoWriter::fourcc('a', 'v', 'c', '1'), {320, 240}},
                    ClipFormat{"odd.mp4", cv::VideoWriter::fourcc('a', 'v', 'c', '1'), {161, 97}}));

TEST(VideoFile, RefusesWhatHoldsNoVideo) {
  const std::string dir = freshDir("video_file_refused");
  std::ofstream(dir + "/text.avi") << "not a video\n";
  for (const std::string& path : {dir + "/text.avi", dir + "/missing.avi", dir}) {
    std::vector<std::unique_ptr<FrameSource>> readers;
    readers.push_back(std::make_unique<VideoFileSource>(path));
    readers.push_back(std::make_unique<VideoPathSource>(path));
    for (const std::unique_ptr<FrameSource>& reader : readers) {
      EXPECT_FALSE(reader->open() && reader->isOpened()) << path;
      cv::Mat frame;
      EXPECT_FALSE(reader->read(frame)) << path;
    }
  }
}
