// An image cell's set-up on a synthetic image whose header values come from
// the input, headless and without a database: size, depth, signedness,
// frames, window, rescale, spacing, modality, the lossy flag and the pixel
// bytes, then the cell's options (stored, true or fitted size, set-up mode,
// annotation level, window text, monitor type, magnification, smooth turn,
// collimation, screen pixel size, a presentation state). The file is a Part
// 10 file of explicit little-endian values written here.
#include "fuzz/fuzz_quiet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "display/widgets/display_image_widget.h"
#include "fuzz/cell_scene.h"
#include "fuzz/dicom_file_writer.h"
#include "fuzz/fuzz_file.h"
#include "fuzz/fuzz_take.h"

using namespace port::win;

namespace {

const int32_t k_side = 256;
// Shares its index with k_classes: kind % 7 picks one entry from both, so the two lists must keep
// the same order and length as that divisor.
const char* const k_modalities[] = {"CT", "MR", "CR", "NM", "XA", "OT", "US"};
const char* const k_classes[] = {"1.2.840.10008.5.1.4.1.1.2", "1.2.840.10008.5.1.4.1.1.4",
                                 "1.2.840.10008.5.1.4.1.1.1", "1.2.840.10008.5.1.4.1.1.20",
                                 "1.2.840.10008.5.1.4.1.1.12.1", "1.2.840.10008.5.1.4.1.1.7",
                                 "1.2.840.10008.5.1.4.1.1.6.1"};

// Built on first use and kept for the whole process, so its server and parent carry over from one
// input to the next.
rq_fuzz_cell_scene& the_scene() {
    static rq_fuzz_cell_scene* s = new rq_fuzz_cell_scene("cell setup fuzz", k_side);
    return *s;
}

using dicom_file = rq_dicom_file_writer;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    rq_fuzz_cell_scene& s = the_scene();
    // Counts across runs, so every image gets a reference and UID that no earlier run used.
    static int32_t image_ref = 0;
    // The fields below take 22 bytes, so the minimum of 24 leaves at least two for the pixels.
    if (size < 24 || size > 1 << 16) return 0;
    const uint8_t* p = data;
    size_t left = size;
    auto byte = [&]() { return rq_fuzz_take<uint8_t>(p, left); };

    // The header.
    const uint32_t rows = byte() % 64 + 1, columns = byte() % 64 + 1;
    // One byte packs four header values. For example 0x57 gives 16 bits allocated, 12 stored,
    // unsigned, and two frames.
    const uint8_t depth = byte();
    const uint32_t allocated = (depth & 1) ? 16 : 8;
    // The remainder by 8 or 16 keeps only bits 1 to 3 or 1 to 4, so the result lies in 1 to
    // allocated and is independent of the sign and frame bits.
    const uint32_t stored = (depth >> 1) % allocated + 1;
    const uint32_t representation = (depth >> 5) & 1;
    const uint32_t frames = (depth >> 6) + 1;
    const int16_t centre = rq_fuzz_take<int16_t>(p, left);
    const uint16_t width = rq_fuzz_take<uint16_t>(p, left);
    const int16_t intercept = rq_fuzz_take<int16_t>(p, left);
    const uint8_t slope = byte();
    const uint8_t spacing = byte();
    // The modality uses the whole byte while the flags use bits 3 to 5: 56 gives CT with lossy,
    // window and rescale all on.
    const uint8_t kind = byte();
    const size_t modality = kind % 7;
    const bool lossy = (kind >> 3) & 1;
    const bool with_window = (kind >> 4) & 1;
    const bool with_rescale = (kind >> 5) & 1;
    // The cell.
    const uint8_t sizing = byte();
    const uint8_t look = byte();
    const uint8_t magnification = byte();
    const int8_t angle = rq_fuzz_take<int8_t>(p, left);
    // A braced list is evaluated left to right, so the four bytes are taken in input order, which
    // function arguments would not guarantee.
    const uint8_t corners[4] = {byte(), byte(), byte(), byte()};
    const uint8_t screen_x = byte(), screen_y = byte();

