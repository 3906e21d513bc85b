#include <cstdlib>  // defines __GLIBC__ where it applies

#include "platform/memory.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace platform {

void release_free_memory() {
#ifdef __GLIBC__
    // glibc keeps freed arenas and the top of the heap mapped; a trim unmaps them.
    malloc_trim(0);
#endif
}

}  // namespace platform
