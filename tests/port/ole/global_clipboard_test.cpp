// Global memory blocks and the clipboard store: addresses that stay put,
// the lock count, holders that refuse frees, the store taking and freeing
// blocks, the bitmap check, and every refusal with its last error.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "port/core/handles.h"
#include "port/core/last_error.h"
#include "port/ole/clipboard.h"
#include "port/testkit/image.h"
#include "port/ui/backend.h"
#include "tests/port/support/port_log_capture.h"

namespace {

using namespace port::win;
using port_test::port_log_capture;

// Checks how global blocks and the clipboard store pass ownership between them. A block starts as
// the caller's; a successful SetClipboardData gives it to the store, which then refuses a caller's
// free or resize and frees the block itself when its format is replaced or the clipboard is
// emptied. A refused set leaves the block with the caller. The clipboard and its offer count
// outlast a single test, so each test leaves the clipboard closed and compares counts with a
// starting value. Last errors are read straight after the call they belong to, before a helper can
// change them.
HGLOBAL block_with(const void* bytes, size_t n, UINT flags = GMEM_MOVEABLE) {
    HGLOBAL h = GlobalAlloc(flags, n);
    void* p = GlobalLock(h);
    if (p && n) std::memcpy(p, bytes, n);
    GlobalUnlock(h);
    return h;
}

// The lock is paired with an unlock, so the count ends as it began and a block held by the store
// can be read too. A freed handle has size 0 and gives an empty vector. The calls in here may set
// the last error, so check that first.
std::vector<uint8_t> bytes_of(HGLOBAL h) {
    std::vector<uint8_t> out(GlobalSize(h));
    const void* p = GlobalLock(h);
    if (p && !out.empty()) std::memcpy(out.data(), p, out.size());
    GlobalUnlock(h);
    return out;
}

// A device-independent bitmap in one block: header, colours, rows.
std::vector<uint8_t> dib(int32_t width, int32_t height, uint16_t bpp, uint32_t colours_used = 0, int trim = 0) {
    BITMAPINFOHEADER h{sizeof(BITMAPINFOHEADER), width, height, 1, bpp, BI_RGB, 0, 0, 0, colours_used, 0};
    // An explicit count wins; otherwise depths up to 8 bits get a full table, 256 entries at 8
    // bits, and deeper ones get none.
    size_t colours = colours_used ? colours_used : bpp <= 8 ? (1u << bpp) : 0;
    // Rows are padded to four bytes: width 3 at 24 bits is 72 bits, (72 + 31) / 32 = 3 words, so
    // 12 bytes a row and 24 for two rows. A negative height marks top-down rows and takes the same
    // room.
    size_t rows = ((static_cast<size_t>(width) * bpp + 31) / 32) * 4 * static_cast<size_t>(height < 0 ? -height : height);
    // The trim comes off the end while the header still promises the full size, which makes a
    // block that is too short.
    std::vector<uint8_t> out(sizeof h + colours * 4 + rows - trim, 0x5A);
    std::memcpy(out.data(), &h, sizeof h);
    return out;
}

// Opens the clipboard for a test and empties it on the way out.
struct open_clipboard {
    open_clipboard() {
        EXPECT_TRUE(OpenClipboard(HWND()));
        // Clears what an earlier test may have left, so only formats set in this test are seen.
        EXPECT_TRUE(EmptyClipboard());
    }
    // Emptying has to come before closing, because EmptyClipboard is refused once the clipboard is
    // shut. A test that closes it midway must open it again before this runs.
    ~open_clipboard() {
        EmptyClipboard();
        CloseClipboard();
    }
};

TEST(global_memory, an_address_stays_good_after_unlock_until_the_block_goes) {
    port::test::gdi_object_guard guard;
    const char text[] = "12345";
    // The size leaves out the text's own zero, so the zero that ends the string below has to come
    // from the byte just past the block's 5.
    HGLOBAL h = block_with(text, sizeof text - 1, GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_DDESHARE);
    ASSERT_TRUE(h);
    EXPECT_EQ(GlobalSize(h), 5u);
    const char* first = static_cast<const char*>(GlobalLock(h));
    // False has two meanings here: the count reached zero, or the call failed. Only the last error
    // tells them apart.
    EXPECT_FALSE(GlobalUnlock(h));
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    // Other blocks come and go; the text is where it was and ends in a zero.
    std::vector<HGLOBAL> others;
    // This churn would be likely to overwrite the text if unlocking had released or moved its
    // memory.
    for (int i = 0; i < 100; ++i) others.push_back(GlobalAlloc(GMEM_FIXED, 1000));
    for (HGLOBAL o : others) EXPECT_FALSE(GlobalFree(o));
    EXPECT_STREQ(first, "12345");
    // Two locks make the count 2, so the first unlock answers true with 1 left, the second false
    // at 0, and the third fails as not locked.
    EXPECT_EQ(GlobalLock(h), first);
    EXPECT_EQ(GlobalLock(h), first);
    EXPECT_TRUE(GlobalUnlock(h));
    EXPECT_FALSE(GlobalUnlock(h));
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_FALSE(GlobalUnlock(h));
    EXPECT_EQ(GetLastError(), ERROR_NOT_LOCKED);
    // GlobalFree answers a null handle on success and the handle itself on failure, the reverse of
    // most calls here.
    EXPECT_EQ(GlobalFree(h), HGLOBAL());
    EXPECT_EQ(guard.leaks(), "");
}

TEST(global_memory, reallocation_keeps_the_bytes_and_a_locked_block_in_place) {
    std::vector<uint8_t> pattern(100);
    // Values run from 1 to 100 with no zero among them, so kept bytes can't be mistaken for zero
    // fill.
    for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<uint8_t>(i + 1);
    HGLOBAL h = block_with(pattern.data(), pattern.size());
    // Unlocked, it may move; the bytes come along and what is new is zero.
    ASSERT_EQ(GlobalReAlloc(h, 100000, GMEM_MOVEABLE), h);
    std::vector<uint8_t> grown = bytes_of(h);
    ASSERT_EQ(grown.size(), 100000u);
    EXPECT_TRUE(std::equal(pattern.begin(), pattern.end(), grown.begin()));
    EXPECT_TRUE(std::all_of(grown.begin() + 100, grown.end(), [](uint8_t b) { return b == 0; }));
    // Locked, it shrinks and grows back within its room, never moving.
    uint8_t* at = static_cast<uint8_t*>(GlobalLock(h));
    // The block has had room for 100000 bytes since the first resize, so 10 and then 50 both fit
    // without a move.
    ASSERT_EQ(GlobalReAlloc(h, 10, GMEM_MOVEABLE), h);
    ASSERT_EQ(GlobalReAlloc(h, 50, GMEM_MOVEABLE), h);
    EXPECT_EQ(GlobalLock(h), at);
    EXPECT_EQ(at[9], 10);
    // This byte held 11 before the cut to 10, so the zero must have been written by the resizing.
    EXPECT_EQ(at[10], 0) << "bytes cut off come back as zero";
    EXPECT_EQ(at[50], 0) << "a zero past the size";
    // 200000 is beyond the block's room and would need a move, which the lock forbids. The failure
    // must leave the size at 50.
    EXPECT_EQ(GlobalReAlloc(h, 200000, GMEM_MOVEABLE), HGLOBAL());
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(GlobalSize(h), 50u);
    // Two unlocks match the two locks taken since the resize to 100000.
    GlobalUnlock(h);
    GlobalUnlock(h);
    EXPECT_FALSE(GlobalFree(h));
}

TEST(global_memory, blocks_are_made_and_freed_from_many_threads) {
    port::test::gdi_object_guard guard;
    std::vector<std::thread> threads;
    std::atomic<int> bad{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &bad] {
            for (int i = 0; i < 2000; ++i) {
                // Sizes run from 16 to 79 bytes, so the threads keep asking for differing small
                // blocks at once.
                HGLOBAL h = GlobalAlloc(GHND, 16 + i % 64);
                auto* p = static_cast<uint8_t*>(GlobalLock(h));
                if (!p) {
                    ++bad;
                    continue;
                }
                std::memset(p, t, GlobalSize(h));
                // The last byte shows whether another thread wrote into this block; the byte past
                // the size must still be the closing zero after a fill of the whole size.
                if (p[GlobalSize(h) - 1] != t || p[GlobalSize(h)] != 0) ++bad;
                GlobalUnlock(h);
                if (GlobalFree(h)) ++bad;
            }
        });
    }
    // The threads hold a reference to the counter, so all must end before it is read or goes away.
    for (auto& th : threads) th.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(guard.leaks(), "");
}

