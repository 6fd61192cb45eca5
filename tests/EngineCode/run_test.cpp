// SPDX-License-Identifier: GPL-3.0-or-later
// The run command: what a click on the Run picture does with the two choices, the fields and the
// dialogs' answers. Results are compared with the cipher transcribed byte by byte, fed with the
// key material that the test lexicon holds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "EngineCode/result_in_memory.h"
#include "base/byte_buffer.h"
#include "cipher/two_pass_cipher.h"
#include "error_message.h"
#include "form1_fixture.h"
#include "gui_test_support.h"
#include "judge/client/judge_process.h"
#include "known_answers.h"
#include "lexicon/key_assembly.h"
#include "lexicon_files.h"
#include "plain_cipher.h"

namespace torvek::testing {
namespace {

using Kind = ScriptedDialogs::Kind;
// What the dialogs showed during a run, one line per dialog.
using Transcript = std::vector<std::string>;

constexpr char kSave[] = "save dialog";
constexpr char kComplete[] = "message: Operation Complete.";
constexpr char kNothingSaved[] = "message: Nothing was saved.";
constexpr char kNotReady[] = "message: Load TLex and Source File first.";
constexpr char kNoKeyData[] = "message: Mnemonic produced no key data.";
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
constexpr int kEncrypt = 0;
constexpr int kDecrypt = 1;

std::string ErrorLine(const std::string& message) {
  return "error: " + widgets::ErrorDialogText(message);
}

// The key material of the test lexicon's words.
std::string AlphaKey() { return PermutationTable(1) + PermutationTable(2); }
std::string BetaKey() { return PermutationTable(3) + PermutationTable(4) + PermutationTable(5); }
// A table in which byte value 0 appears twice and 1 never.
std::string BrokenTable() {
  std::string table = PermutationTable(7);
  table[table.find('\1')] = '\0';
  return table;
}

LexiconContent TestLexicon() {
  LexiconContent content = UsableLexicon();
  content.chunks->push_back({"empty", 1, ""});
  content.chunks->push_back({"short", 1, std::string(100, 'k')});
  content.chunks->push_back({"broken", 1, PermutationTable(6) + BrokenTable()});
  return content;
}

ByteBuffer BufferOf(const std::string& bytes) {
  ByteBuffer buffer;
  buffer.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
  return buffer;
}

// What the byte-by-byte cipher makes of the bytes.
std::string Reference(const std::string& bytes, const std::string& key, int32_t pass1_start,
                      int32_t pass2_start, bool encrypt) {
  ByteBuffer buffer = BufferOf(bytes);
  ByteBuffer key_stream = BufferOf(key);
  plain::RunPasses(buffer, key_stream, pass1_start, pass2_start, encrypt, [](int32_t) {});
  return {reinterpret_cast<const char*>(buffer.Data()), static_cast<size_t>(buffer.Size())};
}

// Byte strings compared without printing megabytes of them when they differ.
::testing::AssertionResult SameBytes(const std::string& got, const std::string& expected) {
  if (got == expected) {
    return ::testing::AssertionSuccess();
  }
  const auto differ = std::mismatch(got.begin(), got.end(), expected.begin(), expected.end());
  return ::testing::AssertionFailure()
         << got.size() << " bytes where " << expected.size()
         << " were expected, first differing at " << (differ.first - got.begin());
}

std::set<std::string> Entries(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// A click as the pointer makes it: press and release of the first button inside the picture.
void ClickPicture(const widgets::TImage& picture) {
  for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    event->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(picture.Widget())));
    event->button.button = 1;
    event->button.x = 10;
    event->button.y = 10;
    gtk_widget_event(picture.Widget(), event);
    gdk_event_free(event);
  }
}

// The request to close the window that the window manager sends when the user closes it.
void CloseWindow(const widgets::TForm& form) {
  GdkEvent* event = gdk_event_new(GDK_DELETE);
  event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(form.Window()))));
  event->any.send_event = TRUE;
  gtk_main_do_event(event);
  gdk_event_free(event);
}

// Runs the action once, the first time that window events are handled after this call.
void AtNextEvents(std::function<void()>* action) {
  g_idle_add(
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return FALSE;
      },
      action);
}

// Sets a resource limit for its lifetime.
class ScopedLimit {
 public:
  ScopedLimit(int resource, rlim_t soft) : resource_(resource) {
    getrlimit(resource_, &previous_);
    rlimit limit = previous_;
    limit.rlim_cur = soft;
    setrlimit(resource_, &limit);
  }
  ~ScopedLimit() { setrlimit(resource_, &previous_); }
  ScopedLimit(const ScopedLimit&) = delete;
  ScopedLimit& operator=(const ScopedLimit&) = delete;

 private:
  int resource_;
  rlimit previous_{};
};

class RunTest : public Form1Test {
 protected:
  void SetUp() override {
    Form1Test::SetUp();
    lexicon_ = files_ / "words.TLex";
    MakeLexicon(lexicon_, TestLexicon());
    form_ = CreateForm1();
  }
  void TearDown() override {
    form_.reset();
    Form1Test::TearDown();
  }

