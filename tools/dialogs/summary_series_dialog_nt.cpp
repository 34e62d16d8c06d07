#include "tools/dialogs/summary_series_dialog_nt.h"

#include <vector>

#include "archive/qdz_attribute.h"
#include "base/norva_log.h"
#include "display/canvas/image_canvas.h"
#include "display/controller/image_controller.h"
#include "display/widgets/widget_study.h"
#include "shell/seam/display_station.h"

namespace wk = qdz_well_known;

void summary_series_dialog_class_nt::set_tray(int32_t base_screen, image_tray_class* tray) {
    if (tray)
        trays_[base_screen] = tray;
    else
        trays_.erase(base_screen);
}

image_tray_class* summary_series_dialog_class_nt::tray(int32_t base_screen) const {
    auto it = trays_.find(base_screen);
    return it == trays_.end() ? nullptr : it->second;
}

int summary_series_dialog_class_nt::tray_images(int32_t base_screen, std::vector<image_tree_ref>& out) {
    out.clear();
    if (image_tray_class* held = tray(base_screen)) held->get_image_list(out);
    return 0;
}

std::string summary_series_dialog_class_nt::cell_key(image_tree_class& image) {
    const char* uid = image.get_image_sop_instance_uid();
    std::string key = uid ? uid : "";
    if (image.get_is_frame() == 1) key += std::to_string(image.get_frame_number());
    return key;
}

std::string summary_series_dialog_class_nt::source_reference(image_tree_class& summary_image) {
    const norva_string_class original = summary_image.get_string_attribute(wk::object.original_sop_instance_uid);
    if (original.length()) return original.text();
    const char* own = summary_image.get_image_sop_instance_uid();
    return own ? own : "";
}

int summary_series_dialog_class_nt::get_original_image_and_series_numbers(const image_tree_ref& summary_image,
                                                                          const study_tree_ref& study,
                                                                          norva_string_class& image_number,
                                                                          norva_string_class& series_number) {
    static const char name[] = "summary_series_dialog_class_nt::get_original_image_and_series_numbers";
    if (!summary_image || !study) return -1;
    const norva_string_class reference = summary_image->get_string_attribute(wk::object.original_sop_instance_uid);
    series_image_list images;
    if (study->gather_all_images(images) != 0) {
        norva_log_error() << name << " : could not gather all images for study" << norva_log_eol;
        return -1;
    }
    image_tree_ref source;
    for (const image_tree_ref& image : images)
        if (image && norva_string_class(image->get_image_sop_instance_uid()) == reference) {
            source = image;
            break;
        }
    if (!source) {
        norva_log_error() << name << " : could not find original image" << norva_log_eol;
        return -1;
    }
    series_tree_ref series;
    if (get_series_parent(source, series) != 0 || !series) {
        norva_log_error() << name << " : could not get parent series" << norva_log_eol;
        return -1;
    }
    series_number = series->get_series_number();
    image_number = source->get_image_number();
    return 0;
}

int summary_series_dialog_class_nt::update_summary_series_markers() {
    static const char name[] = "summary_series_dialog_class_nt::update_summary_series_markers";
    image_controller_class* c = the_image_controller();
    if (!c) return 0;
    const int32_t screens = get_display_station().screen_count();
    for (int32_t screen = 0; screen < screens; ++screen) {
        widget_study_ref study_cell;
        int32_t base = screen, offset = 0;
        c->get_base_screen_for_screen(screen, base, offset);
        widget_list cells;
        if (c->get_currently_selected_study(screen, study_cell) != 0 || !study_cell ||
            study_cell->gather_widget_images(cells, 1) != 0) {
            norva_log_error() << name << ": could not get list of widget images" << norva_log_eol;
            return -1;
        }
        std::vector<std::string> references;
        std::vector<image_tree_ref> images;
        tray_images(base, images);
        for (const image_tree_ref& image : images)
            if (image) references.push_back(source_reference(*image));
        for (const widget_base_ref& base_cell : cells) {
            auto* cell = static_cast<widget_image_class*>(base_cell.get());
            NTnorvaImageCanvas* canvas = cell ? cell->canvas_of() : nullptr;
            if (!canvas) {
                norva_log_error() << name << ": could not get image_control, continuing" << norva_log_eol;
                continue;
            }
            const bool shown = canvas->canvas_is_marker_shown(SUMMARY_SERIES_MARKER) != 0;
            image_tree_ref image;
            bool held = false;
            if (cell->get_associated_image(image) == 0 && image) {
                const std::string key = cell_key(*image);
                for (const std::string& reference : references)
                    if (reference == key) {
                        held = true;
                        break;
                    }
            }
            if (held == shown) continue;
            if (held)
                canvas->canvas_show_marker(SUMMARY_SERIES_MARKER);
            else
                canvas->canvas_hide_marker(SUMMARY_SERIES_MARKER);
            canvas->canvas_invalidate();
        }
    }
    return 0;
}

int summary_series_dialog_class_nt::clear_all_summary_series_markers() {
    static const char name[] = "summary_series_dialog_class_nt::clear_all_summary_series_markers";
    image_controller_class* c = the_image_controller();
    if (!c) return 0;
    const int32_t screens = get_display_station().screen_count();
    for (int32_t screen = 0; screen < screens; ++screen) {
        widget_list cells;
        if (c->gather_all_widget_images(screen, cells, 1) != 0) {
            norva_log_error() << name << ": could not gather images for screen: " << screen << ", continuing..."
                              << norva_log_eol;
            continue;
        }
        for (const widget_base_ref& base_cell : cells) {
            auto* cell = static_cast<widget_image_class*>(base_cell.get());
            NTnorvaImageCanvas* canvas = cell ? cell->canvas_of() : nullptr;
            if (!canvas) {
                norva_log_error() << name << ": could not get image_control, continuing" << norva_log_eol;
                continue;
            }
            if (!canvas->canvas_is_marker_shown(SUMMARY_SERIES_MARKER)) continue;
            canvas->canvas_hide_marker(SUMMARY_SERIES_MARKER);
            canvas->canvas_invalidate();
        }
    }
    return 0;
}
