// SPDX-License-Identifier: GPL-3.0-or-later
// Printing lexicon descriptions, problems and key reports, and creating lexicons.
#include "cli/lexicon_commands.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>

#include "base/file_error.h"
#include "cli/cipher_command.h"
#include "cli/key_advice.h"
#include "cli/phrase_input.h"
#include "cli/terminal_text.h"
#include "lexicon/lexicon_tools.h"

namespace torvek::cli {
namespace {

// Carries out the key report and the lexicon commands, writing results to the stream passed in and
// warnings to standard error. One entry point switches on the lexicon command, the other reports
// what a phrase takes from a lexicon; both pass the exit status through a flush check, so that a
// failed write becomes an exception instead of a success. The printing helpers leave flushing to
// that check. Free text from a lexicon is escaped for the terminal before it is shown.
std::string Counted(int64_t count, const char* noun) {
  return Format("%lld %s%s", static_cast<long long>(count), noun, count == 1 ? "" : "s");
}

// Output that did not reach its file must not pass for success.
int Flushed(std::FILE* out, int status) {
  // The flush reports only its own failure; ferror also catches an earlier write that failed while
  // the command was printing. EIO stands in when errno holds no cause.
  if (std::fflush(out) != 0 || std::ferror(out) != 0) {
    throw StreamWriteError("standard output", errno != 0 ? errno : EIO);
  }
  return status;
}

// A missing value and an empty one look different: the first prints "(missing)", the second the
// bare label.
void PrintField(std::FILE* out, const char* label, const MetadataValue& value) {
  if (!value.found) {
    std::fprintf(out, "%-8s(missing)\n", label);
    return;
  }
  // Later lines of a multi-line text line up under the first; empty lines get no blanks. The
  // lexicon's texts are outside input: only their line breaks reach the terminal as they are.
  std::string_view text = value.value;
  // Only the first pass carries the label; later ones pad an empty lead to the same eight columns.
  // "a\n\nb" under "Notes:" prints "Notes:  a", an empty line, then b below the a.
  for (const char* lead = label;; lead = "") {
    // Without a further line break find returns npos, which min cuts down to the rest of the text.
    const size_t end = std::min(text.find('\n'), text.size());
    if (end == 0) {
      std::fprintf(out, "%s\n", lead);
    } else {
      std::fprintf(out, "%-8s%s\n", lead, TerminalText(text.substr(0, end)).c_str());
    }
    // This test must come before the prefix is removed: the last line has no line break after it,
    // so end + 1 would reach past the text.
    if (end == text.size()) return;
    text.remove_prefix(end + 1);
  }
}

int PrintInfo(const std::string& lexicon, std::FILE* out) {
  CheckLexiconPath(lexicon);
  const LexiconInfo info = ReadingLexicon(lexicon, [&] { return ReadLexiconInfo(lexicon); });
  PrintField(out, "Title:", info.title);
  PrintField(out, "Author:", info.author);
  PrintField(out, "Notes:", info.notes);
  std::fprintf(out, "%-8s%lld\n", "Words:", static_cast<long long>(info.words));
  std::fprintf(out, "%-8s%lld\n", "Chunks:", static_cast<long long>(info.chunks));
  std::fprintf(out, "%-8s%s\n", "Index:",
               info.word_index ? TerminalText(*info.word_index).c_str()
                               : "none: every key assembly reads the whole table; lexicon check "
                                 "says how to add one");
  // The row appears only for a seeded lexicon; its absence is the answer for the others.
  if (info.seeded) {
    std::fprintf(out, "%-8s%s\n", "Seeded:",
                 "yes: anyone who has the seed and the word list can make its key material again");
  }
  return 0;
}

// Problems are this command's result, so they go to the output stream, and the status of 1 lets a
// script tell a faulty lexicon from a good one.
int PrintProblems(const std::string& lexicon, std::FILE* out) {
  CheckLexiconPath(lexicon);
  const std::vector<std::string> problems =
      ReadingLexicon(lexicon, [&] { return CheckLexicon(lexicon); });
  for (const std::string& problem : problems) {
    std::fprintf(out, "%s\n", TerminalText(problem).c_str());
  }
  if (problems.empty()) std::fputs("No problems found.\n", out);
  return problems.empty() ? 0 : 1;
}

int PrintWords(const Arguments& arguments, std::FILE* out) {
  const std::string& lexicon = arguments.operand;
  CheckLexiconPath(lexicon);
  // The callback prints each word as it is handed over, so no list is built here; the value
  // returned is the number of words left out.
  const int64_t unreachable = ReadingLexicon(lexicon, [&] {
    return ForEachLexiconWord(lexicon, [&](std::string_view word, int64_t chunks) {
      // Words of 0-9 and a-z only: nothing to escape.
      if (arguments.count_chunks) {
        // A string_view need not end in a null byte, hence the explicit length.
        std::fprintf(out, "%.*s\t%lld\n", static_cast<int>(word.size()), word.data(),
                     static_cast<long long>(chunks));
      } else {
        std::fprintf(out, "%.*s\n", static_cast<int>(word.size()), word.data());
      }
    });
  });
  // The note goes to standard error, so that a redirected word list holds nothing but words, and
  // it does not change the status of 0.
  if (unreachable > 0) {
    std::fprintf(stderr,
                 "torvek-cli: %s that no phrase can reach left out; 'torvek-cli lexicon check "
                 "%s' names them.\n",
                 Counted(unreachable, "word").c_str(), ShellWord(lexicon).c_str());
  }
  return 0;
}

// Every bad line (up to a bound) goes to standard error, so that one correction fixes them all.
WordList ReadWordList(const std::string& path) {
  try {
    return WordList::Read(path);
  } catch (const EWordListProblems& problems) {
    // A single problem is thrown on unchanged, so the user sees its message alone, without a list
    // and a count.
    if (problems.Count() == 1) throw;
    for (const std::string& problem : problems.Problems()) {
      std::fprintf(stderr, "torvek-cli: %s\n", TerminalText(problem).c_str());
    }
    const size_t listed = problems.Problems().size();
    std::string which;
    // Fewer problems may be listed than were counted. With 250 counted and 100 listed, the message
    // says "the first 100" if the list was read whole; otherwise one entry is the line where
    // reading stopped, and it says "the first 99" and that one.
    if (listed < problems.Count()) {
      which = problems.ReadWhole()
                  ? Format(", of which the first %zu are listed above", listed)
                  : Format(
                        ", of which the first %zu and the one where reading stopped are listed "
                        "above",
                        listed - 1);
    }
    throw Exception(Format("Word list \"%s\": %zu bad lines%s; no lexicon was made.", path.c_str(),
                           problems.Count(), which.c_str()));
  }
}

int Create(const Arguments& arguments, std::FILE* out) {
  if (arguments.operand == "-") {
    throw UsageError("a lexicon cannot be written to standard output; name the file to create");
  }
  const LexiconSettings settings{.chunks = arguments.chunks,
                                 .tables = arguments.tables,
                                 .title = arguments.title,
                                 .author = arguments.author,
                                 .notes = arguments.notes,
                                 .seed = arguments.seed};
  // The target first: a word list can take long to read, or be a mistake that only its bounds
  // stop, and neither should come before a plain refusal of the name.
  NewLexicon lexicon(arguments.operand, settings);
  // The warning comes once the target is accepted and before the word list is read, so it is seen
  // even if that reading fails.
  if (settings.seed) {
    std::fprintf(stderr,
                 "torvek-cli: warning: --seed makes key material that anyone who knows the seed "
                 "and the word list can make again: a lexicon for trying and testing, never for "
                 "secrets.\n");
  }
  const WordList words = ReadWordList(arguments.word_list);
  // The success message below depends on this call returning: an exception from reading or writing
  // skips it.
  lexicon.Write(words);
  std::fprintf(
      out, "Created \"%s\": %s, each with %s of %s.\n", TerminalText(arguments.operand).c_str(),
      Counted(static_cast<int64_t>(words.Words().size()), "word").c_str(),
      Counted(settings.chunks, "chunk").c_str(), Counted(settings.tables, "table").c_str());
  return 0;
}

// Goes over the lines twice, since the header and the first row can be printed only when the
// widest value of each column is known.
void PrintKeyReport(const KeyReport& report, std::FILE* out) {
  struct Column {
    const char* title;
    size_t width;
  };
  // Each width starts at its title's length, so values can widen a column but never make it
  // narrower than its heading. "In lexicon" stays at 10, as its values are just "yes" and "no".
  Column word{"Word", 4}, occurrence{"Occurrence", 10}, chunks{"Chunks", 6},
      iteration{"Iteration", 9}, found{"In lexicon", 10};
  auto widen = [](Column& column, size_t width) { column.width = std::max(column.width, width); };
  for (const KeyReportLine& line : report.lines) {
    widen(word, line.word.Size());
    widen(occurrence, std::to_string(line.occurrence).size());
    widen(chunks, std::to_string(line.chunk_count).size());
    widen(iteration, std::to_string(line.iteration).size());
  }
  if (report.lines.empty()) {
    std::fputs("The phrase has no word.\n", out);
  } else {
    std::fprintf(out, "%-*s  %-*s  %-*s  %-*s  %-*s  Bytes\n", static_cast<int>(word.width),
                 word.title, static_cast<int>(occurrence.width), occurrence.title,
                 static_cast<int>(chunks.width), chunks.title, static_cast<int>(iteration.width),
                 iteration.title, static_cast<int>(found.width), found.title);
  }
  for (const KeyReportLine& line : report.lines) {
    // The word is printed from its wiped storage, never copied into another string.
    const std::string_view text = line.word.View();
    const std::string number = line.iteration > 0 ? std::to_string(line.iteration) : "-";
    std::fprintf(out, "%-*.*s  %-*lld  %-*d  %-*s  %-*s  %lld\n", static_cast<int>(word.width),
                 static_cast<int>(text.size()), text.data(), static_cast<int>(occurrence.width),
                 static_cast<long long>(line.occurrence), static_cast<int>(chunks.width),
                 line.chunk_count, static_cast<int>(iteration.width), number.c_str(),
                 static_cast<int>(found.width), line.found ? "yes" : "no",
                 static_cast<long long>(line.bytes));
  }
  // A table takes 256 bytes, so the remainder is what the whole tables leave over: 1000 key bytes
  // with 3 tables use 768 and leave 232.
  const int64_t unused = report.key_bytes - report.tables * 256;
  std::fprintf(out, "Key stream: %s, %s", Counted(report.key_bytes, "byte").c_str(),
               Counted(report.tables, "table").c_str());
  if (unused > 0) {
    std::fprintf(out, "; the last %s make no whole table and are never used",
                 Counted(unused, "byte").c_str());
  }
  std::fputs(".\n", out);
}

}  // namespace

// The descriptor is checked before the lexicon is touched, and the lexicon before the phrase is
// read, so nobody types a phrase for a lexicon that cannot be read.
int RunKeyCommand(const Arguments& arguments, std::FILE* out) {
  CheckPhraseDescriptor(arguments);
  CheckLexiconReadable(arguments.lexicon);
  KeyReport report;
  {
    // The enclosing block ends the buffer's life, and so wipes the phrase, before the report is
    // printed. The prompt asks once: nothing is encrypted here, so a mistyped phrase costs only
    // another run.
    const ByteBuffer phrase = ReadPhrase(arguments, /*confirm=*/false);
    report = ReadingLexicon(arguments.lexicon, [&] {
      return ReportKey(std::string_view(reinterpret_cast<const char*>(phrase.Data()),
                                        static_cast<size_t>(phrase.Size())),
                       arguments.lexicon);
    });
  }
  PrintKeyReport(report, out);
  return Flushed(out, 0);
}

// Each command runs as an argument of the flush check, so its output is complete when the check is
// made, and the 1 from lexicon check passes through unchanged.
int RunLexiconCommand(const Arguments& arguments, std::FILE* out) {
  switch (arguments.command) {
    case Command::kLexiconInfo:
      return Flushed(out, PrintInfo(arguments.operand, out));
    case Command::kLexiconCheck:
      return Flushed(out, PrintProblems(arguments.operand, out));
    case Command::kLexiconWords:
      return Flushed(out, PrintWords(arguments, out));
    case Command::kLexiconCreate:
      return Flushed(out, Create(arguments, out));
    default:
      throw Exception("Not a lexicon command.");
  }
}

}  // namespace torvek::cli
