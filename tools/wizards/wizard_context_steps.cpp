/*
 * Gives three wizard steps their effect on a context record: a series order built from description
 * slots, a value range for images, and a caption added to images. A step's parameters are filled
 * first, and specific_apply later reads them against the widgets, images and studies of the record
 * it is handed. The series order step also offers a list of choices, read from the site database
 * for the selected study's modality and held in one process-wide cache, so a changed site table
 * shows only once that cache is forgotten or reloaded for another modality. A null record is not
 * an error for these steps.
 */
#include "tools/wizards/wizard_context_steps.h"

#include <cstring>
#include <string_view>

#include "archive/dare_xml.h"
#include "base/norva_log.h"
#include "base/norva_vector.h"
#include "base/odbc_stmt.h"
#include "display/controller/image_controller.h"
#include "display/engine/description_protocols.h"
#include "display/layout/hanging_protocol.h"
#include "display/layout/layout_columns.h"
#include "display/views/view_controllers.h"
#include "imaging/presentation/presentation_values.h"
#include "markup/captions/caption_item.h"
#include "markup/captions/caption_list.h"
#include "platform/qeb_parameters.h"
#include "port/core/unicode.h"
#include "shell/seam/display_station.h"
#include "shell/seam/message_router.h"
#include "shell/seam/string_table.h"
#include "study/image_undo.h"
#include "tools/wizards/wizard_display.h"

namespace {

// This table and the next follow the site's own descriptions in the list of choices, in the order
// written here. One serves the modality MR and the other CR; no other modality gets fixed views.
const char* const k_mr_views[] = {"PD AXIAL", "PD CORONAL", "PD SAGITTAL", "T1 AXIAL", "T1 CORONAL",
                                  "T1 SAGITTAL", "T2 AXIAL", "T2 CORONAL", "T2 SAGITTAL"};
const char* const k_cr_views[] = {"AP", "PA", "LL", "RL", "RLD", "LLD", "RLO", "LLO"};

// One cache for the program: the modality whose descriptions it holds.
struct description_cache {
    norva_string_class modality;
    wizard_parameter_value_list items;
    // Set only after a whole result was read, so an emptied cache is not taken for a modality
    // without descriptions.
    bool filled = false;
};
// The object is made on the first call and never deleted, so it stays usable while other static
// objects are destroyed at exit.
description_cache& cache() {
    static description_cache* c = new description_cache;
    return *c;
}

// Prefers the modality of the study's first series and falls back to the study's own when there is
// no series or its modality is null or empty. The result is 0 in every case; an unknown modality
// shows only as an empty text in out.
int study_modality(const study_tree_ref& study, norva_string_class& out) {
    series_tree_ref series;
    if (study->get_first_series(series) == 0 && series && series->get_series_modality() && *series->get_series_modality()) {
        out = series->get_series_modality();
        return 0;
    }
    out = study->get_modality() ? study->get_modality() : "";
    return 0;
}

}  // namespace

// --- set_series_hanging_protocol ---------------------------------------------------------------------

set_series_hanging_protocol_wizard_class::set_series_hanging_protocol_wizard_class(
    const std::vector<norva_string_class>& descriptions) {
    static const char name[] = "set_series_hanging_protocol_wizard_class::set_series_hanging_protocol_wizard_class";
    if (descriptions.size() > SERIES_DESCRIPTION_SLOTS)
        norva_log_error() << name << ": " << descriptions.size() << " descriptions, the first "
                          << int32_t{SERIES_DESCRIPTION_SLOTS} << " kept" << norva_log_eol;
    // Both bounds are needed: three descriptions fill slots 0 to 2 and leave 3 to 19 empty from
    // the array's initializer, while a list that is too long stops at slot 19.
    for (size_t i = 0; i < descriptions.size() && i < SERIES_DESCRIPTION_SLOTS; ++i)
        set_slot(static_cast<int32_t>(i), descriptions[i].text());
}

// All writes to a slot pass through here, which is what keeps each one terminated. Null text
// empties the slot. A plain 70-byte text keeps 63 bytes with the terminator at index 63; if a
// two-byte character starts at byte 62, it is dropped whole and the terminator goes to index 62.
void set_series_hanging_protocol_wizard_class::set_slot(int32_t index, const char* text) {
    const std::string_view whole(text ? text : "");
    const size_t keep = port::utf8_cut(whole, SERIES_DESCRIPTION_SLOT_SIZE - 1);
    std::memcpy(slots_[index], whole.data(), keep);
    slots_[index][keep] = '\0';
}

int set_series_hanging_protocol_wizard_class::get_parameter_display_value(int32_t index,
                                                                         norva_wide_string_class& out) {
    if (index < 0 || index >= SERIES_DESCRIPTION_SLOTS) return -1;
    out = norva_wide_string_class(slots_[index]);
    return 0;
}

