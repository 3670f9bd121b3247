/*
 * Stands in for a screen by keeping windows, sliders and scripted input in maps. The script
 * methods file events and keys under a wait number; a waitKey call takes the next number, passes
 * that number's events to the registered callbacks and bound ints, then returns its key. Showing
 * or attaching something creates the window entry on first mention, while queries and event
 * delivery look names up without creating them.
 */
#include "gui/headlessDisplay.h"

#include <algorithm>

namespace objtrack {

HeadlessDisplay::HeadlessDisplay(bool recordPictures) : record(recordPictures) {}

void HeadlessDisplay::namedWindow(const std::string& name) { windows[name]; }

void HeadlessDisplay::imshow(const std::string& name, const cv::Mat& picture) {
  Window& window = windows[name];
  // Counted even when pictures are not recorded, so pictureCount still works while lastPicture
  // stays empty.
  ++window.shown;
  if (record)
    picture.copyTo(window.last); // reuses the buffer while the size stays
}

void HeadlessDisplay::createTrackbar(const std::string& bar, const std::string& window, int* value,
                                     int maxPos) {
  windows[window];
  Trackbar& trackbar = trackbars[std::make_pair(window, bar)];
  trackbar.value = value;
  trackbar.maxPos = maxPos;
}

void HeadlessDisplay::setMouseCallback(const std::string& window, MouseCallback onMouse,
                                       void* userData) {
  Window& target = windows[window];
  target.onMouse = onMouse;
  target.userData = userData;
}

void HeadlessDisplay::deliver(const Event& event) {
  if (event.bar.empty()) {
    const auto window = windows.find(event.window);
    if (window != windows.end() && window->second.onMouse != nullptr)
      window->second.onMouse(event.mouseEvent, event.x, event.y, 0, window->second.userData);
    return;
  }
  const auto trackbar = trackbars.find(std::make_pair(event.window, event.bar));
  // Keeps to the slider's range: with maxPos 255 a scripted 300 writes 255 and -5 writes 0. An
  // unknown or released slider ignores the move.
  if (trackbar != trackbars.end() && trackbar->second.value != nullptr)
    *trackbar->second.value = std::min(std::max(event.pos, 0), trackbar->second.maxPos);
}

int HeadlessDisplay::waitKey(int /*delayMs*/) {
  const int wait = waits++;
  // Entries stay in the maps after delivery, but waits only grows, so input scripted for a number
  // already passed has no effect.
  const auto range = events.equal_range(wait);
  for (auto event = range.first; event != range.second; ++event)
    deliver(event->second);
  const auto key = keys.find(wait);
  return key == keys.end() ? -1 : key->second;
}

void HeadlessDisplay::scriptMouse(int wait, const std::string& window, int event, int x, int y) {
  Event scripted;
  scripted.window = window;
  scripted.mouseEvent = event;
  scripted.x = x;
  scripted.y = y;
  events.emplace(wait, scripted);
}

void HeadlessDisplay::scriptTrackbar(int wait, const std::string& bar, const std::string& window,
                                     int pos) {
  Event scripted;
  scripted.window = window;
  scripted.bar = bar;
  scripted.pos = pos;
  events.emplace(wait, scripted);
}

// A second key for the same wait replaces the first, whereas events for one wait add up.
void HeadlessDisplay::scriptKey(int wait, int key) { keys[wait] = key; }

bool HeadlessDisplay::hasWindow(const std::string& name) const { return windows.count(name) != 0; }

bool HeadlessDisplay::hasTrackbar(const std::string& bar, const std::string& window) const {
  return trackbars.count(std::make_pair(window, bar)) != 0;
}

cv::Mat HeadlessDisplay::lastPicture(const std::string& name) const {
  const auto window = windows.find(name);
  return window == windows.end() ? cv::Mat() : window->second.last;
}

int HeadlessDisplay::pictureCount(const std::string& name) const {
  const auto window = windows.find(name);
  return window == windows.end() ? 0 : window->second.shown;
}

// Unbinds only while the slider still points at value, so a late release cannot cut off an owner
// that has since rebound it. The entry itself stays, and hasTrackbar remains true.
void HeadlessDisplay::releaseTrackbar(const std::string& bar, const std::string& window,
                                      const int* value) {
  const auto found = trackbars.find(std::make_pair(window, bar));
  if (found != trackbars.end() && found->second.value == value)
    found->second.value = nullptr;
}

} // namespace objtrack
