/*
 * Carries an image's captions, collimation, implant overlays, user calibration and summary values
 * between the image tree and the markup document, where each image has an element found by its
 * frame number. Loading reads the captions first and then lifts the collimation rectangles out of
 * them into the image; saving puts a rectangle back into a copy of the list before writing it. The
 * saves find or add the image element, replace only what they own, flag the document as changed,
 * and detach elements left without children. The stored collimation kept in the image is the state
 * that loading and saving share.
 */
#include "study/tree_document_handler.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/norva_log.h"
#include "dicom/data/dicom_data.h"
#include "dicom/data/dicom_tags.h"
#include "markup/captions/caption_rectangle.h"
#include "study/image_tree.h"

namespace {

// The summary values and the header attributes they override.
const struct {
    // Compared without regard to case in read_summary_study_info, which loops over the whole
    // table, so a row added here is enough to have another value read.
    const char* attribute;
    const dicom_string_tag_class& tag;
} k_summary_values[] = {
    {"original_image_number", DICOM_tag_image_number},
    {"original_series_number", DICOM_tag_series_number},
    {"series_description", DICOM_tag_series_description},
    {"study_date", DICOM_tag_study_date},
    {"study_time", DICOM_tag_study_time},
    {"accession_number", DICOM_tag_accession_number},
    {"study_description", DICOM_tag_study_description},
};

// An item without an owner is "other"'s; owners compare without case.
bool owned_by(const base_caption_item_class& item, const char* user) {
    // An item without an owner matches the user "OTHER" as well as "other". A null or empty user
    // owns nothing, since the owner's side of the comparison is never empty.
    norva_string_class owner;
    item.get_owner(owner);
    return strcasecmp(owner.length() ? owner.text() : "other", user ? user : "") == 0;
}

bool is_collimation(const base_caption_item_class& item) {
    if (item.get_caption_type() != CAPTION_TYPE_RECTANGLE) return false;
    const auto* rectangle = dynamic_cast<const caption_rectangle_class*>(&item);
    return rectangle && !rectangle->get_show_region_lines();
}

// The items of the list that the user does not own, each as the element a
// save writes, in sorted order: 0, or -1 when they cannot be written.
int others_items(qdz_markup_document_handler_class& handler, const caption_class& list, const char* user,
                 bool skip_collimation, std::vector<std::string>& out) {
    // The result describes only this list, whatever the caller's vector held before. Empty entries
    // are passed over.
    out.clear();
    caption_class others;
    for (const caption_entry& entry : list.entries)
        if (entry.item && !owned_by(*entry.item, user) && !(skip_collimation && is_collimation(*entry.item)))
            others.add_a_caption(entry.item, others.get_number_of_captions());
    // A free-standing element, so the items get the same form as in a save without touching the
    // document.
    dare_dom_element scratch;
    if (scratch.initialize("markup") != 0) return -1;
    handler.write_captions_to_markup(others, scratch);
    int rc = 0;
    qdz_for_each_child_element(scratch, [&](const dare_dom_element& child) {
        norva_string_class text;
        if (child.write_to_text(text) != 0) rc = -1;
        out.push_back(text.text());
    });
    // Sorting makes the comparison in others_markup_changed blind to the order of the items, while
    // duplicates still count: two equal items against one is a difference.
    std::sort(out.begin(), out.end());
    return rc;
}

// The image's element, added when it has none; false when neither works.
bool image_element_of(qdz_markup_document_handler_class& handler, int32_t frame, dare_dom_element& out) {
    // The add runs only when the find fails. As it may leave a new, empty element in the document,
    // a caller that writes nothing into it has to detach it again.
    return handler.find_image_element(frame, out) == 0 || handler.add_image_element(frame, out) == 0;
}

}  // namespace

int qdz_dicom_tree_document_handler_class::load_image_from_document(image_tree_class& image,
                                                                    norva_database_class* hpgl_source) {
    dare_dom_element image_element;
    // An image without an element is the ordinary case of nothing saved yet: it counts as success
    // and leaves the image as it was.
    if (find_image_element(image.get_frame_number(), image_element) != 0) return 0;
    return fill_in_image_tree(image, image_element, hpgl_source);
}

