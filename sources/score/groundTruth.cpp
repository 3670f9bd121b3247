/*
 * Turns label text into a map from frame index to box and measures tracking steps against that
 * map. readTruthFile holds the trimmed lines in memory and settles the layout, then either replays
 * them through readGroundTruth or takes one box from each line. Blank and comment lines keep their
 * places throughout, because complaints cite line numbers and the one-box layouts derive the frame
 * index from them. A bad line costs a complaint and is left out, while a layout that cannot be
 * told refuses the file. TrackScorer takes the finished map and adds up sums and counts;
 * TrackScore divides them when a figure is asked for.
 */
#include "score/groundTruth.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <numeric>
#include <sstream>
#include <utility>

namespace objtrack {

namespace {

// Inclusive where add() uses it, unlike the curve's thresholds, which an overlap must exceed.
constexpr double successOverlap = 0.5;
constexpr double nearCentre = 20.0;

// The casts keep bytes above 127 from reaching isspace as negative values, which is undefined.
// Text of whitespace alone gives an empty string, and the carriage return of a CRLF line goes too.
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
  // getline yields nothing after a final comma, so the empty last field is added by hand: "1,2,"
  // gives three fields, not two.
  if (!line.empty() && line.back() == ',')
    fields.emplace_back();
  return fields;
}

bool parseFrame(const std::string& text, long& frame) {
  // strtol itself would accept a sign or leading spaces; asking for a digit first refuses "-1" and
  // "+1".
  if (text.empty() || std::isdigit(static_cast<unsigned char>(text[0])) == 0)
    return false;
  // strtol sets errno on overflow but does not clear it on success, so a stale value would refuse
  // a good number.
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
  // The finite test refuses "nan" and "inf", which strtod reads as numbers, and a value such as
  // 1e999 that overflows to infinity.
  if (*end != '\0' || !std::isfinite(value))
    return false;
  number = value;
  return true;
}

// Corners within 2^31 pixels of the origin: a box of huge finite values
// (1e308) has an infinite corner or centre, and the score's sums of such
// boxes overflow.
constexpr double cornerLimit = 2147483648.0;

std::string beyondCornerLimit(const cv::Rect2d& box) {
  // The far corners are tested as well as the near ones: x 2147483000 is within the limit, but
  // with width 1000 the right edge is 2147484000 and the box is refused.
  const double corners[] = {box.x, box.y, box.x + box.width, box.y + box.height};
  if (std::all_of(std::begin(corners), std::end(corners),
                  [](double v) { return std::abs(v) <= cornerLimit; }))
    return std::string();
  return "the box reaches beyond 2147483648 pixels from the origin";
}

// Empty when line holds a row, else what is wrong with it.
std::string parseRow(const std::string& line, long& frame, cv::Rect2d& box) {
  const std::vector<std::string> fields = fieldsOf(line);
  if (fields.size() != 5)
    return "expected 5 fields frame,x,y,width,height, found " + std::to_string(fields.size());
  // frame is written before the other fields are checked, so a caller may rely on it only when the
  // returned text is empty.
  if (!parseFrame(fields[0], frame))
    return "the frame '" + fields[0] + "' is not a whole number from 0";
  double values[4] = {0, 0, 0, 0};
  for (int i = 0; i < 4; ++i)
    if (!parseNumber(fields[i + 1], values[i]))
      return "'" + fields[i + 1] + "' is not a number";
  if (values[2] <= 0 || values[3] <= 0)
    return "the width and height must be above 0";
  box = cv::Rect2d(values[0], values[1], values[2], values[3]);
  return beyondCornerLimit(box);
}

constexpr std::size_t frameRowValues = 5;
constexpr std::size_t boxValues = 4;
constexpr std::size_t polygonValues = 8;

// Separated by commas where the line has any (each field trimmed, empty ones
// kept), else by runs of tabs and spaces.
std::vector<std::string> valuesOf(const std::string& line) {
  // One comma decides for the whole line: "1, 2 3" gives the fields "1" and "2 3", and the second
  // then fails as a number.
  if (line.find(',') != std::string::npos)
    return fieldsOf(line);
  std::vector<std::string> values;
  std::istringstream in(line);
  std::string value;
  while (in >> value)
    values.push_back(value);
  return values;
}

// Expects a trimmed row, so an indented # also counts as a comment.
bool isSkipped(const std::string& row) { return row.empty() || row[0] == '#'; }

// Words, not values: NaN, which marks a benchmark's absent frame, is a value.
bool isHeader(const std::string& row) {
  // front() needs at least one value, so the row must not be blank; the caller gets it from
  // nextValues, which passes blank rows over.
  const std::string first = valuesOf(row).front();
  char* end = nullptr;
  std::strtod(first.c_str(), &end);
  // "frame" stops strtod at its first letter and is a header; "nan" is consumed to the end and is
  // not.
  return std::isalpha(static_cast<unsigned char>(row[0])) != 0 && *end != '\0';
}

std::string lowerCase(std::string text) {
  for (char& c : text)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The lines of the file trimmed, without a byte order mark.
std::vector<std::string> rowsOf(std::istream& in) {
  std::vector<std::string> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (rows.empty() && line.compare(0, 3, "\xEF\xBB\xBF") == 0)
      line.erase(0, 3);
    // Blank lines are stored too, so that rows[k] is always line k + 1 of the file.
    rows.push_back(trimmed(line));
  }
  return rows;
}

// The first columns of the 5-value rows count up from row to row; 0 when they
// do, else the line number where they do not.
long frameColumnBreak(const std::vector<std::string>& rows, std::size_t first) {
  bool any = false;
  long previous = 0;
  for (std::size_t k = first; k < rows.size(); ++k) {
    if (isSkipped(rows[k]))
      continue;
    const std::vector<std::string> fields = fieldsOf(rows[k]);
    long frame = 0;
    // Malformed rows do not decide the layout; they are passed over here and get their complaint
    // when the rows are read.
    if (fields.size() != frameRowValues || !parseFrame(fields[0], frame))
      continue;
    // Gaps are fine but repeats are not: 0, 5, 9 passes, while 0, 1, 1 breaks at the third row. A
    // single row has nothing to break against and passes.
    if (any && frame <= previous)
      return static_cast<long>(k) + 1;
    any = true;
    previous = frame;
  }
  return 0;
}

const char* const layoutsKnown = "expected frame,x,y,width,height rows under that header, one box "
                                 "x,y,w,h a line, or one polygon x1,y1,...,x4,y4 a line";

// The layout of the rows from first (the first line of values); false and why
// when it cannot be told.
bool layoutOf(const std::vector<std::string>& rows, std::size_t first, TruthLayout& layout,
              std::string& refusal) {
  const std::string line = "line " + std::to_string(first + 1) + ": ";
  const std::vector<std::string> values = valuesOf(rows[first]);
  // The count alone settles these two layouts; values that are not numbers become complaints when
  // the lines are read.
  if (values.size() == boxValues || values.size() == polygonValues) {
    layout = values.size() == boxValues ? TruthLayout::BOX_LINES : TruthLayout::POLYGON_LINES;
    return true;
  }
  if (values.size() != frameRowValues) {
    refusal = line + std::to_string(values.size()) + " values, " + layoutsKnown;
    return false;
  }
  long frame = 0;
  std::string why;
  // The tests run in this order and the first to fail gives the reason. Spaces are refused because
  // readGroundTruth splits its rows at commas only.
  if (rows[first].find(',') == std::string::npos)
    why = "are not separated by commas";
  else if (!parseFrame(values[0], frame))
    why = "start with '" + values[0] + "', no frame number";
  else if (const long breaks = frameColumnBreak(rows, first); breaks != 0)
    why = "do not count up as frame numbers do (line " + std::to_string(breaks) + ")";
  if (!why.empty()) {
    refusal = line + "5 values a row without a header that " + why +
              ": they may be a box and a fifth value; give the header "
              "frame,x,y,width,height to read them as frame numbers and boxes";
    return false;
  }
  layout = TruthLayout::FRAME_ROWS;
  return true;
}

// NaN throughout, or zeros throughout: the target is out of view.
bool marksAbsent(const std::vector<double>& values) {
  return std::all_of(values.begin(), values.end(), [](double v) { return std::isnan(v); }) ||
         std::all_of(values.begin(), values.end(), [](double v) { return v == 0; });
}

// Empty when values hold a box of the layout (absent left false) or mark the
// target out of view (absent set), else what is wrong with them.
std::string boxOf(const std::vector<std::string>& fields, TruthLayout layout, cv::Rect2d& box,
                  bool& absent) {
  // Any layout other than BOX_LINES is taken as polygons, so FRAME_ROWS must not be passed.
  const std::size_t count = layout == TruthLayout::BOX_LINES ? boxValues : polygonValues;
  if (fields.size() != count)
    return "expected " + std::to_string(count) + " values, found " + std::to_string(fields.size());
  std::vector<double> values;
  for (const std::string& field : fields) {
    char* end = nullptr;
    const double value = std::strtod(field.c_str(), &end);
    // NaN is let through here, unlike in parseNumber, since it can mark an absent frame. The empty
    // test is needed because strtod on an empty field stops at its end and would pass it as 0.
    if (field.empty() || *end != '\0' || std::isinf(value))
      return "'" + field + "' is not a number";
    values.push_back(value);
  }
  // Must come before the size test, which would turn a line of zeros into a complaint.
  absent = marksAbsent(values);
  if (absent)
    return std::string();
  // NaN compares false with everything, so a NaN width would pass the "<= 0" test below.
  if (std::any_of(values.begin(), values.end(), [](double v) { return std::isnan(v); }))
    return "NaN among numbers";
  if (layout == TruthLayout::BOX_LINES)
    box = cv::Rect2d(values[0], values[1], values[2], values[3]);
  else {
    // Corner order does not matter: 10,20,50,10,60,40,20,50 has x from 10 to 60 and y from 10 to
    // 50, giving the box 10,10 of size 50 by 40.
    const double xs[] = {values[0], values[2], values[4], values[6]};
    const double ys[] = {values[1], values[3], values[5], values[7]};
    const auto [left, right] = std::minmax_element(std::begin(xs), std::end(xs));
    const auto [top, bottom] = std::minmax_element(std::begin(ys), std::end(ys));
    box = cv::Rect2d(*left, *top, *right - *left, *bottom - *top);
  }
  if (box.width <= 0 || box.height <= 0)
    return "the width and height must be above 0";
  return beyondCornerLimit(box);
}

// From the first line of values on, each line is the next frame.
void readBoxLines(const std::vector<std::string>& rows, std::size_t first, TruthFile& file) {
  for (std::size_t k = first; k < rows.size(); ++k) {
    if (isSkipped(rows[k]))
      continue; // a frame without a box
    cv::Rect2d box;
    bool absent = false;
    const std::string wrong = boxOf(valuesOf(rows[k]), file.layout, box, absent);
    if (!wrong.empty())
      file.complaints.push_back("line " + std::to_string(k + 1) + ": " + wrong);
    else if (absent)
      ++file.absent;
    else
      file.truth[static_cast<long>(k - first)] = box;
  }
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
    // Only the first row that is not skipped can be a header; a later row starting with a letter
    // goes to parseRow and gets a complaint.
    const bool header = first && std::isalpha(static_cast<unsigned char>(row[0])) != 0;
    first = false;
    if (header)
      continue;
    long frame = 0;
    cv::Rect2d box;
    std::string wrong = parseRow(row, frame, box);
    const auto earlier = rowLine.find(frame);
    // A refused row may leave frame at 0, so the lookup counts only when the row itself was good.
    if (wrong.empty() && earlier != rowLine.end())
      wrong = "frame " + std::to_string(frame) + " was labelled on line " +
              std::to_string(earlier->second);
    if (!wrong.empty()) {
      complaints.push_back("line " + std::to_string(number) + ": " + wrong);
      continue;
    }
    // Only accepted rows are recorded: the first good label of a frame stands, and a row refused
    // for its width leaves the frame free for a later one.
    truth[frame] = box;
    rowLine[frame] = number;
  }
  return truth;
}