  void ChooseLexicon(const std::string& path) {
    dialogs_.AnswerFileDialog(path);
    form_->Image2->Click();
  }
  void ChooseSource(const std::string& path) {
    dialogs_.AnswerFileDialog(path);
    form_->Image3->Click();
  }
  // Chooses the test lexicon and a new source file holding the bytes; returns its path.
  std::string Prepare(const std::string& bytes, const std::string& name = "source.bin") {
    ChooseLexicon(lexicon_);
    const std::string source = files_.WriteFile(name, bytes);
    ChooseSource(source);
    return source;
  }
  void SetFields(const std::string& phrase, const std::string& pass1 = "0",
                 const std::string& pass2 = "0", int direction = kEncrypt) {
    form_->Edit1->SetText(phrase);
    form_->Edit2->SetText(pass1);
    form_->Edit3->SetText(pass2);
    form_->RadioGroup1->SetItemIndex(direction);
  }
  // Clicks Run with the save dialog answered by `save`, or cancelled; returns what was shown.
  Transcript Run(const std::optional<std::string>& save = std::nullopt) {
    const size_t from = dialogs_.Calls().size();
    if (save) {
      dialogs_.AnswerFileDialog(save);
    }
    form_->Image4->Click();
    Transcript shown;
    for (size_t i = from; i < dialogs_.Calls().size(); ++i) {
      const ScriptedDialogs::Call& call = dialogs_.Calls()[i];
      switch (call.kind) {
        case Kind::kFileDialog:
          shown.emplace_back(
              call.request.kind == widgets::FileDialogRequest::Kind::kSave ? kSave : "open dialog");
          break;
        case Kind::kMessage:
          shown.push_back("message: " + call.text);
          break;
        case Kind::kError:
          shown.push_back("error: " + call.text);
          break;
        case Kind::kQuestion:
          shown.push_back(
              "question: " + call.text + " [" + call.question.decline + "|" + call.question.accept +
              (call.question.alternative.empty() ? "" : "|" + call.question.alternative) + "]");
          break;
      }
    }
    return shown;
  }
  // The request of the last file dialog shown.
  widgets::FileDialogRequest LastFileRequest() const {
    for (auto call = dialogs_.Calls().rbegin(); call != dialogs_.Calls().rend(); ++call) {
      if (call->kind == Kind::kFileDialog) {
        return call->request;
      }
    }
    return {};
  }
  std::string Dir() const { return files_.Path().string() + "/"; }

  TempDir files_;
  std::string lexicon_;
  std::unique_ptr<TForm1> form_;
};

// A noticed mistake costs nothing: before the save dialog (which replaces a file without asking)
// the window asks whether to save a result that does not look like what the source's name
// promises, with "Don't save" the default; after it, before anything is written, whether to
// replace a file that does not look random with a result that does; before the work, whether to
// encrypt a source that looks encrypted already (or decrypt it instead), or with words that add
// nothing to the key. A box that stops the run after the work ends it with "Nothing was saved.";
// a right key asks nothing.
TEST_F(RunTest, NoticedMistakesAreAskedAboutBeforeTheyCostAnything) {
  std::ifstream in(std::string(TORVEK_JUDGE_SAMPLES) + "/report.pdf", std::ios::binary);
  const std::string pdf(std::istreambuf_iterator<char>(in), {});
  ASSERT_FALSE(pdf.empty());
  const std::string key = AlphaKey() + BetaKey();
  const std::string not_pdf =
      "question: The result does not look like a PDF document: it lacks the signature that every "
      "PDF file begins with. The phrase, the lexicon or a start index may be wrong.\n\nSave it "
      "anyway? [_Don't save|_Save anyway]";
  const std::string replaces_good =
      "question: The result's bytes look random and those of the file it would replace do not. "
      "The phrase, the lexicon or a start index may be wrong.\n\nReplace \"good.pdf\" anyway? "
      "[_Don't replace|_Replace anyway]";
  const std::string encrypted_already =
      "question: \"report.pdf.Tv2\" looks encrypted already: its bytes look random and its name "
      "ends in .Tv2. Decrypting may have been meant.\n\nEncrypt it anyway? [_Stop|_Encrypt "
      "anyway|_Decrypt instead]";
  const std::string missing_word =
      "question: 1 word of the phrase is not in the lexicon and adds nothing to the key: the file "
      "would decrypt only with the phrase typed exactly as it is now.\n\nEncrypt anyway? "
      "[_Stop|_Encrypt anyway]";
  using widgets::Answer;
  struct Case {
    const char* what;
    const char* phrase;
    const char* pass1;
    int direction;
    std::vector<Answer> answers;  // to the questions, in turn
    const char* save_to;          // "result" (new) or "good.pdf" (a good file there)
    Transcript shown;
    bool saved;  // the result reached the file
  };
  const Case kCases[] = {
      {"the right key", "alpha beta", "1", kDecrypt, {}, "result", {kSave, kComplete}, true},
      {"the right key over a good file",
       "alpha beta",
       "1",
       kDecrypt,
       {},
       "good.pdf",
       {kSave, kComplete},
       true},
      {"the phrase's words swapped, not saved",
       "beta alpha",
       "1",
       kDecrypt,
       {Answer::kDecline},
       "result",
       {not_pdf, kNothingSaved},
       false},
      {"Pass 1 off by one, saved anyway",
       "alpha beta",
       "2",
       kDecrypt,
       {Answer::kAccept},
       "result",
       {not_pdf, kSave, kComplete},
       true},
      {"saved anyway, but not over a good file",
       "alpha beta",
       "2",
       kDecrypt,
       {Answer::kAccept, Answer::kDecline},
       "good.pdf",
       {not_pdf, kSave, replaces_good, kNothingSaved},
       false},
      {"saved anyway, and over a good file anyway",
       "alpha beta",
       "2",
       kDecrypt,
       {Answer::kAccept, Answer::kAccept},
       "good.pdf",
       {not_pdf, kSave, replaces_good, kComplete},
       true},
      {"encrypting what was meant to be decrypted, stopped",
       "alpha beta",
       "1",
       kEncrypt,
       {Answer::kDecline},
       "result",
       {encrypted_already},
       false},
      {"encrypting it anyway",
       "alpha beta",
       "1",
       kEncrypt,
       {Answer::kAccept},
       "result",
       {encrypted_already, kSave, kComplete},
       true},
      {"a typing mistake in the phrase, stopped",
       "alpha betta",
       "1",
       kEncrypt,
       {Answer::kDecline},
       "result",
       {missing_word},
       false},
      // Last: what it leaves is looked at after the loop.
      {"decrypting it instead",
       "alpha beta",
       "1",
       kEncrypt,
       {Answer::kAlternative},
       "result",
       {encrypted_already, kSave, kComplete},
       true},
  };
  const std::string sealed = Reference(pdf, key, 1, 2, true);
  Prepare(sealed, "report.pdf.Tv2");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string target = Dir() + c.save_to;
    std::filesystem::remove(Dir() + "result");
    const std::string good = "%PDF-1.4\n% the good copy\n";
    files_.WriteFile("good.pdf", good);
    SetFields(c.phrase, c.pass1, "2", c.direction);
    form_->ProgressBar1->SetPosition(33);
    // Answers only for what is asked: one left over would answer a later dialog.
    for (const Answer answer : c.answers) dialogs_.AnswerQuestion(answer);
    const bool saving = std::find(c.shown.begin(), c.shown.end(), kSave) != c.shown.end();
    EXPECT_EQ(Run(saving ? std::optional<std::string>(target) : std::nullopt), c.shown);
    if (std::string(c.save_to) == "result") {
      EXPECT_EQ(std::filesystem::exists(target), c.saved);
    } else {
      EXPECT_EQ(ReadFile(target) != good, c.saved);
    }
    // Stopped before the work, the bar stays where the run set it first.
    if (c.shown.size() == 1) {
      EXPECT_EQ(form_->ProgressBar1->Position(), 0);
    }
  }
  // Decrypting instead chose that direction, and gave the PDF back.
  EXPECT_EQ(form_->RadioGroup1->ItemIndex(), kDecrypt);
  EXPECT_TRUE(SameBytes(ReadFile(Dir() + "result"), pdf));
  // The right key's result is the PDF again.
  SetFields("alpha beta", "1", "2", kDecrypt);
  ASSERT_EQ(Run(Dir() + "again.pdf"), (Transcript{kSave, kComplete}));
  std::ifstream again(Dir() + "again.pdf", std::ios::binary);
  EXPECT_TRUE(SameBytes(std::string(std::istreambuf_iterator<char>(again), {}), pdf));
}

