#include "config/configFile.h"

#include "config/storageDocument.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <system_error>
#include <vector>

namespace objtrack {

namespace {

constexpr std::streamsize lineCapacity = 1000;
constexpr std::size_t wordCapacity = 200;
static_assert(wordCapacity <= configPathCapacity, "a word must fit the caller's path buffer");

// Reads the next line, cut to lineCapacity - 1 characters. The rest of a longer
// line is skipped so that it is not taken as the next line. A missing line, or
// a file that did not open, reads as the empty string.
void readLine(std::istream& file, char (&line)[lineCapacity]) {
  line[0] = '\0';
  file.getline(line, lineCapacity);
  const bool cut = file.fail() && !file.eof() && file.gcount() == lineCapacity - 1;
  if (cut) {
    file.clear();
    file.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  }
}

// Reads the word at cursor (leading white space skipped) into word, cut to
// wordCapacity - 1 characters, and moves cursor past the whole word so that the
// tail of a longer word is not taken as the next one. False when no word is left.
bool nextWord(const char*& cursor, char (&word)[wordCapacity]) {
  static_assert(wordCapacity == 200, "the field width below is wordCapacity - 1");
  int consumed = 0;
  if (std::sscanf(cursor, "%199s%n", word, &consumed) != 1)
    return false;
  cursor += consumed;
  while (*cursor != '\0' && std::isspace(static_cast<unsigned char>(*cursor)) == 0)
    ++cursor;
  return true;
}

// Reads the integer at cursor in scanf's %i syntax (leading white space, an
// optional sign, then hexadecimal after 0x or 0X, octal after 0, else decimal)
// and moves cursor past it. strtol accepts the same syntax but, unlike sscanf,
// reports overflow: a value outside int counts as no integer.
bool nextInteger(const char*& cursor, int& value) {
  char* end = nullptr;
  errno = 0;
  const long parsed = std::strtol(cursor, &end, 0);
  if (end == cursor || errno == ERANGE || parsed < INT_MIN || parsed > INT_MAX)
    return false;
  cursor = end;
  value = static_cast<int>(parsed);
  return true;
}

// Two label words, then x, y, width and height; (0, 0, 0, 0) unless all four
// integers are there.
cv::Rect scanRectangle(const char* line, char (&param1)[wordCapacity],
                       char (&param2)[wordCapacity]) {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
  const bool complete = nextWord(line, param1) && nextWord(line, param2) && nextInteger(line, x) &&
                        nextInteger(line, y) && nextInteger(line, w) && nextInteger(line, h);
  return complete ? cv::Rect(x, y, w, h) : cv::Rect();
}

// The keys of the optional settings, as both formats name them.
constexpr const char* trackerKey = "tracker";
constexpr const char* featureKey = "feature";
constexpr const char* vMinKey = "vmin";
constexpr const char* vMaxKey = "vmax";
constexpr const char* sMinKey = "smin";

// The five keys of writeXML, in their order.
void writeTargetKeys(cv::FileStorage& storage, const std::string& videoPath, const cv::Rect& box) {
  // write() stores the path as a plain value: operator<< would take a path that
  // starts with '[' or '{' for the start of a sequence or a map.
  storage.write("videoPath", videoPath);
  storage.write("topLeft_x", box.x);
  storage.write("topLeft_y", box.y);
  storage.write("width", box.width);
  storage.write("height", box.height);
}

void writeSettingKeys(cv::FileStorage& storage, const ConfigSettings& settings) {
  if (settings.tracker)
    storage.write(trackerKey, *settings.tracker);
  if (settings.feature)
    storage.write(featureKey, *settings.feature);
  const std::pair<const char*, const std::optional<int>*> thresholds[] = {
      {vMinKey, &settings.vMin}, {vMaxKey, &settings.vMax}, {sMinKey, &settings.sMin}};
  for (const auto& [key, value] : thresholds)
    if (*value)
      storage.write(key, **value);
}

bool readWordKey(const DocumentEntries& entries, const char* key, std::optional<std::string>& value,
                 std::string& wrong, const char* kind = "word") {
  const DocumentValue* const entry = findEntry(entries, key);
  if (entry == nullptr)
    return true;
  if (entry->kind != ValueKind::STRING) {
    wrong = std::string(key) + " holds no " + kind;
    return false;
  }
  value = entry->text;
  return true;
}

// A whole number that fits an int: one beyond it is refused, not wrapped, and
// a real number is refused, not rounded.
bool readIntegerKey(const DocumentEntries& entries, const char* key, std::optional<int>& value,
                    std::string& wrong) {
  const DocumentValue* const entry = findEntry(entries, key);
  if (entry == nullptr)
    return true;
  if (entry->kind != ValueKind::INTEGER) {
    wrong = std::string(key) + " holds no whole number";
    return false;
  }
  char* end = nullptr;
  errno = 0;
  const long long parsed = std::strtoll(entry->text.c_str(), &end, 0);
  if (errno == ERANGE || parsed < INT_MIN || parsed > INT_MAX) {
    wrong = std::string(key) + " takes a whole number from " + std::to_string(INT_MIN) + " to " +
            std::to_string(INT_MAX) + ", not '" + entry->text + "'";
    return false;
  }
  value = static_cast<int>(parsed);
  return true;
}

std::string trimmedText(const std::string& text) {
  const char* const space = " \t\r\n";
  const std::size_t begin = text.find_first_not_of(space);
  if (begin == std::string::npos)
    return std::string();
  return text.substr(begin, text.find_last_not_of(space) - begin + 1);
}

// One "key: value" line of the text format; false and what is wrong for a
// key given twice or a threshold that is no whole number. Lines of other keys,
// or of no key, are passed over.
bool readSettingLine(const std::string& line, ConfigSettings& settings, std::string& wrong) {
  const std::string text = trimmedText(line);
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos || text.find_first_of(" \t") < colon)
    return true;
  const std::string key = text.substr(0, colon);
  const std::string value = trimmedText(text.substr(colon + 1));
  const auto takeWord = [&](std::optional<std::string>& field) {
    if (field) {
      wrong = key + " is given twice";
      return false;
    }
    field = value;
    return true;
  };
  const auto takeInteger = [&](std::optional<int>& field) {
    long number = 0;
    if (field) {
      wrong = key + " is given twice";
      return false;
    }
    if (!parseWholeNumber(value, INT_MIN, INT_MAX, number)) {
      wrong = key + " takes a whole number, not '" + value + "'";
      return false;
    }
    field = static_cast<int>(number);
    return true;
  };
  if (key == trackerKey)
    return takeWord(settings.tracker);
  if (key == featureKey)
    return takeWord(settings.feature);
  if (key == vMinKey)
    return takeInteger(settings.vMin);
  if (key == vMaxKey)
    return takeInteger(settings.vMax);
  if (key == sMinKey)
    return takeInteger(settings.sMin);
  return true;
}

} // namespace