int set_series_hanging_protocol_wizard_class::get_parameter_script_value(int32_t index, norva_string_class& out) {
    if (index < 0 || index >= SERIES_DESCRIPTION_SLOTS) return -1;
    out = slots_[index];
    return 0;
}

// The text may be cut by set_slot, so reading the value back can give less than was set.
int set_series_hanging_protocol_wizard_class::set_parameter_by_script_value(int32_t index, const char* text) {
    if (index < 0 || index >= SERIES_DESCRIPTION_SLOTS) return -1;
    set_slot(index, text);
    return 0;
}

void set_series_hanging_protocol_wizard_class::forget_cached_descriptions() {
    cache().modality = "";
    cache().items.clear();
    cache().filled = false;
}

// The index is ignored because all slots share the same choices. Choices are appended to out,
// which is not cleared first, and a failure returns -1 before anything is added.
int set_series_hanging_protocol_wizard_class::get_parameter_values_list(int32_t, wizard_parameter_value_list& out) {
    static const char name[] = "set_series_hanging_protocol_wizard_class::get_parameter_values_list";
    study_tree_ref study;
    if (get_selected_study_tree_for_screen(0, study) != 0 || !study) {
        norva_log_error() << name << ": could not get currently selected study" << norva_log_eol;
        return -1;
    }
    norva_string_class modality;
    study_modality(study, modality);
    description_cache& c = cache();
    // An empty modality never counts as a hit, so it is queried on each call. The cache holds one
    // modality at a time: going from an MR study to a CR study and back runs three queries.
    if (!c.filled || c.modality.length() == 0 || std::strcmp(c.modality.text(), modality.text()) != 0) {
        c.items.clear();
        c.filled = false;
        norva_database_class* db = get_display_station().database();
        if (!db) {
            norva_log_error() << name << ": error executing SQL for hanging protocol series descriptions"
                              << norva_log_eol;
            return -1;
        }
        // Rows collect in a local list first, so a failure halfway leaves the cache empty instead
        // of holding part of the descriptions.
        wizard_parameter_value_list items;
        odbc_stmt_class stmt(db->get_dbc());
        // The modality is a bound value, whatever it holds.
        if (qeb_execute(db, stmt, "select series_description from norva_site_series_description where modality = ? "
                        "order by series_description",
                        {qeb_text_value(modality.text())}) != 0) {
            norva_log_error() << name << ": error executing SQL for hanging protocol series descriptions"
                              << norva_log_eol;
            return -1;
        }
        layout_text_column<HANGING_DESCRIPTION_SIZE> description;
        if (description.bind(stmt, 1) != 0) {
            norva_log_error() << name << ": could not bind series description" << norva_log_eol;
            stmt.close();
            return -1;
        }
        int32_t position = 0;
        for (;;) {
            // A database null leaves a bound buffer unwritten, so without this the row would
            // repeat the text of the one before.
            description.clear();
            const int fetched = qeb_fetch_row(name, stmt);
            if (fetched < 0) {
                stmt.close();
                return -1;
            }
            if (fetched == 0) break;
            add_plain_parameter_value(description.value(), ++position, items);
        }
        // All rows are already read here, so a failed close is logged but does not spoil the list.
        if (stmt.close() != 0) norva_log_error() << name << ": could not close stmt" << norva_log_eol;
        if (std::strcmp(modality.text(), "MR") == 0)
            for (const char* view : k_mr_views) add_plain_parameter_value(view, ++position, items);
        if (std::strcmp(modality.text(), "CR") == 0)
            for (const char* view : k_cr_views) add_plain_parameter_value(view, ++position, items);
        // The blank choice comes last. Positions run on across the sources: with three site rows,
        // MR numbers them 1 to 3, its nine views 4 to 12 and the blank 13.
        add_plain_parameter_value("", ++position, items);
        // Only a query that worked is kept: a failed one is asked again.
        c.items = items;
        c.modality = modality;
        c.filled = true;
    }
    for (const wizard_parameter_value_item_ref& item : c.items) out.push_back(item);
    return 0;
}

// Acts on the first study widget of the record only. A missing widget, a layout of another type or
// a study with a single series counts as nothing to do and returns 0.
int set_series_hanging_protocol_wizard_class::specific_apply(wizard_object_lists_ref context) {
    static const char name[] = "set_series_hanging_protocol_wizard_class::specific_apply";
    if (!context || context->widget_studies.empty() || !context->widget_studies[0]) return 0;
    const study_view_ref& view = context->widget_studies[0]->get_series_layout();
    auto* layout = dynamic_cast<study_view_controller_class*>(view.get());
    if (!layout) return 0;
    if (layout->get_children().size() <= 1) {
        norva_log_info() << name << ": no point reordering a study of one series" << norva_log_eol;
        return 0;
    }
    hanging_protocol_entry entry;
    for (int32_t i = 0; i < SERIES_DESCRIPTION_SLOTS; ++i) entry.set_description(i, slots_[i]);
    layout->set_series_hanging_protocol(new series_hanging_protocol_based_on_series_description(entry));
    return 0;
}

