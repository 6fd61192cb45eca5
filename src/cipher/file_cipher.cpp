// SPDX-License-Identifier: GPL-3.0-or-later
// The two passes over a file, window by window, in one sweep up the file where they can be.
//
// A window is read, walked by the first pass and then by the second, and written once, final: two
// copies of the data through the kernel, where a sweep for each pass (read, write, read back,
// write) took four, and the second pass finds the window still in the caches.
//
// The reads and writes go on beside the walks and across their ends, in pieces queued on the
// worker pool, through three buffers: while a window is walked, the one before is written and the
// one after read. The kernel writes one file one call at a time, and on many cores writing is what
// the sweep waits for; with two buffers each window's write and the next one's read took turns
// (256 MiB on 15 cores: 0.16 against 0.20 s for the whole command, with 12 tables or 200).
//
// Encrypting, the first pass walks up from the Pass 1 table, window after window. The second walks
// down from the Pass 2 table at the file's last byte, so a window's second pass would need the
// windows above it first. It starts from an unknown table instead (TransformFromUnknownTable): with
// random permutation tables every candidate leads to the same table within a few hundred bytes, and
// only those first bytes at the window's top wait, kept in memory, for the window above, whose
// second pass ends at the table they need.
//
// Decrypting, the second pass walks up, and its table at any byte follows from the first pass's
// results below it, which the sweep has made; the first walks down from the Pass 2 table, and its
// table at a window's top follows from the sum of the input above it (TableAfter), which a first
// sweep of reads finds. The windows the sweep takes first are read into the buffers then and are
// not read again: a file of three windows or fewer is read once, a larger one once and then all
// but its first three windows again.
//
// With one table the two passes are one substitution, and one walk does both.
//
// With many tables (kLaneSweepsFrom) a window's lanes would each spend about 2 million steps
// before their candidates become one, in every window and pass: instead each pass sweeps the file
// in lanes that span it, a slice of every lane at a time, and spends them once for the file. The
// first pass writes what the second reads back.
//
// Where a window's candidates never become one (keys of identical tables, a window whose bytes
// repeat throughout, as a zero-filled one does after the first pass), the sweep stops there and
// the passes go the long way over the rest of the file: the first through the windows from there
// up, written, then the second down over what it wrote. Nothing below that window is done again.
#include "cipher/file_cipher.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "base/check.h"
#include "base/file_descriptor.h"
#include "base/file_error.h"
#include "base/memory_block.h"
#include "cipher/chain.h"
#include "cipher/worker_pool.h"

namespace torvek {
namespace {

// The reads and writes beside the walks go in pieces of this size: a thread that takes one is
// back for the walks within about half a millisecond.
constexpr int64_t kIoPiece = int64_t{1} << 20;

// A window of the file: every one but the file's last is whole, whichever way it is walked.
struct Window {
  int64_t offset = 0;
  int64_t length = 0;
};

// What a stream does whichever way it goes: reading, walking and writing windows.
class Stream {
 public:
  Stream(const StreamEnds& ends, int64_t size, const PassTables& tables,
         const StreamProgress& progress, const StreamOptions& options)
      : ends_(ends),
        size_(size),
        tables_(tables),
        progress_(progress),
        engine_(options.engine),
        window_(std::max<int64_t>(1, std::min(options.window, size))),
        count_((size + window_ - 1) / window_),
        ordered_(options.ordered) {
    const int64_t buffers = std::min<int64_t>(kStreamBuffers, count_);
    for (int64_t k = 0; k < buffers; ++k) {
      buffers_.emplace_back(static_cast<size_t>(window_), MemoryBlock::Source::kSmallPages);
    }
  }
  // What runs beside the walks refers to the buffers: it is stopped and waited for first.
  ~Stream() { StopBackground(); }
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  int64_t Count() const { return count_; }
  int64_t Size() const { return size_; }
  int64_t WindowSize() const { return window_; }
  int64_t Buffers() const { return static_cast<int64_t>(buffers_.size()); }
  // The buffers in turn: while the passes walk one window, the next is read into another, and the
  // one before written from a third.
  uint8_t* Buffer(int64_t k) const { return buffers_[static_cast<size_t>(k % Buffers())].Data(); }
  const PassTables& Tables() const { return tables_; }
  const EngineOptions& Engine() const { return engine_; }

