// The road the station takes to show a frame, from the file name to the
// screen: the image server's fetch (read, decoded, brought into the original
// form), the image's presentation table with the window set on it, and the
// canvas store's table and lookup loops into a 32-bit DIB section of the
// screen's format; and the 512 x 512 12-bit CT files it is checked and timed
// on, made by dcmtk's tools: native, 64 frames RLE, lossless JPEG.
// Shared by the road's test and its benchmark.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dicom/data/dicom_data.h"
#include "display/canvas/canvas_lookup_cache.h"
#include "display/canvas/canvas_pixel_data_store.h"
#include "display/canvas/display_depth.h"
#include "imaging/server/ip_image_server.h"
#include "port/ddraw/ddraw.h"
#include "port/gdi/gdi.h"
#include "study/presentation_window.h"
#include "tests/support/log_capture.h"

namespace rq_pixel_road {

const int32_t k_side = 512;
const int32_t k_frames = 64;

// A CT slice in stored values (rescale intercept -1024): air around a body
// of soft tissue with two lungs, a spine, a ring of bone and a ramp across
// the range of a 400/40 window; each frame moves the body down a little.
inline uint16_t ct_value(int32_t x, int32_t y, int32_t frame) {
    const int32_t dx = x - 256, dy = y - 240 - frame / 4;
    const int32_t body = dx * dx * 9 + dy * dy * 16;
    int32_t hu = -1000;
    if (body < 200 * 200 * 9) {
        hu = 40 + ((x * 37 + y * 91 + frame * 13) % 61) - 30;  // soft tissue with noise
        const int32_t lx = std::abs(dx) - 90, ly = dy + 10;
        if (lx * lx * 4 + ly * ly < 60 * 60 * 4) hu = -850 + (x + y) % 50;  // lungs
        if (dx * dx + (dy - 100) * (dy - 100) < 30 * 30) hu = 700 + (x * y) % 500;  // spine
        if (body > 185 * 185 * 9) hu = 1200;  // ribs
    }
    if (y >= 480) hu = -300 + x * 700 / 512 + (y - 480) * 3;  // the window's ramp and beyond
    return static_cast<uint16_t>(hu + 1024);
}

// The files, in a fresh temporary folder, or in keep (left there for the
// scripts of other peers) when given; with native_only the single-frame
// native file alone.
class files {
public:
    explicit files(const std::string& keep = "", bool native_only = false)
        : folder_(keep.empty() ? temp_.path() : keep) {
        std::string words;
        words.reserve(static_cast<size_t>(k_side) * k_side * 2 * k_frames);
        const int32_t frames = native_only ? 1 : k_frames;
        for (int32_t f = 0; f < frames; ++f)
            for (int32_t y = 0; y < k_side; ++y)
                for (int32_t x = 0; x < k_side; ++x) {
                    const uint16_t v = ct_value(x, y, f);
                    words.push_back(static_cast<char>(v & 0xFF));
                    words.push_back(static_cast<char>(v >> 8));
                }
        const std::string frame_bytes = words.substr(0, static_cast<size_t>(k_side) * k_side * 2);
        const std::string header = "(0002,0010) UI =LittleEndianExplicit\n(0008,0016) UI =CTImageStorage\n"
                                   "(0008,0060) CS [CT]\n(0028,0002) US 1\n(0028,0004) CS [MONOCHROME2]\n";
        const std::string pixel_module = "(0028,0010) US 512\n(0028,0011) US 512\n(0028,0100) US 16\n"
                                         "(0028,0101) US 12\n(0028,0102) US 11\n(0028,0103) US 0\n"
                                         "(0028,1050) DS [40]\n(0028,1051) DS [400]\n"
                                         "(0028,1052) DS [-1024]\n(0028,1053) DS [1]\n";
        ok = rq_write_file(file("one.raw"), frame_bytes) && rq_write_file(file("frames.raw"), words) &&
             rq_write_file(file("one.dump"), header + "(0008,0018) UI 1.2.826.0.1.3680043.2.1143.63.1\n" +
                                                 pixel_module + "(7fe0,0010) OW =" + file("one.raw") + "\n") &&
             rq_write_file(file("frames.dump"), header + "(0008,0018) UI 1.2.826.0.1.3680043.2.1143.63.2\n" +
                                                    "(0028,0008) IS [64]\n" + pixel_module +
                                                    "(7fe0,0010) OW =" + file("frames.raw") + "\n");
        native = file("ct_native.dcm");
        rle = file("ct_rle64.dcm");
        lossless = file("ct_lossless.dcm");
        const std::string native64 = file("ct_native64.dcm");
        ok = ok && run("dump2dcm '" + file("one.dump") + "' '" + native + "'");
        ok = ok && (native_only || (run("dump2dcm '" + file("frames.dump") + "' '" + native64 + "'") &&
                                    run("dcmcrle '" + native64 + "' '" + rle + "'") &&
                                    run("dcmcjpeg +e1 '" + native + "' '" + lossless + "'")));
        std::remove(file("frames.raw").c_str());
        std::remove(native64.c_str());
    }
    files(const files&) = delete;
    files& operator=(const files&) = delete;

