// SPDX-License-Identifier: GPL-3.0-or-later
// The fast pass: derived tables, interleaved chains, and lanes walked on every core.
//
// A walk is a chain: each byte's table depends on the bytes before it, so one chain runs no faster
// than one dependent load per byte. The walk is therefore cut into lanes, five or seven per core,
// and the lanes of a core are stepped together so that their loads overlap.
//
// Decrypting, the table index is the running sum of the bytes read, so a lane's first table is
// known from the sums of the lanes before it.
//
// Encrypting, the index depends on the bytes written, so a lane cannot know its first table until
// the lane before it ends. It follows every possible index at once instead: with random permutation
// tables the candidates merge into one within a few hundred bytes, after which the lane goes on
// alone, and only that short prefix is walked again once the true index is known. Lanes whose
// candidates do not merge (identical tables never do) are walked after their predecessor.
//
// With a single table the feedback changes nothing: every byte is looked up on its own, 64 at a
// time where the processor has AVX-512 VBMI.
#include "cipher/pass_engine.h"

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>
#include <type_traits>
#include <vector>

#ifdef __x86_64__
#include <immintrin.h>
#endif

#include "base/exception.h"
#include "cipher/vector_decrypt.h"
#include "cipher/worker_pool.h"

namespace torvek {
namespace {

// The byte-by-byte pass reports after every 1024 bytes; the engine makes the same reports.
constexpr int64_t kReportEvery = 1024;
// Lanes stepped together on one core. A step waits for its table load and the operations around
// it, so more chains in flight keep the core busier, until their states and pointers no longer
// fit in the registers and spill. Tables that stay in the L1 cache make short waits, and five
// lanes are best; larger ones wait on the L2 cache, and seven spill but still gain. One thread,
// ns a byte: 12 tables 0.49 / 0.47 / 0.79 with 4 / 5 / 6 lanes; 200 tables 0.90 / 0.74 / 0.67 /
// 0.67 with 4 / 5 / 6 / 7.
constexpr int kLanesNearTables = 5;
constexpr int kLanesFarTables = 7;
// Tables (a 16-bit next index and a byte of replacement per entry) up to this size stay in the
// 48 KiB L1 cache with room for the data: 64 tables make 48 KiB of them.
constexpr uint32_t kMaxNearTables = 64;
// Up to this many tables the next table index comes from a table of its own; above it that
// table (2 bytes an entry, 512 KiB at 1024 tables) leaves the L2 cache, and the direct step, a
// load and one conditional subtraction, is as fast.
constexpr uint32_t kMaxCombinedTables = 1024;
// Up to 256 tables the next table index fits in a byte: half the cache of 16-bit entries, which
// at 200 tables turns L2 misses into L1 hits (0.67 against 0.84 ns a byte).
constexpr uint32_t kMaxNarrowTables = 256;
static_assert(kMaxCombinedTables >= 256,
              "the direct steps reduce the table index plus a byte with one subtraction, which "
              "needs at least 256 tables");
// Lanes publish progress and look for a cancel once per chunk: 64 KiB is about 30 us of work.
constexpr int64_t kChunk = 1 << 16;
// Following every candidate may cost at most this many steps per byte of the lane, and no more
// than the absolute cap, so keys that never merge waste little before the fallback: at most about
// four walks of the lane, and 2^27 steps (about 0.1 s) in all. Random tables merge long before:
// within a few hundred bytes even at 200 tables.
constexpr int64_t kConvergenceWorkPerByte = 4;
constexpr int64_t kConvergenceWorkCap = int64_t{1} << 27;
// While its own lanes are done the calling thread wakes this often to pass on progress: more
// often than the window handles events (15 ms).
constexpr std::chrono::milliseconds kReportInterval{5};

int32_t Percent(int64_t count, int64_t size, int32_t base) {
  // Division first, then the multiplication, both in double; nearbyint rounds halves to even.
  const double ratio = static_cast<double>(count) / static_cast<double>(size);
  return static_cast<int32_t>(std::nearbyint(ratio * 50.0)) + base;
}

// Byte i of a walk: position i going up, position -i from the walk's first byte going down.
template <Walk kWalk>
inline int64_t Step(int64_t i) {
  if constexpr (kWalk == Walk::kUpward) {
    return i;
  } else {
    return -i;
  }
}

// One step of a chain: transforms byte `in` and moves the state, the table index. In and Out
// convert a table index to and from the state that the step carries.
//
// For tables that stay in the L1 cache the state is the table index shifted left by 8, and the
// tables are indexed from a base that already holds the byte read (table + in): the chain from one
// byte's table to the next is then a single load with nothing around it (12 tables, 64 MiB, both
// passes: 8% faster than the shift and the or that the other steps need).
struct NearStep {
  const uint16_t* next;  // the next table index shifted left by 8
  const uint8_t* output;
  static uint32_t In(uint32_t t) { return t << 8; }
  static uint32_t Out(uint32_t s) { return s >> 8; }
  uint8_t operator()(uint8_t in, uint32_t& s) const {
    const uint8_t out = (output + in)[s];
    s = (next + in)[s];
    return out;
  }
};

// The tables that leave the L1 cache are made as small as can be: a byte for the next index up to
// 256 tables, which at 200 tables turns L2 misses into L1 hits.
template <class Next>
struct TableStep {
  const Next* next;
  const uint8_t* output;
  static uint32_t In(uint32_t t) { return t; }
  static uint32_t Out(uint32_t s) { return s; }
  uint8_t operator()(uint8_t in, uint32_t& s) const {
    const size_t at = (static_cast<size_t>(s) << 8) | in;
    s = next[at];
    return output[at];
  }
};

// Only for 256 tables or more (see the static_assert): then t + out < 2T, and one subtraction
// reduces it.
struct EncryptDirectStep {
  const uint8_t* key;
  uint32_t count;
  static uint32_t In(uint32_t t) { return t; }
  static uint32_t Out(uint32_t s) { return s; }
  uint8_t operator()(uint8_t in, uint32_t& s) const {
    const uint8_t out = key[(static_cast<size_t>(s) << 8) | in];
    s += out;
    s = s >= count ? s - count : s;
    return out;
  }
};

// Decrypting, the next table follows from the byte read, not from a table: the chain is an add
// and one conditional subtraction, with the loads off it. residue[c] is (c mod T) << 8 and the
// state the table index shifted left by 8, so that the byte read indexes the inverse tables from
// their base. Beyond 64 tables, where a table load on the chain waits for the L2 cache, this is
// faster than the table steps (200 tables: 0.86 against 0.95 ns a byte, five lanes).
struct DecryptStep {
  const uint8_t* inverse;
  const uint32_t* residue;
  uint32_t limit;  // T << 8
  static uint32_t In(uint32_t t) { return t << 8; }
  static uint32_t Out(uint32_t s) { return s >> 8; }
  uint8_t operator()(uint8_t in, uint32_t& s) const {
    const uint8_t out = (inverse + in)[s];
    const uint32_t moved = s + residue[in];
    s = moved >= limit ? moved - limit : moved;
    return out;
  }
};

// Steps kLanes chains together for n bytes each, in place; their loads overlap.
template <Walk kWalk, int kLanes, class StepFn>
void Lockstep(uint8_t* const* data, int64_t n, uint32_t* state, const StepFn& step) {
  uint8_t* p[kLanes];
  uint32_t s[kLanes];
  for (int l = 0; l < kLanes; ++l) {
    p[l] = data[l];
    s[l] = state[l];
  }
  // A local copy: the byte stores may alias anything, and would force the step's table pointers
  // to be reloaded from memory after every byte.
  const StepFn local = step;
  for (int64_t i = 0; i < n; ++i) {
    // Unrolled by hand of the compiler: left as a loop, the states live on the stack and every
    // step waits for a store to be read back (0.59 against 1.20 ns a byte, four lanes).
#pragma GCC unroll 16
    for (int l = 0; l < kLanes; ++l) {
      uint8_t& b = p[l][Step<kWalk>(i)];
      b = local(b, s[l]);
    }
  }
  for (int l = 0; l < kLanes; ++l) state[l] = s[l];
}

// The byte sum runs at memory speed with SSE2's sum of absolute differences; a plain loop
// widening each byte took half of a decrypting pass.
uint64_t SumBytes(const uint8_t* p, int64_t n) {
  uint64_t sum = 0;
  int64_t i = 0;
#ifdef __SSE2__
  __m128i total = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    total = _mm_add_epi64(total, _mm_sad_epu8(bytes, _mm_setzero_si128()));
  }
  sum = static_cast<uint64_t>(_mm_cvtsi128_si64(total)) +
        static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(total, total)));
