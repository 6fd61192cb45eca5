// SPDX-License-Identifier: GPL-3.0-or-later
// Pointers from a refusal to what to do about it.
#include "cli/key_advice.h"

#include <optional>
#include <string_view>

#include "cli/phrase_input.h"
#include "lexicon/sample_lexicon.h"

namespace torvek::cli {

// Turns a refused key into lines that tell the user what to do next, and words the warning about
// the public sample lexicon. The refusal's reason picks the advice; the parsed arguments supply
// the lexicon's path and the phrase's origin. Paths inside a suggested command go through the
// shell quoting, so that the command can be pasted. Nothing is printed or kept here: the caller
// gets strings.
std::string ShellWord(const std::string& word) {
  constexpr std::string_view kPlain =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_./+-,:@%=";
  // An empty word has to be quoted, or it would vanish from the command line; it comes out as ''.
  if (!word.empty() && word.front() != '-' && word.find_first_not_of(kPlain) == std::string::npos) {
    return word;
  }
  std::string quoted = "'";
  for (const char c : word) {
    // Nothing can be escaped between single quotes, so a quote closes them, adds an escaped quote
    // and opens them again: it's becomes 'it'\''s'.
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return quoted + "'";
}

std::vector<std::string> KeyRefusalAdvice(const EKeyRefused& refusal, const Arguments& arguments) {
  const std::string& lexicon = arguments.lexicon;
  const std::string check = "torvek-cli lexicon check " + ShellWord(lexicon);
  switch (refusal.Reason()) {
    case KeyRefusal::kNotAPermutation:
      return {Format("The table comes from the lexicon \"%s\"; '%s' lists every problem in it.",
                     lexicon.c_str(), check.c_str())};
    case KeyRefusal::kTooLittleKeyData:
      return {Format(
          "The key comes from the lexicon \"%s\", whose chunks should be whole tables; '%s' lists "
          "every problem in it.",
          lexicon.c_str(), check.c_str())};
    case KeyRefusal::kNoKeyData:
      // Zero means that the phrase held no word at all; otherwise it had words, but none that the
      // lexicon knows.
      if (refusal.PhraseWords() == 0) {
        return {Format("The phrase %s has no word.", PhraseSourceName(arguments).c_str()),
                "A phrase is words of the letters a-z and the digits 0-9, such as \"apple pie "
                "42\"; capitals count as small letters, and every other character separates "
                "words."};
      }
      return {
          Format("No word of the phrase is in the lexicon \"%s\"; 'torvek-cli lexicon words %s' "
                 "lists the words it knows.",
                 lexicon.c_str(), ShellWord(lexicon).c_str())};
    case KeyRefusal::kOther:
      break;
  }
  return {};
}

std::optional<std::string> PublicSampleWarning(const std::string& lexicon_path) {
  if (!IsPublicSampleLexicon(lexicon_path)) return std::nullopt;
  return Format(
      "\"%s\" is the public sample lexicon: everyone has its key material, so it protects "
      "nothing. Make your own with 'torvek-cli lexicon create'.",
      lexicon_path.c_str());
}

}  // namespace torvek::cli
