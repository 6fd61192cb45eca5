// SPDX-License-Identifier: GPL-3.0-or-later
// The fast pass: interleaved chains, and lanes walked on every core.
//
// A walk is a chain: each byte's table depends on the bytes before it, so one chain runs no faster
// than one dependent load per byte. The walk is therefore cut into lanes, and the lanes of a group
// are stepped together on one core so that their loads overlap. The groups are handed out one at a
// time to whichever thread is free.
//
// Decrypting, the table index is the running sum of the bytes read, so a lane's first table is
// known from the sums of the lanes before it (TableAfter).
//
// Encrypting, the index depends on the bytes written, so a lane cannot know its first table until
// the lane before it ends. It follows every possible index at once instead: with random permutation
// tables the candidates merge into one within a few hundred bytes, after which the lane goes on
// alone, and only that short prefix is walked again once the true index is known. Lanes whose
// candidates do not merge (identical tables never do) are walked after their predecessor.
//
// With a single table the feedback changes nothing: every byte is looked up on its own, on every
// core, 64 at a time where the processor has AVX-512 VBMI. Decrypting with a few tables also goes
// 64 bytes at a time there (vector_decrypt.h).
#include "cipher/pass_engine.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <exception>
#include <functional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/check.h"
#include "cipher/byte_lookup.h"
#include "cipher/chain.h"
#include "cipher/pass_steps.h"
#include "cipher/vector_decrypt.h"
#include "cipher/worker_pool.h"

namespace torvek {
namespace {

// The byte-by-byte pass reports after every 1024 bytes; the engine makes the same reports.
constexpr int64_t kReportEvery = 1024;
// Lanes add to the progress and look for a cancel once per chunk: 64 KiB is about 30 us of work.
constexpr int64_t kChunk = 1 << 16;
// Lanes shorter than this are not worth a thread's start.
constexpr int64_t kMinLane = 4096;
// Following every candidate may cost at most this many steps per byte of the lane, and no more
// than the absolute cap, so keys that never merge waste little before the fallback: at most about
// four walks of the lane, and 2^27 steps (about 0.1 s) in all. Random tables merge long before:
// within a few hundred bytes even at 200 tables.
constexpr int64_t kConvergenceWorkPerByte = 4;
constexpr int64_t kConvergenceWorkCap = int64_t{1} << 27;
// While the calling thread waits for the last groups it wakes this often to pass on progress:
// more often than the window handles events (15 ms).
constexpr std::chrono::milliseconds kReportInterval{5};

int32_t Percent(int64_t count, int64_t size, int32_t base) {
  // Division first, then the multiplication, both in double; nearbyint rounds halves to even.
  const double ratio = static_cast<double>(count) / static_cast<double>(size);
  return static_cast<int32_t>(std::nearbyint(ratio * 50.0)) + base;
}

// Where the i-th byte of a walk lies from its first: i bytes up going up, i bytes down going down.
template <Walk kWalk>
inline int64_t Offset(int64_t i) {
  if constexpr (kWalk == Walk::kUpward) {
    return i;
  } else {
    return -i;
  }
}

// Makes the reports of the byte-by-byte pass, in its order, as the processed count grows.
class Reporter {
 public:
  Reporter(const ProgressHook& hook, int64_t size, int32_t base)
      : hook_(hook), size_(size), base_(base), next_(std::min(kReportEvery, size)) {}

  void Upto(int64_t done) {
    while (next_ <= done) {
      if (hook_) hook_(Percent(next_, size_, base_));
      next_ = next_ == size_ ? INT64_MAX : std::min(next_ + kReportEvery, size_);
    }
  }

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
  void Report() {
    try {
      reporter_.Upto(done_.load(std::memory_order_relaxed));
    } catch (...) {
      cancelled_.store(true);
      throw;
    }
  }
  bool Cancelled() const { return cancelled_.load(std::memory_order_relaxed); }

