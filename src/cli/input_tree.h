// SPDX-License-Identifier: GPL-3.0-or-later
// The inputs of a command with -r: every regular file under each directory named, found without
// following a symbolic link on the way.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/cipher_direction.h"
#include "base/output_place.h"

namespace torvek::cli {

// A file to work on: an operand as given, or a file found under a directory operand, with the
// device and inode it had when it was found (the run refuses another file by that name then).
struct FoundInput {
  std::string path;
  std::optional<FileIdentity> found_as;
};

struct InputTree {
  std::vector<FoundInput> inputs;
  // What was passed over, each as a sentence that names it: symbolic links, special files, and
  // encrypting, files already named .Tv2.
  std::vector<std::string> skipped;
  // Directories that could not be read, each as an error message; their files are not inputs.
  std::vector<std::string> failures;
};

// The operands as they are, or with `recursive`, each directory operand (a symbolic link named on
// the command line is followed, as cp -r does) replaced by the regular files under it, depth
// first, each directory's entries in byte order. Encrypting takes every file that does not end in
// .Tv2; decrypting, only those that do.
InputTree FindInputs(const std::vector<std::string>& operands, bool recursive,
                     CipherDirection direction);

}  // namespace torvek::cli
