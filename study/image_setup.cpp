// An image's set-up in its series, the archive's values patched into its
// header in memory, its pixel range and its deletion.
#include <cctype>
#include <cstring>
#include <strings.h>
#include <string>

#include "archive/dare_series.h"
#include "archive/qdz_attribute.h"
#include "base/norva_log.h"
#include "dicom/data/dicom_data.h"
#include "dicom/data/dicom_tag.h"
#include "study/patient_tree.h"
#include "study/study_tree.h"

namespace {
namespace wk = qdz_well_known;

// The word must be given in capitals, because only the text is raised: "Original\Localizer"
// becomes "ORIGINAL\LOCALIZER" and then holds "LOCALIZER". Neither pointer may be null, since both
// go straight into std::string.
bool contains_ignoring_case(const char* text, const char* word) {
    std::string t(text), w(word);
    for (char& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return t.find(w) != std::string::npos;
}

// Writes a node's text attributes of one class that carry a public DICOM
// element into the header in memory (the header is read from its file on
// demand, so the values go straight into its element list).
int write_class_into_header(qdz_object_class& node, const char* attribute_class, dicom_base_data_class* header) {
    int status = 0;
    // The highest reference is itself included, and a reference without a definition is passed
    // over, so the numbering may have gaps.
    for (int32_t ref = 0; ref <= qdz_max_attribute_ref(); ++ref) {
        const qdz_object_attribute_class* d = qdz_attribute_definition(ref);
        if (!d || d->get_dicom_tag() == 0 || d->get_dicom_creator()[0] || d->get_attribute_type() != QDZ_STRING ||
            strcasecmp(d->get_attribute_class(), attribute_class) != 0)
            continue;
        qdz_object_attribute_instance_class* value = node.find_attribute(ref);
        // An attribute that is missing or empty leaves the element as the file gave it instead of
        // blanking it.
        if (!value || value->get_length() <= 0) continue;
        const uint32_t tag = d->get_dicom_tag();
        // The upper half of the tag is the group and the lower half the element: 0x0008103e splits
        // into 0x0008 and 0x103e.
        const dicom_string_tag_class element(static_cast<uint16_t>(tag >> 16), static_cast<uint16_t>(tag & 0xffff));
        // One failed element does not stop the loop. The rest are still tried, and the -1 at the
        // end only says that at least one did not go in.
        if (header->set_string(element, value->get_text()) != 0) status = -1;
    }
    return status;
}

}  // namespace

// The image must already sit in its series, because the modality, the manufacturer and the tabstop
// all go through the parent. A result of -1 means an error or an MR localizer that was taken out
// of the series, so a caller must not go on using the image in that series after it.
int image_tree_class::setup_image(norva_database_class* db) {
    static const char name[] = "image_tree_class::setup_image";
    norva_ref_ptr<series_tree_class> series;
    if (get_typed_parent<series_tree_class>(name, base_tree_ref(this), series) != 0) {
        norva_log_error() << name << ": can not find parent series for image" << norva_log_eol;
        return -1;
    }
    const norva_string_class modality(series->get_series_modality());
    const char* image_type = get_image_type();
    if (contains_ignoring_case(image_type, "LOCALIZER") || contains_ignoring_case(image_type, "PILOT")) {
        if (modality == "MR") {
            // The reference is read before the removal, so that the log line needs nothing from an
            // image whose last reference the series may have held.
            const long object_ref = get_image_object_ref();
            series->remove_image(image_tree_ref(this));
            norva_log_debug() << name << ": localizer/pilot knocked out " << object_ref << norva_log_eol;
            return -1;
        }
        // MR images have returned by now, so this marks images of other modalities. One whose type
        // holds only "PILOT" stays unmarked.
        if (contains_ignoring_case(image_type, "LOCALIZER")) localizer = 1;
    }
    if (norva_string_class(series->get_string_attribute(wk::series.manufacturer)) == "Picker International, Inc." &&
        modality == "MR") {
        norva_log_info() << name << ": Picker MR image for series_ref " << series->get_series_ref()
                         << " and image_ref " << get_image_object_ref() << norva_log_eol;
        norva_string_class echo_time;
        // For these images the echo time takes the place of the echo numbers, so an image without
        // one cannot be set up.
        if (get_attribute_value_by_name("object_detail", "echo_time", echo_time) != 0) {
            norva_log_error() << name << ": could not get echo_time" << norva_log_eol;
            return -1;
        }
        set_image_echo_numbers(echo_time.c_str());
    }
    if (norva_string_class(get_string_attribute(wk::object.norva_has_tabstop)) == "T") {
        set_tabstop(1);
        series->set_for_tabstop();
    }
    const int frames = norva_string_class(get_string_attribute(wk::object.number_of_frames)).to_int();
    // A count of two or more frames skips the object document step; the rest of the set-up still
    // runs.
    if (frames == 0 || frames == 1) {
        if (setup_image_with_object_document_info(db) != 0) {
            norva_log_error() << name << ": Could not setup image with object document information" << norva_log_eol;
            return -1;
        }
    }
    if (std::strncmp(image_type, "DERIVED", 7) == 0) {
        norva_log_debug() << name << ": a compressed image ref " << get_image_object_ref() << norva_log_eol;
        std::string type(image_type), label;
        size_t start = 0;
        // Steps over three backslashes to reach the fourth value of the image type. In
        // "DERIVED\SECONDARY\AXIAL\LOSSY" start goes 0, 8, 18, 24 and the label is "LOSSY"; with
        // fewer than four values start ends as npos and the label stays empty.
        for (int i = 0; i < 3 && start != std::string::npos; ++i) {
            start = type.find('\\', start);
            if (start != std::string::npos) ++start;
        }
        if (start != std::string::npos) label = type.substr(start, type.find('\\', start) - start);
        information_label = label.c_str();
        norva_log_debug() << name << ": information label - " << information_label << norva_log_eol;
    }
    hidden_text = norva_string_class(get_string_attribute_by_name("object", "is_hidden")) == "T" ? "T" : "F";
    return 0;
}

// Reads the header through the shared info and then lays the archive's patient and series values
// over it, taken from the nodes above this image. A study that did not come from the database
// keeps the header as the file has it.
int image_tree_class::read_image_header(norva_database_class* db, int32_t local_ae_ref,
                                        norva_file_opener_class* opener) {
    static const char name[] = "image_tree_class::read_image_header";
    if (!shared_info) {
        norva_log_error() << name << ": shared info was NULL" << norva_log_eol;
        return -1;
    }
    const int status = shared_info->read_header(db, local_ae_ref, opener);
    if (study_get_services().vantrel_edition) return 0;
    dicom_base_data_class* header = shared_info->get_header();
    // Images that use the same shared info also use one header, so the first of them to get here
    // patches it for all and later calls return just the read status.
    if (shared_info->header_patched == 1 || !header) return status;
    norva_ref_ptr<series_tree_class> series;
    if (get_typed_parent<series_tree_class>(name, base_tree_ref(this), series) != 0) {
        norva_log_error() << name << ": could not get series parent" << norva_log_eol;
        return -1;
    }
    norva_ref_ptr<study_tree_class> study;
    if (get_typed_parent<study_tree_class>(name, base_tree_ref(series.get()), study) != 0) {
        norva_log_error() << name << ": could not get study grandparent" << norva_log_eol;
        return -1;
    }
    norva_ref_ptr<patient_tree_class> patient;
    if (get_typed_parent<patient_tree_class>(name, base_tree_ref(study.get()), patient) != 0) {
        norva_log_error() << name << ":couldn't get patient grandparent" << norva_log_eol;
        return -1;
    }
    if (!study->get_from_database()) return 0;
    if (write_class_into_header(*patient, "patient", header) != 0)
        norva_log_error() << name << ": could not save study & patient info to header in memory" << norva_log_eol;

    // The copy's own description stands in the header while it is written.
    const norva_string_class own(get_string_attribute_by_name("series", "series_description"));
    // Kept as a string of its own, because the series attribute is overwritten below and has to be
    // put back from it.
    const norva_string_class stored(series->get_series_description());
    const bool swap = own.length() > 0 && own.compare(stored) != 0;
    // The writer takes its values from the series node, so the image's differing description is
    // placed there for that one call. An empty or equal one needs no exchange.
    if (swap) series->set_attribute_by_name("series", "series_description", own.c_str());
    if (write_class_into_header(*series, "series", header) != 0)
        norva_log_error() << name << ": could not save series info to header in memory" << norva_log_eol;
    if (swap) series->set_attribute_by_name("series", "series_description", stored.c_str());

    if (study->is_summary_study()) {
        norva_ref_ptr<dare_object_document_class> document;
        if (shared_info->get_object_document(document) != 0) {
            // The handler takes a document by reference, so an empty one is made when the shared
            // info has none, and it is kept there for later users.
            document = new dare_object_document_class();
            shared_info->set_object_document(document);
        }
        study_document_handler* handler = study_get_services().document_handler;
        if (!handler || handler->write_summary_values(*document, *header) != 0)
            norva_log_error() << name << ": could not write summary values to header in memory" << norva_log_eol;
    }
    // Set even when a write above only logged an error, so those writes are not tried again. A
    // missing parent returned earlier and leaves the patch to a later call.
    shared_info->header_patched = 1;
    return status;
}

// The image keeps the range even without a parent series, but min_max_set is raised only once the
// series has been given both values.
int image_tree_class::set_min_max_image_pixel_value(int minimum, int maximum) {
    static const char name[] = "image_tree_class::set_min_max_image_pixel_value";
    min_pixel_value = minimum;
    max_pixel_value = maximum;
    series_tree_class* series = dynamic_cast<series_tree_class*>(parent());
    if (!series) {
        norva_log_debug() << name << ": can not find parent series for image" << norva_log_eol;
        return 0;
    }
    series->set_max_pixel_value(maximum);
    series->set_min_pixel_value(minimum);
    min_max_set = 1;
    return 0;
}

// The archive object goes first and the tree node second, so a failed deletion leaves the image in
// its series.
int image_tree_class::delete_image(norva_database_class* db, const char* user_id) {
    static const char name[] = "image_tree_class::delete_image";
    study_services& services = study_get_services();
    // Undo entries are made from image nodes, so the history is dropped before one of those nodes
    // goes away.
    if (services.undo) services.undo->clear_history();
    // An unsaved copy still carries the object reference of its source. Deleting by that reference
    // would remove the source's object, so such a copy is only taken out of the series.
    if (!shared_info || !shared_info->unsaved_copy) {
        if (dare_object_class(db).delete_object(user_id, static_cast<int32_t>(get_image_object_ref())) != 0) {
            norva_log_error() << name << ": could not delete object" << norva_log_eol;
            return -1;
        }
    }
    norva_ref_ptr<series_tree_class> series;
    if (get_typed_parent<series_tree_class>(name, base_tree_ref(this), series) != 0) {
        norva_log_error() << name << ": could not get series parent" << norva_log_eol;
        return -1;
    }
    if (series->remove_image(image_tree_ref(this)) != 0) {
        norva_log_error() << name << ": could not remove image" << norva_log_eol;
        return -1;
    }
    return 0;
}
