// SPDX-License-Identifier: GPL-3.0-or-later
// The two passes over a file in portions: the first from the input into the output, the second in
// place on the output.
//
// The transforms keep both cores busy; the reads and writes of the portions around the one being
// transformed run meanwhile on a thread of their own, into and out of a second buffer, so that the
// passes never wait for the disk or the page cache (256 MiB in memory: 0.15 s of copying that
// used to come on top of the transforms).
#include "cipher/file_cipher.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "base/file_descriptor.h"
#include "base/file_error.h"
#include "base/memory_block.h"
#include "cipher/pass_engine.h"

namespace torvek {
namespace {

// A portion of the file: every one but the file's last is whole, whichever way it is walked.
struct Portion {
  int64_t offset = 0;
  int64_t length = 0;
};

// The kth portion that a walk meets: from the first upward, from the last downward.
Portion NthPortion(int64_t k, int64_t size, int64_t portion, Walk walk) {
  const int64_t count = (size + portion - 1) / portion;
  const int64_t offset = (walk == Walk::kUpward ? k : count - 1 - k) * portion;
  return {offset, std::min(portion, size - offset)};
}

// One thread that runs the reads and writes, one job at a time, beside the passes.
class IoThread {
 public:
  IoThread() : thread_([this] { Loop(); }) {}
  ~IoThread() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  IoThread(const IoThread&) = delete;
  IoThread& operator=(const IoThread&) = delete;

  // Waits for the job before, then hands this one over.
  void Start(std::function<void()> job) {
    Wait();
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      job_ = std::move(job);
    }
    changed_.notify_all();
  }
  // Waits until no job runs; an error of the last one goes on from here.
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return !job_; });
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
  }

 private:
  void Loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return stopping_ || job_; });
      if (!job_) return;
      lock.unlock();
      std::exception_ptr error;
      try {
        job_();
      } catch (...) {
        error = std::current_exception();
      }
      lock.lock();
      job_ = nullptr;
      error_ = error;
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::function<void()> job_;
  std::exception_ptr error_;
  bool stopping_ = false;
  std::thread thread_;
};

// A buffer of one portion and what it holds: the bytes of a portion, transformed or not.
struct Slot {
  MemoryBlock bytes;
  Portion holds{};
  bool written = true;  // nothing in it waits to be written
};

}  // namespace

void CipherStream(const StreamEnds& ends, int64_t size, const ByteBuffer& key, int32_t pass1_start,
                  int32_t pass2_start, CipherDirection direction, const StreamProgress& progress,
                  int64_t portion_size) {
  const PassTables tables(key, direction);
  if (size <= 0) return;
  const int64_t portion = std::max<int64_t>(1, std::min(portion_size, size));
  const int64_t count = (size + portion - 1) / portion;
  Slot slots[2];
  for (Slot& slot : slots) {
    slot.bytes = MemoryBlock(static_cast<size_t>(portion), MemoryBlock::Source::kPages);
  }
  auto read = [&](int fd, Slot& slot, Portion portion_read) {
    if (!ReadFully(fd, slot.bytes.Data(), portion_read.length, portion_read.offset)) {
      throw StreamReadError(fd == ends.input_fd ? ends.input_name : ends.output_name, errno);
    }
    slot.holds = portion_read;
  };
  // Writes what the slot holds, if it has not been; a portion of the second pass is final, and its
  // writeback can start at once, so that the closing flush finds little left.
  auto flush = [&](Slot& slot, bool final) {
    if (slot.written) return;
    const Portion p = slot.holds;
    if (!WriteFully(ends.output_fd, slot.bytes.Data(), p.length, p.offset)) {
      throw StreamWriteError(ends.output_name, errno);
    }
    // Only a hint; a descriptor that is no regular file just refuses it.
    if (final) ::sync_file_range(ends.output_fd, p.offset, p.length, SYNC_FILE_RANGE_WRITE);
    slot.written = true;
  };

  IoThread io;
  int64_t done = 0;
  int current = 0;  // the slot being transformed
  // The last portion of the first pass is still in its slot when the second begins: where the
  // second pass begins at that portion (it walks the other way), it takes it from there.
  std::optional<Walk> carried;
  for (const PassPlan& pass : PlanPasses(direction, pass1_start, pass2_start)) {
    const bool first = pass.number == PassNumber::kFirst;
    const int from = first ? ends.input_fd : ends.output_fd;
    if (carried != pass.walk) {
      if (carried) flush(slots[current], false);
      read(from, slots[current], NthPortion(0, size, portion, pass.walk));
    }
    // The walk goes on from portion to portion with the table index where the last one stopped.
    auto index = pass.start;
    for (int64_t k = 0; k < count; ++k) {
      Slot& slot = slots[current];
      Slot& other = slots[1 - current];
      io.Wait();
      if (k + 1 < count) {
        const Portion next = NthPortion(k + 1, size, portion, pass.walk);
        io.Start([&, next, first] {
          flush(other, !first);
          read(from, other, next);
        });
      }
      index = static_cast<int32_t>(TransformInPlace(slot.bytes.Data(), slot.holds.length, tables,
                                                    index, pass.walk, PassNumber::kFirst, nullptr));
      slot.written = false;
      done += slot.holds.length;
      if (progress) progress(done, 2 * size);
      if (k + 1 < count) current = 1 - current;
    }
    io.Wait();
    // The second pass begins where the first ended: with the portion still in `current`, whose
    // first-pass bytes need never be written.
    flush(slots[1 - current], !first);
    carried = pass.walk == Walk::kUpward ? Walk::kDownward : Walk::kUpward;
  }
  flush(slots[current], true);
}

}  // namespace torvek
