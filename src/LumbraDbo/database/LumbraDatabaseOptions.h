// LumbraDatabaseOptions.h — TLumbraDatabaseOptions, the Options property of a
// database: the connection settings sent as PRAGMA statements and the
// component set's own settings. Owned by its TLumbraDatabase.
#pragma once

namespace lumbra {

class TLumbraDatabase;

class TLumbraDatabaseOptions {
 public:
  // Database: the owner (not owned).
  explicit TLumbraDatabaseOptions(TLumbraDatabase* Database) : FDatabase(Database) {}
  TLumbraDatabaseOptions(const TLumbraDatabaseOptions&) = delete;
  TLumbraDatabaseOptions& operator=(const TLumbraDatabaseOptions&) = delete;

  TLumbraDatabase* Database() const { return FDatabase; }

  // Keep the error log (TLumbraDatabaseError). Off by default; writing only
  // stores the value.
  bool LogErrors() const { return FLogErrors; }
  void SetLogErrors(bool Value) { FLogErrors = Value; }

 private:
  TLumbraDatabase* FDatabase;  // owner, not owned
  // Extension point: ApplyMode, the PRAGMA-backed options and their Apply
  // come here, between FDatabase and FLogErrors in that declaration order,
  // with the database's connection lifecycle.
  bool FLogErrors = false;
  // Extension point: QuoteStyle with its opening and closing quote follow.
};

}  // namespace lumbra
