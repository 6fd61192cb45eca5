// SPDX-License-Identifier: GPL-3.0-or-later
// The known answers through RunPasses, the pass engine and the streaming cipher: each input
// encrypts to the bytes whose hash was made once by independent code, and decrypts back, whatever
// the engine's lanes, vectors and windows.
#include "known_answers.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cipher/file_cipher.h"
#include "cipher/pass_engine.h"
#include "cipher/two_pass_cipher.h"
#include "temp_dir.h"

namespace torvek {
namespace {

using testing::KnownAnswer;
using testing::KnownAnswers;
using testing::KnownInput;
using testing::KnownKey;
using testing::Sha256;

// Byte buffers compared without printing megabytes of them when they differ.
::testing::AssertionResult SameBytes(const ByteBuffer& got, const ByteBuffer& expected) {
  if (got.Size() == expected.Size() &&
      std::equal(got.Data(), got.Data() + got.Size(), expected.Data())) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << got.Size() << " bytes, not the " << expected.Size() << " expected";
}

ByteBuffer CopyOf(const ByteBuffer& bytes) {
  ByteBuffer copy;
  copy.SetSize(bytes.Size());
  if (bytes.Size() > 0) std::copy(bytes.Data(), bytes.Data() + bytes.Size(), copy.Data());
  return copy;
}

class KnownAnswersTest : public ::testing::Test {
 protected:
  const ByteBuffer& KeyOf(const KnownAnswer& answer) {
    return lexicons_.KeyOf(KnownAnswers::Get().Key(answer.key));
  }