TEST(clipboard, the_store_takes_blocks_keeps_them_and_frees_them_when_emptied) {
    port::test::gdi_object_guard guard;
    // Earlier tests may have made offers, so only the difference from this count means anything.
    int offers_before = port::ui::headless_clipboard_state().offers;
    const char text[] = "42";
    std::vector<uint8_t> picture = dib(3, 2, 24);
    HGLOBAL t = block_with(text, sizeof text);
    HGLOBAL d = block_with(picture.data(), picture.size());
    {
        // The inner scope makes the emptying and closing happen before the last checks, which look
        // at what they left behind.
        open_clipboard open;
        EXPECT_EQ(SetClipboardData(CF_TEXT, t), t);
        EXPECT_EQ(SetClipboardData(CF_DIB, d), d);
        // The store owns them now.
        port_log_capture log;
        EXPECT_EQ(GlobalFree(t), t);
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
        EXPECT_EQ(log.count("port::GlobalFree: block"), 1);
        EXPECT_EQ(GetClipboardData(CF_TEXT), t);
        EXPECT_EQ(GetClipboardData(CF_DIB), d);
        EXPECT_EQ(GetClipboardData(2), HGLOBAL());
        // Setting a format again frees the block it held.
        HGLOBAL t2 = block_with("7", 2);
        EXPECT_EQ(SetClipboardData(CF_TEXT, t2), t2);
        // The old handle is dead after the replacement: its size reads 0 and the error says so.
        EXPECT_EQ(GlobalSize(t), 0u);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_TRUE(CloseClipboard());
        // Reading needs no open; the offer went to the backend on close.
        EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
        EXPECT_TRUE(IsClipboardFormatAvailable(CF_DIB));
        auto offered = port::ui::headless_clipboard_state();
        // Three sets in one open make a single offer, sent on close with the final contents.
        EXPECT_EQ(offered.offers, offers_before + 1);
        ASSERT_EQ(offered.last.formats.size(), 2u);
        // Replacing the text after the bitmap was set does not put it behind the bitmap.
        EXPECT_EQ(offered.last.formats[0].first, UINT(CF_TEXT));
        EXPECT_EQ(offered.last.formats[0].second, std::vector<uint8_t>({'7', 0}));
        EXPECT_EQ(offered.last.formats[1].second, picture);
        // Opened and closed without a change: nothing is offered again.
        EXPECT_TRUE(OpenClipboard(HWND()));
        EXPECT_EQ(bytes_of(GetClipboardData(CF_DIB)), picture);
        EXPECT_TRUE(CloseClipboard());
        EXPECT_EQ(port::ui::headless_clipboard_state().offers, offers_before + 1);
        // Reopened so that the guard's destructor has an open clipboard to empty and close.
        EXPECT_TRUE(OpenClipboard(HWND()));
    }
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_DIB));
    EXPECT_EQ(GlobalSize(d), 0u) << "emptying freed the bitmap";
    EXPECT_EQ(guard.leaks(), "");
}

