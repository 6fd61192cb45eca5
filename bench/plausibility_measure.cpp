// SPDX-License-Identifier: GPL-3.0-or-later
// How well the judge tells right decryptions from mistaken ones, over a corpus made by
// scripts/plausibility-corpus: every file is encrypted with a key assembled from a phrase and a
// lexicon, then decrypted with that key and with five mistakes (a phrase that differs in one word,
// two words of the phrase swapped, another lexicon, each start index off by one), and each result
// is judged as the programs judge it, under the file's own name, as a new file and replacing the
// good file (-f). Prints the false alarms with the right key, the share of each mistake refused
// by class of name and by type or place, the good files that a mistake would replace, the same
// for sources named .Tv2 about to be encrypted, and the judge's time.
//
// Usage: plausibility_measure CORPUS [--small] [--list] [--sample-sizes] [--process]
//   --small  uses the lexicons of 2 chunks of 2 tables (the sample lexicon's shape) instead of
//            3 chunks of 4 tables
//   --list   names every file of a false alarm, of a missed mistake, of a good file replaced, and
//            every right file whose bytes look random, with what the libraries named in them and
//            how far their entropy lies below random
//   --sample-sizes  also tells how often libmagic names the right results of the corpus from
//            their first N bytes as from their first 64 KiB, and what that costs
//   --process  asks the judge's own process (the confined one that the programs start) instead of
//            running the rules here, tells every judgement that failed there and every verdict
//            that differs from the rules run here, and times the round trips
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/byte_buffer.h"
#include "base/exception.h"
#include "cipher/two_pass_cipher.h"
#include "judge/client/judge_process.h"
#include "judge/rules/byte_statistics.h"
#include "judge/rules/content_type.h"
#include "judge/rules/magic_cookie.h"
#include "judge/rules/plausibility_rule.h"
#include "judge/rules/random_looking.h"
#include "lexicon/key_preparation.h"

