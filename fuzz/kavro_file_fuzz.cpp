// Seek and read sequences from outside over a remote file served from
// memory by the in-test file server: every read gives the file's own bytes
// at the position the seek rules give, whatever the buffer size.
#include "fuzz/fuzz_quiet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>

#include "platform/norva_kavro_file.h"
#include "tests/platform/support/kavro_server.h"

namespace {

const size_t file_size = 300000;

const std::string& contents() {
    static const std::string bytes = [] {
        std::string s(file_size, '\0');
        std::mt19937 gen(47);
        for (auto& c : s) c = static_cast<char>(gen());
        return s;
    }();
    return bytes;
}

int32_t word(const uint8_t* p) { return static_cast<int32_t>((uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2]); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    static std::unique_ptr<rq_kavro_server> server = [] {
        std::unique_ptr<rq_kavro_server> s(new rq_kavro_server("/nonexistent"));
        s->add_memory_file("f.dcm", contents());
        s->set_data_piece(70000);
        return s;
    }();
    static norva_ref_ptr<norva_kavro_client_class> client = [] {
        norva_ref_ptr<norva_kavro_client_class> c(new norva_kavro_client_class());
        if (c->connect("127.0.0.1", static_cast<uint16_t>(server->port())) != 0) std::abort();
        return c;
    }();
    (void)quiet;
    if (size < 6 || size > 4096) return 0;
    const std::string& bytes = contents();
    norva_ref_ptr<norva_kavro_file_class> f(new norva_kavro_file_class(client.get()));
    // The buffer size and the start offset from the first six bytes.
    f->tickle(KAVRO_OPTION_BUFFER_SIZE, word(data) % 400000);
    int64_t position = word(data + 3) % (file_size + 1000);
    f->tickle(KAVRO_OPTION_START_OFFSET, static_cast<int32_t>(position));
    if (f->open("f.dcm", 0, 0) != 0) std::abort();
    std::string out;
    for (size_t at = 6; at + 4 <= size; at += 4) {
        const uint8_t op = data[at];
        const int32_t value = word(data + at + 1);
        if (op % 4 == 0) {
            // Seek: the origin from the operation, the offset signed.
            const int32_t origin = (op >> 2) % 3;
            const int64_t offset = static_cast<int64_t>(value) - (1 << 22);
            const int64_t base = origin == 0 ? 0 : origin == 1 ? position : static_cast<int64_t>(file_size);
            int64_t expect = base + offset;
            if (expect < 0) expect = 0;
            if (expect > static_cast<int64_t>(file_size)) expect = static_cast<int64_t>(file_size);
            if (f->lseek(offset, origin) != expect) std::abort();
            position = expect;
        } else {
            const int32_t n = value % 250000;
            out.assign(static_cast<size_t>(n), '\0');
            const int32_t got = (op % 4 == 3) ? f->actual_read(&out[0], n) : f->read(&out[0], n);
            const int64_t left = position < static_cast<int64_t>(file_size) ? static_cast<int64_t>(file_size) - position : 0;
            if (got != static_cast<int32_t>(std::min<int64_t>(n, left))) std::abort();
            // A start offset may lie past the end, where nothing is read.
            if (got > 0 &&
                out.compare(0, static_cast<size_t>(got), bytes, static_cast<size_t>(position), static_cast<size_t>(got)) != 0)
                std::abort();
            position += got;
        }
    }
    if (f->close() != 0) std::abort();
    return 0;
}