#endif
  for (; i < n; ++i) sum += p[i];
  return sum;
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

// A single table: no chain at all, every byte looked up on its own.
void SubstituteScalar(const uint8_t* source, uint8_t* dest, int64_t n, const uint8_t* table) {
  for (int64_t i = 0; i < n; ++i) dest[i] = table[source[i]];
}

#ifdef __x86_64__
// Two 128-entry lookups (vpermi2b) and a blend on the top bit give 64 replacements: about 30
// times the scalar loop.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void SubstituteVbmi(const uint8_t* source,
                                                                           uint8_t* dest, int64_t n,
                                                                           const uint8_t* table) {
  const __m512i t0 = _mm512_loadu_si512(table);
  const __m512i t1 = _mm512_loadu_si512(table + 64);
  const __m512i t2 = _mm512_loadu_si512(table + 128);
  const __m512i t3 = _mm512_loadu_si512(table + 192);
  int64_t i = 0;
  for (; i + 64 <= n; i += 64) {
    const __m512i x = _mm512_loadu_si512(source + i);
    const __m512i low = _mm512_permutex2var_epi8(t0, x, t1);
    const __m512i high = _mm512_permutex2var_epi8(t2, x, t3);
    _mm512_storeu_si512(dest + i, _mm512_mask_blend_epi8(_mm512_movepi8_mask(x), low, high));
  }
  SubstituteScalar(source + i, dest + i, n - i, table);
}

