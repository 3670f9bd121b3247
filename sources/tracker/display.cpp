#include "tracker/display.h"

namespace objtrack {

Display& nullDisplay() {
  static NullDisplay display;
  return display;
}

} // namespace objtrack
