// A stand-in of the site's message-id library: ids counted from one, a
// fixed issuer. Built a second time without the issuer's entry point.
#include <cstdio>

extern "C" int qvy_generate_uid(char* buffer, int size) {
    static int count = 0;
    std::snprintf(buffer, static_cast<size_t>(size), "9.8.7.%d", ++count);
    return 0;
}

#ifndef QVYID32_WITHOUT_ISSUER
extern "C" const char* qvy_get_uid_issuer_name() { return "test issuer"; }
#endif