    std::string file(const std::string& name) const { return folder_ + "/" + name; }

    std::string native, rle, lossless;
    bool ok = false;

private:
    static bool run(const std::string& command) {
        std::string out;
        return rq_run(command + " 2>&1", &out) == 0;
    }
    rq_temp_dir temp_;
    std::string folder_;
};

// A 512 x 512 native frame of another depth and rescale, without a window:
// the upper half a ramp over every stored value, the lower half a finer
// ramp over the stored values from low to high (the values a window
// spreads), each clamped into the depth's range.
struct ramp {
    int32_t bits = 12;  // stored; 8 bits are allocated 8, the others 16
    int32_t is_signed = 0;
    std::string slope = "1", intercept = "0";
    int64_t low = 0, high = 0;

    int64_t lowest() const { return is_signed ? -(int64_t{1} << (bits - 1)) : 0; }
    int64_t highest() const { return lowest() + (int64_t{1} << bits) - 1; }
    int64_t value(int32_t x, int32_t y) const {
        const int64_t half = int64_t{k_side} * k_side / 2;
        if (y < k_side / 2) return lowest() + (int64_t{y} * k_side + x) * (int64_t{1} << bits) / half;
        const int64_t v = low + (int64_t{y - k_side / 2} * k_side + x) * (high - low + 1) / half;
        return v < lowest() ? lowest() : v > highest() ? highest() : v;
    }

    // The file, made by dump2dcm in folder; empty on failure.
    std::string write(const std::string& folder, const std::string& name) const {
        std::string bytes;
        for (int32_t y = 0; y < k_side; ++y)
            for (int32_t x = 0; x < k_side; ++x) {
                const uint16_t v = static_cast<uint16_t>(value(x, y) & 0xFFFF);
                bytes.push_back(static_cast<char>(v & 0xFF));
                if (bits > 8) bytes.push_back(static_cast<char>(v >> 8));
            }
        const std::string raw = folder + "/" + name + ".raw", dump = folder + "/" + name + ".dump",
                          path = folder + "/" + name + ".dcm";
        const std::string allocated = bits > 8 ? "16" : "8";
        const std::string text =
            "(0002,0010) UI =LittleEndianExplicit\n(0008,0016) UI =CTImageStorage\n"
            "(0008,0018) UI 1.2.826.0.1.3680043.2.1143.63.3." + std::to_string(bits) + std::to_string(is_signed) +
            "\n(0008,0060) CS [CT]\n(0028,0002) US 1\n(0028,0004) CS [MONOCHROME2]\n(0028,0010) US 512\n"
            "(0028,0011) US 512\n(0028,0100) US " + allocated + "\n(0028,0101) US " + std::to_string(bits) +
            "\n(0028,0102) US " + std::to_string(bits - 1) + "\n(0028,0103) US " + std::to_string(is_signed) +
            "\n(0028,1052) DS [" + intercept + "]\n(0028,1053) DS [" + slope + "]\n(7fe0,0010) " +
            (bits > 8 ? "OW" : "OB") + " =" + raw + "\n";
        std::string out;
        if (!rq_write_file(raw, bytes) || !rq_write_file(dump, text) ||
            rq_run("dump2dcm '" + dump + "' '" + path + "' 2>&1", &out) != 0)
            return std::string();
        return path;
    }
};

// One canvas on the screen: the server, the canvas store with a lookup
// cache of no entries (each window builds its table), and the DIB section it
// paints, bottom-up as the window system's bitmaps are.
class road {
public:
    road()
        : server_(new ip_image_server_class(400000000, 50, 1, 1, 1, 2, 2)),
          cache_(new canvas_lookup_cache_class(0)),
          store_(new canvas_pixel_data_store_class(cache_.get())) {
        using namespace port::win;
        HDC screen = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
        DDSURFACEDESC surface;
        port::primary_surface_desc(&surface);
        depth_ = find_display_depth(screen, surface);
        DeleteDC(screen);
        store_->set_display_format(depth_, 0);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = k_side;
        info.bmiHeader.biHeight = k_side;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        dib_ = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        bits_ = static_cast<uint32_t*>(bits);
    }
    ~road() {
        if (request_) server_->forget_request(request_.get());
        if (dib_) port::win::DeleteObject(dib_);
    }
    road(const road&) = delete;
    road& operator=(const road&) = delete;

    // The screen's depth code and the DIB section are there.
    bool ready() const { return bits_ && depth_ == DISPLAY_DEPTH_32_BIT; }

