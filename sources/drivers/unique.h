// The drivers' generic helper: the distinct values of an array.
#pragma once

#include <cassert>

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

} // namespace objtrack
