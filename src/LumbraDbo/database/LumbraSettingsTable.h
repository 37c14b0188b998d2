// The save of the settings table that closing a database runs (see
// LumbraSettingsTable.cpp for the table itself). Used by the database's Close.
#pragma once

#include <exception>
#include <string>

namespace lumbra {

class TLumbraDatabase;

// Saves Database's data-type options into its settings table (SaveToDatabase
// with the options' own SaveOptions). A file that cannot take the write is
// left as it is: NotSaved receives SQLite's answer (read-only, or disk full),
// from SQLite when it refused the write, or in SQLite's words when the file
// is known to be read-only beforehand (no write is tried then). Any other
// failure goes to Failure. Raises nothing. NotSavedCode: SQLite's code of
// that answer.
void SaveSettingsAtClose(TLumbraDatabase& Database, std::string& NotSaved, int& NotSavedCode,
                         std::exception_ptr& Failure);

}  // namespace lumbra
