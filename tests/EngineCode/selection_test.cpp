// SPDX-License-Identifier: GPL-3.0-or-later
// Choosing the lexicon and the source file: what the window shows and what it keeps for the run.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "error_message.h"
#include "form1_fixture.h"
#include "gui_test_support.h"
#include "lexicon/lexicon_reader.h"
#include "lexicon_files.h"
#include "widgets/drop_files.h"

namespace torvek::testing {
namespace {

using Kind = ScriptedDialogs::Kind;
using Metadata = std::vector<std::pair<std::string, std::string>>;

// The caption Label1 has until a lexicon is taken. It is compared character for character, so the
// spelling here must equal the one the form shows.
constexpr char kNoLexicon[] = "[No Lexecon Selected]";
constexpr char kNoSource[] = "[No File Selected]";

// Fixture for choosing the two input files. A test writes files into files_, lets the form take
// them by a click, a drop or a name, and then reads the result from two places: the labels and
// memo, which are what the user sees, and the file names kept in OpenTLex, OpenSource and
// SaveOutput. The dialogs are scripted, so their answers come from the test and each call is
// recorded in dialogs_.
class SelectionTest : public Form1Test {
 protected:
  // Chooses the file in the lexicon dialog; the path is the dialog's answer.
  void ChooseLexicon(TForm1& form, const std::string& path) {
    // The answer has to be in place before the click, because the click is what opens the dialog.
    dialogs_.AnswerFileDialog(path);
    form.Image2->Click();
  }
  void ChooseSource(TForm1& form, const std::string& path) {
    dialogs_.AnswerFileDialog(path);
    form.Image3->Click();
  }
  // Counts over the whole record, so a test that makes several choices gets the sum for all of
  // them and not the count for the last one.
  size_t CountCalls(Kind kind) const {
    size_t count = 0;
    for (const auto& call : dialogs_.Calls()) {
      count += call.kind == kind ? 1 : 0;
    }
    return count;
  }
  std::string LastErrorText() const {
    // Walks from the newest call back, so that after two failures the later message is returned.
    // Both ends come from separate calls of Calls(), which works only while it returns a reference
    // to one and the same container.
    for (auto call = dialogs_.Calls().rbegin(); call != dialogs_.Calls().rend(); ++call) {
      if (call->kind == Kind::kError) {
        return call->text;
      }
    }
    // Empty means that no error was shown; compared with a real message, it makes the expectation
    // fail.
    return "";
  }

