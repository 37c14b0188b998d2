// The chunks behind TBlockArena (see BlockArena.h).
#include "platform/BlockArena.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace lumbra::platform {

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

constexpr std::size_t kFirstChunk = 16 * 1024;
constexpr std::size_t kLargestChunk = 4 * 1024 * 1024;
constexpr std::size_t kPage = 4096;
// How far beyond the last block the pages are put in place.
constexpr std::size_t kPopulateWindow = 256 * 1024;
constexpr std::size_t kHugePage = 2 * 1024 * 1024;

// A chunk of Size bytes. The largest chunks (whole multiples of a huge page)
// start on a huge-page boundary and ask for huge pages: a large cache then
// takes one trip into the kernel and one address translation per 2 MiB
// instead of per 4 KiB. Without huge pages they work all the same.
void* MapChunk(std::size_t Size) {
  if (Size < kHugePage || Size % kHugePage != 0) {
    void* p = mmap(nullptr, Size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
  }
  void* raw = mmap(nullptr, Size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
  if (aligned > start) munmap(raw, aligned - start);
  const std::uintptr_t tail = start + Size + kHugePage - (aligned + Size);
  if (tail > 0) munmap(reinterpret_cast<void*>(aligned + Size), tail);
#ifdef MADV_HUGEPAGE
  madvise(reinterpret_cast<void*>(aligned), Size, MADV_HUGEPAGE);
#endif
  return reinterpret_cast<void*>(aligned);
}

}  // namespace

TBlockArena::TBlockArena() : FChunked(!kSanitized) {}

void* TBlockArena::Allocate(std::size_t Bytes) {
  const std::size_t need = (Bytes + 15) & ~std::size_t{15};
  // Room for the new chunk's entry first: a failing push_back would lose it.
  FChunks.reserve(FChunks.size() + 1);
  if (!FChunked) {
    void* p = ::operator new(need == 0 ? 16 : need);
    FChunks.push_back({p, 0});
    return p;
  }
  if (need > FLeft) {
    if (FNextChunkSize == 0) FNextChunkSize = kFirstChunk;
    std::size_t size = FNextChunkSize;
    if (size < need) size = (need + kPage - 1) / kPage * kPage;
    void* p = MapChunk(size);
    if (!p) throw std::bad_alloc();
    FChunks.push_back({p, size});
    FNext = static_cast<char*>(p);
    FLeft = size;
    FPopulated = FNext;
    if (FNextChunkSize < kLargestChunk) FNextChunkSize *= 2;
  }
  char* p = FNext;
  FNext += need;
  FLeft -= need;
  if (FNext > FPopulated) Populate();
  return p;
}

// Puts the pages in place up to a window beyond the last block handed out,
// in one trip into the kernel (older kernels refuse it: the pages then come
// one by one at the first write, as usual).
void TBlockArena::Populate() {
  char* const end = FNext + FLeft;
  const auto upTo = (reinterpret_cast<std::uintptr_t>(FNext) + kPopulateWindow + kPage - 1) / kPage * kPage;
  char* target = reinterpret_cast<char*>(upTo);
  if (target > end) target = end;
#ifdef MADV_POPULATE_WRITE
  if (target > FPopulated) madvise(FPopulated, static_cast<std::size_t>(target - FPopulated), MADV_POPULATE_WRITE);
#endif
  FPopulated = target;
}

void TBlockArena::Clear() {
  if (FChunked && !FChunks.empty() && FChunks.front().Size == kFirstChunk) {
    const Chunk first = FChunks.front();
    for (std::size_t i = 1; i < FChunks.size(); ++i) munmap(FChunks[i].Base, FChunks[i].Size);
    FChunks.resize(1);
    FNext = static_cast<char*>(first.Base);
    FLeft = first.Size;
    FPopulated = FNext + FLeft;  // its pages were put in place with its first block
    FNextChunkSize = kFirstChunk * 2;
    return;
  }
  Release();
}

void TBlockArena::Release() {
  for (const Chunk& c : FChunks) {
    if (!FChunked)
      ::operator delete(c.Base);
    else
      munmap(c.Base, c.Size);
  }
  FChunks.clear();
  FChunks.shrink_to_fit();
  FNext = nullptr;
  FLeft = 0;
  FPopulated = nullptr;
  FNextChunkSize = 0;
}

}  // namespace lumbra::platform
