// SPDX-License-Identifier: GPL-3.0-or-later
// The seam between the program and its modal dialogs: file dialogs, message boxes and the error
// dialog all go through a DialogHost, which is GTK in the program and a script in tests.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace torvek::widgets {

struct FileFilter {
  std::string name;
  std::vector<std::string> patterns;
  friend bool operator==(const FileFilter&, const FileFilter&) = default;
};

// Splits at every separator; an empty text gives one empty part.
std::vector<std::string> Split(const std::string& text, char separator);

// Parses "Name|*.a;*.b|Other|*.c" into its pairs; an odd trailing name gets no pattern.
std::vector<FileFilter> ParseFilter(const std::string& filter);

struct FileDialogRequest {
  enum class Kind { kOpen, kSave };
  Kind kind = Kind::kOpen;
  std::string title;
  std::string initial_dir;
  std::string file_name;
  std::vector<FileFilter> filters;
  std::string default_ext;
};

enum class ErrorChoice { kOk, kAbort };

// A question with two answers, or three. The one that changes nothing (`decline`, "Don't save")
// is the default and what Escape and the close button answer; `accept` ("Save anyway") goes on;
// `alternative`, where it is not empty, offers another way on ("Decrypt instead").
struct Question {
  std::string text;
  std::string decline;
  std::string accept;
  std::string alternative = {};
};

enum class Answer { kDecline, kAccept, kAlternative };

class DialogHost {
 public:
  virtual ~DialogHost() = default;
  // The path that the user accepted, or nothing when the dialog was cancelled.
  virtual std::optional<std::string> RunFileDialog(const FileDialogRequest& request) = 0;
  // One text and one OK button; returns when the box is closed.
  virtual void ShowMessage(const std::string& caption, const std::string& text) = 0;
  // A warning icon, the question's text and its buttons; the answer chosen.
  virtual Answer Ask(const std::string& caption, const Question& question) = 0;
  // An error icon, the text, and the buttons OK (the default, also on Escape) and Abort.
  virtual ErrorChoice ShowError(const std::string& caption, const std::string& text) = 0;
  // Ends every dialog that is open as if its window had been closed: a file dialog as cancelled,
  // the error dialog as OK.
  virtual void CancelDialogs() = 0;
};

// The host in use: the one installed last, else the GTK one.
DialogHost& CurrentDialogHost();

// Installs a host for its lifetime, then restores the previous one.
class ScopedDialogHost {
 public:
  explicit ScopedDialogHost(DialogHost& host);
  ~ScopedDialogHost();
  ScopedDialogHost(const ScopedDialogHost&) = delete;
  ScopedDialogHost& operator=(const ScopedDialogHost&) = delete;

 private:
  DialogHost* previous_;
};

// The modal message box, captioned with the application title.
void ShowMessage(const std::string& text);

// The question box, captioned with the application title; declined without asking once the
// program is ending. Ask tells whether it was accepted, Choose which answer was given.
Answer Choose(const Question& question);
bool Ask(const Question& question);

// The error dialog's text for an error message: the message with a full stop unless it is empty
// or has one, then the two fixed sentences on lines of their own.
std::string ErrorDialogText(const std::string& message);

}  // namespace torvek::widgets
