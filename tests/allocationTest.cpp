// A steady-state tracking pass allocates nothing: this executable puts its
// own malloc family in front of glibc's and counts every call made while it
// watches. Not built under the sanitizers, which bring their own allocator.
#include "source/demoScene.h"
#include "testSupport.h"
#include "tracker/stepTracker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <string>

using namespace objtrack;

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* pointer);
}

namespace {

std::atomic<bool> watching{false};
std::atomic<long> allocations{0};

void count() {
  if (watching.load(std::memory_order_relaxed))
    allocations.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

extern "C" {

void* malloc(size_t size) {
  count();
  return __libc_malloc(size);
}

void* calloc(size_t count_, size_t size) {
  count();
  return __libc_calloc(count_, size);
}

void* realloc(void* pointer, size_t size) {
  count();
  return __libc_realloc(pointer, size);
}

void free(void* pointer) { __libc_free(pointer); }

void* memalign(size_t alignment, size_t size) {
  count();
  return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) {
  count();
  return __libc_memalign(alignment, size);
}

int posix_memalign(void** result, size_t alignment, size_t size) {
  count();
  void* const pointer = __libc_memalign(alignment, size);
  if (pointer == nullptr)
    return ENOMEM;
  *result = pointer;
  return 0;
}

} // extern "C"

namespace {

// The allocations that body makes.
template <typename Body> long allocationsOf(Body body) {
  allocations = 0;
  watching = true;
  body();
  watching = false;
  return allocations;
}

TEST(AllocationCount, CountsTheAllocationsOfOpenCv) {
  EXPECT_GE(allocationsOf([] { cv::Mat(480, 640, CV_8UC3).setTo(0); }), 1);
}

class SteadyState : public ::testing::TestWithParam<featureType> {};

TEST_P(SteadyState, TrackingPassesAllocateNothing) {
  // Everything on this thread: a worker of OpenCV's pool setting itself up
  // late (on a loaded machine) would be counted against the passes.
  cv::setNumThreads(0);
  const cv::Mat background = makeSceneBackground({640, 480});
  std::vector<cv::Mat> frames(25);
  for (size_t i = 0; i < frames.size(); ++i)
    renderScene(background, DemoScene::objectAt(static_cast<int>(i)), frames[i]);
  TrackerSettings settings;
  settings.feature = GetParam();
  const std::unique_ptr<StepTracker> tracker = makeStepTracker(settings);
  tracker->start(frames[0], DemoScene::firstSelection());
  for (size_t i = 0; i < 5; ++i) // the first passes size the buffers
    tracker->step(frames[i]);
  TrackStep last;
  const long made = allocationsOf([&] {
    for (size_t i = 5; i < frames.size(); ++i)
      last = tracker->step(frames[i]);
  });
  EXPECT_EQ(made, 0) << "over " << frames.size() - 5 << " passes";
  EXPECT_FALSE(last.lost) << "the passes followed the object";
}

INSTANTIATE_TEST_SUITE_P(Types, SteadyState,
                         ::testing::Values(HUE, SATURATION_HUE, LBP_HUE, LBP_SATURATION_HUE),
                         [](const auto& info) { return typeName(info.param); });

} // namespace
