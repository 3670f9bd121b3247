// What the program's windows are drawn on: windows, trackbars, the mouse and
// the keyboard behind one small interface. It stands in the core because the
// designed tracker draws its own windows on one (in the program, on a display
// that draws nothing: the program draws from the steps). The core holds only
// the interface and that display; the application brings real windows.
#pragma once

#include <opencv2/core.hpp>

#include <string>

namespace objtrack {

// The shape of HighGUI's mouse callback: event, x, y, flags, user data.
using MouseCallback = void (*)(int, int, int, int, void*);

class Display {
public:
  virtual ~Display() = default;

  // Creates a window that takes the size of what it shows; an existing one is kept.
  virtual void namedWindow(const std::string& name) = 0;
  // Shows a picture in a window, creating the window on first use. A display
  // may keep the picture, sharing its buffer: the caller draws the next one
  // into a buffer nobody else holds (isShared, ResultPictures).
  virtual void imshow(const std::string& name, const cv::Mat& picture) = 0;
  // Attaches a slider 0..maxPos to a window; moves are written into *value.
  // Attaching the same slider again rebinds it to value and shows *value.
  virtual void createTrackbar(const std::string& bar, const std::string& window, int* value,
                              int maxPos) = 0;
  // Unbinds the slider if it is bound to value, so that a move never writes into
  // a field that is gone; the slider itself stays.
  virtual void releaseTrackbar(const std::string& bar, const std::string& window,
                               const int* value) = 0;
  virtual void setMouseCallback(const std::string& window, MouseCallback onMouse,
                                void* userData) = 0;
  // Waits up to delayMs milliseconds (0: for ever) for a key; -1 when none came.
  virtual int waitKey(int delayMs) = 0;
  // False when nothing is ever looked at, so callers may skip drawing.
  virtual bool showsPictures() const { return true; }
};

// Draws nothing and holds no state, so any number of trackers and threads may share it.
class NullDisplay : public Display {
public:
  void namedWindow(const std::string& /*name*/) override {}
  void imshow(const std::string& /*name*/, const cv::Mat& /*picture*/) override {}
  void createTrackbar(const std::string& /*bar*/, const std::string& /*window*/, int* /*value*/,
                      int /*maxPos*/) override {}
  void releaseTrackbar(const std::string& /*bar*/, const std::string& /*window*/,
                       const int* /*value*/) override {}
  void setMouseCallback(const std::string& /*window*/, MouseCallback /*onMouse*/,
                        void* /*userData*/) override {}
  int waitKey(int /*delayMs*/) override { return -1; }
  bool showsPictures() const override { return false; }
};

// The one shared NullDisplay.
Display& nullDisplay();

// The validity mask's trackbars on window: "vMin", "vMax" and "sMin", in that
// order, each from 0 to thresholdTop and bound to the field of its name.
void bindThresholdTrackbars(Display& display, const std::string& window, int& vMin, int& vMax,
                            int& sMin);
// Unbinds them from those fields, which may then go.
void releaseThresholdTrackbars(Display& display, const std::string& window, const int& vMin,
                               const int& vMax, const int& sMin);

} // namespace objtrack
