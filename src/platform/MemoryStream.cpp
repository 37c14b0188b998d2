// The abstract stream's helpers and the memory stream (see MemoryStream.h).
#include "platform/MemoryStream.h"

#include <algorithm>
#include <cstring>

#include "platform/Exceptions.h"

namespace lumbra::platform {

// Builds the stream helpers on the four virtual primitives, and a memory stream over a byte
// vector. TStream::Size seeks to the end and back, so it moves the position for a moment;
// ReadBuffer and WriteBuffer turn a short transfer into EFileError, and CopyFrom chains them in 8
// KiB chunks. TMemoryStream keeps a position that may lie past the end: a read there returns 0, a
// write there grows the vector.
std::int64_t TStream::Size() {
  const std::int64_t pos = Seek(0, soCurrent);
  const std::int64_t size = Seek(0, soEnd);
  Seek(pos, soBeginning);
  return size;
}

void TStream::ReadBuffer(void* Buffer, std::int64_t Count) {
  if (Count != 0 && Read(Buffer, Count) != Count) throw EFileError("Stream read error");
}

void TStream::WriteBuffer(const void* Buffer, std::int64_t Count) {
  if (Count != 0 && Write(Buffer, Count) != Count) throw EFileError("Stream write error");
}

std::int64_t TStream::CopyFrom(TStream& Source, std::int64_t Count) {
  // Count 0 rewinds Source and copies all of it; a Count larger than what Source has left throws
  // from ReadBuffer after earlier chunks were written.
  if (Count == 0) {
    Source.SetPosition(0);
    Count = Source.Size();
  }
  std::uint8_t chunk[8192];
  std::int64_t left = Count;
  while (left > 0) {
    const std::int64_t n = std::min<std::int64_t>(left, sizeof chunk);
    Source.ReadBuffer(chunk, n);
    WriteBuffer(chunk, n);
    left -= n;
  }
  return Count;
}

std::int64_t TMemoryStream::Read(void* Buffer, std::int64_t Count) {
  if (Count <= 0 || FPosition >= Size()) return 0;
  const std::int64_t n = std::min(Count, Size() - FPosition);
  std::memcpy(Buffer, FData.data() + FPosition, static_cast<std::size_t>(n));
  FPosition += n;
  return n;
}

std::int64_t TMemoryStream::Write(const void* Buffer, std::int64_t Count) {
  if (Count <= 0) return 0;
  const std::int64_t end = FPosition + Count;
  // A write starting past the end fills the gap from the old end with zero bytes through resize.
  if (end > Size()) FData.resize(static_cast<std::size_t>(end));
  std::memcpy(FData.data() + FPosition, Buffer, static_cast<std::size_t>(Count));
  FPosition = end;
  return Count;
}

std::int64_t TMemoryStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
  std::int64_t base = 0;
  if (Origin == soCurrent) base = FPosition;
  if (Origin == soEnd) base = Size();
  // A seek before the start clamps to 0; one past the end is allowed.
  FPosition = std::max<std::int64_t>(0, base + Offset);
  return FPosition;
}

void TMemoryStream::SetSize(std::int64_t NewSize) {
  FData.resize(static_cast<std::size_t>(std::max<std::int64_t>(0, NewSize)));
  // Shrinking pulls the position back to the new end.
  if (FPosition > Size()) FPosition = Size();
}

void TMemoryStream::Clear() {
  FData.clear();
  FPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream& Stream) {
  // A short read throws EFileError with FData already resized.
  Stream.SetPosition(0);
  const std::int64_t n = Stream.Size();
  FData.resize(static_cast<std::size_t>(n));
  FPosition = 0;
  Stream.ReadBuffer(FData.data(), n);
}

// Writes at Stream's position and leaves this stream's own position as it was.
void TMemoryStream::SaveToStream(TStream& Stream) { Stream.WriteBuffer(FData.data(), Size()); }

}  // namespace lumbra::platform
