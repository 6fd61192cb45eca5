// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's construction and its handlers: creation, the two choices and the run.
#include "EngineCode/EngineCode.h"

#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <memory>
#include <optional>

#include "EngineCode/available_memory.h"
#include "EngineCode/program_directory.h"
#include "base/byte_buffer.h"
#include "base/exception.h"
#include "base/file_error.h"
#include "base/input_file.h"
#include "cipher/encrypted_name.h"
#include "cipher/two_pass_cipher.h"
#include "lexicon/engine_library.h"
#include "lexicon/key_preparation.h"
#include "lexicon/lexicon_reader.h"
#include "lexicon/library_search.h"
#include "plausibility/plausibility_check.h"
#include "widgets/application.h"
#include "widgets/dialog_host.h"
#include "widgets/drop_files.h"
#include "widgets/gobject_ptr.h"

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

constexpr char kLexiconExtension[] = ".TLex";
constexpr char kNotReady[] = "Load TLex and Source File first.";
constexpr char kComplete[] = "Operation Complete.";
constexpr char kTooLarge[] =
    "The file \"%s\" (%lld bytes) is larger than the memory available (%lld bytes): this window "
    "holds a whole file in memory. torvek-cli encrypts and decrypts files of any size in little "
    "memory.";

// Window events are handled at most this often during the passes: often enough to repaint and
// move the bar smoothly, rarely enough that handling them never dominates a fast pass.
constexpr std::chrono::milliseconds kEventInterval{15};

// Thrown by the progress hook when the window was closed during a run; never leaves the run.
struct RunCancelled {};

// The size that the file system reports, following symbolic links; -1 when it cannot be examined.
int64_t FileSize(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 ? static_cast<int64_t>(status.st_size) : -1;
}

// What a run's bytes are judged against: encrypting, the source's own name (a .Tv2 that looks
// random was probably meant to be decrypted); decrypting, the name that the result would have
// without .Tv2, as torvek-cli names it.
std::unique_ptr<PlausibilityCheck> PlausibilityCheckFor(const std::string& source_path,
                                                        bool encrypt) {
  std::string name = widgets::ExtractFileName(source_path);
  if (encrypt) return PlausibilityCheck::ForEncryptionSource(name);
  if (name.ends_with(kEncryptedExtension)) name.resize(name.size() - kEncryptedExtension.size());
  return PlausibilityCheck::ForDecryptedResult(name);
}

void JudgeFirstBytes(PlausibilityCheck& check, const ByteBuffer& bytes) {
  const size_t count =
      std::min(static_cast<size_t>(std::max<int64_t>(bytes.Size(), 0)), check.SampleBytes());
  if (count > 0) check.Submit({bytes.Data(), count});
}

// A warning as a message box shows it: a sentence that begins with a capital.
std::string Sentence(std::string text) {
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 32);
  return text;
}

// A start index field: its decimal number, or 0 when it holds none.
int32_t StartIndex(const std::string& text) {
  int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && value >= 0 ? value : 0;
}

// The phrase as read from its field, wiped when the run is done with it.
class PhraseCopy {
 public:
  explicit PhraseCopy(std::string text) : text_(std::move(text)) {}
  ~PhraseCopy() { explicit_bzero(text_.data(), text_.size()); }
  PhraseCopy(const PhraseCopy&) = delete;
  PhraseCopy& operator=(const PhraseCopy&) = delete;
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

// Marks a run in progress for the life of the object.
class RunningFlag {
 public:
  explicit RunningFlag(bool& flag) : flag_(flag) { flag_ = true; }
  ~RunningFlag() { flag_ = false; }
  RunningFlag(const RunningFlag&) = delete;
  RunningFlag& operator=(const RunningFlag&) = delete;

 private:
  bool& flag_;
};

}  // namespace

std::vector<std::string> TForm1::DefaultSqliteLibDirs() {
  return {SqliteLibDirs.begin(), SqliteLibDirs.end()};
}

