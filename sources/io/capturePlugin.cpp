#include "io/capturePlugin.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdexcept>
#include <unistd.h>

namespace objtrack {

namespace {

using NewCaptureSource = FrameSource* (*)(int device, const char* path);

// Beside the program in the build tree, and where the install puts it
// relative to the program; never a path from the environment.
std::string programDirectory() {
  char path[PATH_MAX] = {};
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0)
    return std::string();
  const std::string program(path, static_cast<std::size_t>(length));
  return program.substr(0, program.rfind('/'));
}

NewCaptureSource loadModule() {
  static NewCaptureSource entry = [] {
    const std::string directory = programDirectory();
    std::string failure = "the capture module is not installed beside the program";
    for (const std::string& place :
         {directory + "/" OBJTRACK_CAPTURE_MODULE, directory + "/" OBJTRACK_CAPTURE_INSTALLED}) {
      if (access(place.c_str(), F_OK) != 0)
        continue;
      void* const module = dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (module == nullptr) {
        failure = dlerror();
        continue;
      }
      // Kept loaded for the rest of the process: its sources may live that long.
      return reinterpret_cast<NewCaptureSource>(dlsym(module, "objtrackNewCaptureSource"));
    }
    throw std::runtime_error("cannot open the camera or image reader: " + failure);
  }();
  if (entry == nullptr)
    throw std::runtime_error(
        "cannot open the camera or image reader: the module is not objtrack's");
  return entry;
}

} // namespace

std::unique_ptr<FrameSource> makeCaptureSource(int device) {
  return std::unique_ptr<FrameSource>(loadModule()(device, nullptr));
}

std::unique_ptr<FrameSource> makeCaptureSource(const std::string& path) {
  return std::unique_ptr<FrameSource>(loadModule()(-1, path.c_str()));
}

} // namespace objtrack
