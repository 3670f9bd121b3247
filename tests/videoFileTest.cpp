// Video files read with FFmpeg's libraries give what cv::VideoCapture gives.
#include "source/videoFileSource.h"
#include "source/videoPath.h"
#include "testSupport.h"

#include <gtest/gtest.h>
#include <opencv2/videoio.hpp>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <tuple>
#include <vector>

using namespace objtrack;

namespace {

// Also the count expectTheSameFrames demands, so two readers that stop early together are still
// noticed.
constexpr int clipFrames = 12;

std::string writeClip(const std::string& dir, const std::string& name, int fourcc, cv::Size size) {
  const std::string path = dir + "/" + name;
  // The writer finishes the file in its destructor as the function returns, so the caller gets the
  // path of a complete clip.
  cv::VideoWriter writer(path, cv::CAP_FFMPEG, fourcc, 25, size);
  EXPECT_TRUE(writer.isOpened()) << name;
  for (const cv::Mat& frame :
       movingObjectFrames(clipFrames, size, cv::Point2f(size.width / 3.f, size.height / 2.f),
                          cv::Size2f(size.width / 5.f, size.height / 4.f)))
    writer.write(frame);
  return path;
}

// A copy of the clip whose display matrix turns it by degrees
// (anticlockwise), as phones store a picture held upright.
bool remuxTurned(const std::string& from, const std::string& to, double degrees) {
  AVFormatContext* in = nullptr;
  AVFormatContext* out = nullptr;
  AVPacket* packet = av_packet_alloc();
  // Each call runs only if the ones before it succeeded. After a failure the contexts not reached
  // stay null, which the freeing calls at the end accept.
  bool done = avformat_open_input(&in, from.c_str(), nullptr, nullptr) == 0 &&
              avformat_find_stream_info(in, nullptr) >= 0 &&
              avformat_alloc_output_context2(&out, nullptr, nullptr, to.c_str()) >= 0;
  AVStream* const stream = done ? avformat_new_stream(out, nullptr) : nullptr;
  if (stream != nullptr) {
    avcodec_parameters_copy(stream->codecpar, in->streams[0]->codecpar);
    // Codec tags belong to a container format; 0 lets the output's muxer choose its own.
    stream->codecpar->codec_tag = 0;
    stream->time_base = in->streams[0]->time_base;
    auto* const matrix = reinterpret_cast<int32_t*>(
        av_stream_new_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t)));
    av_display_rotation_set(matrix, degrees);
    // Codec parameters and display matrix have to be in place before the header is written,
    // because the muxer takes up the stream's set-up there.
    done = avio_open(&out->pb, to.c_str(), AVIO_FLAG_WRITE) >= 0 &&
           avformat_write_header(out, nullptr) >= 0;
    while (done && av_read_frame(in, packet) >= 0) {
      // Writing the header may replace the time base requested above, so timestamps are converted
      // to the one the stream holds now.
      av_packet_rescale_ts(packet, in->streams[0]->time_base, stream->time_base);
      packet->stream_index = 0;
      // This call takes over the packet's data and leaves it blank, ready for the next
      // av_read_frame. The packets are copied as they are, without decoding.
      done = av_interleaved_write_frame(out, packet) >= 0;
    }
    done = done && av_write_trailer(out) >= 0;
    // Freeing the context does not close the file, so it is closed first, after a failed write
    // too.
    avio_closep(&out->pb);
  }
  av_packet_free(&packet);
  avformat_free_context(out);
  avformat_close_input(&in);
  // If only avformat_new_stream fails, done is still true, hence the second condition.
  return done && stream != nullptr;
}