// A judge that cannot judge (here the MIME database is missing) lets no result through unasked:
// a box of ours, with not saving the default.
TEST_F(RunTest, AResultThatCannotBeJudgedIsAskedAbout) {
  const std::string plain = SampleBytes(5000, 3);
  Prepare(Reference(plain, AlphaKey(), 0, 0, true), "data.Tv2");
  SetFields("alpha", "0", "0", kDecrypt);
  const char* home = std::getenv("XDG_DATA_HOME");
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  const std::string saved_home = home != nullptr ? home : "";
  const std::string saved_dirs = dirs != nullptr ? dirs : "";
  ::setenv("XDG_DATA_HOME", Dir().c_str(), 1);
  ::setenv("XDG_DATA_DIRS", (Dir() + "nowhere").c_str(), 1);
  JudgeProcess::SetProgram(TORVEK_JUDGE_PROGRAM);  // a new judge, in this environment
  const Transcript declined = Run(Dir() + "data");
  dialogs_.AnswerQuestion(true);
  const Transcript accepted = Run(Dir() + "data");
  home != nullptr ? ::setenv("XDG_DATA_HOME", saved_home.c_str(), 1) : ::unsetenv("XDG_DATA_HOME");
  dirs != nullptr ? ::setenv("XDG_DATA_DIRS", saved_dirs.c_str(), 1) : ::unsetenv("XDG_DATA_DIRS");
  JudgeProcess::SetProgram(TORVEK_JUDGE_PROGRAM);
  const std::string question =
      "question: The result could not be checked: the shared MIME database cannot be read.\n\n"
      "Save it anyway? [_Don't save|_Save anyway]";
  EXPECT_EQ(declined, (Transcript{question, kNothingSaved}));
  EXPECT_EQ(accepted, (Transcript{question, kSave, kComplete}));
  EXPECT_TRUE(SameBytes(ReadFile(Dir() + "data"), plain));
}

// The lexicon in use is an input: the save dialog may not name it (a link to it neither), while
// the source itself stays replaceable, as the window has always allowed.
TEST_F(RunTest, TheLexiconInUseIsNoPlaceForAResult) {
  const std::string source = Prepare(SampleBytes(3000, 2));
  SetFields("alpha");
  const std::string lexicon = ReadFile(lexicon_);
  std::filesystem::create_symlink(lexicon_, Dir() + "link.TLex");
  for (const std::string& target : {lexicon_, Dir() + "link.TLex"}) {
    SCOPED_TRACE(target);
    const Transcript shown = Run(target);
    ASSERT_EQ(shown.size(), 2U);
    EXPECT_EQ(shown[0], kSave);
    EXPECT_TRUE(shown[1].starts_with("error: \"")) << shown[1];
    EXPECT_NE(shown[1].find("\" is the lexicon in use: a result may not replace it"),
              std::string::npos)
        << shown[1];
    EXPECT_EQ(ReadFile(lexicon_), lexicon);
  }
  EXPECT_EQ(Run(source), (Transcript{kSave, kComplete}));
  EXPECT_NE(ReadFile(source), SampleBytes(3000, 2));
}

TEST_F(RunTest, RefusesUntilALexiconIsLoadedAndASourceChosen) {
  struct Case {
    const char* what;
    bool lexicon;
    bool source;
    bool failed_lexicon;  // a choice of a file that is not a lexicon, after the others
  };
  const Case kCases[] = {
      {"nothing chosen", false, false, false},
      {"a lexicon and no source", true, false, false},
      {"a source and no lexicon", false, true, false},
      {"a source and a failed lexicon choice", false, true, true},
  };
  const std::string not_lexicon = files_.WriteFile("not.TLex", std::string(4096, 'n'));
  for (const Case& c : kCases) {
    form_ = CreateForm1();
    if (c.lexicon) {
      ChooseLexicon(lexicon_);
    }
    if (c.source) {
      // Gone again, so that any attempt to read it would show.
      ChooseSource(files_.WriteFile("gone.bin", "abc"));
      std::filesystem::remove(files_ / "gone.bin");
    }
    if (c.failed_lexicon) {
      ChooseLexicon(not_lexicon);
      ASSERT_EQ(dialogs_.Calls().back().kind, Kind::kError) << c.what;
    }
    SetFields("alpha");
    form_->ProgressBar1->SetPosition(37);
    const std::set<std::string> before = Entries(files_.Path());
    EXPECT_EQ(Run(Dir() + "out.bin"), Transcript{kNotReady}) << c.what;
    EXPECT_EQ(form_->ProgressBar1->Position(), 37) << c.what;
    EXPECT_EQ(Entries(files_.Path()), before) << c.what;
    dialogs_ = ScriptedDialogs();
  }
}

