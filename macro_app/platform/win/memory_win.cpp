#include "platform/memory.h"

namespace platform {

// The Windows heap decommits large free blocks on its own.
void release_free_memory() {}

}  // namespace platform