// A failed ASSERT in here leaves this function only; the calling test goes on, for instance with
// its next angle.
void expectTheSameFrames(const std::string& path) {
  cv::VideoCapture theirs(path, cv::CAP_FFMPEG);
  VideoFileSource ours(path);
  ASSERT_TRUE(theirs.isOpened());
  ASSERT_TRUE(ours.open());
  EXPECT_EQ(ours.fps(), theirs.get(cv::CAP_PROP_FPS));
  EXPECT_EQ(ours.frameCount(), theirs.get(cv::CAP_PROP_FRAME_COUNT));
  cv::Mat expected;
  cv::Mat got;
  int frames = 0;
  // OpenCV's reader sets the pace and ours follows frame by frame. A frame too few fails inside
  // the loop, a frame too many at the read after it.
  while (theirs.read(expected)) {
    EXPECT_EQ(ours.position(), frames);
    ASSERT_TRUE(ours.read(got)) << "frame " << frames;
    // Size and type come first, because cv::norm throws when they differ.
    ASSERT_EQ(got.size(), expected.size());
    ASSERT_EQ(got.type(), CV_8UC3);
    EXPECT_EQ(cv::norm(got, expected, cv::NORM_INF), 0) << "frame " << frames;
    ++frames;
  }
  EXPECT_EQ(frames, clipFrames);
  EXPECT_FALSE(ours.read(got)) << "the end of the file";
  EXPECT_TRUE(got.empty());
}

} // namespace

using ClipFormat = std::tuple<const char*, int, cv::Size>;

class VideoFileFormats : public testing::TestWithParam<ClipFormat> {};

TEST_P(VideoFileFormats, GiveTheFramesOpenCvsReaderGives) {
  const auto& [name, fourcc, size] = GetParam();
  expectTheSameFrames(writeClip(freshDir("video_file"), name, fourcc, size));
}

// Right angles are turned; other angles (45) are none, as OpenCV's reader
// and players leave them.
TEST(VideoFile, TurnsAFileUprightAsItsDisplayMatrixAsks) {
  const std::string dir = freshDir("video_file_turned");
  const std::string clip =
      writeClip(dir, "h264.mp4", cv::VideoWriter::fourcc('a', 'v', 'c', '1'), cv::Size(160, 96));
  // Quarter turns swap the sides, so 160 x 96 becomes 96 x 160 at 90 and 270 degrees, and the size
  // comparison covers that as well.
  for (const int degrees : {90, 180, 270, 45, 135, -45}) {
    SCOPED_TRACE(degrees);
    const std::string turned = dir + "/turned" + std::to_string(degrees) + ".mp4";
    ASSERT_TRUE(remuxTurned(clip, turned, degrees));
    expectTheSameFrames(turned);
  }
}

// Motion JPEG as objtrack writes result.avi and the tests write clips, H.264
// as cameras and phones do, and an odd size that 4:2:0 chroma rounds.
INSTANTIATE_TEST_SUITE_P(
    Formats, VideoFileFormats,
    testing::Values(ClipFormat{"mjpg.avi", cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), {320, 240}},
                    ClipFormat{"h264.mp4", cv::VideoWriter::fourcc('a', 'v', 'c', '1'), {320, 240}},
                    ClipFormat{"odd.mp4", cv::VideoWriter::fourcc('a', 'v', 'c', '1'), {161, 97}}));

// A file's name is only a name: FFmpeg does not take "concat:" for its
// protocol and read other files instead.
TEST(VideoFile, ReadsTheFileItsNameSaysEvenWhenItLooksLikeAUrl) {
  const std::string dir = freshDir("video_file_named");
  const std::string clip =
      writeClip(dir, "a.avi", cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), cv::Size(64, 48));
  const std::string named = "concat:a.avi|a.avi";
  std::filesystem::copy_file(clip, dir + "/" + named);
  const std::filesystem::path before = std::filesystem::current_path();
  // The name must start with "concat:" to look like a protocol, so it is opened relative to the
  // folder and not with a path in front. a.avi lies there too: the protocol would find both parts
  // and give 24 frames instead of 12.
  std::filesystem::current_path(dir);
  VideoFileSource source(named);
  const bool opened = source.open();
  int frames = 0;
  cv::Mat frame;
  while (opened && source.read(frame))
    ++frames;
  std::filesystem::current_path(before);
  EXPECT_TRUE(opened);
  EXPECT_EQ(frames, clipFrames) << "the clip once, not two clips joined";
}

