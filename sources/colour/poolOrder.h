// OpenCV's thread pool is oneTBB, which is not instrumented: ThreadSanitizer
// cannot see that cv::parallel_for_ orders its bodies after the caller's work
// before it and before the caller's work after it. Whoever hands memory over
// calls handedOver(address), whoever takes it calls takenOver(address), on an
// address the taker knows without reading what it takes; both do nothing
// outside the sanitizer.
#pragma once

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_release(void* address);
extern "C" void __tsan_acquire(void* address);
#endif

namespace objtrack {

#if defined(__SANITIZE_THREAD__)
inline void handedOver(const void* address) { __tsan_release(const_cast<void*>(address)); }
inline void takenOver(const void* address) { __tsan_acquire(const_cast<void*>(address)); }
#else
inline void handedOver(const void* /*address*/) {}
inline void takenOver(const void* /*address*/) {}
#endif

} // namespace objtrack