bool HasVbmi() {
  static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                          __builtin_cpu_supports("avx512vbmi");
  return has;
}
#endif

void Substitute(const uint8_t* source, uint8_t* dest, int64_t n, const uint8_t* table,
                bool vectors) {
#ifdef __x86_64__
  if (vectors && HasVbmi()) {
    SubstituteVbmi(source, dest, n, table);
    return;
  }
#endif
  SubstituteScalar(source, dest, n, table);
}

struct Lane {
  int64_t begin = 0;  // walk offsets: offset w is position w going up, size - 1 - w going down
  int64_t end = 0;
  int64_t cursor = 0;  // next offset the lane walks
  uint32_t state = 0;  // the step's state at the cursor
  bool known = false;  // the state at the cursor is known without the lanes before
  int64_t merged_at = 0;
  uint64_t byte_sum =
      0;  // decrypting: the sum of the lane's bytes, which moves the next lane's start
};

template <Walk kWalk, class StepFn, int kLanesPerThread>
class Pass {
 public:
  Pass(uint8_t* data, int64_t size, const PassTables& tables, const StepFn& step,
       Reporter& reporter)
      : data_(data), size_(size), tables_(tables), step_(step), reporter_(reporter) {}

  uint32_t Serial(uint32_t start, bool reports) {
    Lane lane{.begin = 0, .end = size_, .cursor = 0, .state = StepFn::In(start), .known = true};
    // Without a hook nothing needs the 1024-byte stops.
    const int64_t stop = reports ? kReportEvery : size_;
    while (lane.cursor < size_) {
      Advance<1>(&lane, std::min(stop, size_ - lane.cursor));
      reporter_.Upto(lane.cursor);
    }
    return StepFn::Out(lane.state);
  }

