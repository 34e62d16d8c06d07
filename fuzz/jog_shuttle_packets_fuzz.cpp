// Blocks of 0 to 80 bytes from the jog-shuttle device's port through the
// device window's parser, with the owner's messages recorded: they are the
// messages of the block's well-formed packets (checked against a plain
// walk of the block), each in its range, and the parser reads nothing past
// the block (the block is an exact heap copy).
#include "fuzz/fuzz_quiet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "tools/cine/cine_controller.h"
#include "tools/cine/jog_shuttle_interface.h"

namespace {

struct sent {
    uint32_t message;
    int32_t first, second;
    bool operator==(const sent& s) const { return message == s.message && first == s.first && second == s.second; }
};

class recording_device : public jog_shuttle_interface_class {
public:
    std::vector<sent> messages;

protected:
    void send_to_owner(port::win::UINT message, int32_t first, int32_t second) override {
        messages.push_back({message, first, second});
    }
};

// The packets of a block as the device defines them.
std::vector<sent> expected(const uint8_t* b, size_t n) {
    std::vector<sent> out;
    size_t p = 0;
    while (p < n) {
        while (p < n && !(b[p] & 0x40)) ++p;
        if (p >= n) break;
        const size_t length = (b[p] & 3) == 3 ? 3 : 2;
        if (n - p < length) break;
        const int32_t key = b[p + 1] & 0x1F;
        const bool ring = key >= 16 && key <= 24;
        if (b[p] == 0x5C && !ring) out.push_back({CINE_JS_KEY_UP, key, 0});
        if (b[p] == 0x40) out.push_back(ring ? sent{CINE_JS_SHUTTLE, key <= 20 ? key - 16 : 20 - key, 0}
                                             : sent{CINE_JS_KEY_DOWN, key, 0});
        if (b[p] == 0x43 && key >= 25 && key <= 27) {
            static const uint32_t wheel[] = {CINE_JS_JOG_WHEEL, CINE_JS_INNER_RING, CINE_JS_OUTER_RING};
            out.push_back({wheel[key - 25], (b[p + 2] & 0x80) ? -1 : 1, b[p + 2] & 0x7F});
        }
        p += length;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    if (size > 80) size = 80;
    std::unique_ptr<uint8_t[]> block(new uint8_t[size ? size : 1]);
    for (size_t i = 0; i < size; ++i) block[i] = data[i];
    recording_device device;
    device.OnDataReceived(size ? block.get() : nullptr, static_cast<int32_t>(size));
    if (!(device.messages == expected(block.get(), size))) std::abort();
    for (const sent& s : device.messages) {
        if (s.message == CINE_JS_SHUTTLE && (s.first < -4 || s.first > 4)) std::abort();
        if ((s.message == CINE_JS_KEY_UP || s.message == CINE_JS_KEY_DOWN) && (s.first < 0 || s.first > 31))
            std::abort();
        if (s.message >= CINE_JS_INNER_RING && s.message <= CINE_JS_JOG_WHEEL &&
            ((s.first != 1 && s.first != -1) || s.second < 0 || s.second > 127))
            std::abort();
    }
    if (device.data_received != 1) std::abort();
    return 0;
}
