// SPDX-License-Identifier: GPL-3.0-or-later
// The fast pass behind ProcessStream, RunPasses and the streaming cipher: a walk cut into lanes
// that run side by side on every core, with the tables that PassTables derives from the key.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>

#include "base/cipher_direction.h"
#include "cipher/pass_tables.h"
#include "cipher/substitution_pass.h"

namespace torvek {

// Upward from the first byte to the last, or downward from the last to the first.
enum class Walk { kUpward, kDownward };
// The first pass of a run reports 0 to 50, the second 50 to 100.
enum class PassNumber { kFirst, kSecond };

struct PassPlan {
  Walk walk;
  int32_t start;
  PassNumber number;
};

// The two passes of a run, in the order they are made. Encrypting walks upward from the Pass 1
// start and then downward from the Pass 2 start; decrypting undoes the second pass first, walking
// downward from the Pass 2 start, then the first, upward from the Pass 1 start. The two always walk
// opposite ways, so the second begins where the first ended.
std::array<PassPlan, 2> PlanPasses(CipherDirection direction, int32_t pass1_start,
                                   int32_t pass2_start);

// The most threads a call uses, whatever is asked for or the machine offers.
inline constexpr int kMaxThreads = 64;

struct EngineOptions {
  int threads = 0;  // 0: one for each CPU that the process may keep busy (ProcessUsableCpus)
  // The threads a call uses: `threads`, or the default, at most kMaxThreads.
  int ThreadCount() const;
  // Below this the walk is one chain on the calling thread: starting the lanes and, when
  // encrypting, letting them converge costs about a tenth of a millisecond, which a 1 MiB walk
  // (about 0.4 ms in lanes) still repays.
  int64_t parallel_min_bytes = int64_t{1} << 20;
  // Bytes an encrypting lane may spend following every candidate table before it gives up and
  // waits for its predecessor; 0: as the table count T calls for, 1 MiB or T^2 / 2048 bytes when
  // more. Random permutation tables merge within a few hundred bytes at 200 tables, within about
  // T^2 / 17,000 at 66,000.
  int64_t convergence_limit = 0;
  // Whether the AVX-512 paths (one table, and decrypting with a few) may be taken where the
  // processor has them; tests turn them off to cover the byte steps on such a processor too.
  bool vectors = true;
  // Groups of lanes per thread, handed out one at a time: with more, a thread that the system
  // deschedules holds the others up for less; with fewer, encrypting lanes spend less on
  // converging. 0: as GroupsPerThread says.
  int groups_per_thread = 0;
  // The groups a thread of `walkers` takes: groups_per_thread when set; else one on a single
  // thread, one encrypting with more than 64 tables on two (where every lane's convergence is CPU
  // time the other thread cannot lend: 200 tables, 256 MiB on two CPUs, whole command: 4% less of
  // it and 2% less wall time; with 12 tables, whose lanes converge at once, the wall time grew by
  // 4%), else four. `tables`: the table count when encrypting, else 0.
  int GroupsPerThread(int walkers, uint32_t tables) const;
  // Work of the caller's own that runs once during the call, on whichever thread is free first
  // (the reading and writing of a stream's windows beside the passes): on two cores a third
  // thread for it would make the passes wait for each other. It must not touch the bytes walked.
  const std::function<void()>* side_job = nullptr;
};

// Transforms the size bytes at data in place exactly as the byte-by-byte pass would, starting at
// table start_index mod T, and makes its progress reports in the same order, all on the calling
// thread. Returns the table that the byte after the last would use, so that a walk can go on in a
// further span.
//
// data must stay valid and untouched by anything else during the call; the bytes may be read and
// written by the pool's threads. Calls run one at a time on the process's worker pool; a call
// from inside another (from a progress hook) is a fault, which aborts. A hook that throws stops
// the walk at that report and the error goes on from here; the bytes are then partly transformed.
uint32_t TransformInPlace(uint8_t* data, int64_t size, const PassTables& tables,
                          int32_t start_index, Walk walk, PassNumber number,
                          const ProgressHook& report_progress, const EngineOptions& options = {});

// A walk that begins at a table not yet known, encrypting: the walk's first table is the chain's
// state from bytes not yet transformed (the second pass of a file whose windows are taken upward,
// as its walk goes down). With random permutation tables every candidate first table leads to the
// same table within a few hundred bytes; from there on the bytes are the same whichever the first
// table was, and they are transformed. The `pending` bytes before (in walk order) are left as they
// were, for a TransformInPlace from the first table once it is known, which then ends at `table`.
// merged false: the candidates never became one (identical tables, long runs of one byte value),
// and nothing is known: the caller walks the data again from a known table.
struct WalkFromUnknown {
  int64_t pending;
  uint32_t table;  // the table for the byte after the last
  bool merged;
};
WalkFromUnknown TransformFromUnknownTable(uint8_t* data, int64_t size, const PassTables& tables,
                                          Walk walk, const EngineOptions& options = {});

// A lane of an encrypting walk over more bytes than are in memory at once, walked a slice at a
// time (TransformLaneSlices): with tens of thousands of tables a lane's candidates take about 2
// million steps to become one, which lanes that span the whole file spend once, where lanes cut
// anew in every window of it would spend it again and again.
struct LaneSlice {
  uint8_t* data;  // the slice's bytes, walked in place as TransformInPlace walks them
  int64_t size;
  // The lane's table at the slice's first byte in walk order when known; on return, the table for
  // the byte after its last (when known then).
  uint32_t table;
  // Whether the table is known. One that is not is found as TransformFromUnknownTable finds it,
  // the slice's bytes before its candidates became one left as they were (pending); when they
  // never did, the whole slice is left and known stays false.
  bool known;
  int64_t pending = 0;  // on return, for a slice whose table was not known
};

// The number of lanes, a multiple of the lanes that a core steps together, that
// TransformLaneSlices takes best at once with these tables for a walk of `size` bytes; 0 when
// lanes of that walk would be too short for their candidates to become one.
int64_t LaneSliceCount(const PassTables& tables, int64_t size, const EngineOptions& options = {});

// Walks every slice, encrypting, each as a lane of its own: the lanes of a group side by side on a
// core, the groups on every core.
void TransformLaneSlices(std::span<LaneSlice> slices, const PassTables& tables, Walk walk,
                         const EngineOptions& options = {});

}  // namespace torvek