namespace {

// Returns rows.size() when no values are left, so callers must check before indexing.
std::size_t nextValues(const std::vector<std::string>& rows, std::size_t from) {
  while (from < rows.size() && isSkipped(rows[from]))
    ++from;
  return from;
}

// Rejoins all the rows, header and blanks included, so that the line numbers in complaints still
// match the file.
GroundTruth frameRows(const std::vector<std::string>& rows, std::vector<std::string>& complaints) {
  std::ostringstream text;
  for (const std::string& row : rows)
    text << row << '\n';
  std::istringstream again(text.str());
  return readGroundTruth(again, complaints);
}

} // namespace

bool readTruthFile(std::istream& in, TruthFile& file, std::string& refusal) {
  const std::vector<std::string> rows = rowsOf(in);
  std::size_t first = nextValues(rows, 0);
  // Stays in force when the file holds no values, which then reads as an empty truth and not as a
  // refusal.
  file.layout = TruthLayout::FRAME_ROWS;
  if (first < rows.size() && isHeader(rows[first])) {
    const std::vector<std::string> names = valuesOf(rows[first]);
    if (lowerCase(names.front()) == "frame") {
      file.truth = frameRows(rows, file.complaints);
      return true;
    }
    // Five other names could head a box with a fifth value. A header of any other count is stepped
    // over, and the values below it decide.
    if (names.size() == frameRowValues) {
      refusal = "line " + std::to_string(first + 1) +
                ": a header of 5 names that does not start with frame: " + layoutsKnown;
      return false;
    }
    first = nextValues(rows, first + 1);
  }
  if (first < rows.size() && !layoutOf(rows, first, file.layout, refusal))
    return false;
  if (file.layout == TruthLayout::FRAME_ROWS)
    file.truth = frameRows(rows, file.complaints);
  else
    readBoxLines(rows, first, file);
  return true;
}

