// The fast in-place pass: derived tables, interleaved chains, and lanes walked on every core.
//
// A walk is a chain: each byte's table depends on the bytes before it, so one chain runs no faster
// than one dependent load per byte. The walk is therefore cut into lanes, four per core, and the
// lanes of a core are stepped together so that their loads overlap.
//
// Decrypting, the table index is the running sum of the bytes read, so a lane's first table is
// known from the sums of the lanes before it.
//
// Encrypting, the index depends on the bytes written, so a lane cannot know its first table until
// the lane before it ends. It follows every possible index at once instead: with random permutation
// tables the candidates merge into one within a few thousand bytes, after which the lane goes on
// alone, and only that short prefix is walked again once the true index is known. Lanes whose
// candidates do not merge (identical tables never do) are walked after their predecessor.
#include "cipher/pass_engine.h"

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "base/exception.h"

namespace torvek {
namespace {

constexpr int64_t kReportEvery = 1024;
constexpr int kLanesPerThread = 4;
// Above this many tables the next-table table (4 bytes an entry) would leave the caches; the
// direct lookup with one conditional subtraction is then as fast.
constexpr uint32_t kMaxNextTables = 1024;
// Lanes publish progress and look for a cancel once per chunk.
constexpr int64_t kChunk = 1 << 16;
// Following every candidate may cost at most this many steps per byte of the lane, and no more
// than the absolute cap, so keys that never merge waste little before the fallback.
constexpr int64_t kConvergenceWorkPerByte = 4;
constexpr int64_t kConvergenceWorkCap = int64_t{1} << 27;

int32_t Percent(int64_t count, int64_t size, int32_t base) {
  // Division first, then the multiplication, both in double; nearbyint rounds halves to even.
  const double ratio = static_cast<double>(count) / static_cast<double>(size);
  return static_cast<int32_t>(std::nearbyint(ratio * 50.0)) + base;
}

template <bool kForward>
inline uint8_t& At(uint8_t* p, int64_t i) {
  if constexpr (kForward) {
    return p[i];
  } else {
    return p[-i];
  }
}

// One step of a chain: transforms byte b and moves the state. In and Out convert a table index
// to and from the state that the step carries.
struct EncryptNextStep {
  const uint32_t* next;
  static uint32_t In(uint32_t t) { return t << 8; }
  static uint32_t Out(uint32_t s) { return s >> 8; }
  void operator()(uint8_t& b, uint32_t& s) const {
    const uint32_t entry = next[s | b];
    b = static_cast<uint8_t>(entry);
    s = entry & ~0xFFu;
  }
};

// Only for 256 tables or more: then t + out < 2T, and one subtraction reduces it.
struct EncryptDirectStep {
  const uint8_t* key;
  uint32_t count;
  static uint32_t In(uint32_t t) { return t; }
  static uint32_t Out(uint32_t s) { return s; }
  void operator()(uint8_t& b, uint32_t& s) const {
    const uint8_t out = key[(static_cast<size_t>(s) << 8) | b];
    b = out;
    s += out;
    s = s >= count ? s - count : s;
  }
};

// residue[c] is c mod T, looked up off the chain, so that one conditional subtraction reduces
// the index: the chain is an add and a compare, not a load or a division.
struct DecryptStep {
  const uint8_t* inverse;
  const uint32_t* residue;
  uint32_t count;
  static uint32_t In(uint32_t t) { return t; }
  static uint32_t Out(uint32_t s) { return s; }
  void operator()(uint8_t& b, uint32_t& s) const {
    const uint8_t c = b;
    b = inverse[(static_cast<size_t>(s) << 8) | c];
    s += residue[c];
    s = s >= count ? s - count : s;
  }
};

// Steps kLanes chains together for n bytes each; their loads overlap.
template <bool kForward, int kLanes, class Step>
void Lockstep(uint8_t* const* p, int64_t n, uint32_t* state, const Step& step) {
  uint8_t* q[kLanes];
  uint32_t s[kLanes];
  for (int l = 0; l < kLanes; ++l) {
    q[l] = p[l];
    s[l] = state[l];
  }
  // A local copy: the byte stores may alias anything, and would force the step's table pointers
  // to be reloaded from memory after every byte.
  const Step local = step;
  for (int64_t i = 0; i < n; ++i) {
    for (int l = 0; l < kLanes; ++l) local(At<kForward>(q[l], i), s[l]);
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

// Threads joined on every way out; a throw first tells them to stop.
class Workers {
 public:
  explicit Workers(std::atomic<bool>& cancel) : cancel_(cancel) {}
  ~Workers() {
    if (std::uncaught_exceptions() > 0) cancel_.store(true);
    for (auto& thread : threads_) thread.join();
  }
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;
  template <class Fn>
  void Start(Fn fn) {
    threads_.emplace_back(std::move(fn));
  }

 private:
  std::atomic<bool>& cancel_;
  std::vector<std::thread> threads_;
};

struct Lane {
  int64_t begin = 0;  // walk offsets: offset w is position w going up, size - 1 - w going down
  int64_t end = 0;
  int64_t cursor = 0;  // next offset the lane walks
  uint32_t state = 0;  // the step's state at the cursor
  bool known = false;  // the state at the cursor is known without the lanes before
  int64_t merged_at = 0;
};

template <bool kForward, class Step>
class Pass {
 public:
  Pass(uint8_t* data, int64_t size, const PassTables& tables, const Step& step, Reporter& reporter)
      : data_(data), size_(size), tables_(tables), step_(step), reporter_(reporter) {}

  uint32_t Serial(uint32_t start, bool reports) {
    Lane lane{0, size_, 0, Step::In(start), true, 0};
    // Without a hook nothing needs the 1024-byte stops.
    const int64_t stop = reports ? kReportEvery : size_;
    while (lane.cursor < size_) {
      Advance<1>(&lane, std::min(stop, size_ - lane.cursor));
      reporter_.Upto(lane.cursor);
    }
    return Step::Out(lane.state);
  }

  uint32_t Parallel(uint32_t start, int threads, const EngineOptions& options) {
    const int count = threads * kLanesPerThread;
    lanes_.resize(static_cast<size_t>(count));
    for (int k = 0; k < count; ++k) {
      Lane& lane = lanes_[static_cast<size_t>(k)];
      lane.begin = lane.cursor = size_ / count * k;
      lane.end = k + 1 == count ? size_ : size_ / count * (k + 1);
    }
    if (tables_.Encrypt()) {
      OnEveryThread(threads, [&](int thread, bool on_main) {
        for (Lane* lane : LanesOf(thread)) {
          if (lane == &lanes_[0]) {
            lane->state = Step::In(start);
            lane->known = true;
          } else {
            Converge(*lane, options.convergence_limit);
          }
        }
        WalkLanes(thread, on_main);
      });
      WalkPrefixes();
    } else {
      OnEveryThread(threads, [&](int thread, bool) {
        for (Lane* lane : LanesOf(thread)) lane->state = Sum(*lane);
      });
      uint64_t running = start;
      for (Lane& lane : lanes_) {
        const uint64_t sum = lane.state;
        lane.state = static_cast<uint32_t>(running % tables_.TableCount());
        lane.known = true;
        running = lane.state + sum;
      }
      OnEveryThread(threads, [&](int thread, bool on_main) { WalkLanes(thread, on_main); });
    }
    reporter_.Upto(done_.load());
    return Step::Out(lanes_.back().state);
  }

 private:
  uint8_t* PointerAt(int64_t w) const { return kForward ? data_ + w : data_ + (size_ - 1 - w); }

  // Walks n bytes of each of kLanes lanes from their cursors.
  template <int kLanes>
  void Advance(Lane* const* lanes, int64_t n) {
    uint8_t* p[kLanes];
    uint32_t s[kLanes];
    for (int l = 0; l < kLanes; ++l) {
      p[l] = PointerAt(lanes[l]->cursor);
      s[l] = lanes[l]->state;
    }
    Lockstep<kForward, kLanes>(p, n, s, step_);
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
    Workers workers(cancel_);
    for (int thread = 1; thread < threads; ++thread) {
      workers.Start([&, thread] {
        fn(thread, false);
        finished_.fetch_add(1);
      });
    }
    fn(0, true);
    while (finished_.load() < threads - 1) {
      reporter_.Upto(done_.load());
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    finished_.store(0);
  }

  // Walks the thread's lanes whose state is known, up to four at a time in lockstep.
  void WalkLanes(int thread, bool on_main) {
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
      if (count == 4) {
        Advance<4>(open, n);
      } else if (count >= 2) {
        Advance<2>(open, n);
        count = 2;
      } else {
        Advance<1>(open, n);
      }
      done_.fetch_add(n * count);
      if (on_main) reporter_.Upto(done_.load());
    }
  }

  // Once every lane has walked what it could, each lane's start is its predecessor's end: merged
  // lanes redo only the bytes before the merge, the others walk whole.
  void WalkPrefixes() {
    for (size_t k = 1; k < lanes_.size(); ++k) {
      Lane& lane = lanes_[k];
      const int64_t stop = lane.known ? lane.merged_at : lane.end;
      Lane prefix{lane.begin, stop, lane.begin, lanes_[k - 1].state, true, 0};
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
      const uint8_t b = *PointerAt(lane.begin + p);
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
    lane.state = Step::In(current[0]);
  }

  uint32_t Sum(const Lane& lane) const {
    // The sum does not depend on the order, so it runs over positions.
    const int64_t first = kForward ? lane.begin : size_ - lane.end;
    return static_cast<uint32_t>(SumBytes(data_ + first, lane.end - lane.begin) %
                                 tables_.TableCount());
  }

  uint8_t* data_;
  int64_t size_;
  const PassTables& tables_;
  Step step_;
  Reporter& reporter_;
  std::vector<Lane> lanes_;
  std::atomic<int64_t> done_{0};
  std::atomic<int> finished_{0};
  std::atomic<bool> cancel_{false};
};

template <class Step>
uint32_t RunPass(uint8_t* data, int64_t size, const PassTables& tables, const Step& step,
                 uint32_t start, bool forward, Reporter& reporter, bool reports, int threads,
                 const EngineOptions& options) {
  const bool parallel = threads > 1 && size >= options.parallel_min_bytes &&
                        size >= int64_t{threads} * kLanesPerThread;
  auto run = [&](auto pass) {
    return parallel ? pass.Parallel(start, threads, options) : pass.Serial(start, reports);
  };
  if (forward) return run(Pass<true, Step>(data, size, tables, step, reporter));
  return run(Pass<false, Step>(data, size, tables, step, reporter));
}

}  // namespace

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

PassTables::PassTables(const ByteBuffer& key, bool encrypt)
    : encrypt_(encrypt), table_count_(CountTables(key)), key_(key.Data()) {
  const size_t entries = static_cast<size_t>(table_count_) << 8;
  if (encrypt_) {
    if (table_count_ > kMaxNextTables) return;
    next_ = std::make_unique_for_overwrite<uint32_t[]>(entries);
    for (uint32_t t = 0; t < table_count_; ++t) {
      for (uint32_t b = 0; b < 256; ++b) {
        const uint32_t out = key_[(t << 8) | b];
        next_[(t << 8) | b] = (((t + out) % table_count_) << 8) | out;
      }
    }
  } else {
    inverse_ = std::make_unique<uint8_t[]>(entries);  // 0 where no entry matches
    for (size_t t = 0; t < table_count_; ++t) {
      const uint8_t* table = key_ + (t << 8);
      uint8_t* inverse = inverse_.get() + (t << 8);
      // Downwards, so that the smallest matching entry is the one that stays.
      for (int i = 255; i >= 0; --i) inverse[table[i]] = static_cast<uint8_t>(i);
    }
    residue_ = std::make_unique<uint32_t[]>(256);
    for (uint32_t c = 0; c < 256; ++c) residue_[c] = c % table_count_;
  }
}

PassTables::~PassTables() {
  const size_t entries = static_cast<size_t>(table_count_) << 8;
  if (next_) explicit_bzero(next_.get(), entries * sizeof(uint32_t));
  if (inverse_) explicit_bzero(inverse_.get(), entries);
}

uint32_t TransformInPlace(uint8_t* data, int64_t size, const PassTables& tables,
                          int32_t start_index, bool forward, bool first_pass,
                          const ProgressHook& report_progress, const EngineOptions& options) {
  const int64_t count = tables.TableCount();
  const auto start = static_cast<uint32_t>(((int64_t{start_index} % count) + count) % count);
  if (size <= 0) return start;
  Reporter reporter(report_progress, size, first_pass ? 0 : 50);

  int threads =
      options.threads > 0 ? options.threads : static_cast<int>(std::thread::hardware_concurrency());
  threads = std::max(1, std::min(threads, 64));
  const bool reports = static_cast<bool>(report_progress);
  const uint32_t tables_count = tables.TableCount();
  auto run = [&](const auto& step) {
    return RunPass(data, size, tables, step, start, forward, reporter, reports, threads, options);
  };
  if (tables.Encrypt()) {
    if (tables.Next() != nullptr) return run(EncryptNextStep{tables.Next()});
    return run(EncryptDirectStep{tables.Key(), tables_count});
  }
  return run(DecryptStep{tables.Inverse(), tables.Residue(), tables_count});
}

}  // namespace torvek
