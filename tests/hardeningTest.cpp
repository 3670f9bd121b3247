// What a hostile or unlucky input must not do: make a video path reach the
// network or a pipeline, crash the program, overwrite an input, hang a stop
// signal, end a failed run with 0, or take memory without bound.
#include "app/commandLine.h"
#include "app/trackLoop.h"
#include "memorySource.h"
#include "output/pictureFiles.h"
#include "platform/modules.h"
#include "source/readAhead.h"
#include "source/videoPath.h"
#include "testSupport.h"

#include <gtest/gtest.h>
#include <opencv2/videoio.hpp>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <zlib.h>

using namespace objtrack;

namespace {

constexpr int clipFrames = 30;
const char* const clipSelection = "280,210,100,60";

std::vector<cv::Mat> sceneFrames(int count, cv::Size size = cv::Size(640, 480)) {
  return movingObjectFrames(count, size, cv::Point2f(size.width * 0.5f, size.height * 0.5f),
                            cv::Size2f(size.width * 0.15f, size.height * 0.12f));
}

std::string writeClip(const std::string& path, int frames = clipFrames) {
  cv::VideoWriter writer(path, cv::CAP_FFMPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 30,
                         cv::Size(640, 480));
  EXPECT_TRUE(writer.isOpened()) << path;
  for (const cv::Mat& picture : sceneFrames(frames))
    writer.write(picture);
  return path;
}

struct Ended {
  int status; // the exit status, or 128 + the signal that killed it
  std::string err;
};

// objtrack run by the shell with arguments, no display unless env names one;
// standard input from in (empty: /dev/null), standard error kept.
Ended runProgram(const std::string& dir, const std::string& arguments,
                 const std::string& env = "env -u DISPLAY -u WAYLAND_DISPLAY",
                 const std::string& in = "", const std::string& program = "") {
  const std::string err = dir + "/err.txt";
  const std::string command = "timeout -s KILL 60 " + env + " '" +
                              (program.empty() ? buildDir() + "/objtrack" : program) + "' " +
                              arguments + " <'" + (in.empty() ? std::string("/dev/null") : in) +
                              "' >/dev/null 2>'" + err + "'";
  const int status = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(status)) << command;
  return {WEXITSTATUS(status), fileText(err)};
}

std::size_t lineCount(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Rows of track.csv after its header.
std::size_t trackRows(const std::string& dir) {
  const std::string text = fileText(dir + "/track.csv");
  return text.empty() ? 0 : lineCount(text) - 1;
}

int videoFrames(const std::string& path) {
  cv::VideoCapture video(path, cv::CAP_FFMPEG);
  int count = 0;
  cv::Mat picture;
  while (video.read(picture))
    ++count;
  return count;
}

// A listening socket on the loopback, to tell whether anything connected.
class Listener {
public:
  Listener() {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), length), 0);
    EXPECT_EQ(listen(fd, 8), 0);
    EXPECT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    char host[INET_ADDRSTRLEN] = {};
    EXPECT_NE(inet_ntop(AF_INET, &address.sin_addr, host, sizeof host), nullptr);
    where = std::string(host) + ":" + std::to_string(ntohs(address.sin_port));
  }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  ~Listener() { close(fd); }
  bool connectionWaiting() const {
    pollfd wanted{fd, POLLIN, 0};
    return poll(&wanted, 1, 0) == 1;
  }
  // A URL of path on this listener in scheme: its host and port are the
  // socket's own, found when it was bound, never written here.
  std::string url(const std::string& scheme, const std::string& path) const {
    return scheme + "://" + where + path;
  }

private:
  int fd = -1;
  std::string where; // host:port
};

} // namespace

