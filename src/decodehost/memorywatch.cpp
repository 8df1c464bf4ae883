// mvndecode's allocator, mappings and thread start: the C library's own, but
// each failure for want of memory is told to the job at hand first
// (NoteWorkerMemoryFailure, platform/childworker.h). A library may make
// anything of such a failure: MagickCore's SVG reader gives no picture and no
// error when libxml2 cannot allocate its parser, OpenMP's runtime ends the
// process when a thread's stack cannot be mapped, GLib aborts. The job then
// fails for want of memory, as it did, not as a damaged file or a crash, and
// whichever allocation the limit meets first, the job fails the same way.
// Definitions in the program come before the C library's for every library
// the host loads. (Not in sanitized builds: the address sanitizer's allocator
// is its own.)
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <sys/mman.h>

#include <cstddef>

#include "platform/childworker.h"

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void* __libc_valloc(size_t size);
void* __libc_pvalloc(size_t size);
}

namespace {

// The block, with a failure told when none came for a request of bytes.
void* Told(void* block, bool asked) {
  if (!block && asked) NoteWorkerMemoryFailure();
  return block;
}

using TThreadStart = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
using TMap = void* (*)(void*, size_t, int, int, int, off_t);

}  // namespace

extern "C" {

void* malloc(size_t size) noexcept { return Told(__libc_malloc(size), true); }
void* calloc(size_t count, size_t size) noexcept { return Told(__libc_calloc(count, size), count && size); }
// No block for no bytes frees the block: that is no failure.
void* realloc(void* block, size_t size) noexcept { return Told(__libc_realloc(block, size), size || !block); }
void* reallocarray(void* block, size_t count, size_t size) noexcept {
  size_t bytes = 0;
  if (__builtin_mul_overflow(count, size, &bytes)) {
    NoteWorkerMemoryFailure();
    errno = ENOMEM;
    return nullptr;
  }
  return realloc(block, bytes);
}
void* memalign(size_t alignment, size_t size) noexcept { return Told(__libc_memalign(alignment, size), true); }
void* aligned_alloc(size_t alignment, size_t size) noexcept { return Told(__libc_memalign(alignment, size), true); }
void* valloc(size_t size) noexcept { return Told(__libc_valloc(size), true); }
void* pvalloc(size_t size) noexcept { return Told(__libc_pvalloc(size), true); }

int posix_memalign(void** block, size_t alignment, size_t size) noexcept {
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0 || alignment == 0) return EINVAL;
  const int saved = errno;
  void* p = Told(__libc_memalign(alignment, size), true);
  if (!p) return ENOMEM;
  errno = saved;
  *block = p;
  return 0;
}

void* mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) noexcept {
  static const auto next = reinterpret_cast<TMap>(::dlsym(RTLD_NEXT, "mmap"));
  if (!next) {
    errno = ENOMEM;
    return MAP_FAILED;
  }
  void* r = next(address, length, protection, flags, fd, offset);
  if (r == MAP_FAILED && errno == ENOMEM) NoteWorkerMemoryFailure();
  return r;
}
void* mmap64(void* address, size_t length, int protection, int flags, int fd, off_t offset) noexcept {
  return mmap(address, length, protection, flags, fd, offset);
}

// A thread whose stack cannot be mapped, or that the system will not start
// (EAGAIN), is memory that ran out.
int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*), void* argument) {
  static const auto next = reinterpret_cast<TThreadStart>(::dlsym(RTLD_NEXT, "pthread_create"));
  const int r = next ? next(thread, attributes, start, argument) : EAGAIN;
  if (r == EAGAIN || r == ENOMEM) NoteWorkerMemoryFailure();
  return r;
}

}  // extern "C"
