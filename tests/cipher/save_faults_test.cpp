// SPDX-License-Identifier: GPL-3.0-or-later
// Saves that fail part-way, at every step that can fail: the target stays as it was and no
// temporary file is left beside it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "base/atomic_file.h"
#include "base/byte_buffer.h"
#include "base/exception.h"
#include "cipher/file_cipher.h"
#include "cipher_fixtures.h"
#include "error_message.h"
#include "temp_dir.h"
#include "write_faults.h"

namespace torvek {
namespace {

namespace fs = std::filesystem;
using testing::Fault;
using testing::InjectedFault;

constexpr int64_t kSize = 8192;
// The streamed save writes seven of its eight portions in its first pass (the last stays in memory
// for the second) and all eight in its second.
constexpr int64_t kPortion = 1024;

std::map<std::string, std::string> Snapshot(const fs::path& directory) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(directory)) {
    std::ifstream in(entry.path(), std::ios::binary);
    files[entry.path().filename()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

class SaveFaults : public ::testing::Test {
 public:
  SaveFaults() {
    const ByteBuffer source = fixtures::RandomBytes(kSize, 3);
    std::ofstream(directory_ / "source", std::ios::binary)
        .write(reinterpret_cast<const char*>(source.Data()), kSize);
  }

  // The whole buffer in one write, as the window saves.
  void SaveBuffer(const std::string& target) const {
    ByteBuffer buffer;
    buffer.LoadFromFile(directory_ / "source");
    buffer.SaveToFile(target);
  }

  // Portion by portion into the temporary file, as torvek-cli saves.
  void SaveStreamed(const std::string& target) const {
    const int input = ::open((directory_ / "source").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(input, 0);
    const ByteBuffer key = fixtures::PermutationKey(3, 4);
    try {
      AtomicFile file(target, AtomicFile::Existing::kReplace);
      // In two sweeps, whose writes the cases count.
      StreamOptions options;
      options.window = kPortion;
      options.one_sweep = false;
      CipherStream({input, "source", file.Descriptor(), target}, kSize, key, 1, 2,
                   CipherDirection::kEncrypt, nullptr, options);
      file.Commit();
    } catch (...) {
      ::close(input);
      throw;
    }
    ::close(input);
  }

 protected:
  const testing::TempDir temp_;
  const fs::path& directory_ = temp_.Path();
};

TEST_F(SaveFaults, AFailedStepLeavesTheTargetAsItWasAndNoTemporaryFile) {
  using Save = void (SaveFaults::*)(const std::string&) const;
  struct Case {
    const char* label;
    Save save;
    Fault fault;
    int nth;
    int error;
    std::string message;  // %s: the target
  };
  const std::string write_error = "Stream write error";
  const Case kCases[] = {
      {"buffer: the write", &SaveFaults::SaveBuffer, Fault::kWrite, 1, ENOSPC, write_error},
      {"buffer: half written, then full", &SaveFaults::SaveBuffer, Fault::kShortWrite, 1, ENOSPC,
       write_error},
      {"buffer: flush", &SaveFaults::SaveBuffer, Fault::kFsync, 1, EIO, write_error},
      {"buffer: rename", &SaveFaults::SaveBuffer, Fault::kRename, 1, EIO,
       "Unable to create file \"%s\": Input/output error"},
      {"streamed: first portion", &SaveFaults::SaveStreamed, Fault::kWrite, 1, ENOSPC, write_error},
      // The first pass's last portion is never written: the second pass begins with it.
      {"streamed: last written in the first pass", &SaveFaults::SaveStreamed, Fault::kWrite, 7,
       ENOSPC, write_error},
      {"streamed: first of the second pass", &SaveFaults::SaveStreamed, Fault::kWrite, 8, EIO,
       write_error},
      {"streamed: last portion", &SaveFaults::SaveStreamed, Fault::kWrite, 15, EDQUOT, write_error},
      {"streamed: half a portion, then full", &SaveFaults::SaveStreamed, Fault::kShortWrite, 5,
       ENOSPC, write_error},
      {"streamed: flush", &SaveFaults::SaveStreamed, Fault::kFsync, 1, EIO, write_error},
      {"streamed: rename", &SaveFaults::SaveStreamed, Fault::kRename, 1, EIO,
       "Unable to create file \"%s\": Input/output error"},
  };
  for (const Case& c : kCases) {
    for (const bool existing : {true, false}) {
      SCOPED_TRACE(std::string(c.label) + (existing ? ", over an existing file" : ", new file"));
      const std::string target = directory_ / "target";
      fs::remove(target);
      if (existing) std::ofstream(target) << "the old contents";
      const auto before = Snapshot(directory_);
      std::string message;
      {
        const InjectedFault fault(c.fault, c.nth, c.error);
        message = testing::MessageOf([&] { (this->*c.save)(target); });
        EXPECT_TRUE(fault.Fired()) << "the save never reached the failing step";
      }
      EXPECT_EQ(message, Format(c.message.c_str(), target.c_str()));
      EXPECT_EQ(Snapshot(directory_), before);
    }
  }
}

TEST_F(SaveFaults, WithoutAFaultBothSavesReplaceTheTarget) {
  // The same steps, unarmed, do save: the cases above fail because of their fault alone.
  const std::string target = directory_ / "target";
  for (const auto save : {&SaveFaults::SaveBuffer, &SaveFaults::SaveStreamed}) {
    std::ofstream(target) << "the old contents";
    (this->*save)(target);
    EXPECT_EQ(fs::file_size(target), static_cast<uintmax_t>(kSize));
    EXPECT_EQ(Snapshot(directory_).size(), 2u);
  }
}

}  // namespace
}  // namespace torvek
