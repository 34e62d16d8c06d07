// The JPEG tools: a picture's bitmap written as a JPEG file with libjpeg.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <memory>
#include <string>

#include "port/com/dispatch.h"
#include "port/com/picture.h"
#include "port/components/components.h"
#include "port/components/components_internal.h"
#include "port/core/file_modes.h"
#include "port/core/paths.h"
#include "port/core/port_log.h"
#include "port/gdi/gdi.h"

// Last: libjpeg's TRUE and FALSE macros would hide the platform's names.
#include <jpeglib.h>
#undef TRUE
#undef FALSE

namespace port {
namespace components {

using namespace win;
using com::variant;

namespace {

// Turns a picture object's bitmap into a JPEG file for a host that calls in by dispatch id. The
// call's three arguments are checked and coerced, then write_jpeg takes the bitmap and palette
// handles from the picture, finds the target and feeds the bitmap's rows to libjpeg in batches.
// The row reader has to be opened before its size, colour space or rows are asked for, because
// opening settles them. The output goes to a temporary file that gets the target's name only after
// everything else succeeded.
constexpr char log_name[] = "jpeg_tools_class::write_jpeg";
// Rows read from the bitmap at a time: a little more than libjpeg's blocks.
constexpr int rows_at_once = 16;

struct free_deleter {
    void operator()(void* p) const { std::free(p); }
};
using buffer = std::unique_ptr<uint8_t, free_deleter>;

// Where a path of the station's lands: under the root folder once its links
// are resolved, or nowhere.
bool target_of(const std::string& path, std::string* out) {
    std::string mapped = port::map_path(path.c_str());
    std::string root = port::root_folder();
    // The root itself and a path ending in a slash name no file. With the root "/srv" (4
    // characters) the mapped path needs at least 6, as "/srv/a" has.
    if (mapped.size() <= root.size() + 1 || mapped.back() == '/' || !port::resolves_under_root(mapped)) return false;
    *out = mapped;
    return true;
}

// The rows of a bitmap as libjpeg takes them: a bitmap of more than 8 bits
// in its own BGR or BGRX bytes, an 8-bit one one byte (grey) or three (RGB)
// a pixel through its colours.
class bitmap_rows {
public:
    // Both handles are borrowed: the destructor deletes only the device context, so the picture
    // must outlive this reader.
    bitmap_rows(HBITMAP bitmap, HPALETTE palette) : bitmap_(bitmap), palette_(palette) {}
    ~bitmap_rows() {
        if (dc_) DeleteDC(dc_);
    }

    bool open() {
        BITMAP bm{};
        if (!GetObject(bitmap_, sizeof bm, &bm) || bm.bmWidth <= 0 || bm.bmHeight <= 0) {
            log_line(log_level::error, log_name, "the picture's bitmap %#x is gone", bitmap_.id());
            return false;
        }
        width_ = bm.bmWidth;
        height_ = bm.bmHeight;
        // A depth other than 8 or 32 is asked for as 24 bits, so the rest of the class handles
        // three layouts only.
        depth_ = bm.bmBitsPixel == 8 ? 8 : bm.bmBitsPixel == 32 ? 32 : 24;
        dc_ = CreateCompatibleDC(HDC());
        std::memset(&info_, 0, sizeof info_);
        info_.h.biSize = sizeof info_.h;
        info_.h.biWidth = width_;
        info_.h.biHeight = -height_;  // top-down
        info_.h.biPlanes = 1;
        info_.h.biBitCount = static_cast<WORD>(depth_);
        info_.h.biCompression = BI_RGB;
        // DIB rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4
        // words, so 16 bytes.
        stride_ = ((static_cast<size_t>(width_) * depth_ + 31) / 32) * 4;
        raw_.reset(static_cast<uint8_t*>(std::malloc(stride_ * rows_at_once)));
        // Room for three bytes a pixel, since whether the colours are all grey is known only after
        // the colour table is read below.
        if (depth_ == 8) expanded_.reset(static_cast<uint8_t*>(std::malloc(static_cast<size_t>(width_) * 3 * rows_at_once)));
        if (!raw_ || (depth_ == 8 && !expanded_)) {
            log_line(log_level::error, log_name, "no memory for %d rows", rows_at_once);
            return false;
        }
        // Reading one row here also finds an unreadable bitmap before any file is made.
        if (!dc_ || !read(0, 1)) return false;  // fills the colour table too
        if (depth_ == 8) {
            PALETTEENTRY entries[256];
            // A palette that yields entries replaces the bitmap's own colour table, and indexes
            // past its end become black: with 16 entries, index 20 gives 0, 0, 0. With no entries
            // the bitmap's table is used.
            UINT n = palette_ ? GetPaletteEntries(palette_, 0, 256, entries) : 0;
            for (int i = 0; i < 256; ++i) {
                const RGBQUAD& q = info_.colours[i];
                colours_[i][0] = n ? (i < static_cast<int>(n) ? entries[i].peRed : 0) : q.rgbRed;
                colours_[i][1] = n ? (i < static_cast<int>(n) ? entries[i].peGreen : 0) : q.rgbGreen;
                colours_[i][2] = n ? (i < static_cast<int>(n) ? entries[i].peBlue : 0) : q.rgbBlue;
                // One coloured entry among the 256, even one no pixel uses, makes the whole
                // picture RGB.
                grey_ = grey_ && colours_[i][0] == colours_[i][1] && colours_[i][1] == colours_[i][2];
            }
        }
        return true;
    }

