// The spine labels of an image with 1,000 text captions (ten of them
// vertebra labels) removed with their undo entries, against a plain scan
// of the same caption texts for table labels (aim: within 2x).
#include <benchmark/benchmark.h>

#include <strings.h>

#include "archive/qdz_attribute.h"
#include "base/norva_log.h"
#include "display/controller/undo_redo_controller.h"
#include "markup/captions/caption_list.h"
#include "markup/captions/caption_text.h"
#include "study/study_seams.h"
#include "tools/markup/display_markup.h"
#include "tools/markup/spine_annotation.h"

namespace {

const int k_captions = 1000, k_labels = 10;

undo_redo_controller_class& the_undo() {
    static undo_redo_controller_class* undo = [] {
        norva_log_set_level(NORVA_LOG_AUDIT);
        norva_log_set_file_name("/dev/null");
        auto* u = new undo_redo_controller_class;
        study_get_services().undo = u;
        the_display_markup() = new display_markup_class;
        return u;
    }();
    return *undo;
}

void add_text(caption_class& list, const char* text, int32_t at) {
    norva_ref_ptr<caption_text_class> caption(new caption_text_class);
    caption->set_text_and_position(text, 0, 0, 0, 0);
    list.add_a_caption(norva_ref_ptr<base_caption_item_class>(caption.get()), at);
}

image_tree_ref make_image() {
    qdz_object_class row;
    image_tree_ref image(new image_tree_class(row));
    image->set_markup_list(norva_ref_ptr<caption_class>(new caption_class));
    for (int i = 0; i < k_captions - k_labels; ++i) add_text(*image->get_markup_list(), "Note beside the spine", -1);
    return image;
}

// The labels put back spread through the list.
void put_labels(caption_class& list) {
    for (int i = 0; i < k_labels; ++i) add_text(list, vertebra_labels[i * 4], i * (k_captions / k_labels));
}

void BM_RemoveSpineLabels(benchmark::State& state) {
    the_undo();
    const image_tree_ref image = make_image();
    spine_annotation_class spine;
    for (auto _ : state) {
        state.PauseTiming();
        put_labels(*image->get_markup_list());
        the_undo().clear_history();
        state.ResumeTiming();
        if (spine.remove_vertebra_labels("bench", image) != k_labels) {
            state.SkipWithError("labels left");
            return;
        }
    }
}
BENCHMARK(BM_RemoveSpineLabels);

void BM_ScanCaptionTexts(benchmark::State& state) {
    the_undo();
    const image_tree_ref image = make_image();
    put_labels(*image->get_markup_list());
    caption_class& list = *image->get_markup_list();
    for (auto _ : state) {
        int found = 0;
        for (int32_t i = list.get_number_of_captions() - 1; i >= 0; --i) {
            norva_ref_ptr<base_caption_item_class> item;
            list.get_caption(i, item);
            auto* text = dynamic_cast<caption_text_class*>(item.get());
            if (!text) continue;
            norva_string_class value;
            float x = 0, y = 0;
            int32_t pos = 0, justify = 0;
            text->get_text_and_position(value, x, y, pos, justify);
            for (const char* label : vertebra_labels)
                if (strcasecmp(value.c_str(), label) == 0) {
                    ++found;
                    break;
                }
        }
        if (found != k_labels) {
            state.SkipWithError("labels not found");
            return;
        }
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_ScanCaptionTexts);

}  // namespace