  // The kth window that a walk meets: from the first upward, from the last downward.
  Window Nth(int64_t k, Walk walk) const {
    const int64_t offset = (walk == Walk::kUpward ? k : count_ - 1 - k) * window_;
    return {offset, std::min(window_, size_ - offset)};
  }

  // The input as it is before it is read, to tell afterwards whether it changed meanwhile.
  void NoteInput() { input_before_ = Status(ends_.input_fd); }
  // A file written to while it is read gives a result that mixes two versions: refused. A result
  // given in order may have gone out in part already, which the message then says.
  void CheckInputUnchanged() const {
    const std::optional<struct stat> after = Status(ends_.input_fd);
    if (!input_before_ || !after) return;
    const struct stat& before = *input_before_;
    if (before.st_size != after->st_size || before.st_mtim.tv_sec != after->st_mtim.tv_sec ||
        before.st_mtim.tv_nsec != after->st_mtim.tv_nsec) {
      throw Exception(Format(
          gated_ && given_ > 0 ? "The file \"%s\" changed while it was read; the part of its "
                                 "result that was written mixes two versions of it."
                               : "The file \"%s\" changed while it was read; nothing was written.",
          ends_.input_name.c_str()));
    }
  }

  // Faults in the buffers' pages, for the sweeps that read into them without ReadBeside.
  void PopulateBuffers() const {
    for (const MemoryBlock& buffer : buffers_) buffer.Populate(0, buffer.Size());
  }
  // Faults in the pages of a part of a buffer before its first use, on whichever thread uses it.
  void PopulatePart(int64_t k, int64_t from, int64_t length) const {
    if (k < Buffers()) {
      buffers_[static_cast<size_t>(k)].Populate(static_cast<size_t>(from),
                                                static_cast<size_t>(length));
    }
  }

  // A read of the input that fails because the file was cut short meanwhile (the end of the file
  // comes first) is that change, not a failing disk: it is told as the change.
  void Read(int fd, uint8_t* data, Window window) const {
    if (!ReadFully(fd, data, window.length, window.offset)) {
      const int error = errno;
      if (fd == ends_.input_fd) CheckInputUnchanged();
      throw StreamReadError(fd == ends_.input_fd ? ends_.input_name : ends_.output_name, error);
    }
  }
  // What the second sweep of a pass reads back: the first pass's results, where it wrote them.
  void ReadBack(uint8_t* data, Window window) const {
    const int fd = scratch_.Valid() ? scratch_.Get() : ends_.output_fd;
    const int64_t at = scratch_.Valid() ? window.offset - scratch_from_ : window.offset;
    TORVEK_CHECK(at >= 0);
    if (!ReadFully(fd, data, window.length, at)) {
      throw StreamReadError(ends_.output_name, errno);
    }
  }
  // A final window's writeback starts at once, so that the closing flush finds little left (only
  // a hint; a descriptor that is no regular file refuses it). An ordered result takes its final
  // bytes in order, or goes to its scratch file once the passes write out of order.
  void Write(const uint8_t* data, Window window, bool final) {
    if (ordered_ != nullptr && !scratch_.Valid()) {
      // Once the gate refused, the writes still queued give nothing; the refusal ends the run.
      if (refused_) return;
      TORVEK_CHECK(final && window.offset == given_);
      Give(data, window.length);
      return;
    }
    const int fd = scratch_.Valid() ? scratch_.Get() : ends_.output_fd;
    const int64_t at = scratch_.Valid() ? window.offset - scratch_from_ : window.offset;
    TORVEK_CHECK(at >= 0);
    if (!WriteFully(fd, data, window.length, at)) {
      throw StreamWriteError(ends_.output_name, errno);
    }
    if (final && ordered_ == nullptr) {
      ::sync_file_range(fd, window.offset, window.length, SYNC_FILE_RANGE_WRITE);
    }
  }
  // The passes are about to write out of order: an ordered result goes on in a scratch file, from
  // the first byte not yet given.
  void WriteOutOfOrder() {
    if (ordered_ == nullptr || scratch_.Valid()) return;
    scratch_ = ordered_->make_scratch();
    TORVEK_CHECK(scratch_.Valid());
    scratch_from_ = given_;
  }
  // The end of an ordered result: what its scratch file holds is given in order, and a result
  // shorter than what the gate waits for is shown to it now.
  void FinishOrdered() {
    if (ordered_ == nullptr) return;
    if (scratch_.Valid()) {
      std::vector<uint8_t> piece(static_cast<size_t>(std::min(kIoPiece, size_)));
      while (given_ < size_) {
        const int64_t length = std::min<int64_t>(kIoPiece, size_ - given_);
        ReadBack(piece.data(), {given_, length});
        Give(piece.data(), length);
      }
    }
    TORVEK_CHECK(given_ == size_);
    if (!gated_) OpenGate();
  }

