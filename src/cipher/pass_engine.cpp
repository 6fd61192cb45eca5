// SPDX-License-Identifier: GPL-3.0-or-later
// The fast pass: interleaved chains, and lanes walked on every core.
//
// A walk is a chain: each byte's table depends on the bytes before it, so one chain runs no faster
// than one dependent load per byte. The walk is therefore cut into lanes, and the lanes of a group
// are stepped together on one core so that their loads overlap. The groups are handed out one at a
// time to whichever thread is free.
//
// How the lanes of a walk find their first tables, encrypting and decrypting, is told in
// lane_walker.h; each step's walks are compiled in a file of their own (lane_walks_*.cpp).
//
// With a single table the feedback changes nothing: every byte is looked up on its own, on every
// core, 64 at a time where the processor has AVX-512 VBMI. Decrypting with a few tables also goes
// 64 bytes at a time there (vector_decrypt.h).
#include "cipher/pass_engine.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <exception>
#include <utility>
#include <vector>

#include "base/check.h"
#include "base/usable_cpus.h"
#include "cipher/byte_lookup.h"
#include "cipher/gather_decrypt.h"
#include "cipher/pass_steps.h"
#include "cipher/vector_decrypt.h"
#include "cipher/walk_context.h"
#include "cipher/worker_pool.h"

