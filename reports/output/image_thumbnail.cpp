#include "reports/output/image_thumbnail.h"

#include <cstring>

#include "base/norva_buffer.h"
#include "base/norva_elapsed.h"
#include "base/norva_log.h"
#include "imaging/kernels/frame_lookups.h"
#include "imaging/pixels/xdisplay_types.h"
#include "imaging/presentation/presentation_record.h"
#include "imaging/presentation/screen_table.h"
#include "imaging/server/ip_image_server.h"
#include "imaging/server/returned_pixel_helpers.h"
#include "port/core/last_error.h"
#include "shell/seam/display_station.h"
#include "study/image_tree.h"
#include "study/series_tree.h"
#include "study/shared_info.h"
#include "study/study_seams.h"

using namespace port::win;

namespace {

const int32_t k_lookup_bytes = 131072;
const int32_t k_grey_header_bytes = 40 + 256 * 4;

// The header of the last bitmap made: callers read it until the next call.
alignas(8) uint8_t g_bitmap_info[k_grey_header_bytes];

// Deletes what it holds unless released.
struct gdi_holder {
    HGDIOBJ object{};
    ~gdi_holder() {
        if (object) DeleteObject(object);
    }
};

// The request, forgotten by the server when the fetch is done with.
struct request_holder {
    ip_image_server_class* server;
    norva_ref_ptr<ip_image_server_request_class> request;
    ~request_holder() {
        if (server && request) server->forget_request(request.get());
    }
};

}  // namespace

