#pragma once

#include <cstddef>

namespace graphics {

// Picture-sized buffers from malloc and calloc: the memory comes straight from the system
// and is not yet touched. Asking for large pages over the whole 2 MB stretches inside it
// before the first write makes filling it take about 512 times fewer page faults, which
// on some machines cost more than the pixel work itself. Smaller buffers are left alone.
// Free the memory with std::free as usual.
void* mallocLargePages(size_t bytes);
void* callocLargePages(size_t bytes);

// The same advice for memory already allocated but not yet written.
void adviseLargePages(void* memory, size_t bytes);

} // namespace graphics
