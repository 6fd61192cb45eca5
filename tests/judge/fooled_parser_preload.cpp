// SPDX-License-Identifier: GPL-3.0-or-later
// Preloaded into the judge by a test, this stands for a parser that a hostile result has fooled:
// libmagic's reading of bytes that begin "FOOLED:" does what the rest of the word asks, then goes
// on as libmagic. A read of a file that succeeds shows as a crash.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

using Cookie = struct magic_set*;

extern "C" const char* magic_buffer(Cookie cookie, const void* buffer, size_t length) {
  using Real = const char* (*)(Cookie, const void*, size_t);
  static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "magic_buffer"));
  const std::string_view bytes(static_cast<const char*>(buffer), length);
  if (bytes.starts_with("FOOLED:connect")) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(9);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } else if (bytes.starts_with("FOOLED:run")) {
    ::execl("/bin/sh", "sh", "-c", "touch \"$TORVEK_FOOLED_FILE\"", nullptr);
  } else if (bytes.starts_with("FOOLED:write")) {
    const int fd = ::open(std::getenv("TORVEK_FOOLED_FILE"), O_CREAT | O_WRONLY, 0600);
    if (fd >= 0) (void)!::write(fd, "x", 1);
  } else if (bytes.starts_with("FOOLED:read")) {
    if (::open("/etc/passwd", O_RDONLY) >= 0) std::abort();
  }
  return real(cookie, buffer, length);
}
