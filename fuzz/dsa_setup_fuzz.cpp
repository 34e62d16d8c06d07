// Mask subtraction modules with items from the input (operation text,
// applicable frame ranges, mask frames and sub-pixel shifts of any length)
// through the subtraction set-up of a synthetic multi-frame series of up to
// 40 frame images: the answer is 0 or -1, and every mask a record names is
// an image of the series.
#include "fuzz/fuzz_quiet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "display/views/view_controllers.h"
#include "display/widgets/display_image_widget.h"
#include "display/widgets/widget_image.h"
#include "display/widgets/widget_series.h"
#include "display/widgets/widget_study.h"
#include "fuzz/dicom_file_writer.h"
#include "fuzz/fuzz_file.h"
#include "fuzz/fuzz_take.h"
#include "study/patient_tree.h"
#include "study/study_tree.h"

namespace {

// Besides the exact spellings there are lower case with a trailing space and an empty text, so the
// set-up's text matching meets values that are not clean.
const char* const k_operations[] = {"AVG_SUB", "avg_sub ", "TID", "REV_TID", ""};

// A sequence or item header of undefined length, and its delimiter.
void open_tag(rq_dicom_file_writer& w, uint16_t group, uint16_t number, bool sequence) {
    w.u16(group);
    w.u16(number);
    // In explicit VR encoding a sequence header carries its VR and two reserved bytes before the
    // 32-bit length, while an item header has the length straight after the tag.
    if (sequence) {
        w.bytes.append("SQ", 2);
        w.u16(0);
    }
    // All ones means undefined length, so each open_tag needs its close_tag: 0xE00D ends an item,
    // 0xE0DD the sequence.
    w.u32(0xFFFFFFFF);
}
void close_tag(rq_dicom_file_writer& w, uint16_t number) {
    w.u16(0xFFFE);
    w.u16(number);
    w.u32(0);
}

// Values from 0 to bound - 1, low byte first to match the little endian transfer syntax in the
// meta header. With bound 48, 305 becomes 17 and is stored as 11 00 in hex. A count of 0 gives an
// element with no value.
std::string shorts(const uint8_t*& p, size_t& left, uint32_t n, uint16_t bound) {
    std::string out;
    for (uint32_t i = 0; i < n; ++i) {
        const uint16_t v = static_cast<uint16_t>(rq_fuzz_take<uint16_t>(p, left) % bound);
        out.push_back(static_cast<char>(v & 0xFF));
        out.push_back(static_cast<char>(v >> 8));
    }
    return out;
}

// Quarter steps from -32 to 31.75, so the shifts are finite and often fractional: a byte of -5
// gives -1.25.
std::string floats(const uint8_t*& p, size_t& left, uint32_t n) {
    std::string out;
    for (uint32_t i = 0; i < n; ++i) {
        const float v = static_cast<float>(rq_fuzz_take<int8_t>(p, left)) / 4.0f;
        char bytes[4];
        std::memcpy(bytes, &v, 4);
        out.append(bytes, 4);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    if (size < 4 || size > 1 << 12) return 0;
    const uint8_t* p = data;
    size_t left = size;
    const int32_t frames = rq_fuzz_take<uint8_t>(p, left) % 40 + 1;
    // Zero items leaves the whole sequence out, so the set-up also meets a multi-frame file
    // without a subtraction module.
    const uint8_t items = rq_fuzz_take<uint8_t>(p, left) % 6;
    const uint8_t operation = rq_fuzz_take<uint8_t>(p, left);

    rq_dicom_file_writer meta, set;
    meta.element(0x0002, 0x0001, "OB", std::string("\0\1", 2));
    meta.text(0x0002, 0x0002, "UI", "1.2.840.10008.5.1.4.1.1.12.1");
    meta.text(0x0002, 0x0003, "UI", "1.2.826.0.1.3680043.2.1143.90.1");
    meta.text(0x0002, 0x0010, "UI", "1.2.840.10008.1.2.1");
    set.text(0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.12.1");
    set.text(0x0008, 0x0018, "UI", "1.2.826.0.1.3680043.2.1143.90.1");
    set.text(0x0028, 0x0008, "IS", std::to_string(frames));
    if (items) {
        open_tag(set, 0x0028, 0x6100, true);
        for (uint8_t i = 0; i < items; ++i) {
            // The bits of shape choose what the item holds: bit 0 varies the operation by item,
            // bit 1 adds the frame ranges with bits 2 and 3 as their count, bit 4 the mask frames
            // with bits 5 and 6 as theirs, bit 7 the shift. For 0xB6 that is one range value,
            // which is half a pair, one mask frame and a shift of up to two values.
            const uint8_t shape = rq_fuzz_take<uint8_t>(p, left);
            open_tag(set, 0xFFFE, 0xE000, false);
            // With an even shape every item starts from the same operation; with an odd one the
            // item number is added, so operation 3 in item 4 gives 7 % 5 = 2, "TID".
            set.text(0x0028, 0x6101, "CS", k_operations[(operation + i * (shape & 1)) % 5]);
            // The bound of 48 lies above the 40 frames possible, so 0 and numbers past the last
            // frame turn up as well as good ones.
            if (shape & 2) set.element(0x0028, 0x6102, "US", shorts(p, left, (shape >> 2) & 3, 48));
            if (shape & 0x10) set.element(0x0028, 0x6110, "US", shorts(p, left, (shape >> 5) & 3, 48));
            if (shape & 0x80) set.element(0x0028, 0x6114, "FL", floats(p, left, rq_fuzz_take<uint8_t>(p, left) % 3));
            close_tag(set, 0xE00D);
        }
        close_tag(set, 0xE0DD);
    }
    const std::string bytes = rq_dicom_part10(meta, set);
    // Static, so one path serves the whole process and each input overwrites the file of the last.
    static const rq_fuzz_file dicom(rq_fuzz_path("dsa_setup_fuzz_", ".dcm"));
    if (!dicom.write(bytes.data(), bytes.size())) return 0;

    qdz_object_class patient_row, study_row, series_row, image_row;
    norva_ref_ptr<patient_tree_class> patient(new patient_tree_class(patient_row));
    norva_ref_ptr<study_tree_class> study(new study_tree_class(study_row));
    series_tree_ref series(new series_tree_class(series_row));
    series->set_multiframe(1);
    patient->add_study_to_tail(study);
    study->add_series_to_tail(series);
    image_tree_ref first;
    for (int32_t f = 0; f < frames; ++f) {
        image_tree_ref image(new image_tree_class(image_row));
        // Only the first image reads the file. The others take over its shared info, as frames of
        // one file do, so the header is parsed once and all frames see the same module.
        if (f == 0) {
            first = image;
            image->get_shared_info()->set_paths(dicom.path(), dicom.path(), 0);
            if (image->get_shared_info()->read_header_at_known_path(nullptr, 1, nullptr) != 0) return 0;
        } else {
            image->set_shared_info(first->get_shared_info());
        }
        image->set_is_frame(1);
        // Counted from 0, whereas frame numbers inside a DICOM file count from 1.
        image->set_frame_number(f);
        series->add_image_to_tail(image);
    }
    screen_layout_ref layout(new screen_format_record_class);
    layout->study_rows = layout->study_columns = layout->series_rows = layout->series_columns = 1;
    layout->image_rows = layout->image_columns = 1;
    widget_study_ref study_cell(new widget_study_class(layout, 0, 0, 100, 100));
    widget_series_ref series_cell(new widget_series_class(layout, 0, 0, 100, 100));
    widget_image_ref cell(new widget_image_class(layout, 0, 0, 100, 100));
    study_cell->add_series_widget(series_cell);
    series_cell->add_image_widget(cell);
    // The cell needs both its series view and its image before the set-up runs, since params
    // reaches the series only through them.
    series_cell->set_series_view(series_view_ref(new series_view_controller_class(series)));
    cell->set_associated_image(first);
    image_fetch_parameters params(nullptr, first, -1, -1, norva_ref_ptr<displayable_image_class>(), nullptr, 0, 0,
                                  norva_ref_ptr<norva_file_opener_class>(), 2,
                                  norva_ref_ptr<shown_markup_filter_base_class>(), norva_string_class("fuzz"), 0, 1,
                                  0, 0, 1.0f, 1.0f, 0, 0, 0, 0);
    params.cell = cell;
    display_image_widget_class widget;
    const int result = widget.set_up_dsa_info_for_series(params);
    if (result != 0 && result != -1) __builtin_trap();
    for (int32_t f = 0; f < frames; ++f) {
        image_tree_ref image;
        if (series->get_image_by_position(image, f) != 0) __builtin_trap();
        const norva_ref_ptr<dsa_info_class>& record = image->get_dsa_info();
        // An image may be left without a record, for instance when no item applies to it; the
        // checks below hold only for those that have one.
        if (!record) continue;
        const image_tree_ref mask = record->get_mask_image<image_tree_class>();
        int32_t position = -1;
        // A record without a mask is allowed. A mask that is set must be found in this series, at
        // a position from 0 to frames - 1.
        if (mask && (series->get_image_position(mask, position) != 0 || position < 0 || position >= frames))
            __builtin_trap();
        if (!image->get_dsa_attributes() || !image->get_plain_attributes()) __builtin_trap();
    }
    return 0;
}
