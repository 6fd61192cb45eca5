// The main window TForm1: its 28 components, bound from the stored description, and its handlers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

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
  std::vector<std::string> sqlite_lib_dirs_;
};

}  // namespace torvek
