/*
 * Turns the program's arguments into RunOptions, or into a message saying why they were refused,
 * and writes the help and version texts. One table of option rules registers the options with
 * CLI11, takes their values and supplies the names for suggestions. CLI11 only splits the
 * arguments; the values are then taken in the order given, so a repeated option overwrites its
 * earlier value. Checks between options follow once the whole line is read, and whether a run has
 * what it needs is a separate question that the caller puts to refusedRun.
 */
#include "app/commandLine.h"

#include "config/configFile.h"
#include "config/optionValues.h"
#include "tracker/featureTypes.h"
#include "tracker/trackerKinds.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <climits>
#include <iterator>
#include <map>
#include <vector>

namespace objtrack {

namespace {

// Every option, as --help tells them. Values are checked here, not by the
// library, so that each refusal names its option in the program's own words.
struct OptionRule {
  // Spelled with its dashes, since it is registered with CLI11, compared with arguments and put in
  // front of messages in this form.
  const char* name;
  // False for a flag, which takeInOrder refuses when a value is attached to it.
  bool takesValue;
  // Takes the value into options; empty, or what is wrong with it.
  std::string (*take)(const std::string& value, RunOptions& options);
};

// On an empty value the field keeps what it had. The message is only the end of a sentence:
// takeInOrder puts the option in front, giving "--output needs a non-empty folder".
std::string takeNonEmpty(const std::string& value, std::string& field, const char* what) {
  if (value.empty())
    return std::string("needs a non-empty ") + what;
  field = value;
  return std::string();
}

// Built on the first call and not changed afterwards, so the pointers into it that ruleNamed and
// CommandLine hand around stay valid. The lambdas must capture nothing, or they would not convert
// to the plain function pointer in OptionRule.
const std::vector<OptionRule>& optionRules() {
  static const std::vector<OptionRule> rules = {
      {"--video", true,
       [](const std::string& value, RunOptions& options) {
         // An empty path leaves the source set already, but the error returned then ends the
         // parse.
         options.source = RunOptions::VIDEO;
         return takeNonEmpty(value, options.videoPath, "path");
       }},
      {"--camera", true,
       [](const std::string& value, RunOptions& options) {
         // Read as a long with INT_MAX as the upper bound, so the cast to int below cannot cut the
         // number. Unlike --video and --demo this option sets no source; conflicts refuses it
         // beside the options that pick another.
         long device = 0;
         if (!parseWholeNumber(value, 0, INT_MAX, device))
           return "takes a whole number from 0, not '" + value + "'";
         options.camera = static_cast<int>(device);
         // Written as std::string() because the return type of the lambda is deduced, and both
         // returns must have the same type.
         return std::string();
       }},
      {"--demo", false,
       [](const std::string&, RunOptions& options) {
         options.source = RunOptions::DEMO;
         return std::string();
       }},
      {"--select", true,
       [](const std::string& value, RunOptions& options) {
         if (!parseRect(value, options.selection))
           return "takes X,Y,W,H with W and H above 0, not '" + value + "'";
         // Set only after the rectangle was accepted; refusedRun reads it to tell whether a
         // headless run has a target.
         options.hasSelection = true;
         return std::string();
       }},
      {"--tracker", true,
       [](const std::string& value, RunOptions& options) {
         if (!parseTracker(value, options.tracker))
           return "takes " + listed(trackerNamesOfRows()) + ", not '" + value + "'";
         return std::string();
       }},
      {"--feature", true,
       [](const std::string& value, RunOptions& options) {
         // The choices in the message are those of the tracker known so far, so a --tracker
         // further to the right does not change them. Feature and tracker are looked at together
         // again after the parse, by settleFeature.
         if (!parseFeatureChoice(value, options.feature))
           return "takes " + featureChoices(options.tracker) + ", not '" + value + "'";
         return std::string();
       }},
      {"--vmin", true,
       [](const std::string& value, RunOptions& options) {
         return takeThreshold(value, thresholdTop, options.thresholds.vMin);
       }},
      {"--vmax", true,
       [](const std::string& value, RunOptions& options) {
         return takeThreshold(value, thresholdTop, options.thresholds.vMax);
       }},
      {"--smin", true,
       [](const std::string& value, RunOptions& options) {
         return takeThreshold(value, thresholdTop, options.thresholds.sMin);
       }},
      {"--headless", false,
       [](const std::string&, RunOptions& options) {
         options.headless = true;
         return std::string();
       }},
      {"--every-frame", false,
       [](const std::string&, RunOptions& options) {
         options.everyFrame = true;
         return std::string();
       }},
      {"--max-frames", true,
       [](const std::string& value, RunOptions& options) {
         // A limit of 0 frames is refused, whereas --start below accepts 0, the first frame.
         if (!parseWholeNumber(value, 1, LONG_MAX, options.maxFrames))
           return "takes a whole number above 0, not '" + value + "'";
         return std::string();
       }},
      {"--start", true,
       [](const std::string& value, RunOptions& options) {
         if (!parseWholeNumber(value, 0, LONG_MAX, options.start))
           return "takes a whole number from 0, not '" + value + "'";
         return std::string();
       }},
      {"--output", true,
       [](const std::string& value, RunOptions& options) {
         return takeNonEmpty(value, options.outputDir, "folder");
       }},
      {"--config", true,
       [](const std::string& value, RunOptions& options) {
         // Only the name is stored here, as for the other options that take a file.
         return takeNonEmpty(value, options.configPath, "file name");
       }},
      {"--save-config", true,
       [](const std::string& value, RunOptions& options) {
         return takeNonEmpty(value, options.saveConfigPath, "file name");
       }},
      {"--robust-params", true,
       [](const std::string& value, RunOptions& options) {
         return takeNonEmpty(value, options.robustParamsPath, "file name");
       }},
      {"--ground-truth", true,
       [](const std::string& value, RunOptions& options) {
         return takeNonEmpty(value, options.groundTruthPath, "file name");
       }},
  };
  return rules;
}

// The options that pick a source other than the camera, against --camera.
const char* const otherSources[] = {"--video", "--demo", "--config"};

// Goes by which options were given and not by their values, so "--camera 0 --demo" is refused even
// though 0 is the default device. --video together with --config is let through. Empty when
// nothing clashes.
std::string conflicts(const RunOptions& options) {
  const auto given = [&](const char* name) { return options.given.count(name) > 0; };
  if (given("--video") && given("--demo"))
    return "--video and --demo cannot be used together";
  if (given("--demo") && given("--config"))
    return "--config and --demo cannot be used together";
  for (const char* other : otherSources)
    if (given("--camera") && given(other))
      return std::string("--camera and ") + other + " cannot be used together";
  return std::string();
}

// Exact names only. --help and --version are not in the table and give null.
const OptionRule* ruleNamed(const std::string& name) {
  const std::vector<OptionRule>& rules = optionRules();
  const auto found = std::find_if(rules.begin(), rules.end(),
                                  [&](const OptionRule& rule) { return name == rule.name; });
  return found == rules.end() ? nullptr : &*found;
}

// The option a message of the library starts with: "--video: 1 required  missing".
std::string optionNamed(const std::string& libraryMessage) {
  // rfind with position 0 tests the start of the message alone, and the colon keeps an option from
  // matching a longer name that begins with it.
  for (const OptionRule& rule : optionRules())
    if (libraryMessage.rfind(std::string(rule.name) + ":", 0) == 0)
      return rule.name;
  return std::string();
}

// Keeps CLI11's parser together with the way back from each registered option to its rule. The App
// owns the Option objects, so the raw pointers are good only as long as app lives.
struct CommandLine {
  CLI::App app;
  std::vector<std::pair<const OptionRule*, CLI::Option*>> options;
  CLI::Option* help = nullptr;
  CLI::Option* version = nullptr;