TEST(clipboard, one_opener_at_a_time_and_only_the_opener_reads_or_changes_it) {
    ASSERT_TRUE(OpenClipboard(HWND()));
    // Opens don't nest: even the thread that has it open is refused a second time.
    EXPECT_FALSE(OpenClipboard(HWND()));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    DWORD other_open = 0, other_empty = 0;
    // The error is fetched inside the thread that made the call and carried out in a variable,
    // since the last error belongs to a thread.
    std::thread([&] {
        OpenClipboard(HWND());
        other_open = GetLastError();
        EmptyClipboard();
        other_empty = GetLastError();
    }).join();
    EXPECT_EQ(other_open, ERROR_ACCESS_DENIED);
    // To this thread the clipboard counts as not open, though another one has it open.
    EXPECT_EQ(other_empty, ERROR_CLIPBOARD_NOT_OPEN);
    EXPECT_TRUE(CloseClipboard());
    // Now another thread may have it.
    BOOL opened = FALSE;
    std::thread([&] {
        opened = OpenClipboard(HWND());
        // Closed on the thread that opened it, as no other thread could do so.
        CloseClipboard();
    }).join();
    EXPECT_TRUE(opened);
}

// Every bad call: what it answers, the last error, and that the clipboard
// and the block are as they were.
TEST(global_and_clipboard, bad_input_is_refused_with_its_error) {
    port::test::gdi_object_guard guard;
    port_log_capture log;
    HGLOBAL freed = GlobalAlloc(GMEM_MOVEABLE, 4);
    GlobalFree(freed);
    // A well-formed handle value with the kind in its high bits and 1 below, so it is the kind
    // that gets it refused.
    HGLOBAL wrong_kind(static_cast<uint32_t>(port::handle_kind::module) << port::handle_kind_shift | 1);
    // Must pass: top-down rows and a short table, 40 + 2 * 4 + 4 * 4 = 64 bytes.
    std::vector<uint8_t> good = dib(4, -4, 8, 2);
    struct dib_case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // Each entry spoils one thing and names the reason expected. The trimmed 24-bit picture has 87
    // bytes where 40 + 48 = 88 are needed. The 8-bit one has 56, enough for the header but not for
    // its 64 bytes of colours. The huge width would overflow 32-bit row arithmetic.
    std::vector<dib_case> bad_dibs = {
        {"header size", [] { auto b = dib(4, 4, 24); b[0] = 12; return b; }()},
        {"header size", [] { auto b = dib(1, 1, 24); b[0] = 0xFF; b[1] = 0xFF; return b; }()},
        {"width", dib(0, 4, 24)},
        {"width", [] { auto b = dib(4, 4, 24); int32_t w = -4; std::memcpy(&b[4], &w, 4); return b; }()},
        {"height", dib(4, 0, 24)},
        {"height", [] { auto b = dib(4, 4, 24); int32_t v = INT32_MIN; std::memcpy(&b[8], &v, 4); return b; }()},
        {"bit count", [] { auto b = dib(4, 4, 24); b[14] = 7; return b; }()},
        {"colours used", [] { auto b = dib(4, 4, 8, 2); uint32_t n = 257; std::memcpy(&b[32], &n, 4); return b; }()},
        {"rows beyond the block", dib(4, 4, 24, 0, 1)},
        {"rows beyond the block", dib(4, 4, 8, 16, 4 * 16)},  // the colours eat the rows' room
        {"rows beyond the block", [] { auto b = dib(4, 4, 24); int32_t v = 0x7FFFFFFF; std::memcpy(&b[4], &v, 4); return b; }()},
        {"shorter than a header", std::vector<uint8_t>(39, 0)},
    };
    for (const dib_case& c : bad_dibs) {
        // Reset for every case, so a reason left by the previous one can't pass.
        const char* why = nullptr;
        EXPECT_FALSE(port::dib_block_fits(c.bytes.data(), c.bytes.size(), &why)) << c.what;
        EXPECT_STREQ(why ? why : "", c.what);
    }
    const char* why = nullptr;
    EXPECT_TRUE(port::dib_block_fits(good.data(), good.size(), &why)) << why;

    // Failure looks different from call to call: null, zero, false, or for GlobalFree the handle
    // itself. Each lambda therefore does its own comparison.
    struct call_case {
        const char* what;
        std::function<bool()> call;  // true when it answered the failure value
        DWORD error;
    };
    HGLOBAL keep = block_with("x", 2);
    // These must run before the clipboard is opened below, as the last four need it shut.
    std::vector<call_case> cases = {
        {"lock of a freed block", [&] { return GlobalLock(freed) == nullptr; }, ERROR_INVALID_HANDLE},
        {"lock of a null block", [&] { return GlobalLock(HGLOBAL()) == nullptr; }, ERROR_INVALID_HANDLE},
        {"lock of another kind", [&] { return GlobalLock(wrong_kind) == nullptr; }, ERROR_INVALID_HANDLE},
        {"unlock of a freed block", [&] { return !GlobalUnlock(freed); }, ERROR_INVALID_HANDLE},
        {"size of a freed block", [&] { return GlobalSize(freed) == 0; }, ERROR_INVALID_HANDLE},
        {"realloc of a freed block", [&] { return !GlobalReAlloc(freed, 8, GMEM_MOVEABLE); }, ERROR_INVALID_HANDLE},
        {"second free", [&] { return GlobalFree(freed) == freed; }, ERROR_INVALID_HANDLE},
        {"free of another kind", [&] { return GlobalFree(wrong_kind) == wrong_kind; }, ERROR_INVALID_HANDLE},
        {"size that overflows", [&] { return !GlobalAlloc(GMEM_MOVEABLE, SIZE_MAX); }, ERROR_NOT_ENOUGH_MEMORY},
        {"size above the largest", [&] { return !GlobalAlloc(GMEM_MOVEABLE, port::global_max_bytes + 1); },
         ERROR_NOT_ENOUGH_MEMORY},
        {"realloc that overflows", [&] { return !GlobalReAlloc(keep, SIZE_MAX, GMEM_MOVEABLE); }, ERROR_NOT_ENOUGH_MEMORY},
        {"unknown flags", [&] { return !GlobalAlloc(0x8000, 4); }, ERROR_INVALID_PARAMETER},
        {"empty without open", [&] { return !EmptyClipboard(); }, ERROR_CLIPBOARD_NOT_OPEN},
        {"set without open", [&] { return !SetClipboardData(CF_TEXT, keep); }, ERROR_CLIPBOARD_NOT_OPEN},
        {"get without open", [&] { return !GetClipboardData(CF_TEXT); }, ERROR_CLIPBOARD_NOT_OPEN},
        {"close without open", [&] { return !CloseClipboard(); }, ERROR_CLIPBOARD_NOT_OPEN},
    };
    for (const call_case& c : cases) {
        // Cleared first, so an error left by the previous case can't satisfy this one.
        SetLastError(0);
        EXPECT_TRUE(c.call()) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }

    // With the clipboard open and holding text, no refused set changes it.
    open_clipboard open;
    HGLOBAL text = block_with("held", 5);
    // The store owns this block from here on and frees it when the guard empties the clipboard, so
    // the test never does.
    ASSERT_EQ(SetClipboardData(CF_TEXT, text), text);
    HGLOBAL bad_dib = block_with(bad_dibs[0].bytes.data(), bad_dibs[0].bytes.size());
    std::vector<call_case> sets = {
        {"null block", [&] { return !SetClipboardData(CF_TEXT, HGLOBAL()); }, ERROR_INVALID_PARAMETER},
        {"format 0", [&] { return !SetClipboardData(0, keep); }, ERROR_INVALID_PARAMETER},
        {"bitmap that fails the check", [&] { return !SetClipboardData(CF_DIB, bad_dib); }, ERROR_INVALID_PARAMETER},
        {"text as a bitmap", [&] { return !SetClipboardData(CF_DIB, keep); }, ERROR_INVALID_PARAMETER},
        {"freed block", [&] { return !SetClipboardData(CF_TEXT, freed); }, ERROR_INVALID_HANDLE},
        {"a block the store holds under another format", [&] { return !SetClipboardData(2, text); },
         ERROR_ACCESS_DENIED},
        {"realloc of a held block", [&] { return !GlobalReAlloc(text, 100, GMEM_MOVEABLE); }, ERROR_ACCESS_DENIED},
    };
    for (const call_case& c : sets) {
        SetLastError(0);
        EXPECT_TRUE(c.call()) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
        // The same handle with the same five bytes shows that a refused set neither replaced nor
        // freed the held block.
        EXPECT_EQ(GetClipboardData(CF_TEXT), text) << c.what;
        EXPECT_EQ(bytes_of(text), std::vector<uint8_t>({'h', 'e', 'l', 'd', 0})) << c.what;
    }
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_DIB));
    EXPECT_FALSE(IsClipboardFormatAvailable(2));
    // Two sets offer a bad bitmap: the one with the wrong header size and the two-byte block.
    EXPECT_GE(log.count("port::SetClipboardData: bitmap block"), 2);
    EXPECT_GE(log.count("port::GlobalAlloc: a block of"), 2);
    // The refused blocks are still the caller's to free.
    EXPECT_FALSE(GlobalFree(bad_dib));
    EXPECT_FALSE(GlobalFree(keep));
}

}  // namespace
