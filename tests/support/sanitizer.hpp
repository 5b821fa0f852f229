// Whether this test build runs under AddressSanitizer or ThreadSanitizer: their
// shadow memory changes what memory and address-space figures mean.
#pragma once

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QVX_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QVX_UNDER_SANITIZER 1
#endif
#endif
#ifndef QVX_UNDER_SANITIZER
#define QVX_UNDER_SANITIZER 0
#endif