namespace {

using torvek::ByteBuffer;
using Clock = std::chrono::steady_clock;

// Words of data/sample-words.txt, from which the corpus lexicons are made. The files take the
// phrases, the word that a wrong phrase changes and the start indices in turn, so that no one
// key decides the figures: a wrong word late in the phrase, say, leaves the first bytes of every
// result right for as long as the tables it chose were right.
constexpr const char* kPhrases[][4] = {
    {"river", "stone", "lantern", "garden"},
    {"window", "apple", "meadow", "copper"},
    {"silver", "harbor", "forest", "candle"},
    {"planet", "orange", "violin", "basket"},
};
constexpr const char* kOtherWord = "thunder";
constexpr size_t kPhraseCount = std::size(kPhrases);
constexpr size_t kWords = std::size(kPhrases[0]);

// Files at least this large are those of the goals; smaller ones are told apart.
constexpr size_t kLargeFile = 4096;

struct Keys {
  ByteBuffer right;
  ByteBuffer other_lexicon;
  std::vector<ByteBuffer> wrong_phrase;  // one for each word changed
  std::vector<ByteBuffer> swapped;       // one for each pair of neighbouring words swapped
};

constexpr const char* kMistakes[] = {"wrong word", "words swapped", "other lexicon", "pass 1 + 1",
                                     "pass 2 + 1"};
constexpr size_t kMistakeCount = std::size(kMistakes);

std::string Phrase(size_t phrase, std::optional<size_t> changed_word,
                   std::optional<size_t> swapped_with_next = std::nullopt) {
  std::vector<std::string> words(kPhrases[phrase], kPhrases[phrase] + kWords);
  if (changed_word) words[*changed_word] = kOtherWord;
  if (swapped_with_next) std::swap(words[*swapped_with_next], words[*swapped_with_next + 1]);
  std::string text;
  for (const std::string& word : words) text += word + ' ';
  return text;
}

struct Tally {
  int judged = 0;
  int warned = 0;
  void Add(bool warning) {
    ++judged;
    warned += warning ? 1 : 0;
  }
};

double Microseconds(Clock::duration duration) {
  return std::chrono::duration<double, std::micro>(duration).count();
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

ByteBuffer BufferOf(std::span<const uint8_t> bytes) {
  ByteBuffer buffer;
  buffer.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
  buffer.SetPosition(0);
  return buffer;
}

std::span<const uint8_t> SampleOf(std::span<const uint8_t> bytes) {
  return bytes.first(std::min(bytes.size(), torvek::kPlausibilitySampleBytes));
}

std::span<const uint8_t> SampleOf(const ByteBuffer& buffer) {
  return SampleOf({buffer.Data(), static_cast<size_t>(buffer.Size())});
}

// What the judgement saw in a sample, for the listings.
std::string Seen(std::span<const uint8_t> sample, torvek::MagicCookie& magic) {
  const std::optional<std::string> sniffed = torvek::SniffedType(sample);
  char text[96];
  std::snprintf(text, sizeof text, "%.2f bits below random, commonest byte 0x%02x",
                torvek::ExpectedRandomEntropy(sample.size()) - torvek::ByteEntropy(sample),
                torvek::CommonestByte(sample));
  return "libmagic " + magic.TypeOf(sample) + ", GIO " + sniffed.value_or("-") + ", " + text;
}

// The class of a name, as the judge reads it, and for a name that promises nothing whether the
// right file is text.
std::string ClassOf(const std::string& name, std::span<const uint8_t> right,
                    torvek::MagicCookie& magic) {
  const torvek::Promise promise = torvek::PromiseOf(name);
  switch (promise.kind) {
    case torvek::Promise::Kind::kRandomByDesign:
      return "random by design";
    case torvek::Promise::Kind::kTypes:
      return promise.types.types.size() > 1 ? "several types" : "one type";
    case torvek::Promise::Kind::kNothing:
      break;
  }
  return right.empty() || magic.IsText(SampleOf(right)) ? "no type, text" : "no type, binary";
}

std::string Percent(const Tally& tally) {
  if (tally.judged == 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %%", 100.0 * tally.warned / tally.judged);
  return text;
}

// For each sample size, how many right results libmagic names as from their first 64 KiB, and
// the median time it takes.
void MeasureSampleSizes(const std::vector<std::filesystem::path>& files,
                        torvek::MagicCookie& magic) {
  constexpr size_t kReference = 64 << 10;
  const size_t sizes[] = {64, 256, 512, 1024, 2048, 4096, 8192, 16384};
  std::vector<int> same(std::size(sizes));
  std::vector<std::vector<double>> times(std::size(sizes));
  std::map<std::string, int> differing_at_4k;
  for (const std::filesystem::path& path : files) {
    const std::vector<uint8_t> bytes = ReadFile(path);
    const std::span<const uint8_t> all(bytes);
    const std::string reference = magic.TypeOf(all.first(std::min(all.size(), kReference)));
    for (size_t i = 0; i < std::size(sizes); ++i) {
      const Clock::time_point start = Clock::now();
      const std::string type = magic.TypeOf(all.first(std::min(all.size(), sizes[i])));
      times[i].push_back(Microseconds(Clock::now() - start));
      if (type == reference) {
        ++same[i];
      } else if (sizes[i] == torvek::kPlausibilitySampleBytes) {
        ++differing_at_4k[path.parent_path().filename().string() + ": " + type + " for " +
                          reference];
      }
    }
  }
  std::printf("\nlibmagic on the first N bytes of the %zu files, against their first 64 KiB:\n",
              files.size());
  std::printf("%8s %14s %12s\n", "N", "same type", "median us");
  for (size_t i = 0; i < std::size(sizes); ++i) {
    std::printf("%8zu %13.1f%% %12.1f\n", sizes[i], 100.0 * same[i] / files.size(),
                Median(times[i]));
  }
  for (const auto& [what, count] : differing_at_4k) {
    std::printf("  at %zu bytes, %d of %s\n", torvek::kPlausibilitySampleBytes, count,
                what.c_str());
  }
}

// The corpus's files: DIR/files/TYPE/NNN-NAME (chosen by type) and DIR/places/PLACE/NNN-NAME
// (chosen by where they live), sorted.
std::vector<std::filesystem::path> CorpusFiles(const std::filesystem::path& corpus) {
  std::vector<std::filesystem::path> files;
  for (const char* part : {"files", "places"}) {
    if (!std::filesystem::is_directory(corpus / part)) continue;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(
             corpus / part, std::filesystem::directory_options::follow_directory_symlink)) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The rows of one table: a tally per mistake, the false alarms, and the good files replaced.
struct Row {
  std::array<Tally, kMistakeCount> refused{};
  Tally false_alarms;
  Tally replaced;  // of every mistake over the good file, how many would be written
};

void PrintRows(const char* title, const std::map<std::string, Row>& rows) {
  std::printf("\n%-22s %6s %8s", title, "files", "alarms");
  for (const char* mistake : kMistakes) std::printf(" %14s", mistake);
  std::printf(" %10s\n", "replaced");
  for (const auto& [name, row] : rows) {
    std::printf("%-22s %6d %8d", name.c_str(), row.false_alarms.judged, row.false_alarms.warned);
    for (const Tally& tally : row.refused) std::printf(" %14s", Percent(tally).c_str());
    std::printf(" %10s\n",
                (std::to_string(row.replaced.warned) + " of " + std::to_string(row.replaced.judged))
                    .c_str());
  }
}

int Run(const std::filesystem::path& corpus, bool small, bool list, bool sample_sizes,
        bool through_process) {
  // The set-up's costs, as the first calls in a process pay them.
  const Clock::time_point load_start = Clock::now();
  torvek::LoadContentTypes();
  const Clock::time_point gio_done = Clock::now();
  (void)torvek::PromiseOf("any.pdf");  // reads the types of the database's magic rules
  const Clock::time_point rules_done = Clock::now();
  std::optional<torvek::MagicCookie> magic = torvek::MagicCookie::Load();
  const Clock::time_point magic_done = Clock::now();
  if (!magic) {
    std::fprintf(stderr, "plausibility_measure: libmagic's database cannot be loaded\n");
    return 1;
  }

  const std::filesystem::path lexicons = corpus / "lexicons";
  const std::string lexicon_a = (lexicons / (small ? "small-a.TLex" : "a.TLex")).string();
  const std::string lexicon_b = (lexicons / (small ? "small-b.TLex" : "b.TLex")).string();
  using torvek::CipherDirection;
  std::vector<Keys> keys;
  for (size_t p = 0; p < kPhraseCount; ++p) {
    Keys phrase_keys{
        torvek::PrepareKey(Phrase(p, std::nullopt), lexicon_a, CipherDirection::kEncrypt),
        torvek::PrepareKey(Phrase(p, std::nullopt), lexicon_b, CipherDirection::kDecrypt),
        {},
        {}};
    for (size_t w = 0; w < kWords; ++w) {
      phrase_keys.wrong_phrase.push_back(
          torvek::PrepareKey(Phrase(p, w), lexicon_a, CipherDirection::kDecrypt));
    }
    for (size_t w = 0; w + 1 < kWords; ++w) {
      phrase_keys.swapped.push_back(
          torvek::PrepareKey(Phrase(p, std::nullopt, w), lexicon_a, CipherDirection::kDecrypt));
    }
    keys.push_back(std::move(phrase_keys));
  }

  const std::vector<std::filesystem::path> files = CorpusFiles(corpus);
  if (files.empty()) {
    std::fprintf(stderr, "plausibility_measure: no files in %s/files or %s/places\n",
                 corpus.c_str(), corpus.c_str());
    return 1;
  }

  std::map<std::string, Row> by_class_large;
  std::map<std::string, Row> by_class_small;
  std::map<std::string, Row> by_group;
  Row overall;
  Tally encrypted_sources;
  Tally plain_sources;
  std::vector<std::string> random_looking_files;
  std::vector<double> right_times;
  std::vector<double> mistake_times;
  int process_requests = 0;
  int differing = 0;
  std::map<std::string, int> process_failures;

  const auto judge = [&](const std::string& name, std::span<const uint8_t> result,
                         std::span<const uint8_t> replaced, std::vector<double>* times) {
    torvek::JudgeRequest request;
    request.name = name;
    request.file_size = static_cast<int64_t>(result.size());
    const std::span<const uint8_t> sample = SampleOf(result);
    request.sample.assign(sample.begin(), sample.end());
    const std::span<const uint8_t> replaced_sample = SampleOf(replaced);
    request.replaced.assign(replaced_sample.begin(), replaced_sample.end());
    request.replaced_size = static_cast<int64_t>(replaced.size());
    const Clock::time_point start = Clock::now();
    torvek::Verdict verdict;
    if (through_process) {
      torvek::JudgeProcess& process = torvek::JudgeProcess::Shared();
      process.Send(request);
      verdict = process.Await();
    } else {
      verdict = torvek::Answer(request, &*magic);
    }
    if (times != nullptr) times->push_back(Microseconds(Clock::now() - start));
    if (through_process) {
      ++process_requests;
      if (verdict.NotJudged()) {
        ++process_failures[verdict.text];
      } else if (verdict != torvek::Answer(request, &*magic)) {
        ++differing;
        if (list) std::printf("differs through the process: %s\n", name.c_str());
      }
    }
    return verdict.IsMistake();
  };

  for (size_t index = 0; index < files.size(); ++index) {
    const std::filesystem::path& path = files[index];
    const std::string part = path.parent_path().parent_path().filename().string();
    const std::string group =
        (part == "places" ? "at " : "") + path.parent_path().filename().string();
    std::string name = path.filename().string();
    name = name.substr(name.find('-') + 1);  // NNN-NAME
    const Keys& key = keys[index % kPhraseCount];
    const ByteBuffer& wrong_phrase = key.wrong_phrase[index / kPhraseCount % kWords];
    const ByteBuffer& swapped = key.swapped[index / kPhraseCount % key.swapped.size()];
    const auto pass1 = static_cast<int32_t>(index * 7919 % 100000);
    const auto pass2 = static_cast<int32_t>(index * 104729 % 100000);
    const std::vector<uint8_t> original = ReadFile(path);
    ByteBuffer encrypted = BufferOf(original);
    torvek::RunPasses(encrypted, key.right, pass1, pass2, true, {});

    // Encrypting: our own output under its name, and the original as if it bore that name.
    const std::string encrypted_name = name + ".Tv2";
    if (!original.empty()) {
      const bool encrypted_warned =
          torvek::JudgeEncryptionSource(encrypted_name, SampleOf(encrypted), *magic).has_value();
      encrypted_sources.Add(encrypted_warned);
      if (!encrypted_warned && list) {
        std::printf("missed encrypted source: %s/%s\n", group.c_str(), encrypted_name.c_str());
      }
      const bool plain_warned =
          torvek::JudgeEncryptionSource(encrypted_name, SampleOf(original), *magic).has_value();
      plain_sources.Add(plain_warned);
      if (plain_warned && list) {
        std::printf("false alarm, source: %s/%s\n", group.c_str(), encrypted_name.c_str());
      }
    }

    const std::string type_class = ClassOf(name, original, *magic);
    const bool large = original.size() >= kLargeFile;
    Row& class_row = (large ? by_class_large : by_class_small)[type_class];
    Row& group_row = by_group[group];
    const std::vector<Row*> rows = {&class_row, &group_row, &overall};

    if (list && magic->IsText(SampleOf(original)) == false &&
        torvek::LooksRandom(SampleOf(original), static_cast<int64_t>(original.size()), *magic)) {
      random_looking_files.push_back(group + "/" + name + " (" + Seen(SampleOf(original), *magic) +
                                     ")");
    }

    const bool alarm = judge(name, original, {}, &right_times);
    for (Row* row : rows) row->false_alarms.Add(alarm);
    if (alarm && list) {
      std::printf("false alarm: %s/%s [%s] (%s)\n", group.c_str(), name.c_str(), type_class.c_str(),
                  Seen(SampleOf(original), *magic).c_str());
    }
    const struct {
      const ByteBuffer* key;
      int32_t pass1;
      int32_t pass2;
    } decryptions[kMistakeCount] = {
        {&wrong_phrase, pass1, pass2},      {&swapped, pass1, pass2},
        {&key.other_lexicon, pass1, pass2}, {&key.right, pass1 + 1, pass2},
        {&key.right, pass1, pass2 + 1},
    };
    for (size_t m = 0; m < kMistakeCount; ++m) {
      ByteBuffer result = BufferOf({encrypted.Data(), static_cast<size_t>(encrypted.Size())});
      torvek::RunPasses(result, *decryptions[m].key, decryptions[m].pass1, decryptions[m].pass2,
                        false, {});
      const std::span<const uint8_t> bytes(result.Data(), static_cast<size_t>(result.Size()));
      // A mistake that leaves every byte right (one table, say) is no mistake to refuse.
      if (std::equal(bytes.begin(), bytes.end(), original.begin(), original.end())) continue;
      const bool warned = judge(name, bytes, {}, &mistake_times);
      const bool replaced = !judge(name, bytes, original, nullptr);
      for (Row* row : rows) {
        row->refused[m].Add(warned);
        if (!original.empty()) row->replaced.Add(replaced);
      }
      if (list && (!warned || (replaced && !original.empty()))) {
        size_t right_bytes = 0;
        while (right_bytes < original.size() && bytes[right_bytes] == original[right_bytes]) {
          ++right_bytes;
        }
        if (getenv("DUMP")) {
          std::ofstream(std::string(getenv("DUMP")) + "/" + name + "." + std::to_string(m),
                        std::ios::binary)
              .write(reinterpret_cast<const char*>(SampleOf(bytes).data()),
                     static_cast<std::streamsize>(SampleOf(bytes).size()));
        }
        std::printf("%s, %s: %s/%s [%s] (%s; the first %zu bytes right)\n",
                    warned ? "replaced" : "missed", kMistakes[m], group.c_str(), name.c_str(),
                    type_class.c_str(), Seen(SampleOf(bytes), *magic).c_str(), right_bytes);
      }
    }
  }

  std::printf("Corpus: %zu files; keys of %lld tables from %s (another lexicon: %s)\n",
              files.size(), static_cast<long long>(keys[0].right.Size() / 256), lexicon_a.c_str(),
              lexicon_b.c_str());
  std::printf(
      "\nFalse alarms with the right key: %d of %d; good files replaced by a mistake "
      "with -f: %d of %d\n",
      overall.false_alarms.warned, overall.false_alarms.judged, overall.replaced.warned,
      overall.replaced.judged);
  PrintRows("Files of 4 KiB or more", by_class_large);
  PrintRows("Smaller files", by_class_small);
  PrintRows("By type or place", by_group);
  std::map<std::string, Row> all{{"all", overall}};
  PrintRows("", all);
  if (list) {
    std::printf("\nRight files whose bytes look random (%zu):\n", random_looking_files.size());
    for (const std::string& file : random_looking_files) std::printf("  %s\n", file.c_str());
  }
  std::printf(
      "\nEncrypting a source named .Tv2: warned for %d of %d encrypted files, "
      "%d of %d others\n",
      encrypted_sources.warned, encrypted_sources.judged, plain_sources.warned,
      plain_sources.judged);
  std::printf(
      "\nJudge's time per file, %zu-byte sample: median %.1f us with the right key, "
      "%.1f us with a mistake\n",
      torvek::kPlausibilitySampleBytes, Median(right_times), Median(mistake_times));
  const auto milliseconds = [](Clock::duration duration) { return Microseconds(duration) / 1000; };
  std::printf(
      "Set-up, first calls in the process: GIO's MIME database %.2f ms, the types of its magic "
      "rules %.2f ms, libmagic's database %.2f ms\n",
      milliseconds(gio_done - load_start), milliseconds(rules_done - gio_done),
      milliseconds(magic_done - rules_done));
  if (through_process) {
    std::printf(
        "\nThrough the judge's process: %d requests, %d verdicts differ from the rules run "
        "here; failures:%s\n",
        process_requests, differing, process_failures.empty() ? " none" : "");
    for (const auto& [text, count] : process_failures) {
      std::printf("  %d: %s\n", count, text.c_str());
    }
  }
  if (sample_sizes) MeasureSampleSizes(files, *magic);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::filesystem::path> corpus;
  bool small = false;
  bool list = false;
  bool sample_sizes = false;
  bool through_process = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--small") {
      small = true;
    } else if (argument == "--list") {
      list = true;
    } else if (argument == "--sample-sizes") {
      sample_sizes = true;
    } else if (argument == "--process") {
      through_process = true;
    } else if (!corpus && !argument.starts_with("-")) {
      corpus = argument;
    } else {
      corpus.reset();
      break;
    }
  }
  if (!corpus) {
    std::fprintf(stderr,
                 "usage: plausibility_measure CORPUS [--small] [--list] [--sample-sizes] "
                 "[--process]\n");
    return 2;
  }
  try {
    torvek::JudgeProcess::SetProgram(TORVEK_JUDGE_PROGRAM);
    return Run(*corpus, small, list, sample_sizes, through_process);
  } catch (const torvek::Exception& error) {
    std::fprintf(stderr, "plausibility_measure: %s\n", error.what());
    return 1;
  }
}
