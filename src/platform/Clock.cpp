// Clock.cpp — the 32-bit millisecond tick count and the tick source tests
// may put in its place (see Clock.h).
#include "platform/Clock.h"

#include <chrono>

namespace lumbra::platform {

namespace {

std::uint32_t SystemTicks() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

TickSource gSource = &SystemTicks;

}  // namespace

std::uint32_t GetTickCount() { return gSource(); }

void SetTickSource(TickSource Source) { gSource = Source ? Source : &SystemTicks; }

}  // namespace lumbra::platform