TForm1::TForm1(std::vector<std::string> sqlite_lib_dirs)
    : TForm("Form1", RegisteredDescription(),
            {{"FormCreate", [this](widgets::TComponent* sender) { FormCreate(sender); }},
             {"Image2Click", [this](widgets::TComponent* sender) { Image2Click(sender); }},
             {"Image3Click", [this](widgets::TComponent* sender) { Image3Click(sender); }},
             {"Image4Click", [this](widgets::TComponent* sender) { Image4Click(sender); }},
             {"EditActivate", [this](widgets::TComponent* sender) { EditActivate(sender); }}}),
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
      sqlite_lib_dirs_(std::move(sqlite_lib_dirs)),
      lexicon_start_caption_(Label1->Caption()),
      source_start_caption_(Label4->Caption()) {
  widgets::AcceptDroppedFiles(
      GTK_WIDGET(Window()), this,
      [this](widgets::TComponent* sender, const std::vector<std::string>& file_names) {
        FormDropFiles(sender, file_names);
      });
}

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

void TForm1::Image2Click(widgets::TComponent* /*sender*/) {
  if (running_ || !OpenTLex->Execute()) {
    return;
  }
  ChooseLexicon();
}

void TForm1::ChooseLexicon() {
  // The reader closes on every way out, also when a text cannot be read.
  auto reader = OpenLexicon(OpenTLex->FileName());
  const MetadataValue title = ReadMetadataValue(*reader, MetadataKey::kTitle);
  Label2->SetCaption(title.found ? title.value : "");
  const MetadataValue author = ReadMetadataValue(*reader, MetadataKey::kAuthor);
  Label3->SetCaption(author.found ? author.value : "");
  const MetadataValue notes = ReadMetadataValue(*reader, MetadataKey::kNotes);
  CloseLexicon(std::move(reader));
  if (notes.found) {
    Memo1->SetText(notes.value);
  } else {
    Memo1->Clear();
  }
  // Last, so that a lexicon counts as loaded only once all three texts were read.
  Label1->SetCaption(widgets::ExtractFileName(OpenTLex->FileName()));
}

void TForm1::Image3Click(widgets::TComponent* /*sender*/) {
  if (running_ || !OpenSource->Execute()) {
    return;
  }
  ChooseSource();
}

void TForm1::ChooseSource() {
  const std::string& path = OpenSource->FileName();
  const int64_t size = FileSize(path);
  const std::string name = widgets::ExtractFileName(path);
  Label4->SetCaption(name);
  Label5->SetCaption(std::to_string(size));
  SaveOutput->SetInitialDir(widgets::ExtractFilePath(path));
  SaveOutput->SetFileName(name + std::string(kEncryptedExtension));
}

void TForm1::FormDropFiles(widgets::TComponent* /*sender*/,
                           const std::vector<std::string>& file_names) {
  if (running_ || file_names.size() != 1) {
    return;
  }
  if (file_names.front().ends_with(kLexiconExtension)) {
    OpenTLex->Accept(file_names.front());
    ChooseLexicon();
  } else {
    OpenSource->Accept(file_names.front());
    ChooseSource();
  }
}

void TForm1::EditActivate(widgets::TComponent* /*sender*/) { Image4Click(Image4); }

void TForm1::OpenFiles(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    widgets::Application().HandleEvent([&] {
      // A drop names files that exist, by absolute paths; a name typed in a terminal may do
      // neither, and is refused as the open dialog would refuse it.
      widgets::GObjectPtr<GFile> file(g_file_new_for_commandline_arg(name.c_str()));
      gchar* local = g_file_get_path(file.get());
      if (local == nullptr) throw OpenFileError(name, "Not a local file");
      const std::string path = local;
      g_free(local);
      struct stat status {};
      if (stat(path.c_str(), &status) != 0) throw OpenFileError(path, errno);
      if (S_ISDIR(status.st_mode)) throw OpenFileError(path, EISDIR);
      FormDropFiles(this, {path});
    });
  }
}

bool TForm1::LexiconLoaded() const { return Label1->Caption() != lexicon_start_caption_; }

bool TForm1::SourceChosen() const { return Label4->Caption() != source_start_caption_; }

void TForm1::ReportProgress(int32_t percent) {
  if (percent != ProgressBar1->Position()) {
    ProgressBar1->SetPosition(percent);
  }
  if (std::chrono::steady_clock::now() - last_events_ >= kEventInterval) {
    HandleEventsDuringRun();
  }
}

