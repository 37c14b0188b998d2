// The command-line face of the add-records run: TCliView draws a progress
// bar on a terminal (at most about ten times a second) and keeps the
// elapsed-time text and the error for main_cli.cpp to print.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "AddRecords/AddRecordsRun.h"

namespace lumbra::addrecords {

// One line of the progress bar: "[#####-----]  50%  5000/10000" with a bar
// of Width characters.
std::string ProgressLine(std::int32_t Position, std::int32_t Max, int Width);

class TCliView : public TAddRecordsView {
 public:
  // Out: where the bar goes (null: no bar).
  explicit TCliView(std::FILE* Out) : FOut(Out) {}

  void SetProgressMax(std::int32_t Value) override;
  void SetProgressPosition(std::int32_t Value) override;
  void SetElapsedText(const std::string& Text) override { FElapsedText = Text; }
  void ProcessMessages() override {}
  void ShowError(const std::exception& E) override;

  // Ends the bar's line (when one was drawn).
  void Finish();
  // Text put before the bar (the run or cell being measured); empty: none.
  void SetLabel(const std::string& Label) { FLabel = Label; }
  bool Drawing() const { return FOut != nullptr; }
  const std::string& ElapsedText() const { return FElapsedText; }
  const std::string& Error() const { return FError; }

 private:
  void Draw(std::int32_t Position);

  std::FILE* FOut;
  std::int32_t FMax = 0;
  std::uint32_t FLastDraw = 0;  // tick of the last drawing
  bool FDrawn = false;
  std::string FElapsedText;
  std::string FError;
  std::string FLabel;
};

}  // namespace lumbra::addrecords
