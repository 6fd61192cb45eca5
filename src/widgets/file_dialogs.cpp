// SPDX-License-Identifier: GPL-3.0-or-later
// Settings of the file dialogs and the resolution of an accepted path.
#include "widgets/file_dialogs.h"

#include <gtk/gtk.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <optional>

#include "widgets/application.h"

namespace torvek::widgets {

namespace {

size_t LastSeparator(const std::string& path) { return path.find_last_of("/\\"); }

bool Exists(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0;
}

// realpath(3), or nothing when some part of the path does not exist.
std::optional<std::string> RealPath(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) {
    return std::nullopt;
  }
  return std::string(resolved.get());
}

}  // namespace

void KeepRecentlyUsedListAsItIs() {
  // The list is written out only when its manager reports a change, by the class handler of the
  // "changed" signal (also when the manager goes at the program's end); here it reports none. The
  // class is kept for the life of the process, so the handler stays ours.
  auto* manager_class =
      static_cast<GtkRecentManagerClass*>(g_type_class_ref(GTK_TYPE_RECENT_MANAGER));
  manager_class->changed = [](GtkRecentManager* /*manager*/) {};
}

std::string ExtractFilePath(const std::string& path) {
  const size_t at = LastSeparator(path);
  return at == std::string::npos ? std::string() : path.substr(0, at + 1);
}

std::string ExtractFileName(const std::string& path) {
  const size_t at = LastSeparator(path);
  return at == std::string::npos ? path : path.substr(at + 1);
}

TFileDialog::TFileDialog(std::string name, FileDialogRequest::Kind kind, std::string default_title)
    : TComponent(std::move(name)), kind_(kind), title_(std::move(default_title)) {}

FileDialogRequest TFileDialog::Request() const {
  return {kind_, title_, initial_dir_, file_name_, ParseFilter(filter_), default_ext_};
}

bool TFileDialog::Execute() {
  // Once the window is closed, nothing more is chosen: the dialog does not open, or counts as
  // cancelled when the close came while it was open.
  if (Application().Terminated()) {
    return false;
  }
  const std::optional<std::string> chosen = CurrentDialogHost().RunFileDialog(Request());
  if (!chosen || Application().Terminated()) {
    return false;
  }
  Accept(*chosen);
  return true;
}

std::string TFileDialog::Resolve(const std::string& chosen) const {
  std::string path = chosen;
  const bool has_extension = ExtractFileName(path).find('.') != std::string::npos;
  // An open dialog takes the name as typed when such a file exists; only then is the default
  // extension a guess worth making.
  if (!default_ext_.empty() && !has_extension &&
      (kind_ == FileDialogRequest::Kind::kSave || !Exists(path))) {
    path += default_ext_;
  }
  if (std::optional<std::string> resolved = RealPath(path)) {
    return *resolved;
  }
  // A file about to be created: resolve its directory, keep its name.
  if (std::optional<std::string> dir = RealPath(path.substr(0, path.rfind('/') + 1))) {
    return *dir + (dir->back() == '/' ? "" : "/") + path.substr(path.rfind('/') + 1);
  }
  return path;
}

}  // namespace torvek::widgets
