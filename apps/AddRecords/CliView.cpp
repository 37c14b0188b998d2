// The command-line face of the run (see CliView.h).
#include "AddRecords/CliView.h"

#include "platform/Clock.h"
#include "platform/Exceptions.h"

namespace lumbra::addrecords {

std::string ProgressLine(std::int32_t Position, std::int32_t Max, int Width) {
  // A Max of 0 or less draws a full bar. For Position 50, Max 200 and Width 40, done is 0.25 and
  // filled is 10, so the line shows ten '#', thirty '-', " 25%" and "50/200".
  const double done = Max > 0 ? static_cast<double>(Position) / Max : 1.0;
  const int filled = static_cast<int>(done * Width);
  std::string line = "[";
  line.append(static_cast<std::size_t>(filled), '#');
  line.append(static_cast<std::size_t>(Width - filled), '-');
  char tail[64];
  std::snprintf(tail, sizeof tail, "] %3d%%  %d/%d", static_cast<int>(done * 100), Position, Max);
  return line + tail;
}

void TCliView::SetProgressMax(std::int32_t Value) {
  FMax = Value;
  if (FOut) Draw(0);
}

void TCliView::SetProgressPosition(std::int32_t Value) {
  if (!FOut) return;
  // One tick read per row; the bar itself is drawn every 100 ms and at the end.
  const std::uint32_t now = platform::GetTickCount();
  // Unsigned subtraction keeps the 100 ms test right when the tick count wraps. Reaching FMax
  // forces a final draw.
  if (Value == FMax || now - FLastDraw >= 100) Draw(Value);
}

void TCliView::Draw(std::int32_t Position) {
  FLastDraw = platform::GetTickCount();
  // '\r' returns to the start of the line, so each draw overwrites the last one.
  std::fprintf(FOut, "\r%s%s%s", FLabel.c_str(), FLabel.empty() ? "" : " ", ProgressLine(Position, FMax, 40).c_str());
  std::fflush(FOut);
  FDrawn = true;
}

void TCliView::ShowError(const std::exception& E) {
  // An abort is not recorded as an error, so a cancelled run leaves FError unchanged.
  if (dynamic_cast<const platform::EAbort*>(&E)) return;
  FError = E.what();
}

void TCliView::Finish() {
  // The newline ends the overwritten bar line and is written only if a bar was drawn.
  if (FOut && FDrawn) {
    std::fputc('\n', FOut);
    std::fflush(FOut);
  }
  FDrawn = false;
}

}  // namespace lumbra::addrecords
