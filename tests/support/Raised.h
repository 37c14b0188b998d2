// The message of the database error an action raises, for tests that check
// the exact text a component reports.
#pragma once

#include <functional>
#include <string>

#include "platform/Exceptions.h"

namespace lumbra::test {

// The message of the database error Action raises; "" when it returns.
inline std::string RaisedBy(const std::function<void()>& Action) {
  try {
    Action();
  } catch (const platform::EDatabaseError& e) {
    return e.what();
  }
  return "";
}

}  // namespace lumbra::test
