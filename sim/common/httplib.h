#pragma once

// cpp-httplib with HTTPS. The library is prebuilt with OpenSSL support; the define must
// match it (pkg-config passes it too).
#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#include <httplib.h>
