// objtrack-bits: the bit rotation driver.
#include "test.h"

int main() {
  testBinary();
  return 0;
}