TEST_F(RunTest, SavesWhatTheCipherMakesOfTheSource) {
  struct Case {
    const char* what;
    const char* phrase;
    const char* pass1;
    const char* pass2;
    int direction;
    size_t size;
    std::string key;
    int32_t pass1_start;
    int32_t pass2_start;
  };
  const Case kCases[] = {
      {"encrypting from 0 and 0", "alpha", "0", "0", kEncrypt, 5000, AlphaKey(), 0, 0},
      {"empty start fields count as 0", "alpha", "", "", kEncrypt, 3000, AlphaKey(), 0, 0},
      {"the largest start indices", "alpha beta", "99999", "12345", kEncrypt, 70000,
       AlphaKey() + BetaKey(), 99999, 12345},
      {"decrypting", "beta", "7", "8", kDecrypt, 4096, BetaKey(), 7, 8},
      {"capitals between punctuation", " ,Alpha--BETA! ", "1", "2", kEncrypt, 1025,
       AlphaKey() + BetaKey(), 1, 2},
      {"a single byte", "beta alpha", "5", "6", kEncrypt, 1, BetaKey() + AlphaKey(), 5, 6},
      {"an empty source", "alpha", "3", "4", kEncrypt, 0, AlphaKey(), 3, 4},
  };
  int number = 0;
  for (const Case& c : kCases) {
    const std::string name = "source" + std::to_string(number) + ".bin";
    // What is decrypted was encrypted first: a decryption of anything else looks random, and the
    // window would ask before saving it.
    const std::string plain = SampleBytes(c.size, static_cast<unsigned>(number));
    const std::string bytes = c.direction == kEncrypt
                                  ? plain
                                  : Reference(plain, c.key, c.pass1_start, c.pass2_start, true);
    const std::string source = Prepare(bytes, name);
    const std::string output = Dir() + "output" + std::to_string(number++);
    SetFields(c.phrase, c.pass1, c.pass2, c.direction);
    std::vector<int> bars;
    dialogs_.OnCall(
        [&](const ScriptedDialogs::Call&) { bars.push_back(form_->ProgressBar1->Position()); });
    EXPECT_EQ(Run(output), (Transcript{kSave, kComplete})) << c.what;
    dialogs_.OnCall(nullptr);
    EXPECT_TRUE(SameBytes(ReadFile(output), Reference(bytes, c.key, c.pass1_start, c.pass2_start,
                                                      c.direction == kEncrypt)))
        << c.what;
    EXPECT_EQ(std::filesystem::file_size(output), c.size) << c.what;
    EXPECT_TRUE(SameBytes(ReadFile(source), bytes)) << c.what;
    // The passes end at 100; an empty source makes no report, so the bar shows 0 until the end.
    const int after_passes = c.size > 0 ? 100 : 0;
    EXPECT_EQ(bars, (std::vector<int>{after_passes, 100})) << c.what;
    EXPECT_EQ(form_->ProgressBar1->Position(), 100) << c.what;
    const widgets::FileDialogRequest request = LastFileRequest();
    EXPECT_EQ(request.initial_dir, Dir()) << c.what;
    EXPECT_EQ(request.file_name, name + ".Tv2") << c.what;
  }
}

// The known answers, made once by independent code from lexicons that torvek-cli makes: the window
// encrypts each input to its answer and decrypts the result back.
TEST_F(RunTest, EncryptsToTheKnownAnswersAndDecryptsThemBack) {
  const KnownLexicons lexicons(files_.Path().string());
  for (const KnownAnswer& answer : KnownAnswers::Get().answers) {
    SCOPED_TRACE(answer.Label());
    const KnownKey& key = KnownAnswers::Get().Key(answer.key);
    ChooseLexicon(lexicons.PathOf(key.lexicon));
    const std::string bytes = KnownInputText(answer);
    ChooseSource(files_.WriteFile("plain.bin", bytes));
    const std::string pass1 = std::to_string(answer.pass1);
    const std::string pass2 = std::to_string(answer.pass2);
    SetFields(key.phrase, pass1, pass2, kEncrypt);
    // Decrypted under a name that promises random contents: some inputs are random bytes, which
    // the judge would take for a wrong key's result anywhere else.
    const std::string cipher = Dir() + "again.gpg.Tv2";
    ASSERT_EQ(Run(cipher), (Transcript{kSave, kComplete}));
    const std::string encrypted = ReadFile(cipher);
    EXPECT_EQ(Sha256(encrypted.data(), encrypted.size()), answer.cipher_sha256);
    ChooseSource(cipher);
    SetFields(key.phrase, pass1, pass2, kDecrypt);
    ASSERT_EQ(Run(Dir() + "again.gpg"), (Transcript{kSave, kComplete}));
    EXPECT_TRUE(SameBytes(ReadFile(Dir() + "again.gpg"), bytes));
    std::filesystem::remove(cipher);
    std::filesystem::remove(Dir() + "again.gpg");
  }
}

TEST_F(RunTest, DecryptingTheResultRestoresTheSource) {
  // Large enough for the passes to run on every core.
  const std::string bytes = SampleBytes(size_t{3} << 20, 9);
  Prepare(bytes);
  SetFields("beta alpha", "31", "4159");
  ASSERT_EQ(Run(Dir() + "sealed.Tv2"), (Transcript{kSave, kComplete}));
  ASSERT_FALSE(ReadFile(Dir() + "sealed.Tv2") == bytes);
  ChooseSource(Dir() + "sealed.Tv2");
  form_->RadioGroup1->SetItemIndex(kDecrypt);
  ASSERT_EQ(Run(Dir() + "opened.bin"), (Transcript{kSave, kComplete}));
  EXPECT_TRUE(SameBytes(ReadFile(Dir() + "opened.bin"), bytes));
}

