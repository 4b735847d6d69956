// A hint to fetch a cache line that a loop will read a little later, where the compiler offers
// one; elsewhere nothing. It never changes a result.
#pragma once

namespace vornic::core {

inline void prefetch(const void* address) {
#if defined(__GNUC__)
    __builtin_prefetch(address);
#else
    (void)address;
#endif
}

}  // namespace vornic::core
