#include "app/commandLine.h"

#include "io/util.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <vector>

namespace objtrack {

namespace {

// A whole decimal integer within [low, high], nothing before or after it.
bool parseLong(const std::string& text, long low, long high, long& value) {
  if (text.empty() || text.size() > 20)
    return false;
  errno = 0;
  char* end = nullptr;
  const long parsed = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || end != text.c_str() + text.size() || parsed < low || parsed > high)
    return false;
  value = parsed;
  return true;
}

struct CommandLineParser {
  int argc;
  const char* const* argv;
  int next = 1;
  RunOptions& options;
  std::string& message;

  ParseOutcome fail(const std::string& what) {
    message = what;
    return ParseOutcome::ERROR;
  }

  bool takeValue(const std::string& option, std::string& value) {
    if (next >= argc || argv[next] == nullptr) {
      message = option + " needs a value";
      return false;
    }
    value = argv[next++];
    return true;
  }

  ParseOutcome option(const std::string& name) {
    std::string value;
    if (name == "--help" || name == "-h")
      return ParseOutcome::HELP;
    if (name == "--headless") {
      options.headless = true;
      return ParseOutcome::RUN;
    }
    if (name == "--demo") {
      options.source = RunOptions::DEMO;
      return ParseOutcome::RUN;
    }
    if (name != "--video" && name != "--select" && name != "--feature" && name != "--output" &&
        name != "--max-frames" && name != "--config" && name != "--save-config" &&
        name != "--ground-truth")
      return fail("unknown option '" + name + "'");
    if (!takeValue(name, value))
      return ParseOutcome::ERROR;
    return valued(name, value);
  }

  ParseOutcome valued(const std::string& name, const std::string& value) {
    if (name == "--video") {
      if (value.empty())
        return fail("--video needs a non-empty path");
      options.source = RunOptions::VIDEO;
      options.videoPath = value;
    } else if (name == "--select") {
      if (!parseRect(value, options.selection))
        return fail("--select takes X,Y,W,H with W and H above 0, not '" + value + "'");
      options.hasSelection = true;
    } else if (name == "--feature") {
      if (!parseFeature(value, options.feature))
        return fail("--feature takes hue, saturation-hue, lbp-hue or lbp-saturation-hue, not '" +
                    value + "'");
    } else if (name == "--max-frames") {
      if (!parseLong(value, 1, LONG_MAX, options.maxFrames))
        return fail("--max-frames takes a whole number above 0, not '" + value + "'");
    } else if (name == "--output") {
      if (value.empty())
        return fail("--output needs a non-empty folder");
      options.outputDir = value;
    } else if (name == "--config") {
      if (value.empty())
        return fail("--config needs a non-empty file name");
      options.configPath = value;
    } else if (name == "--ground-truth") {
      if (value.empty())
        return fail("--ground-truth needs a non-empty file name");
      options.groundTruthPath = value;
    } else {
      if (value.empty())
        return fail("--save-config needs a non-empty file name");
      options.saveConfigPath = value;
    }
    return ParseOutcome::RUN;
  }

  ParseOutcome run() {
    bool video = false;
    bool demo = false;
    while (next < argc) {
      if (argv[next] == nullptr)
        return fail("empty argument vector entry");
      const std::string name = argv[next++];
      video = video || name == "--video";
      demo = demo || name == "--demo";
      const ParseOutcome outcome = option(name);
      if (outcome != ParseOutcome::RUN)
        return outcome;
    }
    if (video && demo)
      return fail("--video and --demo cannot be used together");
    if (demo && !options.configPath.empty())
      return fail("--config and --demo cannot be used together");
    return ParseOutcome::RUN;
  }
};

} // namespace

namespace {

const std::vector<std::pair<std::string, featureType>>& featureNames() {
  static const std::vector<std::pair<std::string, featureType>> names = {
      {"hue", HUE},
      {"saturation-hue", SATURATION_HUE},
      {"lbp-hue", LBP_HUE},
      {"lbp-saturation-hue", LBP_SATURATION_HUE}};
  return names;
}

} // namespace

bool parseFeature(const std::string& name, featureType& feature) {
  const auto& names = featureNames();
  const auto found = std::find_if(names.begin(), names.end(),
                                  [&](const auto& entry) { return entry.first == name; });
  if (found == names.end())
    return false;
  feature = found->second;
  return true;
}

std::string featureName(featureType feature) {
  const auto& names = featureNames();
  const auto found = std::find_if(names.begin(), names.end(),
                                  [&](const auto& entry) { return entry.second == feature; });
  return found == names.end() ? std::string() : found->first;
}

