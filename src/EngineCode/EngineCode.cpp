// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's construction and its handlers: creation, the two choices and the run.
#include "EngineCode/EngineCode.h"

#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "EngineCode/available_memory.h"
#include "EngineCode/program_directory.h"
#include "EngineCode/result_in_memory.h"
#include "base/byte_buffer.h"
#include "base/encrypted_name.h"
#include "base/exception.h"
#include "base/file_error.h"
#include "base/file_head.h"
#include "base/input_file.h"
#include "base/output_place.h"
#include "cipher/file_cipher.h"
#include "judge/client/plausibility_check.h"
#include "lexicon/engine_library.h"
#include "lexicon/key_preparation.h"
#include "lexicon/lexicon_reader.h"
#include "lexicon/library_search.h"
#include "widgets/application.h"
#include "widgets/dialog_host.h"
#include "widgets/drop_files.h"
#include "widgets/gobject_ptr.h"
#include "widgets/private_text.h"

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
// The answers of the boxes that ask before a mistake costs anything; the first of each pair
// changes nothing and is the default.
constexpr char kStop[] = "_Stop";
constexpr char kEncryptAnyway[] = "_Encrypt anyway";
constexpr char kDecryptInstead[] = "_Decrypt instead";
constexpr char kDontSave[] = "_Don't save";
constexpr char kSaveAnyway[] = "_Save anyway";
constexpr char kDontReplace[] = "_Don't replace";
constexpr char kReplaceAnyway[] = "_Replace anyway";
// The end of a run that one of our boxes stopped before anything was written; "Operation
// Complete." stays for a save dialog that the user cancels.
constexpr char kNothingSaved[] = "Nothing was saved.";
constexpr char kTooLarge[] =
    "The file \"%s\" (%lld bytes) is larger than the memory available (%lld bytes): this window "
    "holds a whole file in memory. torvek-cli encrypts and decrypts files of any size in little "
    "memory.";

// Window events are handled at most this often during the passes: often enough to repaint and
// move the bar smoothly, rarely enough that handling them never dominates a fast pass.
constexpr std::chrono::milliseconds kEventInterval{15};

}  // namespace

// Thrown by the progress hook when the window was closed during a run; never leaves the run.
struct RunCancelled {};

namespace {

// The size that the file system reports, following symbolic links; -1 when it cannot be examined.
int64_t FileSize(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 ? static_cast<int64_t>(status.st_size) : -1;
}

// Whether a name given as a file URI names a file of this machine: no host, "localhost" or this
// host's own name. A name that is no file URI passes.
bool LocalFileUri(const std::string& name) {
  gchar* scheme = g_uri_parse_scheme(name.c_str());
  const bool file_uri = scheme != nullptr && g_ascii_strcasecmp(scheme, "file") == 0;
  g_free(scheme);
  if (!file_uri) return true;
  gchar* host = nullptr;
  gchar* path = g_filename_from_uri(name.c_str(), &host, nullptr);
  const bool local =
      path != nullptr && (host == nullptr || g_ascii_strcasecmp(host, "localhost") == 0 ||
                          g_ascii_strcasecmp(host, g_get_host_name()) == 0);
  g_free(path);
  g_free(host);
  return local;
}

// Whether two names reach the same existing file, links followed.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
         IdentityOf(first) == IdentityOf(second);
}

// A warning as a message box shows it: a sentence that begins with a capital.
std::string Sentence(std::string text) {
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 32);
  return text;
}

// The first bytes of a file, read where they lie: the file is read whole later.
// The passes' share of the work done, as the bar shows it.
int32_t Percent(int64_t done, int64_t total) {
  return total > 0 ? static_cast<int32_t>(done * 100 / total) : 100;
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

// Whether the run goes on past a verdict: at once when it found nothing, else as the user answers
// the question, put after the mistake or after what could not be checked (`unchecked`).
bool GoOnDespite(const Verdict& verdict, const std::string& unchecked, widgets::Question question) {
  if (!verdict.IsMistake() && !verdict.NotJudged()) return true;
  const std::string told = verdict.NotJudged()
                               ? unchecked + " could not be checked: " + verdict.text + "."
                               : Sentence(verdict.text);
  question.text = told + "\n\n" + question.text;
  const bool go_on = widgets::Ask(question);
  // A close while the box was open ends the run with nothing saved.
  if (widgets::Application().Terminated()) throw RunCancelled();
  return go_on;
}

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
  // The phrase stays visible, as the description has it, but no other program gets it.
  if (!widgets::KeepTextPrivate(Edit1->Entry())) {
    std::fprintf(stderr, "torvek: warning: the phrase's selection could not be kept private.\n");
  }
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
    // An encrypted file dropped or named on the command line (what "open with" does) is there to
    // be decrypted; the source dialog leaves the direction as the user set it.
    OpenSource->Accept(file_names.front());
    ChooseSource();
    if (NamesEncryptedFile(file_names.front())) RadioGroup1->SetItemIndex(1);
  }
}

