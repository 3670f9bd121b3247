// readConfig on arbitrary file contents. The caller's 200-byte path buffer
// sits between guard bytes: the reader must leave them alone, terminate the
// path inside the buffer, and hand back one word at most (no white space). A
// file without a fourth line gives no rectangle.
#include "config/configFile.h"
#include "fuzzSupport.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

using namespace objtrack;

namespace {

constexpr size_t guardSize = 64;
constexpr char guardByte = '\x5a';

bool guardIntact(const char* begin) {
  return std::all_of(begin, begin + guardSize, [](char byte) { return byte == guardByte; });
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  silenceOpenCv();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const scratchFile file(".txt");
  file.write(data, size);

  std::array<char, guardSize + configPathCapacity + guardSize> memory;
  memory.fill(guardByte);
  char* const path = memory.data() + guardSize;
  std::string name = file.path();
  cv::Rect box(7, 7, 7, 7);
  readConfig(name.data(), path, box);

  fuzzCheck(guardIntact(memory.data()), "readConfig wrote before the path buffer");
  fuzzCheck(guardIntact(path + configPathCapacity), "readConfig wrote past the path buffer");
  const size_t length = strnlen(path, configPathCapacity);
  fuzzCheck(length < configPathCapacity, "readConfig left the path unterminated");
  fuzzCheck(std::none_of(path, path + length,
                         [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }),
            "readConfig's path holds white space");
  const auto newlines = std::count(data, data + size, '\n');
  fuzzCheck(box == cv::Rect() || newlines >= 3,
            "readConfig found a rectangle in a file without a line 4");
  return 0;
}