  // The one way the engine runs work on several threads: items handed out one at a time. The side
  // job, if one is waiting, goes first, as one more item.
  void ForEach(int threads, int64_t items, const std::function<void(int64_t)>& item) {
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
  void SetSideJob(const std::function<void()>* job) { side_job_ = job; }
  // Runs the side job if no ForEach took it.
  void RunSideJob() {
    if (const std::function<void()>* job = std::exchange(side_job_, nullptr)) (*job)();
  }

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
  int64_t stretch;  // bytes walked between looks at the progress: 1024 when reporting alone
  int threads;
  const EngineOptions& options;
  // Encrypting from an unknown first table: where the walk's bytes stop depending on it (the
  // bytes before are left as they were), or -1 when they never do. Unused for a known start.
  int64_t* pending = nullptr;
};

// The first table of a walk that begins at an unknown one.
constexpr uint32_t kUnknownTable = UINT32_MAX;

// A stretch of a walk, in walk offsets: offset w is position w going up, size - 1 - w going down.
struct Lane {
  int64_t begin = 0;
  int64_t end = 0;
  int64_t cursor = 0;  // the next offset to walk
  uint32_t state = 0;  // the step's state at the cursor
  bool known = false;  // the state at the cursor follows from the lanes before
  // Encrypting: the offset from which the lane's bytes no longer depend on its first table.
  int64_t merged_at = 0;
  uint64_t byte_sum = 0;  // decrypting: the sum of the lane's bytes
};

std::vector<Lane> CutIntoLanes(int64_t size, int64_t count) {
  std::vector<Lane> lanes(static_cast<size_t>(count));
  for (int64_t k = 0; k < count; ++k) {
    Lane& lane = lanes[static_cast<size_t>(k)];
    lane.begin = lane.cursor = size / count * k;
    lane.end = k + 1 == count ? size : size / count * (k + 1);
  }
  return lanes;
}

// The first table of each decrypting lane, from the sums of the lanes before it.
template <class Step>
void AssignStarts(std::vector<Lane>& lanes, uint32_t start, uint32_t count) {
  uint32_t table = start;
  for (Lane& lane : lanes) {
    lane.state = Step::In(table);
    lane.known = true;
    table = TableAfter(table, lane.byte_sum, count);
  }
}

// Decrypting with 2 to 14 tables where the processor has AVX-512 VBMI: a lane is walked 64 bytes
// at a time, without a chain (see vector_decrypt.h); one lane a group, since nothing is gained by
// interleaving.
struct VectorDecryptSpan {
  static constexpr int kLanes = 1;
  static constexpr bool kEncrypts = false;
  static constexpr bool kDecrypts = true;
  explicit VectorDecryptSpan(const PassTables& tables)
      : inverse(tables.Output()), count(tables.TableCount()) {}
  static uint32_t In(uint32_t table) { return table; }
  static uint32_t Out(uint32_t state) { return state; }
  const uint8_t* inverse;
  uint32_t count;
};

// Steps kLanes chains together for n bytes each, in place; their loads overlap.
template <Walk kWalk, int kLanes, class Step>
void Lockstep(uint8_t* const* starts, int64_t n, uint32_t* states, const Step& step) {
  uint8_t* p[kLanes];
  uint32_t s[kLanes];
  for (int l = 0; l < kLanes; ++l) {
    p[l] = starts[l];
    s[l] = states[l];
  }
  // A local copy: the byte stores may alias anything, and would force the step's table pointers
  // to be reloaded from memory after every byte.
  const Step local = step;
  for (int64_t i = 0; i < n; ++i) {
    // Unrolled by hand of the compiler: left as a loop, the states live on the stack and every
    // step waits for a store to be read back (0.59 against 1.20 ns a byte, four lanes).
#pragma GCC unroll 16
    for (int l = 0; l < kLanes; ++l) {
      uint8_t& b = p[l][Offset<kWalk>(i)];
      b = local(b, s[l]);
    }
  }
  for (int l = 0; l < kLanes; ++l) states[l] = s[l];
}

template <Walk kWalk, class Step>
class LaneWalker {
 public:
  explicit LaneWalker(const PassContext& context) : c_(context), step_(context.tables) {}

  uint32_t Serial(uint32_t start) {
    Lane lane{.begin = 0, .end = c_.size, .cursor = 0, .state = Step::In(start), .known = true};
    if (start == kUnknownTable) {
      if constexpr (Step::kEncrypts) {
        lane.known = false;
        Converge(lane);
      }
      *c_.pending = lane.known ? lane.merged_at : -1;
      if (!lane.known) return 0;
    }
    WalkAlone(lane, lane.end, c_.stretch);
    return Step::Out(lane.state);
  }

  uint32_t Parallel(uint32_t start) {
    const int64_t groups = static_cast<int64_t>(lanes_.size()) / Step::kLanes;
    if constexpr (Step::kEncrypts) {
      if (c_.tables.Direction() == CipherDirection::kEncrypt) {
        WalkEncrypting(start, groups);
        return Step::Out(lanes_.back().state);
      }
    }
    if constexpr (Step::kDecrypts) WalkDecrypting(start, groups);
    return Step::Out(lanes_.back().state);
  }

