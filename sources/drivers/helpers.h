// The drivers' generic helpers: the distinct values of an array, and the bits
// of a value printed.
#pragma once

#include <cassert>
#include <cstdio>

namespace objtrack {

// Compacts src[0..len) in place so that its first n elements are its distinct
// values in order of first occurrence; returns n (0 when len < 1).
template <typename T> int unique(T* src, int len) {
  assert(src != nullptr);
  if (len < 1)
    return 0;
  int end = 0;
  for (int index = 1; index < len; ++index) {
    int k = 0;
    while (k <= end && !(src[k] == src[index]))
      ++k;
    if (k > end)
      src[++end] = src[index];
  }
  return end + 1;
}

// Prints the bits of val to standard output, most significant first, a space
// after each group of four and a newline at the end.
template <typename T> void printBinary(T val) {
  constexpr int width = 8 * static_cast<int>(sizeof(T));
  for (int i = width - 1; i >= 0; --i) {
    std::printf("%d", static_cast<int>((val >> i) & 1));
    if (i % 4 == 0)
      std::printf(" ");
  }
  std::printf("\n");
}

} // namespace objtrack
