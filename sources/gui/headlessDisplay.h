// A display without windows: remembers the last picture of each window and
// delivers scripted mouse events, trackbar moves and keys during a chosen key
// wait, for headless runs and tests.
#pragma once

#include "tracker/display.h"

#include <map>
#include <string>
#include <utility>

namespace objtrack {

class HeadlessDisplay : public Display {
public:
  explicit HeadlessDisplay(bool recordPictures = true);

  void namedWindow(const std::string& name) override;
  void imshow(const std::string& name, const cv::Mat& picture) override;
  void createTrackbar(const std::string& bar, const std::string& window, int* value,
                      int maxPos) override;
  void releaseTrackbar(const std::string& bar, const std::string& window,
                       const int* value) override;
  void setMouseCallback(const std::string& window, MouseCallback onMouse, void* userData) override;
  // Delivers what was scripted for this wait (0-based count of waits), in the
  // order it was scripted, then returns its key or -1.
  int waitKey(int delayMs) override;
  bool showsPictures() const override { return record; }

  void scriptMouse(int wait, const std::string& window, int event, int x, int y);
  void scriptTrackbar(int wait, const std::string& bar, const std::string& window, int pos);
  void scriptKey(int wait, int key);

  bool hasWindow(const std::string& name) const;
  bool hasTrackbar(const std::string& bar, const std::string& window) const;
  // The last picture shown in a window (empty when none was), and how many were.
  cv::Mat lastPicture(const std::string& name) const;
  int pictureCount(const std::string& name) const;
  int waitCount() const { return waits; }

private:
  struct Window {
    cv::Mat last;
    int shown = 0;
    MouseCallback onMouse = nullptr;
    void* userData = nullptr;
  };
  struct Trackbar {
    int* value = nullptr;
    int maxPos = 0;
  };
  // A mouse event when bar is empty, else a trackbar move to pos.
  struct Event {
    std::string window;
    std::string bar;
    int mouseEvent = 0, x = 0, y = 0, pos = 0;
  };

  void deliver(const Event& event);

  bool record;
  std::map<std::string, Window> windows;
  std::map<std::pair<std::string, std::string>, Trackbar> trackbars;
  std::multimap<int, Event> events;
  std::map<int, int> keys;
  int waits = 0;
};

} // namespace objtrack
