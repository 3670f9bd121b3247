/*
 * Reads a track's CSV into one TrackedFrame a row, finding columns by their header name, so their
 * order is free and further columns do no harm. A header that is absent or lacks a wanted column
 * ends the reading with no rows; a bad row is reported and left out, and reading goes on.
 */
#include "trackCsv.h"

#include <cstdlib>
#include <map>
#include <sstream>

namespace objtrack::eval {

namespace {

// An empty last field is lost: "1,2," gives two fields, so a row that ends so under three named
// columns fails readTrack's field count.
std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  std::string field;
  while (std::getline(in, field, ','))
    fields.push_back(field);
  return fields;
}

// The number must reach the end of the field: 12px fails, while 12 with a carriage return after
// it, as a CRLF line ends, passes.
bool parseNumber(const std::string& text, double& value) {
  if (text.empty())
    return false;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return *end == '\0' || *end == '\r';
}

} // namespace

std::vector<TrackedFrame> readTrack(std::istream& in, std::vector<std::string>& complaints) {
  std::vector<TrackedFrame> rows;
  std::string line;
  if (!std::getline(in, line)) {
    complaints.emplace_back("line 1: no header");
    return rows;
  }
  // Left on, the carriage return would become part of the last column's name, and that column
  // would not be found.
  if (!line.empty() && line.back() == '\r')
    line.pop_back();
  std::map<std::string, std::size_t> column;
  const std::vector<std::string> names = split(line);
  for (std::size_t i = 0; i < names.size(); ++i)
    column[names[i]] = i;
  const char* wanted[] = {"frame",      "corrected_x",  "corrected_y",   "window_x",
                          "window_y",   "window_width", "window_height", "measured_x",
                          "measured_y", "predicted_x",  "predicted_y",   "lost"};
  for (const char* name : wanted)
    if (column.count(name) == 0) {
      complaints.push_back(std::string("line 1: no column ") + name);
      return rows;
    }
  long lineNumber = 1;
  while (std::getline(in, line)) {
    // Counted before blank lines are skipped, so complaints give the line's place in the file.
    ++lineNumber;
    if (line.empty() || line == "\r")
      continue;
    const std::vector<std::string> fields = split(line);
    std::map<std::string, double> value;
    // The count is checked first: once good is false, && skips the lookup, so a short row is not
    // indexed past its end.
    bool good = fields.size() == names.size();
    for (const char* name : wanted)
      good = good && parseNumber(fields[column[name]], value[name]);
    if (!good) {
      complaints.push_back("line " + std::to_string(lineNumber) + ": not a track row");
      continue;
    }
    TrackedFrame row;
    row.frame = static_cast<long>(value["frame"]);
    const auto point = [&value](const std::string& prefix) {
      return cv::Point(static_cast<int>(value[prefix + "_x"]),
                       static_cast<int>(value[prefix + "_y"]));
    };
    row.step.measured = point("measured");
    row.step.predicted = point("predicted");
    row.step.corrected = point("corrected");
    row.step.window = cv::Rect(point("window"), cv::Size(static_cast<int>(value["window_width"]),
                                                         static_cast<int>(value["window_height"])));
    row.step.lost = value["lost"] != 0;
    // Files written before the column was added read as no confidence.
    if (column.count("confidence") != 0 &&
        !parseNumber(fields[column["confidence"]], row.step.confidence)) {
      complaints.push_back("line " + std::to_string(lineNumber) + ": not a track row");
      continue;
    }
    rows.push_back(row);
  }
  return rows;
}

} // namespace objtrack::eval
