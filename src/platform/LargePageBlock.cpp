#include "platform/LargePageBlock.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace lumbra::platform {

namespace {
constexpr std::size_t kLine = 64;
constexpr std::size_t kHugePage = std::size_t{2} << 20;
}  // namespace

void TLargePageBlock::Release() {
#if defined(__linux__)
  if (FMapped) munmap(FData, FMapped);
#endif
  if (!FMapped) std::free(FData);
  FData = nullptr;
  FSize = 0;
  FMapped = 0;
}

void* TLargePageBlock::Reset(std::size_t Bytes) {
  Release();
  if (Bytes == 0) return nullptr;
#if defined(__linux__)
  if (Bytes >= kHugePage) {
    // Mapped with room to spare, the part before the first 2 MiB boundary
    // and the part after the block given back.
    const std::size_t length = (Bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* raw = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
    if (aligned > start) munmap(raw, aligned - start);
    const std::size_t tail = start + length + kHugePage - (aligned + length);
    if (tail > 0) munmap(reinterpret_cast<void*>(aligned + length), tail);
    FData = reinterpret_cast<void*>(aligned);
    FMapped = length;
    FSize = Bytes;
    // Only advice: without huge pages the block works all the same.
    madvise(FData, length, MADV_HUGEPAGE);
    return FData;
  }
#endif
  const std::size_t length = (Bytes + kLine - 1) / kLine * kLine;
  FData = std::aligned_alloc(kLine, length);
  if (!FData) throw std::bad_alloc();
  std::memset(FData, 0, length);
  FSize = Bytes;
  return FData;
}

}  // namespace lumbra::platform
