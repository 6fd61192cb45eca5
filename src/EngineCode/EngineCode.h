// SPDX-License-Identifier: GPL-3.0-or-later
// The main window TForm1: its 28 components, bound from the stored description, and its handlers.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "EngineCode/result_in_memory.h"
#include "base/byte_buffer.h"
#include "base/cipher_direction.h"
#include "base/input_file.h"
#include "judge/client/plausibility_check.h"
#include "widgets/dialog_host.h"
#include "widgets/edit.h"
#include "widgets/file_dialogs.h"
#include "widgets/form.h"
#include "widgets/image.h"
#include "widgets/label.h"
#include "widgets/memo.h"
#include "widgets/progress_bar.h"
#include "widgets/radio_group.h"

namespace torvek {

class TForm1 : public widgets::TForm {
 public:
  // The part of the source that the passes take at a time while the rest is read: small enough
  // that the window handles its events every few milliseconds, large enough that the fixed cost
  // of a window of the reader vanishes against its walks.
  static constexpr int64_t kRunWindow = int64_t{8} << 20;

  // The directories where FindSqliteLib looks, in order; tests give their own.
  explicit TForm1(std::vector<std::string> sqlite_lib_dirs = DefaultSqliteLibDirs());

  static std::vector<std::string> DefaultSqliteLibDirs();

  // Creation handler: colours, the open dialogs' start directory, the start-up library load.
  void FormCreate(widgets::TComponent* sender);
  std::string FindSqliteLib() const;
  // Choosing a lexicon, choosing a source file, and the run command.
  void Image2Click(widgets::TComponent* sender);
  void Image3Click(widgets::TComponent* sender);
  void Image4Click(widgets::TComponent* sender);
  // Files dropped on the window: a lexicon (".TLex") or any other single file as the source, each
  // taken as if accepted in its open dialog.
  void FormDropFiles(widgets::TComponent* sender, const std::vector<std::string>& file_names);
  // Return in an edit field: the run, as a click on Run.
  void EditActivate(widgets::TComponent* sender);
  // Files named on the command line, as paths or file URIs, relative ones to the working
  // directory: each is taken as a drop of that one file, errors going to the error dialog.
  void OpenFiles(const std::vector<std::string>& names);

  widgets::TImage* Image1;
  widgets::TEdit* Edit1;
  widgets::TEdit* Edit2;
  widgets::TEdit* Edit3;
  widgets::TStaticText* StaticText1;
  widgets::TStaticText* StaticText2;
  widgets::TStaticText* StaticText3;
  widgets::TImage* Image2;
  widgets::TImage* Image3;
  widgets::TStaticText* StaticText4;
  widgets::TStaticText* StaticText5;
  widgets::TStaticText* StaticText6;
  widgets::TStaticText* StaticText7;
  widgets::TMemo* Memo1;
  widgets::TProgressBar* ProgressBar1;
  widgets::TLabel* Label1;
  widgets::TLabel* Label2;
  widgets::TLabel* Label3;
  widgets::TStaticText* StaticText8;
  widgets::TStaticText* StaticText9;
  widgets::TLabel* Label4;
  widgets::TLabel* Label5;
  widgets::TStaticText* StaticText10;
  widgets::TRadioGroup* RadioGroup1;
  widgets::TImage* Image4;
  widgets::TOpenDialog* OpenTLex;
  widgets::TOpenDialog* OpenSource;
  widgets::TSaveDialog* SaveOutput;

 private:
  // The steps after the lexicon or source dialog was accepted.
  void ChooseLexicon();
  void ChooseSource();
  bool LexiconLoaded() const;
  bool SourceChosen() const;
  // The run after its first steps: the key, the source, the passes, the judgement, the save.
  void Run(CipherDirection direction);
  // The key of the phrase, or nothing when a message or the user stopped the run.
  std::optional<ByteBuffer> RunKey(CipherDirection direction);
  // Whether to go on encrypting a source: accepted, unless it looks encrypted already and the user
  // stops (declined) or decrypts instead (the alternative).
  widgets::Answer SourceLooksPlain(const InputFile& source_file, const std::string& source_path);
  // Whether to offer the result for saving (true, unless it looks wrong or could not be judged,
  // and the user keeps it from being saved).
  bool ResultLooksRight(PlausibilityCheck& check, const ResultInMemory& result);
  // Whether a decrypted result may replace the file at `path` (true, unless it looks random where
  // that file does not, or that could not be judged, and the user keeps the file).
  bool ResultMayReplace(const ResultInMemory& result, const std::string& path);
  // The save dialog, and the save when it is accepted; false when the user kept the chosen file
  // from being replaced.
  bool SaveResult(const ResultInMemory& result, mode_t new_mode, CipherDirection direction);
  // The passes' progress hook: the bar at every report, window events at most every 15 ms.
  void ReportProgress(int32_t percent);
  // Throws RunCancelled once the window has been closed.
  void HandleEventsDuringRun();
  // The save's hook: the bar pulses and the window handles its events, at most every 15 ms.
  void ShowWork();

  std::vector<std::string> sqlite_lib_dirs_;
  // The captions that mean "nothing chosen yet", as the description sets them.
  std::string lexicon_start_caption_;
  std::string source_start_caption_;
  // Set while a run is in progress: the pictures ignore clicks, and closing the window cancels.
  bool running_ = false;
  std::chrono::steady_clock::time_point last_events_{};
};

}  // namespace torvek
