// SPDX-License-Identifier: GPL-3.0-or-later
// Selection of the dialog host, the message box and the error dialog's text.
#include "widgets/dialog_host.h"

#include "base/exception.h"
#include "widgets/application.h"
#include "widgets/gtk_dialog_host.h"

namespace torvek::widgets {

namespace {

// Requests for a message or question go to whichever DialogHost is current, captioned with the
// application title. The shared state is this pointer: ScopedDialogHost swaps it,
// CurrentDialogHost reads it at each call, and null selects the GTK host. ShowMessage and Choose
// test Terminated() first, so neither opens a box once the program is ending.
DialogHost* installed_host = nullptr;

}  // namespace

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t at = text.find(separator, start);
    parts.push_back(text.substr(start, at == std::string::npos ? at : at - start));
    if (at == std::string::npos) {
      return parts;
    }
    start = at + 1;
  }
}

std::vector<FileFilter> ParseFilter(const std::string& filter) {
  std::vector<FileFilter> filters;
  if (filter.empty()) {
    return filters;
  }
  const std::vector<std::string> fields = Split(filter, '|');
  // Fields pair up as name and patterns, so a trailing bar counts: "A|*.a|" splits into three
  // fields and yields a second filter with an empty name.
  for (size_t i = 0; i < fields.size(); i += 2) {
    FileFilter entry{fields[i], {}};
    if (i + 1 < fields.size()) {
      for (std::string& pattern : Split(fields[i + 1], ';')) {
        if (!pattern.empty()) {
          entry.patterns.push_back(std::move(pattern));
        }
      }
    }
    filters.push_back(std::move(entry));
  }
  return filters;
}

DialogHost& CurrentDialogHost() {
  if (installed_host != nullptr) {
    return *installed_host;
  }
  // Built on the first call that finds no installed host, then kept until exit.
  static GtkDialogHost gtk_host;
  return gtk_host;
}

// Only the address is kept, so the host must outlive this scope, and scopes must end in reverse
// order.
ScopedDialogHost::ScopedDialogHost(DialogHost& host) : previous_(installed_host) {
  installed_host = &host;
}

ScopedDialogHost::~ScopedDialogHost() { installed_host = previous_; }

void ShowMessage(const std::string& text) {
  if (Application().Terminated()) {
    return;
  }
  CurrentDialogHost().ShowMessage(Application().Title(), text);
}

Answer Choose(const Question& question) {
  if (Application().Terminated()) {
    return Answer::kDecline;
  }
  return CurrentDialogHost().Ask(Application().Title(), question);
}

// The alternative answer also gives false here; telling it from a refusal takes Choose.
bool Ask(const Question& question) { return Choose(question) == Answer::kAccept; }

std::string ErrorDialogText(const std::string& message) {
  std::string shown = message;
  // The empty test comes first because back() on an empty string is undefined.
  if (!shown.empty() && shown.back() != '.') {
    shown += '.';
  }
  return Format(
      "%s%sPress OK to ignore and risk data corruption.%sPress Abort to kill the program.",
      shown.c_str(), "\n\n", "\n");
}

}  // namespace torvek::widgets
