// mvndecode's allocator, mappings, thread start and library loading: the C
// library's own, but each failure for want of memory is told to the job at
// hand first (NoteWorkerMemoryFailure, platform/childworker.h). A library
// may make anything of such a failure: MagickCore's SVG reader gives no
// picture and no error when libxml2 cannot allocate its parser, and a file
// not found when its MVG coder cannot be loaded; OpenMP's runtime ends the
// process when a thread's stack cannot be mapped; GLib aborts. The job then
// fails for want of memory, as it did, not as a damaged file or a crash, and
// whichever allocation the limit meets first, the job fails the same way.
// Definitions in the program come before the C library's for every library
// the host loads (none of which names a search path of its own, so a name
// dlopen searches for is found as before). Not in sanitized builds: the
// address sanitizer's allocator is its own.
#include <dlfcn.h>
#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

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

// The C library's own calls, found once, together: a look-up clears what
// dlerror says, which must outlive a failed dlopen.
struct TNext {
  void* (*Map)(void*, size_t, int, int, int, off_t) = nullptr;
  void* (*Open)(const char*, int) = nullptr;
  int (*ThreadStart)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) = nullptr;
};

const TNext& Next() {
  static const TNext next = [] {
    TNext n;
    n.Map = reinterpret_cast<decltype(n.Map)>(::dlsym(RTLD_NEXT, "mmap"));
    n.Open = reinterpret_cast<decltype(n.Open)>(::dlsym(RTLD_NEXT, "dlopen"));
    n.ThreadStart = reinterpret_cast<decltype(n.ThreadStart)>(::dlsym(RTLD_NEXT, "pthread_create"));
    return n;
  }();
  return next;
}

// Bytes the loader maps in one piece for the library in file (from the
// first of its loadable segments to the end of the last); 0 when it is no
// 64-bit library.
size_t LoadSpan(const char* file) {
  const int fd = ::open(file, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  Elf64_Ehdr header;
  uint64_t low = UINT64_MAX, high = 0;
  if (::pread(fd, &header, sizeof header, 0) == ssize_t(sizeof header) &&
      std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 && header.e_ident[EI_CLASS] == ELFCLASS64 &&
      header.e_phentsize == sizeof(Elf64_Phdr) && header.e_phnum <= 128) {
    const uint64_t page = uint64_t(::sysconf(_SC_PAGESIZE));
    for (uint64_t i = 0; i < header.e_phnum; ++i) {
      Elf64_Phdr segment;
      if (::pread(fd, &segment, sizeof segment, off_t(header.e_phoff + i * sizeof segment)) != ssize_t(sizeof segment))
        break;
      if (segment.p_type != PT_LOAD || segment.p_memsz > (uint64_t(1) << 40)) continue;
      low = std::min(low, segment.p_vaddr & ~(page - 1));
      high = std::max(high, segment.p_vaddr + segment.p_memsz);
    }
  }
  ::close(fd);
  return low < high && high - low < (uint64_t(1) << 40) ? size_t(high - low) : 0;
}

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
  if (!Next().Map) {
    errno = ENOMEM;
    return MAP_FAILED;
  }
  void* r = Next().Map(address, length, protection, flags, fd, offset);
  if (r == MAP_FAILED && errno == ENOMEM) NoteWorkerMemoryFailure();
  return r;
}
void* mmap64(void* address, size_t length, int protection, int flags, int fd, off_t offset) noexcept {
  return mmap(address, length, protection, flags, fd, offset);
}

// The loader maps a library by calls of its own, unseen here: when a library
// named by its path does not load, a mapping of its span that is refused as
// well (and so told) says that memory ran out. (A name the loader searches
// for, and a library's dependencies, go untold.)
void* dlopen(const char* file, int mode) noexcept {
  void* library = Next().Open ? Next().Open(file, mode) : nullptr;
  if (!library && file && std::strchr(file, '/'))
    if (const size_t span = LoadSpan(file)) {
      void* room = mmap(nullptr, span, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
      if (room != MAP_FAILED) ::munmap(room, span);
    }
  return library;
}

// A thread whose stack cannot be mapped, or that the system will not start
// (EAGAIN), is memory that ran out.
int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*), void* argument) {
  const int r = Next().ThreadStart ? Next().ThreadStart(thread, attributes, start, argument) : EAGAIN;
  if (r == EAGAIN || r == ENOMEM) NoteWorkerMemoryFailure();
  return r;
}

}  // extern "C"
