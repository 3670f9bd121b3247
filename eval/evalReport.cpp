// objtrack-evalreport OUTDIR: scores every run of every clip folder under
// OUTDIR (OUTDIR/CLIP/runs/RUN/track.csv and its wall-clock seconds) against
// the clip's truth.csv and writes OUTDIR/report.md, OUTDIR/success.png and
// OUTDIR/precision.png.
#include "clips.h"
#include "evalScore.h"
#include "plot.h"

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
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace objtrack;
using namespace objtrack::eval;

namespace {

struct RunResult {
  ClipScore score;
  double seconds = 0;
  long frames = 0;
  std::optional<OcclusionCheck> occlusion;
  std::optional<SwapCheck> swap;
};

struct ClipData {
  std::string name;
  GroundTruth truth;
  std::set<long> hidden;
  std::optional<GroundTruth> lookAlike;
  long frames = 0;
};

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

GroundTruth readTruth(const fs::path& path) {
  std::ifstream in(path);
  std::vector<std::string> complaints;
  GroundTruth truth = readGroundTruth(in, complaints);
  for (const std::string& complaint : complaints)
    std::cerr << "objtrack-evalreport: " << path.string() << ": " << complaint << '\n';
  return truth;
}

// The clip's length: its frames file, or what the video says.
long framesOf(const fs::path& dir) {
  if (fs::exists(dir / "frames"))
    return std::stol(readWhole(dir / "frames"));
  cv::VideoCapture video((dir / "clip.avi").string());
  return video.isOpened() ? static_cast<long>(video.get(cv::CAP_PROP_FRAME_COUNT)) : 0;
}

ClipData readClip(const fs::path& dir) {
  ClipData clip;
  clip.name = dir.filename().string();
  clip.truth = readTruth(dir / "truth.csv");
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
  if (!clip.hidden.empty())
    result.occlusion = checkOcclusion(clip.truth, clip.hidden, track);
  if (clip.lookAlike)
    result.swap = checkSwap(clip.truth, *clip.lookAlike, track);
  return result;
}

// Clip folders in the generator's order, any others after them by name.
std::vector<fs::path> clipFolders(const fs::path& root) {
  std::vector<fs::path> found;
  for (const fs::directory_entry& entry : fs::directory_iterator(root))
    if (entry.is_directory() && fs::exists(entry.path() / "truth.csv"))
      found.push_back(entry.path());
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
  std::vector<std::string> order;
  std::ifstream in(root / "runs.txt");
  for (std::string name; in >> name;)
    if (std::find(seen.begin(), seen.end(), name) != seen.end() &&
        std::find(order.begin(), order.end(), name) == order.end())
      order.push_back(name);
  std::sort(seen.begin(), seen.end());
  for (const std::string& name : seen)
    if (std::find(order.begin(), order.end(), name) == order.end())
      order.push_back(name);
  return order;
}

Evaluation evaluate(const fs::path& root) {
  Evaluation evaluation;
  std::vector<std::string> seen;
  for (const fs::path& dir : clipFolders(root)) {
    evaluation.clips.push_back(readClip(dir));
    const ClipData& clip = evaluation.clips.back();
    if (!fs::exists(dir / "runs"))
      continue;
    for (const fs::directory_entry& run : fs::directory_iterator(dir / "runs")) {
      const std::string name = run.path().filename().string();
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
  evaluation.runs = orderRuns(root, seen);
  return evaluation;
}

std::string fixed(double value, int digits = 3) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", digits, value);
  return text;
}

struct Means {
  double success = 0, auc = 0, precision = 0, framesPerSecond = 0;
  std::vector<double> successCurve, precisionCurve;
};

Means meansOf(const std::map<std::string, RunResult>& byClip) {
  Means means;
  means.successCurve.assign(successThresholds, 0);
  means.precisionCurve.assign(precisionThresholds, 0);
  double frames = 0, seconds = 0;
  for (const auto& [clip, result] : byClip) {
    means.success += result.score.figures.successRate();
    means.auc += result.score.areaUnderCurve();
    means.precision += result.score.figures.shareWithin20();
    const std::vector<double> success = result.score.successCurve();
    const std::vector<double> precision = result.score.precisionCurve();
    for (std::size_t i = 0; i < success.size(); ++i)
      means.successCurve[i] += success[i];
    for (std::size_t i = 0; i < precision.size(); ++i)
      means.precisionCurve[i] += precision[i];
    frames += static_cast<double>(result.frames);
    seconds += result.seconds;
  }
  const double clips = std::max<std::size_t>(1, byClip.size());
  means.success /= clips;
  means.auc /= clips;
  means.precision /= clips;
  for (double& v : means.successCurve)
    v /= clips;
  for (double& v : means.precisionCurve)
    v /= clips;
  means.framesPerSecond = seconds > 0 ? frames / seconds : 0;
  return means;
}

std::string cell(const Evaluation& e, const std::string& run, const std::string& clip,
                 double (*figure)(const RunResult&)) {
  const auto& byClip = e.results.at(run);
  const auto found = byClip.find(clip);
  return found == byClip.end() ? "–" : fixed(figure(found->second));
}

void perClipTable(std::ostream& out, const Evaluation& e, double (*figure)(const RunResult&),
                  bool withMeans) {
  out << "| run |";
  for (const ClipData& clip : e.clips)
    out << ' ' << clip.name << " |";
  if (withMeans)
    out << " mean success | mean AUC | mean precision | frames/s |";
  out << "\n|---|";
  for (std::size_t i = 0; i < e.clips.size() + (withMeans ? 4 : 0); ++i)
    out << "---:|";
  out << '\n';
  for (const std::string& run : e.runs) {
    out << "| " << run << " |";
    for (const ClipData& clip : e.clips)
      out << ' ' << cell(e, run, clip.name, figure) << " |";
    if (withMeans) {
      const Means m = meansOf(e.results.at(run));
      out << ' ' << fixed(m.success) << " | " << fixed(m.auc) << " | " << fixed(m.precision)
          << " | " << fixed(m.framesPerSecond, 0) << " |";
    }
    out << '\n';
  }
}

std::string recovery(const OcclusionCheck& check, std::size_t spell) {
  if (spell >= check.fullyBack.size())
    return "–";
  if (check.fullyBack[spell] < 0)
    return "never whole again";
  const long steps = check.stepsToRecover[spell];
  return (steps < 0 ? std::string("never") : std::to_string(steps)) + " (whole from frame " +
         std::to_string(check.fullyBack[spell]) + ")";
}

void occlusionTable(std::ostream& out, const Evaluation& e, const ClipData& clip) {
  out << "\n## Full occlusion: " << clip.name << "\n\n"
      << clip.hidden.size()
      << " frames fully hidden. Lost when hidden: the share of tracking steps on fully hidden "
         "frames that report the target lost. Recovery: tracking steps from the first frame the "
         "object is whole again until the window is back on it (overlap 0.5); 0 is at once.\n\n"
      << "| run | lost when hidden | recovery 1 | recovery 2 |\n|---|---:|---:|---:|\n";
  for (const std::string& run : e.runs) {
    const auto found = e.results.at(run).find(clip.name);
    if (found == e.results.at(run).end() || !found->second.occlusion)
      continue;
    const OcclusionCheck& check = *found->second.occlusion;
    const double share = check.hiddenSteps > 0 ? static_cast<double>(check.hiddenLost) /
                                                     static_cast<double>(check.hiddenSteps)
                                               : 0;
    out << "| " << run << " | " << fixed(share) << " (" << check.hiddenLost << " of "
        << check.hiddenSteps << ") | " << recovery(check, 0) << " | " << recovery(check, 1)
        << " |\n";
  }
}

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
    out << "| " << run << " | " << (check.swappedFrames > 0 ? "yes" : "no") << " | "
        << check.swappedFrames << " of " << check.comparedFrames << " | "
        << (check.firstSwap < 0 ? std::string("–") : std::to_string(check.firstSwap)) << " |\n";
  }
}

