// The save of the settings table that closing a database runs (see
// LumbraSettingsTable.cpp for the table itself). Used by the database's Close.
#pragma once

#include <exception>
#include <string>

namespace lumbra {

class TLumbraDatabase;

// Saves Database's data-type options into its settings table (SaveToDatabase
// with the options' own SaveOptions). A file that cannot be written is left
// untouched: NotSaved receives SQLite's read-only answer, from SQLite when it
// refused the write or in SQLite's words when the file is known read-only
// beforehand (no write is tried then). Any other failure goes to Failure.
// Raises nothing.
void SaveSettingsAtClose(TLumbraDatabase& Database, std::string& NotSaved, std::exception_ptr& Failure);

}  // namespace lumbra
