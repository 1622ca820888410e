#pragma once
// In a build with LeakSanitizer: checks for leaks now, once, in place of the check at exit.
// At exit the toolkit and the GL driver take themselves apart (threads ending, libraries
// unloading) while the check stops the process, and its tracer has been seen to crash there;
// before that, everything is still whole and at rest. In other builds it does nothing.
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define QUINTARRA_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define QUINTARRA_LEAK_CHECK 1
#endif
#endif

inline void CheckForLeaksNow() {
#ifdef QUINTARRA_LEAK_CHECK
    __lsan_do_leak_check();
#endif
}
