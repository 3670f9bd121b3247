/*
 * Loads the program's optional shared modules on first use and makes objects from their exported
 * functions. Each factory names a module file and a symbol; entryOf looks the symbol up in the
 * handle moduleNamed returns, and the factory wraps the returned pointer in a unique_ptr. A module
 * or symbol that cannot be found ends in std::runtime_error.
 */
#include "io/modules.h"

#include "io/stopSignals.h"

#include <dlfcn.h>
#include <limits.h>
#include <map>
#include <mutex>
#include <stdexcept>
#include <unistd.h>

namespace objtrack {

namespace {

std::string programDirectory() {
  char path[PATH_MAX] = {};
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0)
    return std::string();
  const std::string program(path, static_cast<std::size_t>(length));
  // Cuts at the last slash: "/opt/app/bin/track" gives "/opt/app/bin".
  return program.substr(0, program.rfind('/'));
}

// The module's handle, loaded once and kept for the rest of the process: what
// it made may live that long.
void* moduleNamed(const std::string& file, const std::string& what) {
  static std::mutex lock;
  static std::map<std::string, void*> loaded;
  const std::lock_guard<std::mutex> hold(lock);
  // A reference into the map, so the handle stored below is what later calls find. After a failure
  // the entry stays null and the next call tries again.
  void*& module = loaded[file];
  if (module != nullptr)
    return module;
  const std::string beside = programDirectory() + "/";
  // The installation's folder of modules, relative to the program's.
  const std::string installed = beside + OBJTRACK_MODULES_INSTALLED + "/";
  std::string failure = file + " is not installed beside the program";
  for (const std::string& place : {beside + file, installed + file}) {
    if (access(place.c_str(), F_OK) != 0)
      continue;
    // RTLD_NOW makes an unresolved symbol fail here, where dlerror can explain it, instead of at a
    // later call.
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
  // Nothing checks the signature: Entry must match the module's function exactly.
  return reinterpret_cast<Entry>(address);
}

using NewCaptureSource = FrameSource* (*)(int device);
using NewVideoFileSource = FrameSource* (*)(const char* path, int sequenceStart,
                                            const std::atomic<int>* stop);
using NewAviFile = MotionJpegFile* (*)();

} // namespace

std::unique_ptr<FrameSource> makeCaptureSource(int device) {
  const auto entry =
      entryOf<NewCaptureSource>("objtrack-capture.so", "objtrackNewCaptureSource", "camera reader");
  return std::unique_ptr<FrameSource>(entry(device));
}

std::unique_ptr<FrameSource> makeVideoFileSource(const std::string& path, int sequenceStart) {
  const auto entry = entryOf<NewVideoFileSource>("objtrack-ffmpeg.so", "objtrackNewVideoFileSource",
                                                 "video reader");
  // The module gets the flag's address, so it sees later changes to it.
  return std::unique_ptr<FrameSource>(entry(path.c_str(), sequenceStart, &stopRequested));
}

std::unique_ptr<MotionJpegFile> makeAviFile() {
  const auto entry = entryOf<NewAviFile>("objtrack-ffmpeg.so", "objtrackNewAviFile", "AVI writer");
  return std::unique_ptr<MotionJpegFile>(entry());
}

} // namespace objtrack
