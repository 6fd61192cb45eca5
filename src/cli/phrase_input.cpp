// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the phrase without leaving copies of it behind.
#include "cli/phrase_input.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "base/file_descriptor.h"
#include "base/file_error.h"
#include "base/process_start.h"
#include "base/termination.h"

namespace torvek::cli {
namespace {

// A phrase is words; this bounds what a mistaken source (a device, a huge file) can make us read.
constexpr int64_t kMaxPhraseBytes = int64_t{1} << 20;

// Reads to the end of the input, line breaks included. The returned buffer wipes itself, but the
// stack chunk does not, so it is wiped by hand on the way out, after an error as well as at the
// end.
ByteBuffer ReadAll(int fd, const std::string& what) {
  ByteBuffer phrase(/*wipe_on_free=*/true);
  phrase.SetSize(0);
  uint8_t chunk[4096];
  for (;;) {
    const ssize_t got = ReadRetrying(fd, chunk, sizeof chunk);
    if (got < 0) {
      // Saved first, because the calls that follow may change errno before the message is made.
      const int error = errno;
      explicit_bzero(chunk, sizeof chunk);
      throw Exception(
          Format("Unable to read the phrase from %s: %s", what.c_str(), std::strerror(error)));
    }
    if (got == 0) break;
    phrase.Write(chunk, got);
    // Tested after the write, so the buffer can pass the bound by at most one chunk before the
    // refusal; exactly 1048576 bytes are still accepted.
    if (phrase.Size() > kMaxPhraseBytes) {
      explicit_bzero(chunk, sizeof chunk);
      throw Exception(Format("The phrase from %s is longer than %lld bytes.", what.c_str(),
                             static_cast<long long>(kMaxPhraseBytes)));
    }
  }
  explicit_bzero(chunk, sizeof chunk);
  return phrase;
}

// Echo is off while the phrase is typed, and back on whatever happens: Ctrl-C and Ctrl-\ put it
// back, Ctrl-Z puts it back and `fg` turns it off again (the handlers of termination.h).
class NoEcho {
 public:
  // If the settings cannot be read, as when the descriptor is no terminal, the object stays
  // inactive and changes nothing.
  explicit NoEcho(int fd) : fd_(fd) {
    active_ = ::tcgetattr(fd_, &saved_) == 0;
    if (active_) {
      termios quiet = saved_;
      quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      // The Enter that ends the phrase is still echoed, so later output starts on a new line.
      quiet.c_lflag |= ECHONL;
      // The guard is set up before echo goes off, so that a signal arriving in between already
      // finds the settings to restore.
      guard_.emplace(fd_, saved_, quiet);
      ::tcsetattr(fd_, TCSAFLUSH, &quiet);
    }
  }
  // The body runs before the members are destroyed, so echo is back on while the guard is still in
  // place.
  ~NoEcho() {
    if (active_) ::tcsetattr(fd_, TCSAFLUSH, &saved_);
  }
  NoEcho(const NoEcho&) = delete;
  NoEcho& operator=(const NoEcho&) = delete;