    int width() const { return width_; }
    int height() const { return height_; }
    // Must agree with space(): 1 for grey, 3 for RGB or BGR, 4 for BGRX, whose fourth byte libjpeg
    // ignores.
    int components() const { return depth_ == 8 ? (grey_ ? 1 : 3) : depth_ / 8; }
    J_COLOR_SPACE space() const {
        return depth_ == 32 ? JCS_EXT_BGRX : depth_ == 24 ? JCS_EXT_BGR : grey_ ? JCS_GRAYSCALE : JCS_RGB;
    }

    // Rows first .. first + count (at most rows_at_once) for libjpeg.
    bool rows(int first, int count, JSAMPROW* out) {
        // The pointers handed out lead into buffers the next call overwrites, so each batch must
        // be written before the next is read.
        if (!read(first, count)) return false;
        for (int r = 0; r < count; ++r) {
            uint8_t* in = raw_.get() + r * stride_;
            if (depth_ != 8) {
                out[r] = in;
                continue;
            }
            // Expanded rows are packed without padding: at 10 pixels of RGB, row 2 starts at byte
            // 60.
            uint8_t* o = expanded_.get() + static_cast<size_t>(r) * width_ * components();
            if (grey_) {
                for (int x = 0; x < width_; ++x) o[x] = colours_[in[x]][0];
            } else {
                for (int x = 0; x < width_; ++x) std::memcpy(o + 3 * x, colours_[in[x]], 3);
            }
            out[r] = o;
        }
        return true;
    }

private:
    bool read(int first, int count) {
        // GetDIBits returns the number of rows it copied, so a short read counts as a failure too.
        if (GetDIBits(dc_, bitmap_, static_cast<UINT>(first), static_cast<UINT>(count), raw_.get(),
                      reinterpret_cast<BITMAPINFO*>(&info_), DIB_RGB_COLORS) != count) {
            log_line(log_level::error, log_name, "the rows of bitmap %#x could not be read", bitmap_.id());
            return false;
        }
        return true;
    }

