// The tracking configuration in files: a video path, a target rectangle and
// the tracker's settings, in the text format and in storage documents.
#pragma once

#include <opencv2/core.hpp>

#include <cstddef>
#include <optional>
#include <string>

namespace objtrack {

// A whole decimal number within [low, high] and nothing after it, as strtol
// reads one (blanks and a sign before it are taken): the one reader of the
// whole numbers of the command line and of configuration files.
bool parseWholeNumber(const std::string& text, long low, long high, long& value);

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

// The settings a configuration may hold beside the video and the rectangle;
// empty where the file names none. Their values are checked by the caller.
struct ConfigSettings {
  std::optional<std::string> tracker; // "classic" or "robust"
  std::optional<std::string> feature; // a feature type's name, or "auto"
  std::optional<int> vMin;
  std::optional<int> vMax;
  std::optional<int> sMin;
};

// Writes what writeXML writes, in its order, and after it the settings that
// are present under the keys tracker, feature, vmin, vmax and smin. False and
// "cannot write 'FILE': why" when the file is not written whole.
bool writeConfigXML(const std::string& configFileName, const std::string& videoPath,
                    const cv::Rect& box, const ConfigSettings& settings, std::string& error);

// Reads the settings' keys of a storage document, in any order; false and what
// is wrong when one holds the wrong kind of value (a word for vmin, say) or a
// whole number beyond int. Documents are read by config/storageDocument, not by
// cv::FileStorage; its parse errors are raised as cv::Exception.
bool readSettingsXML(const std::string& configFileName, ConfigSettings& settings,
                     std::string& wrong);

// Reads the lines after line 4 of a text configuration (readConfig reads the
// first four): "key: value" lines with the keys of writeConfigXML. Other lines
// are not read, as before the settings existed. False and "line N: what is
// wrong" for a key given twice or a whole number that is none.
bool readConfigSettings(const std::string& configFileName, ConfigSettings& settings,
                        std::string& wrong);

// Reads the keys writeXML writes, in any order; an absent key, or a file that
// cannot be opened, reads as the empty path or 0. False and what is wrong, the
// path and box untouched, when videoPath holds no string or a rectangle key no
// whole number within int (a real number is refused, not rounded). Parse
// errors are raised as cv::Exception, as readSettingsXML raises them.
bool readTargetXML(const std::string& configFileName, std::string& videoPath, cv::Rect& box,
                   std::string& wrong);

// True for the names of storage documents (.xml, .yml, .yaml, .json, in any
// case); the text format otherwise.
bool isStorageDocument(const std::string& path);

// Empty when path names a regular file of at most 1 MiB that opens; else what
// is wrong: "is not a regular file" (a device or a pipe would feed the reader
// without end), "is larger than 1 MiB, ..." or "cannot be read".
std::string unreadableConfig(const std::string& path);

// The whole configuration of the file, in the format its name tells: the video
// path, the target rectangle and the settings. False and what is wrong in a
// few words (the file is no regular file or larger than 1 MiB, cannot be read,
// or holds a broken document or setting); path, rectangle and settings as far
// as they were read.
bool readConfigFile(const std::string& path, std::string& videoPath, cv::Rect& box,
                    ConfigSettings& settings, std::string& message);

// readTargetXML, what is wrong raised as cv::Exception (StsBadArg).
void readXML(std::string configFileName, std::string& videoPath, cv::Rect& box);

} // namespace objtrack