  uint32_t Parallel(uint32_t start, int threads, const EngineOptions& options) {
    const int count = threads * kLanesPerThread;
    lanes_.resize(static_cast<size_t>(count));
    for (int k = 0; k < count; ++k) {
      Lane& lane = lanes_[static_cast<size_t>(k)];
      lane.begin = lane.cursor = size_ / count * k;
      lane.end = k + 1 == count ? size_ : size_ / count * (k + 1);
    }
    if (tables_.Direction() == CipherDirection::kEncrypt) {
      OnEveryThread(threads, [&](int thread) {
        for (Lane* lane : LanesOf(thread)) {
          if (lane == &lanes_[0]) {
            lane->state = StepFn::In(start);
            lane->known = true;
          } else {
            Converge(*lane, options.convergence_limit);
          }
        }
        WalkLanes(thread);
      });
      WalkPrefixes();
    } else {
      OnEveryThread(threads, [&](int thread) {
        for (Lane* lane : LanesOf(thread)) lane->byte_sum = Sum(*lane);
      });
      uint64_t running = start;
      for (Lane& lane : lanes_) {
        const auto index = static_cast<uint32_t>(running % tables_.TableCount());
        lane.state = StepFn::In(index);
        lane.known = true;
        running = index + lane.byte_sum % tables_.TableCount();
      }
      OnEveryThread(threads, [&](int thread) { WalkLanes(thread); });
    }
    reporter_.Upto(done_.load());
    return StepFn::Out(lanes_.back().state);
  }

 private:
  uint8_t* At(int64_t w) const {
    return kWalk == Walk::kUpward ? data_ + w : data_ + (size_ - 1 - w);
  }

  // Walks n bytes of each of kLanes lanes from their cursors.
  template <int kLanes>
  void Advance(Lane* const* lanes, int64_t n) {
    uint8_t* p[kLanes];
    uint32_t s[kLanes];
    for (int l = 0; l < kLanes; ++l) {
      p[l] = At(lanes[l]->cursor);
      s[l] = lanes[l]->state;
    }
    Lockstep<kWalk, kLanes>(p, n, s, step_);
    for (int l = 0; l < kLanes; ++l) {
      lanes[l]->cursor += n;
      lanes[l]->state = s[l];
    }
  }
  template <int kLanes>
  void Advance(Lane* lane, int64_t n) {
    Lane* const lanes[1] = {lane};
    Advance<kLanes>(lanes, n);
  }

  std::vector<Lane*> LanesOf(int thread) {
    std::vector<Lane*> lanes(kLanesPerThread);
    for (int l = 0; l < kLanesPerThread; ++l) {
      lanes[static_cast<size_t>(l)] =
          &lanes_[static_cast<size_t>(thread) * kLanesPerThread + static_cast<size_t>(l)];
    }
    return lanes;
  }

  // Thread 0 is the calling thread, which also makes every report.
  template <class Fn>
  void OnEveryThread(int threads, Fn fn) {
    WorkerPool::Shared().Run(
        threads, [&](int thread) { fn(thread); }, [&] { reporter_.Upto(done_.load()); },
        kReportInterval, [&] { cancel_.store(true); });
  }

  // Walks the thread's lanes whose state is known, all of them in lockstep where it can.
  void WalkLanes(int thread) {
    const std::vector<Lane*> mine = LanesOf(thread);
    for (;;) {
      if (cancel_.load(std::memory_order_relaxed)) return;
      Lane* open[kLanesPerThread];
      int count = 0;
      int64_t n = kChunk;
      for (Lane* lane : mine) {
        if (lane->known && lane->cursor < lane->end) {
          open[count++] = lane;
          n = std::min(n, lane->end - lane->cursor);
        }
      }
      if (count == 0) return;
      // The widest group that the open lanes fill; the others wait for the next round.
      if (count == kLanesPerThread) {
        Advance<kLanesPerThread>(open, n);
      } else if (count >= 4) {
        Advance<4>(open, n);
        count = 4;
      } else if (count >= 2) {
        Advance<2>(open, n);
        count = 2;
      } else {
        Advance<1>(open, n);
      }
      done_.fetch_add(n * count);
      if (thread == 0) reporter_.Upto(done_.load());
    }
  }

  // Once every lane has walked what it could, each lane's start is its predecessor's end: merged
  // lanes redo only the bytes before the merge, the others walk whole.
  void WalkPrefixes() {
    for (size_t k = 1; k < lanes_.size(); ++k) {
      Lane& lane = lanes_[k];
      const int64_t stop = lane.known ? lane.merged_at : lane.end;
      Lane prefix{.begin = lane.begin,
                  .end = stop,
                  .cursor = lane.begin,
                  .state = lanes_[k - 1].state,
                  .known = true};
      while (prefix.cursor < stop) {
        const int64_t n = std::min(kChunk, stop - prefix.cursor);
        Advance<1>(&prefix, n);
        done_.fetch_add(n);
        reporter_.Upto(done_.load());
      }
      if (!lane.known) lane.state = prefix.state;
    }
  }

