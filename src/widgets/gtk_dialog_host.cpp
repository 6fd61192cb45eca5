// SPDX-License-Identifier: GPL-3.0-or-later
// Modal GTK dialogs, each parented to the main window once that is shown.
#include "widgets/gtk_dialog_host.h"

#include <gtk/gtk.h>

#include <vector>

#include "widgets/application.h"
#include "widgets/file_dialogs.h"
#include "widgets/form.h"

namespace torvek::widgets {

namespace {

// Before the event loop shows the main window (the start-up message box) a dialog stands alone.
GtkWindow* DialogParent() {
  TForm* main_form = Application().MainForm();
  if (!Application().MainFormOnTaskBar() || main_form == nullptr || !main_form->Visible()) {
    return nullptr;
  }
  return main_form->Window();
}

// The dialogs running now, innermost last.
std::vector<GtkDialog*>& OpenDialogs() {
  static std::vector<GtkDialog*> dialogs;
  return dialogs;
}

// Runs a dialog modally, known to CancelDialogs while it runs; returns its response.
int Run(GtkWidget* dialog) {
  OpenDialogs().push_back(GTK_DIALOG(dialog));
  const int response = gtk_dialog_run(GTK_DIALOG(dialog));
  OpenDialogs().pop_back();
  return response;
}

// Runs a dialog modally and destroys it; returns its response.
int RunAndDestroy(GtkWidget* dialog) {
  gtk_window_set_position(GTK_WINDOW(dialog), DialogParent() != nullptr
                                                  ? GTK_WIN_POS_CENTER_ON_PARENT
                                                  : GTK_WIN_POS_CENTER);
  const int response = Run(dialog);
  gtk_widget_destroy(dialog);
  return response;
}

}  // namespace

std::optional<std::string> GtkDialogHost::RunFileDialog(const FileDialogRequest& request) {
  const bool save = request.kind == FileDialogRequest::Kind::kSave;
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      request.title.c_str(), DialogParent(),
      save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, GTK_STOCK_CANCEL,
      GTK_RESPONSE_CANCEL, save ? GTK_STOCK_SAVE : GTK_STOCK_OPEN, GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, FALSE);
  for (const FileFilter& entry : request.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, entry.name.c_str());
    for (const std::string& pattern : entry.patterns) {
      gtk_file_filter_add_pattern(filter, pattern.c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);
  }
  // A file name with a directory (the file last chosen) wins over the initial directory.
  const std::string dir = ExtractFilePath(request.file_name);
  const std::string name = ExtractFileName(request.file_name);
  const std::string folder = !dir.empty() ? dir : request.initial_dir;
  if (!folder.empty()) {
    gtk_file_chooser_set_current_folder(chooser, folder.c_str());
  }
  if (!name.empty()) {
    if (save) {
      gtk_file_chooser_set_current_name(chooser, name.c_str());
    } else if (!dir.empty()) {
      gtk_file_chooser_set_filename(chooser, request.file_name.c_str());
    }
  }
  std::optional<std::string> chosen;
  gtk_widget_show(dialog);
  if (Run(dialog) == GTK_RESPONSE_ACCEPT) {
    if (gchar* file_name = gtk_file_chooser_get_filename(chooser)) {
      chosen = file_name;
      g_free(file_name);
    }
  }
  gtk_widget_destroy(dialog);
  return chosen;
}

void GtkDialogHost::ShowMessage(const std::string& caption, const std::string& text) {
  GtkWidget* dialog = gtk_message_dialog_new(DialogParent(), GTK_DIALOG_MODAL, GTK_MESSAGE_INFO,
                                             GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), caption.c_str());
  RunAndDestroy(dialog);
}

Answer GtkDialogHost::Ask(const std::string& caption, const Question& question) {
  GtkWidget* dialog = gtk_message_dialog_new(DialogParent(), GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING,
                                             GTK_BUTTONS_NONE, "%s", question.text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), caption.c_str());
  // The answer that goes on stands last, where the platform puts it; the one that changes
  // nothing has the focus, so that Return, Escape and the close button all decline.
  GtkWidget* decline =
      gtk_dialog_add_button(GTK_DIALOG(dialog), question.decline.c_str(), GTK_RESPONSE_REJECT);
  if (!question.alternative.empty()) {
    gtk_dialog_add_button(GTK_DIALOG(dialog), question.alternative.c_str(), kAlternativeResponse);
  }
  gtk_dialog_add_button(GTK_DIALOG(dialog), question.accept.c_str(), GTK_RESPONSE_ACCEPT);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_REJECT);
  gtk_widget_grab_focus(decline);
  switch (RunAndDestroy(dialog)) {
    case GTK_RESPONSE_ACCEPT:
      return Answer::kAccept;
    case kAlternativeResponse:
      return Answer::kAlternative;
    default:
      return Answer::kDecline;
  }
}

void GtkDialogHost::CancelDialogs() {
  // Each response ends that dialog's own loop once control returns to it.
  for (GtkDialog* dialog : OpenDialogs()) {
    gtk_dialog_response(dialog, GTK_RESPONSE_DELETE_EVENT);
  }
}

ErrorChoice GtkDialogHost::ShowError(const std::string& caption, const std::string& text) {
  GtkWidget* dialog = gtk_message_dialog_new(DialogParent(), GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                             GTK_BUTTONS_NONE, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), caption.c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), "_Abort", kAbortResponse);
  GtkWidget* ok = gtk_dialog_add_button(GTK_DIALOG(dialog), GTK_STOCK_OK, GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  gtk_widget_grab_focus(ok);
  // Escape and the window's close button answer GTK_RESPONSE_DELETE_EVENT: both mean OK.
  return RunAndDestroy(dialog) == kAbortResponse ? ErrorChoice::kAbort : ErrorChoice::kOk;
}

}  // namespace torvek::widgets