// A --video name is a file, or a pattern of files: never a URL, a protocol of
// FFmpeg's, a GStreamer pipeline, or a playlist that names further files.
TEST(VideoPath, ANameIsReadOnlyAsAFileNeverAsAUrlProtocolPipelineOrPlaylist) {
  const std::string dir = freshDir("video_names");
  const std::string clip = writeClip(dir + "/clip.avi");
  std::filesystem::create_directory(dir + "/pl");
  std::ofstream(dir + "/pl/clip.avi") << "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\n"
                                      << clip << "\n#EXT-X-ENDLIST\n";
  const Listener server;
  struct Case {
    const char* label;
    std::string video;
    std::string in; // standard input
  };
  const std::vector<Case> cases = {
      {"FFmpeg's pipe protocol", "pipe:%", clip},
      {"a GStreamer pipeline", "videotestsrc num-buffers=30 ! videoconvert ! appsink %", ""},
      {"an HLS playlist in a file", dir + "/pl/clip.avi", ""},
      {"a URL", server.url("http", "/clip.avi?x=%"), ""}};
  for (const Case& named : cases) {
    SCOPED_TRACE(named.label);
    const Ended run =
        runProgram(dir, "--video '" + named.video + "' --select " + clipSelection + " --headless",
                   "env -u DISPLAY -u WAYLAND_DISPLAY", named.in);
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.err, "objtrack: cannot open the video '" + named.video + "'\n");
  }
  EXPECT_FALSE(server.connectionWaiting()) << "the URL was not connected to";
  // A configuration's videoPath is such a name too.
  const std::string pipeline = "videotestsrc num-buffers=30 ! videoconvert ! appsink %";
  const std::string config = dir + "/pipeline.yml";
  std::ofstream(config) << "%YAML:1.0\n---\nvideoPath: \"" << pipeline
                        << "\"\ntopLeft_x: 1\ntopLeft_y: 1\nwidth: 20\nheight: 20\n";
  const Ended configured = runProgram(dir, "--config '" + config + "' --headless");
  EXPECT_EQ(configured.status, 255);
  EXPECT_EQ(configured.err, "objtrack: " + config + ": cannot open the video '" + pipeline + "'\n");
}

namespace {

// The end of the last segment dlopen maps from the file.
std::uint64_t loadedExtent(const std::string& module) {
  std::ifstream in(module, std::ios::binary);
  Elf64_Ehdr header{};
  in.read(reinterpret_cast<char*>(&header), sizeof header);
  std::uint64_t extent = 0;
  for (int k = 0; k < header.e_phnum; ++k) {
    Elf64_Phdr segment{};
    in.seekg(static_cast<std::streamoff>(header.e_phoff + k * sizeof segment));
    in.read(reinterpret_cast<char*>(&segment), sizeof segment);
    if (segment.p_type == PT_LOAD)
      extent = std::max<std::uint64_t>(extent, segment.p_offset + segment.p_filesz);
  }
  return extent;
}

} // namespace

// A module cut short (an interrupted copy) is named in one line, as a missing
// one is, instead of a SIGBUS when its pages are touched.
TEST(Installation, AModuleCutShortIsNamedInOneLine) {
  struct Case {
    const char* module;
    std::string arguments;
    std::string what;
  };
  const std::string dir = freshDir("cut_modules");
  const std::string clip = writeClip(dir + "/clip.avi", 4);
  const std::vector<Case> cases = {
      {"objtrack-ffmpeg.so", "--video '" + clip + "' --select 280,210,100,60 --headless",
       "video reader"},
      {"objtrack-ffmpeg.so", "--demo --headless --max-frames 4 --output '" + dir + "/out'",
       "AVI writer"},
      {"objtrack-capture.so", "--camera 0 --headless --select 1,1,10,10", "camera reader"}};
  for (const Case& cut : cases) {
    SCOPED_TRACE(cut.arguments);
    const std::string place = freshDir("cut_module");
    std::filesystem::copy_file(buildDir() + "/objtrack", place + "/objtrack");
    for (const char* module : {"objtrack-ffmpeg.so", "objtrack-capture.so"})
      std::filesystem::copy_file(buildDir() + "/" + module, place + "/" + module);
    const std::string module = place + "/" + cut.module;
    ASSERT_EQ(truncate(module.c_str(), static_cast<off_t>(loadedExtent(module) / 2)), 0);
    const Ended run = runProgram(place, cut.arguments, "env -u DISPLAY -u WAYLAND_DISPLAY", "",
                                 place + "/objtrack");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "objtrack: cannot load the " + cut.what + ": " + module +
                           " is cut short or is no module\n");
  }
}