TEST_F(RunTest, ASourceOfSeveralReaderWindowsGivesWhatThePassesMakeOfItInMemory) {
  // Two windows of the reader and part of a third: the passes work on the first windows while
  // the rest is read, and the result must still be the whole file's, byte for byte.
  const auto size = static_cast<size_t>(2 * TForm1::kRunWindow + 4097);
  const std::string bytes = SampleBytes(size, 11);
  const std::string key = BetaKey() + AlphaKey();
  for (const int direction : {kEncrypt, kDecrypt}) {
    // What is decrypted was encrypted first, as above.
    const std::string source =
        direction == kEncrypt ? bytes : Reference(bytes, key, 31, 4159, true);
    Prepare(source, "large.bin");
    SetFields("beta alpha", "31", "4159", direction);
    const std::string output = Dir() + "out" + std::to_string(direction);
    ASSERT_EQ(Run(output), (Transcript{kSave, kComplete}));
    ByteBuffer expected = BufferOf(source);
    RunPasses(expected, BufferOf(key), 31, 4159, direction == kEncrypt, [](int32_t) {});
    EXPECT_TRUE(SameBytes(ReadFile(output), {reinterpret_cast<const char*>(expected.Data()), size}))
        << (direction == kEncrypt ? "encrypting" : "decrypting");
  }
}

TEST_F(RunTest, APseudoFileGivesWhatReadingItGives) {
  // It says it holds 0 bytes, and gives a line.
  std::ifstream in("/proc/version");
  const std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_FALSE(content.empty());
  ChooseLexicon(lexicon_);
  ChooseSource("/proc/version");
  SetFields("alpha");
  EXPECT_EQ(Run(Dir() + "version.out"), (Transcript{kSave, kComplete}));
  EXPECT_TRUE(
      SameBytes(ReadFile(Dir() + "version.out"), Reference(content, AlphaKey(), 0, 0, true)));
}

TEST_F(RunTest, SaveDialogOffersTheLastSavedPathUntilANewSourceIsChosen) {
  Prepare("payload", "data.bin.Tv2");
  std::filesystem::create_directory(files_.Path() / "other");
  const std::string other = files_.WriteFile("other/next.bin", "next");
  SetFields("alpha", "0", "0", kDecrypt);
  struct Step {
    const char* what;
    std::optional<std::string> choose_source;
    std::optional<std::string> save;
    std::string offered_dir;
    std::string offered_name;
  };
  const Step kSteps[] = {
      {"the source's name with .Tv2, cancelled", {}, {}, Dir(), "data.bin.Tv2.Tv2"},
      {"unchanged by the cancel", {}, Dir() + "kept.out", Dir(), "data.bin.Tv2.Tv2"},
      {"the path saved to last, cancelled", {}, {}, Dir(), Dir() + "kept.out"},
      {"still that path", {}, Dir() + "again.out", Dir(), Dir() + "kept.out"},
      {"the path saved to since", {}, {}, Dir(), Dir() + "again.out"},
      {"a new source replaces it", other, {}, Dir() + "other/", "next.bin.Tv2"},
  };
  for (const Step& step : kSteps) {
    if (step.choose_source) {
      ChooseSource(*step.choose_source);
    }
    EXPECT_EQ(Run(step.save), (Transcript{kSave, kComplete})) << step.what;
    const widgets::FileDialogRequest request = LastFileRequest();
    EXPECT_EQ(request.kind, widgets::FileDialogRequest::Kind::kSave) << step.what;
    EXPECT_EQ(request.initial_dir, step.offered_dir) << step.what;
    EXPECT_EQ(request.file_name, step.offered_name) << step.what;
  }
}

TEST_F(RunTest, CancelledSaveWritesNothingAndStillCompletes) {
  Prepare(SampleBytes(4000));
  SetFields("alpha");
  const std::set<std::string> before = Entries(files_.Path());
  EXPECT_EQ(Run(std::nullopt), (Transcript{kSave, kComplete}));
  EXPECT_EQ(Entries(files_.Path()), before);
  EXPECT_EQ(form_->ProgressBar1->Position(), 100);
}

TEST_F(RunTest, SavingOverTheSourceReplacesItWithTheResult) {
  const std::string bytes = SampleBytes(9000, 3);
  const std::string source = Prepare(bytes);
  SetFields("alpha", "13", "34");
  EXPECT_EQ(Run(source), (Transcript{kSave, kComplete}));
  EXPECT_TRUE(SameBytes(ReadFile(source), Reference(bytes, AlphaKey(), 13, 34, true)));
  EXPECT_EQ(Entries(files_.Path()), (std::set<std::string>{"source.bin", "words.TLex"}));
}

TEST_F(RunTest, WithoutKeyDataTheSourceIsNotRead) {
  struct Case {
    const char* what;
    const char* phrase;
  };
  const Case kCases[] = {
      {"an empty phrase", ""},
      {"blanks and punctuation", "  ,.;-- !?"},
      {"words that the lexicon lacks", "gamma delta"},
      {"a word whose chunk is empty", "empty"},
  };
  for (const Case& c : kCases) {
    // The source is gone, which only an attempt to read it would notice.
    std::filesystem::remove(Prepare("abc"));
    SetFields(c.phrase);
    form_->ProgressBar1->SetPosition(37);
    EXPECT_EQ(Run(Dir() + "out.bin"), Transcript{kNoKeyData}) << c.what;
    EXPECT_EQ(form_->ProgressBar1->Position(), 0) << c.what;
    dialogs_ = ScriptedDialogs();
  }
}

TEST_F(RunTest, RefusesKeysThatCouldGiveNoUsableResult) {
  struct Case {
    const char* what;
    const char* phrase;
    int direction;
    std::string message;
  };
  const std::string too_little =
      "message: Mnemonic produced too little key data: 100 bytes, fewer than one 256-byte table.";
  const Case kCases[] = {
      {"too little to encrypt", "short", kEncrypt, too_little},
      {"too little to decrypt", "short", kDecrypt, too_little},
      {"a table that is not a permutation", "alpha broken", kEncrypt,
       "message: Key table 3 is not a permutation of the byte values; a file encrypted with it "
       "could not be decrypted."},
  };
  for (const Case& c : kCases) {
    std::filesystem::remove(Prepare("abc"));
    SetFields(c.phrase, "0", "0", c.direction);
    form_->ProgressBar1->SetPosition(37);
    EXPECT_EQ(Run(Dir() + "out.bin"), Transcript{c.message}) << c.what;
    EXPECT_EQ(form_->ProgressBar1->Position(), 0) << c.what;
    dialogs_ = ScriptedDialogs();
  }
}

