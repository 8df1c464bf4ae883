#pragma once
// Fresh memory in the system's large pages. A block's 4 KiB pages each cost
// a trap into the system on their first write, and under a hypervisor that
// keeps its own tables of the pages an exit as well: the view's drawing
// buffer of a maximised window took a thousand of them at the first paint.
// A block advised here is given 2 MiB pages on its first writes (one trap
// for each), where the system allows them for memory so advised
// (transparent huge pages "madvise" or "always"); elsewhere nothing
// changes. Called by the view for its drawing buffer and the PNG writer for
// its buffers, right after the allocation and before the first write:
//
//   uint8_t* block = ...malloc(size);  AdviseLargePages(block, size);
#include <cstddef>

// Advises the whole 2 MiB pages inside [block, block + size) (none for a
// block under 2 MiB): a page the block shares with other memory is left as
// it is, so that no other allocation's memory changes.
void AdviseLargePages(void* block, size_t size);