void TForm1::ShowWork() {
  if (std::chrono::steady_clock::now() - last_events_ >= kEventInterval) {
    ProgressBar1->Pulse();
    HandleEventsDuringRun();
  }
}

void TForm1::HandleEventsDuringRun() {
  widgets::Application().ProcessMessages();
  last_events_ = std::chrono::steady_clock::now();
  if (widgets::Application().Terminated()) {
    throw RunCancelled();
  }
}

void TForm1::Image4Click(widgets::TComponent* /*sender*/) {
  if (running_) {
    return;
  }
  if (!LexiconLoaded() || !SourceChosen()) {
    widgets::ShowMessage(kNotReady);
    return;
  }
  RunningFlag running(running_);
  try {
    ProgressBar1->SetPosition(0);
    // Drawn at 0 at once, however long the key, the load and the passes then take.
    HandleEventsDuringRun();
    const bool encrypt = RadioGroup1->ItemIndex() == 0;
    // A key stream that could give no usable result is an expected condition, told before the
    // source is read.
    ByteBuffer key;
    try {
      const PhraseCopy phrase(Edit1->Text());
      key = PrepareKey(phrase.Text(), OpenTLex->FileName(),
                       encrypt ? CipherDirection::kEncrypt : CipherDirection::kDecrypt);
    } catch (const EKeyRefused& refusal) {
      widgets::ShowMessage(refusal.Message());
      return;
    }
    const std::string& source_path = OpenSource->FileName();
    // Its libraries load on a thread of their own while the source loads and the passes run.
    const std::unique_ptr<PlausibilityCheck> check = PlausibilityCheckFor(source_path, encrypt);
    // Only a regular file is loaded: a device or a pipe may never end, and the whole-file buffer
    // would grow until memory runs out. What is checked is the file opened, not its name.
    const InputFile source_file = OpenInputFile(source_path);
    RequireRegularFile(source_file, source_path);
    // The window holds the whole file; one it cannot hold is refused before anything is allocated.
    const auto size = static_cast<int64_t>(source_file.info.st_size);
    const int64_t available = AvailableMemory();
    if (available >= 0 && size > available) {
      widgets::ShowMessage(Format(kTooLarge, source_path.c_str(), static_cast<long long>(size),
                                  static_cast<long long>(available)));
      return;
    }
    ByteBuffer source;
    const FileProgress show_work = [this](int64_t, int64_t) { ShowWork(); };
    source.LoadFrom(source_file, source_path, show_work);
    ProgressBar1->SetPosition(0);
    const int32_t pass1_start = StartIndex(Edit2->Text());
    const int32_t pass2_start = StartIndex(Edit3->Text());
    // The first report handles events at once, so the window repaints as soon as the passes begin.
    last_events_ = {};
    if (encrypt) JudgeFirstBytes(*check, source);
    RunPasses(source, key, pass1_start, pass2_start, encrypt,
              [this](int32_t percent) { ReportProgress(percent); });
    if (!encrypt) JudgeFirstBytes(*check, source);
    // A result that does not look like what its name promises, or a source that looked encrypted
    // already, is told before the save dialog; the run goes on as ever, and the user may still
    // cancel the save. A plausible result changes nothing.
    if (const std::optional<std::string> warning = check->Verdict()) {
      widgets::ShowMessage(Sentence(*warning));
    }
    // The last report may have skipped the events: the bar is drawn where the passes left it, and
    // a close since then ends the run before the save dialog is offered.
    HandleEventsDuringRun();
    const bool accepted = SaveOutput->Execute();
    // A close while the dialog was open (it is cancelled then) ends the run with nothing saved.
    if (widgets::Application().Terminated()) {
      throw RunCancelled();
    }
    if (accepted) {
      // A new output gets the source's permission bits (less the umask), as cp gives them.
      source.SaveToFile(SaveOutput->FileName(), source_file.info.st_mode & 0777, show_work);
    }
    ProgressBar1->SetPosition(100);
    widgets::ShowMessage(kComplete);
  } catch (const RunCancelled&) {
    // The window was closed: the buffers are freed on the way here and the program ends.
  }
}

}  // namespace torvek