  // The reads and writes of the sweeps that take each window once (counted up the file), queued
  // on the worker pool in pieces: the reads on every thread that is free, the writes one at a
  // time, as the kernel takes them, and each one as soon as it may start, also across the ends of
  // the walks. The read of window k into its buffer waits for the write of the window that had the
  // buffer before (k - Buffers()); nothing else waits for a write. Their errors come out of
  // AwaitRead and AwaitWrites.
  void ReadBeside(int64_t k) {
    const Window window = Nth(k, Walk::kUpward);
    WorkerPool::Batch& batch = Reads(k);
    const WorkerPool::Batch* after = k >= Buffers() ? &Writes(k - Buffers()) : nullptr;
    for (int64_t from = 0; from < window.length; from += kIoPiece) {
      const int64_t length = std::min(kIoPiece, window.length - from);
      WorkerPool::Shared().Post(
          batch, WorkerPool::Kind::kParallel, engine_.ThreadCount(),
          [this, k, from, length, window] {
            PopulatePart(k, from, length);
            Read(ends_.input_fd, Buffer(k) + from, {window.offset + from, length});
          },
          after);
    }
  }
  void AwaitRead(int64_t k) { WorkerPool::Shared().Wait(Reads(k)); }
  // Writes `part` of the file from window k's buffer, final.
  void WriteBeside(int64_t k, Window part) {
    const uint8_t* data = Buffer(k) + (part.offset - Nth(k, Walk::kUpward).offset);
    for (int64_t from = 0; from < part.length; from += kIoPiece) {
      const Window piece{part.offset + from, std::min(kIoPiece, part.length - from)};
      WorkerPool::Shared().Post(Writes(k), WorkerPool::Kind::kSerial, engine_.ThreadCount(),
                                [this, data, from, piece] { Write(data + from, piece, true); });
    }
  }
  // Writes bytes that are not in a buffer at offset `at`, final.
  void WriteBeside(std::vector<uint8_t> bytes, int64_t at) {
    auto owned = std::make_shared<std::vector<uint8_t>>(std::move(bytes));
    WorkerPool::Shared().Post(
        Writes(count_), WorkerPool::Kind::kSerial, engine_.ThreadCount(), [this, owned, at] {
          Write(owned->data(), {at, static_cast<int64_t>(owned->size())}, true);
        });
  }
  void AwaitWrites() {
    for (WorkerPool::Batch& batch : writes_) WorkerPool::Shared().Wait(batch);
  }
  // Leaves out what was queued and waits for what runs: the sweep goes on another way, or ends.
  void StopBackground() noexcept {
    for (WorkerPool::Batch& batch : reads_) WorkerPool::Shared().Abandon(batch);
    for (WorkerPool::Batch& batch : writes_) WorkerPool::Shared().Abandon(batch);
  }

