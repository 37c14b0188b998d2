// TBlockArena: memory for the blocks of a record cache (record buffers, text
// pools), handed out from large chunks and given back all at once.
//
// A cache that grows by a million rows touches some hundred megabytes of new
// memory. Taking it page by page costs one trip into the kernel per 4 KiB
// page, and each trip disturbs the caches SQLite is working in; the arena
// puts the pages of its chunks in place 256 KiB ahead of the blocks it hands
// out (one trip per 64 pages). Chunks start at 16 KiB and double up to
// 4 MiB, so a small cache keeps a small footprint; the 4 MiB chunks start on
// a 2 MiB boundary and ask the system for huge pages. Under AddressSanitizer
// every block is, by default, a heap allocation of its own, so that overruns
// are still caught.
#pragma once

#include <cstddef>
#include <vector>

namespace lumbra::platform {

class TBlockArena {
 public:
  // Chunked: blocks from mapped chunks (the default, except under
  // AddressSanitizer); otherwise one heap allocation per block.
  TBlockArena();
  explicit TBlockArena(bool Chunked) : FChunked(Chunked) {}
  TBlockArena(const TBlockArena&) = delete;
  TBlockArena& operator=(const TBlockArena&) = delete;
  ~TBlockArena() { Release(); }

  // Bytes of memory aligned to 16, not cleared, valid until Clear. Throws
  // std::bad_alloc when the memory is not there.
  void* Allocate(std::size_t Bytes);
  // Gives every block back. The first chunk stays mapped for the blocks to
  // come, so that a small cache opened again and again costs no trip into
  // the kernel.
  void Clear();

 private:
  void Populate();
  void Release();

  struct Chunk {
    void* Base;
    std::size_t Size;
  };
  bool FChunked;
  std::vector<Chunk> FChunks;
  char* FNext = nullptr;
  std::size_t FLeft = 0;
  char* FPopulated = nullptr;  // pages of the current chunk in place up to here
  std::size_t FNextChunkSize = 0;
};

}  // namespace lumbra::platform
