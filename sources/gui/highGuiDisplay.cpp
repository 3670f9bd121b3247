#include "gui/highGuiDisplay.h"

#include "gui/headlessDisplay.h"

#include <opencv2/highgui.hpp>

#include <algorithm>
#include <cstdlib>

namespace objtrack {

namespace {

// Qt refuses an empty window name; the result window gets a blank title instead.
std::string qtName(const std::string& name) { return name.empty() ? std::string(" ") : name; }

bool isSet(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0';
}

} // namespace

bool hasScreen() { return isSet("DISPLAY") || isSet("WAYLAND_DISPLAY"); }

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
