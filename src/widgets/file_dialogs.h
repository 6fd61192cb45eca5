// SPDX-License-Identifier: GPL-3.0-or-later
// Open and save dialogs as components of a form: their settings, and what an accepted choice
// leaves in FileName.
#pragma once

#include <string>

#include "widgets/control.h"
#include "widgets/dialog_host.h"

namespace torvek::widgets {

class TFileDialog : public TComponent {
 public:
  TFileDialog(std::string name, FileDialogRequest::Kind kind, std::string default_title);

  const std::string& Title() const { return title_; }
  const std::string& InitialDir() const { return initial_dir_; }
  void SetInitialDir(std::string dir) { initial_dir_ = std::move(dir); }
  const std::string& FileName() const { return file_name_; }
  void SetFileName(std::string file_name) { file_name_ = std::move(file_name); }
  const std::string& Filter() const { return filter_; }
  void SetFilter(std::string filter) { filter_ = std::move(filter); }
  const std::string& DefaultExt() const { return default_ext_; }
  void SetDefaultExt(std::string ext) { default_ext_ = std::move(ext); }

  // The request that Execute hands to the dialog host.
  FileDialogRequest Request() const;

  // Runs the dialog modally. When the user accepts, FileName becomes the chosen path, absolute and
  // with symbolic links resolved, the default extension added to a name that has none; returns
  // whether the user accepted. Cancelling changes nothing.
  bool Execute();
  // Takes a path as an accepted choice would, for files chosen another way (dropped on a window).
  void Accept(const std::string& chosen) { file_name_ = Resolve(chosen); }

 private:
  std::string Resolve(const std::string& chosen) const;

  FileDialogRequest::Kind kind_;
  std::string title_;
  std::string initial_dir_;
  std::string file_name_;
  std::string filter_;
  std::string default_ext_;
};

class TOpenDialog : public TFileDialog {
 public:
  explicit TOpenDialog(std::string name)
      : TFileDialog(std::move(name), FileDialogRequest::Kind::kOpen, "Open existing file") {}
};

class TSaveDialog : public TFileDialog {
 public:
  explicit TSaveDialog(std::string name)
      : TFileDialog(std::move(name), FileDialogRequest::Kind::kSave, "Save file as") {}
};

// The file dialogs add every file chosen to the desktop's recently-used list, which every other
// program's file dialogs show: a private lexicon, an output just decrypted. After this call the
// process writes that list never again, so the dialogs add nothing to it and take nothing from it,
// while they still show what is on it. Called once GTK has started.
void KeepRecentlyUsedListAsItIs();

// Path helpers where both "/" and "\" separate.
// Everything up to and including the last separator; empty when there is none.
std::string ExtractFilePath(const std::string& path);
// Everything after the last separator.
std::string ExtractFileName(const std::string& path);

}  // namespace torvek::widgets
