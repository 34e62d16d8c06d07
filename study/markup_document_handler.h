// The layout of an object document ("root", an "image_object" per image or
// frame, under it "markup", "ortho" and one "user_calibration" per user;
// "summary_study_info" under the root) and the moves of captions and implant
// overlays between its elements and memory. A handler serves one piece of
// work on one document: an image's load or save, a snapshot, a print job.
// Elements of caption types this program does not know stay as they are.
#pragma once
#include <cstdint>
#include <vector>

#include "archive/dare_object_document.h"
#include "archive/dare_xml.h"
#include "base/norva_database.h"
#include "markup/captions/caption_list.h"
#include "markup/templates/ortho_overlay.h"

// Element type numbers beyond the archive's root, image and markup.
enum {
    QDZ_XML_TAG_USER_CALIBRATION = 260,
    QDZ_XML_TAG_SUMMARY_STUDY_INFO = 261,
    QDZ_XML_TAG_ORTHO = 262,
    QDZ_XML_TAG_IMPLANT = 263,
};

typedef std::vector<norva_ref_ptr<orthopedic_vector_overlay_class>> qdz_overlay_list;

// A list of counted records (attributes), freed with its scope.
template <class T>
struct qdz_record_list {
    norva_list_class list;
    ~qdz_record_list() { norva_ref_list_clear<T>(list); }
};

template <class T, class F>
void qdz_for_each_record(norva_list_class& list, F take) {
    for (norva_listable_class* node = list.first(); node && node != list.sentinel(); node = node->next())
        if (T* record = norva_ref_list_element<T>(node)) take(*record);
}

// The element's children in order, each handed over after the next one is
// found, so that the taker may detach it.
template <class F>
void qdz_for_each_child_element(const dare_dom_element& parent, F take) {
    dare_dom_element child;
    if (parent.is_null() || parent.get_first_child_element(child) != 0) return;
    while (!child.is_null()) {
        dare_dom_element next;
        child.get_next_sibling_element(next);
        take(child);
        child = next;
    }
}

class qdz_markup_document_handler_class {
public:
    explicit qdz_markup_document_handler_class(const norva_ref_ptr<dare_xml_base_class>& document);
    virtual ~qdz_markup_document_handler_class();
    qdz_markup_document_handler_class(const qdz_markup_document_handler_class&) = delete;
    qdz_markup_document_handler_class& operator=(const qdz_markup_document_handler_class&) = delete;

    // The element name of a type number; empty (and the archive's line)
    // for any other number.
    static const char* get_xml_tag(int type_number);
    // Null without a document.
    dare_dom_document* get_dom_document();
    // 1 without a document, a root or anything under the root.
    int is_document_empty();
    int get_root_element(dare_dom_element& out);
    int create_root_element(dare_dom_element& out);
    // The image's element: the first for frame -1, else the first whose
    // "frame_number" is the frame. -1 without a root or such an element.
    int find_image_element(int32_t frame, dare_dom_element& out);
    // A new element for the frame (the root made when missing); -1 with
    // the element found when the frame has one.
    int add_image_element(int32_t frame, dare_dom_element& out);
    int find_markup_element(const dare_dom_element& image, dare_dom_element& out);
    int find_ortho_element(const dare_dom_element& image, dare_dom_element& out);
    int find_user_calibration_element(const dare_dom_element& image, const char* user, dare_dom_element& out);
    // Appends an item per child of a registered type; always 0.
    int read_captions_from_markup(const dare_dom_element& markup, caption_class& list);
    // A child per item, in list order; a null markup element becomes a new
    // "markup" element outside the tree. Always 0.
    int write_captions_to_markup(caption_class& list, dare_dom_element& markup);
    // Takes the children of registered types out; always 0.
    int remove_recognized_markup(const dare_dom_element& markup);
    // An overlay per child, its template read through the source: 0, or -1
    // when a template failed or no source was given (the overlay is kept).
    int get_ortho_vector_list_from_ortho_element(norva_database_class* hpgl_source, const dare_dom_element& ortho,
                                                 qdz_overlay_list& overlays);
    // An "implant" child per overlay; a null ortho element becomes a new
    // "ortho" element outside the tree. Always 0.
    int write_ortho_vector_list_to_ortho_element(const qdz_overlay_list& overlays, dare_dom_element& ortho);

protected:
    norva_ref_ptr<dare_xml_base_class> document;
};
