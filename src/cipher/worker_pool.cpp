// SPDX-License-Identifier: GPL-3.0-or-later
// The pool's threads: one generation of parts at a time.
#include "cipher/worker_pool.h"

#include <utility>

namespace torvek {

WorkerPool& WorkerPool::Shared() {
  static WorkerPool pool;
  return pool;
}

WorkerPool::~WorkerPool() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void WorkerPool::Work(int index) {
  uint64_t seen = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
    if (stopping_) return;
    seen = generation_;
    if (index >= parts_) continue;
    const std::function<void(int)>& part = *part_;
    lock.unlock();
    try {
      part(index);
    } catch (...) {
      lock.lock();
      if (!error_) error_ = std::current_exception();
      if (stop_ != nullptr && *stop_) (*stop_)();
      lock.unlock();
    }
    lock.lock();
    if (--pending_ == 0) done_.notify_one();
  }
}

void WorkerPool::Fail(const std::function<void()>& stop) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (!error_) error_ = std::current_exception();
  if (stop) stop();
}

void WorkerPool::Run(int parts, const std::function<void(int)>& part,
                     const std::function<void()>& while_waiting, std::chrono::milliseconds interval,
                     const std::function<void()>& stop) {
  const std::lock_guard<std::mutex> serial(run_mutex_);
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    while (static_cast<int>(threads_.size()) < parts - 1) {
      const int index = static_cast<int>(threads_.size()) + 1;
      threads_.emplace_back([this, index] { Work(index); });
    }
    part_ = &part;
    stop_ = &stop;
    parts_ = parts;
    pending_ = parts - 1;
    error_ = nullptr;
    ++generation_;
  }
  wake_.notify_all();
  try {
    part(0);
  } catch (...) {
    Fail(stop);
  }
  std::unique_lock<std::mutex> lock(mutex_);
  while (pending_ > 0) {
    // After an error nothing more is reported: the parts are only waited for.
    if (!while_waiting || error_) {
      done_.wait(lock, [&] { return pending_ == 0; });
      break;
    }
    done_.wait_for(lock, interval, [&] { return pending_ == 0; });
    lock.unlock();
    try {
      while_waiting();
    } catch (...) {
      Fail(stop);
    }
    lock.lock();
  }
  part_ = nullptr;
  stop_ = nullptr;
  if (error_) {
    std::exception_ptr error = std::exchange(error_, nullptr);
    lock.unlock();
    std::rethrow_exception(error);
  }
}

}  // namespace torvek
