/*
 * Finds and creates the elements of an object document and moves captions and implant overlays
 * between those elements and memory. A lookup starts at the root, goes to an image's element by
 * frame number and from there to its markup, ortho or calibration child; each step hands its
 * element out through a parameter for the next one. Reading turns child elements into objects
 * through their attributes, and writing adds one child per object under an element the caller
 * passes in, or under a fresh one when that is null. The document is held by counted reference and
 * may be null, in which case lookups fail and the document counts as empty.
 */
#include "study/markup_document_handler.h"

#include "base/norva_log.h"

namespace {

// Appends a new record that the list then owns. Nothing here frees it, so the list has to belong
// to a qdz_record_list, whose destructor clears the records.
void add_attribute(norva_list_class& list, const char* name, const norva_string_class& value) {
    norva_ref_list_push_back(list, new xml_attribute_record(name, value.c_str()));
}

}  // namespace

qdz_markup_document_handler_class::qdz_markup_document_handler_class(
    const norva_ref_ptr<dare_xml_base_class>& document_value)
    : document(document_value) {}

qdz_markup_document_handler_class::~qdz_markup_document_handler_class() = default;

// Numbers not listed here go on to the archive's own table, so root, image and markup names come
// through this same function and callers need not know which side defines a tag.
const char* qdz_markup_document_handler_class::get_xml_tag(int type_number) {
    switch (type_number) {
    case QDZ_XML_TAG_USER_CALIBRATION:
        return "user_calibration";
    case QDZ_XML_TAG_SUMMARY_STUDY_INFO:
        return "summary_study_info";
    case QDZ_XML_TAG_ORTHO:
        return "ortho";
    case QDZ_XML_TAG_IMPLANT:
        return "implant";
    default:
        return dare_object_document_class::get_xml_tag(type_number);
    }
}

dare_dom_document* qdz_markup_document_handler_class::get_dom_document() {
    return document ? document->get_document() : nullptr;
}

int qdz_markup_document_handler_class::is_document_empty() { return document ? document->is_empty() : 1; }

int qdz_markup_document_handler_class::get_root_element(dare_dom_element& out) {
    // On failure the element is cleared, so that one left in out by an earlier call cannot be
    // taken for the root.
    if (!document || document->get_root_element(out) != 0) {
        out.clear();
        return -1;
    }
    return 0;
}

// Does not look for an existing root. add_image_element calls it only after get_root_element has
// failed, and other callers need the same order.
int qdz_markup_document_handler_class::create_root_element(dare_dom_element& out) {
    if (!document) return -1;
    return document->create_root_element(get_xml_tag(DARE_XML_TAG_ROOT), out) == 0 ? 0 : -1;
}

int qdz_markup_document_handler_class::find_image_element(int32_t frame, dare_dom_element& out) {
    dare_dom_element root;
    if (get_root_element(root) != 0) {
        out.clear();
        return -1;
    }
    const char* tag = get_xml_tag(DARE_XML_TAG_IMAGE_OBJECT);
    // Frame -1 takes the first image element whatever its number. Any other frame is compared as
    // text, so frame 3 looks for a "frame_number" of "3".
    if (frame == -1) return root.find_child(tag, out) == 0 ? 0 : -1;
    return root.find_child(tag, "frame_number", norva_string_class(frame).c_str(), out) == 0 ? 0 : -1;
}

// A result of -1 has two meanings: the frame already has an element, which is then in out, or
// something could not be made. A caller that wants to find or add does better to call
// find_image_element first.
int qdz_markup_document_handler_class::add_image_element(int32_t frame, dare_dom_element& out) {
    dare_dom_element root;
    if (get_root_element(root) != 0 && create_root_element(root) != 0) return -1;
    // The search runs before initialize because initialize would add a second element for the same
    // frame. For frame -1 any image element counts as a match, so an unnumbered one is added only
    // to a root that has none.
    if (find_image_element(frame, out) == 0) return -1;
    if (out.initialize(get_xml_tag(DARE_XML_TAG_IMAGE_OBJECT), root) != 0) return -1;
    if (frame != -1) out.set_attribute("frame_number", norva_string_class(frame).c_str());
    return 0;
}

int qdz_markup_document_handler_class::find_markup_element(const dare_dom_element& image, dare_dom_element& out) {
    return image.find_child(get_xml_tag(DARE_XML_TAG_MARKUP), out) == 0 ? 0 : -1;
}