// --- limit_window_level ------------------------------------------------------------------------------

limit_window_level_wizard_class::limit_window_level_wizard_class(int32_t minimum, int32_t maximum) {
    parameters[0].set_integer(minimum);
    parameters[1].set_integer(maximum);
}

int limit_window_level_wizard_class::specific_apply(wizard_object_lists_ref context) {
    if (!context) return 0;
    const int32_t minimum = parameters[0].integer_value, maximum = parameters[1].integer_value;
    // Equal limits are turned into the pair 0 and 0: 100 and 400 are passed on as they are, while
    // 250 and 250 become 0 and 0. Images without displayable attributes are skipped.
    for (const image_tree_ref& image : context->images)
        if (image && image->get_displayable_image_attributes())
            image->get_displayable_image_attributes()->set_value_range(minimum == maximum ? 0 : minimum,
                                                                       minimum == maximum ? 0 : maximum);
    return 0;
}

// --- markup ------------------------------------------------------------------------------------------

markup_wizard_class::markup_wizard_class(const char* xml, int32_t text_id) {
    parameters[0].set_string(xml ? xml : "");
    parameters[1].set_integer(text_id);
}

int markup_wizard_class::get_action_display_name(norva_wide_string_class& out) {
    norva_string_class text;
    // The id is tested before the cast, since a negative one would turn into a large unsigned
    // number. An entry that loads but is empty also gives the fallback name.
    if (parameters[1].integer_value <= 0 ||
        get_string_table().load_string(static_cast<uint32_t>(parameters[1].integer_value), text) != 0 ||
        text.length() == 0)
        text = "Markup";
    out = norva_wide_string_class(text);
    return 0;
}

// The XML is parsed once, and its root tag and attributes then serve all the images. Parsing
// errors return before any image is touched.
int markup_wizard_class::specific_apply(wizard_object_lists_ref context) {
    static const char name[] = "markup_wizard_class::specific_apply";
    norva_string_class xml;
    parameters[0].get_string(xml);
    dare_xml_base_class document;
    if (document.read_from_text(xml.text()) != 0) {
        norva_log_error() << name << ": error parsing wizard markup XML." << norva_log_eol;
        return -1;
    }
    dare_dom_element root;
    if (document.get_root_element(root) != 0 || root.is_null()) {
        norva_log_error() << name << ": error getting root element from wizard markup XML." << norva_log_eol;
        return -1;
    }
    norva_string_class tag;
    root.get_name(tag);
    norva_list_class attributes;
    root.get_attributes(attributes);
    norva_string_class user;
    if (image_controller_class* controller = the_image_controller()) controller->get_user_id(user);
    int result = 0;
    if (context) {
        for (const image_tree_ref& image : context->images) {
            if (!image) continue;
            // Each image gets a caption object of its own, built anew from the same tag and
            // attributes, so captions are not shared between images.
            norva_ref_ptr<base_caption_item_class> item(create_caption_by_type_name(tag.text()));
            if (!item) {
                norva_log_error() << name << ": error allocating caption from wizard markup XML. tag=" << tag
                                  << norva_log_eol;
                result = -1;
                break;
            }
            norva_name_value_class attribute;
            for (norva_listable_class* node = attributes.first(); node && node != attributes.sentinel();
                 node = node->next())
                if (const xml_attribute_record* a = norva_ref_list_element<xml_attribute_record>(node)) {
                    attribute.name = a->first.c_str();
                    attribute.value = a->second.c_str();
                    item->update_with_xml_attribute(attribute);
                }
            // Set after the attributes, so that the current user's id has the last word on the
            // owner. The id stays empty when there is no controller.
            item->set_owner(user);
            if (!image->get_markup_list()) image->set_markup_list(new caption_class);
            image->get_markup_list()->add_a_caption(item, -1);
            image->set_markup_changed(1);
            // Taken after the insertion and relying on the new caption being last: with two
            // captions there before, the count is 3 and the index 2. Reading the count earlier
            // would point the undo record at another caption.
            const int32_t index = image->get_markup_list()->get_number_of_captions() - 1;
            replace_markup_list(*image, index, norva_ref_ptr<base_caption_item_class>(), 1, 0);
        }
    }
    // The attribute records are released on success and failure alike, which is why the loop above
    // breaks on an error instead of returning.
    norva_ref_list_clear<xml_attribute_record>(attributes);
    if (result != 0) return result;
    // Stays 0 when the record has no study; the message is sent all the same, even if no image was
    // changed.
    int32_t study_ref = 0;
    if (context && !context->studies.empty() && context->studies[0])
        study_ref = static_cast<int32_t>(context->studies[0]->get_study_ref());
    send_message_words(WIZARD_MARKUP_ADDED_MESSAGE, {study_ref, 65});
    return 0;
}
