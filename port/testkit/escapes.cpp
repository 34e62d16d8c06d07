/*
 * Installs a responder for display escapes on construction and clears it on destruction, so the
 * blits sent in between pile up in one list for the test to read.
 */
#include "port/testkit/escapes.h"

#include <algorithm>
#include <utility>

namespace port {
namespace test {

escape_card::escape_card(std::string technology, int blit_answer)
    : technology_(std::move(technology)), blit_answer_(blit_answer) {
    // The lambda holds a raw this, so the destructor must clear it before the members go.
    escape_responder_set([this](win::HDC dc, int escape, int in_size, const char* in, int out_size, char* out) {
        if (escape == 20) {
            if (technology_.empty() || !out || out_size <= 0) return 0;
            // One byte stays for the terminator: a 4-byte buffer gets 3 characters.
            size_t n = std::min(technology_.size(), static_cast<size_t>(out_size - 1));
            std::memcpy(out, technology_.data(), n);
            out[n] = '\0';
            return 1;
        }
        if (escape == 317) {
            blit b;
            b.dc = dc;
            if (in && in_size > 0) b.record.assign(in, in + in_size);
            blits_.push_back(std::move(b));
            return blit_answer_;
        }
        return 0;
    });
}

escape_card::~escape_card() { escape_responder_set(nullptr); }

}  // namespace test
}  // namespace port
