// objtrack-evalreport OUTDIR: scores every run of every clip folder under
// OUTDIR (OUTDIR/CLIP/runs/RUN/track.csv and its wall-clock seconds) against
// the clip's truth.csv and writes OUTDIR/report.md, OUTDIR/success.png and
// OUTDIR/precision.png. When OUTDIR holds starts.txt, the names of folders
// that are each such an evaluation from another start (the spatial
// robustness evaluation), it writes OUTDIR/report.md of their means instead.
#include "clips.h"
#include "evalScore.h"
#include "plot.h"
#include "usage.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace objtrack;
using namespace objtrack::eval;

namespace {

// One run's figures on one clip. The two optional checks are filled only when the clip supplies
// the data for them, and the tables leave out a run whose check is empty.
struct RunResult {
  ClipScore score;
  double seconds = 0;
  long frames = 0;
  std::optional<OcclusionCheck> occlusion;
  std::optional<SwapCheck> swap;
};

// A clip's inputs, read once and shared by the scoring of each of its runs. An empty hidden set or
// an empty lookAlike means the clip does not pose that case, so its section is left out of the
// report.
struct ClipData {
  std::string name;
  GroundTruth truth;
  std::set<long> hidden;
  std::optional<GroundTruth> lookAlike;
  long frames = 0;
};

// What is known of one output folder. The names in runs are exactly the keys of results, though a
// run's inner map may be empty; the report code relies on this when it calls results.at(run)
// without a check.
struct Evaluation {
  std::vector<ClipData> clips;
  std::vector<std::string> runs; // in the order the report lists them
  std::map<std::string, std::map<std::string, RunResult>> results; // run, clip
  std::map<std::string, std::string> skipped;                      // run, why
};

std::string readWhole(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Read as objtrack --ground-truth reads it: our CSV rows or a benchmark's
// boxes or corners, absent frames (NaN or zeros) left out.
GroundTruth readTruth(const fs::path& path) {
  std::ifstream in(path);
  TruthFile file;
  std::string refusal;
  // A file that does not open short-circuits before readTruthFile, so refusal is still empty and
  // the message falls back to "cannot be read". The exception ends the whole evaluation, not just
  // this clip.
  if (!in || !readTruthFile(in, file, refusal))
    throw std::runtime_error(path.string() + ": " +
                             (refusal.empty() ? std::string("cannot be read") : refusal));
  // Complaints do not stop the reading; the rows that were accepted are still used.
  for (const std::string& complaint : file.complaints)
    std::cerr << "objtrack-evalreport: " << path.string() << ": " << complaint << '\n';
  return file.truth;
}

// A clip's truth: truth.csv as the clip generator writes it, or a benchmark
// sequence's own file as truth.txt.
fs::path truthFileOf(const fs::path& dir) {
  // truth.csv wins when both files are there. With neither, the truth.txt path comes back all the
  // same, so clipFolders has to test that the returned path exists.
  return fs::exists(dir / "truth.csv") ? dir / "truth.csv" : dir / "truth.txt";
}

// The clip's length: its frames file, or what the video says.
long framesOf(const fs::path& dir) {
  // A frames file spares opening the video. The number may be followed by a newline, which stol
  // ignores, but text that does not start with a number throws and ends the program through main's
  // handler.
  if (fs::exists(dir / "frames"))
    return std::stol(readWhole(dir / "frames"));
  // FFmpeg alone: with any backend a missing file also wakes OpenCV's camera probing.
  const fs::path clip = dir / "clip.avi";
  // 0 stands for an unknown length. The length feeds only the frames per second, so the scores
  // themselves do not depend on it.
  if (!fs::exists(clip))
    return 0;
  cv::VideoCapture video(clip.string(), cv::CAP_FFMPEG);
  return video.isOpened() ? static_cast<long>(video.get(cv::CAP_PROP_FRAME_COUNT)) : 0;
}

ClipData readClip(const fs::path& dir) {
  ClipData clip;
  clip.name = dir.filename().string();
  clip.truth = readTruth(truthFileOf(dir));
  // Frame numbers are separated by any white space, and reading stops at the first word that is
  // not a number. The set sorts them and drops duplicates, which the search for hiding spells
  // depends on.
  if (fs::exists(dir / "hidden.txt")) {
    std::ifstream in(dir / "hidden.txt");
    for (long frame = 0; in >> frame;)
      clip.hidden.insert(frame);
  }
  if (fs::exists(dir / "distractor.csv"))
    clip.lookAlike = readTruth(dir / "distractor.csv");
  clip.frames = framesOf(dir);
  return clip;
}

// Scores one track against its clip. Complaints about the track are printed as warnings and the
// rows that were read are scored; a seconds file that does not start with a number throws.
RunResult scoreRunFolder(const ClipData& clip, const fs::path& dir) {
  std::ifstream in(dir / "track.csv");
  std::vector<std::string> complaints;
  const std::vector<TrackedFrame> track = readTrack(in, complaints);
  for (const std::string& complaint : complaints)
    std::cerr << "objtrack-evalreport: " << (dir / "track.csv").string() << ": " << complaint
              << '\n';
  RunResult result;
  result.score = scoreRun(clip.truth, track);
  result.frames = clip.frames;
  if (fs::exists(dir / "seconds"))
    result.seconds = std::stod(readWhole(dir / "seconds"));
  // Unlike the score, these checks get the raw track and choose their own frames, so rows the
  // score leaves out can still count here.
  if (!clip.hidden.empty())
    result.occlusion = checkOcclusion(clip.truth, clip.hidden, track);
  if (clip.lookAlike)
    result.swap = checkSwap(clip.truth, *clip.lookAlike, track);
  return result;
}

// Clip folders in the generator's order, any others after them by name.
std::vector<fs::path> clipFolders(const fs::path& root) {
  // Only folders with a truth file count as clips, so other folders under the root are passed
  // over. The directory is listed in no particular order, hence the sort that fixes the report's
  // columns.
  std::vector<fs::path> found;
  for (const fs::directory_entry& entry : fs::directory_iterator(root))
    if (entry.is_directory() && fs::exists(truthFileOf(entry.path())))
      found.push_back(entry.path());
  // A name the generator does not know gives the end iterator and so the rank names.size(). With 8
  // known names every stranger ranks 8, behind ranks 0 to 7, and strangers are then ordered by
  // name.
  const auto rank = [](const fs::path& p) {
    const std::vector<std::string>& names = clipNames();
    return std::find(names.begin(), names.end(), p.filename().string()) - names.begin();
  };
  std::sort(found.begin(), found.end(), [&rank](const fs::path& a, const fs::path& b) {
    return rank(a) != rank(b) ? rank(a) < rank(b) : a.filename() < b.filename();
  });
  return found;
}

// The runs in the order of OUTDIR/runs.txt, any others after them by name.
std::vector<std::string> orderRuns(const fs::path& root, std::vector<std::string> seen) {
  // With "b a b x" in runs.txt and a, b and c seen, the order is b, a, c: the repeat of b is
  // dropped, x has no entry to report, and c follows because it was not listed.
  std::vector<std::string> order;
  std::ifstream in(root / "runs.txt");
  for (std::string name; in >> name;)
    if (std::find(seen.begin(), seen.end(), name) != seen.end() &&
        std::find(order.begin(), order.end(), name) == order.end())
      order.push_back(name);
  // seen is a copy, so sorting it leaves the caller's list as it was.
  std::sort(seen.begin(), seen.end());
  for (const std::string& name : seen)
    if (std::find(order.begin(), order.end(), name) == order.end())
      order.push_back(name);
  return order;
}

// Reads every clip, then scores every run folder found below it. Runs are discovered from the
// folders, so a name becomes known at its first scored clip, and runs.txt afterwards adds the
// names that left no trace.
Evaluation evaluate(const fs::path& root) {
  Evaluation evaluation;
  std::vector<std::string> seen;
  for (const fs::path& dir : clipFolders(root)) {
    evaluation.clips.push_back(readClip(dir));
    // The reference lasts only until the next push_back on clips, which may move the elements; it
    // must not be kept beyond this turn of the loop.
    const ClipData& clip = evaluation.clips.back();
    // The clip stays in the list even without runs, so missingResults will name it for each run
    // scored elsewhere.
    if (!fs::exists(dir / "runs"))
      continue;
    for (const fs::directory_entry& run : fs::directory_iterator(dir / "runs")) {
      const std::string name = run.path().filename().string();
      // The marker is tested before track.csv, so a folder holding both counts as skipped. Reasons
      // are kept per run, not per clip: the last one read replaces the earlier ones.
      if (fs::exists(run.path() / "skipped")) {
        evaluation.skipped[name] = readWhole(run.path() / "skipped");
        continue;
      }
      if (!fs::exists(run.path() / "track.csv"))
        continue;
      evaluation.results[name][clip.name] = scoreRunFolder(clip, run.path());
      if (std::find(seen.begin(), seen.end(), name) == seen.end())
        seen.push_back(name);
    }
  }
  // A run the evaluation started that left nothing anywhere is missing too.
  std::ifstream listed(root / "runs.txt");
  for (std::string name; listed >> name;)
    if (evaluation.skipped.count(name) == 0 &&
        std::find(seen.begin(), seen.end(), name) == seen.end()) {
      // Indexing creates an empty entry on purpose. It keeps results.at(run) from throwing and
      // makes missingResults report the run once for every clip.
      evaluation.results[name];
      seen.push_back(name);
    }
  evaluation.runs = orderRuns(root, seen);
  return evaluation;
}

// Rounds to a fixed number of decimals: 0.7046 gives "0.705", and with digits 0, as for frames/s,
// 24.6 gives "25".
std::string fixed(double value, int digits = 3) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", digits, value);
  return text;
}

// One run's figures over its clips. The curves hold one value per threshold, in the same order as
// the curves of ClipScore.
struct Means {
  double success = 0, auc = 0, precision = 0, framesPerSecond = 0;
  double falseLosses = 0; // of all the steps scored
  std::vector<double> successCurve, precisionCurve;
};

// Mixes two kinds of mean. Success, AUC, precision and the curves weigh each clip alike: clips of
// 100 and 300 steps with success 0.9 and 0.5 give 0.7, not 0.6. False losses and speed are pooled:
// 10 false losses in the first clip and none in the second give 10 / 400 = 0.025, not 0.05.
Means meansOf(const std::map<std::string, RunResult>& byClip) {
  Means means;
  // The curves must have their full length before the loop adds to them by index. It also gives a
  // run without clips flat zero curves that can still be plotted.
  means.successCurve.assign(successThresholds, 0);
  means.precisionCurve.assign(precisionThresholds, 0);
  double frames = 0, seconds = 0, steps = 0, falseLosses = 0;
  for (const auto& [clip, result] : byClip) {
    means.success += result.score.success();
    means.auc += result.score.areaUnderCurve();
    means.precision += result.score.precision();
    steps += static_cast<double>(result.score.steps.size());
    falseLosses += static_cast<double>(result.score.falseLosses());
    const std::vector<double> success = result.score.successCurve();
    const std::vector<double> precision = result.score.precisionCurve();
    for (std::size_t i = 0; i < success.size(); ++i)
      means.successCurve[i] += success[i];
    for (std::size_t i = 0; i < precision.size(); ++i)
      means.precisionCurve[i] += precision[i];
    frames += static_cast<double>(result.frames);
    seconds += result.seconds;
  }
  // Dividing by at least 1 turns the means of an empty map into 0 instead of NaN.
  const double clips = std::max<std::size_t>(1, byClip.size());
  means.success /= clips;
  means.auc /= clips;
  means.precision /= clips;
  for (double& v : means.successCurve)
    v /= clips;
  for (double& v : means.precisionCurve)
    v /= clips;
  // Total frames over total seconds, not a mean of rates: 100 frames in 2 s and 300 in 10 s give
  // 400 / 12, about 33. Without any measured time it is 0.
  means.framesPerSecond = seconds > 0 ? frames / seconds : 0;
  means.falseLosses = steps > 0 ? falseLosses / steps : 0;
  return means;
}

// One table cell, a dash when the run has no result on the clip. figure is a plain function
// pointer, so the lambdas passed for it cannot capture anything.
std::string cell(const Evaluation& e, const std::string& run, const std::string& clip,
                 double (*figure)(const RunResult&)) {
  const auto& byClip = e.results.at(run);
  const auto found = byClip.find(clip);
  return found == byClip.end() ? "–" : fixed(figure(found->second));
}

// Writes one row per run and one column per clip, in the order of e.runs and e.clips. The heading,
// the rule below it and the rows are built separately and must agree on the number of columns.
void perClipTable(std::ostream& out, const Evaluation& e, double (*figure)(const RunResult&),
                  bool withMeans) {
  out << "| run |";
  for (const ClipData& clip : e.clips)
    out << ' ' << clip.name << " |";
  if (withMeans)
    out << " mean success | mean AUC | mean precision | false losses | frames/s |";
  out << "\n|---|";
  // The 5 is the number of mean columns named in the heading above; a column added there needs a
  // change here and in the rows. With 4 clips and the means this writes 9 cells after the run's
  // own.
  for (std::size_t i = 0; i < e.clips.size() + (withMeans ? 5 : 0); ++i)
    out << "---:|";
  out << '\n';
  for (const std::string& run : e.runs) {
    out << "| " << run << " |";
    for (const ClipData& clip : e.clips)
      out << ' ' << cell(e, run, clip.name, figure) << " |";
    if (withMeans) {
      const Means m = meansOf(e.results.at(run));
      out << ' ' << fixed(m.success) << " | " << fixed(m.auc) << " | " << fixed(m.precision)
          << " | " << fixed(m.falseLosses) << " | " << fixed(m.framesPerSecond, 0) << " |";
    }
    out << '\n';
  }
}

// Words for one spell of hiding, counted from 0. A dash means the clip has no such spell; "never
// (whole from frame 120)" means the object came back but the window did not; "3 (whole from frame
// 120)" means three steps passed before the window was on it.
std::string recovery(const OcclusionCheck& check, std::size_t spell) {
  if (spell >= check.fullyBack.size())
    return "–";
  if (check.fullyBack[spell] < 0)
    return "never whole again";
  // The same index is valid here because checkOcclusion appends to both vectors together, one
  // entry per spell.
  const long steps = check.stepsToRecover[spell];
  return (steps < 0 ? std::string("never") : std::to_string(steps)) + " (whole from frame " +
         std::to_string(check.fullyBack[spell]) + ")";
}

// The table has columns for the first two spells only; writeHeadline goes through all of them.
void occlusionTable(std::ostream& out, const Evaluation& e, const ClipData& clip) {
  out << "\n## Full occlusion: " << clip.name << "\n\n"
      << clip.hidden.size()
      << " frames fully hidden. Lost when hidden: the share of tracking steps on fully hidden "
         "frames that report the target lost. Recovery: tracking steps from the first frame the "
         "object is whole again until the window is back on it (overlap 0.5); 0 is at once.\n\n"
      << "| run | lost when hidden | recovery 1 | recovery 2 |\n|---|---:|---:|---:|\n";
  for (const std::string& run : e.runs) {
    const auto found = e.results.at(run).find(clip.name);
    // The end test must come first, as found may only be dereferenced when the run has this clip.
    if (found == e.results.at(run).end() || !found->second.occlusion)
      continue;
    const OcclusionCheck& check = *found->second.occlusion;
    // A track may have no row on any hidden frame; the share is then 0, and the "0 of 0" beside it
    // tells this apart from a tracker that was never lost.
    const double share = check.hiddenSteps > 0 ? static_cast<double>(check.hiddenLost) /
                                                     static_cast<double>(check.hiddenSteps)
                                               : 0;
    out << "| " << run << " | " << fixed(share) << " (" << check.hiddenLost << " of "
        << check.hiddenSteps << ") | " << recovery(check, 0) << " | " << recovery(check, 1)
        << " |\n";
  }
}

// The counts are out of comparedFrames, the tracked frames on which both the target and the
// look-alike have a box, not out of the clip's length.
void swapTable(std::ostream& out, const Evaluation& e, const ClipData& clip) {
  out << "\n## Look-alike: " << clip.name << "\n\n"
      << "Swapped: on some tracked frame the window overlaps the look-alike more than the "
         "target.\n\n"
      << "| run | swapped | frames swapped | first swapped frame |\n|---|---|---:|---:|\n";
  for (const std::string& run : e.runs) {
    const auto found = e.results.at(run).find(clip.name);
    if (found == e.results.at(run).end() || !found->second.swap)
      continue;
    const SwapCheck& check = *found->second.swap;
    // firstSwap stays -1 when there was no swap, which shows as "no" and a dash.
    out << "| " << run << " | " << (check.swappedFrames > 0 ? "yes" : "no") << " | "
        << check.swappedFrames << " of " << check.comparedFrames << " | "
        << (check.firstSwap < 0 ? std::string("–") : std::to_string(check.firstSwap)) << " |\n";
  }
}

// The run whose confidence is judged: the robust tracker with its default feature.
const char* const confidenceRun = "objtrack-robust-auto";

// "confidence AUROC: A" of confidenceRun's steps over every clip.
std::string confidenceLine(const Evaluation& e) {
  // Searched with find, not at, because an evaluation need not include this run; the line then
  // says so instead of failing.
  const auto found = e.results.find(confidenceRun);
  if (found == e.results.end())
    return std::string("confidence AUROC: – (no run ") + confidenceRun + ")";
  // The steps of all clips go into one pool before ranking, so long clips weigh more here than in
  // the means, and confidences are compared across clips.
  std::vector<ScoredStep> steps;
  for (const auto& [clip, result] : found->second)
    steps.insert(steps.end(), result.score.steps.begin(), result.score.steps.end());
  // Empty when no step was on the target or none was off it; this prints as a dash, since 0 would
  // read as the worst possible ranking.
  const std::optional<double> area = confidenceAuroc(steps);
  return std::string("confidence AUROC: ") + (area ? fixed(*area) : std::string("–")) + " (" +
         confidenceRun + ", its steps overlapping the truth by 0.5 or more against those below " +
         "0.1)";
}

// What the report's reader looks for first, for the standard output.
void writeHeadline(std::ostream& out, const Evaluation& e) {
  out << confidenceLine(e) << '\n';
  const auto found = e.results.find(confidenceRun);
  if (found == e.results.end())
    return;
  // Computed by the same function as the run's row in the report, so both show the same numbers.
  const Means m = meansOf(found->second);
  out << confidenceRun << ": mean success " << fixed(m.success) << ", mean AUC " << fixed(m.auc)
      << ", mean precision " << fixed(m.precision) << ", false losses " << fixed(m.falseLosses)
      << '\n';
  for (const auto& [clip, result] : found->second) {
    // Clips without hidden frames have no check and get no line.
    if (!result.occlusion)
      continue;
    const OcclusionCheck& check = *result.occlusion;
    out << confidenceRun << " on " << clip << ": lost on " << check.hiddenLost << " of "
        << check.hiddenSteps << " fully hidden steps";
    // Spells are numbered from 1 for the reader, but recovery takes the index from 0.
    for (std::size_t spell = 0; spell < check.fullyBack.size(); ++spell)
      out << ", recovery " << spell + 1 << ": " << recovery(check, spell);
    out << '\n';
  }
}

// Writes the whole of report.md, replacing an earlier one. It expects an evaluation already
// checked by missingResults, as the text claims means that weigh every clip alike.
void writeReport(const fs::path& path, const Evaluation& e) {
  std::ofstream out(path);
  out << "# Evaluation\n\n"
      << e.clips.size() << " clips, " << e.runs.size() << " runs scored"
      << (e.skipped.empty() ? std::string() : ", " + std::to_string(e.skipped.size()) + " skipped")
      << ". Scored as the tracking benchmarks' one-pass evaluation scores: over the tracked "
         "frames whose truth is present, frame 0 (where a tracker is started) left out. Success "
         "is the share of frames whose window overlaps the truth (IoU) by more than 0.5; AUC the "
         "mean of the success curve, the share above each overlap threshold 0, 0.05, ..., 1; "
         "precision the share whose reported box's centre (x + (w - 1) / 2, y + (h - 1) / 2) is "
         "within 20 px of the truth's. The means weigh every clip alike. False losses: the steps "
         "reported lost while the window overlaps the truth by 0.5 or more, of all the steps "
         "scored. frames/s is the clip's frames over the wall-clock seconds of the whole process "
         "(start-up and decoding included), summed over the clips.\n\n"
      << confidenceLine(e) << "\n\n"
      << "## Success rate\n\n";
  // Only the first table carries the mean columns, which do not depend on the figure shown per
  // clip; the other three would repeat them.
  perClipTable(
      out, e, [](const RunResult& r) { return r.score.success(); }, true);
  out << "\n## Area under the success curve\n\n";
  perClipTable(
      out, e, [](const RunResult& r) { return r.score.areaUnderCurve(); }, false);
  out << "\n## Precision (20 px)\n\n";
  perClipTable(
      out, e, [](const RunResult& r) { return r.score.precision(); }, false);
  out << "\n## Mean overlap\n\n";
  perClipTable(
      out, e, [](const RunResult& r) { return r.score.meanOverlap(); }, false);
  for (const ClipData& clip : e.clips) {
    if (!clip.hidden.empty())
      occlusionTable(out, e, clip);
    if (clip.lookAlike)
      swapTable(out, e, clip);
  }
  if (!e.skipped.empty()) {
    out << "\n## Skipped runs\n\n";
    // Only the first line of the reason is used, so that the list item stays on one line. Without
    // a newline find gives npos, and substr then takes the whole text.
    for (const auto& [run, why] : e.skipped)
      out << "- " << run << ": " << why.substr(0, why.find('\n')) << '\n';
  }
  out << "\nCurves: success.png (success against the overlap threshold) and precision.png "
         "(precision against the centre error threshold), each the mean over the clips.\n";
}

// The runs' mean curves, best first by the figure the legend shows (as the
// tracking benchmarks list them).
std::vector<Curve> rankedCurves(const Evaluation& e, bool success) {
  // Each curve is paired with its ranking figure, the same one its label shows, so the order of
  // the legend cannot contradict its numbers.
  std::vector<std::pair<double, Curve>> ranked;
  for (const std::string& run : e.runs) {
    const Means m = meansOf(e.results.at(run));
    Curve curve;
    if (success) {
      curve.label = run + " [AUC " + fixed(m.auc) + "]";
      for (int i = 0; i < successThresholds; ++i)
        curve.points.emplace_back(successThreshold(i), m.successCurve[static_cast<std::size_t>(i)]);
    } else {
      curve.label = run + " [20 px: " + fixed(m.precision) + "]";
      for (int i = 0; i < precisionThresholds; ++i)
        curve.points.emplace_back(i, m.precisionCurve[static_cast<std::size_t>(i)]);
    }
    ranked.emplace_back(success ? m.auc : m.precision, curve);
  }
  // The stable sort keeps runs with equal figures in the report's order: 0.61, 0.70, 0.61 becomes
  // the second run, then the first, then the third.
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<Curve> curves;
  curves.reserve(ranked.size());
  for (const auto& entry : ranked)
    curves.push_back(entry.second);
  return curves;
}

// Draws both plots from the same evaluation, one file each; imwrite picks the PNG format from the
// file extension.
void writePlots(const fs::path& root, const Evaluation& e) {
  const std::string over = " (mean over " + std::to_string(e.clips.size()) + " clips)";
  cv::imwrite((root / "success.png").string(),
              plotCurves(rankedCurves(e, true), {"Success" + over, "overlap threshold (IoU)",
                                                 "share of frames", 1, 0.1, 1, 0.1}));
  cv::imwrite((root / "precision.png").string(),
              plotCurves(rankedCurves(e, false), {"Precision" + over, "centre error threshold (px)",
                                                  "share of frames", 50, 5, 1, 0.1}));
}

// Per run, the mean over the starts of its success on each clip and of its
// mean success, AUC and precision, and the start with the lowest mean success.
void writeStartsReport(const fs::path& path,
                       const std::vector<std::pair<std::string, Evaluation>>& starts) {
  // starts must not be empty. The first start supplies the clips and runs for the whole table, and
  // the at() calls below hold for the others because evaluateStarts rejects a start that differs
  // or is incomplete.
  const Evaluation& first = starts.front().second;
  std::ofstream out(path);
  out << "# Spatial robustness evaluation\n\n"
      << starts.size() << " starts, " << first.clips.size() << " clips, " << first.runs.size()
      << " runs. Each start is a one-pass evaluation of its own (START/report.md) with every "
         "tracker started from the truth's box of the first frame moved or resized as the "
         "benchmarks' spatial robustness evaluation does (by a tenth of its width and height "
         "to each side and corner, and scaled by 0.8, 0.9, 1.1 and 1.2 about its centre). "
         "Every figure here is the mean over the starts; the worst start is the one where the "
         "run's mean success is lowest.\n\n"
      << "## Success rate, mean over the starts\n\n| run |";
  for (const ClipData& clip : first.clips)
    out << ' ' << clip.name << " |";
  out << " mean success | mean AUC | mean precision | worst start |\n|---|";
  // The 4 stands for the three means and the worst start in the heading above, and must change
  // with them.
  for (std::size_t i = 0; i < first.clips.size() + 4; ++i)
    out << "---:|";
  out << '\n';
  const double count = static_cast<double>(starts.size());
  for (const std::string& run : first.runs) {
    out << "| " << run << " |";
    for (const ClipData& clip : first.clips) {
      double success = 0;
      for (const auto& [name, e] : starts)
        success += e.results.at(run).at(clip.name).score.success();
      out << ' ' << fixed(success / count) << " |";
    }
    // Only success, auc and precision are summed here; the other members stay at 0 and are not
    // printed.
    Means total;
    // Success is a share of at most 1, so the initial 2 loses to the first start. Pairs compare by
    // success and then by name: 0.62 left, 0.58 up and 0.58 down give down as the worst.
    std::pair<double, std::string> worst{2, ""};
    for (const auto& [name, e] : starts) {
      const Means m = meansOf(e.results.at(run));
      total.success += m.success;
      total.auc += m.auc;
      total.precision += m.precision;
      worst = std::min(worst, std::make_pair(m.success, name));
    }
    out << ' ' << fixed(total.success / count) << " | " << fixed(total.auc / count) << " | "
        << fixed(total.precision / count) << " | " << worst.second << " " << fixed(worst.first)
        << " |\n";
  }
}

// "RUN has no track.csv on CLIP" for every run (not skipped) without a result on a clip.
std::vector<std::string> missingResults(const Evaluation& e) {
  // An empty list means that every run in e.runs has a result on every clip, which makes their
  // means comparable. A run skipped on one clip but scored on another is in e.runs and is listed
  // here.
  std::vector<std::string> missing;
  for (const std::string& run : e.runs)
    for (const ClipData& clip : e.clips)
      if (e.results.at(run).count(clip.name) == 0)
        missing.push_back(run + " has no track.csv on " + clip.name);
  return missing;
}

// The evaluations from each start of OUTDIR/starts.txt, each complete and over
// the same clips and runs as the first; raises std::runtime_error otherwise.
std::vector<std::pair<std::string, Evaluation>> evaluateStarts(const fs::path& root) {
  std::vector<std::pair<std::string, Evaluation>> starts;
  std::ifstream listed(root / "starts.txt");
  for (std::string name; listed >> name;) {
    // A start is a folder of OUTDIR, never a path elsewhere.
    if (name == "." || name == ".." || name.find('/') != std::string::npos)
      throw std::runtime_error((root / "starts.txt").string() + ": '" + name +
                               "' is no folder name");
    // Each start is evaluated as an output folder of its own, with its own clips, runs.txt and
    // skipped runs.
    Evaluation e = evaluate(root / name);
    const std::vector<std::string> missing = missingResults(e);
    // The case without clips has to be told apart first: missing is then empty as well and has no
    // front() to quote.
    if (e.clips.empty() || !missing.empty())
      throw std::runtime_error(name + ": " +
                               (e.clips.empty() ? "no clip folder" : missing.front()));
    if (!starts.empty()) {
      const Evaluation& first = starts.front().second;
      // The clip names in column order. Order counts in both comparisons, so a start whose
      // runs.txt lists the same runs in another order is refused too.
      const auto names = [](const Evaluation& x) {
        std::vector<std::string> clips;
        for (const ClipData& clip : x.clips)
          clips.push_back(clip.name);
        return clips;
      };
      if (e.runs != first.runs || names(e) != names(first))
        throw std::runtime_error(name + ": other runs or clips than " + starts.front().first);
    }
    // Appending may move the earlier evaluations, so the reference to the first one is confined to
    // the block above.
    starts.emplace_back(name, std::move(e));
  }
  // An empty list would leave writeStartsReport without the first start it reads its columns from.
  if (starts.empty())
    throw std::runtime_error((root / "starts.txt").string() + " names no start");
  return starts;
}

} // namespace

