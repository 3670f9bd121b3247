// objtrack-bits: the bit rotation driver.
#include "drivers/test.h"

int main() {
  objtrack::testBinary();
  return 0;
}