  // Follows every candidate table index from the lane's first byte until they merge into one.
  void Converge(Lane& lane, int64_t limit) {
    const uint32_t count = tables_.TableCount();
    const uint8_t* key = tables_.Key();
    std::vector<uint32_t> current(count);
    std::vector<uint32_t> next;
    std::vector<uint32_t> seen(count, 0);
    for (uint32_t i = 0; i < count; ++i) current[i] = i;
    next.reserve(count);
    const int64_t length = lane.end - lane.begin;
    const int64_t budget = std::min(kConvergenceWorkCap, kConvergenceWorkPerByte * length);
    int64_t work = 0;
    for (int64_t p = 0; p < std::min(limit, length); ++p) {
      if (current.size() == 1) break;
      if (work > budget || cancel_.load(std::memory_order_relaxed)) return;
      const uint8_t b = *At(lane.begin + p);
      const auto generation = static_cast<uint32_t>(p + 1);
      next.clear();
      for (const uint32_t t : current) {
        const auto moved = static_cast<uint32_t>((uint64_t{t} + key[(size_t{t} << 8) | b]) % count);
        if (seen[moved] != generation) {
          seen[moved] = generation;
          next.push_back(moved);
        }
      }
      work += static_cast<int64_t>(current.size());
      current.swap(next);
      lane.merged_at = p + 1;
    }
    if (current.size() != 1) return;
    lane.known = true;
    lane.merged_at += lane.begin;
    lane.cursor = lane.merged_at;
    lane.state = StepFn::In(current[0]);
  }

  uint64_t Sum(const Lane& lane) const {
    // The sum does not depend on the order, so it runs over positions.
    const int64_t first = kWalk == Walk::kUpward ? lane.begin : size_ - lane.end;
    return SumBytes(data_ + first, lane.end - lane.begin);
  }

  uint8_t* data_;
  int64_t size_;
  const PassTables& tables_;
  StepFn step_;
  Reporter& reporter_;
  std::vector<Lane> lanes_;
  std::atomic<int64_t> done_{0};
  std::atomic<bool> cancel_{false};
};

template <int kLanes, class StepFn>
uint32_t RunPass(uint8_t* data, int64_t size, const PassTables& tables, const StepFn& step,
                 uint32_t start, Walk walk, Reporter& reporter, bool reports, int threads,
                 const EngineOptions& options) {
  const bool parallel =
      threads > 1 && size >= options.parallel_min_bytes && size >= int64_t{threads} * kLanes;
  auto run = [&](auto pass) {
    return parallel ? pass.Parallel(start, threads, options) : pass.Serial(start, reports);
  };
  if (walk == Walk::kUpward) {
    return run(Pass<Walk::kUpward, StepFn, kLanes>(data, size, tables, step, reporter));
  }
  return run(Pass<Walk::kDownward, StepFn, kLanes>(data, size, tables, step, reporter));
}

// A single table: the bytes are looked up in stretches between the report points, in any order,
// since nothing carries from one to the next.
uint32_t RunSubstitution(uint8_t* data, int64_t size, const uint8_t* table, Reporter& reporter,
                         bool reports, bool vectors) {
  const int64_t stretch = reports ? kReportEvery : size;
  for (int64_t done = 0; done < size;) {
    const int64_t n = std::min(stretch, size - done);
    Substitute(data + done, data + done, n, table, vectors);
    done += n;
    reporter.Upto(done);
  }
  return 0;
}

