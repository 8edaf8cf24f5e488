#pragma once

#include <cstddef>

// Memory for `bytes`, on large pages where it is large (tens of megabytes written once
// per run fault in 512 times less often); released with std::free. Throws
// std::bad_alloc when there is none.
void* allocate_large_pages(size_t bytes);
