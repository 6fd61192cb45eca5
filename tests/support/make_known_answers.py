#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes known_answers.txt, the vectors that pin the file format.

Each vector is the SHA-256 of what encrypting a fixed input gives with a key stream from a lexicon
that `torvek-cli lexicon create --seed` makes. The tests make the same lexicons again, encrypt the
same inputs through the pass engine, the streaming cipher and both programs, compare, and decrypt
back; a change of what files encrypt to, or of what a seed creates, fails them.

Nothing here comes from the C++ code. The lexicons are read with Python's sqlite3 module, the key
stream assembled statement by statement as the lexicon format defines it, and the two passes
walked byte by byte: each byte through the table that the start index and the ciphertext bytes
before it select. The script also checks that every table of a lexicon follows from its seed by
the generator that lexicon create uses (SplitMix64, Fisher-Yates with rejection), whose every step
is integer arithmetic that no machine or compiler can change.

Run once, with the torvek-cli of a build:
    tests/support/make_known_answers.py build-test/torvek-cli > tests/support/known_answers.txt
The lexicons are made in a temporary directory and thrown away; it takes a few seconds. Its output
changes only when this script does: a change in the programs that alters it is a change of the file
format, which files encrypted before it would not survive.
"""

import hashlib
import os
import sqlite3
import subprocess
import sys
import tempfile

NATO = (
    "alpha bravo charlie delta echo foxtrot golf hotel india juliett kilo lima mike november "
    "oscar papa quebec romeo sierra tango uniform victor whiskey xray yankee zulu"
).split()

# Name, seed, tables per chunk, chunks per word, words: one table a chunk for the small keys, 50
# for hundreds and thousands of tables, 1000 for tens of thousands.
LEXICONS = [
    ("single", 11, 1, 1, NATO),
    ("fifty", 22, 50, 4, NATO[:10]),
    ("thousand", 33, 1000, 3, NATO[:22]),
]

# Name, lexicon, phrase. Repeated words take their chunks in turn; the table counts (checked
# below) are those that the engine treats each its own way.
KEYS = [
    ("t1", "single", "alpha"),
    # Three times the same table: a key that repeats with period 1.
    ("alike3", "single", "Zulu, zulu ZULU!"),
    ("t12", "single", " ".join(NATO[1:13])),
    ("t200", "fifty", "alpha bravo charlie delta"),
    ("t600", "fifty", " ".join(["alpha bravo charlie"] * 4)),
    # echo's four chunks twice: 400 tables that repeat with period 200.
    ("rep400", "fifty", " ".join(["echo"] * 8)),
    ("t2000", "fifty", " ".join([" ".join(NATO[:10])] * 4)),
    ("t9000", "thousand", " ".join(["alpha bravo charlie"] * 3)),
    ("t66000", "thousand", " ".join([" ".join(NATO[:22])] * 3)),
]
KEY_TABLES = {"t1": 1, "alike3": 3, "t12": 12, "t200": 200, "t600": 600, "rep400": 400,
              "t2000": 2000, "t9000": 9000, "t66000": 66000}

# Sizes at the engine's boundaries: progress every 1024 bytes, 16 and 64 bytes at a time in
# vectors, runs of 4096 bytes and more that repeat, 64 KiB chunks of the lanes, and lanes on
# several cores from 1 MiB on.
MIB_AND_3 = (1 << 20) + 3
ANSWERS = [
    ("t1", 0, 0, "zeros", 0),
    ("t1", 5, 7, "random:1", 1),
    ("t1", 99999, 99999, "lines", 1025),
    ("t1", 1, 2, "random:2", MIB_AND_3),
    ("alike3", 1, 2, "random:3", 4097),
    ("alike3", 4, 5, "lines", 3000),
    ("t12", 0, 0, "random:4", 17),
    ("t12", 12, 25, "random:5", 65),
    ("t12", 99999, 12345, "lines", 4097),
    ("t12", 3, 4, "zeros", 8193),
    ("t12", 7, 8, "random:6", MIB_AND_3),
    ("t200", 0, 0, "random:7", 1024),
    ("t200", 199, 200, "zeros", 20000),
    ("t200", 1, 2, "refrain", 5000),
    ("t200", 12345, 54321, "random:8", MIB_AND_3),
    ("t600", 0, 1, "random:9", 4096),
    ("t600", 599, 600, "lines", 9000),
    ("t600", 2, 3, "zeros", MIB_AND_3),
    ("rep400", 0, 0, "random:10", 4097),
    ("rep400", 199, 399, "zeros", 70000),
    ("rep400", 7, 11, "refrain", MIB_AND_3),
    ("t2000", 0, 0, "random:11", 33),
    ("t2000", 1999, 2000, "random:12", 65537),
    ("t2000", 3, 4, "zeros", 70000),
    ("t2000", 5, 6, "lines", 100000),
    ("t9000", 0, 0, "random:13", 4097),
    ("t9000", 8999, 9000, "lines", 70000),
    ("t9000", 1, 2, "random:14", MIB_AND_3),
    ("t9000", 3, 4, "zeros", 100000),
    ("t66000", 0, 0, "random:15", 1),
    ("t66000", 65999, 99999, "random:16", 70000),
    ("t66000", 1, 2, "zeros", 5000),
    ("t66000", 3, 4, "refrain", 20000),
]

MASK64 = (1 << 64) - 1


def splitmix64(seed):
    """The outputs of SplitMix64 from the seed, one after the other."""
    state = seed & MASK64
    while True:
        state = (state + 0x9E3779B97F4A7C15) & MASK64
        z = state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK64
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK64
        yield z ^ (z >> 31)


def random_bytes(seed, size):
    """size bytes of SplitMix64 outputs, each little-endian."""
    out = bytearray()
    outputs = splitmix64(seed)
    while len(out) < size:
        out += next(outputs).to_bytes(8, "little")
    return bytes(out[:size])


def input_bytes(kind, size):
    if kind == "zeros":
        return bytes(size)
    if kind.startswith("random:"):
        return random_bytes(int(kind.split(":")[1]), size)
    if kind == "lines":
        text = bytearray()
        number = 1
        while len(text) < size:
            text += b"%05d The quick brown fox jumps over the lazy dog.\n" % number
            number += 1
        return bytes(text[:size])
    if kind == "refrain":
        line = b"All work and no play makes Jack a dull boy.\n"
        return (line * (size // len(line) + 1))[:size]
    raise ValueError(kind)


def seeded_tables(seed, count):
    """count tables as lexicon create draws them from a seed: bytes of SplitMix64 outputs, each
    little-endian; Fisher-Yates from the last entry down, a draw at or above the largest multiple
    of the bound thrown away."""
    pool = (b for value in splitmix64(seed) for b in value.to_bytes(8, "little"))
    out = bytearray()
    for _ in range(count):
        table = list(range(256))
        for i in range(255, 0, -1):
            bound = i + 1
            limit = 256 - 256 % bound
            draw = next(pool)
            while draw >= limit:
                draw = next(pool)
            j = draw % bound
            table[i], table[j] = table[j], table[i]
        out += bytes(table)
    return bytes(out)


def make_lexicon(cli, directory, name, seed, tables, chunks, words):
    path = os.path.join(directory, name + ".TLex")
    word_list = os.path.join(directory, name + ".txt")
    with open(word_list, "w", encoding="ascii") as out:
        out.write("".join(word + "\n" for word in words))
    subprocess.run([cli, "lexicon", "create", path, "-w", word_list, "--seed", str(seed),
                    "--tables", str(tables), "--chunks", str(chunks)],
                   check=True, stdout=subprocess.DEVNULL)
    return path


def check_seeded(path, seed, tables, chunks, words):
    """Every chunk, word by word in list order and chunk by chunk, holds the next tables that the
    seed gives."""
    expected = seeded_tables(seed, tables * chunks * len(words))
    db = sqlite3.connect("file:%s?mode=ro" % path, uri=True)
    at = 0
    for word in words:
        for iteration in range(1, chunks + 1):
            (data,) = db.execute("SELECT data FROM chunks WHERE word=? AND iteration=?",
                                 (word, iteration)).fetchone()
            if data != expected[at:at + tables * 256]:
                sys.exit("%s: chunk %d of %s does not follow from seed %d" %
                         (path, iteration, word, seed))
            at += tables * 256
    db.close()


def sql_literal(word):
    return "'" + word.replace("'", "''") + "'"


def phrase_words(phrase):
    """Lower-case A-Z, every byte other than 0-9 and a-z a blank, split at single blanks, each item
    stripped of the bytes 0 to 32; the empty items dropped."""
    normal = bytearray()
    for byte in phrase.encode("utf-8"):
        if 0x41 <= byte <= 0x5A:
            byte += 0x20
        if not (0x30 <= byte <= 0x39 or 0x61 <= byte <= 0x7A):
            byte = 0x20
        normal.append(byte)
    items = normal.split(b" ") if normal else []
    words = [item.strip(bytes(range(0x21))).decode("ascii") for item in items]
    return [word for word in words if word]


def assemble_key(phrase, path):
    """The key stream: each word's n-th occurrence takes its chunk ((n - 1) mod count) + 1, found by
    the two statements of the lexicon format; a word without chunks adds nothing."""
    db = sqlite3.connect("file:%s?mode=ro" % path, uri=True)
    key = bytearray()
    occurrences = {}
    for word in phrase_words(phrase):
        occurrences[word] = occurrences.get(word, 0) + 1
        n = occurrences[word]
        (count,) = db.execute("SELECT COUNT(iteration) FROM chunks WHERE word=" +
                              sql_literal(word)).fetchone()
        if count <= 0:
            continue
        k = (n - 1) % count + 1
        row = db.execute("SELECT data FROM chunks WHERE word=" + sql_literal(word) +
                         " AND iteration=" + str(k)).fetchone()
        if row is not None and row[0] is not None:
            key += row[0]
    db.close()
    return bytes(key)


def reverse_substitute(table, value):
    """The smallest i whose entry is value, 0 when none is."""
    i = table.find(bytes([value]))
    return i if i >= 0 else 0


def process_stream(source, key, start_index, encrypt, forward):
    """One pass: from the first byte up or from the last down, each byte through table t, then t
    moves on by the ciphertext byte (written when encrypting, read when decrypting), mod T."""
    count = len(key) // 256
    tables = [key[256 * t:256 * t + 256] for t in range(count)]
    dest = bytearray(len(source))
    t = start_index % count
    positions = range(len(source)) if forward else range(len(source) - 1, -1, -1)
    for position in positions:
        b = source[position]
        if encrypt:
            out = tables[t][b]
            feedback = out
        else:
            out = reverse_substitute(tables[t], b)
            feedback = b
        dest[position] = out
        t = (t + feedback) % count
    return bytes(dest)


def run_passes(data, key, pass1, pass2, encrypt):
    if encrypt:
        first = process_stream(data, key, pass1, True, True)
        return process_stream(first, key, pass2, True, False)
    first = process_stream(data, key, pass2, False, False)
    return process_stream(first, key, pass1, False, True)


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def check_examples():
    """Examples worked by hand, so that the transcription is known to say what is meant."""
    plus_one = bytes((i + 1) % 256 for i in range(256))
    reversed_values = bytes(255 - i for i in range(256))
    two = plus_one + reversed_values
    assert process_stream(bytes([0, 1, 2]), two, 0, True, True) == bytes([0x01, 0xFE, 0xFD])
    assert run_passes(bytes([0, 1, 2]), two, 0, 1, True) == bytes([0x02, 0x01, 0x02])
    assert run_passes(bytes([2, 1, 2]), two, 0, 1, False) == bytes([0, 1, 2])
    assert run_passes(bytes([2, 1, 2]), two, 1, 0, False) == bytes([0x02, 0xFF, 0x00])
    assert run_passes(b"ABC", plus_one, 3, 8, True) == bytes([0x43, 0x44, 0x45])
    low_bit_cleared = bytes(i & ~1 for i in range(256))
    assert run_passes(bytes([1, 3]), low_bit_cleared, 0, 0, True) == bytes([0, 2])
    assert run_passes(bytes([0, 2]), low_bit_cleared, 0, 0, False) == bytes([0, 2])
    assert phrase_words("Apple, apple PIE!") == ["apple", "apple", "pie"]
    assert phrase_words("don't") == ["don", "t"]
    assert phrase_words("caf\u00e9 na\u00efve") == ["caf", "na", "ve"]
    assert phrase_words("route66\t2024\n") == ["route66", "2024"]
    assert phrase_words("") == []


def main():
    check_examples()
    if len(sys.argv) != 2:
        sys.exit("usage: make_known_answers.py TORVEK-CLI > known_answers.txt")
    cli = os.path.abspath(sys.argv[1])
    out = sys.stdout
    out.write("# Known answers of the cipher, made by make_known_answers.py; do not edit.\n"
              "# lexicon NAME SEED TABLES-PER-CHUNK CHUNKS-PER-WORD WORD...\n"
              "#   made by: torvek-cli lexicon create NAME.TLex -w LIST --seed SEED\n"
              "#            --tables TABLES-PER-CHUNK --chunks CHUNKS-PER-WORD\n"
              "#   where LIST holds the words, one a line, in this order\n"
              "# key NAME LEXICON TABLES KEY-SHA256 PHRASE (the rest of the line)\n"
              "# answer KEY PASS1 PASS2 INPUT SIZE INPUT-SHA256 CIPHERTEXT-SHA256\n"
              "#   INPUT: zeros; random:SEED (SplitMix64 outputs from SEED, each little-endian);\n"
              "#   lines (\"%05d The quick brown fox jumps over the lazy dog.\\n\" from 1 on);\n"
              "#   refrain (\"All work and no play makes Jack a dull boy.\\n\" over and over);\n"
              "#   cut to SIZE bytes\n")
    with tempfile.TemporaryDirectory() as directory:
        paths = {}
        for name, seed, tables, chunks, words in LEXICONS:
            paths[name] = make_lexicon(cli, directory, name, seed, tables, chunks, words)
            check_seeded(paths[name], seed, tables, chunks, words)
            out.write("lexicon %s %d %d %d %s\n" % (name, seed, tables, chunks, " ".join(words)))
        keys = {}
        for name, lexicon, phrase in KEYS:
            key = assemble_key(phrase, paths[lexicon])
            if len(key) != KEY_TABLES[name] * 256:
                sys.exit("key %s holds %d bytes" % (name, len(key)))
            keys[name] = key
            out.write("key %s %s %d %s %s\n" % (name, lexicon, len(key) // 256, sha256(key),
                                                 phrase))
        for key_name, pass1, pass2, kind, size in ANSWERS:
            data = input_bytes(kind, size)
            key = keys[key_name]
            cipher = run_passes(data, key, pass1, pass2, True)
            # Every table is a permutation, so decrypting gives the input back.
            if run_passes(cipher, key, pass1, pass2, False) != data:
                sys.exit("%s %s %d does not decrypt back" % (key_name, kind, size))
            out.write("answer %s %d %d %s %d %s %s\n" % (key_name, pass1, pass2, kind, size,
                                                          sha256(data), sha256(cipher)))
            out.flush()


if __name__ == "__main__":
    main()