  // GoogleTest builds a new fixture for each test, so file names may repeat between tests. Within
  // one test, all cases of a loop share this directory.
  TempDir files_;
};

TEST_F(SelectionTest, LexiconChoiceShowsItsTextsAndName) {
  struct Case {
    const char* what;
    Metadata metadata;
    const char* title;
    const char* author;
    const char* notes;
  };
  // A text that is missing and one that is stored empty are both expected to show as "". Padding
  // and line breaks have to come through unchanged.
  const Case kCases[] = {
      {"all three texts", {{"Title", "T"}, {"Author", "A"}, {"Notes", "N"}}, "T", "A", "N"},
      {"no author", {{"Title", "Words"}, {"Notes", "About"}}, "Words", "", "About"},
      {"notes of three lines", {{"Notes", "one\ntwo\nthree"}}, "", "", "one\ntwo\nthree"},
      {"texts kept as stored", {{"Title", "  padded  "}, {"Author", ""}}, "  padded  ", "", ""},
      {"no texts at all", {}, "", "", ""},
  };
  // One form serves all cases on purpose: a label that is not cleared would still show "x", "y" or
  // "z" from the lexicon chosen just before.
  auto form = CreateForm1();
  int number = 0;
  for (const Case& c : kCases) {
    // Each case follows one that showed texts of its own, so none is left over from before.
    const std::string earlier = files_ / ("earlier" + std::to_string(number) + ".TLex");
    // Metadata only, with no chunks: showing the texts must not depend on the chunks.
    MakeLexicon(earlier, {Metadata{{"Title", "x"}, {"Author", "y"}, {"Notes", "z"}}, {}});
    ChooseLexicon(*form, earlier);
    // The number moves on here, after the earlier file has used it, so the first pass makes
    // earlier0.TLex and case0.TLex and the second earlier1.TLex and case1.TLex.
    const std::string name = "case" + std::to_string(number++) + ".TLex";
    MakeLexicon(files_ / name, {c.metadata, {}});
    ChooseLexicon(*form, files_ / name);
    EXPECT_EQ(form->Label1->Caption(), name) << c.what;
    EXPECT_EQ(form->Label2->Caption(), c.title) << c.what;
    EXPECT_EQ(form->Label3->Caption(), c.author) << c.what;
    EXPECT_EQ(form->Memo1->Text(), c.notes) << c.what;
    // The label shows the bare name, while the dialog keeps the full path.
    EXPECT_EQ(form->OpenTLex->FileName(), files_ / name) << c.what;
  }
  EXPECT_EQ(CountCalls(Kind::kError), 0U);
}

TEST_F(SelectionTest, CancelledChoicesChangeNothing) {
  auto form = CreateForm1();
  const std::string lexicon = files_ / "words.TLex";
  MakeLexicon(lexicon, UsableLexicon("Kept"));
  ChooseLexicon(*form, lexicon);
  // The three bytes of "abc" are the "3" expected in Label5 below.
  ChooseSource(*form, files_.WriteFile("kept.bin", "abc"));
  struct Case {
    const char* what;
    widgets::TImage* picture;
  };
  // Each cancel is followed by checks on both the lexicon and the source, so a cancel in one
  // dialog that disturbed the other choice would show as well.
  const Case kCases[] = {{"lexicon", form->Image2}, {"source", form->Image3}};
  for (const Case& c : kCases) {
    // No value stands for a dialog closed without a choice.
    dialogs_.AnswerFileDialog(std::nullopt);
    c.picture->Click();
    EXPECT_EQ(form->Label1->Caption(), "words.TLex") << c.what;
    EXPECT_EQ(form->Label2->Caption(), "Kept") << c.what;
    EXPECT_EQ(form->OpenTLex->FileName(), lexicon) << c.what;
    EXPECT_EQ(form->Label4->Caption(), "kept.bin") << c.what;
    EXPECT_EQ(form->Label5->Caption(), "3") << c.what;
    EXPECT_EQ(form->OpenSource->FileName(), files_ / "kept.bin") << c.what;
    EXPECT_EQ(form->SaveOutput->FileName(), "kept.bin.Tv2") << c.what;
  }
}

// A lexicon that is no regular file (a FIFO would hold the engine's open, and the window with it,
// for ever) is refused at once, when chosen and when a chosen one is swapped for one before Run.
TEST_F(SelectionTest, ALexiconThatIsAFifoIsRefusedAtOnce) {
  const std::string fifo = files_ / "trap.TLex";
  // Mode 0600 lets the owner read and write, so the refusal cannot come from missing permissions.
  // Without the FIFO the rest would test a missing file, hence the ASSERT.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string refused = widgets::ErrorDialogText(
      "TSQLite3Connection : unable to open database file \"" + fifo + "\": Not a regular file");
  auto form = CreateForm1();
  ChooseLexicon(*form, fifo);
  EXPECT_EQ(LastErrorText(), refused);
  EXPECT_EQ(form->Label1->Caption(), kNoLexicon);

