// Corner text of a data set from outside bytes, with a layout that names
// every supported value representation, private blocks of every private
// kind, delimiters and offsets; and name/value pairs read into a text
// caption that is then laid out and written back.
//
// Input: the length of the attribute text in two bytes (little-endian, cut to
// what there is), the attribute lines ("name=value", one per line), then the
// data set's file.
#include "fuzz/fuzz_quiet.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dicom/toolkit/dtk_ddo.h"
#include "fuzz/fuzz_attribute_lines.h"
#include "fuzz/fuzz_file.h"
#include "markup/captions/caption_text.h"
#include "markup/captions/demographics.h"

namespace {

// One row of the corner text layout: the corner, the tag, the place within the corner, and for
// private tags the value representation and the creator. The delimiter and offset go to the layout
// item unchanged.
struct layout_row {
    int32_t quadrant, group, element, row, column;
    const char* vr;
    const char* creator;
    const char* delimiter;
    int32_t offset;
};

// Some tags appear twice on purpose of contrast: (0028,0030) and (0029,05) with offsets 2 and 0.
// Rows of group 0029 give just the low byte of the element; in DICOM the block reserved by the
// creator supplies the high byte. One row names a different creator, and the last has offset -1,
// so lookups outside the usual case are covered too.
const layout_row k_layout[] = {
    {0, 0x0008, 0x0054, 1, 1, "", "", "", 0},     {0, 0x0010, 0x1010, 1, 2, "", "", "", 0},
    {0, 0x0008, 0x002A, 2, 1, "", "", "", 0},     {0, 0x0020, 0x0013, 2, 2, "", "", "", 0},
    {0, 0x0008, 0x0018, 3, 1, "", "", "", 0},     {0, 0x0008, 0x0060, 3, 2, "", "", "", 0},
    {1, 0x0008, 0x0020, 1, 1, "", "", "", 0},     {1, 0x0008, 0x0030, 2, 1, "", "", "", 0},
    {1, 0x0018, 0x0050, 3, 1, "", "", "", 0},     {1, 0x0028, 0x0030, 4, 1, "", "", "\\", 2},
    {1, 0x0028, 0x0030, 4, 2, "", "", "\\", 0},   {2, 0x0010, 0x0020, 1, 1, "", "", "\\", 0},
    {2, 0x0008, 0x0081, 2, 1, "", "", "", 0},     {2, 0x0008, 0x0050, 3, 1, "", "", "/", 1},
    {2, 0x0010, 0x0010, 4, 1, "", "", "=", 1},    {2, 0x0010, 0x0010, 4, 2, "", "", "", 0},
    {2, 0x0028, 0x0010, 5, 1, "", "", "", 0},     {2, 0x0018, 0x6020, 5, 2, "", "", "", 0},
    {2, 0x0002, 0x0000, 6, 1, "", "", "", 0},     {2, 0x0028, 0x0106, 6, 2, "", "", "", 0},
    {3, 0x0029, 0x01, 1, 1, "SS", "ACME", "", 0}, {3, 0x0029, 0x02, 1, 2, "FD", "ACME", "", 0},
    {3, 0x0029, 0x03, 2, 1, "SL", "ACME", "", 0}, {3, 0x0029, 0x04, 2, 2, "CS", "ACME", "", 0},
    {3, 0x0029, 0x05, 3, 1, "DS", "ACME", "\\", 2}, {3, 0x0029, 0x05, 3, 2, "DS", "ACME", "\\", 0},
    {3, 0x0029, 0x06, 4, 1, "PN", "ACME", "^", 2}, {3, 0x0029, 0x07, 4, 2, "ST", "ACME", "", 0},
    {3, 0x0029, 0x08, 5, 1, "IS", "ACME", "", 0}, {3, 0x0029, 0x09, 5, 2, "LT", "OTHER", "", 0},
    {3, 0x0029, 0x0A, 6, 1, "LO", "ACME", "", 0}, {3, 0x0029, 0x0B, 6, 2, "SH", "ACME", "", 0},
    {3, 0x0029, 0x0C, 7, 1, "OB", "ACME", "", 0}, {3, 0x0029, 0xFF, 7, 2, "DS", "ACME", "", -1},
};

// Feeds the pairs to a text caption in input order, so a repeated name is applied again. Layout
// comes after the attributes and writing after the layout, so what is written reflects both.
void read_attributes(const char* text, size_t size) {
    caption_text_class caption;
    for (const auto& line : rq_fuzz_attribute_lines(text, size))
        caption.update_with_xml_attribute(norva_name_value_class(line.first.c_str(), line.second.c_str()));
    const std::vector<caption_char_extents> table(256, caption_char_extents{0, 7, 8, 10, 3, 0});
    const region_rect rect(512, 512, 0, 0);
    caption.set_keep_inside(1, 1, 1, -1);
    caption.setup_object(3, 4, 2.5f, 2.5f, &rect, &rect, 1, nullptr, port::win::TEXTMETRIC{}, 0, 255, table.data(), 0,
                         512, 512);
    caption_attribute_list list;
    caption.write_xml_attributes(list);
    norva_ref_list_clear<norva_name_value_class>(list);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    if (size > 1 << 16) return 0;
    if (size < 2) return 0;
    const char* bytes = reinterpret_cast<const char*>(data);
    // Bytes 2C 01 give 0x012C, a length of 300. An input of 10 bytes has 8 after the prefix, so
    // the length is cut to 8 and the file part is empty. The cut keeps file_at from passing size,
    // which the subtraction below relies on.
    size_t attributes = static_cast<size_t>(data[0]) | (static_cast<size_t>(data[1]) << 8);
    if (attributes > size - 2) attributes = size - 2;
    // Runs before the data set is read, so the attribute text is exercised even when the file part
    // is refused.
    read_attributes(bytes + 2, attributes);
    const size_t file_at = 2 + attributes;
    static const rq_fuzz_file file(rq_fuzz_path("caption_demographics_fuzz_", ".dcm"));
    if (!file.write(bytes + file_at, size - file_at)) return 0;
    dtk_ddo_class ddo;
    // A data set that cannot be read is an expected outcome and simply ends the input; the data
    // object must exist before it is dereferenced below.
    if (ddo.read(file.path()) != 0 || !ddo.get_data_object()) return 0;
    demographic_layout_list_class layout;
    // The layout is the same for all inputs; what varies is which of its tags the data set holds
    // and with what values.
    for (const layout_row& r : k_layout)
        layout.add_item(new demographic_layout_item_class(r.quadrant, r.group, r.element, r.row, r.column, "<", ">",
                                                          r.vr, r.creator, r.delimiter, r.offset));
    caption_layout_class placement;
    // The sizes must be set before build_caption, which is given this placement.
    placement.set_layout_sizes(8, 14, 512, 512);
    caption_class captions;
    build_caption(*ddo.get_data_object(), captions, placement, layout, "%d.%m.%Y");
    return 0;
}
