// A remote-access library for the requester tests. RasDialA answers by the
// entry name: "fail<n>" returns n, anything else connects with handle 7.
// Each call appends a line to the file named by RQ_RAS_RECORD:
// "dial <book>|<entry>|<user>|<password>|<size>|<phone><callback><domain>"
// and "hangup <handle>". Plain C library calls only (see the extension
// module of these tests).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "module_record.h"

namespace {

struct dial_parameters {
    uint32_t size;
    char entry_name[257];
    char phone_number[129];
    char callback_number[129];
    char user_name[257];
    char password[257];
    char domain[16];
};

void append(const char* line) { rq_module_append("RQ_RAS_RECORD", line); }

}  // namespace

extern "C" uint32_t RasDialA(void*, const char* book, void* parameters, uint32_t, void*, void** connection) {
    const dial_parameters* p = static_cast<const dial_parameters*>(parameters);
    char line[2048];
    std::snprintf(line, sizeof line, "dial %s|%s|%s|%s|%u|%s%s%s\n", book ? book : "(null)", p->entry_name,
                  p->user_name, p->password, p->size, p->phone_number, p->callback_number, p->domain);
    append(line);
    if (std::strncmp(p->entry_name, "fail", 4) == 0) return static_cast<uint32_t>(std::atoi(p->entry_name + 4));
    *connection = reinterpret_cast<void*>(static_cast<intptr_t>(7));
    return 0;
}

extern "C" uint32_t RasHangUpA(void* connection) {
    char line[64];
    std::snprintf(line, sizeof line, "hangup %ld\n", static_cast<long>(reinterpret_cast<intptr_t>(connection)));
    append(line);
    return 0;
}
