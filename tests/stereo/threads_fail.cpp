// Preloaded into the stereo program by its tests: no thread can start, as
// under a process limit or an address space too small for another stack.
// Every pthread_create fails with EAGAIN, the C++ library's for std::thread
// and those of the thread pools inside the libraries the program uses.
#include <cerrno>
#include <pthread.h>

extern "C" int pthread_create(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*)
{
    return EAGAIN;
}