void writeReport(const fs::path& path, const Evaluation& e) {
  std::ofstream out(path);
  out << "# Evaluation\n\n"
      << e.clips.size() << " clips, " << e.runs.size() << " runs scored"
      << (e.skipped.empty() ? std::string() : ", " + std::to_string(e.skipped.size()) + " skipped")
      << ". Every figure is over the frames that are both labelled and tracked (as "
         "`objtrack --ground-truth` scores): success is the share with an overlap (IoU) of the "
         "window and the truth of at least 0.5, AUC the mean success over the overlap thresholds "
         "0, 0.05, ..., 1, precision the share whose corrected centre is within 20 px of the "
         "truth's; the means weigh every clip alike. frames/s is the clip's frames over the wall-"
         "clock seconds of the whole process, summed over the clips.\n\n"
      << "## Success rate\n\n";
  perClipTable(
      out, e, [](const RunResult& r) { return r.score.figures.successRate(); }, true);
  out << "\n## Area under the success curve\n\n";
  perClipTable(
      out, e, [](const RunResult& r) { return r.score.areaUnderCurve(); }, false);
  out << "\n## Mean overlap\n\n";
  perClipTable(
      out, e, [](const RunResult& r) { return r.score.figures.meanOverlap(); }, false);
  for (const ClipData& clip : e.clips) {
    if (!clip.hidden.empty())
      occlusionTable(out, e, clip);
    if (clip.lookAlike)
      swapTable(out, e, clip);
  }
  if (!e.skipped.empty()) {
    out << "\n## Skipped runs\n\n";
    for (const auto& [run, why] : e.skipped)
      out << "- " << run << ": " << why.substr(0, why.find('\n')) << '\n';
  }
  out << "\nCurves: success.png (success against the overlap threshold) and precision.png "
         "(precision against the centre error threshold), each the mean over the clips.\n";
}

// The runs' mean curves, best first by the figure the legend shows (as the
// tracking benchmarks list them).
std::vector<Curve> rankedCurves(const Evaluation& e, bool success) {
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
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<Curve> curves;
  curves.reserve(ranked.size());
  for (const auto& entry : ranked)
    curves.push_back(entry.second);
  return curves;
}

void writePlots(const fs::path& root, const Evaluation& e) {
  const std::string over = " (mean over " + std::to_string(e.clips.size()) + " clips)";
  cv::imwrite((root / "success.png").string(),
              plotCurves(rankedCurves(e, true), {"Success" + over, "overlap threshold (IoU)",
                                                 "share of frames", 1, 0.1, 1, 0.1}));
  cv::imwrite((root / "precision.png").string(),
              plotCurves(rankedCurves(e, false), {"Precision" + over, "centre error threshold (px)",
                                                  "share of frames", 50, 5, 1, 0.1}));
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: objtrack-evalreport OUTDIR\n";
    return 2;
  }
  try {
    const fs::path root(argv[1]);
    const Evaluation evaluation = evaluate(root);
    if (evaluation.clips.empty()) {
      std::cerr << "objtrack-evalreport: no clip folder with a truth.csv in " << root.string()
                << '\n';
      return 2;
    }
    writeReport(root / "report.md", evaluation);
    writePlots(root, evaluation);
    std::cout << (root / "report.md").string() << '\n';
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "objtrack-evalreport: " << error.what() << '\n';
    return 1;
  }
}
