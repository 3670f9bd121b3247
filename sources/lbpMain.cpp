// objtrack-lbp IMAGE: the LBP driver on one grey image.
#include "display.h"
#include "test.h"

int main(int argc, char** argv) {
  const std::unique_ptr<Display> display = makeSystemDisplay();
  setActiveDisplay(*display);
  testGetLBP(argc, argv);
  releaseActiveDisplay(*display);
  return 0;
}
