/*
 * Supplies one shared display that draws nothing and ties three sliders to the caller's ints. The
 * sliders hold pointers to those ints, so the release must come before the ints go.
 */
#include "tracker/display.h"

#include "colour/backProjection.h"

namespace objtrack {

Display& nullDisplay() {
  // Built at the first call, and once even if threads race for it.
  static NullDisplay display;
  return display;
}

void bindThresholdTrackbars(Display& display, const std::string& window, int& vMin, int& vMax,
                            int& sMin) {
  display.createTrackbar("vMin", window, &vMin, thresholdTop);
  display.createTrackbar("vMax", window, &vMax, thresholdTop);
  display.createTrackbar("sMin", window, &sMin, thresholdTop);
}

void releaseThresholdTrackbars(Display& display, const std::string& window, const int& vMin,
                               const int& vMax, const int& sMin) {
  display.releaseTrackbar("vMin", window, &vMin);
  display.releaseTrackbar("vMax", window, &vMax);
  display.releaseTrackbar("sMin", window, &sMin);
}

} // namespace objtrack
