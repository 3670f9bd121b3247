/*
 * Turns the counts of a run into what its user reads: progress while frames come in, then a score
 * line, a summary line and the files of the output folder. RunReport gathers the counts through
 * frameRead and step, and finish, called once at the end, prints and writes the results and
 * settles the exit status. The terminal lines and the JSON files format their figures through the
 * same helpers. Progress and scoring are optional, and without an open output no files are
 * written.
 */
#include "output/runReport.h"

#include "output/runFiles.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace objtrack {

namespace {

constexpr double terminalPeriod = 0.1;
constexpr double linePeriod = 1.0;

std::string formatted(const char* format, double value) {
  // snprintf cuts what does not fit, so at most 63 characters come back.
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

double perSecond(long frames, double seconds) {
  // Zero while no time has passed, rather than a division by zero.
  return seconds > 0 ? static_cast<double>(frames) / seconds : 0;
}

// The nearest double to value as printf's format writes it: the JSON writer
// prints the shortest form that reads back as that double, so the file shows
// the same digits the line on the terminal does.
double asPrinted(const char* format, double value) {
  // With "%.1f", 29.96 becomes the text "30.0" and then the double 30.0.
  return std::strtod(formatted(format, value).c_str(), nullptr);
}

// JSON has no NaN: a figure of nothing scored is null.
nlohmann::ordered_json jsonFigure(const TrackScore& score, double value) {
  // The count decides, not the value, so a true zero over scored frames stays 0.
  return score.scored > 0 ? nlohmann::ordered_json(asPrinted("%.6g", value))
                          : nlohmann::ordered_json(nullptr);
}

// Two-space indented, one key a line, ending with a line break. Bytes that are
// no UTF-8 (a path can hold any) are written as U+FFFD rather than refused.
std::string documentText(const nlohmann::ordered_json& document) {
  return document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

} // namespace

ProgressMeter::ProgressMeter(std::ostream& out, bool inPlace, long total)
    : out(out), inPlace(inPlace), total(total) {}

void ProgressMeter::update(long framesRead, long lost, double seconds) {
  const double period = inPlace ? terminalPeriod : linePeriod;
  // A negative lastWritten means nothing is written yet. With a period of 1 s, calls at 0.4, 1.2,
  // 2.1 and 2.3 s write at 1.2 and 2.3 only.
  if (lastWritten >= 0 && seconds - lastWritten < period)
    return;
  if (lastWritten < 0 && seconds < period) // the first figures would be noise
    return;
  write(framesRead, lost, seconds);
}

void ProgressMeter::finish(long framesRead, long lost, double seconds) {
  // Written whatever the period, so that the last line shows the final counts. In place, write
  // leaves the cursor on that line, hence the line break that follows.
  write(framesRead, lost, seconds);
  if (inPlace)
    out << '\n';
  out.flush();
}

void ProgressMeter::write(long framesRead, long lost, double seconds) {
  lastWritten = seconds;
  std::string line = "objtrack: frame " + std::to_string(framesRead);
  // A total of zero or less leaves out the "of N" part.
  if (total > 0)
    line += " of " + std::to_string(total);
  line += ", " + formatted("%.1f", perSecond(framesRead, seconds)) + " frames/s, " +
          std::to_string(lost) + " lost";
  if (inPlace)
    out << '\r' << line << "\033[K" << std::flush; // clears what a longer line left
  else
    out << line << std::endl;
}

double RunSummary::framesPerSecond() const { return perSecond(framesRead, seconds); }

std::string summaryLine(const RunSummary& summary) {
  return "objtrack: " + std::to_string(summary.tracked) + " frames tracked, " +
         std::to_string(summary.lost) + " lost, " + std::to_string(summary.framesRead) +
         " frames read at " + formatted("%.1f", summary.framesPerSecond()) + " frames/s";
}

std::string summaryJson(const RunSummary& summary) {
  nlohmann::ordered_json document;
  document["source"] = summary.source;
  document["tracker"] = summary.tracker;
  document["feature"] = summary.feature;
  // The key is left out, not written empty, when there are no such parameters.
  if (!summary.robustParams.empty())
    document["robust_params"] = summary.robustParams;
  document["frames_read"] = summary.framesRead;
  document["frames_tracked"] = summary.tracked;
  document["frames_lost"] = summary.lost;
  document["seconds"] = asPrinted("%.3f", summary.seconds);
  document["frames_per_second"] = asPrinted("%.1f", summary.framesPerSecond());
  document["exit_status"] = summary.status;
  return documentText(document);
}

// The clock starts at construction, so the seconds and rates also cover the time before the first
// frame is read.
RunReport::RunReport(RunSummary start, TrackOutput& output, std::unique_ptr<ProgressMeter> progress,
                     std::unique_ptr<TrackScorer> scorer)
    : summary(std::move(start)), output(output), progress(std::move(progress)),
      scorer(std::move(scorer)), startTick(cv::getTickCount()) {}

double RunReport::secondsSoFar() const {
  return static_cast<double>(cv::getTickCount() - startTick) / cv::getTickFrequency();
}

void RunReport::frameRead(long framesRead) {
  summary.framesRead = framesRead;
  if (progress)
    progress->update(summary.framesRead, summary.lost, secondsSoFar());
}

void RunReport::step(long frame, const TrackStep& step, bool newTarget, const cv::Mat& image) {
  // A step counts as either lost or tracked, so the tracked figure excludes the lost frames.
  ++(step.lost ? summary.lost : summary.tracked);
  if (scorer)
    scorer->add(frame, step);
  // The trajectory and the last image serve only the picture that finish writes, so neither is
  // kept without an open output.
  if (!output.isOpen())
    return;
  // Before the add, so that the break falls between the old target's steps and this first one of
  // the new target.
  if (newTarget)
    trajectory.breakPaths();
  trajectory.add(step);
  // Held, not copied: a frame read into the same buffer is the next one
  // tracked, and takes its place here.
  lastTracked = image;
}

int RunReport::finish(int status, std::ostream& out, std::ostream& err) {
  // Read once, so that the progress line, the summary line and the JSON agree on the time and the
  // rate.
  summary.seconds = secondsSoFar();
  if (progress)
    progress->finish(summary.framesRead, summary.lost, summary.seconds);
  if (scorer)
    out << scoreLine(scorer->score()) << std::endl;
  // The score line is already out: it does not depend on an output folder, while the rest does.
  if (!output.isOpen())
    return status;
  err << summaryLine(summary) << std::endl;
  constexpr int statusFileFailed = 1;
  std::string error;
  const auto failed = [&] {
    err << "objtrack: " << error << std::endl;
    // A file that fails turns success into 1 but leaves an earlier failure's status alone, and the
    // remaining files are still tried.
    if (status == 0)
      status = statusFileFailed;
  };
  if (scorer && !output.writeFile(scoreName, scoreJson(scorer->score()), error))
    failed();
  // Empty when step never received an image to keep; then there is no trajectory picture.
  if (!lastTracked.empty()) {
    // lastTracked shares its pixels with the caller's image, so the paths are drawn on a copy.
    cv::Mat picture = lastTracked.clone();
    trajectory.draw(picture);
    if (!output.writeImage(trajectoryName, picture, error))
      failed();
  }
  // Last, with the status the others left: the process's own (0 to 255).
  constexpr int statusBits = 0xFF;
  // Only the low eight bits reach the file: -1 is recorded as 255. The value returned is not
  // masked.
  summary.status = status & statusBits;
  // If this write fails, the returned status can still change from 0 to 1.
  if (!output.writeFile(summaryName, summaryJson(summary), error))
    failed();
  return status;
}

std::string scoreLine(const TrackScore& score) {
  std::string line = "score: " + std::to_string(score.scored) + " of " +
                     std::to_string(score.labelled) + " labelled frames scored";
  // With nothing scored the means have no meaning, so the line ends with the reason instead.
  if (score.scored == 0)
    return line + " (no labelled frame was tracked)";
  // The share is a fraction, shown as a percentage: 0.875 reads "87.5%".
  return line + ", success rate " + formatted("%.3f", score.successRate()) +
         " (overlap >= 0.5), mean overlap " + formatted("%.3f", score.meanOverlap()) +
         ", mean centre error " + formatted("%.1f", score.meanCentreError()) + " px, " +
         formatted("%.1f", 100 * score.shareWithin20()) + "% within 20 px";
}

std::string scoreJson(const TrackScore& score) {
  nlohmann::ordered_json document;
  // The two counts are written as they are, even when zero; the figures below them turn to null
  // when nothing was scored.
  document["labelled_frames"] = score.labelled;
  document["scored_frames"] = score.scored;
  document["success_rate"] = jsonFigure(score, score.successRate());
  document["mean_iou"] = jsonFigure(score, score.meanOverlap());
  document["mean_centre_error_px"] = jsonFigure(score, score.meanCentreError());
  document["share_within_20px"] = jsonFigure(score, score.shareWithin20());
  document["auc"] = jsonFigure(score, score.areaUnderCurve());
  return documentText(document);
}

} // namespace objtrack
