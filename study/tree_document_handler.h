// One image of the study model and its object document: the image's
// captions (its collimation kept in the document as a collimation
// rectangle), implant overlays and per-user calibration are filled from the
// image's element and saved back into it, and the summary study values
// under the root patch the image's header in memory. The image node makes a
// handler on its document for each of these jobs.
#pragma once
#include <cstdint>

#include "study/markup_document_handler.h"

class image_tree_class;
class image_user_calibration_class;

class qdz_dicom_tree_document_handler_class : public qdz_markup_document_handler_class {
public:
    explicit qdz_dicom_tree_document_handler_class(const norva_ref_ptr<dare_xml_base_class>& document_value)
        : qdz_markup_document_handler_class(document_value) {}

    // Fills the image from its element, if it has one: 0, or -1 when a
    // step failed (every step is tried). Templates come through the source.
    int load_image_from_document(image_tree_class& image, norva_database_class* hpgl_source);
    int fill_in_image_tree(image_tree_class& image, const dare_dom_element& image_element,
                           norva_database_class* hpgl_source);
    // Takes collimation rectangles out of the list into the image's
    // collimation; 0 or -1.
    int extract_collimation_from_caption(caption_class& list, image_tree_class& image);
    // The image's captions and, when it has one, its collimation rectangle,
    // in a new list; the image's saved collimation becomes its current one.
    int get_captions_with_collimation(image_tree_class& image, norva_ref_ptr<caption_class>& out);
    int save_markup_to_document(image_tree_class& image);
    // 1 when the image's captions differ from the stored markup of its
    // element in items that the user does not own (an item without an
    // owner is "other"'s; owners compare without case): added, changed,
    // taken or given away. 0 when those items are as stored.
    int others_markup_changed(image_tree_class& image, const char* user);
    int save_ortho_to_document(image_tree_class& image);
    int save_user_calibration_to_document(image_tree_class& image, const char* user);
    // A new record, filled from the user's element when there is one; 0.
    int get_image_user_calibration(image_tree_class& image, const char* user,
                                   norva_ref_ptr<image_user_calibration_class>& out);
    // The root's summary values into the image's header in memory: 0, or -1
    // without a root or a header.
    int read_summary_study_info(image_tree_class& image);
    // The document is to be stored again.
    void mark_document_changed(image_tree_class& image);
};
