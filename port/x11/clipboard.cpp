/*
 * Serves the program's clipboard to other X clients as the owner of CLIPBOARD. offer copies the
 * store and claims the selection through an unmapped window; from then on the events passed to
 * handle drive the work: answer writes the requested form to the requestor's property, and the
 * notice follows. Pictures go through png, which converts on the first request and keeps the
 * result, with dib_to_png checking the header and giving encode_png its rows. Data above piece_
 * bytes becomes a transfer holding its own copy, advanced by each deletion of the property, so a
 * later offer does not disturb it.
 */
#include "port/x11/clipboard.h"

#include <X11/Xatom.h>
#include <png.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "port/core/port_log.h"

namespace port {
namespace x11 {

namespace {

// Keys of the store's formats that offer looks for; entries under other keys are passed over.
enum : uint32_t { format_text = 1, format_dib = 8 };

// Built byte by byte, so neither the alignment of p nor the host's byte order matters. The top
// byte is widened before its shift, as a value from 0x80 up would otherwise reach an int's sign
// bit.
uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// The shift and width of a channel mask.
void mask_shape(uint32_t mask, int* shift, int* width) {
    *shift = 0;
    *width = 0;
    // Without this return a zero mask would keep the next loop shifting for ever. Otherwise
    // 0x03E0, for example, gives shift 5 and width 5.
    if (!mask) return;
    while (!(mask & 1)) {
        mask >>= 1;
        ++*shift;
    }
    while (mask & 1) {
        mask >>= 1;
        ++*width;
    }
}

// Scales a channel to 0..255, rounding to nearest: with a 5-bit mask, 16 becomes (16 * 255 + 15) /
// 31 = 132 and 31 becomes 255. The sums are 64-bit because a mask may be up to 32 bits wide. An
// absent channel reads as 0.
uint8_t channel(uint32_t pixel, uint32_t mask) {
    int shift, width;
    mask_shape(mask, &shift, &width);
    if (!width) return 0;
    const uint64_t v = (pixel & mask) >> shift;
    const uint64_t top = (uint64_t{1} << width) - 1;
    return static_cast<uint8_t>((v * 255 + top / 2) / top);
}

void png_append(png_structp p, png_bytep data, png_size_t n) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
    out->insert(out->end(), data, data + n);
}

void png_fail(png_structp p, png_const_charp message) {
    log_line(log_level::error, "port::x11::dib_to_png", "%s", message);
    // libpng does not allow an error handler to return, so control leaves through the jump set in
    // encode_png.
    png_longjmp(p, 1);
}

// The rows fill makes (RGB, from the top) as PNG; libpng's errors jump back
// here, where nothing changes after the jump is set.
bool encode_png(int32_t width, int64_t height, const std::function<void(int64_t, uint8_t*)>& fill,
                std::vector<uint8_t>* png) {
    // Allocated before setjmp, so a jump back does not skip its construction and the vector is
    // still freed on return.
    std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
    png->clear();
    png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, nullptr);
    png_infop info = p ? png_create_info_struct(p) : nullptr;
    // A null info covers both failures, since it is also null when p could not be made.
    if (!info) {
        png_destroy_write_struct(&p, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(p))) {
        png_destroy_write_struct(&p, &info);
        png->clear();
        return false;
    }
    png_set_write_fn(p, png, png_append, nullptr);
    // Pictures of a screen: fast compression, no filtering search.
    png_set_compression_level(p, 1);
    png_set_filter(p, 0, PNG_FILTER_NONE);
    png_set_IHDR(p, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(p, info);
    for (int64_t y = 0; y < height; ++y) {
        fill(y, row.data());
        png_write_row(p, row.data());
    }
    png_write_end(p, info);
    png_destroy_write_struct(&p, &info);
    return true;
}

}  // namespace

bool dib_to_png(const uint8_t* dib, size_t bytes, std::vector<uint8_t>* png) {
    static const char name[] = "port::x11::dib_to_png";
    // The order matters: the length is checked before le32 reads the header's size. After this
    // line the first 40 bytes and the whole declared header lie inside the block.
    if (!dib || bytes < 40 || le32(dib) < 40 || le32(dib) > bytes) return false;
    const uint32_t header = le32(dib);
    const int32_t width = static_cast<int32_t>(le32(dib + 4));
    const int32_t signed_height = static_cast<int32_t>(le32(dib + 8));
    const uint16_t bits = le16(dib + 14);
    const uint32_t compression = le32(dib + 16);
    uint32_t used = le32(dib + 32);
    if (width <= 0 || width > 32768 || signed_height == 0 || signed_height < -32768 || signed_height > 32768) {
        log_line(log_level::error, name, "a bitmap of %d x %d", width, signed_height);
        return false;
    }
    // Negative height marks rows stored from the top; only the sign is dropped here, and fill
    // still consults signed_height for the order.
    const int64_t height = signed_height < 0 ? -int64_t{signed_height} : signed_height;
    uint32_t masks[3] = {0, 0, 0};
    size_t table_at = header;
    if (bits <= 8 && (bits == 1 || bits == 4 || bits == 8) && compression == 0) {
        // A count of zero stands for the full palette, 16 entries at 4 bits.
        if (used == 0 || used > (1u << bits)) used = 1u << bits;
    } else if ((bits == 24 || bits == 32 || bits == 16) && compression == 0) {
        used = 0;
        if (bits == 16) masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
        else masks[0] = 0xFF0000, masks[1] = 0x00FF00, masks[2] = 0x0000FF;
    } else if ((bits == 16 || bits == 32) && compression == 3) {
        used = 0;
        // A 40-byte header is followed by three 4-byte masks, so what comes next starts at 52.
        // Longer headers hold the masks inside themselves at the same offset, and table_at stays
        // at the header's end.
        if (header == 40) {
            if (bytes < 52) return false;
            for (int i = 0; i < 3; ++i) masks[i] = le32(dib + 40 + 4 * i);
            table_at = 52;
        } else {
            if (header < 52) return false;
            for (int i = 0; i < 3; ++i) masks[i] = le32(dib + 40 + 4 * i);
        }
    } else {
        log_line(log_level::error, name, "%u bits with compression %u are not offered", bits, compression);
        return false;
    }
    // Rows are padded to whole 4-byte units: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3
    // units, 12 bytes.
    const int64_t stride = (int64_t{bits} * width + 31) / 32 * 4;
    const uint64_t bits_at = table_at + uint64_t{used} * 4;
    // bits_at is compared first so that the subtraction cannot wrap. The product needs 64 bits:
    // 32768 rows of 32768 pixels at 32 bits take 2^32 bytes. fill relies on this test and checks
    // no row itself.
    if (bits_at > bytes || static_cast<uint64_t>(stride) * height > bytes - bits_at) {
        log_line(log_level::error, name, "the block holds fewer bytes than its header asks");
        return false;
    }
    const uint8_t* table = dib + table_at;
    const uint8_t* pixels = dib + bits_at;

    auto fill = [&](int64_t y, uint8_t* out) {
        // With positive height the last stored row is the top one: of 3 rows, output row 0 reads
        // stored row 2.
        const uint8_t* src = pixels + stride * (signed_height < 0 ? y : height - 1 - y);
        for (int32_t x = 0; x < width; ++x, out += 3) {
            if (bits <= 8) {
                const int per = 8 / bits;
                // The leftmost pixel sits in a byte's high bits. At 4 bits, x = 2 takes byte 1
                // shifted by 4, and x = 3 the same byte unshifted.
                const uint32_t index = (src[x / per] >> ((per - 1 - x % per) * bits)) & ((1u << bits) - 1);
                // A short palette may leave indices without an entry; they come out black instead
                // of reading pixel bytes as colours.
                const uint8_t* q = index < used ? table + 4 * index : nullptr;
                out[0] = q ? q[2] : 0;
                out[1] = q ? q[1] : 0;
                out[2] = q ? q[0] : 0;
            } else if (bits == 24 || (bits == 32 && compression == 0)) {
                const uint8_t* q = src + x * (bits / 8);
                out[0] = q[2];
                out[1] = q[1];
                out[2] = q[0];
            } else {
                const uint32_t v = bits == 16 ? le16(src + 2 * x) : le32(src + 4 * x);
                out[0] = channel(v, masks[0]);
                out[1] = channel(v, masks[1]);
                out[2] = channel(v, masks[2]);
            }
        }
    };
    return encode_png(width, height, fill, png);
}

// The atoms are interned once, creating those the server lacks. The display is kept, not owned,
// and must still be open when the destructor runs.
clipboard_export::clipboard_export(Display* d) : dpy_(d) {
    clipboard_ = XInternAtom(d, "CLIPBOARD", False);
    targets_ = XInternAtom(d, "TARGETS", False);
    png_type_ = XInternAtom(d, "image/png", False);
    utf8_ = XInternAtom(d, "UTF8_STRING", False);
    incr_ = XInternAtom(d, "INCR", False);
    atom_ = XA_ATOM;
    // One request's worth, less room for the request itself.
    long most = XExtendedMaxRequestSize(d);
    // The extended size is 0 when the server lacks big requests. Sizes count 4-byte units, so
    // 65535 units give 262140 - 256 = 261884 bytes a piece.
    if (most <= 0) most = XMaxRequestSize(d);
    piece_ = static_cast<size_t>(std::min<long>(XMaxRequestSize(d), most)) * 4 - 256;
}

clipboard_export::~clipboard_export() {
    if (owner_) XDestroyWindow(dpy_, owner_);
}

void clipboard_export::offer(const ui::clip_store& clip) {
    have_dib_ = have_text_ = png_made_ = false;
    dib_.clear();
    text_.clear();
    png_.clear();
    for (const auto& f : clip.formats) {
        if (f.first == format_dib) {
            dib_ = f.second;
            have_dib_ = true;
        } else if (f.first == format_text) {
            const auto end = std::find(f.second.begin(), f.second.end(), uint8_t{0});
            text_.assign(f.second.begin(), end);
            have_text_ = true;
        }
    }
    if (!have_dib_ && !have_text_) {
        // Another client may have taken the selection while its SelectionClear is still queued
        // here; asking the server first avoids clearing that client's claim.
        if (owned_ && owner_ && XGetSelectionOwner(dpy_, clipboard_) == owner_)
            XSetSelectionOwner(dpy_, clipboard_, None, CurrentTime);
        owned_ = false;
        XFlush(dpy_);
        return;
    }
    // Made once and reused by later offers. It is never mapped and serves to hold the selection
    // and receive its requests.
    if (!owner_) {
        XSetWindowAttributes a{};
        owner_ = XCreateWindow(dpy_, DefaultRootWindow(dpy_), -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent, 0,
                               &a);
    }
    XSetSelectionOwner(dpy_, clipboard_, owner_, CurrentTime);
    // XSetSelectionOwner does not report whether the claim took effect, so the owner is read back.
    owned_ = XGetSelectionOwner(dpy_, clipboard_) == owner_;
    if (!owned_) log_line(log_level::error, "port::x11::clipboard_export::offer", "CLIPBOARD could not be taken");
    XFlush(dpy_);
}

const std::vector<uint8_t>* clipboard_export::png() {
    if (!have_dib_) return nullptr;
    if (!png_made_) {
        // Set before converting, so a bitmap that fails is not tried again at each request; offer
        // resets it. The pointer returned is good until the next offer.
        png_made_ = true;
        if (!dib_to_png(dib_.data(), dib_.size(), &png_)) png_.clear();
    }
    return png_.empty() ? nullptr : &png_;
}

bool clipboard_export::answer(Window requestor, Atom target, Atom property) {
    if (target == targets_) {
        std::vector<Atom> list{targets_};
        if (have_dib_) list.push_back(png_type_);
        if (have_text_) list.push_back(utf8_);
        // Xlib takes format 32 data as an array of longs, whatever their width, and Atom is an
        // unsigned long. The INCR size below is a long for the same reason.
        XChangeProperty(dpy_, requestor, property, atom_, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(list.data()), static_cast<int>(list.size()));
        return true;
    }
    const std::vector<uint8_t>* data = nullptr;
    if (target == png_type_) data = png();
    else if (target == utf8_ && have_text_) data = &text_;
    if (!data) return false;
    if (data->size() <= piece_) {
        XChangeProperty(dpy_, requestor, property, target, 8, PropModeReplace, data->data(),
                        static_cast<int>(data->size()));
        return true;
    }
    // In pieces: each one after the requestor deletes the last.
    transfers_.erase(std::remove_if(transfers_.begin(), transfers_.end(),
                                    [&](const transfer& t) {
                                        return t.requestor == requestor && t.property == property;
                                    }),
                     transfers_.end());
    // Selected before the INCR property is written and the notice sent, so the requestor's first
    // deletion cannot be missed. That deletion, not this call, releases the first piece.
    XSelectInput(dpy_, requestor, PropertyChangeMask);
    long size = static_cast<long>(data->size());
    XChangeProperty(dpy_, requestor, property, incr_, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&size),
                    1);
    transfers_.push_back(transfer{requestor, property, target, *data, 0});
    return true;
}