void readConfig(char* configFileName, char* videoPath, cv::Rect& box) {
  CV_Assert(configFileName != nullptr && videoPath != nullptr);
  std::fstream file(configFileName, std::ios::in);
  char cstring[lineCapacity];
  char param1[wordCapacity] = "";
  char param2[wordCapacity] = "";
  char param3[wordCapacity] = "";

  readLine(file, cstring);
  const char* cursor = cstring;
  // param3 stays empty unless the line holds a third word.
  if (nextWord(cursor, param1) && nextWord(cursor, param2))
    nextWord(cursor, param3);
  std::memcpy(videoPath, param3, std::strlen(param3) + 1);

  // Lines 2 and 3 are skipped; the last of these reads is line 4.
  for (int lineNumber = 2; lineNumber <= 4; ++lineNumber)
    readLine(file, cstring);
  box = scanRectangle(cstring, param1, param2);
}

// cppcheck-suppress passedByValue ; the designed signature, kept for its callers
void writeXML(std::string configFileName, std::string videoPath, cv::Rect box) {
  cv::FileStorage storage(configFileName, cv::FileStorage::WRITE);
  // Writes to a storage that did not open raise; a file that cannot be written
  // is skipped quietly instead.
  if (!storage.isOpened())
    return;
  writeTargetKeys(storage, videoPath, box);
  storage.release();
}

bool writeConfigXML(const std::string& configFileName, const std::string& videoPath,
                    const cv::Rect& box, const ConfigSettings& settings, std::string& error) {
  // Made in memory (in the format the name asks for) and written here, where
  // every failure of the file (no folder, a full disk) is seen.
  cv::FileStorage storage(configFileName, cv::FileStorage::WRITE | cv::FileStorage::MEMORY);
  writeTargetKeys(storage, videoPath, box);
  writeSettingKeys(storage, settings);
  const std::string text = storage.releaseAndGetString();
  errno = 0;
  std::FILE* const file = std::fopen(configFileName.c_str(), "w");
  const bool written = file != nullptr &&
                       std::fwrite(text.data(), 1, text.size(), file) == text.size() &&
                       std::fflush(file) == 0;
  const int cause = errno;
  const bool closed = file != nullptr && std::fclose(file) == 0;
  if (written && closed)
    return true;
  error = "cannot write '" + configFileName + "': " + std::strerror(cause != 0 ? cause : errno);
  return false;
}