    // Reads frame of path by its name (image_ref tells images apart in the
    // server's caches; single_frame 1 reads frames one by one instead of in
    // blocks), takes the image's rescale into its presentation table at the
    // window and paints the frame. Another frame of the image shown last is
    // asked with the header read for it, as the station's image node asks.
    // A presentation state's record, rotation code and shutter, when given,
    // stand in for the window and the header's rescale. 0 or -1.
    int show(const std::string& path, int32_t image_ref, int32_t frame, int32_t width, int32_t centre,
             int32_t single_frame = 0, const norva_ref_ptr<presentation_lut_class>& state_record = nullptr,
             int32_t rotation = 0, image_shutter_class* shutter = nullptr) {
        norva_ref_ptr<ip_image_server_request_class> r;
        if (request_ && request_->image_ref == image_ref && request_->single_frame_portions == single_frame &&
            request_->requested_final_rotation == rotation && path == request_->file_name.c_str()) {
            r = new ip_image_server_request_class(*request_, 1);
            r->frame = frame;
        } else {
            r = new ip_image_server_request_class(path.c_str(), path.c_str(), 0, image_ref, XDISPLAY_GRAYSCALE,
                                                  XDISPLAY_BEST_PLANAR_TYPE_FOR_DISPLAY, 0, nullptr, -1, -1, -1, -1,
                                                  -1, 8.0f, 0, 0, 0, rotation, 3, frame, nullptr, "", 0, single_frame);
        }
        if (server_->fetch_now(r.get()) != 0) return -1;
        if (request_) server_->forget_request(request_.get());
        request_ = r;
        norva_ref_ptr<ip_returned_data_class> data;
        norva_ref_ptr<base_memory_class> memory;
        int32_t index = -1, error = 0, frame_bytes = 0;
        r->get_returned_buffer_frame(&data, &memory, &index, &error);
        if (error || !data || !memory || data->get_expected_frame_buffer_size(frame_bytes) != 0) return -1;
        layout_ = new pixel_info_class(static_cast<uint32_t>(data->width), static_cast<uint32_t>(data->height), 8,
                                       data->bytes_per_plane_per_pixel, data->data_type, data->planar_type,
                                       frame_bytes, 0, 1.0, 1.0, 0, 0, static_cast<uint32_t>(rotation), data->width,
                                       data->height, 1.0f, 1.0f);
        table_ = state_record ? state_record : new presentation_lut_class(data->bits_stored);
        // The identity presentation stage and the screen's grey response, as
        // the station's image and screen give them.
        if (!state_record) table_->set_presentation_lut(new dicom_presentation_lut_class(255.0, 255.0));
        table_->set_display_response(0, new display_response_lut_class(DISPLAY_RESPONSE_BARTEN, 8, 2.1, 1.5, 150.0,
                                                                       0.0, 2.3));
        if (!state_record) {
            table_->is_signed = data->pixel_representation;
            table_->rescale_slope = decimal(r->dicom_data.get(), 0x1053, 1.0f);
            table_->rescale_intercept = decimal(r->dicom_data.get(), 0x1052, 0.0f);
            study_set_table_window(*table_, width, centre);
        }
        store_->set_shutter(shutter);
        if (store_->set_pixel_data(memory.get(), layout_.get(), table_.get(), index, 0) != 0) return -1;
        return paint();
    }

    // Forgets the frame shown and empties the server's caches, so that the
    // next show reads its file again.
    void clear() {
        if (request_) server_->forget_request(request_.get());
        request_ = nullptr;
        server_->clear_caches();
    }

    // A new window on the frame shown: a new table and one lookup pass. 0 or -1.
    int window(int32_t width, int32_t centre) {
        study_set_table_window(*table_, width, centre);
        store_->set_presentation(table_.get());
        return paint();
    }

    // The screen pixel at x, y from the picture's top.
    uint32_t pixel(int32_t x, int32_t y) const { return bits_[static_cast<size_t>(k_side - 1 - y) * k_side + x]; }
    const uint32_t* bits() const { return bits_; }

private:
    // A decimal string of the image pixel group, or otherwise when absent.
    static float decimal(dicom_data_class* header, uint16_t element, float otherwise) {
        norva_string_class text;
        if (!header || header->get_string(dicom_string_tag_class(0x0028, element), text) != 0 || !*text.c_str())
            return otherwise;
        return std::strtof(text.c_str(), nullptr);
    }
    int paint() {
        region_box drawn{};
        int32_t x = 0, y = 0;
        return store_->do_lookup(bits_, k_side, k_side, 0, 0, 0, 0, k_side * 4, 1, drawn, x, y);
    }

    norva_ref_ptr<ip_image_server_class> server_;
    norva_ref_ptr<canvas_lookup_cache_class> cache_;
    norva_ref_ptr<canvas_pixel_data_store_class> store_;
    norva_ref_ptr<ip_image_server_request_class> request_;
    norva_ref_ptr<pixel_info_class> layout_;
    norva_ref_ptr<presentation_lut_class> table_;
    int32_t depth_ = DISPLAY_DEPTH_UNSUPPORTED;
    port::win::HBITMAP dib_{};
    uint32_t* bits_ = nullptr;
};

}  // namespace rq_pixel_road
