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
