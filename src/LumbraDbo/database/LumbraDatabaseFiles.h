// LumbraDatabaseFiles.h — the types of the database's operations on files
// (attaching, creating, deleting, compacting, checking; the options use the
// same ones) and the small rules they follow: how a file name is handed to
// SQLite, the alias derived from a file name, the page sizes SQLite takes. The
// operations themselves are TLumbraDatabase's (LumbraDatabaseFiles.cpp).
#pragma once

#include <cstdint>
#include <string>

namespace lumbra {

// The text encoding of a database file (PRAGMA encoding).
enum TLumbraEncoding : std::uint8_t { UTF8, UTF16, UTF16le, UTF16be };
// A page size in bytes; SQLite takes a power of two from 512 to 32768 (see
// NormalizedPageSize).
using TLumbraPageSize = std::uint16_t;
// SQLite's auto_vacuum setting, sent as its ordinal 0, 1 or 2.
enum TLumbraAutoVacuumType : std::uint8_t { avNone, avFull, avIncremental };

// The name SQLite is given for a file name: taken literally. A name that
// SQLite would read as a URI ("file:...") or as the in-memory database
// (":memory:") is given as "./" and the name, which names the same file.
std::string LiteralFileName(const std::string& FileName);
// The alias a file is attached under when none is given: its file part
// (without folders), every space removed, cut before the first point; empty
// when the file part holds no point.
std::string AttachAliasFromFileName(const std::string& FileName);
// The page size a requested one is sent as: the power of two from 512 to
// 32768 that holds it (513 gives 1024, 3000 gives 4096); 512 for any value
// outside 512..32768.
std::int32_t NormalizedPageSize(TLumbraPageSize PageSize);

}  // namespace lumbra
