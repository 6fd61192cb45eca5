// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a manual page's source as its reader sees it, to keep it in step with the program: the
// options its OPTIONS section describes, and its examples as plain text.
#pragma once

#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace torvek::testing {

inline bool IsOptionNameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The option names in a line of roff, where a dash is written \-: "\-l", "\-\-phrase\-file".
// (std::regex would do, but GCC 12 warns inside it under the sanitizers.)
inline std::vector<std::string> OptionNamesIn(const std::string& line) {
  std::vector<std::string> names;
  const std::string dash = "\\-";
  auto word_end = [&](size_t at) {
    size_t end = at;
    while (end < line.size() && IsOptionNameCharacter(line[end])) ++end;
    return end;
  };
  for (size_t at = line.find(dash); at != std::string::npos; at = line.find(dash, at)) {
    at += dash.size();
    if (line.compare(at, dash.size(), dash) == 0) {
      std::string name = "--";
      size_t end = word_end(at + dash.size());
      name.append(line, at + dash.size(), end - at - dash.size());
      while (line.compare(end, dash.size(), dash) == 0 &&
             word_end(end + dash.size()) > end + dash.size()) {
        const size_t next = word_end(end + dash.size());
        name += '-';
        name.append(line, end + dash.size(), next - end - dash.size());
        end = next;
      }
      if (name.size() > 2) names.push_back(name);
      at = end;
    } else if (at < line.size() && IsOptionNameCharacter(line[at]) &&
               (at + 1 == line.size() ||
                (!IsOptionNameCharacter(line[at + 1]) && line[at + 1] != '\\'))) {
      names.push_back({'-', line[at]});
    }
  }
  return names;
}

inline std::string ReadManualPage(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The lines of a section (".SH NAME") up to the next one; empty when there is none.
inline std::string ManualPageSection(const std::string& page, const std::string& name) {
  const size_t begin = page.find("\n.SH " + name + "\n");
  if (begin == std::string::npos) return {};
  const size_t end = page.find("\n.SH ", begin + 1);
  return page.substr(begin, end - begin);
}

// The options that the OPTIONS section describes, as "-l" and "--lexicon": those that a tagged
// paragraph's first line names.
inline std::set<std::string> ManualPageOptions(const std::string& path) {
  std::istringstream section(ManualPageSection(ReadManualPage(path), "OPTIONS"));
  std::set<std::string> names;
  bool heading = false;
  for (std::string line; std::getline(section, line);) {
    if (heading) {
      for (const std::string& name : OptionNamesIn(line)) names.insert(name);
    }
    heading = line == ".TP";
  }
  return names;
}

// Runs of white space made one blank, none at either end: text as a reader compares it, whatever
// its line breaks.
inline std::string Normalised(const std::string& text) {
  std::string out;
  for (const char c : text) {
    const bool blank = c == ' ' || c == '\n' || c == '\t';
    if (blank) {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Every example (.EX to .EE) of a page's or a section's roff as the reader sees its text,
// normalised: the escapes \- \e \(aq \& become the characters they stand for.
inline std::vector<std::string> ManualPageExamples(const std::string& roff) {
  std::istringstream page(roff);
  std::vector<std::string> examples;
  std::string example;
  bool inside = false;
  for (std::string line; std::getline(page, line);) {
    if (line == ".EX") {
      inside = true;
      example.clear();
    } else if (line == ".EE") {
      inside = false;
      examples.push_back(Normalised(example));
    } else if (inside) {
      for (size_t at = 0; at < line.size(); ++at) {
        if (line[at] != '\\' || at + 1 == line.size()) {
          example += line[at];
        } else if (line[at + 1] == '-') {
          example += '-';
          ++at;
        } else if (line[at + 1] == 'e') {
          example += '\\';
          ++at;
        } else if (line[at + 1] == '&') {
          ++at;
        } else if (line.compare(at, 4, "\\(aq") == 0) {
          example += '\'';
          at += 3;
        } else {
          example += line[at];
        }
      }
      example += '\n';
    }
  }
  return examples;
}

}  // namespace torvek::testing
