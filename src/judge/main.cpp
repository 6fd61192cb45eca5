// SPDX-License-Identifier: GPL-3.0-or-later
// torvek-judge: judges samples of results and sources for torvek and torvek-cli, which start it
// with a socket as its standard input and output (judge_process.h). It reads the user's MIME and
// magic databases, so it runs bounded: no core, no tracing, limited memory and time, and no
// database file that is not one; whatever its libraries do, only this process pays.
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "base/file_descriptor.h"
#include "judge/protocol/judge_protocol.h"
#include "judge/rules/confined_judge.h"
#include "judge/rules/content_magic.h"
#include "judge/rules/content_type.h"
#include "judge/rules/magic_cookie.h"
#include "judge/rules/mime_files.h"
#include "judge/rules/name_candidates.h"

namespace torvek {
namespace {

// The judge needs a few tens of MiB (libmagic's database, a bzip2 or xz decoder); the bound
// stops a database that would take all the memory there is. Address space, not resident memory,
// is what the system can bound: the decoders' and libraries' reservations count too.
constexpr rlim_t kAddressSpace = rlim_t{1} << 30;
// Time in all, over every judgement of a run (each takes at most milliseconds); the program
// waits at most kJudgeTimeout for any one.
constexpr rlim_t kCpuSeconds = 600;

void Bound() {
  ::prctl(PR_SET_DUMPABLE, 0);
  // Ends with the program that started it, even when that one is killed.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  const auto limit = [](int resource, rlim_t value) {
    const rlimit bound{value, value};
    ::setrlimit(resource, &bound);
  };
  limit(RLIMIT_CORE, 0);
  limit(RLIMIT_FSIZE, 0);
  limit(RLIMIT_CPU, kCpuSeconds);
#if !defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer reserves terabytes of address space for itself.
  limit(RLIMIT_AS, kAddressSpace);
#endif
  std::signal(SIGPIPE, SIG_IGN);
}

bool IsDirectory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Whether a database path of libmagic's leads to a database: a bounded regular file under the name
// or under the name with .mgc appended (which libmagic tries first), and nothing else there.
bool UsableMagicEntry(const std::string& entry) {
  struct stat info {};
  const bool exists =
      ::stat(entry.c_str(), &info) == 0 || ::stat((entry + ".mgc").c_str(), &info) == 0;
  return exists && UsableDatabasePath(entry) && UsableDatabasePath(entry + ".mgc");
}

// libmagic reads the files that MAGIC names or else ~/.magic.mgc or ~/.magic (a file, or a
// directory holding magic.mgc) before its own database. One that is no database (missing, a FIFO,
// a device, far too large) is passed over: the variable that leads to it is cleared, so that the
// system's database alone is read.
void LeaveOutUnusableMagic() {
  if (const char* magic = std::getenv("MAGIC")) {
    const std::string_view list = magic;
    for (size_t at = 0; at <= list.size();) {
      const size_t end = std::min(list.find(':', at), list.size());
      if (!UsableMagicEntry(std::string(list.substr(at, end - at)))) {
        ::unsetenv("MAGIC");
        break;
      }
      at = end + 1;
    }
  }
  if (const char* home = std::getenv("HOME")) {
    const std::string plain = std::string(home) + "/.magic";
    const bool usable =
        UsableDatabasePath(plain + ".mgc") &&
        (IsDirectory(plain) ? UsableDatabasePath(plain + "/magic.mgc") : UsableDatabasePath(plain));
    if (!usable) ::unsetenv("HOME");
  }
}

// Everything that the confined process needs, loaded before it is forked: it may open no file.
std::optional<MagicCookie> LoadDatabases() {
  // GIO's directories are fixed first, while HOME still names the user's.
  LoadContentTypes();
  (void)RecognisableByContent("text/plain");
  (void)CandidateTypes("any.html");
  LeaveOutUnusableMagic();
  return MagicCookie::Load();
}

int Serve() {
  Bound();
  std::optional<MagicCookie> magic = LoadDatabases();
  return ServeConfined(magic ? &*magic : nullptr);
}

}  // namespace
}  // namespace torvek

int main() { return torvek::Serve(); }
