// The millisecond tick count: 32 bits, wrapping about every 49.7 days, like
// the operating system's tick counter. Tests replace the tick source.
#pragma once

#include <cstdint>

namespace lumbra::platform {

using TickSource = std::uint32_t (*)();

std::uint32_t GetTickCount();

// Replaces the tick source; nullptr restores the monotonic system clock.
void SetTickSource(TickSource Source);

}  // namespace lumbra::platform