int qdz_dicom_tree_document_handler_class::fill_in_image_tree(image_tree_class& image,
                                                              const dare_dom_element& image_element,
                                                              norva_database_class* hpgl_source) {
    static const char name[] = "qdz_dicom_tree_document_handler_class::fill_in_image_tree";
    // An existing list is kept and read into; one is made only when the image has none, so the
    // reference taken next is valid.
    if (!image.get_stored_markup_list()) image.set_stored_markup_list(new caption_class);
    caption_class& list = *image.get_stored_markup_list();
    dare_dom_element child;
    if (find_markup_element(image_element, child) == 0) read_captions_from_markup(child, list);
    int result = 0;
    // Has to follow the reading of the captions, as it searches that list. A failure is remembered
    // in the result but does not keep the implant overlays below from being loaded.
    if (extract_collimation_from_caption(list, image) != 0) {
        norva_log_error() << name << ": Error extracting collimation from the dare_object document markup."
                          << norva_log_eol;
        result = -1;
    }
    // A missing ortho element is no error; only one that is there and cannot be read gives -1.
    if (find_ortho_element(image_element, child) == 0 &&
        get_ortho_vector_list_from_ortho_element(hpgl_source, child, image.get_implant_overlays()) != 0) {
        norva_log_error() << name << ": Error extracting ortho vector information from the dare_object document."
                          << norva_log_eol;
        result = -1;
    }
    return result;
}

int qdz_dicom_tree_document_handler_class::extract_collimation_from_caption(caption_class& list,
                                                                            image_tree_class& image) {
    static const char name[] = "qdz_dicom_tree_document_handler_class::extract_collimation_from_caption";
    // The index moves on only past items that stay. With three items and a collimation rectangle
    // at index 1, deleting it brings the third item to index 1, where the next pass looks at it; a
    // step here would skip it.
    for (int32_t i = 0; i < list.get_number_of_captions();) {
        norva_ref_ptr<base_caption_item_class> item;
        list.get_caption(i, item);
        const caption_rectangle_class* rectangle =
            item && item->get_caption_type() == CAPTION_TYPE_RECTANGLE
                ? dynamic_cast<const caption_rectangle_class*>(item.get())
                : nullptr;
        if (!rectangle) {
            ++i;
            continue;
        }
        norva_log_debug() << name << ": rectangle item found" << norva_log_eol;
        // A rectangle without its region lines is a collimation rectangle.
        if (rectangle->get_show_region_lines()) {
            ++i;
            continue;
        }
        norva_log_debug() << name << ": collimation item found" << norva_log_eol;
        float corners[2][2] = {{0, 0}, {0, 0}};
        float angle = 0;
        rectangle->get_point(0, corners[0][0], corners[0][1]);
        rectangle->get_point(1, corners[1][0], corners[1][1]);
        rectangle->get_rotation(angle);
        const int32_t x1 = caption_trunc(corners[0][0]), y1 = caption_trunc(corners[0][1]);
        const int32_t x2 = caption_trunc(corners[1][0]), y2 = caption_trunc(corners[1][1]);
        // Recorded even when all values are zero, so that the image has the document's state to
        // compare with. With several collimation rectangles the last one read wins.
        image.set_stored_collimation(x1, y1, x2, y2, angle);
        // All zeros means no collimation and is not applied to the image. A single value other
        // than zero is enough: corners of 0 with an angle of 90 are still set.
        if ((x1 || y1 || x2 || y2 || angle != 0.0f) && image.set_collimation(x1, y1, x2, y2, angle, 1, 0) != 0) {
            norva_log_error() << name << ": could not set collimation coordinates" << norva_log_eol;
            return -1;
        }
        // The rectangle leaves the captions because the image now holds it as its collimation. If
        // it stayed, a later save could write it twice, as get_captions_with_collimation adds one
        // of its own.
        if (list.delete_caption(i) != 0) {
            norva_log_error() << name << ": could not delete caption" << norva_log_eol;
            return -1;
        }
    }
    return 0;
}