  // How many lanes a parallel walk has; 0 when the data is too short to be worth them.
  static int64_t LaneCount(const PassContext& c) {
    const int64_t lanes = int64_t{c.threads} * c.options.groups_per_thread * Step::kLanes;
    const bool worth =
        c.threads > 1 && c.size >= c.options.parallel_min_bytes && c.size >= lanes * kMinLane;
    return worth ? lanes : 0;
  }
  void SetLanes(int64_t count) { lanes_ = CutIntoLanes(c_.size, count); }

 private:
  void WalkEncrypting(uint32_t start, int64_t groups) {
    Lane& first = lanes_.front();
    if (start != kUnknownTable) {
      first.state = Step::In(start);
      first.known = true;
      first.merged_at = first.begin;
    }
    c_.progress.ForEach(c_.threads, groups, [this](int64_t group) {
      Lane* lanes = Group(group);
      for (int l = 0; l < Step::kLanes; ++l) {
        if (!lanes[l].known) Converge(lanes[l]);
      }
      WalkGroup(lanes);
    });
    // From an unknown start the first lane's prefix waits for its table: every other lane's
    // follows from the lane before it.
    if (start == kUnknownTable) {
      *c_.pending = first.known ? first.merged_at : -1;
      if (!first.known) return;  // nothing is known: the caller walks again
    }
    FixPrefixes();
    c_.progress.Report();
  }

  void WalkDecrypting(uint32_t start, int64_t groups) {
    c_.progress.ForEach(c_.threads, groups, [this](int64_t group) {
      Lane* lanes = Group(group);
      for (int l = 0; l < Step::kLanes; ++l) lanes[l].byte_sum = Sum(lanes[l]);
    });
    AssignStarts<Step>(lanes_, start, c_.tables.TableCount());
    c_.progress.ForEach(c_.threads, groups, [this](int64_t group) { WalkGroup(Group(group)); });
    c_.progress.Report();
  }

  uint8_t* At(int64_t w) const {
    return kWalk == Walk::kUpward ? c_.data + w : c_.data + (c_.size - 1 - w);
  }
  Lane* Group(int64_t group) { return &lanes_[static_cast<size_t>(group * Step::kLanes)]; }

  // Walks n bytes of the lane from its cursor.
  void Advance(Lane& lane, int64_t n) {
    if constexpr (Step::kLanes == 1 && std::is_same_v<Step, VectorDecryptSpan>) {
      // The stretch's lowest address: where it begins going up, where it ends going down.
      uint8_t* low = kWalk == Walk::kUpward ? At(lane.cursor) : At(lane.cursor + n - 1);
      lane.state = DecryptInVectors(low, n, kWalk, step_.inverse, step_.count, lane.state);
    } else {
      uint8_t* const start[1] = {At(lane.cursor)};
      Lockstep<kWalk, 1>(start, n, &lane.state, step_);
    }
    lane.cursor += n;
  }

  // Walks one lane up to stop, in stretches between looks at the progress.
  void WalkAlone(Lane& lane, int64_t stop, int64_t stretch) {
    while (lane.cursor < stop && !c_.progress.Cancelled()) {
      const int64_t n = std::min(stretch, stop - lane.cursor);
      Advance(lane, n);
      c_.progress.Add(n);
    }
  }

  // Walks a group's lanes whose state is known to their ends: together over the stretch that all
  // of them still have, then each alone.
  void WalkGroup(Lane* lanes) {
    if constexpr (Step::kLanes > 1) {
      const bool all_known =
          std::all_of(lanes, lanes + Step::kLanes, [](const Lane& lane) { return lane.known; });
      if (all_known) {
        int64_t common = INT64_MAX;
        for (int l = 0; l < Step::kLanes; ++l) {
          common = std::min(common, lanes[l].end - lanes[l].cursor);
        }
        for (int64_t done = 0; done < common && !c_.progress.Cancelled();) {
          const int64_t n = std::min(kChunk, common - done);
          uint8_t* starts[Step::kLanes];
          uint32_t states[Step::kLanes];
          for (int l = 0; l < Step::kLanes; ++l) {
            starts[l] = At(lanes[l].cursor);
            states[l] = lanes[l].state;
          }
          Lockstep<kWalk, Step::kLanes>(starts, n, states, step_);
          for (int l = 0; l < Step::kLanes; ++l) {
            lanes[l].cursor += n;
            lanes[l].state = states[l];
          }
          done += n;
          c_.progress.Add(n * Step::kLanes);
        }
      }
    }
    for (int l = 0; l < Step::kLanes; ++l) {
      if (lanes[l].known) WalkAlone(lanes[l], lanes[l].end, kChunk);
    }
  }

