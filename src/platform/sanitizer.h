#pragma once
// MORVANE_ADDRESS_SANITIZER: 1 in a build under AddressSanitizer (gcc says
// so by a macro, clang by a feature), else 0.
#if defined(__SANITIZE_ADDRESS__)
#define MORVANE_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MORVANE_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef MORVANE_ADDRESS_SANITIZER
#define MORVANE_ADDRESS_SANITIZER 0
#endif