std::optional<cv::Rect> truthSelection(const GroundTruth& truth, long frame) {
  const auto found = truth.find(frame);
  if (found == truth.end())
    return std::nullopt;
  const cv::Rect2d& box = found->second;
  // Position and size are rounded separately, so the right edge can shift: x 10.4 and width 5.4
  // give 10 and 5, ending at 15 and not 15.8. A width of 0.3 would round to 0 and is raised to 1.
  return cv::Rect(cvRound(box.x), cvRound(box.y), std::max(1, cvRound(box.width)),
                  std::max(1, cvRound(box.height)));
}

double intersectionOverUnion(const cv::Rect2d& a, const cv::Rect2d& b) {
  if (a.area() <= 0 || b.area() <= 0)
    return 0;
  // The intersection of separate rectangles is empty, with area 0. Two 10 by 10 boxes shifted by 5
  // share 50 of the 150 they cover, giving 1/3.
  const double shared = (a & b).area();
  return shared / (a.area() + b.area() - shared);
}

double successThreshold(int index) { return index / 20.0; }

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

double TrackScore::areaUnderCurve() const {
  if (scored == 0)
    return 0;
  const long sum = std::accumulate(above.begin(), above.end(), 0L);
  // Equals the mean of the shares at the thresholds. One frame with overlap 0.52 exceeds 0 to 0.5,
  // which is 11 of 21, about 0.524; a perfect overlap gives 20/21, as 1 does not exceed 1.
  return static_cast<double>(sum) / static_cast<double>(scored * successThresholds);
}

