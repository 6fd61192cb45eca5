// SPDX-License-Identifier: GPL-3.0-or-later
// The cipher's known answers, made once by make_known_answers.py: the lexicons to make, the keys
// that their phrases give and the hash of what encrypting each of a set of inputs gives.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/byte_buffer.h"

namespace torvek::testing {

struct KnownLexicon {
  std::string name;
  uint64_t seed;
  int tables_per_chunk;
  int chunks_per_word;
  std::vector<std::string> words;  // in the order of the word list
};

struct KnownKey {
  std::string name;
  std::string lexicon;
  int64_t tables;
  std::string sha256;
  std::string phrase;
};

struct KnownAnswer {
  std::string key;
  int32_t pass1;
  int32_t pass2;
  std::string input;  // zeros, random:SEED, lines or refrain
  int64_t size;
  std::string input_sha256;
  std::string cipher_sha256;

  // Names the answer in a failure: its key, start indices, input and size.
  std::string Label() const;
};

struct KnownAnswers {
  std::vector<KnownLexicon> lexicons;
  std::vector<KnownKey> keys;
  std::vector<KnownAnswer> answers;

  // The file's contents, read once; throws std::runtime_error for a file that cannot be read or
  // a line that does not parse.
  static const KnownAnswers& Get();
  const KnownKey& Key(const std::string& name) const;
};

// The SHA-256 of the bytes in lower-case hexadecimal.
std::string Sha256(const void* data, size_t size);
std::string Sha256(const ByteBuffer& bytes);

// The input of an answer, made as the generator makes it.
ByteBuffer KnownInput(const KnownAnswer& answer);
std::string KnownInputText(const KnownAnswer& answer);

// The known lexicons, made in a directory of the caller's by torvek-cli lexicon create (which the
// answers pin too), and their keys, assembled as both programs assemble them, each once.
class KnownLexicons {
 public:
  // Throws std::runtime_error when torvek-cli fails.
  explicit KnownLexicons(const std::string& directory);

  const std::string& PathOf(const std::string& lexicon) const;
  // The key stream that the key's phrase gives; its hash is the caller's to check.
  const ByteBuffer& KeyOf(const KnownKey& key);

 private:
  std::map<std::string, std::string> paths_;
  std::map<std::string, ByteBuffer> keys_;
};

}  // namespace torvek::testing
