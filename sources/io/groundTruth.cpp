/*
 * Reads labelled rectangles from CSV text into a map keyed by frame, then measures tracking steps
 * against them. Each line is trimmed, split and checked field by field; a bad row becomes a
 * complaint and reading goes on. TrackScorer takes over the finished map and adds up overlaps and
 * centre errors as steps arrive. The averages are worked out only when asked for, from those sums.
 */
#include "io/groundTruth.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <utility>

namespace objtrack {

namespace {

constexpr double successOverlap = 0.5;
constexpr double nearCentre = 20.0;

std::string trimmed(const std::string& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])) != 0)
    ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])) != 0)
    --end;
  return text.substr(begin, end - begin);
}

std::vector<std::string> fieldsOf(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  std::string field;
  while (std::getline(in, field, ','))
    fields.push_back(trimmed(field));
  // getline yields nothing after a final comma, so the empty last field is added here: "1,2,3,4,"
  // counts as five fields and fails on the empty number, and "1,2,3,4,5," counts as six.
  if (!line.empty() && line.back() == ',')
    fields.emplace_back();
  return fields;
}

// The digit test comes first because strtol would also take a sign or leading blanks. errno
// catches a value too large for long, and the end pointer a tail as in "12a". frame is left alone
// on failure.
bool parseFrame(const std::string& text, long& frame) {
  if (text.empty() || std::isdigit(static_cast<unsigned char>(text[0])) == 0)
    return false;
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0')
    return false;
  frame = value;
  return true;
}

bool parseNumber(const std::string& text, double& number) {
  if (text.empty())
    return false;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // strtod accepts "nan" and "inf" and turns "1e999" into infinity; none of them may reach the
  // sums.
  if (*end != '\0' || !std::isfinite(value))
    return false;
  number = value;
  return true;
}

// Empty when line holds a row, else what is wrong with it.
std::string parseRow(const std::string& line, long& frame, cv::Rect2d& box) {
  const std::vector<std::string> fields = fieldsOf(line);
  if (fields.size() != 5)
    return "expected 5 fields frame,x,y,width,height, found " + std::to_string(fields.size());
  if (!parseFrame(fields[0], frame))
    return "the frame '" + fields[0] + "' is not a whole number from 0";
  double values[4] = {0, 0, 0, 0};
  for (int i = 0; i < 4; ++i)
    if (!parseNumber(fields[i + 1], values[i]))
      return "'" + fields[i + 1] + "' is not a number";
  if (values[2] <= 0 || values[3] <= 0)
    return "the width and height must be above 0";
  box = cv::Rect2d(values[0], values[1], values[2], values[3]);
  return std::string();
}

} // namespace

GroundTruth readGroundTruth(std::istream& in, std::vector<std::string>& complaints) {
  GroundTruth truth;
  std::map<long, long> rowLine;
  std::string line;
  long number = 0;
  bool first = true;
  while (std::getline(in, line)) {
    ++number;
    // Spreadsheets may start the file with a UTF-8 byte order mark.
    if (number == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0)
      line.erase(0, 3);
    const std::string row = trimmed(line);
    if (row.empty() || row[0] == '#')
      continue;
    // Blank and comment lines do not clear first, so a header may follow them. A second line
    // starting with a letter is parsed as a row and complained about.
    const bool header = first && std::isalpha(static_cast<unsigned char>(row[0])) != 0;
    first = false;
    if (header)
      continue;
    long frame = 0;
    cv::Rect2d box;
    std::string wrong = parseRow(row, frame, box);
    // Only accepted rows enter rowLine: the first good row for a frame wins, and a refused one
    // does not block a later good one. When parsing failed, frame may still be 0, hence the test
    // of wrong before the lookup counts.
    const auto earlier = rowLine.find(frame);
    if (wrong.empty() && earlier != rowLine.end())
      wrong = "frame " + std::to_string(frame) + " was labelled on line " +
              std::to_string(earlier->second);
    if (!wrong.empty()) {
      complaints.push_back("line " + std::to_string(number) + ": " + wrong);
      continue;
    }
    truth[frame] = box;
    rowLine[frame] = number;
  }
  return truth;
}

double intersectionOverUnion(const cv::Rect2d& a, const cv::Rect2d& b) {
  if (a.area() <= 0 || b.area() <= 0)
    return 0;
  // Two 10 x 10 squares set 5 apart sideways share 50 and cover 100 + 100 - 50 = 150, giving 1/3.
  const double shared = (a & b).area();
  return shared / (a.area() + b.area() - shared);
}

double TrackScore::successRate() const {
  return scored > 0 ? static_cast<double>(successes) / static_cast<double>(scored) : 0;
}

double TrackScore::meanOverlap() const {
  return scored > 0 ? overlapSum / static_cast<double>(scored) : 0;
}

double TrackScore::meanCentreError() const {
  return scored > 0 ? centreErrorSum / static_cast<double>(scored) : 0;
}

double TrackScore::shareWithin20() const {
  return scored > 0 ? static_cast<double>(within20) / static_cast<double>(scored) : 0;
}

TrackScorer::TrackScorer(GroundTruth truth) : truth(std::move(truth)) {
  // The parameter of the same name has been moved from by now, so the member is named through
  // this.
  figures.labelled = static_cast<long>(this->truth.size());
}

void TrackScorer::add(long frame, const TrackStep& step) {
  const auto found = truth.find(frame);
  if (found == truth.end())
    return;
  const cv::Rect2d& box = found->second;
  const double overlap = intersectionOverUnion(cv::Rect2d(step.window), box);
  const cv::Point2d centre(box.x + box.width / 2, box.y + box.height / 2);
  // Overlap is judged on the search window, but this distance on the corrected centre. A box at
  // (10, 20) of 40 x 30 has its centre at (30, 35); a corrected point of (33, 39) is hypot(3, 4) =
  // 5 pixels off and counts as near.
  const double error = std::hypot(step.corrected.x - centre.x, step.corrected.y - centre.y);
  ++figures.scored;
  figures.overlapSum += overlap;
  figures.centreErrorSum += error;
  if (overlap >= successOverlap)
    ++figures.successes;
  if (error <= nearCentre)
    ++figures.within20;
}

} // namespace objtrack
