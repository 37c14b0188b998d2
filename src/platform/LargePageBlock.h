// TLargePageBlock: the memory of one large array that is read at random
// places (the search copy of an in-memory index). A large block is mapped on
// a 2 MiB boundary and the system is asked to back it with huge pages, so
// that reading it needs few address translations; a small one comes from
// the heap. Either way it is aligned on a cache line.
#pragma once

#include <cstddef>

namespace lumbra::platform {

class TLargePageBlock {
 public:
  TLargePageBlock() = default;
  TLargePageBlock(const TLargePageBlock&) = delete;
  TLargePageBlock& operator=(const TLargePageBlock&) = delete;
  ~TLargePageBlock() { Release(); }

  // A block of Bytes in place of the one held (whose contents are gone); the
  // new bytes are zero. Throws std::bad_alloc when the memory is not there.
  void* Reset(std::size_t Bytes);
  void Release();
  void* Data() const { return FData; }
  std::size_t Size() const { return FSize; }

 private:
  void* FData = nullptr;
  std::size_t FSize = 0;
  std::size_t FMapped = 0;  // the mapping's length; 0 for a heap block
};

}  // namespace lumbra::platform
