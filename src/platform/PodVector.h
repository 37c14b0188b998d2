// TPodVector: a growable array of trivially copyable values for lists that
// grow large (a record cache's record list and text positions). Unlike
// std::vector it grows in place: from ResizeBlock's large size on, the pages
// are mapped by the system and remapped when the array grows, so growing
// copies no bytes and touches only the pages that are new.
#pragma once

#include <cstddef>
#include <cstring>
#include <type_traits>

namespace lumbra::platform {

// Resizes a block from OldBytes to NewBytes (0 frees it and returns
// nullptr), keeping the first min(OldBytes, NewBytes) bytes. Blocks below
// 256 KiB come from malloc, larger ones are mapped pages. Block must have
// come from this function with OldBytes as its size (nullptr with 0 for a
// new block). Throws std::bad_alloc when the memory is not there. ZeroFrom,
// when given, receives an offset from which the new block's bytes are known
// to be zero (fresh pages from the system); NewBytes when none are.
void* ResizeBlock(void* Block, std::size_t OldBytes, std::size_t NewBytes, std::size_t* ZeroFrom = nullptr);

template <typename T>
class TPodVector {
  static_assert(std::is_trivially_copyable_v<T>, "TPodVector moves its values as bytes");

 public:
  TPodVector() = default;
  TPodVector(const TPodVector&) = delete;
  TPodVector& operator=(const TPodVector&) = delete;
  ~TPodVector() { ResizeBlock(FData, FCapacity * sizeof(T), 0); }

  std::size_t size() const { return FSize; }
  std::size_t capacity() const { return FCapacity; }
  bool empty() const { return FSize == 0; }
  T* data() { return FData; }
  const T* data() const { return FData; }
  T& operator[](std::size_t Index) { return FData[Index]; }
  const T& operator[](std::size_t Index) const { return FData[Index]; }
  T* begin() { return FData; }
  T* end() { return FData + FSize; }
  const T* begin() const { return FData; }
  const T* end() const { return FData + FSize; }

  void reserve(std::size_t Capacity) {
    if (Capacity > FCapacity) Reallocate(Capacity);
  }
  // Grows to exactly Size elements when the capacity is short (the caller
  // keeps its own growth rule), filling the new ones with Fill.
  void resize(std::size_t Size, const T& Fill = T()) {
    const T fill = Fill;
    if (Size > FCapacity) Reallocate(Size);
    for (std::size_t i = FSize; i < Size; ++i) FData[i] = fill;
    FSize = Size;
  }
  // The same with every new element's bytes zero (a null pointer, 0): only
  // the part that did not come as fresh zeroed pages is cleared, so growing
  // a large list does not write its new pages ahead of their use.
  void resize_zeroed(std::size_t Size) {
    std::size_t zeroFrom = Size * sizeof(T);
    if (Size > FCapacity) zeroFrom = Reallocate(Size);
    const std::size_t from = FSize * sizeof(T), to = Size * sizeof(T) < zeroFrom ? Size * sizeof(T) : zeroFrom;
    if (to > from) std::memset(reinterpret_cast<char*>(FData) + from, 0, to - from);
    FSize = Size;
  }
  void push_back(const T& Value) {
    if (FSize == FCapacity) {
      const T value = Value;  // Value may live in the block that moves
      Reallocate(FCapacity < 8 ? 16 : FCapacity * 2);
      FData[FSize++] = value;
      return;
    }
    FData[FSize++] = Value;
  }
  void pop_back() { --FSize; }
  void clear() { FSize = 0; }
  void shrink_to_fit() {
    if (FCapacity != FSize) Reallocate(FSize);
  }

 private:
  // Returns the offset from which the new block is known to be zero.
  std::size_t Reallocate(std::size_t Capacity) {
    std::size_t zeroFrom = 0;
    FData = static_cast<T*>(ResizeBlock(FData, FCapacity * sizeof(T), Capacity * sizeof(T), &zeroFrom));
    FCapacity = Capacity;
    return zeroFrom;
  }

  T* FData = nullptr;
  std::size_t FSize = 0;
  std::size_t FCapacity = 0;
};

}  // namespace lumbra::platform
