// Whether the tests run under AddressSanitizer, which reserves far more
// address space than it maps and keeps its own allocator: a test that
// limits the address space or preloads an allocator cannot work under it.
#ifndef TESTS_ADDRESS_SANITIZER_H
#define TESTS_ADDRESS_SANITIZER_H

#if defined(__SANITIZE_ADDRESS__)
#define UNDER_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UNDER_ADDRESS_SANITIZER 1
#endif
#endif

#ifdef UNDER_ADDRESS_SANITIZER
constexpr bool under_address_sanitizer = true;
#else
constexpr bool under_address_sanitizer = false;
#endif

#endif
