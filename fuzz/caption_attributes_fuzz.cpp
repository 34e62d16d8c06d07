// Attribute values from outside documents: "name=value" lines read into every
// stored shape (made by its type name) and into an implant overlay; each
// shape is then laid out, moved and written back, the overlay placed and
// drawn.
//
// Input: the attribute lines, one per line.
#include "fuzz/fuzz_quiet.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/fuzz_attribute_lines.h"
#include "markup/captions/caption_item.h"
#include "markup/templates/ortho_overlay.h"

namespace {

// The names are handed to create_caption_by_type_name and the result is used without a test, so an
// entry must be a name that function knows. A new stored shape is covered once its name is added
// here.
const char* const k_stored_shapes[] = {"text",      "caliper",   "angle",    "arrow",   "line_arrow",
                                       "ortho_caliper", "anchor_point_text", "freeform", "rectangle",
                                       "ellipse",   "profile",   "spline"};

// In HPGL this draws a rectangle of 400 by 200 with pen 1, then a circle of radius 50 about its
// centre with pen 2.
const char k_template[] = "IN;SP1;PU0,0;PD400,0,400,200,0,200,0,0;PU;SP2;PA200,100;CI50;";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    if (size > 1 << 16) return 0;
    const std::vector<std::pair<std::string, std::string>> lines =
        rq_fuzz_attribute_lines(reinterpret_cast<const char*>(data), size);
    // With 256 entries, any byte of a text has an extent in the table, matching the range 0 to 255
    // passed to setup_object.
    const std::vector<caption_char_extents> table(256, caption_char_extents{0, 7, 8, 10, 3, 0});
    const region_rect rect(512, 512, 0, 0);
    for (const char* type : k_stored_shapes) {
        norva_ref_ptr<base_caption_item_class> item(create_caption_by_type_name(type));
        // Each shape gets all the lines, including names meant for other shapes, which it must
        // cope with.
        for (const auto& line : lines)
            item->update_with_xml_attribute(norva_name_value_class(line.first.c_str(), line.second.c_str()));
        item->setup_object(3, 4, 2.5f, 2.5f, &rect, &rect, 1, nullptr, port::win::TEXTMETRIC{}, 0, 255, table.data(),
                           1, 512, 512);
        item->do_final_move(7, -9);
        int32_t x = 0, y = 0;
        item->get_control_point(x, y);
        caption_attribute_list list;
        item->write_xml_attributes(list);
        // The list's entries are released here, as the loop makes a new list for each shape.
        norva_ref_list_clear<norva_name_value_class>(list);
    }

    caption_attribute_list attributes;
    for (const auto& line : lines)
        norva_ref_list_push_back(attributes, new norva_name_value_class(line.first.c_str(), line.second.c_str()));
    orthopedic_vector_overlay_class overlay;
    overlay.update_from_xml_attributes(attributes);
    norva_ref_list_clear<norva_name_value_class>(attributes);
    norva_ref_ptr<norva_hpgl_class> reader(new norva_hpgl_class());
    reader->process_string(k_template, static_cast<int32_t>(sizeof k_template - 1));
    overlay.set_hpgl(reader.get());
    norva_ref_ptr<base_caption_item_class> item;
    // The overlay may yield no item, in which case nothing is laid out, but the calls after it
    // still run.
    if (overlay.get_caption_item(item) == 0)
        item->setup_object(0, 0, 1, 1, &rect, &rect, 1, nullptr, port::win::TEXTMETRIC{}, 0, 255, nullptr, 0, 512,
                           512);
    overlay.rotate_about_point(100, 100, 0.5);
    norva_ref_ptr<base_caption_item_class> label;
    overlay.get_label_caption(label, nullptr);
    overlay.check_file_name();
    return 0;
}
