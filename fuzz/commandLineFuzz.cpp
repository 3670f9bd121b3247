// parseCommandLine on arbitrary argument vectors: the input split at its NUL
// bytes, the first piece standing for the program name, and a null pointer
// after the last as main receives it. What must hold:
// - nothing crashes, no sanitizer complains, nothing is thrown;
// - an ERROR comes with a message, on one line unless an argument brought a
//   line break into it;
// - a RUN leaves options the tracker can use: a selection with a positive
//   size, a frame limit of -1 or above 0, a known feature type (auto only for
//   the robust tracker), thresholds within 0..thresholdTop, a capture device
//   from 0, a video path for a video source, not both a video and the
//   demo scene, no configuration file for the demo scene, no --camera beside
//   another source, and non-empty names for the files and folders it asked for.
#include "app/commandLine.h"
#include "fuzzSupport.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace objtrack;

namespace {

std::vector<std::string> splitAtNul(const uint8_t* data, const size_t size) {
  std::vector<std::string> pieces(1);
  for (size_t k = 0; k < size; ++k) {
    if (data[k] == '\0')
      pieces.emplace_back();
    else
      pieces.back().push_back(static_cast<char>(data[k]));
  }
  return pieces;
}

// The arguments that stand where an option name goes: after the program name,
// each option that takes a value makes the next argument its value, unless
// the value follows an equals sign ("--video=clip.avi" names --video).
std::vector<std::string> optionNames(const std::vector<std::string>& arguments) {
  static const std::vector<std::string> valued = {
      "--video", "--camera", "--select", "--tracker",     "--feature",      "--vmin",      "--vmax",
      "--smin",  "--output", "--config", "--save-config", "--ground-truth", "--max-frames"};
  std::vector<std::string> names;
  for (size_t k = 1; k < arguments.size(); ++k) {
    const size_t equals = arguments[k].find('=');
    const bool valueInline = arguments[k].rfind("--", 0) == 0 && equals != std::string::npos;
    const std::string name = valueInline ? arguments[k].substr(0, equals) : arguments[k];
    names.push_back(name);
    if (!valueInline && std::find(valued.begin(), valued.end(), name) != valued.end())
      ++k;
  }
  return names;
}

bool has(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

void checkRun(const RunOptions& options, const std::vector<std::string>& arguments) {
  const std::vector<std::string> names = optionNames(arguments);
  fuzzCheck(!options.hasSelection || (options.selection.width > 0 && options.selection.height > 0),
            "RUN with a selection of size <= 0");
  fuzzCheck(options.maxFrames == -1 || options.maxFrames > 0, "RUN with a frame limit of 0");
  fuzzCheck(options.feature
                ? *options.feature == HUE || *options.feature == SATURATION_HUE ||
                      *options.feature == LBP_HUE || *options.feature == LBP_SATURATION_HUE
                : options.tracker == TrackerKind::ROBUST,
            "RUN with an unknown feature type, or auto for the classic tracker");
  fuzzCheck(options.tracker == TrackerKind::CLASSIC || options.tracker == TrackerKind::ROBUST,
            "RUN with an unknown tracker");
  const HsvThresholds& thresholds = options.thresholds;
  const auto withinRange = [](int threshold) {
    return threshold >= 0 && threshold <= thresholdTop;
  };
  fuzzCheck(withinRange(thresholds.vMin) && withinRange(thresholds.vMax) &&
                withinRange(thresholds.sMin),
            "RUN with a threshold out of its range");
  fuzzCheck(options.camera >= 0, "RUN with a negative capture device");
  fuzzCheck(!has(names, "--camera") ||
                (options.source == RunOptions::CAMERA && options.configPath.empty()),
            "RUN with --camera beside another source");
  fuzzCheck(options.source != RunOptions::VIDEO || !options.videoPath.empty(),
            "RUN from a video without a path");
  fuzzCheck(!(has(names, "--video") && has(names, "--demo")),
            "RUN although both a video and the demo scene were asked for");
  fuzzCheck(options.source != RunOptions::DEMO || options.configPath.empty(),
            "RUN from the demo scene with a configuration file");
  fuzzCheck(!has(names, "--output") || !options.outputDir.empty(),
            "RUN with an empty output folder");
  fuzzCheck(!has(names, "--save-config") || !options.saveConfigPath.empty(),
            "RUN with an empty configuration file to save");
  fuzzCheck(!has(names, "--config") || !options.configPath.empty(),
            "RUN with an empty configuration file");
  fuzzCheck(!has(names, "--ground-truth") || !options.groundTruthPath.empty(),
            "RUN with an empty ground-truth file");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  silenceOpenCv();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> arguments = splitAtNul(data, size);
  std::vector<const char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const std::string& argument : arguments)
    argv.push_back(argument.c_str());
  argv.push_back(nullptr);

  RunOptions options;
  std::string message;
  ParseOutcome outcome = ParseOutcome::ERROR;
  try {
    outcome = parseCommandLine(static_cast<int>(arguments.size()), argv.data(), options, message);
  } catch (const std::exception& error) {
    fuzzFinding(std::string("parseCommandLine threw: ") + error.what());
  }
  switch (outcome) {
  case ParseOutcome::RUN:
    checkRun(options, arguments);
    break;
  case ParseOutcome::ERROR: {
    fuzzCheck(!message.empty(), "ERROR without a message");
    const bool lineBreakGiven =
        std::any_of(arguments.begin(), arguments.end(), [](const std::string& argument) {
          return argument.find('\n') != std::string::npos;
        });
    fuzzCheck(lineBreakGiven || message.find('\n') == std::string::npos,
              "ERROR message on more than one line: " + message);
    break;
  }
  case ParseOutcome::HELP:
  case ParseOutcome::VERSION:
    break;
  }
  return 0;
}