TrackScorer::TrackScorer(GroundTruth truth) : truth(std::move(truth)) {
  // this-> is needed: the parameter hides the member of the same name and has already been moved
  // from.
  figures.labelled = static_cast<long>(this->truth.size());
}

// Nothing records which frames were scored, so a second call for the same labelled frame counts it
// again.
void TrackScorer::add(long frame, const TrackStep& step) {
  const auto found = truth.find(frame);
  if (found == truth.end())
    return;
  const cv::Rect2d& box = found->second;
  // Overlap judges the search window, while the centre error below judges the corrected point, so
  // one can be good while the other is poor.
  const double overlap = intersectionOverUnion(cv::Rect2d(step.window), box);
  const cv::Point2d centre(box.x + box.width / 2, box.y + box.height / 2);
  const double error = std::hypot(step.corrected.x - centre.x, step.corrected.y - centre.y);
  ++figures.scored;
  figures.overlapSum += overlap;
  figures.centreErrorSum += error;
  if (overlap >= successOverlap)
    ++figures.successes;
  // An overlap of exactly 0.5 is a success above but does not count at threshold 0.5, and a window
  // that misses the box counts at none, not even at 0.
  for (int i = 0; i < successThresholds; ++i)
    if (overlap > successThreshold(i))
      ++figures.above[static_cast<std::size_t>(i)];
  if (error <= nearCentre)
    ++figures.within20;
}

} // namespace objtrack
