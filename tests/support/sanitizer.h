// RQ_UNDER_ASAN is defined when the address sanitizer is built in, whichever
// compiler says so in its own way.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define RQ_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RQ_UNDER_ASAN 1
#endif
#endif

// RQ_UNDER_TSAN likewise for the thread sanitizer (scripts/tsan.sh).
#if defined(__SANITIZE_THREAD__)
#define RQ_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define RQ_UNDER_TSAN 1
#endif
#endif
