#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes the seed corpus of the lexicon fuzz target: small valid lexicons and the damaged kinds the
lexicon tests use. Run from anywhere; it writes beside itself into corpus/lexicon."""
import os
import random
import sqlite3
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus", "lexicon")
META = "CREATE TABLE metadata(key TEXT, value TEXT);"
CHUNKS = "CREATE TABLE chunks(word TEXT, iteration INTEGER, data BLOB);"
rng = random.Random(8)


def table():
    values = list(range(256))
    rng.shuffle(values)
    return "X'" + bytes(values).hex() + "'"


def make(name, sql, after=None):
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "seed.TLex")
        db = sqlite3.connect(path)
        db.executescript("PRAGMA page_size=512;" + sql)
        db.commit()
        db.close()
        if after:
            after(path)
        with open(path, "rb") as f:
            data = f.read()
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)


def truncate_half(path):
    os.truncate(path, os.path.getsize(path) // 2)


def spoil_last_page(path):
    size = os.path.getsize(path)
    with open(path, "r+b") as f:
        f.seek(size - 512)
        f.write(b"\xff" * 512)


def write_raw(name, data):
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)


VALID = (META + "INSERT INTO metadata VALUES('Title','Seed'),('Author','Ann'),('Notes','a\nb');"
         + CHUNKS + "CREATE INDEX chunks_word ON chunks(word, iteration);"
         + f"INSERT INTO chunks VALUES('apple',1,{table()}),('apple',2,{table()}),"
         + f"('pie',1,{table()}),('2024',1,{table()});")
PADDING = ("CREATE TABLE pad(x); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
           "WHERE i < 6) INSERT INTO pad SELECT randomblob(400) FROM n;")

os.makedirs(OUT, exist_ok=True)
make("valid", VALID)
make("valid-two-tables-a-chunk",
     META + CHUNKS + f"INSERT INTO chunks VALUES('apple',1,{table()}||{table()}),"
     f"('pie',1,{table()}||{table()});")
make("gap-and-duplicate",
     META + CHUNKS + f"INSERT INTO chunks VALUES('gap',1,{table()}),('gap',3,{table()}),"
     f"('dup',1,{table()}),('dup',1,{table()});")
make("null-iteration-and-data",
     META + CHUNKS + "INSERT INTO chunks VALUES('apple',NULL,X'01'),('apple',1,NULL),"
     "('pie',1,''),('o''',1,X'02');")
make("declared-kinds",
     META + "CREATE TABLE chunks(word, iteration, data NCLOB);"
     "INSERT INTO chunks VALUES('w',1,'é€'),('apple',1,X'61FF62E282');")
make("data-text", META + "CREATE TABLE chunks(word TEXT, iteration INTEGER, data TEXT);"
     "INSERT INTO chunks VALUES('apple',1,'text data');")
make("data-without-type", META + "CREATE TABLE chunks(word, iteration, data);"
     "INSERT INTO chunks VALUES('apple',1,7),('pie',1,'t'),('w',1,1.5);")
make("data-integer", META + "CREATE TABLE chunks(word TEXT, iteration INTEGER, data INTEGER);"
     "INSERT INTO chunks VALUES('apple',1,7);")
make("names-in-another-case", "CREATE TABLE MetaData(Key TEXT, VALUE TEXT);"
     "CREATE TABLE Chunks(WORD TEXT, Iteration INTEGER, Data blob);"
     f"INSERT INTO chunks VALUES('pie',1,{table()});")
make("missing-columns", "CREATE TABLE metadata(key TEXT, text TEXT);"
     "CREATE TABLE chunks(word TEXT, number INTEGER, bytes BLOB);")
make("no-metadata-table", CHUNKS + f"INSERT INTO chunks VALUES('apple',1,{table()});")
make("no-chunks-table", META + "INSERT INTO metadata VALUES('Title','Kept');")
make("wal-mode", VALID + "PRAGMA journal_mode=WAL;")
make("truncated", PADDING + VALID, truncate_half)
make("corrupted-chunks-page", PADDING + VALID, spoil_last_page)
# Tables whose rows could change from one reading to the next, which every reader refuses.
make("chunks-view",
     META + "CREATE TABLE words(word TEXT, iteration INTEGER); INSERT INTO words VALUES('apple',1);"
     "CREATE VIEW chunks AS SELECT word, iteration, randomblob(256) AS data FROM words;")
make("chunks-virtual-unknown-module",
     META + CHUNKS + f"INSERT INTO chunks VALUES('apple',1,{table()});"
     "PRAGMA writable_schema=ON; UPDATE sqlite_master SET rootpage = 0, sql = 'CREATE VIRTUAL "
     "TABLE chunks USING nosuchmodule(word, iteration, data)' WHERE name = 'chunks';"
     "PRAGMA writable_schema=OFF;")
make("chunks-full-text",
     META + "CREATE VIRTUAL TABLE chunks USING fts5(word, iteration, data);"
     f"INSERT INTO chunks VALUES('apple',1,{table()});")
make("trigger-on-chunks",
     VALID + "CREATE TRIGGER scramble AFTER INSERT ON chunks BEGIN UPDATE chunks SET data = "
     "randomblob(256); END;")
make("generated-data",
     META + "CREATE TABLE chunks(word TEXT, iteration INTEGER, raw BLOB, data BLOB AS (raw));"
     f"INSERT INTO chunks(word, iteration, raw) VALUES('apple',1,{table()});")
# Sound tables, found through the primary key of a table without rowid.
make("without-rowid",
     META + "CREATE TABLE chunks(word TEXT, iteration INTEGER, data BLOB, "
     "PRIMARY KEY(word, iteration)) WITHOUT ROWID;"
     f"INSERT INTO chunks VALUES('apple',1,{table()}),('apple',2,{table()}),('pie',1,{table()});")
write_raw("not-a-database", b"plain text, long enough to look at\n")
write_raw("empty", b"")