// Files and patterns of files are read by FFmpeg's module alone: a file it
// refuses is not handed on to OpenCV's capture (whose backends take names for
// URLs and pipelines, and probe for cameras), which is not even loaded.
TEST(Installation, FilesAndPatternsNeverReachOpenCvsCapture) {
  const std::string place = freshDir("no_capture");
  std::filesystem::copy_file(buildDir() + "/objtrack", place + "/objtrack");
  std::filesystem::copy_file(buildDir() + "/objtrack-ffmpeg.so", place + "/objtrack-ffmpeg.so");
  std::ofstream(place + "/damaged.avi") << "RIFF....AVI LIST not a video\n";
  std::filesystem::create_directory(place + "/frames");
  const std::vector<cv::Mat> frames = sceneFrames(6);
  for (int k = 0; k < 6; ++k) {
    std::vector<std::uint8_t> jpeg;
    std::string error;
    ASSERT_TRUE(encodeJpeg(frames[k], 90, jpeg, error)) << error;
    std::ofstream(place + "/frames/" + std::to_string(3 + k) + ".jpg", std::ios::binary)
        .write(reinterpret_cast<const char*>(jpeg.data()), static_cast<long>(jpeg.size()));
  }
  const std::string env = "env -u DISPLAY -u WAYLAND_DISPLAY";
  const std::string program = place + "/objtrack";
  const std::string select = std::string(" --select ") + clipSelection + " --headless";
  const Ended damaged =
      runProgram(place, "--video '" + place + "/damaged.avi'" + select, env, "", program);
  EXPECT_EQ(damaged.status, 255);
  EXPECT_EQ(damaged.err, "objtrack: cannot open the video '" + place + "/damaged.avi'\n");
  const std::string out = place + "/out";
  const Ended sequence = runProgram(
      place, "--video '" + place + "/frames/%d.jpg'" + select + " --output '" + out + "'", env, "",
      program);
  EXPECT_EQ(sequence.status, 0) << sequence.err;
  EXPECT_EQ(trackRows(out), 3U) << "all 6 frames, from the first file (3.jpg) on";
}

// An output is never an input, whatever its name: the run is refused at
// start and the input is left as it was.
TEST(Outputs, AnOutputThatIsAnInputRefusesTheRun) {
  struct Case {
    const char* label;
    std::string input;     // the file that must stay as it was
    std::string arguments; // beside --headless
  };
  const std::string dir = freshDir("output_is_input");
  for (const char* folder : {"same", "out", "linked", "saved"})
    std::filesystem::create_directory(dir + "/" + folder);
  const std::string clip = writeClip(dir + "/same/result.avi");
  const std::string truth = dir + "/out/track.csv";
  std::ofstream(truth) << "frame,x,y,width,height\n0,280,210,100,60\n";
  const std::string config = dir + "/out/summary.json";
  std::ofstream(config) << "{\"videoPath\": \"" << clip
                        << "\", \"topLeft_x\": 280, \"topLeft_y\": 210, \"width\": 100, "
                           "\"height\": 60}\n";
  // A hard link: another name, the same file.
  ASSERT_EQ(link(clip.c_str(), (dir + "/linked/result.avi").c_str()), 0);
  const std::string select = std::string(" --select ") + clipSelection;
  const std::vector<Case> cases = {
      {"the video", clip, "--video '" + clip + "'" + select + " --output '" + dir + "/same'"},
      {"the ground truth", truth,
       "--video '" + clip + "'" + select + " --ground-truth '" + truth + "' --output '" + dir +
           "/out'"},
      {"the configuration", config, "--config '" + config + "' --output '" + dir + "/out'"},
      {"a hard link of the video", clip,
       "--video '" + clip + "'" + select + " --output '" + dir + "/linked'"},
      {"the video as --save-config", clip,
       "--video '" + clip + "'" + select + " --save-config '" + clip + "'"}};
  for (const Case& run : cases) {
    SCOPED_TRACE(run.label);
    const std::string before = fileText(run.input);
    const Ended ended = runProgram(dir, run.arguments + " --headless");
    EXPECT_EQ(ended.status, 2);
    EXPECT_EQ(lineCount(ended.err), 1U) << ended.err;
    EXPECT_NE(ended.err.find("a run never writes over what it reads"), std::string::npos)
        << ended.err;
    EXPECT_TRUE(fileText(run.input) == before) << "the input is as it was";
  }
  EXPECT_EQ(videoFrames(clip), clipFrames);
}

