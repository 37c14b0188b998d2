// The block memory behind TPodVector (see PodVector.h).
#include "platform/PodVector.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace lumbra::platform {

namespace {

constexpr std::size_t kLargeBlock = 256 * 1024;

bool IsLarge(std::size_t Bytes) { return Bytes >= kLargeBlock; }

std::size_t PageRounded(std::size_t Bytes) {
  static const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return (Bytes + page - 1) / page * page;
}

// The array grows into new pages from their start: the first of them are
// put in place at once (one trip into the kernel rather than one per page at
// the first write); older kernels refuse it, which does no harm.
void PopulateFrom(void* Block, std::size_t From, std::size_t To) {
#ifdef MADV_POPULATE_WRITE
  constexpr std::size_t kAhead = 1024 * 1024;
  if (To > From + kAhead) To = From + kAhead;
  if (To > From) madvise(static_cast<char*>(Block) + From, To - From, MADV_POPULATE_WRITE);
#endif
}

void* MapPages(std::size_t Bytes) {
  void* p = mmap(nullptr, PageRounded(Bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  return p;
}

}  // namespace

void* ResizeBlock(void* Block, std::size_t OldBytes, std::size_t NewBytes, std::size_t* ZeroFrom) {
  if (!Block) OldBytes = 0;
  if (ZeroFrom) *ZeroFrom = NewBytes;  // nothing known to be zero
  const bool wasLarge = Block && IsLarge(OldBytes);
  if (NewBytes == 0) {
    if (wasLarge)
      munmap(Block, PageRounded(OldBytes));
    else
      std::free(Block);
    return nullptr;
  }
  if (!IsLarge(NewBytes)) {
    if (!wasLarge) {
      void* p = std::realloc(Block, NewBytes);
      if (!p) throw std::bad_alloc();
      return p;
    }
    void* p = std::malloc(NewBytes);
    if (!p) throw std::bad_alloc();
    std::memcpy(p, Block, NewBytes);
    munmap(Block, PageRounded(OldBytes));
    return p;
  }
  if (wasLarge) {
    // The kernel moves the page mappings: nothing is copied.
    const std::size_t oldSize = PageRounded(OldBytes), newSize = PageRounded(NewBytes);
    void* p = mremap(Block, oldSize, newSize, MREMAP_MAYMOVE);
    if (p == MAP_FAILED) throw std::bad_alloc();
    PopulateFrom(p, oldSize, newSize);
    if (ZeroFrom) *ZeroFrom = oldSize;  // the pages added are fresh
    return p;
  }
  void* p = MapPages(NewBytes);
  PopulateFrom(p, 0, PageRounded(NewBytes));
  if (Block) {
    std::memcpy(p, Block, std::min(OldBytes, NewBytes));
    std::free(Block);
  }
  if (ZeroFrom) *ZeroFrom = std::min(OldBytes, NewBytes);  // fresh pages past the copy
  return p;
}

}  // namespace lumbra::platform