 private:
  int fd_;
  termios saved_{};
  bool active_ = false;
  std::optional<TerminalGuard> guard_;
};

// The phrase taken from the environment, until a command asks for it.
std::optional<ByteBuffer>& EnvironmentPhrase() {
  static std::optional<ByteBuffer> phrase;
  return phrase;
}

// Whether TORVEK_PHRASE was set when the program started, even to nothing.
bool& PhraseWasInEnvironment() {
  // Kept apart from the phrase itself, which is gone once taken, while a later message still has
  // to name its source.
  static bool given = false;
  return given;
}

// Reads byte by byte up to the line break, which is not stored. End of input ends the line too, so
// the result may be empty. Switching echo off also discards whatever was typed before.
ByteBuffer AskLine(int tty, const char* prompt) {
  if (::write(tty, prompt, std::strlen(prompt)) < 0) {
    throw Exception("Unable to ask for the phrase on the terminal.");
  }
  const NoEcho no_echo(tty);
  ByteBuffer line(/*wipe_on_free=*/true);
  line.SetSize(0);
  for (;;) {
    uint8_t c = 0;
    const ssize_t got = ReadRetrying(tty, &c, 1);
    if (got <= 0 || c == '\n') break;
    line.Write(&c, 1);
    if (line.Size() > kMaxPhraseBytes) throw Exception("The phrase is too long.");
  }
  return line;
}

ByteBuffer AskOnTerminal(bool confirm) {
  // Opening the terminal by name lets the prompt work when standard input or output is redirected.
  const FileDescriptor terminal(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
  const int tty = terminal.Get();
  if (tty < 0) {
    throw Exception(
        "No phrase given: use --phrase-file, --phrase-fd or TORVEK_PHRASE when there is no "
        "terminal to ask on.");
  }
  ByteBuffer phrase = AskLine(tty, "Mnemonic phrase: ");
  if (confirm) {
    const ByteBuffer again = AskLine(tty, "Repeat the phrase: ");
    // Sizes are compared first, so memcmp sees equal lengths, and it is not called for two empty
    // phrases.
    if (again.Size() != phrase.Size() ||
        (phrase.Size() > 0 &&
         std::memcmp(again.Data(), phrase.Data(), static_cast<size_t>(phrase.Size())) != 0)) {
      throw Exception("The two phrases differ; nothing was done.");
    }
  }
  return phrase;
}

}  // namespace

// The first source given wins: file, descriptor, environment, terminal. Only the terminal heeds
// confirm.
ByteBuffer ReadPhrase(const Arguments& arguments, bool confirm) {
  if (arguments.phrase_file) {
    const std::string& path = *arguments.phrase_file;
    if (path == "-") {
      if (StandardStreamWasClosed(STDIN_FILENO)) {
        throw Exception("Unable to read the phrase from standard input: it is closed.");
      }
      return ReadAll(STDIN_FILENO, "standard input");
    }
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.Valid()) throw OpenFileError(path, errno);
    return ReadAll(fd.Get(), "\"" + path + "\"");
  }
  if (arguments.phrase_fd) {
    return ReadAll(*arguments.phrase_fd, Format("descriptor %d", *arguments.phrase_fd));
  }
  // Does nothing if the variable was already moved out at the start. A variable set to nothing
  // still counts as a phrase, so no prompt follows.
  TakePhraseFromEnvironment();
  if (std::optional<ByteBuffer>& taken = EnvironmentPhrase()) {
    ByteBuffer phrase = std::move(*taken);
    // A moved-from optional still holds a value; without the reset, a second call would return the
    // emptied buffer instead of asking.
    taken.reset();
    return phrase;
  }
  return AskOnTerminal(confirm);
}

void CheckPhraseDescriptor(const Arguments& arguments) {
  if (!arguments.phrase_fd) return;
  const int fd = *arguments.phrase_fd;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || StandardStreamWasClosed(fd)) {
    throw Exception(Format("--phrase-fd %d: descriptor %d is not open; nothing was read.", fd, fd));
  }
  // The access mode is a value, not a set of flags, so it is masked and compared; read-write
  // descriptors pass.
  if ((flags & O_ACCMODE) == O_WRONLY) {
    throw Exception(
        Format("--phrase-fd %d: descriptor %d is not open for reading; nothing was read.", fd, fd));
  }
}

void TakePhraseFromEnvironment() {
  char* value = std::getenv("TORVEK_PHRASE");
  if (value == nullptr) return;
  PhraseWasInEnvironment() = true;
  ByteBuffer phrase(/*wipe_on_free=*/true);
  phrase.SetSize(0);
  phrase.Write(value, static_cast<int64_t>(std::strlen(value)));
  // In place: /proc/PID/environ shows these very bytes to whoever may read it.
  explicit_bzero(value, std::strlen(value));
  ::unsetenv("TORVEK_PHRASE");
  EnvironmentPhrase() = std::move(phrase);
}

// Tests the sources in the same order as ReadPhrase; a change to one must be made in the other.
std::string PhraseSourceName(const Arguments& arguments) {
  if (arguments.phrase_file) {
    return *arguments.phrase_file == "-" ? "from standard input"
                                         : "from \"" + *arguments.phrase_file + "\"";
  }
  if (arguments.phrase_fd) return Format("from descriptor %d", *arguments.phrase_fd);
  return PhraseWasInEnvironment() ? "in TORVEK_PHRASE" : "typed at the prompt";
}

}  // namespace torvek::cli