// Every file the run was asked for and could not write whole ends it with 1
// and a line; summary.json, when it can be written, records that status.
TEST(Outputs, AFileNotWrittenWholeEndsTheRunWithOne) {
  struct Case {
    const char* label;
    std::function<void(const std::string& out)> prepare;
    std::string extra; // arguments beside the run's own
    std::string line;  // begins the line that tells it
  };
  const std::string dir = freshDir("files_not_whole");
  const std::string clip = writeClip(dir + "/clip.avi", 12);
  const std::string truth = dir + "/truth.csv";
  std::ofstream(truth) << "frame,x,y,width,height\n1,280,210,100,60\n";
  const auto folderNamed = [](const char* name) {
    return
        [name](const std::string& out) { std::filesystem::create_directories(out + "/" + name); };
  };
  const auto none = [](const std::string&) {};
  const std::vector<Case> cases = {
      {"trajectory.png on a full disk",
       [](const std::string& out) {
         std::filesystem::create_directories(out);
         std::filesystem::create_symlink("/dev/full", out + "/trajectory.png");
       },
       "", "objtrack: cannot write '"},
      {"a folder named summary.json", folderNamed("summary.json"), "", "objtrack: cannot write '"},
      {"a folder named score.json", folderNamed("score.json"), " --ground-truth '" + truth + "'",
       "objtrack: cannot write '"},
      {"--save-config into a missing folder", none,
       " --save-config '" + dir + "/missing/saved.yml'", "objtrack: cannot write '"},
      {"--save-config naming a folder", none, " --save-config '" + dir + "'",
       "objtrack: cannot write '"},
      {"--save-config on a full disk", none, " --save-config /dev/full",
       "objtrack: cannot write '/dev/full'"}};
  int index = 0;
  for (const Case& run : cases) {
    SCOPED_TRACE(run.label);
    const std::string out = dir + "/out" + std::to_string(index++);
    run.prepare(out);
    const Ended ended = runProgram(dir, "--video '" + clip + "' --select " + clipSelection +
                                            " --headless --output '" + out + "'" + run.extra);
    EXPECT_EQ(ended.status, 1) << ended.err;
    EXPECT_NE(ended.err.find(run.line), std::string::npos) << ended.err;
    const std::string summary = fileText(out + "/summary.json");
    if (!summary.empty()) {
      EXPECT_EQ(jsonNumber(summary, "exit_status"), 1) << summary;
    }
  }
}

