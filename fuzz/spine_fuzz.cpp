// The spine labelling object over 0 to 8 images, some of them the axial
// slices walked (in any order), each with random captions: texts of table
// labels in any letter case, other texts and lines. The input then runs a
// sequence of applies (with any label), apply-and-next, skips, undos,
// erases, steps either way and clicks on any image, the markup engine at
// times missing so that undo entries fail. After each step every image
// carries at most one label the tool wrote (a caption at the label's place)
// and the labelled slices hold no image twice.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "archive/qdz_attribute.h"
#include "display/controller/undo_redo_controller.h"
#include "fuzz/fuzz_quiet.h"
#include "fuzz/fuzz_take.h"
#include "markup/captions/caption_list.h"
#include "markup/captions/caption_sink.h"
#include "markup/captions/caption_text.h"
#include "study/study_seams.h"
#include "tools/markup/display_markup.h"
#include "tools/markup/spine_annotation.h"

namespace {

const int k_most_images = 8, k_most_captions = 6, k_most_steps = 48;

std::string random_text(const uint8_t*& p, size_t& left) {
    const uint8_t kind = rq_fuzz_take<uint8_t>(p, left);
    if (kind % 3 == 0) {
        std::string text = vertebra_labels[rq_fuzz_take<uint8_t>(p, left) % VERTEBRA_LABEL_COUNT];
        for (char& c : text)
            if (rq_fuzz_take<uint8_t>(p, left) & 1) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        return text;
    }
    static const char alphabet[] = "CTLS0123456789/ ctls";
    std::string text;
    const size_t n = kind % 7;
    for (size_t i = 0; i < n; ++i) text.push_back(alphabet[rq_fuzz_take<uint8_t>(p, left) % (sizeof alphabet - 1)]);
    return text;
}

// The captions the tool wrote: vertebra labels at the label's place.
int written_labels(const image_tree_ref& image) {
    if (!image->get_markup_list()) return 0;
    int n = 0;
    caption_class& list = *image->get_markup_list();
    for (int32_t i = 0; i < list.get_number_of_captions(); ++i) {
        norva_ref_ptr<base_caption_item_class> item;
        if (list.get_caption(i, item) != 0 || !item || !is_vertebra_label(*item)) continue;
        auto* text = dynamic_cast<caption_text_class*>(item.get());
        norva_string_class value;
        float x = 0, y = 0;
        int32_t pos = 0, justify = 0;
        text->get_text_and_position(value, x, y, pos, justify);
        if (x == SPINE_LABEL_X && y == SPINE_LABEL_Y) ++n;
    }
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    static undo_redo_controller_class undo;
    study_get_services().undo = &undo;
    undo.clear_history();
    const uint8_t* p = data;
    size_t left = size;
    const display_markup_ref engine(new display_markup_class);
    the_display_markup() = engine;

    std::vector<image_tree_ref> images;
    const int count = rq_fuzz_take<uint8_t>(p, left) % (k_most_images + 1);
    for (int i = 0; i < count; ++i) {
        qdz_object_class row;
        image_tree_ref image(new image_tree_class(row));
        const int captions = rq_fuzz_take<uint8_t>(p, left) % (k_most_captions + 1);
        if (captions) image->set_markup_list(norva_ref_ptr<caption_class>(new caption_class));
        for (int k = 0; k < captions; ++k) {
            if (rq_fuzz_take<uint8_t>(p, left) & 1) {
                caption_polyline_record line;
                line.set_num_points(2, 1);
                line.set_point(1, 5, 5);
                image->get_markup_list()->add_polyline(line);
                continue;
            }
            norva_ref_ptr<caption_text_class> text(new caption_text_class);
            text->set_text_and_position(random_text(p, left).c_str(), 0, 0, 0, 0);
            image->get_markup_list()->add_a_caption(norva_ref_ptr<base_caption_item_class>(text.get()), -1);
        }
        images.push_back(image);
    }
    // The slices walked: the images whose bit is set, in the input's order.
    spine_annotate_scout_ref spine(new spine_annotate_scout_class);
    std::vector<image_tree_ref> slices;
    const uint8_t walked = rq_fuzz_take<uint8_t>(p, left);
    for (int i = 0; i < count; ++i)
        if (walked & (1 << i)) slices.push_back(images[(i + rq_fuzz_take<uint8_t>(p, left)) % count]);
    spine->set_axial_slices(slices);

    bool failed = false;
    for (int step = 0; step < k_most_steps && left > 0; ++step) {
        const uint8_t op = rq_fuzz_take<uint8_t>(p, left);
        const int32_t direction = (op >> 4) & 1;
        current_vertebra_label_index = rq_fuzz_take<uint8_t>(p, left) % VERTEBRA_LABEL_COUNT;
        the_display_markup() = (op & 0x80) ? display_markup_ref() : engine;
        image_tree_ref out;
        int rc = -1;
        switch (op % 8) {
        case 0: rc = spine->apply_label_to_current_axial_slice(0, out, direction); break;
        case 1:
            if (spine->apply_label_to_current_axial_slice(0, out, direction) == 0)
                spine->advance_axial_slice(out, direction);
            break;
        case 2: spine->skip_labelling_of_slices(0, out, direction); break;
        case 3: spine->delete_last_spine_annotation(0, out, direction); break;
        case 4:
            spine->get_current_axial_slice(out);
            if (out) spine->delete_current_spine_annotation(0, out);
            break;
        case 5: spine->advance_axial_slice(out, direction); break;
        case 6:
            if (count) rc = spine->apply_label_to_slice_image(0, images[rq_fuzz_take<uint8_t>(p, left) % count]);
            break;
        default:
            spine->set_axial_slices(slices);
            break;
        }
        // A failed write leaves its caption without its entry (the next
        // apply on the slice takes it off), so the count holds while every
        // entry could be recorded.
        if (op & 0x80) failed = true;
        if (!failed)
            for (const image_tree_ref& image : images)
                if (written_labels(image) > 1) abort();
        if (!failed && rc == 0 && !spine->get_labelled_slices().empty() &&
            written_labels(spine->get_labelled_slices().back()) != 1)
            abort();
        std::set<image_tree_class*> seen;
        for (const image_tree_ref& image : spine->get_labelled_slices())
            if (!seen.insert(image.get()).second) abort();
    }
    the_display_markup() = display_markup_ref();
    study_get_services().undo = nullptr;
    return 0;
}
