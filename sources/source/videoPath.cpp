#include "source/videoPath.h"

#include "platform/modules.h"
#include "source/imageSequence.h"

#include <cctype>
#include <filesystem>
#include <system_error>
#include <utility>

namespace objtrack {

namespace {

constexpr int lastFirstIndex = 99999;

bool exists(const std::string& path) {
  std::error_code failure;
  return std::filesystem::exists(path, failure);
}

std::string indexedName(const std::string& pattern, std::size_t percent, std::size_t end,
                        std::size_t width, int index) {
  std::string number = std::to_string(index);
  if (number.size() < width)
    number.insert(0, width - number.size(), '0');
  return pattern.substr(0, percent) + number + pattern.substr(end + 1);
}

// A pattern's parts: where its %, where its d, and the width of its numbers.
struct PatternParts {
  std::size_t percent = 0;
  std::size_t end = 0;
  std::size_t width = 0;
};

bool partsOf(const std::string& pattern, PatternParts& parts) {
  const std::size_t percent = pattern.find('%');
  if (percent == std::string::npos)
    return false;
  std::size_t end = percent + 1;
  while (end < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[end])) != 0)
    ++end;
  if (end >= pattern.size() || pattern[end] != 'd' || end - percent > 4 ||
      pattern.find('%', end) != std::string::npos)
    return false;
  const std::string digits = pattern.substr(percent + 1, end - percent - 1);
  parts = {percent, end, digits.empty() ? 0 : std::stoul(digits)};
  return true;
}

// The index of the first file of an image-sequence pattern (frames/%04d.png:
// one %d or %0Nd and no other %) among 0 to lastFirstIndex; -1 for a name
// that is no such pattern, or when no index has a file.
int firstIndexOf(const std::string& pattern) {
  PatternParts parts;
  if (!partsOf(pattern, parts))
    return -1;
  for (int index = 0; index <= lastFirstIndex; ++index)
    if (exists(indexedName(pattern, parts.percent, parts.end, parts.width, index)))
      return index;
  return -1;
}

} // namespace

std::vector<std::string> filesOfVideoPath(const std::string& path) {
  if (exists(path))
    return {path};
  std::vector<std::string> files;
  PatternParts parts;
  const int first = firstIndexOf(path);
  if (first < 0 || !partsOf(path, parts))
    return files;
  for (int index = first;; ++index) {
    std::string name = indexedName(path, parts.percent, parts.end, parts.width, index);
    if (!exists(name))
      return files;
    files.push_back(std::move(name));
  }
}

VideoPathSource::VideoPathSource(std::string path) : path(std::move(path)) {}

bool VideoPathSource::open() {
  reader.reset();
  std::error_code unknown;
  const std::filesystem::file_status status = std::filesystem::status(path, unknown);
  if (std::filesystem::exists(status)) {
    if (std::filesystem::is_directory(status))
      return false;
    reader = makeVideoFileSource(path);
    return reader->open();
  }
  // No file of that name: an image-sequence pattern, or nothing to read.
  std::vector<std::string> files = filesOfVideoPath(path);
  if (files.empty())
    return false;
  reader = std::make_unique<ImageSequenceSource>(std::move(files));
  return reader->open();
}

bool VideoPathSource::read(cv::Mat& frame) {
  if (reader)
    return reader->read(frame);
  frame.release();
  return false;
}

} // namespace objtrack
