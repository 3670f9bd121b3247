// Small helpers: the distinct values of an array, and the tracking
// configuration (a video path and a target rectangle) in text and storage files.
#pragma once

#include <opencv2/core.hpp>

#include <cassert>
#include <cstddef>
#include <string>

namespace objtrack {

// Compacts src[0..len) in place so that its first n elements are its distinct
// values in order of first occurrence; returns n (0 when len < 1).
template <typename T> int unique(T* src, int len) {
  assert(src != nullptr);
  if (len < 1)
    return 0;
  int end = 0;
  for (int index = 1; index < len; ++index) {
    int k = 0;
    while (k <= end && !(src[k] == src[index]))
      ++k;
    if (k > end)
      src[++end] = src[index];
  }
  return end + 1;
}

// Size of the path buffer readConfig fills, terminator included.
constexpr std::size_t configPathCapacity = 200;

// Reads a four-line text configuration: the third word of line 1 is the video
// path, and the four integers after two words on line 4 (scanf's %i syntax) are
// x, y, width and height. Lines 2, 3 and anything after line 4 are not used.
// Each line is cut at 999 characters and each word at 199. videoPath must hold
// configPathCapacity characters; it receives the empty string when line 1 has
// fewer than three words, and box is (0, 0, 0, 0) unless line 4 supplies four
// integers that fit an int. A file that cannot be opened reads as empty lines.
void readConfig(char* configFileName, char* videoPath, cv::Rect& box);

// Writes the path and rectangle as a cv::FileStorage document (format from the
// file name) under the keys videoPath, topLeft_x, topLeft_y, width and height,
// replacing any existing file. Writes nothing when the file cannot be opened.
void writeXML(std::string configFileName, std::string videoPath, cv::Rect box);

// Reads the keys writeXML writes, in any order; an absent key, or a file that
// cannot be opened, reads as the empty path or 0. Parse errors of cv::FileStorage
// propagate as cv::Exception.
void readXML(std::string configFileName, std::string& videoPath, cv::Rect& box);

} // namespace objtrack
