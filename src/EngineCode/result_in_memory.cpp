// SPDX-License-Identifier: GPL-3.0-or-later
#include "EngineCode/result_in_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "base/atomic_file.h"
#include "base/check.h"
#include "base/exception.h"

namespace torvek {
namespace {

// Saved in portions of this size, each followed by a progress report, so the window repaints.
constexpr int64_t kSavePortion = int64_t{16} << 20;

[[noreturn]] void NoRoom(int error) {
  if (error == ENOMEM) throw std::bad_alloc();
  throw Exception(Format("No memory could be set aside for the result: %s", std::strerror(error)));
}

}  // namespace

ResultInMemory::ResultInMemory(int64_t size)
    : fd_(::memfd_create("torvek-result", MFD_CLOEXEC)), size_(size) {
  TORVEK_CHECK(size >= 0);
  if (!fd_.Valid()) NoRoom(errno);
  // Its whole length at once (no page is taken before it is written), so that the save's view of
  // it never reaches past its end.
  if (::ftruncate(fd_.Get(), size_) != 0) NoRoom(errno);
  if (size_ == 0) return;
  // Seen whole from the start: a process whose address space cannot take the result learns it
  // now, as an allocation of the whole file did, before any work.
  void* at = ::mmap(nullptr, static_cast<size_t>(size_), PROT_READ, MAP_SHARED, fd_.Get(), 0);
  if (at == MAP_FAILED) NoRoom(errno);
  data_ = static_cast<const uint8_t*>(at);
}

ResultInMemory::~ResultInMemory() {
  if (data_ != nullptr) ::munmap(const_cast<uint8_t*>(data_), static_cast<size_t>(size_));
}

std::vector<uint8_t> ResultInMemory::FirstBytes(size_t count) const {
  return {data_, data_ + std::min<int64_t>(size_, static_cast<int64_t>(count))};
}

void ResultInMemory::SaveToFile(const std::string& path, mode_t new_mode,
                                const FileProgress& progress) const {
  AtomicFile file(path, AtomicFile::Existing::kReplace, new_mode);
  bool in_kernel = true;
  for (int64_t done = 0; done < size_;) {
    const int64_t n = std::min(size_ - done, kSavePortion);
    in_kernel = in_kernel && file.AppendFrom(fd_.Get(), done, n);
    if (!in_kernel) file.Write(data_ + done, n);
    done += n;
    if (progress) progress(done, size_);
  }
  file.Commit();
}

InputFile CopiedIntoMemory(InputFile file, const std::string& path) {
  ByteBuffer bytes;
  bytes.LoadFrom(file, path);
  FileDescriptor copy(::memfd_create("torvek-source", MFD_CLOEXEC));
  if (!copy.Valid() || !WriteFully(copy.Get(), bytes.Data(), bytes.Size(), 0)) NoRoom(errno);
  file.fd = std::move(copy);
  file.info.st_size = static_cast<off_t>(bytes.Size());
  file.size_is_length = true;
  return file;
}

}  // namespace torvek
