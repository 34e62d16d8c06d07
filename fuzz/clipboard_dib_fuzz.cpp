// Arbitrary blocks put on the clipboard as bitmaps: a block the check lets
// through must hold every byte its header claims, which the target then
// reads to the end (the rows a receiver would read); a refused one leaves
// the clipboard empty and stays the caller's.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "port/core/port_log.h"
#include "port/ole/clipboard.h"

using namespace port::win;

namespace {

void no_log(port::log_level, const char*) {}

// What the header says the block holds, counted as a receiver would.
uint64_t claimed_bytes(const uint8_t* p) {
    BITMAPINFOHEADER h;
    std::memcpy(&h, p, sizeof h);
    uint64_t colours = h.biClrUsed ? h.biClrUsed : h.biBitCount <= 8 ? (1u << h.biBitCount) : 0;
    uint64_t masks = h.biCompression == BI_BITFIELDS && h.biSize == sizeof h ? 12 : 0;
    uint64_t height = h.biHeight < 0 ? -static_cast<int64_t>(h.biHeight) : h.biHeight;
    uint64_t stride = ((static_cast<uint64_t>(h.biWidth) * h.biBitCount + 31) / 32) * 4;
    return h.biSize + masks + colours * 4 + stride * height;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (port::set_log_hook(no_log), OpenClipboard(HWND()) != FALSE);
    if (!ready) std::abort();
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    if (!block) return 0;
    void* p = GlobalLock(block);
    if (size) std::memcpy(p, data, size);
    GlobalUnlock(block);
    if (!SetClipboardData(CF_DIB, block)) {
        if (IsClipboardFormatAvailable(CF_DIB)) std::abort();
        if (GlobalFree(block)) std::abort();
        return 0;
    }
    HGLOBAL held = GetClipboardData(CF_DIB);
    const auto* bytes = static_cast<const volatile uint8_t*>(GlobalLock(held));
    uint64_t claimed = claimed_bytes(const_cast<const uint8_t*>(bytes));
    if (claimed > GlobalSize(held)) std::abort();
    uint8_t sum = 0;
    for (uint64_t i = 0; i < claimed; ++i) sum ^= bytes[i];
    (void)sum;
    GlobalUnlock(held);
    EmptyClipboard();
    return 0;
}
