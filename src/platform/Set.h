// A small set of enumeration values (up to 64 members), the shape of the
// component set's option sets: Contains, Include, Exclude, initializer lists.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace lumbra::platform {

template <typename E>
class Set {
 public:
  constexpr Set() = default;
  constexpr Set(std::initializer_list<E> items) {
    for (E e : items) Include(e);
  }

  constexpr bool Contains(E e) const { return (FBits & Bit(e)) != 0; }
  constexpr Set& Include(E e) {
    FBits |= Bit(e);
    return *this;
  }
  constexpr Set& Exclude(E e) {
    FBits &= ~Bit(e);
    return *this;
  }
  constexpr bool Empty() const { return FBits == 0; }
  constexpr std::uint64_t Bits() const { return FBits; }

  constexpr Set operator+(Set o) const {
    Set r;
    r.FBits = FBits | o.FBits;
    return r;
  }
  constexpr Set operator-(Set o) const {
    Set r;
    r.FBits = FBits & ~o.FBits;
    return r;
  }
  constexpr Set operator*(Set o) const {
    Set r;
    r.FBits = FBits & o.FBits;
    return r;
  }
  constexpr bool operator==(const Set&) const = default;

 private:
  static constexpr std::uint64_t Bit(E e) { return std::uint64_t{1} << static_cast<unsigned>(e); }
  std::uint64_t FBits = 0;
};

}  // namespace lumbra::platform