  testing::TempDir dir_;
  testing::KnownLexicons lexicons_{dir_.Path().string()};
};

// What the phrases give pins what lexicon create makes of a seed, and the key assembly; the keys
// land in every kind of step that the engine has, encrypting and decrypting, the repeating ones
// kept as the tables of one period.
TEST_F(KnownAnswersTest, ThePhrasesGiveTheirKeysOfEveryKindOfStep) {
  std::set<StepKind> encrypting;
  std::set<StepKind> decrypting;
  for (const KnownKey& known : KnownAnswers::Get().keys) {
    SCOPED_TRACE(known.name);
    const ByteBuffer& key = lexicons_.KeyOf(known);
    EXPECT_EQ(Sha256(key), known.sha256);
    EXPECT_EQ(key.Size(), known.tables * 256);
    encrypting.insert(PassTables(key, CipherDirection::kEncrypt).Kind());
    decrypting.insert(PassTables(key, CipherDirection::kDecrypt).Kind());
  }
  EXPECT_EQ(encrypting,
            (std::set<StepKind>{StepKind::kSubstitution, StepKind::kNear, StepKind::kNarrow,
                                StepKind::kWide, StepKind::kDirectEncrypt}));
  EXPECT_EQ(decrypting, (std::set<StepKind>{StepKind::kSubstitution, StepKind::kNear,
                                            StepKind::kDirectDecrypt}));
  const PassTables alike(lexicons_.KeyOf(KnownAnswers::Get().Key("alike3")),
                         CipherDirection::kEncrypt);
  EXPECT_EQ(alike.TableCount(), 1u);
  const PassTables repeating(lexicons_.KeyOf(KnownAnswers::Get().Key("rep400")),
                             CipherDirection::kEncrypt);
  EXPECT_EQ(repeating.TableCount(), 200u);
}

TEST_F(KnownAnswersTest, RunPassesEncryptsToEachAndDecryptsItBack) {
  for (const KnownAnswer& answer : KnownAnswers::Get().answers) {
    SCOPED_TRACE(answer.Label());
    const ByteBuffer input = KnownInput(answer);
    ASSERT_EQ(Sha256(input), answer.input_sha256);
    ByteBuffer buffer = CopyOf(input);
    int reports = 0;
    const ProgressHook count = [&reports](int32_t) { ++reports; };
    RunPasses(buffer, KeyOf(answer), answer.pass1, answer.pass2, true, count);
    EXPECT_EQ(Sha256(buffer), answer.cipher_sha256);
    RunPasses(buffer, KeyOf(answer), answer.pass1, answer.pass2, false, count);
    EXPECT_TRUE(SameBytes(buffer, input));
    // Every 1024 bytes and at the last, in each of the four passes.
    EXPECT_EQ(reports, 4 * ((answer.size + 1023) / 1024));
  }
}

// The engine's choices change how a walk is made, never its bytes: one chain, lanes on several
// cores down to short inputs, the byte steps where vectors would be taken.
TEST_F(KnownAnswersTest, TheEngineGivesThemWithEveryChoiceOfLanesAndSteps) {
  struct Choice {
    const char* what;
    EngineOptions options;
  };
  const Choice kChoices[] = {
      {"one thread", {.threads = 1}},
      {"lanes from 64 KiB on, no vectors",
       {.threads = 4, .parallel_min_bytes = 64 << 10, .vectors = false}},
      {"lanes from 16 KiB on, one group a thread",
       {.threads = 3, .parallel_min_bytes = 16 << 10, .groups_per_thread = 1}},
  };
  std::string tables_of;
  std::optional<PassTables> encrypting;
  std::optional<PassTables> decrypting;
  for (const KnownAnswer& answer : KnownAnswers::Get().answers) {
    if (answer.key != tables_of) {
      tables_of = answer.key;
      encrypting.emplace(KeyOf(answer), CipherDirection::kEncrypt);
      decrypting.emplace(KeyOf(answer), CipherDirection::kDecrypt);
    }
    const ByteBuffer input = KnownInput(answer);
    for (const Choice& choice : kChoices) {
      SCOPED_TRACE(answer.Label() + ", " + choice.what);
      ByteBuffer buffer = CopyOf(input);
      for (const auto& [tables, direction] : {std::pair{&*encrypting, CipherDirection::kEncrypt},
                                              std::pair{&*decrypting, CipherDirection::kDecrypt}}) {
        for (const PassPlan& pass : PlanPasses(direction, answer.pass1, answer.pass2)) {
          TransformInPlace(buffer.Data(), buffer.Size(), *tables, pass.start, pass.walk,
                           pass.number, nullptr, choice.options);
        }
        if (direction == CipherDirection::kEncrypt) {
          EXPECT_EQ(Sha256(buffer), answer.cipher_sha256);
        }
      }
      EXPECT_TRUE(SameBytes(buffer, input));
    }
  }
}

// An anonymous in-memory file holding the bytes.
int MemoryFile(const ByteBuffer& bytes) {
  const int fd = ::memfd_create("torvek-known-answer", 0);
  if (bytes.Size() > 0) {
    EXPECT_EQ(::write(fd, bytes.Data(), static_cast<size_t>(bytes.Size())), bytes.Size());
  }
  return fd;
}

ByteBuffer Streamed(const ByteBuffer& source, const ByteBuffer& key, const KnownAnswer& answer,
                    CipherDirection direction, const StreamOptions& options) {
  const int input = MemoryFile(source);
  const int output = MemoryFile(ByteBuffer());
  CipherStream({input, "input", output, "output"}, source.Size(), key, answer.pass1, answer.pass2,
               direction, nullptr, options);
  ByteBuffer result;
  result.SetSize(source.Size());
  if (source.Size() > 0) {
    EXPECT_EQ(::pread(output, result.Data(), static_cast<size_t>(result.Size()), 0), result.Size());
  }
  ::close(input);
  ::close(output);
  return result;
}

// Windows much smaller than the inputs, in one sweep up the file and in a sweep for each pass,
// and the lanes that span the file, which keys of thousands of tables take.
TEST_F(KnownAnswersTest, TheStreamingCipherGivesThemWindowByWindow) {
  struct Choice {
    const char* what;
    StreamOptions options;
  };
  constexpr int64_t kWindow = 64 << 10;
  const Choice kChoices[] = {
      {"windows as the programs take them", {}},
      {"64 KiB windows", {.window = kWindow}},
      {"64 KiB windows, a sweep for each pass", {.window = kWindow, .one_sweep = false}},
      {"64 KiB windows, lanes that span the file with every key",
       {.window = kWindow, .lane_sweeps_from = 1, .engine = {.threads = 2}}},
  };
  for (const KnownAnswer& answer : KnownAnswers::Get().answers) {
    const ByteBuffer input = KnownInput(answer);
    const ByteBuffer& key = KeyOf(answer);
    for (const Choice& choice : kChoices) {
      SCOPED_TRACE(answer.Label() + ", " + choice.what);
      const ByteBuffer encrypted =
          Streamed(input, key, answer, CipherDirection::kEncrypt, choice.options);
      EXPECT_EQ(Sha256(encrypted), answer.cipher_sha256);
      EXPECT_TRUE(SameBytes(
          Streamed(encrypted, key, answer, CipherDirection::kDecrypt, choice.options), input));
    }
  }
}

}  // namespace
}  // namespace torvek
