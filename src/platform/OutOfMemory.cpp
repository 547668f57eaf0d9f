/*
 * Raises the standard allocation failure through one call that never returns.
 */
#include "platform/OutOfMemory.h"

#include <new>

namespace mira3d::detail {

void ThrowOutOfMemory() { throw std::bad_alloc(); }

}  // namespace mira3d::detail
