// The clipboard shown to other X clients: the program's clipboard store
// offered as the CLIPBOARD selection (TARGETS, image/png made from CF_DIB,
// UTF8_STRING from CF_TEXT), pictures larger than one request sent in INCR
// pieces, the selection let go when the store empties. Used by the backend
// under its lock, on the GUI thread.
#pragma once
#include <X11/Xlib.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "port/ui/backend.h"

namespace port {
namespace x11 {

// A packed device-independent bitmap (header, colour table, bits; 1, 4, 8,
// 24 or 32 bits uncompressed, or 16 and 32 with the usual masks) as PNG;
// false for anything else, whatever its header claims.
bool dib_to_png(const uint8_t* dib, size_t bytes, std::vector<uint8_t>* png);

class clipboard_export {
public:
    explicit clipboard_export(Display* d);
    ~clipboard_export();
    clipboard_export(const clipboard_export&) = delete;
    clipboard_export& operator=(const clipboard_export&) = delete;

    // Takes (or, for an empty store, lets go of) the CLIPBOARD selection.
    void offer(const ui::clip_store& clip);
    // Answers an event that belongs to the selection; false for any other.
    bool handle(const XEvent& ev);

private:
    struct transfer {
        Window requestor;
        Atom property;
        Atom type;
        std::vector<uint8_t> data;
        size_t sent = 0;
    };
    bool answer(Window requestor, Atom target, Atom property);
    const std::vector<uint8_t>* png();
    void send_piece(transfer& t);

    Display* dpy_;
    Window owner_ = 0;
    Atom clipboard_, targets_, png_type_, utf8_, incr_, atom_;
    bool owned_ = false;
    std::vector<uint8_t> dib_, text_;
    bool have_dib_ = false, have_text_ = false;
    bool png_made_ = false;
    std::vector<uint8_t> png_;
    size_t piece_ = 0;
    std::vector<transfer> transfers_;
};

}  // namespace x11
}  // namespace port
