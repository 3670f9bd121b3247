// The stop signals (SIGINT, SIGTERM) are the loop's to take, on the main
// thread: threads started while a StopSignalsBlocked lives do not take them.
#pragma once

#include <atomic>
#include <csignal>
#include <pthread.h>

namespace objtrack {

// The stop signal the program took, 0 until one came. Its handler sets it;
// the loop, and sources that wait on their input, look at it.
inline std::atomic<int> stopRequested{0};

class StopSignalsBlocked {
public:
  StopSignalsBlocked() {
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stops, &previous);
  }
  StopSignalsBlocked(const StopSignalsBlocked&) = delete;
  StopSignalsBlocked& operator=(const StopSignalsBlocked&) = delete;
  ~StopSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous, nullptr); }

private:
  sigset_t previous{};
};

} // namespace objtrack