int qdz_markup_document_handler_class::find_ortho_element(const dare_dom_element& image, dare_dom_element& out) {
    return image.find_child(get_xml_tag(QDZ_XML_TAG_ORTHO), out) == 0 ? 0 : -1;
}

// A null user is looked up as the empty name.
int qdz_markup_document_handler_class::find_user_calibration_element(const dare_dom_element& image,
                                                                     const char* user, dare_dom_element& out) {
    return image.find_child(get_xml_tag(QDZ_XML_TAG_USER_CALIBRATION), "user_name", user ? user : "", out) == 0
               ? 0
               : -1;
}

int qdz_markup_document_handler_class::read_captions_from_markup(const dare_dom_element& markup, caption_class& list) {
    static const char name[] = "qdz_markup_document_handler_class::read_captions_from_markup";
    // One record carries every attribute in turn, its texts' blocks reused.
    norva_name_value_class attribute;
    qdz_for_each_child_element(markup, [&](const dare_dom_element& child) {
        norva_string_class tag;
        child.get_name(tag);
        // The element's tag names the caption type. A tag the factory does not know yields no
        // item, and the element is passed over without touching the document.
        norva_ref_ptr<base_caption_item_class> item(create_caption_by_type_name(tag.c_str()));
        if (!item) {
            norva_log_debug() << name << ": unrecognized markup type: " << tag << norva_log_eol;
            return;
        }
        qdz_record_list<xml_attribute_record> attributes;
        child.get_attributes(attributes.list);
        qdz_for_each_record<xml_attribute_record>(attributes.list, [&](const xml_attribute_record& a) {
            attribute.name = a.first.c_str();
            attribute.value = a.second.c_str();
            // A rejected attribute is logged and the rest still applied, so one bad value costs
            // that value and not the whole caption.
            if (item->update_with_xml_attribute(attribute) != 0)
                norva_log_error() << name << ": error processing attribute (xml tag: " << tag << ", attribute: " << a.first
                                  << ", value: " << a.second << ".)" << norva_log_eol;
        });
        // Inserting at the current count appends, so captions already in the list keep their
        // indexes and the new ones follow in document order.
        list.add_a_caption(item, list.get_number_of_captions());
    });
    return 0;
}

// Children already under the element stay. To replace an image's captions, call
// remove_recognized_markup first, or the old ones stand beside the new.
int qdz_markup_document_handler_class::write_captions_to_markup(caption_class& list, dare_dom_element& markup) {
    if (markup.is_null() && (!document || document->create_element(get_xml_tag(DARE_XML_TAG_MARKUP), markup) != 0))
        return 0;
    for (const caption_entry& entry : list.entries) {
        if (!entry.item) continue;
        qdz_record_list<norva_name_value_class> attributes;
        entry.item->write_xml_attributes(attributes.list);
        dare_dom_element child;
        // Initializing with the markup element as parent is what places the child; the attributes
        // are set on it afterwards. An item whose element cannot be made is skipped and the others
        // are still written.
        if (child.initialize(entry.item->get_xml_type_name(), markup) != 0) continue;
        qdz_for_each_record<norva_name_value_class>(attributes.list, [&](const norva_name_value_class& a) {
            child.set_attribute(a.name.c_str(), a.value.c_str());
        });
    }
    return 0;
}

// Creates an item from each tag merely to learn whether the type is registered. This is the same
// test read_captions_from_markup uses, so exactly the elements that reading would load are
// removed.
int qdz_markup_document_handler_class::remove_recognized_markup(const dare_dom_element& markup) {
    static const char name[] = "qdz_markup_document_handler_class::remove_recognized_markup";
    qdz_for_each_child_element(markup, [&](dare_dom_element child) {
        norva_string_class tag;
        child.get_name(tag);
        norva_ref_ptr<base_caption_item_class> item(create_caption_by_type_name(tag.c_str()));
        if (item) {
            norva_log_debug() << name << ": removing recognized markup type: " << tag << norva_log_eol;
            child.detach_from_tree();
        } else {
            norva_log_debug() << name << ": leaving unrecognized markup type: " << tag << norva_log_eol;
        }
    });
    return 0;
}

