#pragma once

#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace tallyfold {

// Runs body(t) for every thread number t < threads, this thread taking 0.
// Every thread started is joined on every path, and the first failure of any
// of them (a thread that cannot be started included) is thrown here after.
template <typename Body>
void RunOnThreads(std::size_t threads, const Body& body) {
  std::mutex mutex;
  std::exception_ptr failure;
  const auto guarded = [&](std::size_t t) {
    try {
      body(t);
    } catch (...) {
      const std::lock_guard lock(mutex);
      if (!failure) failure = std::current_exception();
    }
  };
  {
    std::vector<std::jthread> helpers;
    try {
      helpers.reserve(threads);
      for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(guarded, t);
    } catch (...) {
      // The helpers started finish their share before this one is thrown.
      const std::lock_guard lock(mutex);
      if (!failure) failure = std::current_exception();
    }
    if (helpers.size() + 1 == threads) guarded(0);
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace tallyfold
