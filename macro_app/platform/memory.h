#pragma once

namespace platform {

// Hands memory the allocator keeps after large frees back to the system, so that the resident
// size follows what the program holds. Cheap enough to call after a user's action.
void release_free_memory();

}  // namespace platform
