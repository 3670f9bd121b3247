#include "display.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Built on first use and kept until the program ends; the false makes showsPictures report that
// nothing is stored, so callers may skip drawing.
HeadlessDisplay& builtInDisplay() {
  static HeadlessDisplay display(false);
  return display;
}

Display* active = nullptr;

// Qt refuses an empty window name; the result window gets a blank title instead.
std::string qtName(const std::string& name) { return name.empty() ? std::string(" ") : name; }

// A variable set to an empty string counts as unset.
bool isSet(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0';
}

} // namespace

Display& activeDisplay() {
  if (active != nullptr)
    return *active;
  return builtInDisplay();
}

// Stores only the address, so the display has to be released through releaseActiveDisplay before
// it is destroyed, or active would point at a dead object.
void setActiveDisplay(Display& display) { active = &display; }

// Compares addresses, so releasing a display that has since been replaced leaves the newer one
// active.
void releaseActiveDisplay(const Display& display) {
  if (active == &display)
    active = nullptr;
}

bool hasScreen() { return isSet("DISPLAY") || isSet("WAYLAND_DISPLAY"); }

std::unique_ptr<Display> makeSystemDisplay() {
  if (hasScreen())
    return std::make_unique<HighGuiDisplay>();
  return std::make_unique<HeadlessDisplay>();
}

// ---- HighGUI ----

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

// Slider moves by the user and by createTrackbar both arrive here; syncing tells them apart, and a
// null value drops the move.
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
  // The binding is filled in before OpenCV gets its address, because onTrackbar follows owner
  // without a null check. A repeat call finds the same entry, so the callback registered the first
  // time writes to the new value.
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
  // Clamps the slider's position, not the field: with *value 256 and maxPos 255 the slider stands
  // at 255 while *value stays 256 until the user moves it. On a repeat call maxPos only limits
  // this position; the slider keeps the range it was created with.
  if (value != nullptr)
    cv::setTrackbarPos(bar, key.first, std::min(std::max(*value, 0), maxPos));
  syncing = false;
}

void HighGuiDisplay::setMouseCallback(const std::string& window, cv::MouseCallback onMouse,
                                      void* userData) {
  cv::setMouseCallback(qtName(window), onMouse, userData);
}

int HighGuiDisplay::waitKey(int delayMs) { return cv::waitKey(delayMs); }

// ---- Headless ----

HeadlessDisplay::HeadlessDisplay(bool recordPictures) : record(recordPictures) {}

void HeadlessDisplay::namedWindow(const std::string& name) { windows[name]; }

void HeadlessDisplay::imshow(const std::string& name, const cv::Mat& picture) {
  Window& window = windows[name];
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

void HeadlessDisplay::setMouseCallback(const std::string& window, cv::MouseCallback onMouse,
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
  if (trackbar != trackbars.end() && trackbar->second.value != nullptr)
    *trackbar->second.value = std::min(std::max(event.pos, 0), trackbar->second.maxPos);
}

int HeadlessDisplay::waitKey(int /*delayMs*/) {
  // Counting up before delivery gives a callback that itself calls waitKey the next number, not
  // the same script again.
  const int wait = waits++;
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

void HeadlessDisplay::scriptKey(int wait, int key) { keys[wait] = key; }

bool HeadlessDisplay::hasWindow(const std::string& name) const { return windows.count(name) != 0; }

bool HeadlessDisplay::hasTrackbar(const std::string& bar, const std::string& window) const {
  return trackbars.count(std::make_pair(window, bar)) != 0;
}

// The returned Mat shares its pixels with the stored one, so a later imshow of the same size and
// type overwrites them; clone it to keep a picture.
cv::Mat HeadlessDisplay::lastPicture(const std::string& name) const {
  const auto window = windows.find(name);
  return window == windows.end() ? cv::Mat() : window->second.last;
}

int HeadlessDisplay::pictureCount(const std::string& name) const {
  const auto window = windows.find(name);
  return window == windows.end() ? 0 : window->second.shown;
}