  CommandLine() {
    app.set_help_flag(); // usageText() is the help, and --help is checked in order below
    app.allow_extras();  // refused below, in the program's words
    for (const OptionRule& rule : optionRules()) {
      // expected(1) makes CLI11 fail on a missing value, the error that parseWithLibrary rewords
      // as "needs a value".
      CLI::Option* option =
          rule.takesValue ? app.add_option(rule.name)->expected(1) : app.add_flag(rule.name);
      // Keeps every value of a repeated option; takeInOrder needs them all to match each mention
      // with its own value.
      option->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
      options.emplace_back(&rule, option);
    }
    // These two stay out of the rule table because they end the parse and fill no option.
    help = app.add_flag("--help,-h");
    version = app.add_flag("--version");
  }

  // Null for --help and --version. takeInOrder returns on those two before it calls this, and so
  // uses the result without a test.
  const OptionRule* ruleOf(const CLI::Option* option) const {
    for (const auto& [rule, registered] : options)
      if (registered == option)
        return rule;
    return nullptr;
  }
};

// The options in the order given, each with its value; HELP or VERSION at the
// first --help or --version, ERROR at the first bad value.
ParseOutcome takeInOrder(const CommandLine& line, RunOptions& options, std::string& message) {
  // Counts the mentions taken so far, starting from 0 for an option not seen yet. An option stands
  // in parse_order once for each mention, while results() holds all its values: with "--vmin 10
  // --vmin 20" the first visit reads index 0, the second index 1, and 20 is what remains.
  std::map<const CLI::Option*, std::size_t> taken;
  for (const CLI::Option* option : line.app.parse_order()) {
    // Options to the left have been applied by now and those to the right are not looked at, so
    // "--help --vmin x" gives the help while "--vmin x --help" reports the bad value.
    if (option == line.help)
      return ParseOutcome::HELP;
    if (option == line.version)
      return ParseOutcome::VERSION;
    const OptionRule* rule = line.ruleOf(option);
    const std::vector<std::string>& values = option->results();
    const std::size_t index = taken[option]++;
    const std::string value = index < values.size() ? values[index] : std::string();
    // CLI11 records "true" for a bare flag, so another result means a value was attached, as in
    // --demo=5.
    if (!rule->takesValue && value != "true") {
      message = std::string(rule->name) + " takes no value";
      return ParseOutcome::ERROR;
    }
    const std::string wrong = rule->take(value, options);
    if (!wrong.empty()) {
      message = std::string(rule->name) + " " + wrong;
      return ParseOutcome::ERROR;
    }
    // Recorded only after the value was accepted; conflicts and parseCommandLine go by these
    // names.
    options.given.insert(rule->name);
  }
  return ParseOutcome::RUN;
}

// Edits (insertions, deletions, changes, swaps of neighbours) from one word to the other.
std::size_t editDistance(const std::string& from, const std::string& to) {
  // d[i][j] is the distance between the first i letters of one word and the first j of the other,
  // filled from shorter prefixes to longer ones. The extra row and column stand for the empty
  // prefix, which is i or j edits away.
  std::vector<std::vector<std::size_t>> d(from.size() + 1, std::vector<std::size_t>(to.size() + 1));
  for (std::size_t i = 0; i <= from.size(); ++i)
    d[i][0] = i;
  for (std::size_t j = 0; j <= to.size(); ++j)
    d[0][j] = j;
  for (std::size_t i = 1; i <= from.size(); ++i)
    for (std::size_t j = 1; j <= to.size(); ++j) {
      const std::size_t change = from[i - 1] == to[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
      // Two swapped neighbours cost one edit on top of the prefixes before them: "--vidoe" is 1
      // from "--video", where two changes would make 2. Both indices must be above 1, or the reads
      // two places back would leave the table.
      if (i > 1 && j > 1 && from[i - 1] == to[j - 2] && from[i - 2] == to[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[from.size()][to.size()];
}

// "unknown option '--vidoe'; did you mean --video?" when one option is near.
std::string unknownOption(const std::string& argument) {
  std::string message = "unknown option '" + argument + "'";
  // A stray word without a dash is reported as it is, with no suggestion.
  if (argument.rfind('-', 0) != 0)
    return message;
  // Leaves out an attached value, so "--vidoe=a.avi" is compared as "--vidoe". Without an = find
  // returns npos and the whole argument is kept.
  const std::string name = argument.substr(0, argument.find('='));
  std::vector<std::string> names = {"--help", "--version"};
  std::transform(optionRules().begin(), optionRules().end(), std::back_inserter(names),
                 [](const OptionRule& rule) { return std::string(rule.name); });
  constexpr std::size_t nearEnough = 2;
  // Starts one above the limit, so a distance of 2 is still suggested and 3 is not. As only a
  // smaller distance replaces the best, the first name wins a tie: "--vmix" is 1 from both --vmin
  // and --vmax and brings up --vmin.
  std::size_t best = nearEnough + 1;
  std::string nearest;
  for (const std::string& candidate : names) {
    const std::size_t distance = editDistance(name, candidate);
    if (distance < best) {
      best = distance;
      nearest = candidate;
    }
  }
  return nearest.empty() ? message : message + "; did you mean " + nearest + "?";
}

// Screens the raw arguments, lets CLI11 split them, takes the values in order and only then
// reports what CLI11 did not recognise. A bad value is therefore reported ahead of an unknown
// option, wherever the two stand. With no arguments the result is RUN and options stay as they
// came.
ParseOutcome parseWithLibrary(int argc, const char* const* argv, RunOptions& options,
                              std::string& message) {
  std::vector<std::string> arguments;
  // Stops before argv[0], the program's name. Because the loop runs backwards, the last of several
  // arguments refused here is the one reported.
  for (int k = argc - 1; k >= 1; --k) {
    if (argv[k] == nullptr) {
      message = "empty argument vector entry";
      return ParseOutcome::ERROR;
    }
    const std::string argument = argv[k];
    // The library would take the next argument for the value of "--video=",
    // and nothing for the value of "--demo=".
    const std::size_t equals = argument.find('=');
    // Holds when the first = is also the last character: "--video=" is caught, "--vmin=20" is not.
    // Without an =, npos + 1 wraps to 0 and equals only the size of an empty argument, for which
    // there is no rule.
    const OptionRule* const rule =
        equals + 1 == argument.size() ? ruleNamed(argument.substr(0, equals)) : nullptr;
    if (rule != nullptr) {
      message = std::string(rule->name) + (rule->takesValue ? " needs a value" : " takes no value");
      return ParseOutcome::ERROR;
    }
    arguments.push_back(argument); // the library takes them last first
  }
  CommandLine line;
  try {
    line.app.parse(arguments);
  } catch (const CLI::ParseError& failure) {
    // CLI11 is given no types or ranges to check, so a failure that begins with an option's name
    // is told as a missing value; others keep the library's text.
    const std::string named = optionNamed(failure.what());
    message = named.empty() ? std::string("cannot read the command line: ") + failure.what()
                            : named + " needs a value";
    return ParseOutcome::ERROR;
  }
  const ParseOutcome outcome = takeInOrder(line, options, message);
  if (outcome != ParseOutcome::RUN)
    return outcome;
  // Checked after the options were taken, so --help and --version still answer on a line that also
  // holds an unknown option. Only the first unknown one is named.
  const std::vector<std::string> unknown = line.app.remaining();
  if (!unknown.empty()) {
    message = unknownOption(unknown.front());
    return ParseOutcome::ERROR;
  }
  return ParseOutcome::RUN;
}

} // namespace

// HELP and VERSION return before the checks between options, so "--video a.avi --demo --help"
// still shows the help. On ERROR options may be partly filled, since the values ahead of the fault
// were already stored. On RUN the message is left empty.
ParseOutcome parseCommandLine(int argc, const char* const* argv, RunOptions& options,
                              std::string& message) {
  const ParseOutcome outcome = parseWithLibrary(argc, argv, options, message);
  if (outcome != ParseOutcome::RUN)
    return outcome;
  message = conflicts(options);
  // Waits until the whole line is read because --tracker may stand after --feature, and is skipped
  // after a conflict so that only one complaint is reported.
  if (message.empty())
    message =
        settleFeature(options, options.given.count("--feature") > 0, "--feature", "--tracker");
  return message.empty() ? ParseOutcome::RUN : ParseOutcome::ERROR;
}

namespace {

// text after head, wrapped at width and indented as far as head on the
// lines after the first.
std::string wrapped(const std::string& head, const std::string& text) {
  constexpr std::size_t width = 80;
  std::string lines = head;
  std::size_t lineLength = head.size();
  // True for the first word of each line, not just of the text: such a word gets no space in front
  // and is placed even when it is wider than the line, so the loop always moves on.
  bool first = true;
  std::size_t start = 0;
  while (start < text.size()) {
    // The last word has no space after it; find then gives npos, which min turns into the end of
    // the text.
    const std::size_t end = std::min(text.find(' ', start), text.size());
    const std::string word = text.substr(start, end - start);
    // The 1 is the space in front of the word. After a head of 23 characters, 57 more fit: 23 + 57
    // is 80 and stays, 81 starts a new line.
    if (!first && lineLength + 1 + word.size() > width) {
      lines += "\n" + std::string(head.size(), ' ');
      lineLength = head.size();
      first = true;
    }
    lines += (first ? "" : " ") + word;
    lineLength += (first ? 0 : 1) + word.size();
    first = false;
    // Steps over the space; after the last word this passes the end of the text and stops the
    // loop.
    start = end + 1;
  }
  return lines + "\n";
}

// The trackers and feature types as their rows name them.
std::string trackerUsage() {
  std::vector<std::string> names = trackerNamesOfRows();
  // The first row counts as the default tracker, here and for byDefault below. The table must hold
  // at least one row, as front() of an empty vector is undefined.
  names.front() += " (default)";
  std::string text = wrapped("  --tracker KIND       ", listed(names));
  std::vector<std::string> features = featureTypeNames();
  const TrackerRow& byDefault = trackerRows().front();
  // At most the default tracker's own feature gets the note; if that tracker has no fixed default,
  // no name is marked.
  for (std::string& name : features)
    if (byDefault.defaultFeature && name == featureName(*byDefault.defaultFeature))
      name += " (" + byDefault.name + "'s default)";
  std::string featureText;
  // The comma after the last name is wanted, because "or auto" follows it.
  for (const std::string& name : features)
    featureText += name + ", ";
  featureText += "or auto (" + listed(choosingTrackerNames()) + " only, its default)";
  return text + wrapped("  --feature NAME       ", featureText);
}

} // namespace

std::string usageText() {
  // Apart from the --tracker and --feature lines, which come from the tables, this text is written
  // by hand: a rule added to optionRules, or a default changed elsewhere, has to be entered here
  // too.
  return "usage: objtrack [options]\n"
         "Follows one object: drag a rectangle around it with the left mouse button in\n"
         "\"choose_windows\". Without options the frames come from capture device 0.\n"
         "A value follows its option as the next argument or after = (--vmin=20).\n"
         "\n"
         "  --video PATH         frames from a video file or an image-sequence pattern\n"
         "                       (a benchmark's frame folder: DIR/img/%04d.jpg)\n"
         "  --camera N           frames from capture device N instead of 0\n"
         "  --demo               frames from the built-in scene, its object selected\n"
         "  --select X,Y,W,H     start tracking this rectangle from the first frame\n" +
         trackerUsage() +
         "  --vmin V, --vmax V   where the brightness band starts (0 to 256; 10 and 256)\n"
         "  --smin S             where the least saturation starts (0 to 256; 0)\n"
         "  --headless           no windows, as fast as it goes, progress on standard error\n"
         "  --every-frame        track every frame: select on frame 0, track from frame 1\n"
         "                       (without it: shown frames 0, 2, ..., tracked 1, 3, ...)\n"
         "  --max-frames N       read at most N frames from the source\n"
         "  --start N            begin at frame N of the video or scene (frames keep\n"
         "                       their numbers in the output and the ground truth)\n"
         "  --output DIR         write DIR/track.csv, result.avi, trajectory.png, summary.json\n"
         "  --config FILE        video, selection and tracker settings from a file\n"
         "                       (.xml, .yml, .yaml, .json: storage document; else text)\n"
         "  --save-config FILE   at the end, write the video, the last selection and the\n"
         "                       tracker's settings\n"
         "  --ground-truth FILE  score the run against the true boxes: CSV rows\n"
         "                       frame,x,y,width,height, or a benchmark's file of one\n"
         "                       box (x,y,w,h) or polygon (x1,y1,...,x4,y4) a frame;\n"
         "                       prints the score and writes DIR/score.json; without\n"
         "                       --select the run starts from the true box of the frame\n"
         "                       the model is built on (0 with --every-frame, else 1)\n"
         "  --robust-params FILE\n"
         "                       the robust tracker's parameters from a storage document\n"
         "                       whose keys are their names (README: the robust tracker)\n"
         "  --version            the version\n"
         "  --help               this text\n"
         "\n"
         "Keys in the windows: q or Esc quits (in Qt's windows Q too); space pauses and\n"
         "resumes.\n"
         "\n"
         "Exit status: 0 on q, Esc or at the end of a video; 255 when the source cannot\n"
         "be opened or yields no frame, or the camera delivers an empty frame; 2 for a\n"
         "bad command line, configuration, ground truth or output folder, or an output\n"
         "that is an input; 1 when a file asked for is not written whole, or for an\n"
         "unexpected error; 128 + the signal on SIGINT or SIGTERM.\n";
}

std::string versionText() { return std::string("objtrack ") + OBJTRACK_VERSION + "\n"; }

// Reads the source and the selection themselves and not the names in given, so it also holds for
// values that did not come from the command line. Empty when the run may go ahead.
std::string refusedRun(const RunOptions& options) {
  // A start of 0 passes with a camera, since it skips nothing.
  if (options.start > 0 && options.source == RunOptions::CAMERA)
    return "--start needs --video, --demo or --config: a camera starts where it is";
  // Without a target a headless run would read the whole source and track nothing.
  if (options.headless && !options.hasSelection && options.groundTruthPath.empty())
    return "a headless run needs a target: --select X,Y,W,H, a --config that names one, or "
           "--ground-truth to start from its first box";
  return std::string();
}

} // namespace objtrack
