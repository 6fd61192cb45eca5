// The main window's construction and creation handler.
#include "EngineCode/EngineCode.h"

#include "EngineCode/program_directory.h"
#include "cipher/exception.h"
#include "lexicon/engine_library.h"
#include "lexicon/library_search.h"
#include "widgets/dialog_host.h"

extern "C" void torvek_enginecode_register_resource();

namespace torvek {

namespace {

constexpr char kDescription[] = "/torvek/EngineCode/EngineCode.ui";

// The resource is registered by hand rather than by a constructor function, because a static
// library's object that nothing refers to would be left out of the program.
const char* RegisteredDescription() {
  static const bool registered = [] {
    torvek_enginecode_register_resource();
    return true;
  }();
  (void)registered;
  return kDescription;
}

constexpr widgets::TColor kMemoColor = widgets::RGBToColor(238, 238, 255);

}  // namespace

std::vector<std::string> TForm1::DefaultSqliteLibDirs() {
  return {SqliteLibDirs.begin(), SqliteLibDirs.end()};
}

TForm1::TForm1(std::vector<std::string> sqlite_lib_dirs)
    : TForm("Form1", RegisteredDescription(),
            {{"FormCreate", [this](widgets::TComponent* sender) { FormCreate(sender); }},
             {"Image2Click", [this](widgets::TComponent* sender) { Image2Click(sender); }},
             {"Image3Click", [this](widgets::TComponent* sender) { Image3Click(sender); }},
             {"Image4Click", [this](widgets::TComponent* sender) { Image4Click(sender); }}}),
      Image1(&Component<widgets::TImage>("Image1")),
      Edit1(&Component<widgets::TEdit>("Edit1")),
      Edit2(&Component<widgets::TEdit>("Edit2")),
      Edit3(&Component<widgets::TEdit>("Edit3")),
      StaticText1(&Component<widgets::TStaticText>("StaticText1")),
      StaticText2(&Component<widgets::TStaticText>("StaticText2")),
      StaticText3(&Component<widgets::TStaticText>("StaticText3")),
      Image2(&Component<widgets::TImage>("Image2")),
      Image3(&Component<widgets::TImage>("Image3")),
      StaticText4(&Component<widgets::TStaticText>("StaticText4")),
      StaticText5(&Component<widgets::TStaticText>("StaticText5")),
      StaticText6(&Component<widgets::TStaticText>("StaticText6")),
      StaticText7(&Component<widgets::TStaticText>("StaticText7")),
      Memo1(&Component<widgets::TMemo>("Memo1")),
      ProgressBar1(&Component<widgets::TProgressBar>("ProgressBar1")),
      Label1(&Component<widgets::TLabel>("Label1")),
      Label2(&Component<widgets::TLabel>("Label2")),
      Label3(&Component<widgets::TLabel>("Label3")),
      StaticText8(&Component<widgets::TStaticText>("StaticText8")),
      StaticText9(&Component<widgets::TStaticText>("StaticText9")),
      Label4(&Component<widgets::TLabel>("Label4")),
      Label5(&Component<widgets::TLabel>("Label5")),
      StaticText10(&Component<widgets::TStaticText>("StaticText10")),
      RadioGroup1(&Component<widgets::TRadioGroup>("RadioGroup1")),
      Image4(&Component<widgets::TImage>("Image4")),
      OpenTLex(&Component<widgets::TOpenDialog>("OpenTLex")),
      OpenSource(&Component<widgets::TOpenDialog>("OpenSource")),
      SaveOutput(&Component<widgets::TSaveDialog>("SaveOutput")),
      sqlite_lib_dirs_(std::move(sqlite_lib_dirs)) {}

void TForm1::FormCreate(widgets::TComponent* /*sender*/) {
  for (widgets::TEdit* edit : {Edit1, Edit2, Edit3}) {
    edit->SetFontColor(widgets::clNavy);
    edit->SetColor(widgets::clSkyBlue);
  }
  Memo1->SetFontColor(widgets::clNavy);
  Memo1->SetColor(kMemoColor);
  const std::string program_dir = ProgramDirectory();
  OpenTLex->SetInitialDir(program_dir);
  OpenSource->SetInitialDir(program_dir);
  const std::string library = FindSqliteLib();
  if (library.empty()) {
    return;
  }
  try {
    // The reference taken here is kept for the life of the process.
    InitializeEngineLibrary(library);
  } catch (const Exception& error) {
    widgets::ShowMessage("Found lib but failed to initialize: " + error.Message());
  }
}

std::string TForm1::FindSqliteLib() const {
  const std::vector<std::string_view> dirs(sqlite_lib_dirs_.begin(), sqlite_lib_dirs_.end());
  return torvek::FindSqliteLib(dirs);
}

void TForm1::Image2Click(widgets::TComponent* /*sender*/) {}

void TForm1::Image3Click(widgets::TComponent* /*sender*/) {}

void TForm1::Image4Click(widgets::TComponent* /*sender*/) {}

}  // namespace torvek
