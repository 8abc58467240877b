// Global operator new and delete on top of malloc and free, for runs under
// AddressSanitizer: the sanitizer's own operator new reports an allocation it
// cannot satisfy and ends the process, where the C++ library's throws
// std::bad_alloc. Preloaded ahead of the sanitizer runtime, these restore the
// throwing behaviour (malloc returns NULL there, allocator_may_return_null=1)
// while every block stays under the sanitizer's allocator and leak checker,
// so that calls failing with std::bad_alloc can be checked for leaks.
#include <cstdlib>
#include <new>

namespace {
void* allocate(std::size_t size) {
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size ? size : 1); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size ? size : 1); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