TEST_F(RunTest, DecryptionTakesTablesThatAreNotPermutations) {
  const std::string bytes = SampleBytes(3000, 4);
  Prepare(bytes);
  SetFields("alpha broken", "2", "9", kDecrypt);
  // What that makes of bytes never encrypted looks random: saved anyway.
  dialogs_.AnswerQuestion(true);
  const Transcript shown = Run(Dir() + "out.bin");
  ASSERT_EQ(shown.size(), 3U);
  EXPECT_TRUE(shown[0].starts_with("question: ")) << shown[0];
  EXPECT_EQ(Transcript(shown.begin() + 1, shown.end()), (Transcript{kSave, kComplete}));
  EXPECT_TRUE(
      SameBytes(ReadFile(Dir() + "out.bin"),
                Reference(bytes, AlphaKey() + PermutationTable(6) + BrokenTable(), 2, 9, false)));
}

TEST_F(RunTest, ALaterLexiconWhoseTextsCannotBeReadIsTheOneTheRunUses) {
  const std::string later = files_ / "later.TLex";
  const std::string later_key = PermutationTable(9) + PermutationTable(10);
  MakeLexicon(later, {std::nullopt, std::vector<LexiconContent::Chunk>{{"alpha", 1, later_key}}});
  const std::string bytes = SampleBytes(2000, 5);
  Prepare(bytes);
  ChooseLexicon(later);
  ASSERT_EQ(dialogs_.Calls().back().kind, Kind::kError);
  ASSERT_EQ(form_->Label1->Caption(), "words.TLex");
  SetFields("alpha", "4", "5");
  EXPECT_EQ(Run(Dir() + "out.bin"), (Transcript{kSave, kComplete}));
  EXPECT_TRUE(SameBytes(ReadFile(Dir() + "out.bin"), Reference(bytes, later_key, 4, 5, true)));
}

TEST_F(RunTest, FailuresGoToTheErrorDialogAndTheWindowStaysUsable) {
  // What the lexicon layer reports for a lexicon that the run cannot use.
  auto key_error = [](const std::string& path) {
    return testing::MessageOf([&] { AssembleKey("alpha", path); });
  };
  const std::string not_database = files_.WriteFile("garbage.TLex", std::string(4096, 'g'));
  const std::string no_chunks = files_ / "nochunks.TLex";
  MakeLexicon(no_chunks, {UsableLexicon().metadata, std::nullopt});
  const std::string integer_chunks = files_ / "integer.TLex";
  MakeLexicon(integer_chunks, {UsableLexicon().metadata, std::nullopt});
  ExecuteSql(integer_chunks,
             "CREATE TABLE chunks(word TEXT, iteration INTEGER, data INTEGER);"
             "INSERT INTO chunks VALUES('alpha', 1, 7);");
  std::filesystem::create_directory(files_.Path() / "adir");
  const std::string existing = files_.WriteFile("existing.out", "old contents");
  signal(SIGXFSZ, SIG_IGN);  // a write beyond the size limit then fails with EFBIG

  struct Case {
    const char* what;
    std::function<std::string()> arrange;  // returns the source path
    std::optional<std::string> lexicon;    // chosen after the usable one
    std::optional<std::string> save;
    std::string message;
    int bar;
    // A limit of the process, from the run's start or from the save dialog on.
    struct Limit {
      std::function<std::unique_ptr<ScopedLimit>()> make;
      bool from_save_dialog;
    } limit;
  };
  auto source = [&] { return files_.WriteFile("source.bin", SampleBytes(65536)); };
  auto gone = [&] {
    std::filesystem::remove(source());
    return files_ / "source.bin";
  };
  const Case::Limit no_limit{[] { return std::unique_ptr<ScopedLimit>(); }, false};
  // From the save dialog on: the result is held in a file in memory, which the limit holds too.
  const Case::Limit small_files{[] { return std::make_unique<ScopedLimit>(RLIMIT_FSIZE, 4096); },
                                true};
  const std::string unopened = "Unable to open file \"" + files_ / "source.bin" + "\": ";
  const std::string uncreated = "Unable to create file \"";
  const Case kCases[] = {
      {"the lexicon is not a database",
       source,
       not_database,
       {},
       key_error(not_database),
       0,
       no_limit},
      {"the lexicon has no chunks table", source, no_chunks, {}, key_error(no_chunks), 0, no_limit},
      {"the key material is no blob",
       source,
       integer_chunks,
       {},
       key_error(integer_chunks),
       0,
       no_limit},
      {"the source is gone", gone, {}, {}, unopened + "No such file or directory", 0, no_limit},
      {"the output's directory is missing",
       source,
       {},
       Dir() + "missing/out.bin",
       uncreated + Dir() + "missing/out.bin\": No such file or directory",
       100,
       no_limit},
      {"the output is a directory",
       source,
       {},
       Dir() + "adir",
       uncreated + Dir() + "adir\": Is a directory",
       100,
       no_limit},
      {"the disk is full", source, {}, existing, "Stream write error", 100, small_files},
  };
  for (const Case& c : kCases) {
    const std::string path = c.arrange();
    ChooseLexicon(lexicon_);
    ChooseSource(path);
    if (c.lexicon) {
      ChooseLexicon(*c.lexicon);
    }
    SetFields("alpha");
    form_->ProgressBar1->SetPosition(37);
    const std::set<std::string> before = Entries(files_.Path());
    Transcript shown;
    {
      std::unique_ptr<ScopedLimit> limit;
      if (c.limit.from_save_dialog) {
        dialogs_.OnCall([&](const ScriptedDialogs::Call&) {
          if (!limit) limit = c.limit.make();
        });
      } else {
        limit = c.limit.make();
      }
      shown = Run(c.save);
      dialogs_.OnCall(nullptr);
    }
    EXPECT_EQ(shown,
              (c.save ? Transcript{kSave, ErrorLine(c.message)} : Transcript{ErrorLine(c.message)}))
        << c.what;
    EXPECT_EQ(form_->ProgressBar1->Position(), c.bar) << c.what;
    EXPECT_EQ(Entries(files_.Path()), before) << c.what;
    EXPECT_TRUE(SameBytes(ReadFile(existing), "old contents")) << c.what;
    std::filesystem::remove(path);
  }
  // The window goes on working after the errors.
  const std::string bytes = SampleBytes(5000, 8);
  Prepare(bytes);
  SetFields("alpha");
  EXPECT_EQ(Run(Dir() + "after.out"), (Transcript{kSave, kComplete}));
  EXPECT_TRUE(SameBytes(ReadFile(Dir() + "after.out"), Reference(bytes, AlphaKey(), 0, 0, true)));
}