  // Follows every candidate table from the lane's first byte until they merge into one.
  void Converge(Lane& lane) {
    const uint32_t count = c_.tables.TableCount();
    std::vector<uint32_t> current(count);
    std::vector<uint32_t> next;
    std::vector<uint32_t> seen(count, 0);
    for (uint32_t t = 0; t < count; ++t) current[t] = Step::In(t);
    next.reserve(count);
    const int64_t length = lane.end - lane.begin;
    const int64_t budget = std::min(kConvergenceWorkCap, kConvergenceWorkPerByte * length);
    const int64_t limit = std::min(c_.options.convergence_limit, length);
    int64_t work = 0;
    int64_t p = 0;
    for (; p < limit && current.size() > 1; ++p) {
      if (work > budget || c_.progress.Cancelled()) return;
      const uint8_t in = *At(lane.begin + p);
      const auto generation = static_cast<uint32_t>(p + 1);
      next.clear();
      for (const uint32_t state : current) {
        uint32_t moved = state;
        step_(in, moved);
        uint32_t& mark = seen[Step::Out(moved)];
        if (mark != generation) {
          mark = generation;
          next.push_back(moved);
        }
      }
      work += static_cast<int64_t>(current.size());
      current.swap(next);
    }
    if (current.size() != 1) return;
    lane.known = true;
    lane.merged_at = lane.cursor = lane.begin + p;
    lane.state = current[0];
  }

  // Once every lane has walked what it could, each lane's first table is its predecessor's last:
  // merged lanes walk again only the bytes before the merge, the others whole.
  void FixPrefixes() {
    for (size_t k = 1; k < lanes_.size(); ++k) {
      Lane& lane = lanes_[k];
      Lane prefix{.begin = lane.begin,
                  .end = lane.known ? lane.merged_at : lane.end,
                  .cursor = lane.begin,
                  .state = lanes_[k - 1].state,
                  .known = true};
      WalkAlone(prefix, prefix.end, kChunk);
      if (!lane.known) lane.state = prefix.state;
    }
  }

  uint64_t Sum(const Lane& lane) const {
    // The sum does not depend on the order, so it runs over positions.
    const int64_t first = kWalk == Walk::kUpward ? lane.begin : c_.size - lane.end;
    return SumBytes(c_.data + first, lane.end - lane.begin);
  }

  const PassContext& c_;
  const Step step_;
  std::vector<Lane> lanes_;
};

template <class Step>
uint32_t RunWalk(const PassContext& context, uint32_t start, Walk walk) {
  auto run = [&](auto walker) {
    const int64_t lanes = decltype(walker)::LaneCount(context);
    if (lanes == 0) return walker.Serial(start);
    walker.SetLanes(lanes);
    return walker.Parallel(start);
  };
  if (walk == Walk::kUpward) return run(LaneWalker<Walk::kUpward, Step>(context));
  return run(LaneWalker<Walk::kDownward, Step>(context));
}

// A single table: the bytes are looked up in pieces, in any order and on every core, since
// nothing carries from one to the next.
void RunSubstitution(const PassContext& c) {
  const int64_t pieces = int64_t{c.threads} * c.options.groups_per_thread;
  const bool parallel =
      c.threads > 1 && c.size >= c.options.parallel_min_bytes && c.size >= pieces * kMinLane;
  auto look_up = [&](int64_t begin, int64_t end, int64_t stretch) {
    for (int64_t at = begin; at < end && !c.progress.Cancelled();) {
      const int64_t n = std::min(stretch, end - at);
      Substitute(c.data + at, c.data + at, n, c.tables.Output(), c.options.vectors);
      at += n;
      c.progress.Add(n);
    }
  };
  if (!parallel) {
    look_up(0, c.size, c.stretch);
    return;
  }
  const std::vector<Lane> spans = CutIntoLanes(c.size, pieces);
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
  const int64_t stretch = report_progress ? kReportEvery : size;
  const PassContext context{data, size, tables, progress, stretch, threads, options, pending};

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
      break;
  }
  return RunWalk<DecryptDirectStep>(context, start, walk);
}

}  // namespace

int EngineOptions::ThreadCount() const {
  // The C library reads /sys for the count at every call.
  static const int cores = static_cast<int>(std::thread::hardware_concurrency());
  return std::max(1, std::min(threads > 0 ? threads : cores, 64));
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

}  // namespace torvek