void thumbnail_grey_mapping(uint8_t table[256]) {
    for (int32_t i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(static_cast<int32_t>(i * 0.9215686274509803 + 10));
}

uint8_t thumbnail_grey_level(int32_t index) {
    if (index <= 9) return 0;
    if (index >= 246) return 255;
    return static_cast<uint8_t>((255 * index - 2550) / 235);
}

int build_display_lookup_table(const presentation_lut_class& presentation, int32_t screen, const uint8_t* output_map,
                               void* table, int32_t bits_per_sample, int32_t byte_order_inverted, int32_t grey) {
    static const char name[] = "build_display_lookup_table";
    if (!table || (bits_per_sample != 8 && bits_per_sample != 16)) {
        norva_log_error() << name << ": no table for " << bits_per_sample << " bits per sample" << norva_log_eol;
        return -1;
    }
    // A colour frame's window over its whole range shows it as stored: the
    // window's own arithmetic would move values by one.
    if (!grey && bits_per_sample == 8 && presentation.window_center - presentation.window_width / 2 <= 0 &&
        presentation.window_center + (presentation.window_width + 1) / 2 >= 255) {
        uint8_t* bytes = static_cast<uint8_t*>(table);
        for (int32_t i = 0; i < 256; ++i) bytes[i] = static_cast<uint8_t>(i);
        return 0;
    }
    return find_table_for_screen(presentation, screen, grey ? output_map : nullptr, table, bits_per_sample,
                                 byte_order_inverted, nullptr, nullptr, LOOKUP_IS_8_BIT, 0) == 0
               ? 0
               : -1;
}

int bitmap_from_image_tree(const norva_ref_ptr<image_tree_class>& image, int32_t width, int32_t height,
                           HBITMAP& bitmap, HPALETTE& palette, norva_ref_ptr<pixel_info_class>& layout,
                           int32_t size[2], BITMAPINFOHEADER*& header, void*& bits, int32_t& image_size,
                           int32_t request_argument) {
    static const char name[] = "bitmap_from_image_tree";
    bitmap = HBITMAP();
    if (!image || !image->get_shared_info()) {
        norva_log_error() << name << ": no image" << norva_log_eol;
        return -1;
    }
    study_services& services = study_get_services();
    shared_info_class& info = *image->get_shared_info();
    int32_t ae_ref = -1;
    if (get_display_station().site().get_ae_ref(ae_ref) != 0)
        norva_log_error() << "Unable to get global ae_ref" << norva_log_eol;
    norva_database_class* db = get_display_station().database();
    if (!db) db = services.database;
    norva_string_class header_path, pixel_path;
    if (info.get_header_path(db, ae_ref, header_path) != 0)
        norva_log_error() << name << ": couldn't get header path to make series' thumbnail, perhaps image is not on "
                          << "cache  " << norva_log_eol;
    if (info.get_pixel_data_path(db, ae_ref, pixel_path) != 0)
        norva_log_error() << name << ": couldn't get header path to make series' thumbnail, perhaps image is not on "
                          << "cache  " << norva_log_eol;
    series_tree_ref series;
    if (get_series_parent(image, series) != 0 || !series) {
        norva_log_error() << name << " could not get series parent" << norva_log_eol;
        return -1;
    }
    const int32_t frame = series->is_multiframe() ? image->get_frame_number() : -1;
    ip_image_server_class* server = services.presentation ? services.presentation->get_image_server() : nullptr;
    request_holder held{server, nullptr};
    held.request = new ip_image_server_request_class(
        header_path.c_str(), pixel_path.c_str(), info.get_ae_ref(), static_cast<int32_t>(image->get_image_object_ref()),
        XDISPLAY_RGB, XDISPLAY_RGB_INTERLEAVED, 1, dynamic_cast<dicom_data_class*>(info.get_header()), width, height,
        -1, -1, -1, 1.0f, 0, 1, 2, 0, 2, frame < 0 ? 0 : frame, nullptr, info.get_transfer_syntax_uid().c_str(), 0,
        request_argument);
    ip_image_server_request_class* request = held.request.get();
    norva_timer timer;
    norva_timer_start(&timer);
    if (!server || server->fetch_now(request) != 0) {
        norva_log_error() << name << ": Couldn't fetch data" << norva_log_eol;
        return -1;
    }
    norva_timer_stop(&timer);
    (services.timing_switch ? norva_log_audit() : norva_log_service())
        << name << ":(fetch_now for bitmap): TIME " << norva_timer_elapsed_ms(&timer) << norva_log_eol;
    if (!info.returned_data) info.returned_data = request->returned_data;
    if (image->read_image_header(db, ae_ref, services.file_opener) != 0) {
        norva_log_error() << name << "unable to read image header, path=" << header_path.c_str() << norva_log_eol;
        return -1;
    }
    norva_ref_ptr<ip_returned_data_class> data;
    norva_ref_ptr<base_memory_class> frame_buffer;
    int32_t frame_index = 0, problem = 0;
    request->get_returned_buffer_frame(&data, &frame_buffer, &frame_index, &problem);
    if (problem || !data || !frame_buffer) {
        norva_log_info() << name << ": problem with image. Proceed." << norva_log_eol;
        return 0;
    }
    if (returned_data_to_pixel_info(request, data.get(), layout) != 0 && !layout) {
        norva_log_error() << name << ": could not make the pixel layout" << norva_log_eol;
        return -1;
    }
    const pixel_info_class& l = *layout;
    const bool colour = l.data_type != XDISPLAY_GRAYSCALE;
    const int32_t sample_bytes = l.bytes_per_plane_per_pixel;
    const int32_t samples = colour ? 3 : 1;
    const int64_t columns = l.width, rows = l.height;
    if ((sample_bytes != 1 && sample_bytes != 2) || (colour && (sample_bytes != 1 || (l.planar_type != 0 &&
                                                                                      l.planar_type != 2)))) {
        norva_log_error() << name << ": cannot show " << sample_bytes << " bytes per sample of data type "
                          << l.data_type << ", planar type " << l.planar_type << norva_log_eol;
        return -1;
    }
    // The frame's place counts every sample of a pixel: a colour film's
    // frames are three times the size of a grey one's.
    const int64_t frame_bytes = columns * rows * sample_bytes * samples;
    const int64_t offset = static_cast<int64_t>(frame_index) * frame_bytes;
    if (offset < 0 || offset + frame_bytes > static_cast<int64_t>(frame_buffer->size())) {
        norva_log_error() << name << ": frame " << frame_index << " of " << frame_bytes << " bytes lies outside the "
                          << frame_buffer->size() << " bytes returned" << norva_log_eol;
        return -1;
    }
    const uint8_t* pixels = static_cast<const uint8_t*>(frame_buffer->data()) + offset;

    norva_buffer_ptr<uint8_t[]> lookup = norva_alloc_buffer<uint8_t>(k_lookup_bytes);
    if (!lookup) {
        norva_log_error() << name << ": set lookup table error allocating buffer of size 128K" << norva_log_eol;
        return -1;
    }
    if (!image->get_presentation_lut() && image->setup_presentation() != 0) {
        norva_log_error() << name << ": could not setup presentation" << norva_log_eol;
        return -1;
    }
    if (!image->get_presentation_lut()) {
        norva_log_error() << name << ": the image has no presentation" << norva_log_eol;
        return -1;
    }
    const presentation_lut_class presentation(*image->get_presentation_lut());
    uint8_t grey_mapping[256];
    thumbnail_grey_mapping(grey_mapping);
    const int32_t kind = colour ? FRAME_LOOKUP_COLOUR : sample_bytes == 1 ? FRAME_LOOKUP_GREY_8 : FRAME_LOOKUP_GREY_16;
    if (build_display_lookup_table(presentation, 0, grey_mapping, lookup.get(), 8 * sample_bytes,
                                   l.byte_order_inverted, colour ? 0 : 1) != 0) {
        norva_log_error() << name << ": error finding table for nema data" << norva_log_eol;
        return -1;
    }

    const int64_t stride = colour ? (3 * columns + 3) & ~3LL : (columns + 3) & ~3LL;
    if (stride * rows > 0x7FFFFFFF) {
        norva_log_error() << name << ": a bitmap of " << columns << " x " << rows << " is too large" << norva_log_eol;
        return -1;
    }
    std::memset(g_bitmap_info, 0, sizeof g_bitmap_info);
    BITMAPINFO* bitmap_info = reinterpret_cast<BITMAPINFO*>(g_bitmap_info);
    BITMAPINFOHEADER& h = bitmap_info->bmiHeader;
    h.biSize = 40;
    h.biWidth = static_cast<LONG>(columns);
    h.biHeight = static_cast<LONG>(rows);
    h.biPlanes = 1;
    h.biBitCount = colour ? 24 : 8;
    h.biCompression = BI_RGB;
    h.biSizeImage = static_cast<DWORD>(stride * rows);
    h.biClrUsed = colour ? 0 : 256;
    gdi_holder palette_held;
    if (!colour) {
        RGBQUAD* table = reinterpret_cast<RGBQUAD*>(g_bitmap_info + 40);
        norva_buffer_ptr<uint8_t[]> logical = norva_alloc_buffer<uint8_t>(sizeof(LOGPALETTE) + 255 * sizeof(PALETTEENTRY));
        if (!logical) {
            norva_log_error() << "canont allocate space for logic palette" << norva_log_eol;
            return -1;
        }
        LOGPALETTE* lp = reinterpret_cast<LOGPALETTE*>(logical.get());
        lp->palVersion = 0x300;
        lp->palNumEntries = 256;
        for (int32_t i = 0; i < 256; ++i) {
            const uint8_t v = thumbnail_grey_level(i);
            table[i] = RGBQUAD{v, v, v, 0};
            lp->palPalEntry[i] = PALETTEENTRY{v, v, v, PC_NOCOLLAPSE};
        }
        palette_held.object = CreatePalette(lp);
        if (!palette_held.object) {
            norva_log_error() << name << ": cannot create the palette" << norva_log_eol;
            return -1;
        }
    }
    void* dib_bits = nullptr;
    gdi_holder bitmap_held;
    bitmap_held.object = CreateDIBSection(HDC(), bitmap_info, DIB_RGB_COLORS, &dib_bits, HANDLE(), 0);
    if (!bitmap_held.object || !dib_bits) {
        norva_log_error() << name << ": cannot create the bitmap, Error code =" << port::win::GetLastError()
                          << norva_log_eol;
        return -1;
    }
    uint8_t* out = static_cast<uint8_t*>(dib_bits);
    const int32_t c = static_cast<int32_t>(columns), r = static_cast<int32_t>(rows);
    if (columns == 0 || rows == 0) {
        norva_log_debug() << name << ": the NT_Image size is 0.  Not doing lookup" << norva_log_eol;
    } else if (!colour && sample_bytes == 1) {
        if (lookup_8_to_8_grey(pixels, out, lookup.get(), kind, 0, 0, c, r, c, static_cast<int32_t>(stride)) != 0) {
            norva_log_error() << name << ": MAJOR CODING ERROR.  failed to do 8 to 8 lookup" << norva_log_eol;
            return -1;
        }
    } else if (!colour) {
        if (lookup_16_to_8_grey(pixels, out, lookup.get(), kind, 0, 0, c, r, 2 * c, static_cast<int32_t>(stride)) !=
            0) {
            norva_log_error() << name << ": MAJOR CODING ERROR.  failed to do 16 to 8 lookup" << norva_log_eol;
            return -1;
        }
    } else {
        norva_buffer_ptr<uint8_t[]> rgb = norva_alloc_buffer<uint8_t>(static_cast<size_t>(columns * rows * 3));
        if (!rgb) {
            norva_log_error() << "canont malloc memory for after lookup" << norva_log_eol;
            return -1;
        }
        const int32_t source_stride = l.planar_type == 0 ? c : 3 * c;
        if (lookup_8_to_8_colour(pixels, rgb.get(), lookup.get(), kind, l.planar_type, c, r, source_stride, 3 * c) !=
            0) {
            norva_log_error() << name << ": MAJOR CODING ERROR.  failed to do 8 to 8 lookup" << norva_log_eol;
            return -1;
        }
        const uint8_t* in = rgb.get();
        for (int64_t y = 0; y < rows; ++y) {
            const uint8_t* s = in + y * columns * 3;
            uint8_t* d = out + (rows - 1 - y) * stride;
            for (int64_t x = 0; x < columns; ++x) {
                d[3 * x] = s[3 * x + 2];
                d[3 * x + 1] = s[3 * x + 1];
                d[3 * x + 2] = s[3 * x];
            }
        }
    }
    bitmap = static_cast<HBITMAP>(bitmap_held.object);
    bitmap_held.object = HGDIOBJ();
    if (!colour) {
        palette = static_cast<HPALETTE>(palette_held.object);
        palette_held.object = HGDIOBJ();
    }
    size[0] = c;
    size[1] = r;
    header = &h;
    bits = dib_bits;
    image_size = static_cast<int32_t>(stride * rows);
    return 0;
}