namespace {

// The settings of a parsed document.
bool settingsOf(const DocumentEntries& entries, ConfigSettings& settings, std::string& wrong) {
  return readWordKey(entries, trackerKey, settings.tracker, wrong) &&
         readWordKey(entries, featureKey, settings.feature, wrong) &&
         readIntegerKey(entries, vMinKey, settings.vMin, wrong) &&
         readIntegerKey(entries, vMaxKey, settings.vMax, wrong) &&
         readIntegerKey(entries, sMinKey, settings.sMin, wrong);
}

// The video path and the target rectangle of a parsed document.
bool targetOf(const DocumentEntries& entries, std::string& videoPath, cv::Rect& box,
              std::string& wrong) {
  std::optional<std::string> path;
  std::optional<int> fields[4];
  const char* const keys[4] = {"topLeft_x", "topLeft_y", "width", "height"};
  if (!readWordKey(entries, "videoPath", path, wrong, "text"))
    return false;
  for (int index = 0; index < 4; ++index)
    if (!readIntegerKey(entries, keys[index], fields[index], wrong))
      return false;
  videoPath = path.value_or(std::string());
  box = cv::Rect(fields[0].value_or(0), fields[1].value_or(0), fields[2].value_or(0),
                 fields[3].value_or(0));
  return true;
}

} // namespace

bool readSettingsXML(const std::string& configFileName, ConfigSettings& settings,
                     std::string& wrong) {
  return settingsOf(readStorageDocument(configFileName), settings, wrong);
}

bool readConfigSettings(const std::string& configFileName, ConfigSettings& settings,
                        std::string& wrong) {
  std::ifstream file(configFileName);
  std::string line;
  long number = 0;
  while (std::getline(file, line)) {
    if (++number <= 4)
      continue;
    if (!readSettingLine(line, settings, wrong)) {
      wrong.insert(0, "line " + std::to_string(number) + ": ");
      return false;
    }
  }
  return true;
}

bool readTargetXML(const std::string& configFileName, std::string& videoPath, cv::Rect& box,
                   std::string& wrong) {
  return targetOf(readStorageDocument(configFileName), videoPath, box, wrong);
}

// cppcheck-suppress passedByValue ; the designed signature, kept for its callers
void readXML(std::string configFileName, std::string& videoPath, cv::Rect& box) {
  std::string wrong;
  if (!readTargetXML(configFileName, videoPath, box, wrong))
    cv::error(cv::Error::StsBadArg, wrong, "readXML", __FILE__, __LINE__);
}

namespace {

bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Reads either format; false and what is wrong for a broken document or setting.
bool readEitherFormat(const std::string& path, std::string& videoPath, cv::Rect& box,
                      ConfigSettings& settings, std::string& message) {
  if (!isStorageDocument(path)) {
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    char buffer[configPathCapacity] = {0};
    readConfig(name.data(), buffer, box);
    videoPath = buffer;
    return readConfigSettings(path, settings, message);
  }
  try {
    const DocumentEntries entries = readStorageDocument(path);
    return targetOf(entries, videoPath, box, message) && settingsOf(entries, settings, message);
  } catch (const cv::Exception& failure) {
    message = "cannot be parsed: " + failure.err;
    return false;
  }
}

} // namespace

bool isStorageDocument(const std::string& path) {
  std::string lower = path;
  for (char& c : lower)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto tails = {".xml", ".yml", ".yaml", ".json"};
  return std::any_of(tails.begin(), tails.end(),
                     [&](const char* tail) { return endsWith(lower, tail); });
}

std::string unreadableConfig(const std::string& path) {
  // A device or a pipe (/dev/zero) would feed the reader an endless line.
  std::error_code failure;
  const std::filesystem::file_status status = std::filesystem::status(path, failure);
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
    return "is not a regular file";
  // Read whole: a bound far above any configuration's size.
  constexpr std::uintmax_t largestConfig = documentByteLimit;
  if (std::filesystem::exists(status) &&
      std::filesystem::file_size(path, failure) > largestConfig && !failure)
    return "is larger than 1 MiB, the most a configuration may be";
  if (!std::ifstream(path).good())
    return "cannot be read";
  return std::string();
}

bool readConfigFile(const std::string& path, std::string& videoPath, cv::Rect& box,
                    ConfigSettings& settings, std::string& message) {
  message = unreadableConfig(path);
  return message.empty() && readEitherFormat(path, videoPath, box, settings, message);
}

bool parseWholeNumber(const std::string& text, long low, long high, long& value) {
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

} // namespace objtrack