  const std::string swapped = files_ / "swapped.TLex";
  MakeLexicon(swapped, UsableLexicon("Swapped"));
  // Chosen while it is still a regular file, so the choice succeeds and the form holds this path
  // when the file is swapped.
  ChooseLexicon(*form, swapped);
  files_.WriteFile("source.bin", "abc");
  ChooseSource(*form, files_ / "source.bin");
  // mkfifo fails on a path that exists, so the regular file has to go first.
  std::filesystem::remove(swapped);
  ASSERT_EQ(::mkfifo(swapped.c_str(), 0600), 0);
  // With a source chosen and this text set, a missing input is not what stops the run.
  form->Edit1->SetText("alpha");
  form->Image4->Click();
  EXPECT_EQ(LastErrorText(),
            widgets::ErrorDialogText("TSQLite3Connection : unable to open database file \"" +
                                     swapped + "\": Not a regular file"));
}

TEST_F(SelectionTest, FailedLexiconChoiceKeepsWhatWasShown) {
  struct Case {
    const char* what;
    bool earlier_lexicon;
    LexiconContent later;  // no content: a file that is not a database
    bool is_database;
  };
  // The first two cases fail because the file is no database. The third is a real database with
  // usable chunks whose metadata table is missing.
  const Case kCases[] = {
      {"not a database, after a lexicon", true, {}, false},
      {"not a database, right after start", false, {}, false},
      {"no metadata table, after a lexicon", true, {std::nullopt, UsableLexicon().chunks}, true},
  };
  for (const Case& c : kCases) {
    // A new form for each case, as the second one needs the texts of a form that has just started.
    auto form = CreateForm1();
    if (c.earlier_lexicon) {
      MakeLexicon(files_ / "earlier.TLex", UsableLexicon("Earlier"));
      ChooseLexicon(*form, files_ / "earlier.TLex");
    }
    // What is shown now is saved and compared later, so the same checks serve both an earlier
    // lexicon and the start texts.
    const std::string label1 = form->Label1->Caption();
    const std::string label2 = form->Label2->Caption();
    const std::string label3 = form->Label3->Caption();
    const std::string memo = form->Memo1->Text();
    const std::string later = files_ / "later.TLex";
    if (c.is_database) {
      // The same path still holds the plain bytes of the case before, so MakeLexicon has to
      // replace them.
      MakeLexicon(later, c.later);
    } else {
      // The file must not be empty: SQLite accepts an empty file as an empty database, but not one
      // that starts with other bytes than its header.
      files_.WriteFile("later.TLex", std::string(2048, 'x'));
    }
    // The message that reading the file gives, as the lexicon layer words it.
    const std::string expected = testing::MessageOf([&] {
      auto reader = OpenLexicon(later);
      ReadMetadataValue(*reader, MetadataKey::kTitle);
      CloseLexicon(std::move(reader));
    });
    // Without a message there would be nothing to compare with, and the check below would prove
    // little.
    ASSERT_FALSE(expected.empty()) << c.what;
    ChooseLexicon(*form, later);
    EXPECT_EQ(LastErrorText(), widgets::ErrorDialogText(expected)) << c.what;
    EXPECT_EQ(form->Label1->Caption(), label1) << c.what;
    EXPECT_EQ(form->Label2->Caption(), label2) << c.what;
    EXPECT_EQ(form->Label3->Caption(), label3) << c.what;
    EXPECT_EQ(form->Memo1->Text(), memo) << c.what;
    // After a failure the two differ: the dialog already holds the new path, while the labels
    // still show the earlier lexicon.
    EXPECT_EQ(form->OpenTLex->FileName(), later) << c.what;
    // Guards the case itself: the start caption must be gone exactly when an earlier lexicon was
    // loaded, or the comparisons above would hold for the wrong reason.
    EXPECT_EQ(form->Label1->Caption() != kNoLexicon, c.earlier_lexicon) << c.what;
  }
}

TEST_F(SelectionTest, SourceChoiceShowsNameAndSizeAndPreparesTheSave) {
  const std::filesystem::path dir = files_.Path();
  std::filesystem::create_directory(dir / "sub");
  files_.WriteFile("sub/target.dat", "0123456789");
  // Choosing the link is expected to lead to its target: the name target.dat, the target's 10
  // bytes and the directory sub/.
  std::filesystem::create_symlink(dir / "sub/target.dat", dir / "link.dat");
  struct Case {
    const char* what;
    std::string content;  // written unless the file is to be missing
    bool exists;
    std::string chosen;  // relative to the test directory
    std::string name;
    std::string size;
    std::string initial_dir;
  };
  // InitialDir is expected to end in a separator, so the slash is part of the prefix.
  const std::string d = dir.string() + "/";
  // The backslash counts as a separator although Linux allows it in a name: the single file
  // a\b.bin shows as b.bin, and the directory ends in a\.
  const Case kCases[] = {
      {"a plain file", "hello", true, "report.pdf", "report.pdf", "5", d},
      {"an empty file", "", true, "empty.bin", "empty.bin", "0", d},
      {"a file that is gone", "", false, "gone.bin", "gone.bin", "-1", d},
      {"an encrypted file", "xy", true, "data.bin.Tv2", "data.bin.Tv2", "2", d},
      {"a name holding a backslash", "abc", true, "a\\b.bin", "b.bin", "3", d + "a\\"},
      {"a symbolic link", "", true, "link.dat", "target.dat", "10", d + "sub/"},
      {"a file in a subdirectory", "1234567", true, "sub/seven", "seven", "7", d + "sub/"},
  };
  auto form = CreateForm1();
  for (const Case& c : kCases) {
    // The link already exists; writing this case's empty content to it could change the ten bytes
    // of its target.
    if (c.exists && c.chosen != "link.dat") {
      files_.WriteFile(c.chosen, c.content);
    }
    ChooseSource(*form, d + c.chosen);
    EXPECT_EQ(form->Label4->Caption(), c.name) << c.what;
    EXPECT_EQ(form->Label5->Caption(), c.size) << c.what;
    EXPECT_EQ(form->SaveOutput->InitialDir(), c.initial_dir) << c.what;
    // The suffix is added whatever the name is, so data.bin.Tv2 becomes data.bin.Tv2.Tv2.
    EXPECT_EQ(form->SaveOutput->FileName(), c.name + ".Tv2") << c.what;
  }
  // The missing file is among the cases, so the size -1 is the only sign of it and no error is
  // shown.
  EXPECT_EQ(CountCalls(Kind::kError), 0U);
}

TEST_F(SelectionTest, SourceThatCannotBeExaminedShowsMinusOne) {
  if (geteuid() == 0) {
    GTEST_SKIP() << "search permission is not enforced for root";
  }
  const std::filesystem::path closed = files_.Path() / "closed";
  std::filesystem::create_directory(closed);
  files_.WriteFile("closed/inside.bin", "abc");
  // Without search permission on the directory the file inside cannot be examined, although it
  // exists. This is a different failure from the missing file, with the same result.
  std::filesystem::permissions(closed, std::filesystem::perms::none);
  auto form = CreateForm1();
  ChooseSource(*form, (closed / "inside.bin").string());
  // Given back as soon as the choice is made, so that the directory can be entered and its
  // contents removed again.
  std::filesystem::permissions(closed, std::filesystem::perms::owner_all);
  EXPECT_EQ(form->Label4->Caption(), "inside.bin");
  EXPECT_EQ(form->Label5->Caption(), "-1");
}

TEST_F(SelectionTest, DroppedFilesAreChosenAsInTheirDialogs) {
  MakeLexicon(files_ / "dropped.TLex", UsableLexicon("Dropped"));
  files_.WriteFile("dropped.bin", "four");
  struct Case {
    const char* what;
    std::vector<std::string> names;
    const char* label1;
    const char* label4;
  };
  // Two files dropped together are not split between the two choices: neither is taken.
  const Case kCases[] = {
      {"a lexicon", {files_ / "dropped.TLex"}, "dropped.TLex", kNoSource},
      {"another file", {files_ / "dropped.bin"}, kNoLexicon, "dropped.bin"},
      {"two files", {files_ / "dropped.TLex", files_ / "dropped.bin"}, kNoLexicon, kNoSource},
  };
  for (const Case& c : kCases) {
    auto form = CreateForm1();
    form->FormDropFiles(form.get(), c.names);
    EXPECT_EQ(form->Label1->Caption(), c.label1) << c.what;
    EXPECT_EQ(form->Label4->Caption(), c.label4) << c.what;
  }
  // Two drops one after the other on one form: the source must not clear the lexicon taken before
  // it.
  auto form = CreateForm1();
  form->FormDropFiles(form.get(), {files_ / "dropped.TLex"});
  form->FormDropFiles(form.get(), {files_ / "dropped.bin"});
  EXPECT_EQ(form->Label2->Caption(), "Dropped");
  EXPECT_EQ(form->OpenTLex->FileName(), files_ / "dropped.TLex");
  EXPECT_EQ(form->Label5->Caption(), "4");
  EXPECT_EQ(form->OpenSource->FileName(), files_ / "dropped.bin");
  EXPECT_EQ(form->SaveOutput->InitialDir(), files_.Path().string() + "/");
  EXPECT_EQ(form->SaveOutput->FileName(), "dropped.bin.Tv2");
  // The record covers the forms of the loop too, so the drop of two files has to pass without an
  // error message.
  EXPECT_TRUE(dialogs_.Calls().empty());
}

// An encrypted file taken by a drop or by name (what "open with" does) is there to be decrypted:
// "Backward (Decrypt)" is selected. The source dialog, and any other file, leave the direction as
// the user set it.
TEST_F(SelectionTest, AnEncryptedFileDroppedOrNamedSelectsDecrypting) {
  // The content is plain text, so only the name can mark this file as encrypted.
  files_.WriteFile("report.pdf.Tv2", "sealed");
  files_.WriteFile("report.pdf", "plain");
  struct Case {
    const char* what;
    std::function<void(TForm1&)> take;
    int direction;
  };
  // A new form starts with item 0, so 0 here means that the direction was left alone, and 1 that
  // decrypting was selected.
  const Case kCases[] = {
      {"dropped", [&](TForm1& f) { f.FormDropFiles(&f, {files_ / "report.pdf.Tv2"}); }, 1},
      {"named", [&](TForm1& f) { f.OpenFiles({files_ / "report.pdf.Tv2"}); }, 1},
      {"chosen in the dialog", [&](TForm1& f) { ChooseSource(f, files_ / "report.pdf.Tv2"); }, 0},
      {"another file dropped", [&](TForm1& f) { f.FormDropFiles(&f, {files_ / "report.pdf"}); }, 0},
  };
  for (const Case& c : kCases) {
    auto form = CreateForm1();
    c.take(*form);
    EXPECT_EQ(form->RadioGroup1->ItemIndex(), c.direction) << c.what;
  }
  // Chosen to decrypt, a plain file dropped later does not turn the direction back.
  auto form = CreateForm1();
  form->RadioGroup1->SetItemIndex(1);
  form->FormDropFiles(form.get(), {files_ / "report.pdf"});
  EXPECT_EQ(form->RadioGroup1->ItemIndex(), 1);
}

// The desktop entry passes paths; a terminal may pass relative ones, and other launchers URIs.
TEST_F(SelectionTest, FilesNamedOnTheCommandLineAreTakenAsDroppedOnes) {
  const std::filesystem::path here = std::filesystem::current_path();
  MakeLexicon(here / "named.TLex", UsableLexicon("Named"));
  // The space in the name is escaped in the URI, so taking the file also needs the decoding. The
  // content is seven bytes long, space included.
  const std::string source = working_dir_.WriteFile("named file.bin", "seven b");
  std::filesystem::create_directory(here / "folder");
  // GLib needs an absolute path here and returns a string the caller owns, so it is copied before
  // it is freed.
  gchar* uri = g_filename_to_uri(source.c_str(), nullptr, nullptr);
  const std::string source_uri = uri;
  g_free(uri);

  auto form = CreateForm1();
  // A file URI of another host names that machine's file, even where this one has the same path.
  const std::string other_host = "file://otherhost" + source_uri.substr(std::strlen("file://"));
  // The names that fail stand before, between and after the good ones, so stopping at the first
  // failure would lose a file or a message.
  form->OpenFiles(
      {"missing.bin", "named.TLex", "folder", source_uri, "http://example.org/a.bin", other_host});
  EXPECT_EQ(form->Label1->Caption(), "named.TLex");
  EXPECT_EQ(form->Label2->Caption(), "Named");
  // The relative name is kept as an absolute path.
  EXPECT_EQ(form->OpenTLex->FileName(), here / "named.TLex");
  EXPECT_EQ(form->Label4->Caption(), "named file.bin");
  EXPECT_EQ(form->Label5->Caption(), "7");
  EXPECT_EQ(form->SaveOutput->InitialDir(), here.string() + "/");
  // Each name that cannot be taken is told on its own, and the others are taken all the same.
  std::vector<std::string> errors;
  for (const auto& call : dialogs_.Calls()) {
    if (call.kind == Kind::kError) errors.push_back(call.text);
  }
  // Comparing whole vectors also checks the order and that there is no further error. Paths are
  // reported in absolute form, URIs as they were given.
  EXPECT_EQ(
      errors,
      (std::vector<std::string>{
          widgets::ErrorDialogText("Unable to open file \"" + (here / "missing.bin").string() +
                                   "\": No such file or directory"),
          widgets::ErrorDialogText("Unable to open file \"" + (here / "folder").string() +
                                   "\": Is a directory"),
          widgets::ErrorDialogText(
              "Unable to open file \"http://example.org/a.bin\": Not a local file"),
          widgets::ErrorDialogText("Unable to open file \"" + other_host +
                                   "\": Not a local file")}));
  EXPECT_EQ(CountCalls(Kind::kFileDialog), 0U);
}

TEST_F(SelectionTest, ADropOnTheWindowReachesItsHandler) {
  auto form = CreateForm1();
  const std::string path = files_.WriteFile("dropped file.bin", "dropped");
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  // GTK finds the end of the list by the null pointer.
  gchar* uris[] = {uri, nullptr};
  // The data as a file manager hands it over on a drop.
  GtkSelectionData data{};
  // gtk_selection_data_set_uris goes by the target and returns false for one it cannot fill, so
  // the target is set before the call.
  data.target = gdk_atom_intern_static_string("text/uri-list");
  data.display = gdk_display_get_default();
  ASSERT_TRUE(gtk_selection_data_set_uris(&data, uris));
  // Emitting runs the handler before it returns, so the results can be checked right after. The
  // drag context is null, so the handler has to manage without one.
  g_signal_emit_by_name(form->Window(), "drag-data-received", nullptr, 0, 0, &data, 0U, 0U);
  // The structure is on the stack, but its bytes were allocated by GTK, so only they are freed,
  // and not before the handler has read them.
  g_free(data.data);
  g_free(uri);
  EXPECT_EQ(form->Label4->Caption(), "dropped file.bin");
  EXPECT_EQ(form->Label5->Caption(), "7");
  EXPECT_EQ(form->OpenSource->FileName(), path);
}

TEST(DropFilesTest, UrisBecomeLocalPaths) {
  struct Case {
    std::vector<std::string> uris;
    std::vector<std::string> names;
  };
  // Escapes are decoded, the order is kept, and a URI that is not a local file is left out of the
  // result.
  const Case kCases[] = {
      {{"file:///data/plain.bin"}, {"/data/plain.bin"}},
      {{"file:///data/with%20space.TLex"}, {"/data/with space.TLex"}},
      {{"http://example.org/remote.bin"}, {}},
      {{"file:///a", "file:///b"}, {"/a", "/b"}},
  };
  for (const Case& c : kCases) {
    // The failure message uses the first URI, so a case needs at least one.
    EXPECT_EQ(widgets::FileNamesFromUris(c.uris), c.names) << c.uris.front();
  }
}

}  // namespace
}  // namespace torvek::testing
