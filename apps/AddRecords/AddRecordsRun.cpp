// The add-records run (see AddRecordsRun.h).
#include "AddRecords/AddRecordsRun.h"

#include <charconv>
#include <chrono>
#include <exception>

#include "AddRecords/AddRecordsValues.h"
#include "LumbraDbo/database/LumbraDatabase.h"
#include "LumbraDbo/engine/LumbraEngine.h"
#include "LumbraDbo/schema/LumbraTableDefs.h"
#include "platform/Exceptions.h"
#include "platform/db/DataSet.h"

namespace lumbra::addrecords {

std::string ElapsedText(double Seconds, std::string_view DecimalSeparator) {
  char buf[64];
  // to_chars: the same text in every C locale (a GUI library may set one).
  const auto end = std::to_chars(buf, buf + sizeof buf, Seconds, std::chars_format::fixed, 4).ptr;
  std::string number(buf, end);
  const std::size_t point = number.find('.');
  if (point != std::string::npos) number.replace(point, 1, DecimalSeparator);
  return "Ellapsed time : " + number;
}

std::int32_t RecordsCountFromText(std::string_view Text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!Text.empty() && blank(Text.front())) Text.remove_prefix(1);
  while (!Text.empty() && blank(Text.back())) Text.remove_suffix(1);
  bool negative = false;
  if (!Text.empty() && (Text.front() == '+' || Text.front() == '-')) {
    negative = Text.front() == '-';
    Text.remove_prefix(1);
  }
  if (Text.empty() || Text.size() > 10) return 0;
  std::int64_t value = 0;
  for (char c : Text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
  }
  if (negative) value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return 0;
  return static_cast<std::int32_t>(value);
}

namespace {

// Keeps the message and SQLite's reason of the error that ended the run.
void NoteError(const std::exception& E, TAddRecordsResult& Result) {
  Result.Failed = true;
  Result.ErrorMessage = E.what();
  Result.SqliteCode = 0;
  Result.SqliteMessage.clear();
  if (const auto* db = dynamic_cast<const platform::EDatabaseError*>(&E)) {
    Result.SqliteCode = db->SqliteCode;
    Result.SqliteMessage = db->SqliteMessage;
  }
}

std::uint64_t ClockSeed() {
  return static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
         static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
}

}  // namespace

TAddRecordsResult TAddRecordsRun::Execute(const TAddRecordsSettings& Settings) {
  TAddRecordsResult result;
  // 1. Nothing to do without a connection or a table.
  if (!FDb.Connected() || Settings.TableName.empty()) return result;
  result.Started = true;
  // 2. N (the caller has read it); 3. the time shown is reset, the characters seeded.
  const std::int32_t n = Settings.RecordsCount;
  FView.SetElapsedText("0.0000");
  TRandomChars random(FSeeded ? FSeed : ClockSeed());

  TLumbraEngine& engine = FDb.Engine();
  bool transactionNoted = false;  // the note of the transaction box, taken when the clock starts
  bool clockStarted = false;
  std::exception_ptr error;

  // 4. The guarded steps.
  try {
    FView.SetProgressMax(n);                              // 5
    FDb.Options().SetSynchronous(Settings.Synchronous);  // 6: sent only when it differs
    if (Settings.EmptyTable) FDb.TableDefs().EmptyTable(Settings.TableName);  // 7
    FDataset.Open();  // 8: no effect when open already
    engine.StartChrono();
    clockStarted = true;
    transactionNoted = Settings.UseTransaction;
    if (transactionNoted) engine.Transaction().Start();

    TRowWriter writer;  // 9: each field's setter chosen once
    writer.Prepare(FDataset);
    for (std::int32_t i = 1; i <= n; ++i) {
      FDataset.Append();
      // A click handled while messages were pumped may have closed the
      // dataset (Append then raises) or reopened it with other fields.
      if (writer.Stale()) writer.Prepare(FDataset);
      writer.WriteRow(i, random);
      FDataset.Post();
      result.RowsAdded = i;
      FView.SetProgressPosition(i);
      FView.ProcessMessages();
    }
  } catch (const std::exception& e) {
    error = std::current_exception();
    NoteError(e, result);
    // A row that could not be posted is dropped, so that the dataset is
    // usable again (a later Append would try to post it once more).
    try {
      if (FDataset.State() == platform::dsInsert) FDataset.Cancel();
    } catch (const std::exception&) {
    }
  }

  // 10. The closing steps; an error here ends them and is the one shown.
  try {
    if (transactionNoted) engine.Transaction().Commit();
    engine.StopChrono();
    // Before this run started the clock there is no time of its own to show.
    result.ElapsedSeconds = clockStarted ? engine.ElapsedTime() : 0.0;
    FView.SetElapsedText(ElapsedText(result.ElapsedSeconds, Settings.DecimalSeparator));
  } catch (const std::exception& e) {
    error = std::current_exception();
    NoteError(e, result);
  }

  if (error) {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      FView.ShowError(e);
    }
  }
  return result;
}

}  // namespace lumbra::addrecords