bool parseRect(const std::string& text, cv::Rect& rect) {
  long values[4] = {0, 0, 0, 0};
  std::size_t start = 0;
  for (int i = 0; i < 4; ++i) {
    const std::size_t comma = i < 3 ? text.find(',', start) : text.size();
    if (comma == std::string::npos)
      return false;
    const long low = i < 2 ? INT_MIN / 2 : 1;
    if (!parseLong(text.substr(start, comma - start), low, INT_MAX / 2, values[i]))
      return false;
    start = comma + 1;
  }
  rect = cv::Rect(static_cast<int>(values[0]), static_cast<int>(values[1]),
                  static_cast<int>(values[2]), static_cast<int>(values[3]));
  return true;
}

ParseOutcome parseCommandLine(int argc, const char* const* argv, RunOptions& options,
                              std::string& message) {
  CommandLineParser state{argc, argv, 1, options, message};
  return state.run();
}

std::string usageText() {
  return "usage: objtrack [options]\n"
         "Follows one object: drag a rectangle around it with the left mouse button in\n"
         "\"choose_windows\". Without options the frames come from capture device 0.\n"
         "\n"
         "  --video PATH         frames from a video file or an image-sequence pattern\n"
         "  --demo               frames from the built-in scene, its object selected\n"
         "  --select X,Y,W,H     start tracking this rectangle from the first frame\n"
         "  --feature NAME       hue (default), saturation-hue, lbp-hue, lbp-saturation-hue\n"
         "  --headless           no windows, as fast as it goes, progress on standard error\n"
         "  --max-frames N       read at most N frames from the source\n"
         "  --output DIR         write DIR/track.csv, result.avi, trajectory.png, summary.json\n"
         "  --config FILE        video and selection from a configuration file\n"
         "                       (.xml, .yml, .yaml, .json: storage document; else text)\n"
         "  --save-config FILE   at the end, write the video and the last selection\n"
         "  --ground-truth FILE  score the run against CSV rows frame,x,y,width,height;\n"
         "                       prints the score and writes DIR/score.json\n"
         "  --help               this text\n"
         "\n"
         "Keys in the windows: q or Esc quits (Q does not); space pauses and resumes.\n"
         "\n"
         "Exit status: 0 on q, Esc or at the end of a video; 255 when the source cannot\n"
         "be opened or the camera delivers an empty frame; 2 for a bad command line,\n"
         "configuration, ground truth or output folder; 1 for an unexpected error;\n"
         "128 + the signal on SIGINT or SIGTERM.\n";
}

namespace {

bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool isStorageDocument(const std::string& path) {
  std::string lower = path;
  for (char& c : lower)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto tails = {".xml", ".yml", ".yaml", ".json"};
  return std::any_of(tails.begin(), tails.end(),
                     [&](const char* tail) { return endsWith(lower, tail); });
}

// Reads either format; false and the parser's complaint for a broken document.
bool readAnyConfig(const std::string& path, std::string& videoPath, cv::Rect& box,
                   std::string& message) {
  if (!isStorageDocument(path)) {
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    char buffer[configPathCapacity] = {0};
    readConfig(name.data(), buffer, box);
    videoPath = buffer;
    return true;
  }
  try {
    readXML(path, videoPath, box);
    return true;
  } catch (const cv::Exception& failure) {
    message = "cannot be parsed: " + failure.err;
    return false;
  }
}

} // namespace

bool applyConfig(RunOptions& options, std::string& message) {
  if (options.configPath.empty())
    return true;
  // A device or a pipe (/dev/zero) would feed the reader an endless line.
  struct stat info {};
  if (stat(options.configPath.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    message = options.configPath + ": is not a regular file";
    return false;
  }
  if (!std::ifstream(options.configPath).good()) {
    message = options.configPath + ": cannot be read";
    return false;
  }
  std::string videoPath;
  cv::Rect box;
  if (!readAnyConfig(options.configPath, videoPath, box, message)) {
    message = options.configPath + ": " + message;
    return false;
  }
  if (options.source != RunOptions::VIDEO) {
    if (videoPath.empty()) {
      message = options.configPath + ": names no video path";
      return false;
    }
    options.source = RunOptions::VIDEO;
    options.videoPath = videoPath;
    options.videoFromConfig = true;
  }
  if (!options.hasSelection) {
    if (box.width <= 0 || box.height <= 0) {
      message = options.configPath + ": the target rectangle " + std::to_string(box.x) + "," +
                std::to_string(box.y) + "," + std::to_string(box.width) + "," +
                std::to_string(box.height) + " is empty";
      return false;
    }
    options.hasSelection = true;
    options.selection = box;
    options.selectionFromConfig = true;
  }
  return true;
}

} // namespace objtrack
