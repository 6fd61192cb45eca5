// SPDX-License-Identifier: GPL-3.0-or-later
// How well the plausibility check tells right decryptions from mistaken ones, over a corpus made by
// scripts/plausibility-corpus: every file is encrypted with a key assembled from a phrase and a
// lexicon, then decrypted with that key and with four mistakes (a phrase that differs in one word,
// another lexicon, each start index off by one), and each result is judged as the programs judge
// it. Prints the false alarms with the right key, the detection of each mistake per type and over
// the corpus, the same for sources named .Tv2 about to be encrypted, and the judge's time.
//
// Usage: plausibility_measure CORPUS [--small] [--list] [--sample-sizes]
//   --small  uses the lexicons of 2 chunks of 2 tables (the sample lexicon's shape) instead of
//            3 chunks of 4 tables
//   --list   names every file of a false alarm or a missed mistake, with what the libraries
//            named in its result and how far its entropy lies below random
//   --sample-sizes  also tells how often libmagic names the right results of the corpus from
//            their first N bytes as from their first 64 KiB, and what that costs
#include <algorithm>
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
#include "lexicon/key_preparation.h"
#include "plausibility/byte_statistics.h"
#include "plausibility/content_type.h"
#include "plausibility/magic_cookie.h"
#include "plausibility/plausibility_rule.h"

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

struct Keys {
  ByteBuffer right;
  ByteBuffer other_lexicon;
  std::vector<ByteBuffer> wrong_phrase;  // one for each word changed
};

struct Mistake {
  const char* name;
};
constexpr Mistake kMistakes[] = {
    {"wrong phrase"}, {"other lexicon"}, {"pass 1 + 1"}, {"pass 2 + 1"}};
constexpr size_t kMistakeCount = std::size(kMistakes);

std::string Phrase(size_t phrase, std::optional<size_t> changed_word) {
  std::string text;
  for (size_t w = 0; w < kWords; ++w) {
    text += (w == changed_word ? kOtherWord : kPhrases[phrase][w]);
    text += ' ';
  }
  return text;
}

