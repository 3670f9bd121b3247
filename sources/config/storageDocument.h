// The storage documents of a configuration (YAML, XML and JSON, as
// cv::FileStorage writes them), read by a parser of our own. OpenCV's reader
// loops for ever on some malformed documents and recurses once per level of
// nesting until the stack overflows; this one reads a bounded size and depth,
// in time linear in the size, and keeps only the top-level entries.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace objtrack {

enum class ValueKind { INTEGER, REAL, STRING, SEQUENCE, MAP };

struct DocumentValue {
  ValueKind kind = ValueKind::STRING;
  // A scalar's text: a string unquoted and unescaped, a number as written.
  // Empty for a sequence or a map.
  std::string text;
};

using DocumentEntries = std::vector<std::pair<std::string, DocumentValue>>;

// A configuration is some hundred bytes; a file beyond this is no configuration.
constexpr std::size_t documentByteLimit = std::size_t{1} << 20;
// Levels of nested sequences and maps under the top-level map.
constexpr int documentDepthLimit = 64;

// The top-level map's entries, in order. The format is picked from the content,
// as cv::FileStorage picks it: "%YAML", "<?xml" or "{" at the start (after a
// UTF-8 byte order mark). A plain scalar that is wholly an integer in C's
// strtol base-0 syntax is an INTEGER (however large), one that is wholly a
// floating-point number (or .inf, .nan) a REAL, any other scalar a STRING;
// quoted scalars are strings. Raises cv::Exception (StsParseError) with
// "line N: what is wrong" for a malformed document, a NUL byte, a document
// beyond the limits, or a top-level key given twice.
DocumentEntries parseStorageDocument(const std::string& text);

// Reads the file, at most documentByteLimit bytes, and parses it; a file that
// does not open has no entries. Raises as parseStorageDocument does, also for a
// larger file.
DocumentEntries readStorageDocument(const std::string& fileName);

// The entry of key, or nullptr.
const DocumentValue* findEntry(const DocumentEntries& entries, const std::string& key);

} // namespace objtrack
