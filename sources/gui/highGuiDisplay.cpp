#include "gui/highGuiDisplay.h"

#include "gui/headlessDisplay.h"

#include <opencv2/highgui.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace objtrack {

namespace {

// Qt refuses an empty window name; the result window gets a blank title instead.
std::string qtName(const std::string& name) { return name.empty() ? std::string(" ") : name; }

// Connects to the X server as Qt's xcb platform does, with libxcb (there
// wherever that platform is), authentication and all.
bool reachesX(const char* display) {
  void* const xcb = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
  if (xcb == nullptr)
    return false;
  using Connect = void* (*)(const char*, int*);
  using HasError = int (*)(void*);
  using Disconnect = void (*)(void*);
  const auto connect = reinterpret_cast<Connect>(dlsym(xcb, "xcb_connect"));
  const auto hasError = reinterpret_cast<HasError>(dlsym(xcb, "xcb_connection_has_error"));
  const auto disconnect = reinterpret_cast<Disconnect>(dlsym(xcb, "xcb_disconnect"));
  bool reached = false;
  if (connect != nullptr && hasError != nullptr && disconnect != nullptr) {
    void* const connection = connect(display, nullptr);
    reached = connection != nullptr && hasError(connection) == 0;
    disconnect(connection); // takes the connection in error too
  }
  dlclose(xcb);
  return reached;
}

// The compositor's socket: the name, or the name in XDG_RUNTIME_DIR.
bool reachesWayland(const std::string& name) {
  std::string path = name;
  if (name.front() != '/') {
    const char* const runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr)
      return false;
    path = std::string(runtime) + "/" + name;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path)
    return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return false;
  const bool reached =
      connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return reached;
}

} // namespace

std::string screenMissing() {
  const char* const x = std::getenv("DISPLAY");
  const char* const wayland = std::getenv("WAYLAND_DISPLAY");
  const bool xNamed = x != nullptr && *x != '\0';
  const bool waylandNamed = wayland != nullptr && *wayland != '\0';
  if (!xNamed && !waylandNamed)
    return "DISPLAY is not set";
  if (xNamed && reachesX(x))
    return std::string();
  if (waylandNamed && reachesWayland(wayland))
    return std::string();
  return xNamed ? std::string("cannot connect to DISPLAY '") + x + "'"
                : std::string("cannot connect to WAYLAND_DISPLAY '") + wayland + "'";
}

bool hasScreen() { return screenMissing().empty(); }

std::unique_ptr<Display> makeSystemDisplay() {
  if (hasScreen())
    return std::make_unique<HighGuiDisplay>();
  return std::make_unique<HeadlessDisplay>();
}

// Qt's toolbar and status bar would make each window some 1500 pixels wide,
// too wide for four of them on one screen.
void HighGuiDisplay::namedWindow(const std::string& name) {
  cv::namedWindow(qtName(name), cv::WINDOW_AUTOSIZE | cv::WINDOW_GUI_NORMAL);
  created.insert(name);
}

void HighGuiDisplay::imshow(const std::string& name, const cv::Mat& picture) {
  if (created.count(name) == 0)
    namedWindow(name);
  cv::imshow(qtName(name), picture);
}

void HighGuiDisplay::writeBack(const Binding& binding, int pos) const {
  if (!syncing && binding.value != nullptr)
    *binding.value = pos;
}

void HighGuiDisplay::onTrackbar(int pos, void* userData) {
  const auto* binding = static_cast<const Binding*>(userData);
  binding->owner->writeBack(*binding, pos);
}

void HighGuiDisplay::createTrackbar(const std::string& bar, const std::string& window, int* value,
                                    int maxPos) {
  const auto key = std::make_pair(qtName(window), bar);
  const bool exists = trackbars.count(key) != 0;
  Binding& binding = trackbars[key];
  binding.owner = this;
  binding.value = value;
  // Without a value pointer OpenCV does not warn on each call; the slider is
  // created once and only moved to the bound value afterwards. Moving it must
  // not write back: a value above the maximum (vMax starts at 256) would be
  // clamped into the field.
  syncing = true;
  if (!exists)
    cv::createTrackbar(bar, key.first, nullptr, maxPos, &HighGuiDisplay::onTrackbar, &binding);
  if (value != nullptr)
    cv::setTrackbarPos(bar, key.first, std::min(std::max(*value, 0), maxPos));
  syncing = false;
}

void HighGuiDisplay::setMouseCallback(const std::string& window, MouseCallback onMouse,
                                      void* userData) {
  cv::setMouseCallback(qtName(window), onMouse, userData);
}

int HighGuiDisplay::waitKey(int delayMs) { return cv::waitKey(delayMs); }

void HighGuiDisplay::releaseTrackbar(const std::string& bar, const std::string& window,
                                     const int* value) {
  const auto found = trackbars.find(std::make_pair(qtName(window), bar));
  if (found != trackbars.end() && found->second.value == value)
    found->second.value = nullptr;
}

} // namespace objtrack