    HBITMAP bitmap_;
    HPALETTE palette_;
    HDC dc_;
    // BITMAPINFO declares a single colour; this layout gives GetDIBits room for the 256 an 8-bit
    // bitmap has.
    struct {
        BITMAPINFOHEADER h;
        RGBQUAD colours[256];
    } info_;
    int width_ = 0, height_ = 0, depth_ = 24;
    bool grey_ = true;
    size_t stride_ = 0;
    uint8_t colours_[256][3] = {};
    buffer raw_, expanded_;
};

// The libjpeg part has to stay the first member: error_exit gets a pointer to it and casts that to
// the whole struct.
struct jpeg_errors {
    jpeg_error_mgr base;
    std::jmp_buf back;
};

// Takes the place of libjpeg's handler, which ends the process. It must not return to libjpeg, so
// it jumps back into compress, whose frame is still live.
void error_exit(j_common_ptr c) {
    auto* e = reinterpret_cast<jpeg_errors*>(c->err);
    char message[JMSG_LENGTH_MAX];
    c->err->format_message(c, message);
    log_line(log_level::error, log_name, "libjpeg: %s", message);
    std::longjmp(e->back, 1);
}

// Keeps libjpeg's warnings off stderr; fatal errors are logged by error_exit.
void no_output(j_common_ptr) {}

// Compresses the rows into out. Nothing here has a destructor, so libjpeg's
// jump back on an error leaves nothing behind.
bool compress(bitmap_rows* source, int quality, FILE* out) {
    jpeg_compress_struct c;
    jpeg_errors errors;
    c.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = error_exit;
    errors.base.output_message = no_output;
    // Set before the first libjpeg call that can fail. setjmp gives 0 now and 1 when error_exit
    // jumps here, and then the compressor's memory is released.
    if (setjmp(errors.back)) {
        jpeg_destroy_compress(&c);
        return false;
    }
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, out);
    c.image_width = static_cast<JDIMENSION>(source->width());
    c.image_height = static_cast<JDIMENSION>(source->height());
    c.input_components = source->components();
    c.in_color_space = source->space();
    // The defaults depend on the input colour space, so that is set first; they also reset the
    // quality, so that is set after.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    jpeg_start_compress(&c, TRUE);
    JSAMPROW rows[rows_at_once];
    for (int y = 0; y < source->height(); y += rows_at_once) {
        // The last batch may be short: 40 rows go as 16, 16 and 8.
        int n = std::min(rows_at_once, source->height() - y);
        if (!source->rows(y, n, rows)) {
            jpeg_destroy_compress(&c);
            return false;
        }
        jpeg_write_scanlines(&c, rows, static_cast<JDIMENSION>(n));
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    return true;
}

bool write_jpeg(const std::string& path, com::dispatch* picture, LONG quality) {
    if (quality < 1 || quality > 100) {
        log_line(log_level::error, log_name, "quality %d is not 1 to 100", quality);
        return false;
    }
    variant handle, palette;
    // A null picture, a failing property and a handle of another type are all refused alike,
    // before any file is touched.
    if (!picture || FAILED(picture->invoke(DISPID_PICT_HANDLE, DISPATCH_PROPERTYGET, nullptr, 0, &handle, nullptr)) ||
        FAILED(picture->invoke(DISPID_PICT_HPAL, DISPATCH_PROPERTYGET, nullptr, 0, &palette, nullptr)) ||
        handle.vt != VT_I4 || palette.vt != VT_I4) {
        log_line(log_level::error, log_name, "no picture was given");
        return false;
    }
    std::string target;
    if (!target_of(path, &target)) {
        log_line(log_level::error, log_name, "\"%s\" names no file under the root folder", path.c_str());
        return false;
    }
    bitmap_rows source(HBITMAP(static_cast<uint32_t>(handle.lVal)), HPALETTE(static_cast<uint32_t>(palette.lVal)));
    if (!source.open()) return false;
    // Written beside the target and renamed over it: never half a file.
    std::string temp = target + ".XXXXXX";
    // mkstemp puts the name it chose into temp, so the rename and unlink below act on the real
    // file.
    int fd = mkstemp(&temp[0]);
    if (fd < 0) {
        log_line(log_level::error, log_name, "\"%s\" cannot be written: %s", target.c_str(), std::strerror(errno));
        return false;
    }
    // A picture of a patient: the station's user's, or the site's group's.
    port::own_new_file(fd, 0640, port::site_creation_modes());
    FILE* out = fdopen(fd, "wb");
    bool ok = out && compress(&source, quality, out);
    // fclose comes first in the expression so that it runs even after a failed compression. Its
    // result counts because buffered bytes may fail to reach the disk only then. It closes fd as
    // well, which is closed by hand only when fdopen failed.
    if (out) ok = std::fclose(out) == 0 && ok;
    else close(fd);
    if (ok && std::rename(temp.c_str(), target.c_str()) != 0) {
        log_line(log_level::error, log_name, "\"%s\" could not take its place: %s", target.c_str(),
                 std::strerror(errno));
        ok = false;
    }
    if (!ok) unlink(temp.c_str());
    return ok;
}

class jpeg_tools : public com::dispatch {
protected:
    HRESULT on_invoke(DISPID id, WORD kind, variant* args, size_t count, variant* result, EXCEPINFO*) override {
        if (id != jpeg_tools_write_jpeg || !(kind & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
        if (count != 3) return DISP_E_BADPARAMCOUNT;
        variant path, picture, quality;
        HRESULT hr = com::coerce(args[0], VT_BSTR, &path);
        if (SUCCEEDED(hr)) hr = com::coerce(args[1], VT_DISPATCH, &picture);
        // Each coercion runs only if the one before succeeded, so the host gets the first error.
        if (SUCCEEDED(hr)) hr = com::coerce(args[2], VT_I4, &quality);
        if (FAILED(hr)) return hr;
        *result = variant::boolean(write_jpeg(com::utf8_of(path.bstrVal), picture.pdispVal, quality.lVal));
        // A picture that could not be written is still S_OK; the host learns of it from the false
        // result.
        return S_OK;
    }
};

}  // namespace

com::ref<com::dispatch> make_jpeg_tools() { return com::make<jpeg_tools>(); }

}  // namespace components
}  // namespace port
