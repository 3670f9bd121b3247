// The windows, trackbars, mouse and keyboard the program uses, behind one
// small interface: real HighGUI windows on a desktop, or a headless stand-in
// that records what is shown and replays scripted input.
#pragma once

#include <opencv2/core.hpp>
#include <opencv2/highgui.hpp>

#include <map>
#include <memory>
#include <set>
#include <string>

class Display {
public:
  virtual ~Display() = default;

  // Creates a window that takes the size of what it shows; an existing one is kept.
  virtual void namedWindow(const std::string& name) = 0;
  // Shows a picture in a window, creating the window on first use.
  virtual void imshow(const std::string& name, const cv::Mat& picture) = 0;
  // Attaches a slider 0..maxPos to a window; moves are written into *value.
  // Attaching the same slider again rebinds it to value and shows *value.
  virtual void createTrackbar(const std::string& bar, const std::string& window, int* value,
                              int maxPos) = 0;
  virtual void setMouseCallback(const std::string& window, cv::MouseCallback onMouse,
                                void* userData) = 0;
  // Waits up to delayMs milliseconds (0: for ever) for a key; -1 when none came.
  virtual int waitKey(int delayMs) = 0;
  // False when nothing is ever looked at, so callers may skip drawing.
  virtual bool showsPictures() const { return true; }
};

// The display all tracker and driver code draws on; headless until set.
Display& activeDisplay();
// Makes display the active one for as long as it lives (the caller owns it).
void setActiveDisplay(Display& display);
// Restores the built-in headless display if display is the active one.
void releaseActiveDisplay(const Display& display);

// True when a graphical display can be reached (an X or Wayland server is named).
bool hasScreen();

// Real windows through OpenCV's HighGUI.
class HighGuiDisplay : public Display {
public:
  void namedWindow(const std::string& name) override;
  void imshow(const std::string& name, const cv::Mat& picture) override;
  void createTrackbar(const std::string& bar, const std::string& window, int* value,
                      int maxPos) override;
  void setMouseCallback(const std::string& window, cv::MouseCallback onMouse,
                        void* userData) override;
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

// No windows: remembers the last picture of each window and delivers scripted
// mouse events, trackbar moves and keys during a chosen key wait.
class HeadlessDisplay : public Display {
public:
  explicit HeadlessDisplay(bool recordPictures = true);

  void namedWindow(const std::string& name) override;
  void imshow(const std::string& name, const cv::Mat& picture) override;
  void createTrackbar(const std::string& bar, const std::string& window, int* value,
                      int maxPos) override;
  void setMouseCallback(const std::string& window, cv::MouseCallback onMouse,
                        void* userData) override;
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
    cv::MouseCallback onMouse = nullptr;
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

// HighGUI when a screen is present, headless otherwise.
std::unique_ptr<Display> makeSystemDisplay();
