/*
 * Turns each factory call into a call of a C function inside a shared object. A factory names its
 * module and symbol to entryOf, which gets the handle from moduleNamed and the address from dlsym.
 * moduleNamed tries two places in order, checks the file with isWholeModule and only then calls
 * dlopen. The handles sit in one map under a mutex, so that threads asking at once load a module a
 * single time.
 */
#include "platform/modules.h"

#include "platform/stopSignals.h"

#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace objtrack {

namespace {

std::filesystem::path programDirectory() {
  std::error_code failure;
  return std::filesystem::read_symlink("/proc/self/exe", failure).parent_path();
}

bool readWhole(int fd, void* into, std::size_t bytes, std::uint64_t at) {
  // pread takes its own offset and leaves the descriptor's position alone; a short read, as at the
  // end of the file, counts as failure.
  return pread(fd, into, bytes, static_cast<off_t>(at)) == static_cast<ssize_t>(bytes);
}

// dlopen maps a module's segments from its file, and a file cut short (an
// interrupted copy) raises SIGBUS when a page past its end is touched: every
// segment it loads must lie within the file.
bool isWholeModule(int fd) {
  struct stat info {};
  Elf64_Ehdr header{};
  // The loop below steps by sizeof(Elf64_Phdr), so a table with another entry size is refused
  // along with files that are not 64-bit ELF.
  if (fstat(fd, &info) != 0 || !readWhole(fd, &header, sizeof header, 0) ||
      std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
      header.e_phentsize != sizeof(Elf64_Phdr))
    return false;
  const auto size = static_cast<std::uint64_t>(info.st_size);
  for (std::uint64_t k = 0; k < header.e_phnum; ++k) {
    Elf64_Phdr segment{};
    if (!readWhole(fd, &segment, sizeof segment, header.e_phoff + k * sizeof segment))
      return false;
    // The offset is tested first so that the subtraction cannot wrap, and no sum is formed that
    // could overflow. In a file of 1000 bytes, a segment of 200 bytes at offset 900 is refused, as
    // 200 > 100.
    if (segment.p_type == PT_LOAD &&
        (segment.p_offset > size || segment.p_filesz > size - segment.p_offset))
      return false;
  }
  return true;
}

bool isWholeModule(const std::string& place) {
  const int fd = ::open(place.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  const bool whole = isWholeModule(fd);
  close(fd);
  return whole;
}

// The module's handle, loaded once and kept for the rest of the process: what
// it made may live that long.
void* moduleNamed(const std::string& file, const std::string& what) {
  static std::mutex lock;
  static std::map<std::string, void*> loaded;
  const std::lock_guard<std::mutex> hold(lock);
  // A first request creates a null entry; a failed load leaves it null, so the next call tries
  // again.
  void*& module = loaded[file];
  if (module != nullptr)
    return module;
  const std::filesystem::path beside = programDirectory();
  // The installation's folder of modules, relative to the program's.
  const std::filesystem::path installed = beside / OBJTRACK_MODULES_INSTALLED;
  std::string failure = file + " is not installed beside the program";
  for (const std::string& place : {(beside / file).string(), (installed / file).string()}) {
    std::error_code missing;
    if (!std::filesystem::exists(place, missing))
      continue;
    if (!isWholeModule(place)) {
      failure = place + " is cut short or is no module";
      continue;
    }
    // RTLD_NOW resolves the module's functions at load, so a missing one fails here with a reason
    // from dlerror and not in the middle of a run.
    module = dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module != nullptr)
      return module;
    failure = dlerror();
  }
  throw std::runtime_error("cannot load the " + what + ": " + failure);
}

template <typename Entry>
Entry entryOf(const std::string& file, const char* symbol, const std::string& what) {
  void* const address = dlsym(moduleNamed(file, what), symbol);
  if (address == nullptr)
    throw std::runtime_error("cannot load the " + what + ": " + file + " has no " + symbol);
  return reinterpret_cast<Entry>(address);
}

using NewCaptureSource = FrameSource* (*)(int device);
using NewVideoFileSource = FrameSource* (*)(const char* path, const std::atomic<int>* stop);
using NewAviFile = MotionJpegFile* (*)();

} // namespace

std::unique_ptr<FrameSource> makeCaptureSource(int device) {
  const auto entry =
      entryOf<NewCaptureSource>("objtrack-capture.so", "objtrackNewCaptureSource", "camera reader");
  return std::unique_ptr<FrameSource>(entry(device));
}

std::unique_ptr<FrameSource> makeVideoFileSource(const std::string& path) {
  const auto entry = entryOf<NewVideoFileSource>("objtrack-ffmpeg.so", "objtrackNewVideoFileSource",
                                                 "video reader");
  // The module gets the address of the program's own flag, so a wait inside it can see a signal
  // that arrives later.
  return std::unique_ptr<FrameSource>(entry(path.c_str(), &stopRequested));
}

std::unique_ptr<MotionJpegFile> makeAviFile() {
  const auto entry = entryOf<NewAviFile>("objtrack-ffmpeg.so", "objtrackNewAviFile", "AVI writer");
  return std::unique_ptr<MotionJpegFile>(entry());
}

} // namespace objtrack
