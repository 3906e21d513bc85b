#include "memory.h"

#include <cstdlib>  // defines __GLIBC__ where it applies

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace platform {

void release_free_memory() {
#ifdef __GLIBC__
    // glibc keeps freed arenas and the top of the heap mapped; a trim unmaps them.
    malloc_trim(0);
#endif
    // The Windows heap decommits large free blocks on its own.
}

}  // namespace platform
