// Test kit: a stand-in card driver that answers display escapes for a
// scope: the technology query (20) with a text, and the direct blit (317)
// with a chosen answer, recording each blit record it was sent.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "port/gdi/escape_responder.h"
#include "port/gdi/gdi.h"

namespace port {
namespace test {

class escape_card {
public:
    struct blit {
        std::vector<uint8_t> record;  // the bytes sent
        win::HDC dc;
        // The record's 32-bit field i (0 to 9).
        int32_t field(int i) const {
            int32_t v = 0;
            if (record.size() >= static_cast<size_t>(i + 1) * 4) std::memcpy(&v, record.data() + i * 4, 4);
            return v;
        }
    };
    // technology empty: the query answers 0 (not supported).
    escape_card(std::string technology, int blit_answer);
    ~escape_card();
    escape_card(const escape_card&) = delete;
    escape_card& operator=(const escape_card&) = delete;
    const std::vector<blit>& blits() const { return blits_; }

private:
    std::string technology_;
    int blit_answer_;
    std::vector<blit> blits_;
};

}  // namespace test
}  // namespace port