struct Tally {
  int judged = 0;
  int warned = 0;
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

std::span<const uint8_t> SampleOf(const ByteBuffer& buffer) {
  return {buffer.Data(),
          std::min<size_t>(static_cast<size_t>(buffer.Size()), torvek::kPlausibilitySampleBytes)};
}

// What the judgement saw in a sample, for the listing of misses and false alarms.
std::string Seen(std::span<const uint8_t> sample, torvek::MagicCookie& magic) {
  const std::optional<std::string> sniffed = torvek::SniffedType(sample);
  char text[64];
  std::snprintf(text, sizeof text, "%.2f",
                torvek::ExpectedRandomEntropy(sample.size()) - torvek::ByteEntropy(sample));
  return "libmagic " + magic.TypeOf(sample) + ", GIO " + sniffed.value_or("-") + ", entropy " +
         text + " bits below random";
}

// The class of a corpus type, for the summary by class.
const char* ClassOf(const std::string& type) {
  static const std::map<std::string, const char*> classes = {
      {"txt", "text"},
      {"md", "text"},
      {"html", "text"},
      {"c", "text"},
      {"h", "text"},
      {"py", "text"},
      {"pm", "text"},
      {"pl", "text"},
      {"sh", "text"},
      {"xml", "text"},
      {"json", "text"},
      {"yml", "text"},
      {"conf", "text"},
      {"desktop", "text"},
      {"cmake", "text"},
      {"css", "text"},
      {"js", "text"},
      {"crt", "text"},
      {"po", "text"},
      {"man", "text"},
      {"gz", "compressed"},
      {"bz2", "compressed"},
      {"xz", "compressed"},
      {"tar", "compressed"},
      {"tar.gz", "compressed"},
      {"tar.xz", "compressed"},
      {"tar.bz2", "compressed"},
      {"tar.zst", "compressed"},
      {"zip", "compressed"},
      {"jar", "compressed"},
      {"whl", "compressed"},
      {"deb", "compressed"},
      {"a", "compressed"},
      {"pcf.gz", "compressed"},
      {"png", "pictures"},
      {"gif", "pictures"},
      {"jpeg", "pictures"},
      {"bmp", "pictures"},
      {"tiff", "pictures"},
      {"ico", "pictures"},
      {"svg", "pictures"},
      {"pdf", "documents"},
      {"ps", "documents"},
      {"dvi", "documents"},
      {"docx", "documents"},
      {"odt", "documents"},
  };
  const auto found = classes.find(type);
  return found != classes.end() ? found->second : "other";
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

int Run(const std::filesystem::path& corpus, bool small, bool list, bool sample_sizes) {
  // The set-up's costs, as the first calls in a process pay them.
  const Clock::time_point load_start = Clock::now();
  torvek::LoadContentTypes();
  const Clock::time_point gio_done = Clock::now();
  (void)torvek::TypeFromName("any.pdf");  // reads the types of the database's magic rules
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
        {}};
    for (size_t w = 0; w < kWords; ++w) {
      phrase_keys.wrong_phrase.push_back(
          torvek::PrepareKey(Phrase(p, w), lexicon_a, CipherDirection::kDecrypt));
    }
    keys.push_back(std::move(phrase_keys));
  }

  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus / "files")) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  if (files.empty()) {
    std::fprintf(stderr, "plausibility_measure: no files in %s/files\n", corpus.c_str());
    return 1;
  }

  std::map<std::string, std::array<Tally, kMistakeCount>> detection;
  std::map<std::string, std::array<Tally, kMistakeCount>> by_class;
  std::map<std::string, Tally> false_alarms_by_class;
  std::array<Tally, kMistakeCount> overall{};
  Tally false_alarms;
  Tally encrypted_sources;
  Tally plain_sources;
  std::map<std::string, int> unjudged;
  std::map<std::string, int> types;
  std::vector<double> right_times;
  std::vector<double> mistake_times;

  const auto judge = [&](const torvek::PromisedType& promised, const ByteBuffer& result,
                         std::vector<double>& times) {
    const Clock::time_point start = Clock::now();
    const bool warned =
        torvek::JudgeDecryptedResult(promised, SampleOf(result), result.Size(), *magic).has_value();
    times.push_back(Microseconds(Clock::now() - start));
    return warned;
  };

  for (size_t index = 0; index < files.size(); ++index) {
    const std::filesystem::path& path = files[index];
    const std::string type = path.parent_path().filename().string();
    std::string name = path.filename().string();
    name = name.substr(name.find('-') + 1);  // NNN-NAME
    ++types[type];
    const Keys& key = keys[index % kPhraseCount];
    const ByteBuffer& wrong_phrase = key.wrong_phrase[index / kPhraseCount % kWords];
    const auto pass1 = static_cast<int32_t>(index * 7919 % 100000);
    const auto pass2 = static_cast<int32_t>(index * 104729 % 100000);
    const std::vector<uint8_t> original = ReadFile(path);
    ByteBuffer encrypted = BufferOf(original);
    torvek::RunPasses(encrypted, key.right, pass1, pass2, true, {});

    // Encrypting: our own output under its name, and the original as if it bore that name.
    const std::string encrypted_name = name + ".Tv2";
    ++encrypted_sources.judged;
    if (torvek::JudgeEncryptionSource(encrypted_name, SampleOf(encrypted), *magic)) {
      ++encrypted_sources.warned;
    } else if (list) {
      std::printf("missed encrypted source: %s/%s\n", type.c_str(), encrypted_name.c_str());
    }
    ++plain_sources.judged;
    if (torvek::JudgeEncryptionSource(
            encrypted_name,
            std::span(original).first(std::min(original.size(), torvek::kPlausibilitySampleBytes)),
            *magic)) {
      ++plain_sources.warned;
      if (list) std::printf("false alarm, source: %s/%s\n", type.c_str(), encrypted_name.c_str());
    }

    const std::optional<torvek::PromisedType> promised = torvek::TypeFromName(name);
    if (!promised) {
      ++unjudged[type];
      continue;
    }
    ByteBuffer right = BufferOf({encrypted.Data(), static_cast<size_t>(encrypted.Size())});
    torvek::RunPasses(right, key.right, pass1, pass2, false, {});
    ++false_alarms.judged;
    ++false_alarms_by_class[ClassOf(type)].judged;
    if (judge(*promised, right, right_times)) {
      ++false_alarms.warned;
      ++false_alarms_by_class[ClassOf(type)].warned;
      if (list) {
        std::printf("false alarm: %s/%s (%s)\n", type.c_str(), name.c_str(),
                    Seen(SampleOf(right), *magic).c_str());
      }
    }
    const struct {
      const ByteBuffer* key;
      int32_t pass1;
      int32_t pass2;
    } decryptions[kMistakeCount] = {
        {&wrong_phrase, pass1, pass2},
        {&key.other_lexicon, pass1, pass2},
        {&key.right, pass1 + 1, pass2},
        {&key.right, pass1, pass2 + 1},
    };
    for (size_t m = 0; m < kMistakeCount; ++m) {
      ByteBuffer result = BufferOf({encrypted.Data(), static_cast<size_t>(encrypted.Size())});
      torvek::RunPasses(result, *decryptions[m].key, decryptions[m].pass1, decryptions[m].pass2,
                        false, {});
      const bool warned = judge(*promised, result, mistake_times);
      for (Tally* tally : {&detection[type][m], &by_class[ClassOf(type)][m], &overall[m]}) {
        ++tally->judged;
        tally->warned += warned ? 1 : 0;
      }
      if (!warned && list) {
        size_t right_bytes = 0;
        while (right_bytes < original.size() &&
               result.Data()[right_bytes] == original[right_bytes]) {
          ++right_bytes;
        }
        std::printf("missed, %s: %s/%s (%s; the first %zu bytes right)\n", kMistakes[m].name,
                    type.c_str(), name.c_str(), Seen(SampleOf(result), *magic).c_str(),
                    right_bytes);
      }
    }
  }

  std::printf("Corpus: %zu files of %zu types; keys of %lld tables from %s (another lexicon: %s)\n",
              files.size(), types.size(), static_cast<long long>(keys[0].right.Size() / 256),
              lexicon_a.c_str(), lexicon_b.c_str());
  int unjudged_files = 0;
  std::string unjudged_types;
  for (const auto& [type, count] : unjudged) {
    unjudged_files += count;
    unjudged_types += " " + type + " (" + std::to_string(count) + ")";
  }
  std::printf("Names that promise nothing specific, not judged: %d files:%s\n", unjudged_files,
              unjudged_types.c_str());
  std::printf("\nFalse alarms with the right key: %d of %d\n\n", false_alarms.warned,
              false_alarms.judged);
  std::printf("%-16s %6s", "Detected", "files");
  for (const Mistake& mistake : kMistakes) std::printf(" %14s", mistake.name);
  std::printf("\n");
  for (const auto& [type, tallies] : detection) {
    std::printf("%-16s %6d", type.c_str(), tallies[0].judged);
    for (const Tally& tally : tallies) std::printf(" %14s", Percent(tally).c_str());
    std::printf("\n");
  }
  std::printf("\n%-16s %6s %8s", "By class", "files", "alarms");
  for (const Mistake& mistake : kMistakes) std::printf(" %14s", mistake.name);
  std::printf("\n");
  for (const auto& [type_class, tallies] : by_class) {
    std::printf("%-16s %6d %8d", type_class.c_str(), tallies[0].judged,
                false_alarms_by_class[type_class].warned);
    for (const Tally& tally : tallies) std::printf(" %14s", Percent(tally).c_str());
    std::printf("\n");
  }
  std::printf("%-16s %6d", "all judged", overall[0].judged);
  for (const Tally& tally : overall) std::printf(" %14s", Percent(tally).c_str());
  std::printf("\n");
  std::printf("%-16s %6s", "", "");
  for (const Tally& tally : overall) {
    std::printf(" %14s",
                (std::to_string(tally.warned) + " of " + std::to_string(tally.judged)).c_str());
  }
  std::printf(
      "\n\nEncrypting a source named .Tv2: warned for %d of %d encrypted files, "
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
  if (sample_sizes) MeasureSampleSizes(files, *magic);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::filesystem::path> corpus;
  bool small = false;
  bool list = false;
  bool sample_sizes = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--small") {
      small = true;
    } else if (argument == "--list") {
      list = true;
    } else if (argument == "--sample-sizes") {
      sample_sizes = true;
    } else if (!corpus && !argument.starts_with("-")) {
      corpus = argument;
    } else {
      corpus.reset();
      break;
    }
  }
  if (!corpus) {
    std::fprintf(stderr,
                 "usage: plausibility_measure CORPUS [--small] [--list] [--sample-sizes]\n");
    return 2;
  }
  try {
    return Run(*corpus, small, list, sample_sizes);
  } catch (const torvek::Exception& error) {
    std::fprintf(stderr, "plausibility_measure: %s\n", error.what());
    return 1;
  }
}