// What --video names is refused when it is missing or a folder, a file FFmpeg
// cannot read, or a playlist naming other files (even a video beside it).
TEST(VideoFile, RefusesWhatHoldsNoVideo) {
  const std::string dir = freshDir("video_file_refused");
  // A real clip for the playlists to name, so that a refusal cannot come from a missing target.
  const std::string clip =
      writeClip(dir, "clip.avi", cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), cv::Size(64, 48));
  // Each temporary stream closes its file at the end of the statement, so the text is on disk
  // before a reader opens it.
  std::ofstream(dir + "/text.avi") << "not a video\n";
  std::ofstream(dir + "/hls.avi") << "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\n"
                                  << clip << "\n#EXT-X-ENDLIST\n";
  std::ofstream(dir + "/concat.avi") << "ffconcat version 1.0\nfile clip.avi\n";
  std::ofstream(dir + "/dash.avi") << "<?xml version=\"1.0\"?>\n<MPD "
                                      "xmlns=\"urn:mpeg:dash:schema:mpd:2011\"><Period><"
                                      "AdaptationSet><Representation><BaseURL>clip.avi</"
                                      "BaseURL></Representation></AdaptationSet></Period></MPD>\n";
  const std::vector<std::string> refused = {dir + "/text.avi", dir + "/hls.avi",
                                            dir + "/concat.avi", dir + "/dash.avi"};
  std::vector<std::unique_ptr<FrameSource>> readers;
  for (const std::string& path : {dir + "/missing.avi", dir})
    readers.push_back(std::make_unique<VideoFileSource>(path));
  for (const std::string& path : refused)
    readers.push_back(std::make_unique<VideoFileSource>(path));
  for (const std::string& path : {dir + "/missing.avi", dir, dir + "/%04d.png"})
    readers.push_back(std::make_unique<VideoPathSource>(path));
  for (const std::unique_ptr<FrameSource>& reader : readers) {
    // Traces the reader's index: 0 and 1 are the missing file and the folder, 2 to 5 the refused
    // files, 6 to 8 the VideoPathSource cases.
    SCOPED_TRACE(&reader - readers.data());
    // Refusal may show in either call, but a read afterwards has to fail in both cases.
    EXPECT_FALSE(reader->open() && reader->isOpened());
    cv::Mat frame;
    EXPECT_FALSE(reader->read(frame));
  }
}

// The demuxers a file may be read with are all FFmpeg's: a name mistyped on
// the list would refuse every file of that format.
TEST(VideoFile, EveryFormatOnTheListIsADemuxerOfFfmpegs) {
  std::set<std::string> known;
  void* cursor = nullptr;
  while (const AVInputFormat* format = av_demuxer_iterate(&cursor)) {
    // One demuxer can carry several names separated by commas, such as "mov,mp4,m4a", and each is
    // a name of its own on the list.
    std::stringstream names(format->name);
    std::string name;
    while (std::getline(names, name, ','))
      known.insert(name);
  }
  std::stringstream listed(videoFileFormats());
  std::string name;
  int count = 0;
  while (std::getline(listed, name, ',')) {
    EXPECT_EQ(known.count(name), 1U) << name;
    ++count;
  }
  // An empty list would pass the loop without a single check.
  EXPECT_GT(count, 10);
  // Commas at both ends let the search match whole names only, the first and last included.
  const std::string list = std::string(",") + videoFileFormats() + ",";
  for (const char* namingOthers : {"hls", "dash", "concat", "image2", "imf", "sdp", "rtsp"})
    EXPECT_EQ(list.find(std::string(",") + namingOthers + ","), std::string::npos) << namingOthers;
}
