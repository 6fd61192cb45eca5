// SPDX-License-Identifier: GPL-3.0-or-later
// What the walks of the pass engine share with the engine that runs them (pass_engine.cpp): the
// progress made on every thread, the context of one pass and the lanes a walk is cut into. The
// walks are compiled apart (lane_walker.h), so that no one file carries all of them.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <functional>
#include <span>
#include <thread>
#include <vector>

#include "cipher/pass_engine.h"

namespace torvek {

// The byte-by-byte pass reports after every 1024 bytes; the engine makes the same reports.
inline constexpr int64_t kReportEvery = 1024;
// Lanes add to the progress and look for a cancel once per chunk: 64 KiB is about 30 us of work.
inline constexpr int64_t kChunk = 1 << 16;
// Lanes shorter than this are not worth a thread's start.
inline constexpr int64_t kMinLane = 4096;
// Encrypting with T tables, the candidates of a lane merge within about T^2 / 17,000 bytes (the
// median; some take three times as long), which outgrows a lane from a few thousand tables on:
// lanes are then made fewer and longer, at least four times the median, and where even one group
// a thread would be shorter the walk is one chain, without an attempt that would fail.
inline constexpr int64_t kLaneMergesPerTableSquared = 4096;

// The shortest lane worth converging with `count` tables (encrypting).
inline int64_t LaneMergeLength(int64_t count) {
  return std::max(kMinLane, count * count / kLaneMergesPerTableSquared);
}

// While the calling thread waits for the last groups it wakes this often to pass on progress:
// more often than the window handles events (15 ms).
inline constexpr std::chrono::milliseconds kReportInterval{5};

// Makes the reports of the byte-by-byte pass, in its order, as the processed count grows.
class Reporter {
 public:
  Reporter(const ProgressHook& hook, int64_t size, int32_t base);
  void Upto(int64_t done);

 private:
  const ProgressHook& hook_;
  int64_t size_;
  int32_t base_;
  int64_t next_;
};

// The bytes walked on every thread. Reports are made on the calling thread only; when the hook
// throws, every lane stops at its next chunk.
class Progress {
 public:
  explicit Progress(Reporter& reporter)
      : reporter_(reporter), caller_(std::this_thread::get_id()) {}

  void Add(int64_t n) {
    done_.fetch_add(n, std::memory_order_relaxed);
    if (std::this_thread::get_id() == caller_) Report();
  }
  void Report();
  bool Cancelled() const { return cancelled_.load(std::memory_order_relaxed); }

  // The one way the engine runs work on several threads: items handed out one at a time. The side
  // job, if one is waiting, goes first, as one more item.
  void ForEach(int threads, int64_t items, const std::function<void(int64_t)>& item);
  void SetSideJob(const std::function<void()>* job) { side_job_ = job; }
  // Runs the side job if no ForEach took it.
  void RunSideJob();

 private:
  Reporter& reporter_;
  std::thread::id caller_;
  std::atomic<int64_t> done_{0};
  std::atomic<bool> cancelled_{false};
  const std::function<void()>* side_job_ = nullptr;
};

// What a pass needs besides its step.
struct PassContext {
  uint8_t* data;
  int64_t size;
  const PassTables& tables;
  Progress& progress;
  int64_t report_step;  // bytes walked between looks at the progress: 1024 when reporting alone
  int threads;
  const EngineOptions& options;
  // Encrypting from an unknown first table: where the walk's bytes stop depending on it (the
  // bytes before are left as they were), or -1 when they never do. Unused for a known start.
  int64_t* pending = nullptr;
};

// The first table of a walk that begins at an unknown one.
inline constexpr uint32_t kUnknownTable = UINT32_MAX;

// A lane: a part of a walk, in walk offsets of the bytes at base: offset w is base[w] going up,
// base[extent - 1 - w] going down.
struct Lane {
  uint8_t* base = nullptr;
  int64_t extent = 0;
  int64_t begin = 0;
  int64_t end = 0;
  int64_t cursor = 0;  // the next offset to walk
  uint32_t state = 0;  // the step's state at the cursor
  bool known = false;  // the state at the cursor follows from the lanes before
  // Encrypting: the offset from which the lane's bytes no longer depend on its first table.
  int64_t merged_at = 0;
  uint64_t byte_sum = 0;  // decrypting: the sum of the lane's bytes
};

// count lanes of equal length over the size bytes at data, the last taking what the division
// leaves.
std::vector<Lane> CutIntoLanes(uint8_t* data, int64_t size, int64_t count);

// Walks the context's bytes with Step from table start (or kUnknownTable with context.pending
// set), in lanes on the context's threads when the data is long enough, else as one chain. Returns
// the table for the byte after the last. Instantiated for each step in pass_steps.h, in
// lane_walks_*.cpp.
template <class Step>
uint32_t RunWalk(const PassContext& context, uint32_t start, Walk walk);

// Walks each slice as a lane of its own (TransformLaneSlices), a group of lanes side by side on
// each of the context's threads. Instantiated for the encrypting steps, beside RunWalk.
template <class Step>
void RunSlices(const PassContext& context, std::span<LaneSlice> slices, Walk walk);

}  // namespace torvek