    const std::string uid = "1.2.826.0.1.3680043.2.1143.88." + std::to_string(++image_ref);
    dicom_file meta, set;
    // The explicit length keeps the leading zero byte, at which a plain C string would end.
    meta.element(0x0002, 0x0001, "OB", std::string("\0\1", 2));
    meta.text(0x0002, 0x0002, "UI", k_classes[modality]);
    meta.text(0x0002, 0x0003, "UI", uid);
    meta.text(0x0002, 0x0010, "UI", "1.2.840.10008.1.2.1");
    set.text(0x0008, 0x0016, "UI", k_classes[modality]);
    set.text(0x0008, 0x0018, "UI", uid);
    set.text(0x0008, 0x0060, "CS", k_modalities[modality]);
    set.text(0x0010, 0x0010, "PN", "Fuzz^Patient");
    set.us(0x0028, 0x0002, 1);
    set.text(0x0028, 0x0004, "CS", "MONOCHROME2");
    if (frames > 1) set.text(0x0028, 0x0008, "IS", std::to_string(frames));
    set.us(0x0028, 0x0010, rows);
    set.us(0x0028, 0x0011, columns);
    // Zero leaves the spacing out. Otherwise the row and column values differ, so pixels are not
    // square: 100 gives 2.0 and 2.5.
    if (spacing) set.text(0x0028, 0x0030, "DS", std::to_string(spacing / 50.0) + "\\" + std::to_string(spacing / 40.0));
    set.us(0x0028, 0x0100, allocated);
    set.us(0x0028, 0x0101, stored);
    // The high bit is one below the stored count, which puts the sample in the low bits of its
    // allocated word.
    set.us(0x0028, 0x0102, stored - 1);
    set.us(0x0028, 0x0103, representation);
    if (with_window) {
        set.text(0x0028, 0x1050, "DS", std::to_string(centre));
        set.text(0x0028, 0x1051, "DS", std::to_string(width));
    }
    if (with_rescale) {
        // The slope runs from 0 to 15.9375, so a zero slope is among the cases.
        set.text(0x0028, 0x1052, "DS", std::to_string(intercept));
        set.text(0x0028, 0x1053, "DS", std::to_string(slope / 16.0));
    }
    if (lossy) set.text(0x0028, 0x2110, "CS", "01");
    // The length matches the header exactly; the largest image, 64 by 64 with 16 bits and four
    // frames, takes 32768 bytes.
    std::string pixels(static_cast<size_t>(rows) * columns * (allocated / 8) * frames, '\0');
    // The unread input repeats over the pixels: with 10 bytes left, pixel byte 23 takes p[3].
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = left ? static_cast<char>(p[i % left]) : static_cast<char>(i);
    set.element(0x7FE0, 0x0010, allocated == 8 ? "OB" : "OW", pixels);
    const std::string bytes = rq_dicom_part10(meta, set);
    // One path serves every run, and each run writes its own image there before loading it.
    static const rq_fuzz_file dicom(rq_fuzz_path("cell_setup_fuzz_", ".dcm"));
    if (!dicom.write(bytes.data(), bytes.size())) return 0;

    // The model and the cell.
    rq_fuzz_shown_image shown(dicom.path(), image_ref, k_classes[modality], uid.c_str(), k_modalities[modality],
                              allocated, stored, rows, columns);
    const image_tree_ref& image = shown.image;
    const norva_ref_ptr<displayable_image_class>& displayable = shown.displayable;
    // Bit 0 both enables the level and belongs to it, so 33 gives 1.03125.
    if (magnification & 1) displayable->set_magnification_level(magnification / 32.0f);
    // The angle reaches from -384 to 381 degrees, past a full turn either way.
    if (angle != 0 && (look & 0x40)) image->set_smooth_rotation_angle(angle * 3.0f, 1);
    // Values go up to 79 while image sides stop at 64, so they can lie beyond the image.
    if (look & 0x80) image->set_collimation(corners[0] % 80, corners[1] % 80, corners[2] % 80, corners[3] % 80,
                                            angle / 2.0f, 1, 0);

    shown.layout->special_kind = (sizing & 3) == 3 ? SCREEN_FORMAT_KIND_F : SCREEN_FORMAT_KIND_NORMAL;
    // Cells come out 40 to 103 by 40 to 71; a sizing of 80 gives 60 and 50.
    if (shown.make_cells(s.parent, 40 + (sizing >> 2) % 200, 40 + (sizing >> 3) % 200) != 0) return 0;
    const widget_image_ref& cell = shown.cell;

    static const int32_t monitors[] = {1, 2, 5};
    image_fetch_parameters params(s.server.get(), image, -1, -1, displayable, nullptr, look % 3, (look >> 2) % 3,
                                  norva_ref_ptr<norva_file_opener_class>(), monitors[(look >> 4) % 3],
                                  norva_ref_ptr<shown_markup_filter_base_class>(), norva_string_class("fuzz"), 0,
                                  (look >> 5) & 1, sizing & 1, (sizing >> 1) & 1 && (sizing & 3) != 3,
                                  screen_x / 100.0f, screen_y / 100.0f, 0, 0, 0, 0);
    params.cell = cell;
    norva_ref_ptr<display_image_widget_class> widget;
    cell->get_display_image_widget(widget);
    // Needs both top bits, so a quarter of the sizing values take the presentation state path,
    // always with the larger cells.
    if ((sizing & 0xC0) == 0xC0) {
        gspss_header_class header;
        header.label = "FUZZ";
        norva_ref_ptr<gspss_class> state(new gspss_class(header));
        // Keeps the low three bits, so negative angles also land in 0 to 7: -1 gives 7.
        state->rotation = angle & 7;
        widget->setup_widget_with_gspss(params, state);
    } else {
        widget->setup_widget(params);
    }
    // Status and redraw run on the finished set-up; their results are not compared with anything.
    int32_t flags = 0;
    norva_string_class label;
    widget->get_status(flags, label);
    cell->canvas_of()->canvas_redraw_now();

    // The server outlives this run, so the image's pending request and the caches are dropped
    // before the local objects go.
    if (displayable->request) s.server->forget_request(displayable->request.get());
    s.server->clear_caches();
    cell->destroy_image_widget();
    return 0;
}