int qdz_dicom_tree_document_handler_class::get_captions_with_collimation(image_tree_class& image,
                                                                         norva_ref_ptr<caption_class>& out) {
    const norva_ref_ptr<caption_class>& markup = image.get_markup_list();
    // A new list, so that the rectangle added below goes into what is saved and not into the
    // image's own markup. An image without markup gives an empty list, never null.
    out = markup ? new caption_class(*markup) : new caption_class;
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    float angle = 0;
    image.get_collimation(x1, y1, x2, y2, angle);
    // The same test as in extract_collimation_from_caption: all zeros stands for no collimation,
    // and no rectangle is written for it.
    if (x1 || y1 || x2 || y2 || angle != 0.0f) {
        norva_ref_ptr<caption_rectangle_class> rectangle(new caption_rectangle_class);
        rectangle->set_points(static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(x2),
                              static_cast<float>(y2));
        rectangle->set_rotation(angle);
        rectangle->update_with_xml_attribute(norva_name_value_class("collimation", "true"));
        out->add_a_caption(rectangle, out->get_number_of_captions());
    }
    // What is saved is what the image now compares with, a cleared
    // collimation too.
    image.set_stored_collimation(x1, y1, x2, y2, angle);
    image.set_collimation_changed(0);
    return 0;
}

int qdz_dicom_tree_document_handler_class::save_markup_to_document(image_tree_class& image) {
    static const char name[] = "qdz_dicom_tree_document_handler_class::save_markup_to_document";
    dare_dom_element image_element;
    if (!image_element_of(*this, image.get_frame_number(), image_element)) return -1;
    norva_ref_ptr<caption_class> list;
    get_captions_with_collimation(image, list);
    // Taken after the collimation has been added, so an image with a collimation but no captions
    // still counts as having something to save.
    const bool empty = list->get_number_of_captions() == 0;
    dare_dom_element markup;
    if (find_markup_element(image_element, markup) == 0) {
        mark_document_changed(image);
        // Only markup that the handler recognizes is removed; other children stay in the element
        // and are carried through the save.
        if (remove_recognized_markup(markup) != 0) {
            norva_log_error() << name << ": Could not clean out old markup." << norva_log_eol;
            return -1;
        }
        // The element goes only when nothing is to be written and no unrecognized child is left.
        // Clearing the handle makes it null, which the end of the method relies on to skip the
        // writing and to drop an empty image element.
        if (empty && !markup.has_child_elements()) {
            markup.detach_from_tree();
            markup.clear();
        }
    } else if (!empty) {
        if (markup.initialize(get_xml_tag(DARE_XML_TAG_MARKUP), image_element) != 0) return -1;
        mark_document_changed(image);
    }
    // Null here means that there was nothing to save and no markup element is left; then the image
    // element goes too, unless it has other children such as ortho or calibration elements.
    if (!markup.is_null())
        write_captions_to_markup(*list, markup);
    else if (!image_element.has_child_elements())
        image_element.detach_from_tree();
    return 0;
}

// Compares the items of other owners in the document with those now in the image; the user's own
// items are left out on both sides. Without an image or markup element the stored side is empty,
// so one item of another owner in the image is already a change.
int qdz_dicom_tree_document_handler_class::others_markup_changed(image_tree_class& image, const char* user) {
    caption_class stored;
    dare_dom_element image_element, markup;
    if (find_image_element(image.get_frame_number(), image_element) == 0 &&
        find_markup_element(image_element, markup) == 0)
        read_captions_from_markup(markup, stored);
    const caption_class none;
    const caption_class& current = image.get_markup_list() ? *image.get_markup_list() : none;
    std::vector<std::string> before, after;
    // Collimation rectangles are skipped on the stored side only: the document still has them,
    // while loading took them out of the image's list, and counting them would report a change
    // where there is none. When either side cannot be written out, the answer is 1, so that a
    // failure is not taken for "unchanged".
    if (others_items(*this, stored, user, true, before) != 0 || others_items(*this, current, user, false, after) != 0)
        return 1;
    return before == after ? 0 : 1;
}

