// The message text form from outside, parsed from memory and read from a
// file: whatever was kept is written again, and that text reads back
// without error to a form that writing no longer changes. A read stops at
// the message limit, set low here so that long inputs meet it as a peer
// that never ends its message would.
#include "fuzz/fuzz_quiet.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/norva_file.h"
#include "fuzz/fuzz_file.h"
#include "platform/qvy_object.h"
#include "platform/qvy_status.h"

namespace {

const size_t k_message_limit = 32768;

std::string text_of(const qvy_object_class& o) {
    norva_string_class text;
    o.to_text(text);
    return text.str();
}

// The text written from what was kept must read back whole, and the
// second writing is final (a real that prints as a whole number reads back
// as an integer, so the first may still change once).
void check_rewrite(const qvy_object_class& kept) {
    const std::string first = text_of(kept);
    qvy_object_class again;
    if (again.parse_text(first.data(), static_cast<int32_t>(first.size())) != QVY_OK) std::abort();
    const std::string second = text_of(again);
    qvy_object_class third;
    if (third.parse_text(second.data(), static_cast<int32_t>(second.size())) != QVY_OK) std::abort();
    if (text_of(third) != second) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    static rq_fuzz_file file("/tmp/qvy_text_fuzz." + std::to_string(getpid()));
    static bool limited = setenv("PORT_QVY_MESSAGE_LIMIT", std::to_string(k_message_limit).c_str(), 1) == 0;
    (void)quiet;
    (void)limited;
    if (size > (1u << 16)) return 0;
    const char* text = reinterpret_cast<const char*>(data);
    qvy_object_class parsed;
    int rc = parsed.parse_text(text, static_cast<int32_t>(size));
    if (rc != QVY_OK && rc != QVY_PARSE_ERROR) std::abort();
    check_rewrite(parsed);

    if (!file.write(data, size)) return 0;
    norva_file_class in;
    if (in.open(file.path(), port::crt_o_rdonly, 0) != 0) return 0;
    qvy_object_class read;
    rc = read.read(in);
    if (rc != QVY_OK && rc != QVY_PARSE_ERROR) std::abort();
    if (size > k_message_limit) {
        if (rc != QVY_PARSE_ERROR || read.attribute_count() != 0) std::abort();
        return 0;
    }
    // Bytes are kept with their count: the file reads as the memory did.
    if (text_of(read) != text_of(parsed)) std::abort();
    check_rewrite(read);
    return 0;
}
