// An object's annotations as one XML document in dare_object_document,
// built from the object's older markup rows when it has no document yet:
// "root", under it one "image_object" per frame that carries markup, and
// under each one "markup" holding an element per annotation.
#pragma once
#include <cstdint>
#include <vector>

#include "archive/dare_markup.h"
#include "archive/dare_xml.h"
#include "base/norva_database.h"
#include "base/norva_refable.h"

enum {
    DARE_XML_TAG_ROOT = 1,
    DARE_XML_TAG_IMAGE_OBJECT = 2,
    DARE_XML_TAG_MARKUP = 3,
};

// Documents are read and written whole up to this size (bytes).
const int64_t DARE_OBJECT_DOCUMENT_MAX = 64 * 1024 * 1024;
// The first piece of a document read from the database.
const int32_t DARE_OBJECT_DOCUMENT_FIRST_READ = 20480;

// The rows of one frame that are not freeform, or one freeform contour.
class dare_markup_group : public norva_refable_class {
public:
    int32_t frame_number = -1;
    int32_t freeform_number = -1;
    std::vector<norva_ref_ptr<dare_markup_record>> rows;
};

using dare_markup_group_list = std::vector<norva_ref_ptr<dare_markup_group>>;

// Each row joins the first group of its frame and freeform number (its
// param1 for a "FREEFORM" row, else -1), or starts a new one at the end.
void group_markup_rows(const dare_markup_class& markup, dare_markup_group_list& groups);

class dare_object_document_class : public dare_xml_base_class {
public:
    // The object's document, or one built from its markup rows. 0; 22001
    // with neither (or a document that does not parse); 22002 for a
    // document over DARE_OBJECT_DOCUMENT_MAX or a buffer that cannot be had;
    // 22004. A failed read leaves the object without a document.
    int read_from_database(norva_database_class* db, int32_t object_ref);
    // Replaces the object's document and markup rows with this document, in
    // one transaction. 0; 22001 without a root; 22002 over
    // DARE_OBJECT_DOCUMENT_MAX; 22004 with the old document and rows kept.
    int write_to_database(norva_database_class* db, int32_t object_ref);
    // Adds the rows' annotations under the image_object of each frame; a
    // group that cannot be placed is logged and skipped. 0, or 22001 without
    // a root.
    int append_markup_to_xml_document(const dare_markup_class& markup);
    // The group's annotations as children of the markup element: 0, or
    // 22001 (elements added before the failure stay).
    int add_dare_markup_item_as_child(const dare_markup_group& group, dare_dom_element& markup);
    // "root", "image_object", "markup"; empty text for any other id.
    static const char* get_xml_tag(int tag_id);

private:
    int find_markup_element(dare_dom_element& root, int32_t frame_number, dare_dom_element& markup);
    int add_freeform(const dare_markup_group& group, dare_dom_element& markup);
};
