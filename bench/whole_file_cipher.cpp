// SPDX-License-Identifier: GPL-3.0-or-later
// The window program's way through a file, without the window: key, whole-file load, RunPasses
// in memory, atomic save. The reference for the streaming command-line program.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/byte_buffer.h"
#include "base/exception.h"
#include "cipher/two_pass_cipher.h"
#include "lexicon/key_assembly.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr,
                 "usage: whole_file_cipher encrypt|decrypt LEXICON INPUT OUTPUT\n"
                 "(the phrase comes from TORVEK_PHRASE)\n");
    return 2;
  }
  try {
    const bool encrypt = std::string(argv[1]) == "encrypt";
    const char* phrase = std::getenv("TORVEK_PHRASE");
    const torvek::ByteBuffer key = torvek::AssembleKey(phrase != nullptr ? phrase : "", argv[2]);
    torvek::ByteBuffer buffer;
    buffer.LoadFromFile(argv[3]);
    torvek::RunPasses(buffer, key, 1, 2, encrypt, nullptr);
    buffer.SaveToFile(argv[4]);
  } catch (const torvek::Exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