TEST_F(RunTest, ReadOnlyOutputIsNotReplaced) {
  if (geteuid() == 0) {
    GTEST_SKIP() << "write permission is not enforced for root";
  }
  const std::string target = files_.WriteFile("readonly.out", "old");
  std::filesystem::permissions(target, std::filesystem::perms::owner_read);
  Prepare(SampleBytes(3000));
  SetFields("alpha");
  EXPECT_EQ(Run(target), (Transcript{kSave, ErrorLine("Unable to create file \"" + target +
                                                      "\": Permission denied")}));
  EXPECT_TRUE(SameBytes(ReadFile(target), "old"));
}

TEST_F(RunTest, ClicksAndDropsDuringARunAreIgnored) {
  ShowAndWait(*form_);
  const std::string bytes = SampleBytes(size_t{4} << 20, 6);
  Prepare(bytes);
  const std::string other_lexicon = files_ / "other.TLex";
  MakeLexicon(other_lexicon, UsableLexicon("Other"));
  const std::string other_source = files_.WriteFile("other.bin", "other");
  SetFields("alpha", "1", "2");
  size_t calls_then = 0;
  // Were the clicks handled, the pictures' dialogs would take the save answer or show messages.
  std::function<void()> meddle = [&] {
    calls_then = dialogs_.Calls().size();
    ClickPicture(*form_->Image2);
    ClickPicture(*form_->Image3);
    ClickPicture(*form_->Image4);
    form_->FormDropFiles(form_.get(), {other_lexicon});
    form_->FormDropFiles(form_.get(), {other_source});
  };
  const size_t before = dialogs_.Calls().size();
  AtNextEvents(&meddle);
  EXPECT_EQ(Run(Dir() + "out.bin"), (Transcript{kSave, kComplete}));
  EXPECT_EQ(calls_then, before) << "the meddling came after the run";
  EXPECT_TRUE(SameBytes(ReadFile(Dir() + "out.bin"), Reference(bytes, AlphaKey(), 1, 2, true)));
  EXPECT_EQ(form_->Label1->Caption(), "words.TLex");
  EXPECT_EQ(form_->Label4->Caption(), "source.bin");
  EXPECT_EQ(form_->OpenTLex->FileName(), lexicon_);
  EXPECT_EQ(form_->OpenSource->FileName(), Dir() + "source.bin");
}

TEST_F(RunTest, ClosingTheWindowDuringARunEndsItWithNothingSaved) {
  ShowAndWait(*form_);
  Prepare(SampleBytes(size_t{4} << 20, 7));
  SetFields("alpha");
  const std::set<std::string> before = Entries(files_.Path());
  bool during_run = false;
  std::function<void()> close = [&] {
    during_run = true;
    CloseWindow(*form_);
  };
  AtNextEvents(&close);
  EXPECT_EQ(Run(Dir() + "out.bin"), Transcript{});
  EXPECT_TRUE(during_run);
  EXPECT_TRUE(widgets::Application().Terminated());
  EXPECT_LT(form_->ProgressBar1->Position(), 100);
  EXPECT_EQ(Entries(files_.Path()), before);
}

TEST_F(RunTest, ClosingTheWindowWhileADialogOfTheRunIsOpenEndsItWithNothingSaved) {
  ShowAndWait(*form_);
  struct Case {
    const char* what;
    const char* phrase;
    Transcript shown;  // up to the dialog during which the window is closed
  };
  const Case kCases[] = {
      {"the save dialog", "alpha", {kSave}},
      {"the message of an empty key", "nothing", {kNoKeyData}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    widgets::Application().ClearTerminated();
    Prepare(SampleBytes(5000, 3));
    SetFields(c.phrase);
    const std::set<std::string> before = Entries(files_.Path());
    dialogs_.OnCall([&](const ScriptedDialogs::Call&) { CloseWindow(*form_); });
    const int cancels = dialogs_.Cancels();
    EXPECT_EQ(Run(Dir() + "out.bin"), c.shown);
    dialogs_.OnCall(nullptr);
    EXPECT_TRUE(widgets::Application().Terminated());
    EXPECT_EQ(dialogs_.Cancels(), cancels + 1) << "the open dialog was not ended";
    EXPECT_EQ(Entries(files_.Path()), before);
  }
}

TEST_F(RunTest, InterruptTerminateAndHangUpEndARunAsAClose) {
  ShowAndWait(*form_);
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal_number));
    widgets::Application().ClearTerminated();
    Prepare(SampleBytes(size_t{4} << 20, 5));
    SetFields("alpha");
    const std::set<std::string> before = Entries(files_.Path());
    // The signal reaches the event loop by way of GLib's own thread: it is waited for here, so
    // that the run can only see it at one of its own stops.
    std::function<void()> signal = [&] {
      ::raise(signal_number);
      for (int i = 0; i < 100000 && widgets::Application().TerminatingSignal() == 0; ++i) {
        g_main_context_iteration(nullptr, FALSE);
      }
    };
    AtNextEvents(&signal);
    EXPECT_EQ(Run(), Transcript{});
    EXPECT_EQ(widgets::Application().TerminatingSignal(), signal_number);
    EXPECT_EQ(Entries(files_.Path()), before);
  }
}