// Decrypting with a few tables: a span a thread, each walked in vectors from a first table that the
// sums of the spans before it give.
uint32_t RunVectorDecrypt(uint8_t* data, int64_t size, const PassTables& tables, uint32_t start,
                          Walk walk, Reporter& reporter, bool reports, int threads,
                          const EngineOptions& options) {
  const uint32_t count = tables.TableCount();
  const int parts = threads > 1 && size >= options.parallel_min_bytes ? threads : 1;
  std::vector<int64_t> bounds(static_cast<size_t>(parts) + 1);
  for (int k = 0; k < parts; ++k) bounds[static_cast<size_t>(k)] = size / parts * k;
  bounds.back() = size;
  // The bytes from walk offset begin to end, as positions.
  auto span = [&](int64_t begin, int64_t end) {
    return walk == Walk::kUpward ? data + begin : data + (size - end);
  };
  std::vector<uint32_t> states(static_cast<size_t>(parts), start);
  std::atomic<int64_t> done{0};
  std::atomic<bool> cancel{false};
  // Stretches between the stops: the report points when one thread walks all with a hook,
  // otherwise a chunk between looks at the cancel flag.
  const int64_t stretch = parts == 1 && reports ? kReportEvery : kChunk;
  auto walk_part = [&](int k) {
    const auto part = static_cast<size_t>(k);
    for (int64_t w = bounds[part]; w < bounds[part + 1];) {
      if (cancel.load(std::memory_order_relaxed)) return;
      const int64_t n = std::min(stretch, bounds[part + 1] - w);
      states[part] =
          DecryptInVectors(span(w, w + n), n, walk, tables.Output(), count, states[part]);
      w += n;
      done.fetch_add(n);
      if (k == 0) reporter.Upto(done.load());
    }
  };
  if (parts == 1) {
    walk_part(0);
    return states[0];
  }
  auto run = [&](const std::function<void(int)>& part) {
    WorkerPool::Shared().Run(
        parts, part, [&] { reporter.Upto(done.load()); }, kReportInterval,
        [&] { cancel.store(true); });
  };
  std::vector<uint64_t> sums(static_cast<size_t>(parts), 0);
  run([&](int k) {
    const auto part = static_cast<size_t>(k);
    // The last span's sum moves no start.
    if (k + 1 < parts)
      sums[part] = SumBytes(span(bounds[part], bounds[part + 1]), bounds[part + 1] - bounds[part]);
  });
  for (size_t k = 1; k < states.size(); ++k) {
    states[k] = static_cast<uint32_t>((states[k - 1] + sums[k - 1] % count) % count);
  }
  run(walk_part);
  reporter.Upto(done.load());
  return states.back();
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

uint32_t CountTables(const ByteBuffer& key) {
  const int64_t count = key.Size() / 256;
  if (count == 0) {
    throw Exception(
        Format("The key stream holds %lld bytes, fewer than one 256-byte substitution table.",
               static_cast<long long>(key.Size())));
  }
  if (count > INT32_MAX) throw EOutOfMemory();
  return static_cast<uint32_t>(count);
}

PassTables::PassTables(const ByteBuffer& key, CipherDirection direction)
    : direction_(direction), table_count_(CountTables(key)), key_(key.Data()) {
  const bool encrypt = direction_ == CipherDirection::kEncrypt;
  const size_t entries = static_cast<size_t>(table_count_) << 8;
  // Decrypting looks a byte up backwards: the smallest matching entry, 0 where none matches.
  // Filled downwards, so that the smallest matching entry is the one that stays.
  auto inverse_of = [&](uint32_t t, uint8_t* inverse) {
    std::memset(inverse, 0, 256);
    const uint8_t* table = key_ + (size_t{t} << 8);
    for (int i = 255; i >= 0; --i) inverse[table[i]] = static_cast<uint8_t>(i);
  };
  if (table_count_ == 1) {
    form_ = Form::kSubstitution;
    substitution_ = std::make_unique<uint8_t[]>(256);
    if (encrypt) {
      std::memcpy(substitution_.get(), key_, 256);
    } else {
      inverse_of(0, substitution_.get());
    }
    return;
  }
  // Decrypting beyond the near tables, DecryptStep needs no next table.
  if (table_count_ <= (encrypt ? kMaxCombinedTables : kMaxNearTables)) {
    output_ = std::make_unique_for_overwrite<uint8_t[]>(entries);
    auto fill = [&](auto* next) {
      for (uint32_t t = 0; t < table_count_; ++t) {
        uint8_t* out = output_.get() + (t << 8);
        if (encrypt) {
          std::memcpy(out, key_ + (t << 8), 256);
        } else {
          inverse_of(t, out);
        }
        for (uint32_t in = 0; in < 256; ++in) {
          const uint32_t cipher = encrypt ? out[in] : in;
          next[(t << 8) | in] =
              static_cast<std::remove_pointer_t<decltype(next)>>((t + cipher) % table_count_);
        }
      }
    };
    if (table_count_ <= kMaxNearTables) {
      form_ = Form::kNear;
      next16_ = std::make_unique_for_overwrite<uint16_t[]>(entries);
      fill(next16_.get());
      for (size_t e = 0; e < entries; ++e) next16_[e] = static_cast<uint16_t>(next16_[e] << 8);
    } else if (table_count_ <= kMaxNarrowTables) {
      form_ = Form::kNarrow;
      next8_ = std::make_unique_for_overwrite<uint8_t[]>(entries);
      fill(next8_.get());
    } else {
      form_ = Form::kWide;
      next16_ = std::make_unique_for_overwrite<uint16_t[]>(entries);
      fill(next16_.get());
    }
    return;
  }
  form_ = Form::kDirect;
  if (encrypt) return;
  inverse_ = std::make_unique<uint8_t[]>(entries);
  for (uint32_t t = 0; t < table_count_; ++t) inverse_of(t, inverse_.get() + (size_t{t} << 8));
  residue_ = std::make_unique<uint32_t[]>(256);
  for (uint32_t c = 0; c < 256; ++c) residue_[c] = (c % table_count_) << 8;
}

PassTables::~PassTables() {
  const size_t entries = static_cast<size_t>(table_count_) << 8;
  if (substitution_) explicit_bzero(substitution_.get(), 256);
  if (output_) explicit_bzero(output_.get(), entries);
  if (next8_) explicit_bzero(next8_.get(), entries);
  if (next16_) explicit_bzero(next16_.get(), entries * sizeof(uint16_t));
  if (inverse_) explicit_bzero(inverse_.get(), entries);
}

uint32_t TransformInPlace(uint8_t* data, int64_t size, const PassTables& tables,
                          int32_t start_index, Walk walk, PassNumber number,
                          const ProgressHook& report_progress, const EngineOptions& options) {
  const int64_t count = tables.TableCount();
  const auto start = static_cast<uint32_t>(((int64_t{start_index} % count) + count) % count);
  if (size <= 0) return start;
  Reporter reporter(report_progress, size, number == PassNumber::kFirst ? 0 : 50);
  const bool reports = static_cast<bool>(report_progress);
  if (tables.StepForm() == PassTables::Form::kSubstitution) {
    return RunSubstitution(data, size, tables.Substitution(), reporter, reports, options.vectors);
  }

  int threads =
      options.threads > 0 ? options.threads : static_cast<int>(std::thread::hardware_concurrency());
  threads = std::max(1, std::min(threads, 64));
  if (options.vectors && tables.Direction() == CipherDirection::kDecrypt &&
      tables.Output() != nullptr && CanDecryptInVectors(tables.TableCount())) {
    return RunVectorDecrypt(data, size, tables, start, walk, reporter, reports, threads, options);
  }
  auto run = [&](const auto& step) {
    if (tables.TableCount() <= kMaxNearTables) {
      return RunPass<kLanesNearTables>(data, size, tables, step, start, walk, reporter, reports,
                                       threads, options);
    }
    return RunPass<kLanesFarTables>(data, size, tables, step, start, walk, reporter, reports,
                                    threads, options);
  };
  switch (tables.StepForm()) {
    case PassTables::Form::kNear:
      return run(NearStep{tables.Next16(), tables.Output()});
    case PassTables::Form::kNarrow:
      return run(TableStep<uint8_t>{tables.Next8(), tables.Output()});
    case PassTables::Form::kWide:
      return run(TableStep<uint16_t>{tables.Next16(), tables.Output()});
    default:
      break;
  }
  if (tables.Direction() == CipherDirection::kEncrypt) {
    return run(EncryptDirectStep{tables.Key(), tables.TableCount()});
  }
  // Its chain waits for no table, so five lanes are enough, as for near tables.
  return RunPass<kLanesNearTables>(
      data, size, tables, DecryptStep{tables.Inverse(), tables.Residue(), tables.TableCount() << 8},
      start, walk, reporter, reports, threads, options);
}

}  // namespace torvek
