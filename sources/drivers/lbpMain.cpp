// objtrack-lbp IMAGE: the LBP driver on one grey image.
#include "drivers/test.h"
#include "gui/highGuiDisplay.h"

int main(int argc, char** argv) {
  const std::unique_ptr<objtrack::Display> display = objtrack::makeSystemDisplay();
  objtrack::testGetLBP(argc, argv, *display);
  return 0;
}
