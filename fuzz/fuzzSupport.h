// What the fuzz targets share: how a finding is reported, a quiet OpenCV, and
// a scratch file that file readers are pointed at.
#pragma once

#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <unistd.h>

// A broken property: print what broke and abort, which libFuzzer records as a
// crash and saves the input for.
[[noreturn]] inline void fuzzFinding(const std::string& what) {
  std::fprintf(stderr, "FUZZ FINDING: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

inline void fuzzCheck(const bool holds, const std::string& what) {
  if (!holds)
    fuzzFinding(what);
}

// OpenCV logs parse errors on stderr before it throws; the targets provoke
// many on purpose.
inline void silenceOpenCv() {
  cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
}

// One file per fuzzing process under $TMPDIR (or /tmp), rewritten for every
// input and removed at exit.
class scratchFile {
public:
  explicit scratchFile(const std::string& suffix) {
    const char* const dir = std::getenv("TMPDIR");
    std::string pattern = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") +
                          "/objtrack-fuzz-XXXXXX" + suffix;
    const int fd = mkstemps(pattern.data(), static_cast<int>(suffix.size()));
    if (fd < 0)
      throw std::runtime_error("cannot create a scratch file in " + pattern);
    close(fd);
    name = pattern;
  }
  ~scratchFile() { std::remove(name.c_str()); }
  scratchFile(const scratchFile&) = delete;
  scratchFile& operator=(const scratchFile&) = delete;

  const std::string& path() const { return name; }

  void write(const uint8_t* data, const size_t size) const {
    FILE* const file = std::fopen(name.c_str(), "wb");
    if (file == nullptr)
      fuzzFinding("cannot rewrite the scratch file " + name);
    const bool complete = size == 0 || std::fwrite(data, 1, size, file) == size;
    std::fclose(file);
    if (!complete)
      fuzzFinding("cannot write the scratch file " + name);
  }

private:
  std::string name;
};
