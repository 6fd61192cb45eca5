// SPDX-License-Identifier: GPL-3.0-or-later
// The walks of the pass engine: lanes of one walk stepped together on a core, in groups handed out
// to the threads. Included only by the files that instantiate RunWalk (lane_walks_*.cpp), each for
// its own steps.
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
// Over a repeat (a run of one byte value, or what a first pass made of one) the
// candidates follow the cycles that the tables make and never become one; a lane does not follow
// them through it but starts afresh after it, and the walks that cross such a repeat find the
// cycle and copy what it gives (repeats.h).
#pragma once

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/check.h"
#include "cipher/chain.h"
#include "cipher/gather_decrypt.h"
#include "cipher/pass_steps.h"
#include "cipher/repeats.h"
#include "cipher/vector_decrypt.h"
#include "cipher/walk_context.h"

namespace torvek {

// Following every candidate may cost at most this many steps per byte of the lane, and no more
// than the absolute cap, so keys that never merge waste little before the fallback: at most about
// four walks of the lane, and 2^27 steps (about 0.1 s) in all. Random tables merge long before:
// within a few hundred bytes even at 200 tables.
inline constexpr int64_t kConvergenceWorkPerByte = 4;
inline constexpr int64_t kConvergenceWorkCap = int64_t{1} << 27;
// Candidates that stay as many for this long, or T^2 / kStallPerTableSquared bytes with T tables,
// are taken never to become fewer: random permutation tables make all of them one within a few
// hundred bytes at 200 tables, about 6,000 at 4,000 and 250,000 at 66,000 (medians; the longest
// of twenty: 18,000 and 590,000).
inline constexpr int64_t kMinStall = 64 << 10;
inline constexpr int64_t kStallPerTableSquared = 2048;
// A walk that may meet a repeat looks for one this often: about 1% of the bytes walked
// by a chain is read again to find none.
inline constexpr int64_t kRepeatProbeEvery = 16 << 10;
// Below this many bytes in all, the prefixes of the lanes are walked on the calling thread.
inline constexpr int64_t kPrefixesWorthThreads = 256 << 10;

// Bytes that a lane which is done steps through while the others of its group go on: stepping it
// costs less than leaving the others' loads without company.
inline uint8_t* IdleLaneBytes() {
  alignas(64) thread_local uint8_t bytes[kChunk];
  return bytes;
}

// The steps that following every candidate of a lane takes, a table: about 30 (66,000 tables:
// 2 million).
inline constexpr int64_t kConvergencePerTable = 32;
// The bytes a lane may spend converging: see EngineOptions::convergence_limit.
inline int64_t ConvergenceLimit(const PassContext& c) {
  if (c.options.convergence_limit > 0) return c.options.convergence_limit;
  const int64_t count = c.tables.TableCount();
  return std::max(int64_t{1} << 20, count * count / 2048);
}

// Candidates as few as this are followed for the lanes of a group in turn (ConvergeGroup).
inline constexpr size_t kFewCandidates = 16;
// How many candidates ahead a convergence asks for the entries it will read (where the step
// allows it): about what the memory has in flight.
inline constexpr size_t kPrefetchAhead = 16;

// Where the i-th byte of a walk lies from its first: i bytes up going up, i bytes down going down.
template <Walk kWalk>
inline int64_t Offset(int64_t i) {
  if constexpr (kWalk == Walk::kUpward) {
    return i;
  } else {
    return -i;
  }
}

// The first table of each decrypting lane, from the sums of the lanes before it.
template <class Step>
void AssignStarts(std::vector<Lane>& lanes, uint32_t start, const PassTables& tables) {
  const uint32_t count = tables.TableCount();
  uint32_t table = start;
  for (Lane& lane : lanes) {
    lane.state = Step::In(table);
    lane.known = true;
    table = TableAfter(table, lane.byte_sum, count);
  }
}

// Steps kLanes chains together for n bytes each, in place; their loads overlap. Inlined where it
// is used, as it was while the walks had internal linkage: called out of line, the downward walk
// of 200 tables encrypts 10% slower.
template <Walk kWalk, int kLanes, class Step>
[[gnu::always_inline]] inline void Lockstep(uint8_t* const* starts, int64_t n, uint32_t* states,
                                            const Step& step) {
  uint8_t* p[kLanes];
  uint32_t s[kLanes];
  for (int l = 0; l < kLanes; ++l) {
    p[l] = starts[l];
    s[l] = states[l];
  }
  // A local copy: the byte stores may alias anything, and would force the step's table pointers
  // to be reloaded from memory after every byte.
  const Step local = step;
  assert(n >= 0);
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
  explicit LaneWalker(const PassContext& context)
      : c_(context),
        step_(context.tables),
        encrypting_(Step::kEncrypts && context.tables.Direction() == CipherDirection::kEncrypt) {}

  uint32_t Serial(uint32_t start) {
    Lane lane{.base = c_.data,
              .extent = c_.size,
              .begin = 0,
              .end = c_.size,
              .cursor = 0,
              .state = Step::In(start),
              .known = true};
    if (start == kUnknownTable) {
      // A walk from an unknown table tells where its own table became known through pending.
      TORVEK_CHECK(c_.pending != nullptr);
      if constexpr (Step::kEncrypts) {
        lane.known = false;
        Converge(lane);
      }
      *c_.pending = lane.known ? lane.merged_at : -1;
      if (!lane.known) return 0;
    }
    WalkAlone(lane, lane.end, c_.report_step);
    return Step::Out(lane.state);
  }

  uint32_t Parallel(uint32_t start) {
    // The groups walk kLanes lanes each in lockstep: a lane left over would never be walked.
    TORVEK_CHECK(lanes_.size() % Step::kLanes == 0);
    const int64_t groups = static_cast<int64_t>(lanes_.size()) / Step::kLanes;
    if constexpr (Step::kEncrypts) {
      if (encrypting_) {
        WalkEncrypting(start, groups);
        return Step::Out(lanes_.back().state);
      }
    }
    if constexpr (Step::kDecrypts) WalkDecrypting(start, groups);
    return Step::Out(lanes_.back().state);
  }

  // How many lanes a parallel walk has; 0 when the data is too short to be worth them, or when
  // encrypting, too short for the candidates of lanes to merge. A single thread walks a group too:
  // its lanes' loads overlap as they do on many (12 tables, one CPU, both passes: 1.5 against
  // 0.34 GB/s as one chain).
  static int64_t LaneCount(const PassContext& c) {
    const int64_t group = int64_t{c.threads} * Step::kLanes;  // one group a thread
    const bool encrypting = Step::kEncrypts && c.tables.Direction() == CipherDirection::kEncrypt;
    int64_t groups = c.options.GroupsPerThread(c.threads, encrypting ? c.tables.TableCount() : 0);
    if (encrypting) {
      const int64_t count = c.tables.TableCount();
      const int64_t lane = LaneMergeLength(count);
      // Each lane but the first converges, which costs about kConvergencePerTable steps a table,
      // each a load that misses the caches once the tables outgrow them: no more groups than
      // keep that under a tenth of the walk.
      const int64_t balanced =
          std::max<int64_t>(1, c.size / (group * 10 * kConvergencePerTable * count));
      groups = std::min({groups, balanced, c.size / (group * lane)});
    }
    const int64_t lanes = group * groups;
    const bool worth =
        groups > 0 && c.size >= c.options.parallel_min_bytes && c.size >= lanes * kMinLane;
    return worth ? lanes : 0;
  }
  void SetLanes(int64_t count) { lanes_ = CutIntoLanes(c_.data, c_.size, count); }

  // Walks each slice as a lane of its own, in groups of Step::kLanes (see TransformLaneSlices).
  void WalkSlices(std::span<LaneSlice> slices) {
    if constexpr (Step::kEncrypts) {
      const size_t groups = (slices.size() + Step::kLanes - 1) / Step::kLanes;
      lanes_.assign(groups * Step::kLanes, Lane{.known = true});
      for (size_t i = 0; i < slices.size(); ++i) {
        const LaneSlice& slice = slices[i];
        lanes_[i] = {.base = slice.data,
                     .extent = slice.size,
                     .begin = 0,
                     .end = slice.size,
                     .cursor = 0,
                     .state = Step::In(slice.known ? slice.table : 0),
                     .known = slice.known};
      }
      c_.progress.ForEach(c_.threads, static_cast<int64_t>(groups), [this](int64_t group) {
        Lane* lanes = Group(group);
        ConvergeGroup(lanes);
        WalkGroup(lanes);
      });
      for (size_t i = 0; i < slices.size(); ++i) {
        LaneSlice& slice = slices[i];
        const Lane& lane = lanes_[i];
        if (!slice.known) slice.pending = lane.known ? lane.merged_at : slice.size;
        slice.known = lane.known;
        if (lane.known) slice.table = Step::Out(lane.state);
      }
    }
  }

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
      ConvergeGroup(lanes);
      WalkGroup(lanes);
    });
    // From an unknown start the first lane's prefix waits for its table: every other lane's
    // follows from the lane before it.
    if (start == kUnknownTable) {
      TORVEK_CHECK(c_.pending != nullptr);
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
    AssignStarts<Step>(lanes_, start, c_.tables);
    c_.progress.ForEach(c_.threads, groups, [this](int64_t group) { WalkGroup(Group(group)); });
    c_.progress.Report();
  }

  static uint8_t* At(const Lane& lane, int64_t w) {
    return kWalk == Walk::kUpward ? lane.base + w : lane.base + (lane.extent - 1 - w);
  }
  Lane* Group(int64_t group) { return &lanes_[static_cast<size_t>(group * Step::kLanes)]; }

  // Walks n bytes of the lane from its cursor.
  void Advance(Lane& lane, int64_t n) {
    // The repeat's lowest address: where it begins going up, where it ends going down.
    [[maybe_unused]] uint8_t* low =
        kWalk == Walk::kUpward ? At(lane, lane.cursor) : At(lane, lane.cursor + n - 1);
    if constexpr (std::is_same_v<Step, VectorDecryptSpan>) {
      lane.state = DecryptInVectors(low, n, kWalk, step_.inverse, step_.count, lane.state);
    } else if constexpr (std::is_same_v<Step, GatherDecryptSpan>) {
      lane.state = DecryptByGathers(low, n, kWalk, step_.inverse, step_.count, lane.state);
    } else {
      uint8_t* const start[1] = {At(lane, lane.cursor)};
      Lockstep<kWalk, 1>(start, n, &lane.state, step_);
    }
    lane.cursor += n;
  }

  // Walks one lane up to stop, `report_step` bytes between looks at the progress. Encrypting, it
  // looks for repeats as it goes and walks them by their cycle.
  void WalkAlone(Lane& lane, int64_t stop, int64_t report_step) {
    int64_t look_at = lane.cursor;  // where the next look for a repeat is due
    while (lane.cursor < stop && !c_.progress.Cancelled()) {
      int64_t n = std::min(report_step, stop - lane.cursor);
      if constexpr (Step::kEncrypts) {
        if (encrypting_) {
          if (lane.cursor >= look_at) {
            const Repeat repeat =
                FindRepeat(lane.base, lane.extent, kWalk, lane.cursor, stop - lane.cursor);
            if (repeat.length > 0) {
              WalkRepeat(lane, repeat);
              c_.progress.Add(repeat.length);
              continue;  // another may begin where this one ends
            }
            look_at = lane.cursor + kRepeatProbeEvery;
          }
          n = std::min(n, look_at - lane.cursor);
        }
      }
      Advance(lane, n);
      c_.progress.Add(n);
    }
  }

  // Walks a repeat from the lane's cursor. Where the bytes repeat every `period`, the
  // tables at the starts of the periods follow one another as the states of a chain do under one
  // byte value, and come round in a cycle: the repeat is walked a period at a time until a table
  // comes round again (Brent's way of finding a cycle), and from then on every byte is the one a
  // cycle earlier, which is copied; the table after the repeat is read off the cycle.
  void WalkRepeat(Lane& lane, const Repeat& repeat) {
    if constexpr (Step::kEncrypts) {
      const int64_t period = repeat.period;
      // A period's bytes are held on the stack, and the repeat lies within the lane.
      TORVEK_CHECK(period > 0 && period <= kMaxRepeatPeriod && repeat.length >= period &&
                   lane.cursor + repeat.length <= lane.end);
      const int64_t periods = repeat.length / period;
      const int64_t start = lane.cursor;
      const int64_t stop = start + repeat.length;
      // The bytes of a period: the last, partial period is copied over before it is walked.
      uint8_t inputs[kMaxRepeatPeriod];
      for (int64_t i = 0; i < period; ++i) inputs[i] = *At(lane, start + i);
      std::vector<uint32_t> states{lane.state};  // the state at the start of each period walked
      int64_t tortoise = 0;
      int64_t power = 1;
      int64_t k = 0;
      bool cycled = false;
      while (k < periods && !cycled && !c_.progress.Cancelled()) {
        Advance(lane, period);
        ++k;
        states.push_back(lane.state);
        cycled = lane.state == states[static_cast<size_t>(tortoise)];
        if (!cycled && k - tortoise == power) {
          tortoise = k;
          power *= 2;
        }
      }
      if (!cycled) {
        while (lane.cursor < stop && !c_.progress.Cancelled()) {
          Advance(lane, std::min(kChunk, stop - lane.cursor));
        }
        return;
      }
      const int64_t cycle = k - tortoise;
      RepeatBytes(lane.base, lane.extent, kWalk,
                  {.offset = lane.cursor, .count = stop - lane.cursor, .span = cycle * period});
      uint32_t state = states[static_cast<size_t>(tortoise + (periods - tortoise) % cycle)];
      for (int64_t i = 0; i < repeat.length - periods * period; ++i) step_(inputs[i], state);
      lane.state = state;
      lane.cursor = stop;
    }
  }

  // Walks a group's known lanes to their ends: in lockstep while two or more have bytes left (one
  // that is done meanwhile stepping through bytes of no use), then the last alone.
  void WalkGroup(Lane* lanes) {
    if constexpr (Step::kLanes > 1) {
      while (!c_.progress.Cancelled()) {
        int64_t common = kChunk;
        int live = 0;
        for (int l = 0; l < Step::kLanes; ++l) {
          const int64_t left = lanes[l].end - lanes[l].cursor;
          if (lanes[l].known && left > 0) {
            ++live;
            common = std::min(common, left);
          }
        }
        if (live < 2) break;
        uint8_t* starts[Step::kLanes];
        uint32_t states[Step::kLanes];
        for (int l = 0; l < Step::kLanes; ++l) {
          if (lanes[l].known && lanes[l].cursor < lanes[l].end) {
            starts[l] = At(lanes[l], lanes[l].cursor);
            states[l] = lanes[l].state;
          } else {
            starts[l] = kWalk == Walk::kUpward ? IdleLaneBytes() : IdleLaneBytes() + common - 1;
            states[l] = Step::In(0);
          }
        }
        Lockstep<kWalk, Step::kLanes>(starts, common, states, step_);
        for (int l = 0; l < Step::kLanes; ++l) {
          if (lanes[l].known && lanes[l].cursor < lanes[l].end) {
            lanes[l].cursor += common;
            lanes[l].state = states[l];
          }
        }
        c_.progress.Add(common * live);
      }
    }
    for (int l = 0; l < Step::kLanes; ++l) {
      if (lanes[l].known) WalkAlone(lanes[l], lanes[l].end, kChunk);
    }
  }

  // The candidate tables of one lane, followed byte by byte from its first until they merge into
  // one. A repeat is not followed: the candidates start afresh after it, or, when it
  // reaches the lane's end, the lane is left to be walked after its predecessor. The lanes of a
  // group share the marks by which candidates that met are found.
  class Candidates {
   public:
    enum class Outcome { kGoing, kMerged, kGivenUp };

    Candidates(const LaneWalker& walker, const Lane& lane, std::vector<uint32_t>& seen,
               uint32_t& generation)
        : w_(walker),
          lane_(lane),
          begin_(lane.begin),
          length_(lane.end - lane.begin),
          budget_(std::min(kConvergenceWorkCap, kConvergenceWorkPerByte * length_)),
          limit_(std::min(ConvergenceLimit(walker.c_), length_)),
          patience_(std::max(kMinStall, int64_t{walker.c_.tables.TableCount()} *
                                            walker.c_.tables.TableCount() / kStallPerTableSquared)),
          seen_(seen),
          generation_(generation) {
      EveryTable();
    }

    // Follows the next byte, or finds that there is no need or no use.
    Outcome Next() {
      if (current_.size() == 1) return Outcome::kMerged;
      if (p_ >= look_at_) {
        const Repeat repeat =
            FindRepeat(lane_.base, lane_.extent, kWalk, begin_ + p_, length_ - p_);
        if (repeat.length > 0) {
          if (p_ + repeat.length >= length_) return Outcome::kGivenUp;
          p_ = from_ = look_at_ = fewer_at_ = p_ + repeat.length;
          EveryTable();
          return Outcome::kGoing;
        }
        look_at_ = p_ + kRepeatProbeEvery;
      }
      // A key that keeps candidates apart for ever (tables that differ only where the next
      // table's parity does not) is given up once they stay as many for long, not after the
      // whole budget.
      if (p_ >= length_ || p_ - from_ >= limit_ || p_ - fewer_at_ > patience_ || work_ > budget_ ||
          w_.c_.progress.Cancelled()) {
        return Outcome::kGivenUp;
      }
      const uint8_t in = *At(lane_, begin_ + p_);
      const uint32_t generation = ++generation_;
      next_.clear();
      for (size_t i = 0; i < current_.size(); ++i) {
        if constexpr (requires { w_.step_.Prefetch(in, current_[i]); }) {
          if (i + kPrefetchAhead < current_.size()) {
            w_.step_.Prefetch(in, current_[i + kPrefetchAhead]);
          }
        }
        uint32_t moved = current_[i];
        w_.step_(in, moved);
        uint32_t& mark = seen_[Step::Out(moved)];
        if (mark != generation) {
          mark = generation;
          next_.push_back(moved);
        }
      }
      work_ += static_cast<int64_t>(current_.size());
      current_.swap(next_);
      ++p_;
      if (current_.size() < fewest_) {
        fewest_ = current_.size();
        fewer_at_ = p_;
      }
      return current_.size() == 1 ? Outcome::kMerged : Outcome::kGoing;
    }

    size_t Count() const { return current_.size(); }
    // Gives back the room that every table took, once the candidates are few.
    void Shrink() {
      current_.shrink_to_fit();
      next_ = std::vector<uint32_t>();
    }
    // The merged lane goes on alone from the merge.
    void Settle(Lane& lane) const {
      lane.known = true;
      lane.merged_at = lane.cursor = begin_ + p_;
      lane.state = current_[0];
    }

   private:
    void EveryTable() {
      const uint32_t count = w_.c_.tables.TableCount();
      current_.resize(count);
      for (uint32_t t = 0; t < count; ++t) current_[t] = Step::In(t);
      fewest_ = current_.size();
    }

    const LaneWalker& w_;
    const Lane& lane_;
    const int64_t begin_;
    const int64_t length_;
    const int64_t budget_;
    const int64_t limit_;
    const int64_t patience_;  // bytes the candidates may stay as many
    std::vector<uint32_t>& seen_;
    uint32_t& generation_;
    std::vector<uint32_t> current_;
    std::vector<uint32_t> next_;
    int64_t p_ = 0;         // bytes followed from the lane's first
    int64_t from_ = 0;      // where the candidates were last every table
    int64_t look_at_ = 0;   // where the next look for a repeat is due
    int64_t fewer_at_ = 0;  // where the candidates last became fewer
    size_t fewest_ = 0;
    int64_t work_ = 0;
  };

  // Converges one lane alone.
  void Converge(Lane& lane) {
    std::vector<uint32_t> seen(c_.tables.TableCount(), 0);
    uint32_t generation = 0;
    Candidates candidates(*this, lane, seen, generation);
    typename Candidates::Outcome outcome = Candidates::Outcome::kGoing;
    while (outcome == Candidates::Outcome::kGoing) outcome = candidates.Next();
    if (outcome == Candidates::Outcome::kMerged) candidates.Settle(lane);
  }

  // Converges a group's lanes whose first table is unknown. Each follows its many candidates
  // alone, their entries asked for ahead; the last few, which with many tables take hundreds of
  // thousands of bytes to meet, and each of which waits for its table before the next byte, are
  // followed for every lane of the group byte by byte in turn, so that their waits overlap, the
  // lanes that merged meanwhile walking a byte each turn.
  void ConvergeGroup(Lane* lanes) {
    std::vector<uint32_t> seen(c_.tables.TableCount(), 0);
    uint32_t generation = 0;
    std::optional<Candidates> going[Step::kLanes];
    using Outcome = typename Candidates::Outcome;
    const auto settle = [&](int l, Outcome outcome) {
      if (outcome == Outcome::kGoing) return true;
      if (outcome == Outcome::kMerged) going[l]->Settle(lanes[l]);
      going[l].reset();
      return false;
    };
    for (int l = 0; l < Step::kLanes; ++l) {
      if (lanes[l].known) continue;
      going[l].emplace(*this, lanes[l], seen, generation);
      Outcome outcome = Outcome::kGoing;
      while (outcome == Outcome::kGoing && going[l]->Count() > kFewCandidates) {
        outcome = going[l]->Next();
      }
      if (settle(l, outcome)) going[l]->Shrink();
    }
    int64_t walked = 0;
    for (bool any = true; any && !c_.progress.Cancelled();) {
      any = false;
      for (int l = 0; l < Step::kLanes; ++l) {
        if (going[l]) {
          any = settle(l, going[l]->Next()) || any;
        } else if (lanes[l].known && lanes[l].cursor < lanes[l].end) {
          Advance(lanes[l], 1);
          ++walked;
        }
      }
      if (walked >= kChunk) c_.progress.Add(std::exchange(walked, 0));
    }
    c_.progress.Add(walked);
  }

  // Once every lane has walked what it could, each lane's first table is its predecessor's last.
  // Lanes whose candidates never merged are walked whole, in order, on the calling thread; then
  // the bytes before each merge, which wait for nothing more, a group at a time on every thread.
  void FixPrefixes() {
    std::vector<Lane> prefixes;
    int64_t prefix_bytes = 0;
    for (size_t k = 1; k < lanes_.size(); ++k) {
      Lane& lane = lanes_[k];
      const uint32_t start = lanes_[k - 1].state;
      if (!lane.known) {
        lane.cursor = lane.begin;
        lane.state = start;
        lane.known = true;
        WalkAlone(lane, lane.end, kChunk);
      } else if (lane.merged_at > lane.begin) {
        prefixes.push_back({.base = lane.base,
                            .extent = lane.extent,
                            .begin = lane.begin,
                            .end = lane.merged_at,
                            .cursor = lane.begin,
                            .state = start,
                            .known = true});
        prefix_bytes += lane.merged_at - lane.begin;
      }
    }
    prefixes.resize((prefixes.size() + Step::kLanes - 1) / Step::kLanes * Step::kLanes);
    const auto groups = static_cast<int64_t>(prefixes.size()) / Step::kLanes;
    const auto walk_group = [&](int64_t group) {
      WalkGroup(&prefixes[static_cast<size_t>(group * Step::kLanes)]);
    };
    // Waking the threads costs more than a few short prefixes take.
    if (prefix_bytes < kPrefixesWorthThreads) {
      for (int64_t group = 0; group < groups; ++group) walk_group(group);
    } else {
      c_.progress.ForEach(c_.threads, groups, walk_group);
    }
  }

  uint64_t Sum(const Lane& lane) const {
    // The sum does not depend on the order, so it runs over positions.
    const int64_t first = kWalk == Walk::kUpward ? lane.begin : lane.extent - lane.end;
    return SumBytes(lane.base + first, lane.end - lane.begin);
  }

  const PassContext& c_;
  const Step step_;
  const bool encrypting_;
  std::vector<Lane> lanes_;
};

template <class Step>
void RunSlices(const PassContext& context, std::span<LaneSlice> slices, Walk walk) {
  if (walk == Walk::kUpward) {
    LaneWalker<Walk::kUpward, Step>(context).WalkSlices(slices);
  } else {
    LaneWalker<Walk::kDownward, Step>(context).WalkSlices(slices);
  }
}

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

}  // namespace torvek
