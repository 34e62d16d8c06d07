// port_xshot [-window id] out.png: what a user sees of the X display DISPLAY
// names (the root window, or one window), written as an 8-bit RGB PNG.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Returns 2, which main passes on as the exit status, apart from the 1 used when the display,
// window or file fails.
int usage() {
    std::fprintf(stderr, "usage: port_xshot [-window id] out.png\n");
    return 2;
}

int channel(unsigned long pixel, unsigned long mask) {
    // A zero mask has no lowest bit for the loop to find and would leave a zero divisor.
    if (!mask) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    unsigned long bits = mask >> shift;
    unsigned long v = (pixel & mask) >> shift;
    // bits is the channel's largest value, so full intensity gives 255. With mask 0xF800 the shift
    // is 11 and bits 31; a value of 16 gives 4080 / 31 = 131, rounded down.
    return static_cast<int>(v * 255 / bits);
}

bool write_png(const char* path, int width, int height, const std::vector<unsigned char>& rgb) {
    // What the display shows is patient data: the picture is its user's alone.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    FILE* f = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (!f) {
        // When fdopen fails no stream owns the descriptor, so it is closed here; otherwise fclose
        // closes it.
        if (fd >= 0) ::close(fd);
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // With no handler given, libpng prints its error and jumps back here. png and info are not
    // changed after setjmp, so they are still valid to destroy.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y)
        png_write_row(png, const_cast<png_bytep>(rgb.data() + static_cast<size_t>(y) * width * 3));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Buffered bytes may reach the file only now, so a failed close counts as a failed write.
    return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    Window target = 0;
    const char* out = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-window") == 0 && i + 1 < argc) {
            char* end = nullptr;
            // Base 0 accepts decimal and 0x-prefixed ids. Trailing characters are refused, and so
            // is 0, which below stands for the root window.
            target = std::strtoul(argv[++i], &end, 0);
            if (!end || *end || !target) return usage();
        } else if (!out && argv[i][0] != '-') {
            out = argv[i];
        } else {
            return usage();
        }
    }
    if (!out) return usage();
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "port_xshot: cannot open display \"%s\"\n", XDisplayName(nullptr));
        return 1;
    }
    if (!target) target = DefaultRootWindow(d);
    XWindowAttributes wa{};
    if (!XGetWindowAttributes(d, target, &wa)) {
        std::fprintf(stderr, "port_xshot: no window %#lx\n", target);
        XCloseDisplay(d);
        return 1;
    }
    XImage* img = XGetImage(d, target, 0, 0, static_cast<unsigned>(wa.width), static_cast<unsigned>(wa.height),
                            AllPlanes, ZPixmap);
    if (!img) {
        std::fprintf(stderr, "port_xshot: window %#lx cannot be read (not viewable?)\n", target);
        XCloseDisplay(d);
        return 1;
    }
    std::vector<unsigned char> rgb(static_cast<size_t>(wa.width) * wa.height * 3);
    for (int y = 0; y < wa.height; ++y) {
        for (int x = 0; x < wa.width; ++x) {
            unsigned long p = XGetPixel(img, x, y);
            // The offset is computed in size_t, before the factor 3, so a large picture does not
            // overflow int.
            unsigned char* o = &rgb[(static_cast<size_t>(y) * wa.width + x) * 3];
            o[0] = static_cast<unsigned char>(channel(p, wa.visual->red_mask));
            o[1] = static_cast<unsigned char>(channel(p, wa.visual->green_mask));
            o[2] = static_cast<unsigned char>(channel(p, wa.visual->blue_mask));
        }
    }
    // The pixels are now in rgb, so the image and connection can go before the file is written.
    // The loop had to come first, since wa.visual belongs to the display.
    XDestroyImage(img);
    XCloseDisplay(d);
    if (!write_png(out, wa.width, wa.height, rgb)) {
        std::fprintf(stderr, "port_xshot: cannot write %s\n", out);
        return 1;
    }
    return 0;
}