void TForm1::EditActivate(widgets::TComponent* /*sender*/) { Image4Click(Image4); }

void TForm1::OpenFiles(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    widgets::Application().HandleEvent([&] {
      // A drop names files that exist, by absolute paths; a name typed in a terminal may do
      // neither, and is refused as the open dialog would refuse it.
      // GIO takes the path of file://HOST/PATH whatever the host: a file of another machine is
      // no local file, whatever file of this one bears its path.
      if (!LocalFileUri(name)) throw OpenFileError(name, "Not a local file");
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
    Run(RadioGroup1->ItemIndex() == 0 ? CipherDirection::kEncrypt : CipherDirection::kDecrypt);
  } catch (const RunCancelled&) {
    // The window was closed: the buffers are freed on the way here and the program ends.
  }
}

void TForm1::Run(CipherDirection direction) {
  std::optional<ByteBuffer> key = RunKey(direction);
  if (!key) return;
  const std::string& source_path = OpenSource->FileName();
  // Only a regular file is read: a device or a pipe may never end, and the result held in memory
  // would grow until memory runs out. What is checked is the file opened, not its name; a pseudo
  // file of /proc or /sys, whose size says nothing, is read whole first.
  InputFile source_file = OpenInputFile(source_path);
  RequireRegularFile(source_file, source_path);
  if (!source_file.SizeIsLength())
    source_file = CopiedIntoMemory(std::move(source_file), source_path);
  // The window holds the whole result; one it cannot hold is refused before anything is allocated.
  // Under a limit on the process's memory (prlimit --as, a service's MemoryMax) the run's other
  // needs count too: a thread that GLib cannot start ends the program.
  const auto size = static_cast<int64_t>(source_file.info.st_size);
  const int64_t room = RoomUnderLimits();
  const int64_t system = SystemAvailableMemory();
  int64_t available = room >= 0 ? std::max<int64_t>(0, room - RunOverhead()) : -1;
  if (system >= 0 && (available < 0 || system < available)) available = system;
  if (available >= 0 && size > available) {
    widgets::ShowMessage(Format(kTooLarge, source_path.c_str(), static_cast<long long>(size),
                                static_cast<long long>(available)));
    return;
  }
  if (direction == CipherDirection::kEncrypt) {
    switch (SourceLooksPlain(source_file, source_path)) {
      case widgets::Answer::kDecline:
        return;
      case widgets::Answer::kAlternative:
        // "Decrypt instead": the run goes on as if that direction had been chosen.
        RadioGroup1->SetItemIndex(1);
        direction = CipherDirection::kDecrypt;
        break;
      case widgets::Answer::kAccept:
        break;
    }
  }
  const bool encrypt = direction == CipherDirection::kEncrypt;
  // Made now, so that the judge starts while the passes run: the result is judged by the source's
  // name without .Tv2, or as it stands when it has none.
  const std::string source_name = widgets::ExtractFileName(source_path);
  const std::unique_ptr<PlausibilityCheck> check =
      encrypt ? nullptr
              : PlausibilityCheck::ForRunResult({.output = std::string(), .input = source_name});
  // The source is read while the passes already work on what has arrived, as torvek-cli reads
  // it; the result stays in memory, one copy, until the save dialog is answered.
  const ResultInMemory result(size);
  // The first report handles events at once, so the window repaints as soon as the passes begin.
  last_events_ = {};
  CipherStream({source_file.fd.Get(), source_path, result.Descriptor(), "the result"}, size, *key,
               StartIndex(Edit2->Text()), StartIndex(Edit3->Text()), direction,
               [this](int64_t done, int64_t total) { ReportProgress(Percent(done, total)); },
               {.window = kRunWindow});
  // The last report may have skipped the events: the bar is drawn where the passes left it, and
  // a close since then ends the run before anything is asked.
  HandleEventsDuringRun();
  // A result that does not look like what its name promises is saved only when the user says so.
  const bool saved = (encrypt || ResultLooksRight(*check, result)) &&
                     SaveResult(result, source_file.info.st_mode & 0777, direction);
  ProgressBar1->SetPosition(100);
  widgets::ShowMessage(saved ? kComplete : kNothingSaved);
}

std::optional<ByteBuffer> TForm1::RunKey(CipherDirection direction) {
  // A key stream that could give no usable result is an expected condition, told before the
  // source is read.
  int64_t missing_words = 0;
  ByteBuffer key;
  try {
    const PhraseCopy phrase(Edit1->Text());
    key = PrepareRunKey(phrase.Text(), OpenTLex->FileName(), direction, missing_words);
  } catch (const EKeyRefused& refusal) {
    widgets::ShowMessage(refusal.Message());
    return std::nullopt;
  }
  // A typing mistake in the phrase would become part of the key, and the file would decrypt only
  // with the same mistake. How many words, never which: they are the secret.
  if (direction == CipherDirection::kEncrypt && missing_words > 0) {
    const bool one = missing_words == 1;
    const std::string text = Format(
        "%lld word%s of the phrase %s not in the lexicon and add%s nothing to the key: the file "
        "would decrypt only with the phrase typed exactly as it is now.\n\nEncrypt anyway?",
        static_cast<long long>(missing_words), one ? "" : "s", one ? "is" : "are", one ? "s" : "");
    if (!widgets::Ask({text, kStop, kEncryptAnyway})) return std::nullopt;
  }
  return key;
}

widgets::Answer TForm1::SourceLooksPlain(const InputFile& source_file,
                                         const std::string& source_path) {
  const Verdict verdict =
      JudgeSourceBeforeWork(widgets::ExtractFileName(source_path), source_file.fd.Get(),
                            static_cast<int64_t>(source_file.info.st_size), source_path);
  // A source that could not be judged is encrypted as asked: encrypting loses nothing.
  if (!verdict.IsMistake()) return widgets::Answer::kAccept;
  return widgets::Choose(
      {Sentence(verdict.text) + "\n\nEncrypt it anyway?", kStop, kEncryptAnyway, kDecryptInstead});
}

bool TForm1::ResultLooksRight(PlausibilityCheck& check, const ResultInMemory& result) {
  const std::vector<uint8_t> sample = result.FirstBytes(check.SampleBytes());
  if (sample.empty()) return true;
  const Verdict verdict = check.Judge(sample, result.Size());
  return GoOnDespite(verdict, "The result", {"Save it anyway?", kDontSave, kSaveAnyway});
}

bool TForm1::ResultMayReplace(const ResultInMemory& result, const std::string& path) {
  const std::optional<FileHead> replaced = ReadFileHead(path, kPlausibilitySampleBytes);
  if (!replaced || replaced->bytes.empty()) return true;
  const std::unique_ptr<PlausibilityCheck> check = PlausibilityCheck::ForReplacement();
  const Verdict verdict = check->Judge(result.FirstBytes(check->SampleBytes()), result.Size(),
                                       replaced->bytes, replaced->size);
  return GoOnDespite(
      verdict, "Whether the result may replace the file",
      {"Replace \"" + widgets::ExtractFileName(path) + "\" anyway?", kDontReplace, kReplaceAnyway});
}

bool TForm1::SaveResult(const ResultInMemory& result, mode_t new_mode, CipherDirection direction) {
  const bool accepted = SaveOutput->Execute();
  // A close while the dialog was open (it is cancelled then) ends the run with nothing saved.
  if (widgets::Application().Terminated()) {
    throw RunCancelled();
  }
  // A cancelled dialog ends the run as the window always ended it.
  if (!accepted) return true;
  const std::string& path = SaveOutput->FileName();
  // The lexicon in use is an input, as the source is; but the source may be replaced, as always.
  if (SameFile(path, OpenTLex->FileName())) {
    throw Exception(
        Format("\"%s\" is the lexicon in use: a result may not replace it, or every file encrypted "
               "with it could never be decrypted again.",
               path.c_str()));
  }
  // Encrypting gives random bytes by design: what they replace tells nothing.
  if (direction == CipherDirection::kDecrypt && !ResultMayReplace(result, path)) return false;
  // A new output gets the source's permission bits (less the umask), as cp gives them.
  result.SaveToFile(path, new_mode, [this](int64_t, int64_t) { ShowWork(); });
  return true;
}

}  // namespace torvek