// Each child element is taken as an overlay whatever its tag, unlike captions, where the tag
// selects the type.
int qdz_markup_document_handler_class::get_ortho_vector_list_from_ortho_element(norva_database_class* hpgl_source,
                                                                                const dare_dom_element& ortho,
                                                                                qdz_overlay_list& overlays) {
    static const char name[] = "qdz_markup_document_handler_class::get_ortho_vector_list_from_ortho_element";
    int result = 0;
    qdz_for_each_child_element(ortho, [&](const dare_dom_element& child) {
        norva_log_debug() << name << ": Creating new ortho_vector_overlay object." << norva_log_eol;
        norva_ref_ptr<orthopedic_vector_overlay_class> overlay(new orthopedic_vector_overlay_class);
        norva_log_debug() << name << ": Getting XML attributes for the ortho overlay." << norva_log_eol;
        qdz_record_list<xml_attribute_record> attributes;
        child.get_attributes(attributes.list);
        qdz_record_list<norva_name_value_class> values;
        // The document hands out xml_attribute_record entries while the overlay takes
        // norva_name_value_class ones, so each pair is copied into a second list.
        qdz_for_each_record<xml_attribute_record>(attributes.list, [&](const xml_attribute_record& a) {
            norva_ref_list_push_back(values.list, new norva_name_value_class(a.first.c_str(), a.second.c_str()));
        });
        norva_log_debug() << name << ": Updating ortho_vector_overlay with the XML attributes." << norva_log_eol;
        overlay->update_from_xml_attributes(values.list);
        norva_log_debug() << name << ": Loading hpgl data." << norva_log_eol;
        // The load gets only the source, so what to load has to come from the overlay itself; the
        // attributes are therefore applied first. One failure makes the whole result -1, but the
        // loop goes on to the remaining children.
        if (!hpgl_source || overlay->load_hpgl(hpgl_source) != 0) {
            norva_log_error() << name << ": Failed to load hpgl data." << norva_log_eol;
            result = -1;
        } else {
            norva_log_debug() << name << ": Loaded hpgl data." << norva_log_eol;
        }
        // Kept even when its template failed, so that a later write still produces an implant
        // element for it.
        overlays.push_back(overlay);
    });
    return result;
}

int qdz_markup_document_handler_class::write_ortho_vector_list_to_ortho_element(const qdz_overlay_list& overlays,
                                                                                dare_dom_element& ortho) {
    if (ortho.is_null() && (!document || document->create_element(get_xml_tag(QDZ_XML_TAG_ORTHO), ortho) != 0))
        return 0;
    for (const norva_ref_ptr<orthopedic_vector_overlay_class>& overlay : overlays) {
        if (!overlay) continue;
        // A fresh list for each overlay; without it the attributes of one would carry over to the
        // next.
        qdz_record_list<xml_attribute_record> attributes;
        norva_list_class& list = attributes.list;
        double x = 0, y = 0, spacing_x = 0, spacing_y = 0;
        overlay->get_position(x, y);
        overlay->get_pixel_spacing(spacing_x, spacing_y);
        norva_string_class layers;
        overlay->get_layers_string(layers);
        add_attribute(list, "component_ref", norva_string_class(overlay->get_component_ref()));
        add_attribute(list, "x_pos", norva_string_class(x));
        add_attribute(list, "y_pos", norva_string_class(y));
        add_attribute(list, "rotation", norva_string_class(overlay->get_rotation()));
        add_attribute(list, "reflection", norva_string_class(overlay->get_reflection()));
        add_attribute(list, "layers", layers);
        add_attribute(list, "style", norva_string_class(overlay->style));
        add_attribute(list, "pixel_spacing_x", norva_string_class(spacing_x));
        add_attribute(list, "pixel_spacing_y", norva_string_class(spacing_y));
        // The component's file name, or the stored one while the template
        // could not be read: a failed read must not erase it.
        add_attribute(list, "filename",
                      overlay->component_file_name.empty() ? overlay->stored_file_name : overlay->component_file_name);
        // The label's position is written only together with its text.
        if (!overlay->label_text.empty()) {
            add_attribute(list, "label_x", norva_string_class(overlay->label_x));
            add_attribute(list, "label_y", norva_string_class(overlay->label_y));
            add_attribute(list, "label_text", overlay->label_text);
        }
        dare_dom_element implant;
        if (implant.initialize(get_xml_tag(QDZ_XML_TAG_IMPLANT), ortho) == 0) implant.set_attributes(list);
    }
    return 0;
}
