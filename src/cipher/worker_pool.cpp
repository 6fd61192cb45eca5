// SPDX-License-Identifier: GPL-3.0-or-later
// The pool's threads: the items of one ForEach call at a time, handed out one by one, and the
// queued tasks beside them.
#include "cipher/worker_pool.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "base/check.h"
#include "base/termination.h"

namespace torvek {
namespace {

// Set while a thread takes part in a run (its items, or the caller's reports), so that one that
// starts a run of its own is caught instead of waiting for itself for ever.
thread_local bool in_run = false;
// Set while a thread runs a task, which must neither start a run nor wait for a batch.
thread_local bool in_task = false;

class InRun {
 public:
  InRun() {
    TORVEK_CHECK(!in_run && !in_task);
    in_run = true;
  }
  ~InRun() { in_run = false; }
  InRun(const InRun&) = delete;
  InRun& operator=(const InRun&) = delete;
};

}  // namespace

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

int WorkerPool::Grow(int threads) {
  while (static_cast<int>(threads_.size()) < threads - 1) {
    try {
      const int index = static_cast<int>(threads_.size()) + 1;
      threads_.emplace_back([this, index] { Work(index); });
    } catch (const std::system_error&) {
      break;  // the threads there are do the work
    }
  }
  return std::max(0, std::min(static_cast<int>(threads_.size()), threads - 1));
}

void WorkerPool::Fail(Run& run) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (!run.error) run.error = std::current_exception();
  run.stopped.store(true);
}

void WorkerPool::TakeItems(Run& run, bool caller) {
  for (;;) {
    const int64_t index = run.next.fetch_add(1);
    if (index >= run.items) return;
    // After an error the items left are counted without being run.
    if (!run.stopped.load(std::memory_order_relaxed)) {
      try {
        (*run.item)(index);
        if (caller && *run.while_waiting) (*run.while_waiting)();
      } catch (...) {
        Fail(run);
      }
    }
    if (run.finished.fetch_add(1) + 1 == run.items) {
      const std::lock_guard<std::mutex> lock(mutex_);
      items_done_.notify_all();
    }
  }
}

bool WorkerPool::Runnable(const Task& task) const {
  return (task.kind != Kind::kSerial || !serial_running_) &&
         (task.after == nullptr || task.after->pending_ == 0);
}

bool WorkerPool::TakeTask(Task& task) {
  const auto found =
      std::find_if(tasks_.begin(), tasks_.end(), [this](const Task& t) { return Runnable(t); });
  if (found == tasks_.end()) return false;
  task = std::move(*found);
  tasks_.erase(found);
  if (task.kind == Kind::kSerial) serial_running_ = true;
  return true;
}

void WorkerPool::RunTask(Task& task, std::unique_lock<std::mutex>& lock) {
  Batch& batch = *task.batch;
  std::exception_ptr error;
  bool skip = batch.failed_;
  if (!skip && task.after != nullptr && task.after->failed_) {
    // What it was to follow went wrong or was abandoned: so is this batch.
    batch.failed_ = true;
    batch.error_ = task.after->error_;
    skip = true;
  }
  lock.unlock();
  if (!skip) {
    in_task = true;
    try {
      task.run();
    } catch (...) {
      error = std::current_exception();
    }
    in_task = false;
  }
  task.run = nullptr;  // what it holds goes before the batch is told done
  lock.lock();
  if (error && !batch.failed_) {
    batch.failed_ = true;
    batch.error_ = error;
  }
  if (task.kind == Kind::kSerial) serial_running_ = false;
  // The last that touches the batch: a waiter may free it from here on.
  const bool released = --batch.pending_ == 0;
  // Waking every worker after every task took more system time than the reads it waited for: the
  // tasks that follow a batch may start once it is done, a serial one once another is done. A
  // worker woken that cannot take the task leaves it to the next waiter for a batch.
  if (released) {
    wake_.notify_all();
  } else if (task.kind == Kind::kSerial) {
    wake_.notify_one();
  }
  task_done_.notify_all();
}

void WorkerPool::Work(int index) {
  LeaveSignalsToTheMainThread();
  std::unique_lock<std::mutex> lock(mutex_);
  const auto wants_task = [&] {
    return index <= task_workers_ &&
           std::any_of(tasks_.begin(), tasks_.end(), [this](const Task& t) { return Runnable(t); });
  };
  const auto wants_items = [&] {
    return run_ != nullptr && index <= run_->wanted && run_->next.load() < run_->items;
  };
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || wants_task() || wants_items(); });
    if (stopping_) return;
    // A task first: the reads and writes are what the walks of the next window wait for.
    Task task;
    if (index <= task_workers_ && TakeTask(task)) {
      RunTask(task, lock);
      continue;
    }
    const std::shared_ptr<Run> run = run_;
    lock.unlock();
    {
      const InRun running;
      TakeItems(*run, false);
    }
    lock.lock();
  }
}

void WorkerPool::ForEach(int threads, int64_t items, const std::function<void(int64_t)>& item,
                         const std::function<void()>& while_waiting,
                         std::chrono::milliseconds interval) {
  const InRun running;
  const std::lock_guard<std::mutex> serial(run_mutex_);
  const auto run = std::make_shared<Run>();
  run->item = &item;
  run->while_waiting = &while_waiting;
  run->items = items;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    run->wanted = items > 1 ? Grow(std::max(1, threads)) : 0;
    run_ = run;
  }
  wake_.notify_all();
  TakeItems(*run, true);
  std::unique_lock<std::mutex> lock(mutex_);
  const auto all_done = [&] { return run->finished.load() >= items; };
  while (!all_done()) {
    // After an error nothing more is reported: the items running are only waited for.
    if (!while_waiting || run->error) {
      items_done_.wait(lock, all_done);
      break;
    }
    if (items_done_.wait_for(lock, interval, all_done)) break;
    lock.unlock();
    try {
      while_waiting();
    } catch (...) {
      Fail(*run);
    }
    lock.lock();
  }
  run_ = nullptr;
  if (run->error) {
    const std::exception_ptr error = run->error;
    lock.unlock();
    std::rethrow_exception(error);
  }
}

void WorkerPool::Post(Batch& batch, Kind kind, int threads, std::function<void()> task,
                      const Batch* after) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    task_workers_ = Grow(std::max(1, threads));
    ++batch.pending_;
    tasks_.push_back({std::move(task), &batch, after, kind});
  }
  wake_.notify_one();
  task_done_.notify_all();
}

void WorkerPool::Wait(Batch& batch) {
  TORVEK_CHECK(!in_run && !in_task);
  std::unique_lock<std::mutex> lock(mutex_);
  while (batch.pending_ > 0) {
    Task task;
    if (TakeTask(task)) {
      RunTask(task, lock);
    } else {
      task_done_.wait(lock);
    }
  }
  // A batch abandoned, or following one that was, has nothing to wait for.
  TORVEK_CHECK(!batch.failed_ || batch.error_);
  if (batch.error_) {
    const std::exception_ptr error = batch.error_;
    lock.unlock();
    std::rethrow_exception(error);
  }
}

void WorkerPool::Abandon(Batch& batch) noexcept {
  std::unique_lock<std::mutex> lock(mutex_);
  batch.failed_ = true;
  for (auto task = tasks_.begin(); task != tasks_.end();) {
    if (task->batch == &batch) {
      task = tasks_.erase(task);
      --batch.pending_;
    } else {
      ++task;
    }
  }
  task_done_.wait(lock, [&] { return batch.pending_ == 0; });
  batch.error_ = nullptr;
}

}  // namespace torvek