  // Walks bytes from a known table; returns the table for the byte after the last. A walk made
  // again (of bytes whose first walk was lost) is not counted again. Side jobs run only beside
  // the lane sweeps, which set them themselves.
  uint32_t WalkFrom(uint32_t table, uint8_t* data, int64_t length, Walk walk,
                    bool counted = false) {
    EngineOptions engine = engine_;
    engine.side_job = nullptr;
    table = TransformInPlace(data, length, tables_, static_cast<int32_t>(table), walk,
                             PassNumber::kFirst, nullptr, engine);
    if (!counted) Done(length);
    return table;
  }
  WalkFromUnknown WalkFromUnknownTable(uint8_t* data, int64_t length, Walk walk) {
    EngineOptions engine = engine_;
    engine.side_job = nullptr;
    const WalkFromUnknown walked = TransformFromUnknownTable(data, length, tables_, walk, engine);
    if (walked.merged) Done(length - walked.pending);
    return walked;
  }
  void Done(int64_t bytes) {
    done_ += bytes;
    if (progress_) progress_(done_, 2 * size_);
  }

 private:
  // Bytes of an ordered result, next in order: held back until the gate has seen its share.
  void Give(const uint8_t* data, int64_t length) {
    given_ += length;
    if (!gated_) {
      const int64_t wanted = std::min(ordered_->held, size_) - static_cast<int64_t>(held_.size());
      const int64_t taken = std::min(wanted, length);
      held_.insert(held_.end(), data, data + taken);
      data += taken;
      length -= taken;
      if (static_cast<int64_t>(held_.size()) < std::min(ordered_->held, size_)) return;
      OpenGate();
    }
    if (length > 0) ordered_->write(data, length);
  }
  void OpenGate() {
    if (ordered_->gate) {
      try {
        ordered_->gate(held_);
      } catch (...) {
        refused_ = true;
        throw;
      }
    }
    gated_ = true;
    if (!held_.empty()) ordered_->write(held_.data(), static_cast<int64_t>(held_.size()));
  }

  static std::optional<struct stat> Status(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return info;
  }
  // The batches of window k's reads and writes; one more of writes for the bytes that waited.
  WorkerPool::Batch& Reads(int64_t k) { return At(reads_, k); }
  WorkerPool::Batch& Writes(int64_t k) { return At(writes_, k); }
  static WorkerPool::Batch& At(std::deque<WorkerPool::Batch>& batches, int64_t k) {
    // A deque keeps its elements where they are as it grows: queued tasks point at them.
    while (static_cast<int64_t>(batches.size()) <= k) batches.emplace_back();
    return batches[static_cast<size_t>(k)];
  }