// Returns 0 when the report is written, 2 for wrong arguments or a folder without clips, and 1
// when results are missing or an exception was raised.
int main(int argc, char** argv) {
  const char* const usage = "usage: objtrack-evalreport OUTDIR";
  // A returned status means the arguments are already dealt with and the program ends with it; an
  // empty one lets it go on.
  if (const std::optional<int> status = objtrack::eval::answerOptions(argc, argv, usage))
    return *status;
  if (argc != 2) {
    std::cerr << usage << '\n';
    return 2;
  }
  try {
    const fs::path root(argv[1]);
    // starts.txt switches the whole mode: the folder then gets only the report of means, with no
    // plots and no headline.
    if (fs::exists(root / "starts.txt")) {
      writeStartsReport(root / "report.md", evaluateStarts(root));
      std::cout << (root / "report.md").string() << '\n';
      return 0;
    }
    const Evaluation evaluation = evaluate(root);
    if (evaluation.clips.empty()) {
      std::cerr << "objtrack-evalreport: no clip folder with a truth.csv in " << root.string()
                << '\n';
      return 2;
    }
    // All gaps are printed before giving up, so one call shows everything that has to be run
    // again. Nothing has been written at this point, and a report from an earlier call stays as it
    // was.
    const std::vector<std::string> missing = missingResults(evaluation);
    for (const std::string& line : missing)
      std::cerr << "objtrack-evalreport: " << line << '\n';
    if (!missing.empty()) {
      std::cerr << "objtrack-evalreport: the means would be over different clips; no report\n";
      return 1;
    }
    writeReport(root / "report.md", evaluation);
    writePlots(root, evaluation);
    writeHeadline(std::cout, evaluation);
    // The report's path comes last on the standard output, after the headline.
    std::cout << (root / "report.md").string() << '\n';
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "objtrack-evalreport: " << error.what() << '\n';
    return 1;
  }
}
