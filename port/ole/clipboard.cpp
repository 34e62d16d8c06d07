/*
 * Holds one table of memory blocks by format, plus an optional release function, behind a single
 * mutex. A thread opens the clipboard, empties or fills it, and closes it; the open flag and the
 * opener's id gate those calls, while the mutex is held just for the length of a call. Whatever is
 * replaced or emptied is moved out under the mutex and freed after it is dropped. Changes are
 * noted as they happen, and the close copies the bytes and offers them to the backend.
 */
#include "port/ole/clipboard.h"

#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "port/core/last_error.h"
#include "port/core/port_log.h"
#include "port/gdi/gdi.h"
#include "port/ui/backend.h"

namespace port {

using namespace win;

namespace {

struct clip_state {
    std::mutex lock;
    bool open = false;
    // Keeps its last value after a close, so it means nothing unless open is true.
    std::thread::id opener;
    bool changed = false;
    std::map<UINT, HGLOBAL> blocks;
    std::function<void()> adopted;

    // What the store held goes when the program ends.
    ~clip_state() {
        for (auto& b : blocks) global_release(b.second, global_holder::clipboard);
        if (adopted) adopted();
    }

    // The blocks and object it holds, handed out to be freed outside the lock.
    void take_all(std::map<UINT, HGLOBAL>* out, std::function<void()>* release) {
        // Both out and release must come in empty: what they hold is swapped in here and then
        // dropped without being freed.
        out->swap(blocks);
        release->swap(adopted);
        blocks.clear();
        adopted = nullptr;
    }
};

clip_state& state() {
    static clip_state s;
    return s;
}

// Whether the calling thread has the clipboard open; else last error 1418
// and a line naming the call.
bool opened_here(clip_state& s, const char* name) {
    if (s.open && s.opener == std::this_thread::get_id()) return true;
    log_line(log_level::error, name, "the clipboard is not open on this thread");
    SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
    return false;
}

// Call without the store's lock: release is code handed in from outside, and std::mutex cannot be
// locked again by the same thread if it came back to the clipboard.
void free_taken(std::map<UINT, HGLOBAL>& taken, std::function<void()>& release) {
    for (auto& b : taken) global_release(b.second, global_holder::clipboard);
    if (release) release();
}

// A stale block passes here and fails when the store takes it.
bool dib_fits_block(HGLOBAL block, const char** why) {
    bool fits = true;
    global_read(block, [&](const uint8_t* bytes, size_t size) { fits = dib_block_fits(bytes, size, why); });
    return fits;
}

// SetClipboardData and the data sources' hand-over: the block passes from
// `from` to the store.
HGLOBAL set_data(const char* name, UINT format, HGLOBAL block, global_holder from) {
    clip_state& s = state();
    HGLOBAL old;
    {
        std::lock_guard<std::mutex> hold(s.lock);
        if (!opened_here(s, name)) return nullptr;
        if (format == 0 || !block) {
            log_line(log_level::error, name, "format %u with block %#x refused", format, block.id());
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        const char* why = nullptr;
        if (format == CF_DIB && !dib_fits_block(block, &why)) {
            log_line(log_level::error, name, "bitmap block %#x refused: %s", block.id(), why);
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        auto it = s.blocks.find(format);
        // The same block again under its format is a success with nothing to do; treating it as a
        // replacement would free the block the store still lists.
        if (it != s.blocks.end() && it->second == block) return block;
        // The last step that can be refused, so a failure leaves the store as it was.
        if (!global_pass(block, from, global_holder::clipboard)) {
            log_line(log_level::error, name, "block %#x is stale or held elsewhere (error %u)", block.id(),
                     GetLastError());
            return nullptr;
        }
        old = it != s.blocks.end() ? it->second : HGLOBAL();
        s.blocks[format] = block;
        s.changed = true;
    }
    if (old) global_release(old, global_holder::clipboard);
    return block;
}

}  // namespace

bool dib_block_fits(const uint8_t* bytes, size_t size, const char** why) {
    BITMAPINFOHEADER h;
    *why = nullptr;
    if (size < sizeof h) {
        *why = "shorter than a header";
        return false;
    }
    // Copied out, so bytes need not be aligned for the header type.
    std::memcpy(&h, bytes, sizeof h);
    int bpp = h.biBitCount;
    if (h.biSize < sizeof h || h.biSize > size)
        *why = "header size";
    else if (h.biWidth <= 0)
        *why = "width";
    else if (h.biHeight == 0 || h.biHeight == INT32_MIN)
        *why = "height";
    else if (h.biPlanes != 1)
        *why = "plane count";
    else if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        *why = "bit count";
    else if (h.biCompression != BI_RGB && !(h.biCompression == BI_BITFIELDS && (bpp == 16 || bpp == 32)))
        *why = "compression";
    else if (bpp <= 8 ? h.biClrUsed > (1u << bpp) : h.biClrUsed > 256)
        *why = "colours used";
    if (*why) return false;
    // A count of 0 at 8 bits or fewer means a full table: at 8 bits, 256 entries of 4 bytes, 1024
    // in all.
    uint64_t colours = h.biClrUsed ? h.biClrUsed : bpp <= 8 ? (1u << bpp) : 0;
    uint64_t need = h.biSize + colours * sizeof(RGBQUAD);
    // A plain 40-byte header is followed by three colour masks; for a longer one, nothing is added
    // beyond biSize.
    if (h.biCompression == BI_BITFIELDS && h.biSize == sizeof h) need += 3 * sizeof(DWORD);
    uint64_t height = h.biHeight < 0 ? -static_cast<int64_t>(h.biHeight) : h.biHeight;
    // Rows are padded to 4 bytes: 10 pixels at 24 bits make 240 bits, rounded up to 8 words or 32
    // bytes. Five such rows after a 40-byte header need 200 bytes.
    uint64_t stride = ((static_cast<uint64_t>(h.biWidth) * bpp + 31) / 32) * 4;
    // Both factors are below 2^31 and 2^34, so the product cannot wrap.
    need += stride * height;
    if (need > size) {
        *why = "rows beyond the block";
        return false;
    }
    return true;
}

HGLOBAL clipboard_take_from_source(UINT format, HGLOBAL block) {
    return set_data("port::clipboard_take_from_source", format, block, global_holder::data_source);
}

BOOL clipboard_adopt(std::function<void()> release) {
    static const char name[] = "port::clipboard_adopt";
    clip_state& s = state();
    std::function<void()> before;
    {
        std::lock_guard<std::mutex> hold(s.lock);
        if (!opened_here(s, name)) return FALSE;
        // An object adopted earlier is released by this call, once the lock is dropped. On the
        // refusal above, the new release is discarded uncalled, so its object stays the caller's
        // concern.
        before.swap(s.adopted);
        s.adopted = std::move(release);
        s.changed = true;
    }
    if (before) before();
    return TRUE;
}

namespace win {

BOOL OpenClipboard(HWND owner) {
    static const char name[] = "port::OpenClipboard";
    clip_state& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    if (s.open) {
        log_line(log_level::error, name, "the clipboard is open already (window %#x asked)", owner.id());
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    s.open = true;
    s.opener = std::this_thread::get_id();
    // Only changes made during this opening count towards the offer at close.
    s.changed = false;
    return TRUE;
}

BOOL CloseClipboard() {
    static const char name[] = "port::CloseClipboard";
    clip_state& s = state();
    ui::clip_store offer;
    bool changed;
    {
        std::lock_guard<std::mutex> hold(s.lock);
        if (!opened_here(s, name)) return FALSE;
        s.open = false;
        changed = s.changed;
        if (changed) {
            for (auto& b : s.blocks) {
                std::vector<uint8_t> bytes;
                // Copied under the lock, as another thread may open the clipboard and free the
                // blocks once it is dropped.
                global_read(b.second, [&](const uint8_t* p, size_t n) { bytes.assign(p, p + n); });
                offer.formats.emplace_back(b.first, std::move(bytes));
            }
        }
    }
    // An opening that only read offers nothing; one that emptied the store and set nothing offers
    // an empty list.
    if (changed) ui::current_backend().offer_clipboard(offer);
    return TRUE;
}

BOOL EmptyClipboard() {
    static const char name[] = "port::EmptyClipboard";
    clip_state& s = state();
    std::map<UINT, HGLOBAL> taken;
    std::function<void()> release;
    {
        std::lock_guard<std::mutex> hold(s.lock);
        if (!opened_here(s, name)) return FALSE;
        s.take_all(&taken, &release);
        s.changed = true;
    }
    free_taken(taken, release);
    return TRUE;
}

HGLOBAL SetClipboardData(UINT format, HGLOBAL block) {
    return set_data("port::SetClipboardData", format, block, global_holder::none);
}

// The handle is good until the format is set to another block or the store is emptied. A missing
// format gives null without setting the last error here.
HGLOBAL GetClipboardData(UINT format) {
    static const char name[] = "port::GetClipboardData";
    clip_state& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    if (!opened_here(s, name)) return nullptr;
    auto it = s.blocks.find(format);
    return it == s.blocks.end() ? HGLOBAL() : it->second;
}

BOOL IsClipboardFormatAvailable(UINT format) {
    clip_state& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    return s.blocks.count(format) ? TRUE : FALSE;
}

}  // namespace win
}  // namespace port