namespace torvek {
namespace {

int32_t Percent(int64_t count, int64_t size, int32_t base) {
  assert(size > 0);
  // Division first, then the multiplication, both in double; nearbyint rounds halves to even.
  const double ratio = static_cast<double>(count) / static_cast<double>(size);
  return static_cast<int32_t>(std::nearbyint(ratio * 50.0)) + base;
}

}  // namespace

Reporter::Reporter(const ProgressHook& hook, int64_t size, int32_t base)
    : hook_(hook), size_(size), base_(base), next_(std::min(kReportEvery, size)) {
  // The share of the work done is reported as a fraction of size.
  TORVEK_CHECK(size > 0);
}

void Reporter::Upto(int64_t done) {
  while (next_ <= done) {
    if (hook_) hook_(Percent(next_, size_, base_));
    next_ = next_ == size_ ? INT64_MAX : std::min(next_ + kReportEvery, size_);
  }
}

void Progress::Report() {
  try {
    reporter_.Upto(done_.load(std::memory_order_relaxed));
  } catch (...) {
    cancelled_.store(true);
    throw;
  }
}

void Progress::ForEach(int threads, int64_t items, const std::function<void(int64_t)>& item) {
  if (side_job_ == nullptr) {
    WorkerPool::Shared().ForEach(
        threads, items, item, [this] { Report(); }, kReportInterval);
    return;
  }
  const std::function<void()>* side_job = std::exchange(side_job_, nullptr);
  WorkerPool::Shared().ForEach(
      threads, items + 1,
      [&](int64_t k) {
        if (k == 0) {
          (*side_job)();
        } else {
          item(k - 1);
        }
      },
      [this] { Report(); }, kReportInterval);
}

void Progress::RunSideJob() {
  if (const std::function<void()>* job = std::exchange(side_job_, nullptr)) (*job)();
}

std::vector<Lane> CutIntoLanes(uint8_t* data, int64_t size, int64_t count) {
  TORVEK_CHECK(count >= 1 && size >= 0);
  std::vector<Lane> lanes(static_cast<size_t>(count));
  for (int64_t k = 0; k < count; ++k) {
    Lane& lane = lanes[static_cast<size_t>(k)];
    lane.base = data;
    lane.extent = size;
    lane.begin = lane.cursor = size / count * k;
    lane.end = k + 1 == count ? size : size / count * (k + 1);
  }
  return lanes;
}

namespace {

// A single table: the bytes are looked up in pieces, in any order and on every core, since
// nothing carries from one to the next.
void RunSubstitution(const PassContext& c) {
  const int64_t pieces = int64_t{c.threads} * c.options.GroupsPerThread(c.threads, 0);
  const bool parallel =
      c.threads > 1 && c.size >= c.options.parallel_min_bytes && c.size >= pieces * kMinLane;
  auto look_up = [&](int64_t begin, int64_t end, int64_t step) {
    for (int64_t at = begin; at < end && !c.progress.Cancelled();) {
      const int64_t n = std::min(step, end - at);
      Substitute(c.data + at, c.data + at, n, c.tables.Output(), c.options.vectors);
      at += n;
      c.progress.Add(n);
    }
  };
  if (!parallel) {
    look_up(0, c.size, c.report_step);
    return;
  }
  const std::vector<Lane> spans = CutIntoLanes(c.data, c.size, pieces);
  c.progress.ForEach(c.threads, pieces, [&](int64_t k) {
    const Lane& span = spans[static_cast<size_t>(k)];
    look_up(span.begin, span.end, kChunk);
  });
  c.progress.Report();
}

}  // namespace

std::array<PassPlan, 2> PlanPasses(CipherDirection direction, int32_t pass1_start,
                                   int32_t pass2_start) {
  if (direction == CipherDirection::kEncrypt) {
    return {{{Walk::kUpward, pass1_start, PassNumber::kFirst},
             {Walk::kDownward, pass2_start, PassNumber::kSecond}}};
  }
  return {{{Walk::kDownward, pass2_start, PassNumber::kFirst},
           {Walk::kUpward, pass1_start, PassNumber::kSecond}}};
}

namespace {

// A walk from table `start`, or from kUnknownTable with `pending` set.
uint32_t Transform(uint8_t* data, int64_t size, const PassTables& tables, uint32_t start, Walk walk,
                   PassNumber number, const ProgressHook& report_progress,
                   const EngineOptions& options, int64_t* pending) {
  Reporter reporter(report_progress, size, number == PassNumber::kFirst ? 0 : 50);
  Progress progress(reporter);
  progress.SetSideJob(options.side_job);
  // Whatever way the walk goes, the side job runs once before the call returns.
  struct SideJobRun {
    Progress& progress;
    ~SideJobRun() noexcept(false) {
      if (std::uncaught_exceptions() == 0) progress.RunSideJob();
    }
  } const side_job_run{progress};
  const int threads = options.ThreadCount();
  // Without a hook nothing needs the 1024-byte stops.
  const int64_t report_step = report_progress ? kReportEvery : size;
  const PassContext context{data, size, tables, progress, report_step, threads, options, pending};

  switch (tables.Kind()) {
    case StepKind::kSubstitution:
      // One table: every start is the same.
      if (pending != nullptr) *pending = 0;
      RunSubstitution(context);
      return 0;
    case StepKind::kNear:
      if (tables.Direction() == CipherDirection::kDecrypt && options.vectors &&
          CanDecryptInVectors(tables.TableCount())) {
        return RunWalk<VectorDecryptSpan>(context, start, walk);
      }
      return RunWalk<NearStep>(context, start, walk);
    case StepKind::kNarrow:
      return RunWalk<NarrowStep>(context, start, walk);
    case StepKind::kWide:
      return RunWalk<WideStep>(context, start, walk);
    case StepKind::kDirectEncrypt:
      return RunWalk<EncryptDirectStep>(context, start, walk);
    case StepKind::kDirectDecrypt:
      if (DecryptsByGathers(tables, options)) {
        return RunWalk<GatherDecryptSpan>(context, start, walk);
      }
      break;
  }
  return RunWalk<DecryptDirectStep>(context, start, walk);
}

}  // namespace

int EngineOptions::GroupsPerThread(int walkers, uint32_t tables) const {
  if (groups_per_thread > 0) return groups_per_thread;
  if (walkers == 1 || (walkers == 2 && tables > kMaxNearTables)) return 1;
  return 4;
}

int EngineOptions::ThreadCount() const {
  return std::max(1, std::min(threads > 0 ? threads : ProcessUsableCpus(), kMaxThreads));
}

uint32_t TransformInPlace(uint8_t* data, int64_t size, const PassTables& tables,
                          int32_t start_index, Walk walk, PassNumber number,
                          const ProgressHook& report_progress, const EngineOptions& options) {
  const int64_t count = tables.TableCount();
  const auto start = static_cast<uint32_t>(((int64_t{start_index} % count) + count) % count);
  if (size <= 0) {
    if (options.side_job != nullptr) (*options.side_job)();
    return start;
  }
  return Transform(data, size, tables, start, walk, number, report_progress, options, nullptr);
}

WalkFromUnknown TransformFromUnknownTable(uint8_t* data, int64_t size, const PassTables& tables,
                                          Walk walk, const EngineOptions& options) {
  TORVEK_CHECK(tables.Direction() == CipherDirection::kEncrypt && size >= 0);
  if (size == 0) {
    if (options.side_job != nullptr) (*options.side_job)();
    return {0, 0, true};
  }
  int64_t pending = -1;
  const uint32_t table = Transform(data, size, tables, kUnknownTable, walk, PassNumber::kFirst,
                                   nullptr, options, &pending);
  if (pending < 0) return {size, 0, false};
  return {pending, table, true};
}

int64_t LaneSliceCount(const PassTables& tables, int64_t size, const EngineOptions& options) {
  int64_t group = kLanesFarTables;
  if (tables.Kind() == StepKind::kNear) group = kLanesNearTables;
  if (tables.Kind() == StepKind::kNarrow) group = kLanesNarrowTables;
  if (tables.Kind() == StepKind::kSubstitution) group = 1;
  const int64_t lanes = int64_t{options.ThreadCount()} * group;
  return size / lanes >= LaneMergeLength(tables.TableCount()) ? lanes : 0;
}

void TransformLaneSlices(std::span<LaneSlice> slices, const PassTables& tables, Walk walk,
                         const EngineOptions& options) {
  TORVEK_CHECK(tables.Direction() == CipherDirection::kEncrypt);
  int64_t total = 0;
  for (const LaneSlice& slice : slices) total += slice.size;
  const ProgressHook no_reports;
  Reporter reporter(no_reports, std::max<int64_t>(total, 1), 0);
  Progress progress(reporter);
  progress.SetSideJob(options.side_job);
  const PassContext context{nullptr, total, tables, progress, kChunk, options.ThreadCount(),
                            options};
  switch (tables.Kind()) {
    case StepKind::kSubstitution:
      // One table: every start is the same.
      for (LaneSlice& slice : slices) {
        Substitute(slice.data, slice.data, slice.size, tables.Output(), options.vectors);
        slice.pending = 0;
        slice.known = true;
        slice.table = 0;
      }
      break;
    case StepKind::kNear:
      RunSlices<NearStep>(context, slices, walk);
      break;
    case StepKind::kNarrow:
      RunSlices<NarrowStep>(context, slices, walk);
      break;
    case StepKind::kWide:
      RunSlices<WideStep>(context, slices, walk);
      break;
    case StepKind::kDirectEncrypt:
      RunSlices<EncryptDirectStep>(context, slices, walk);
      break;
    case StepKind::kDirectDecrypt:
      TORVEK_CHECK(false);
  }
  progress.RunSideJob();  // when no group took it
}

}  // namespace torvek
