// Real windows through OpenCV's HighGUI, and the choice between them and a
// headless stand-in.
#pragma once

#include "tracker/display.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

namespace objtrack {

// Why no graphical display can be reached ("DISPLAY is not set", "cannot
// connect to DISPLAY ':77'"); empty when the X or Wayland server named can be.
// Qt ends the process on a display it cannot reach, so it is tried first.
std::string screenMissing();
// True when a graphical display can be reached.
bool hasScreen();

class HighGuiDisplay : public Display {
public:
  void namedWindow(const std::string& name) override;
  void imshow(const std::string& name, const cv::Mat& picture) override;
  void createTrackbar(const std::string& bar, const std::string& window, int* value,
                      int maxPos) override;
  void releaseTrackbar(const std::string& bar, const std::string& window,
                       const int* value) override;
  void setMouseCallback(const std::string& window, MouseCallback onMouse, void* userData) override;
  int waitKey(int delayMs) override;

  struct Binding {
    HighGuiDisplay* owner = nullptr;
    int* value = nullptr;
  };

private:
  void writeBack(const Binding& binding, int pos) const;
  static void onTrackbar(int pos, void* userData);

  // Keyed by (window, bar); kept in a map so each binding's address is stable.
  std::map<std::pair<std::string, std::string>, Binding> trackbars;
  std::set<std::string> created;
  bool syncing = false;
};

// HighGUI when a screen is present, headless otherwise.
std::unique_ptr<Display> makeSystemDisplay();

} // namespace objtrack