// With pieces of 261884 bytes, 600000 bytes go as 261884, 261884, 76232 and then 0. The empty
// piece moves sent one past the size, which tells handle to drop the transfer; calling again after
// that would wrap the subtraction.
void clipboard_export::send_piece(transfer& t) {
    const size_t n = std::min(piece_, t.data.size() - t.sent);
    XChangeProperty(dpy_, t.requestor, t.property, t.type, 8, PropModeReplace, t.data.data() + t.sent,
                    static_cast<int>(n));
    t.sent += n;
    if (n == 0) t.sent = t.data.size() + 1;  // the empty piece ends it
}

bool clipboard_export::handle(const XEvent& ev) {
    if (ev.type == SelectionRequest && ev.xselectionrequest.owner == owner_ && owner_) {
        const XSelectionRequestEvent& r = ev.xselectionrequest;
        // Obsolete clients name no property: the target stands for it.
        const Atom property = r.property != None ? r.property : r.target;
        // The property must be written before the notice goes out, as the requestor reads it on
        // receiving the notice. A refusal is answered too, with property None, so the requestor is
        // not left waiting.
        const bool ok = r.selection == clipboard_ && owned_ && answer(r.requestor, r.target, property);
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.display = dpy_;
        reply.xselection.requestor = r.requestor;
        reply.xselection.selection = r.selection;
        reply.xselection.target = r.target;
        reply.xselection.property = ok ? property : None;
        reply.xselection.time = r.time;
        XSendEvent(dpy_, r.requestor, False, NoEventMask, &reply);
        XFlush(dpy_);
        return true;
    }
    if (ev.type == SelectionClear && ev.xselectionclear.window == owner_ && owner_) {
        // Only ownership ends here: transfers already begun go on from their own copies.
        owned_ = false;
        return true;
    }
    // Writing a piece also raises PropertyNotify, with state PropertyNewValue; taking that for a
    // deletion would overwrite a piece not yet read.
    if (ev.type == PropertyNotify && ev.xproperty.state == PropertyDelete) {
        for (auto it = transfers_.begin(); it != transfers_.end(); ++it) {
            if (it->requestor != ev.xproperty.window || it->property != ev.xproperty.atom) continue;
            send_piece(*it);
            if (it->sent > it->data.size()) {
                XSelectInput(dpy_, it->requestor, NoEventMask);
                transfers_.erase(it);
            }
            XFlush(dpy_);
            return true;
        }
    }
    return false;
}

}  // namespace x11
}  // namespace port