TEST_F(RunTest, OnlyARegularFileThatFitsInMemoryIsLoaded) {
  // A FIFO whose writer would give it a few bytes, had anyone opened it for reading.
  const std::string fifo = files_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    while (!stop.load()) {
      const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) {
        (void)!::write(fd, "abc", 3);
        ::close(fd);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  ChooseLexicon(lexicon_);
  ChooseSource(fifo);
  SetFields("alpha");
  EXPECT_EQ(Run(),
            Transcript{ErrorLine("Unable to open file \"" + fifo + "\": Not a regular file")});
  stop = true;
  writer.join();

  // Larger than the memory there is, and sparse, so that it costs no disk.
  std::ifstream meminfo("/proc/meminfo");
  std::string field;
  uintmax_t kibibytes = 0;
  while (meminfo >> field >> kibibytes && field != "MemAvailable:") meminfo.ignore(256, '\n');
  ASSERT_EQ(field, "MemAvailable:");
  const std::string huge = files_ / "huge.bin";
  std::ofstream(huge).close();
  std::filesystem::resize_file(huge, kibibytes * 1024 + (uintmax_t{4} << 30));
  ChooseSource(huge);
  form_->ProgressBar1->SetPosition(37);
  const Transcript shown = Run();
  ASSERT_EQ(shown.size(), 1u);
  const std::string start = "message: The file \"" + huge + "\" (" +
                            std::to_string(std::filesystem::file_size(huge)) +
                            " bytes) is larger than the memory available (";
  EXPECT_EQ(shown[0].substr(0, start.size()), start);
  EXPECT_TRUE(shown[0].ends_with(
      " bytes): this window holds a whole file in memory. torvek-cli encrypts and decrypts files "
      "of any size in little memory."))
      << shown[0];
  EXPECT_EQ(form_->ProgressBar1->Position(), 0);
  EXPECT_FALSE(std::filesystem::exists(Dir() + "out.bin"));
}

// Under a limit on the process's address space a source that the limit cannot hold beside the
// run's threads is refused before any work, as one larger than the memory there is: the
// allocation would fail, or GLib, which cannot start a thread, would end the program.
TEST_F(RunTest, ASourceThatTheAddressSpaceLimitCannotHoldIsRefusedBeforeTheWork) {
  if (kSanitized) GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space";
  std::ifstream status("/proc/self/status");
  uintmax_t used = 0;
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmSize:")) used = std::stoull(line.substr(7)) * 1024;
  }
  ASSERT_GT(used, 0u);
  const std::string big = files_ / "big.bin";
  std::ofstream(big).close();
  std::filesystem::resize_file(big, uintmax_t{600} << 20);
  ChooseLexicon(lexicon_);
  ChooseSource(big);
  SetFields("alpha");
  Transcript shown;
  {
    const ScopedLimit limit(RLIMIT_AS, static_cast<rlim_t>(used + (uintmax_t{700} << 20)));
    shown = Run(Dir() + "out.bin");
  }
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_TRUE(shown[0].starts_with("message: The file \"" + big +
                                   "\" (629145600 bytes) is larger "
                                   "than the memory available ("))
      << shown[0];
  EXPECT_FALSE(std::filesystem::exists(Dir() + "out.bin"));
  // Should the memory go between the check and the mapping, the result's allocation still fails
  // as an allocation, which the window reports as "Out of memory".
  {
    const ScopedLimit limit(RLIMIT_AS, static_cast<rlim_t>(used + (uintmax_t{64} << 20)));
    EXPECT_THROW(ResultInMemory(int64_t{600} << 20), std::bad_alloc);
  }
}

TEST_F(RunTest, ANewOutputHasTheSourcesBitsAReplacedOneKeepsItsOwn) {
  const mode_t mask = ::umask(022);
  const std::string source = Prepare(SampleBytes(3000, 4));
  ::chmod(source.c_str(), 0600);
  SetFields("alpha");
  EXPECT_EQ(Run(Dir() + "new.bin"), (Transcript{kSave, kComplete}));
  const std::string kept = files_.WriteFile("kept.bin", "old");
  ::chmod(kept.c_str(), 0640);
  EXPECT_EQ(Run(kept), (Transcript{kSave, kComplete}));
  ::umask(mask);
  struct stat info {};
  ASSERT_EQ(::stat((Dir() + "new.bin").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  ASSERT_EQ(::stat(kept.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST_F(RunTest, TheBarIsDrawnAtZeroAtOnceAndMovesWhileALargeSourceIsWorkedOnAndSaved) {
  ShowAndWait(*form_);
  ChooseLexicon(lexicon_);
  // Sparse: reading it costs time, no disk.
  const std::string large = files_ / "large.bin";
  std::ofstream(large).close();
  std::filesystem::resize_file(large, uintmax_t{256} << 20);
  ChooseSource(large);
  SetFields("alpha");
  form_->ProgressBar1->SetPosition(37);
  struct Seen {
    TForm1* form;
    int first_position = -1;
    bool between = false;  // a position after 0 and before 100
    bool pulsed = false;
  } seen{form_.get()};
  const guint watch = g_timeout_add(
      1,
      [](gpointer data) -> gboolean {
        auto* watched = static_cast<Seen*>(data);
        const int position = watched->form->ProgressBar1->Position();
        if (watched->first_position < 0) watched->first_position = position;
        watched->between |= position > 0 && position < 100;
        watched->pulsed |= GTK_PROGRESS(watched->form->ProgressBar1->Widget())->activity_mode != 0;
        return TRUE;
      },
      &seen);
  // Due by the run's first handling of events, which comes before the key and the passes.
  g_usleep(2000);
  EXPECT_EQ(Run(Dir() + "large.out"), (Transcript{kSave, kComplete}));
  g_source_remove(watch);
  EXPECT_EQ(seen.first_position, 0);
  EXPECT_TRUE(seen.between) << "the bar did not move during the passes";
  EXPECT_TRUE(seen.pulsed) << "the bar did not move while the result was saved";
  EXPECT_EQ(form_->ProgressBar1->Position(), 100);
}

}  // namespace
}  // namespace torvek::testing