namespace {

// An AVI of pictures that are no JPEG at all, or of one small picture whose
// header claims a size.
std::string writeAvi(const std::string& path, cv::Size claimed,
                     const std::vector<std::vector<std::uint8_t>>& pictures) {
  const std::unique_ptr<MotionJpegFile> avi = makeAviFile();
  std::string error;
  EXPECT_TRUE(avi->open(path, claimed, 30, error)) << error;
  for (const std::vector<std::uint8_t>& picture : pictures)
    EXPECT_TRUE(avi->write(picture, error)) << error;
  EXPECT_TRUE(avi->close(error)) << error;
  return path;
}

// The picture with its frame header (SOF0) claiming another size.
std::vector<std::uint8_t> claimingSize(std::vector<std::uint8_t> jpeg, std::uint16_t side) {
  for (std::size_t k = 0; k + 9 < jpeg.size(); ++k)
    if (jpeg[k] == 0xFF && jpeg[k + 1] == 0xC0) {
      for (const std::size_t at : {k + 5, k + 7}) {
        jpeg[at] = static_cast<std::uint8_t>(side >> 8);
        jpeg[at + 1] = static_cast<std::uint8_t>(side & 0xFF);
      }
      return jpeg;
    }
  ADD_FAILURE() << "no SOF0 marker";
  return jpeg;
}

std::vector<std::uint8_t> noise(std::size_t bytes, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> data(bytes);
  for (std::uint8_t& byte : data)
    byte = static_cast<std::uint8_t>(random());
  return data;
}

void appendChunk(std::string& png, const char* type, const std::string& data) {
  const auto bigEndian = [&](uLong value) {
    for (int shift = 24; shift >= 0; shift -= 8)
      png += static_cast<char>((value >> shift) & 0xFF);
  };
  bigEndian(data.size());
  const std::string body = std::string(type) + data;
  png += body;
  bigEndian(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
}

// A PNG whose header says width x height, with a few rows of picture.
std::string writeHugePng(const std::string& path, std::uint32_t width, std::uint32_t height) {
  std::string png = "\x89PNG\r\n\x1a\n";
  std::string header;
  for (const std::uint32_t value : {width, height})
    for (int shift = 24; shift >= 0; shift -= 8)
      header += static_cast<char>((value >> shift) & 0xFF);
  header += std::string("\x08\x02\x00\x00\x00", 5); // 8-bit RGB
  appendChunk(png, "IHDR", header);
  const std::string rows(4 * (1 + 3 * static_cast<std::size_t>(width)), '\0');
  std::vector<Bytef> packed(compressBound(static_cast<uLong>(rows.size())));
  uLongf packedSize = static_cast<uLongf>(packed.size());
  compress(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(rows.data()),
           static_cast<uLong>(rows.size()));
  appendChunk(png, "IDAT", std::string(reinterpret_cast<const char*>(packed.data()), packedSize));
  appendChunk(png, "IEND", "");
  std::ofstream(path, std::ios::binary) << png;
  return path;
}

} // namespace

// A source that yields no frame ends as one that cannot be opened: 255 and a
// line, before the selection is checked against a first frame there is not.
// Frames beyond the size read are refused without being decoded.
TEST(FaultySource, AVideoOfNoFrameItCanReadEndsWith255) {
  struct Case {
    const char* label;
    std::string video;
    std::string line;
  };
  const std::string dir = freshDir("no_frame");
  std::vector<std::vector<std::uint8_t>> noisy;
  for (unsigned k = 0; k < 10; ++k)
    noisy.push_back(noise(5000, k));
  std::vector<std::uint8_t> small;
  std::string error;
  ASSERT_TRUE(encodeJpeg(sceneFrames(1, cv::Size(64, 48))[0], 85, small, error)) << error;
  const std::string noiseClip = writeAvi(dir + "/noise.avi", cv::Size(640, 480), noisy);
  const std::string claimedHuge =
      writeAvi(dir + "/huge.avi", cv::Size(20000, 20000), {claimingSize(small, 20000)});
  const std::string hugePng = writeHugePng(dir + "/huge.png", 20000, 20000);
  const std::vector<Case> cases = {
      {"pictures that are noise", noiseClip,
       "objtrack: no frame of the video '" + noiseClip + "' could be read\n"},
      {"a 20000 x 20000 PNG", hugePng,
       "objtrack: no frame of the video '" + hugePng + "' could be read\n"},
      {"an AVI of 20000 x 20000", claimedHuge,
       "objtrack: cannot open the video '" + claimedHuge +
           "': its frames of 20000 x 20000 are larger than the 16384 pixels a side read\n"}};
  for (const Case& video : cases)
    for (const char* select : {clipSelection, "5000,5000,10,10"}) {
      SCOPED_TRACE(testing::Message() << video.label << ", --select " << select);
      const std::string out = dir + "/out";
      std::filesystem::remove_all(out);
      const Ended run = runProgram(dir, "--video '" + video.video + "' --select " + select +
                                            " --headless --output '" + out + "'");
      EXPECT_EQ(run.status, 255);
      EXPECT_EQ(run.err.substr(0, video.line.size()), video.line) << run.err;
      const std::string summary = fileText(out + "/summary.json");
      if (!summary.empty()) {
        EXPECT_EQ(jsonNumber(summary, "exit_status"), 255) << "as the process ends: " << summary;
      }
    }
}

// Frames from any source beyond the size read end the run with 255 and a line.
TEST(FaultySource, FramesBeyondTheLargestSideEndTheRunWith255) {
  const std::vector<std::pair<cv::Size, int>> cases = {
      {{16385, 2}, 255}, {{2, 16385}, 255}, {{16384, 2}, 0}};
  for (const auto& [size, status] : cases) {
    SCOPED_TRACE(size);
    MemorySource source(std::vector<cv::Mat>(2, cv::Mat(size, CV_8UC3, cv::Scalar(0, 140, 255))));
    HeadlessDisplay display(false);
    RunOptions options;
    options.source = RunOptions::VIDEO;
    options.headless = true;
    const runResult result = runCaptured(options, source, display);
    EXPECT_EQ(result.status, status == 255 ? -1 : 0);
    const std::string line = "objtrack: the source delivers frames of " +
                             std::to_string(size.width) + " x " + std::to_string(size.height) +
                             "; objtrack takes frames up to 16384 pixels a side\n";
    EXPECT_EQ(result.err.find(line) == 0, status == 255) << result.err;
  }
}

namespace {

// Frames of bytes each, counted as they are read.
class CountingSource : public FrameSource {
public:
  explicit CountingSource(std::size_t bytes) : bytes(bytes) {}
  bool open() override { return true; }
  bool isOpened() const override { return true; }
  double fps() const override { return 30; }
  double position() const override { return 0; }
  double frameCount() const override { return 0; }
  bool read(cv::Mat& frame) override {
    frame.create(1, static_cast<int>(bytes), CV_8UC1);
    const std::lock_guard<std::mutex> hold(lock);
    ++reads;
    changed.notify_all();
    return true;
  }
  // Waits a while for count reads; false when they did not come.
  bool waitFor(int count) {
    std::unique_lock<std::mutex> hold(lock);
    return changed.wait_for(hold, std::chrono::seconds(2), [&] { return reads >= count; });
  }

private:
  std::size_t bytes;
  std::mutex lock;
  std::condition_variable changed;
  int reads = 0;
};

} // namespace

// What is read ahead stays within its bytes as well as its frames: with room
// for 2.5 frames, three are read (the third begins below the bound), not the
// eight the depth allows.
TEST(ReadAhead, FramesReadAheadStayWithinTheBytesGiven) {
  constexpr std::size_t frameBytes = 1 << 20;
  auto counting = std::make_unique<CountingSource>(frameBytes);
  CountingSource& source = *counting;
  ReadAheadSource ahead(std::move(counting), 8, frameBytes * 5 / 2);
  ASSERT_TRUE(ahead.open());
  EXPECT_TRUE(source.waitFor(3));
  EXPECT_FALSE(source.waitFor(4)) << "a fourth frame was read ahead";
  cv::Mat frame;
  ASSERT_TRUE(ahead.read(frame));
  EXPECT_TRUE(source.waitFor(4)) << "reading goes on once one is taken";
}

// A closed standard output or error (| head) does not end the run: its files
// are complete and the status is the run's own.
TEST(Output, AClosedStandardOutputCostsNoFile) {
  const std::string out = freshDir("closed_output") + "/out";
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(ends[1], STDOUT_FILENO);
    dup2(ends[1], STDERR_FILENO);
    close(ends[0]);
    close(ends[1]);
    const std::string program = buildDir() + "/objtrack";
    execl(program.c_str(), program.c_str(), "--demo", "--headless", "--max-frames", "40",
          "--output", out.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(ends[0]); // no reader: every write to the pipe fails
  close(ends[1]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(trackRows(out), 20U);
  EXPECT_EQ(videoFrames(out + "/result.avi"), 20);
  EXPECT_EQ(jsonNumber(fileText(out + "/summary.json"), "exit_status"), 0);
}

namespace {

// Waits for the child to end, a minute at most; -1 when it did not (it is
// then killed).
int waitEnded(pid_t child) {
  for (int tenth = 0; tenth < 600; ++tenth) {
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child)
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    usleep(100000);
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  return -1;
}

pid_t startReading(const std::string& video, const std::string& out) {
  const pid_t child = fork();
  if (child == 0) {
    const int quiet = ::open("/dev/null", O_WRONLY);
    dup2(quiet, STDOUT_FILENO);
    dup2(quiet, STDERR_FILENO);
    const std::string program = buildDir() + "/objtrack";
    execl(program.c_str(), program.c_str(), "--video", video.c_str(), "--select", clipSelection,
          "--headless", "--output", out.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return child;
}

} // namespace

// The first stop signal ends the run with complete files, even while the
// source blocks: a FIFO with no writer, or one whose writer stopped mid-file.
TEST(Output, AStopSignalEndsTheRunWhileTheSourceBlocks) {
  const std::string dir = freshDir("blocking_source");
  const std::string clip = writeClip(dir + "/clip.avi", 60);
  const std::string bytes = fileText(clip);
  for (const bool writerComes : {false, true})
    for (const int signal : {SIGINT, SIGTERM}) {
      SCOPED_TRACE(testing::Message()
                   << (writerComes ? "a writer that stops" : "no writer") << ", signal " << signal);
      const std::string fifo = dir + "/fifo";
      const std::string out = dir + "/out";
      std::filesystem::remove_all(out);
      std::filesystem::remove(fifo);
      ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
      const pid_t child = startReading(fifo, out);
      ASSERT_GT(child, 0);
      int writer = -1;
      if (writerComes) {
        writer = ::open(fifo.c_str(), O_WRONLY); // waits for the reader
        ASSERT_GE(writer, 0);
        // A third of the clip, then nothing more while the writer stays.
        const std::size_t part = bytes.size() / 3;
        ASSERT_EQ(write(writer, bytes.data(), part), static_cast<ssize_t>(part));
        for (int wait = 0; wait < 600 && trackRows(out) < 2; ++wait)
          usleep(50000);
        ASSERT_GE(trackRows(out), 2U);
      } else {
        usleep(300000); // the reader is at the FIFO, or soon will be
      }
      kill(child, signal);
      const int status = waitEnded(child);
      if (writer >= 0)
        close(writer);
      EXPECT_EQ(status, 128 + signal);
      if (!writerComes)
        continue;
      const std::size_t rows = trackRows(out);
      EXPECT_EQ(static_cast<std::size_t>(videoFrames(out + "/result.avi")), rows);
      EXPECT_EQ(jsonNumber(fileText(out + "/summary.json"), "exit_status"), 128 + signal);
    }
}

// A display that is named but cannot be reached ends the run as no display
// does, with 2 and one line, instead of Qt ending the process.
TEST(Display, AnUnreachableDisplayEndsTheRunWithTwo) {
  const std::string dir = freshDir("unreachable_display");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"env -u WAYLAND_DISPLAY DISPLAY=:7391", "cannot connect to DISPLAY ':7391'"},
      {"env -u DISPLAY WAYLAND_DISPLAY=objtrack-nowhere-7391",
       "cannot connect to WAYLAND_DISPLAY 'objtrack-nowhere-7391'"}};
  for (const auto& [env, reason] : cases) {
    SCOPED_TRACE(env);
    const std::string out = dir + "/out";
    const Ended run = runProgram(dir, "--demo --output '" + out + "'", env);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "objtrack: no display found (" + reason +
                           "); use --headless to run without windows\n");
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

// Huge ground truth and configurations are refused at open, not read whole.
TEST(Inputs, HugeGroundTruthAndConfigurationsAreRefusedAtOpen) {
  const std::string dir = freshDir("huge_inputs");
  const std::string truth = dir + "/truth.csv";
  const std::string config = dir + "/config.yml";
  std::ofstream(truth) << "frame,x,y,width,height\n0,1,1,10,10\n";
  std::ofstream(config) << "%YAML:1.0\nvideoPath: clip.avi\n";
  // Sparse: their size costs no disk.
  ASSERT_EQ(truncate(truth.c_str(), (off_t{16} << 20) + 1), 0);
  ASSERT_EQ(truncate(config.c_str(), (off_t{1} << 20) + 1), 0);
  MemorySource source(sceneFrames(2));
  HeadlessDisplay display(false);
  RunOptions options;
  options.source = RunOptions::VIDEO;
  options.headless = true;
  options.groundTruthPath = truth;
  const runResult result = runCaptured(options, source, display);
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err,
            "objtrack: " + truth + ": is larger than 16 MiB, the most ground truth may be\n");
  RunOptions configured;
  configured.configPath = config;
  std::string message;
  EXPECT_FALSE(applyConfig(configured, message));
  EXPECT_EQ(message, config + ": is larger than 1 MiB, the most a configuration may be");
}

// --output naming a file says why it cannot be the folder.
TEST(Output, AnOutputThatIsAFileIsNotAFolder) {
  const std::string file = freshDir("output_file") + "/file";
  std::ofstream(file) << "a file\n";
  MemorySource source(sceneFrames(2));
  HeadlessDisplay display(false);
  RunOptions options;
  options.source = RunOptions::VIDEO;
  options.headless = true;
  options.outputDir = file;
  errno = ENOENT; // what an earlier call may have left
  const runResult result = runCaptured(options, source, display);
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err,
            "objtrack: cannot create the output folder '" + file + "': Not a directory\n");
}
