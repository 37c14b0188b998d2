#include "platform/Exceptions.h"

namespace lumbra::platform {

void Abort() { throw EAbort(); }

}  // namespace lumbra::platform