int qdz_dicom_tree_document_handler_class::save_ortho_to_document(image_tree_class& image) {
    dare_dom_element image_element;
    if (!image_element_of(*this, image.get_frame_number(), image_element)) return -1;
    const qdz_overlay_list& overlays = image.get_implant_overlays();
    dare_dom_element ortho;
    if (find_ortho_element(image_element, ortho) == 0) {
        mark_document_changed(image);
        // Each pass detaches the first implant element found, and the search starts afresh until
        // none is left. Other children of the ortho element are kept.
        dare_dom_element implant;
        while (ortho.find_child(get_xml_tag(QDZ_XML_TAG_IMPLANT), implant) == 0) implant.detach_from_tree();
        if (overlays.empty() && !ortho.has_child_elements()) {
            ortho.detach_from_tree();
            ortho.clear();
        }
    } else if (!overlays.empty() && ortho.initialize(get_xml_tag(QDZ_XML_TAG_ORTHO), image_element) != 0) {
        return -1;
    }
    // Reached with the old element, now without implants, or with a new one made because there are
    // overlays. The full list is written, so the document holds the image's present overlays and
    // no earlier ones.
    if (!ortho.is_null()) {
        mark_document_changed(image);
        write_ortho_vector_list_to_ortho_element(overlays, ortho);
    } else if (!image_element.has_child_elements()) {
        // As the other saves leave it: no empty image element stays.
        image_element.detach_from_tree();
    }
    return 0;
}

int qdz_dicom_tree_document_handler_class::save_user_calibration_to_document(image_tree_class& image,
                                                                             const char* user) {
    dare_dom_element image_element;
    if (!image_element_of(*this, image.get_frame_number(), image_element)) return 0;
    norva_ref_ptr<image_user_calibration_class> calibration;
    // Both are needed: the return value 1 for found, and a reference that is not null, as it is
    // dereferenced below.
    const bool has_calibration = image.get_user_calibration(user, calibration) == 1 && calibration;
    qdz_record_list<xml_attribute_record> records;
    norva_list_class& attributes = records.list;
    if (has_calibration) {
        norva_ref_list_push_back(attributes, new xml_attribute_record("user_name", user ? user : ""));
        const struct {
            const char* name;
            float value;
        } numbers[] = {{"x_pixel_size", calibration->calib_x_pixels},
                       {"y_pixel_size", calibration->calib_y_pixels},
                       {"pixels", calibration->calib_pixels},
                       {"measurement", calibration->user_measurement}};
        for (const auto& n : numbers)
            norva_ref_list_push_back(attributes, new xml_attribute_record(n.name, norva_string_class(n.value).c_str()));
        // Written as a word, which get_image_user_calibration turns back with length_units_of; the
        // two conversions have to stay in step.
        norva_ref_list_push_back(attributes,
                                 new xml_attribute_record("units", length_units_word(calibration->calib_units)));
    }
    dare_dom_element element;
    // Looked up by user, so the calibrations of other users in the same image element are neither
    // changed nor removed.
    if (find_user_calibration_element(image_element, user, element) == 0) {
        mark_document_changed(image);
        if (has_calibration) {
            element.set_attributes(attributes);
        } else {
            // The user has no calibration any more, so the old element is removed. The cleared
            // handle then lets the last step drop an image element that has become empty.
            element.detach_from_tree();
            element.clear();
        }
    } else if (has_calibration && element.initialize(get_xml_tag(QDZ_XML_TAG_USER_CALIBRATION), image_element) == 0) {
        element.set_attributes(attributes);
        mark_document_changed(image);
    }
    if (element.is_null() && !image_element.has_child_elements()) image_element.detach_from_tree();
    return 0;
}