  const StreamEnds& ends_;
  int64_t size_;
  const PassTables& tables_;
  const StreamProgress& progress_;
  const EngineOptions& engine_;
  int64_t window_;
  int64_t count_;
  int64_t done_ = 0;
  std::vector<MemoryBlock> buffers_;
  std::optional<struct stat> input_before_;
  std::deque<WorkerPool::Batch> reads_;
  std::deque<WorkerPool::Batch> writes_;
  // An ordered result: what was given (held bytes included), what waits for the gate, and the
  // scratch file of passes that write out of order, which holds the bytes from scratch_from_ on.
  const OrderedOutput* ordered_;
  // Given by one write at a time, read by any thread that finds the input changed.
  std::atomic<int64_t> given_{0};
  std::vector<uint8_t> held_;
  std::atomic<bool> gated_{false};
  std::atomic<bool> refused_{false};
  FileDescriptor scratch_;
  int64_t scratch_from_ = 0;
};

uint32_t TableOf(int32_t start_index, uint32_t count) {
  return static_cast<uint32_t>(((int64_t{start_index} % count) + count) % count);
}

// Where the sweep of EncryptInOneSweep stopped: the first window (counted up the file) whose
// second pass found no table to start from, the first pass's table at its first byte, and the top
// of the window below it, first-pass results pending the second pass's table.
struct SweepStop {
  int64_t window;
  uint32_t first_table;
  std::vector<uint8_t> pending;
  int64_t pending_at;
};

// Encrypting in one sweep up the file, while every window's second pass finds a table to start
// from; else where it stopped, with every write before it done and nothing left beside it.
std::optional<SweepStop> EncryptInOneSweep(Stream& stream, const PassPlan& up,
                                           const PassPlan& down) {
  const uint32_t count = stream.Tables().TableCount();
  // The top of the window below: first-pass results, pending their second pass's table.
  std::vector<uint8_t> pending;
  int64_t pending_at = 0;
  uint32_t first_table = TableOf(up.start, count);
  for (int64_t k = 0; k < std::min(stream.Buffers(), stream.Count()); ++k) stream.ReadBeside(k);
  for (int64_t k = 0; k < stream.Count(); ++k) {
    const Window window = stream.Nth(k, Walk::kUpward);
    uint8_t* buffer = stream.Buffer(k);
    const bool last = k + 1 == stream.Count();
    stream.AwaitRead(k);
    const uint32_t window_table = first_table;
    first_table = stream.WalkFrom(first_table, buffer, window.length, Walk::kUpward);
    int64_t pending_count = 0;
    uint32_t below = 0;  // the second pass's table for the byte under the window
    if (last) {
      below = stream.WalkFrom(TableOf(down.start, count), buffer, window.length, Walk::kDownward);
    } else {
      const WalkFromUnknown walked =
          stream.WalkFromUnknownTable(buffer, window.length, Walk::kDownward);
      if (!walked.merged) {
        stream.AwaitWrites();
        stream.StopBackground();
        return SweepStop{k, window_table, std::move(pending), pending_at};
      }
      pending_count = walked.pending;
      below = walked.table;
    }
    if (!pending.empty()) {
      const auto length = static_cast<int64_t>(pending.size());
      stream.WalkFrom(below, pending.data(), length, Walk::kDownward);
      stream.WriteBeside(std::exchange(pending, {}), pending_at);
    }
    // The window is final but for its top, which waits for the window above, out of the buffer,
    // which the read of a window further up takes once the rest is written.
    pending.assign(buffer + window.length - pending_count, buffer + window.length);
    pending_at = window.offset + window.length - pending_count;
    stream.WriteBeside(k, {window.offset, window.length - pending_count});
    if (k + stream.Buffers() < stream.Count()) stream.ReadBeside(k + stream.Buffers());
  }
  stream.AwaitWrites();
  return std::nullopt;
}

// The sum of the input's bytes above each window (none for the last), read on every thread in
// portions that stay in each core's cache: for 256 MiB in memory, one thread reading into the
// window buffers took a median 42 ms, two threads reading 1 MiB portions 27 ms. A portion is
// 1 MiB on up to 16 threads, less on more, so that the portions take 16 MiB at most: on 15 cores,
// decrypting 256 MiB with 200 tables took 5% longer with portions of 256 KiB, 3% with 512 KiB.
// The windows that the sweep takes first, as many as there are buffers, are read meanwhile into
// their buffers, in portions too, and are not read again: a file of no more windows than buffers
// is read once.
std::vector<uint64_t> SumsAboveReadingTheFirst(const Stream& stream, const StreamEnds& ends) {
  const int64_t portion_size = std::clamp<int64_t>(
      (int64_t{16} << 20) / stream.Engine().ThreadCount() / 4096 * 4096, 4096, int64_t{1} << 20);
  const int64_t per_window =
      (stream.Nth(0, Walk::kUpward).length + portion_size - 1) / portion_size;
  std::vector<std::atomic<uint64_t>> sums(static_cast<size_t>(stream.Count()));
  WorkerPool::Shared().ForEach(
      stream.Engine().ThreadCount(), stream.Count() * per_window, [&](int64_t item) {
        const int64_t k = item / per_window;
        const Window window = stream.Nth(k, Walk::kUpward);
        const int64_t from = (item % per_window) * portion_size;
        if (from >= window.length) return;
        const Window part{window.offset + from, std::min(portion_size, window.length - from)};
        uint8_t* bytes = nullptr;
        if (k < stream.Buffers()) {
          stream.PopulatePart(k, from, part.length);
          bytes = stream.Buffer(k) + from;
        } else {
          thread_local std::vector<uint8_t> portion;
          if (static_cast<int64_t>(portion.size()) < portion_size) {
            portion.resize(static_cast<size_t>(portion_size));
          }
          bytes = portion.data();
        }
        stream.Read(ends.input_fd, bytes, part);
        // The first window's sum is no window's above.
        if (k > 0) sums[static_cast<size_t>(k)] += SumBytes(bytes, part.length);
      });
  std::vector<uint64_t> above(static_cast<size_t>(stream.Count()), 0);
  for (int64_t k = stream.Count() - 1; k > 0; --k) {
    above[static_cast<size_t>(k - 1)] =
        above[static_cast<size_t>(k)] + sums[static_cast<size_t>(k)];
  }
  return above;
}

// Decrypting in one sweep up the file, after a sweep of reads for the sums of the input's windows;
// the windows not in the buffers then are read again, beside the passes as when encrypting.
void DecryptInOneSweep(Stream& stream, const PassPlan& down, const PassPlan& up,
                       const StreamEnds& ends) {
  const uint32_t count = stream.Tables().TableCount();
  const std::vector<uint64_t> above = SumsAboveReadingTheFirst(stream, ends);
  uint32_t second_table = TableOf(up.start, count);
  for (int64_t k = 0; k < stream.Count(); ++k) {
    const Window window = stream.Nth(k, Walk::kUpward);
    uint8_t* buffer = stream.Buffer(k);
    if (k >= stream.Buffers()) stream.AwaitRead(k);
    stream.WalkFrom(TableAfter(TableOf(down.start, count), above[static_cast<size_t>(k)], count),
                    buffer, window.length, Walk::kDownward);
    second_table = stream.WalkFrom(second_table, buffer, window.length, Walk::kUpward);
    stream.WriteBeside(k, window);
    if (k + stream.Buffers() < stream.Count()) stream.ReadBeside(k + stream.Buffers());
  }
  stream.AwaitWrites();
}

// One table: each pass replaces every byte by its entry whatever came before it, so the two
// passes are one substitution through the table composed with itself: one walk, half the lookups
// (256 MiB in memory without vectors: 0.20 against 0.29 s of CPU time for the whole
// command, and 0.12 against 0.15 s of wall time with them).
void SubstituteInOneSweep(Stream& stream) {
  for (int64_t k = 0; k < std::min(stream.Buffers(), stream.Count()); ++k) stream.ReadBeside(k);
  for (int64_t k = 0; k < stream.Count(); ++k) {
    const Window window = stream.Nth(k, Walk::kUpward);
    stream.AwaitRead(k);
    stream.WalkFrom(0, stream.Buffer(k), window.length, Walk::kUpward);
    stream.Done(window.length);  // the second pass's share
    stream.WriteBeside(k, window);
    if (k + stream.Buffers() < stream.Count()) stream.ReadBeside(k + stream.Buffers());
  }
  stream.AwaitWrites();
}

// The long way: each pass sweeps the windows, the first writing what the second reads back. The
// first pass's last window is still in the buffer when the second begins there, and is never
// written twice. Encrypting after a sweep that stopped, the passes cover the windows from the
// stop up, the first pass from its table there, whose walk of the stop window (lost to the
// attempt) is not counted again; the second pass's table after them finishes the pending bytes.
void InTwoSweeps(Stream& stream, const std::array<PassPlan, 2>& plan, const StreamEnds& ends,
                 SweepStop* stop = nullptr) {
  stream.WriteOutOfOrder();
  stream.PopulateBuffers();
  uint8_t* buffer = stream.Buffer(0);
  int64_t held = -1;  // the offset of the window in the buffer, transformed by the first pass
  const int64_t skipped = stop != nullptr ? stop->window : 0;  // windows done, below the first
  uint32_t table = 0;
  for (const PassPlan& pass : plan) {
    const bool first = pass.number == PassNumber::kFirst;
    table = first && stop != nullptr ? stop->first_table
                                     : TableOf(pass.start, stream.Tables().TableCount());
    for (int64_t k = first ? skipped : 0; k < stream.Count() - (first ? 0 : skipped); ++k) {
      const Window window = stream.Nth(k, pass.walk);
      if (held != window.offset && first) stream.Read(ends.input_fd, buffer, window);
      if (held != window.offset && !first) stream.ReadBack(buffer, window);
      held = -1;
      const bool counted = first && stop != nullptr && k == skipped;
      table = stream.WalkFrom(table, buffer, window.length, pass.walk, counted);
      if (first && k + 1 == stream.Count()) {
        held = window.offset;
        continue;
      }
      stream.Write(buffer, window, !first);
    }
  }
  if (stop != nullptr && !stop->pending.empty()) {
    const auto length = static_cast<int64_t>(stop->pending.size());
    stream.WalkFrom(table, stop->pending.data(), length, Walk::kDownward);
    stream.Write(stop->pending.data(), {stop->pending_at, length}, true);
  }
}

// A lane of a sweep, in walk offsets of its pass.
struct SweptLane {
  int64_t begin;
  int64_t end;
  uint32_t table;  // at begin; after the sweep, for the byte after end
  bool known;
  int64_t pending = 0;  // bytes from begin left as they were while the table was not known
};

// Walks the lanes from the source a slice of each at a time, every slice written back where it
// came from; the last slices are written and the next read beside the walks.
void SweepLanes(Stream& stream, std::vector<SweptLane>& lanes, Walk walk, bool from_input,
                bool final, const StreamEnds& ends) {
  const auto count = static_cast<int64_t>(lanes.size());
  const int64_t slice = std::max<int64_t>(1, stream.WindowSize() / count);
  int64_t longest = 0;
  for (const SweptLane& lane : lanes) longest = std::max(longest, lane.end - lane.begin);
  const int64_t rounds = (longest + slice - 1) / slice;
  // Lane j's slice in round r, as a window of the file.
  const auto part = [&](int64_t j, int64_t r) -> Window {
    const SweptLane& lane = lanes[static_cast<size_t>(j)];
    const int64_t from = lane.begin + r * slice;
    const int64_t length = std::clamp<int64_t>(lane.end - from, 0, slice);
    return {walk == Walk::kUpward ? from : stream.Size() - from - length, length};
  };
  const auto each = [&](int64_t r, const std::function<void(uint8_t*, Window)>& body) {
    for (int64_t j = 0; j < count; ++j) {
      const Window window = part(j, r);
      if (window.length > 0) body(stream.Buffer(r) + j * slice, window);
    }
  };
  const auto read = [&](int64_t r) {
    each(r, [&](uint8_t* data, Window window) {
      if (from_input) {
        stream.Read(ends.input_fd, data, window);
      } else {
        stream.ReadBack(data, window);
      }
    });
  };
  const auto write = [&](int64_t r) {
    each(r, [&](uint8_t* data, Window window) { stream.Write(data, window, final); });
  };
  read(0);
  std::vector<LaneSlice> slices(static_cast<size_t>(count));
  for (int64_t r = 0; r < rounds; ++r) {
    const std::function<void()> beside = [&] {
      if (r > 0) write(r - 1);
      if (r + 1 < rounds) read(r + 1);
    };
    int64_t walked = 0;
    for (int64_t j = 0; j < count; ++j) {
      const SweptLane& lane = lanes[static_cast<size_t>(j)];
      const int64_t length = part(j, r).length;
      slices[static_cast<size_t>(j)] = {stream.Buffer(r) + j * slice, length, lane.table,
                                        lane.known};
      walked += length;
    }
    EngineOptions engine = stream.Engine();
    engine.side_job = &beside;
    TransformLaneSlices(slices, stream.Tables(), walk, engine);
    for (int64_t j = 0; j < count; ++j) {
      SweptLane& lane = lanes[static_cast<size_t>(j)];
      const LaneSlice& walked_slice = slices[static_cast<size_t>(j)];
      if (!lane.known) {
        lane.pending += walked_slice.pending;
        walked -= walked_slice.pending;
      }
      lane.known = walked_slice.known;
      lane.table = walked_slice.table;
    }
    stream.Done(walked);
  }
  if (rounds > 0) write(rounds - 1);
}

// Encrypting with many tables: each pass sweeps the file in `count` lanes that span it. Then each
// lane's first table is the last of the lane before: a lane that never found its own is walked
// whole, in order, and the bytes that waited at the others' starts are walked side by side.
void InLaneSweeps(Stream& stream, const std::array<PassPlan, 2>& plan, const StreamEnds& ends,
                  int64_t count) {
  stream.WriteOutOfOrder();
  stream.PopulateBuffers();
  const int64_t length = stream.Size() / count;
  for (const PassPlan& pass : plan) {
    const bool first = pass.number == PassNumber::kFirst;
    std::vector<SweptLane> lanes;
    for (int64_t j = 0; j < count; ++j) {
      lanes.push_back({j * length, j + 1 == count ? stream.Size() : (j + 1) * length, 0, false});
    }
    lanes[0].table = TableOf(pass.start, stream.Tables().TableCount());
    lanes[0].known = true;
    SweepLanes(stream, lanes, pass.walk, first, !first, ends);
    std::vector<SweptLane> pending;
    for (size_t j = 1; j < lanes.size(); ++j) {
      const uint32_t start = lanes[j - 1].table;
      if (!lanes[j].known) {
        std::vector<SweptLane> whole{{lanes[j].begin, lanes[j].end, start, true}};
        SweepLanes(stream, whole, pass.walk, false, !first, ends);
        lanes[j].table = whole[0].table;
        lanes[j].known = true;
      } else if (lanes[j].pending > 0) {
        pending.push_back({lanes[j].begin, lanes[j].begin + lanes[j].pending, start, true});
      }
    }
    if (!pending.empty()) SweepLanes(stream, pending, pass.walk, false, !first, ends);
  }
}

}  // namespace

void CipherStream(const StreamEnds& ends, int64_t size, const ByteBuffer& key, int32_t pass1_start,
                  int32_t pass2_start, CipherDirection direction, const StreamProgress& progress,
                  const StreamOptions& options) {
  // A key without a whole table is refused before anything else happens. The key outlives the
  // tables, which spares a copy of a large one.
  const PassTables tables(key, direction, KeyLife::kOutlivesTables);
  if (size <= 0) return;
  if (options.one_sweep && tables.Kind() == StepKind::kSubstitution) {
    ByteBuffer twice(/*wipe_on_free=*/true);
    twice.SetSize(256);
    for (int i = 0; i < 256; ++i) twice.Data()[i] = tables.Output()[tables.Output()[i]];
    // The encrypting form takes the table as it is.
    const PassTables composed(twice, CipherDirection::kEncrypt);
    Stream stream(ends, size, composed, progress, options);
    stream.NoteInput();
    SubstituteInOneSweep(stream);
    stream.CheckInputUnchanged();
    stream.FinishOrdered();
    return;
  }
  Stream stream(ends, size, tables, progress, options);
  stream.NoteInput();
  const std::array<PassPlan, 2> plan = PlanPasses(direction, pass1_start, pass2_start);
  if (!options.one_sweep) {
    InTwoSweeps(stream, plan, ends);
  } else if (direction == CipherDirection::kDecrypt) {
    DecryptInOneSweep(stream, plan[0], plan[1], ends);
  } else if (const int64_t lanes =
                 stream.Count() > 1 && tables.TableCount() >= options.lane_sweeps_from
                     ? LaneSliceCount(tables, size, options.engine)
                     : 0;
             lanes > 0) {
    InLaneSweeps(stream, plan, ends, lanes);
  } else if (std::optional<SweepStop> stop = EncryptInOneSweep(stream, plan[0], plan[1])) {
    InTwoSweeps(stream, plan, ends, &*stop);
  }
  stream.CheckInputUnchanged();
  stream.FinishOrdered();
}

}  // namespace torvek