int qdz_dicom_tree_document_handler_class::get_image_user_calibration(image_tree_class& image, const char* user,
                                                                      norva_ref_ptr<image_user_calibration_class>& out) {
    static const char name[] = "qdz_dicom_tree_document_handler_class::get_image_user_calibration";
    // Set before the lookups, so the caller gets an object in every case. The return value is 0
    // whether or not a calibration was found; without one the object keeps its initial values.
    out = new image_user_calibration_class;
    dare_dom_element image_element, element;
    if (find_image_element(image.get_frame_number(), image_element) != 0) {
        norva_log_debug() << name << ": could not find image element" << norva_log_eol;
        return 0;
    }
    if (find_user_calibration_element(image_element, user, element) != 0) {
        norva_log_debug() << name << ": could not find user image calibration element" << norva_log_eol;
        return 0;
    }
    norva_string_class x_text, y_text, pixels_text, measurement_text, units;
    element.get_attribute("x_pixel_size", x_text);
    element.get_attribute("y_pixel_size", y_text);
    element.get_attribute("pixels", pixels_text);
    element.get_attribute("measurement", measurement_text);
    element.get_attribute("units", units);
    image_user_calibration_class& c = *out;
    // strtod gives 0 for text that does not start with a number, so an unreadable value becomes 0
    // here and in the next three lines and is not reported.
    c.calib_x_pixels = static_cast<float>(std::strtod(x_text.c_str(), nullptr));
    c.calib_y_pixels = static_cast<float>(std::strtod(y_text.c_str(), nullptr));
    c.calib_pixels = static_cast<float>(std::strtod(pixels_text.c_str(), nullptr));
    c.user_measurement = static_cast<float>(std::strtod(measurement_text.c_str(), nullptr));
    c.calib_units = length_units_of(units.c_str());
    norva_log_debug() << name << ": image_ref=" << image.get_image_object_ref() << ", frame=" << image.get_frame_number()
                      << ", found user calibration for user '" << (user ? user : "") << "'.  x_pix=" << x_text
                      << ", y_pix=" << y_text << ", units=" << units << ", pixels=" << pixels_text
                      << ", measurement=" << measurement_text << norva_log_eol;
    return 0;
}

int qdz_dicom_tree_document_handler_class::read_summary_study_info(image_tree_class& image) {
    static const char name[] = "qdz_dicom_tree_document_handler_class::read_summary_study_info";
    dare_dom_element root;
    if (get_root_element(root) != 0) return -1;
    // The values go into the header held in memory, which therefore has to be loaded before this
    // call; without it the result is -1 and nothing is read.
    dicom_base_data_class* header = image.get_shared_info() ? image.get_shared_info()->get_header() : nullptr;
    if (!header) {
        norva_log_error() << name << ": no header in memory" << norva_log_eol;
        return -1;
    }
    qdz_for_each_child_element(root, [&](const dare_dom_element& child) {
        norva_string_class tag;
        child.get_name(tag);
        // Leaves only the lambda, so the walk goes on with the next child. Should several summary
        // elements be present, a later one overwrites the values of an earlier one.
        if (strcasecmp(tag.c_str(), get_xml_tag(QDZ_XML_TAG_SUMMARY_STUDY_INFO)) != 0) return;
        qdz_record_list<xml_attribute_record> attributes;
        child.get_attributes(attributes.list);
        qdz_for_each_record<xml_attribute_record>(attributes.list, [&](const xml_attribute_record& a) {
            for (const auto& value : k_summary_values)
                if (strcasecmp(a.first.c_str(), value.attribute) == 0) header->set_string(value.tag, a.second);
        });
    });
    return 0;
}

void qdz_dicom_tree_document_handler_class::mark_document_changed(image_tree_class& image) {
    // The flag sits in the shared info and not in the image node. An image without shared info is
    // passed over silently, so the saves can call this unconditionally.
    if (image.get_shared_info()) image.get_shared_info()->set_object_document_changed(1);
}
