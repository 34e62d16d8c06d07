/*
 * Loads and stores an object's annotations as one XML document, building it from the older markup
 * rows when none is stored. A read queries the document table first; without a row there,
 * group_markup_rows sorts the markup rows by frame and freeform number, find_markup_element finds
 * or makes the place for each group, and the group becomes elements through the MARKUP_KINDS table
 * or, for a freeform contour, by chaining its segments. The methods share the document held by the
 * object: a read replaces it, appending markup adds to it and writing stores it in place of both
 * the old document and the rows.
 */
#include "archive/dare_object_document.h"

#include <sql.h>
#include <sqlext.h>
#include <strings.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "archive/dare_status.h"
#include "base/norva_buffer.h"
#include "base/norva_log.h"
#include "base/odbc_stmt.h"
#include "platform/qeb_parameters.h"

namespace {

// Neither text may be null. Used for stored codes and for element names, so "Caliper" matches
// "CALIPER".
bool same_caseless(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

// p1,p2 and the like.
norva_string_class pair_of(const char* first, const char* second) {
    // The texts are joined as stored, not parsed, so "12.50" and "40" give "12.50,40" with the
    // last zero kept.
    norva_string_class text = first;
    text += ",";
    text += second;
    return text;
}

norva_string_class calibration_of(const dare_markup_record& r) {
    // Sizes "0.5" and "0.5" with units "mm" give "0.5,0.5,mm". Empty fields keep their commas, so
    // a row without any of the three gives ",,".
    norva_string_class text = pair_of(r.pixel_size_x, r.pixel_size_y);
    text += ",";
    text += r.markup_units;
    return text;
}

int integer_of(const char* text) { return norva_string_class(text).to_int(); }

// A code as it stands in param3 of a text row, and the value the justify attribute gets for it.
struct justify_code {
    const char* stored;
    const char* written;
};
// The stored codes as they are, underscores included.
const justify_code JUSTIFY_CODES[] = {
    {"BOTTOM_LEFT", "bottom_left"},   {"BOTTOMMIDDLE", "bottom_middle"}, {"BOTTOMRIGHT", "bottom_right"},
    {"MIDDLELEFT", "middle_left"},    {"MIDDLEMIDDLE", "middle_middle"}, {"MIDDLE_RIGHT", "middle_right"},
    {"TOPLEFT", "top_left"},          {"TOPMIDDLE", "top_middle"},       {"TOPRIGHT", "top_right"},
};

// Null for a code that is not in the table. Callers test for that and leave the attribute out
// instead of writing an empty one.
const char* justify_of(const char* stored) {
    for (const justify_code& j : JUSTIFY_CODES)
        if (same_caseless(stored, j.stored)) return j.written;
    return nullptr;
}

using attribute_list = std::vector<std::pair<const char*, norva_string_class>>;

// "start" = p1,p2 and "end" = p3,p4, where most kinds begin.
void add_start_and_end(const dare_markup_record& r, attribute_list& a) {
    a.emplace_back("start", pair_of(r.param1, r.param2));
    a.emplace_back("end", pair_of(r.param3, r.param4));
}

// One kind of row: its element and the attributes in the order they are set.
struct markup_kind {
    // Compared with markup_type without regard to case. Types have to be unique, since the search
    // in add_dare_markup_item_as_child keeps the last match.
    const char* type;
    const char* element;
    // A plain function pointer, so the lambdas in the table cannot capture anything. They append
    // to the list without clearing it; the caller clears it between rows.
    void (*attributes)(const dare_markup_record&, attribute_list&);
};

// The numbered parameters mean something different for each kind: param5 is the rotation of an
// arrow, the weight of a line arrow and the scale of a profile. FREEFORM has no entry because one
// contour takes several rows, while an entry here turns one row into one element.
const markup_kind MARKUP_KINDS[] = {
    {"CALIPER", "caliper",
     [](const dare_markup_record& r, attribute_list& a) {
         add_start_and_end(r, a);
         a.emplace_back("suffix", r.markup_text);
         a.emplace_back("calibration", calibration_of(r));
     }},
    {"TEXT", "text",
     [](const dare_markup_record& r, attribute_list& a) {
         a.emplace_back("text", r.markup_text);
         a.emplace_back("start", pair_of(r.param1, r.param2));
         if (const char* justify = justify_of(r.param3)) a.emplace_back("justify", justify);
         a.emplace_back("font_name", r.param4);
         a.emplace_back("font_size", r.param5);
         a.emplace_back("font_orientation", r.param6);
     }},
    {"ANGLE", "angle",
     [](const dare_markup_record& r, attribute_list& a) {
         // Eight numbers make four points, two for each arm. For this kind markup_text and the
         // calibration are not carried over.
         a.emplace_back("arm1_start", pair_of(r.param1, r.param2));
         a.emplace_back("arm1_end", pair_of(r.param3, r.param4));
         a.emplace_back("arm2_start", pair_of(r.param5, r.param6));
         a.emplace_back("arm2_end", pair_of(r.param7, r.param8));
     }},
    {"ELLIPSE", "ellipse",
     [](const dare_markup_record& r, attribute_list& a) {
         // Three points in one attribute: parameters 10, 20, 30, 20, 20, 35 give
         // "10,20;30,20;20,35".
         norva_string_class points = pair_of(r.param1, r.param2);
         points += ";";
         points += pair_of(r.param3, r.param4);
         points += ";";
         points += pair_of(r.param5, r.param6);
         a.emplace_back("points", points);
         a.emplace_back("suffix", r.markup_text);
         a.emplace_back("calibration", calibration_of(r));
         a.emplace_back("avg", r.param7);
         a.emplace_back("std_dev", r.param8);
         const int roi = integer_of(r.param9);
         a.emplace_back("roi", roi == 0 || roi == 1 ? "true" : "false");
         a.emplace_back("average_units", r.param10);
     }},
    {"ARROW", "arrow",
     [](const dare_markup_record& r, attribute_list& a) {
         add_start_and_end(r, a);
         a.emplace_back("rotation", r.param5);
     }},
    {"RECTANGLE", "rectangle",
     [](const dare_markup_record& r, attribute_list& a) {
         add_start_and_end(r, a);
         a.emplace_back("rotation", r.param5);
         a.emplace_back("calibration", calibration_of(r));
         // Start, end and rotation use up five parameters, so avg is param6 here, while the three
         // points of an ellipse push it to param7.
         a.emplace_back("avg", r.param6);
         a.emplace_back("std_dev", r.param7);
         const int collimation = integer_of(r.param8);
         a.emplace_back("collimation", collimation != 0 && collimation != 1 ? "true" : "false");
         a.emplace_back("average_units", r.param9);
     }},
    {"LINEARROW", "line_arrow",
     [](const dare_markup_record& r, attribute_list& a) {
         add_start_and_end(r, a);
         a.emplace_back("weight", r.param5);
     }},
    {"PROFILE", "profile",
     [](const dare_markup_record& r, attribute_list& a) {
         add_start_and_end(r, a);
         a.emplace_back("scale", r.param5);
         a.emplace_back("calibration", calibration_of(r));
     }},
};

// A decimal number as the rows store it, read the same under any locale;
// false for text that is not one whole finite number.
bool read_number(const char* text, float* out) {
    const char* begin = text;
    const char* end = text + std::strlen(text);
    while (begin < end && *begin == ' ') ++begin;
    while (end > begin && end[-1] == ' ') --end;
    // from_chars accepts a leading minus but no plus, so a plus is stepped over by hand.
    if (begin < end && *begin == '+') ++begin;
    auto result = std::from_chars(begin, end, *out);
    // The parse has to reach the end, so "12x" fails. Empty text and "1e50", which is beyond a
    // float, fail through ec, and isfinite turns away "inf" and "nan", which from_chars does
    // accept.
    return result.ec == std::errc() && result.ptr == end && std::isfinite(*out);
}

// The shortest general form with up to six significant digits ("%g"),
// under any locale.
void append_number(norva_string_class& text, float value) {
    // The longest results look like "-1.23457e-05", 12 characters, so 32 leave to_chars no reason
    // to fail and its error code is not looked at.
    char digits[32];
    auto result = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::general, 6);
    // to_chars writes no terminator, hence the explicit length. 123.4567 is appended as "123.457".
    text.append(digits, static_cast<int32_t>(result.ptr - digits));
}

// Compared exactly, without a tolerance. "10" and "10.0" read as the same float and join two
// segments; "10.01" and "10.02" do not.
struct point {
    float x, y;
    bool operator==(const point& o) const { return x == o.x && y == o.y; }
    bool operator!=(const point& o) const { return !(*this == o); }
};

// One directed piece of a contour. The row is borrowed: it stays valid only while the group it
// came from holds its reference.
struct segment {
    point start, end;
    const dare_markup_record* row;
};

// The rows' segment (start p2,p3; end p4,p5); false when a number does not
// read.
bool read_segment(const dare_markup_record& r, segment& s) {
    s.row = &r;
    // param1 holds the freeform number, so the coordinates begin at param2. Reading stops at the
    // first bad number and leaves the later fields unset, so a segment must not be used after
    // false.
    return read_number(r.param2, &s.start.x) && read_number(r.param3, &s.start.y) && read_number(r.param4, &s.end.x) &&
           read_number(r.param5, &s.end.y);
}

}  // namespace

// The results are string literals and not null, so callers may keep them and compare them
// directly.
const char* dare_object_document_class::get_xml_tag(int tag_id) {
    static const char name[] = "dare_object_document_class::get_xml_tag";
    switch (tag_id) {
        case DARE_XML_TAG_ROOT: return "root";
        case DARE_XML_TAG_IMAGE_OBJECT: return "image_object";
        case DARE_XML_TAG_MARKUP: return "markup";
        default:
            norva_log_error() << name << ": unrecognized tag id = " << tag_id << norva_log_eol;
            return "";
    }
}

// Groups come out in the order their first rows appear, and rows keep their order within a group.
// The groups hold references to the rows, so they may outlive the markup list. Groups already in
// the list are kept and can be joined.
void group_markup_rows(const dare_markup_class& markup, dare_markup_group_list& groups) {
    for (const norva_ref_ptr<dare_markup_record>& row : markup.records) {
        // A FREEFORM row with param1 "2" on frame 5 goes to group (5, 2), apart from the calipers
        // and texts of that frame in group (5, -1).
        const int32_t freeform = same_caseless(row->markup_type, "FREEFORM") ? integer_of(row->param1) : -1;
        dare_markup_group* group = nullptr;
        for (const norva_ref_ptr<dare_markup_group>& g : groups) {
            if (g->frame_number == row->frame_number && g->freeform_number == freeform) {
                group = g.get();
                break;
            }
        }
        if (!group) {
            group = new dare_markup_group;
            group->frame_number = row->frame_number;
            group->freeform_number = freeform;
            // The list takes its reference here, which keeps the group alive while the raw pointer
            // is used below.
            groups.emplace_back(group);
        }
        group->rows.push_back(row);
    }
}

// The stored document wins: markup rows are looked at only when the object has no document row,
// not when its document fails to read or parse.
int dare_object_document_class::read_from_database(norva_database_class* db, int32_t object_ref) {
    static const char name[] = "dare_object_document_class::read_from_database";
    // Dropped before anything can fail, so that the early returns below leave no earlier document
    // behind.
    drop_document();
    odbc_stmt_class stmt(db->get_dbc());
    qeb_parameters bound(db, stmt);
    norva_string_class text = "select xml_document, document_size from dare_object_document where object_ref = ";
    // The marker goes into the text before prepare, and its value is bound after it. Binding
    // errors are collected and checked once, through failed().
    bound.marker(text);
    if (stmt.prepare(text) != 0) return DARE_DATABASE_FAILURE;
    bound.number(object_ref);
    if (bound.failed() || stmt.execute_prepared() != 0) {
        stmt.close();
        return DARE_DATABASE_FAILURE;
    }
    int rc = stmt.fetch();
    // 100 means that there is no row, which is not an error here but the case of an object that
    // still has only markup rows.
    if (rc == 100) {
        stmt.close();
        dare_markup_class markup;
        rc = markup.read_database(db, object_ref, -1);
        if (rc != DARE_OK) return rc;
        if (markup.records.empty()) {
            norva_log_debug() << name << ": object_ref " << object_ref << " has neither a document nor markup rows"
                              << norva_log_eol;
            return DARE_BAD_VALUE;
        }
        rc = append_markup_to_xml_document(markup);
        if (rc != DARE_OK) drop_document();
        return rc;
    }
    if (rc != 0) {
        stmt.close();
        return DARE_DATABASE_FAILURE;
    }

    // The text in pieces: the first of a size that holds most documents,
    // then the rest, whatever document_size says.
    size_t capacity = DARE_OBJECT_DOCUMENT_FIRST_READ;
    // The buffer is grown with realloc further down, so it has to come from the malloc family.
    norva_buffer_ptr<char[]> buffer = norva_alloc_buffer<char>(capacity);
    if (!buffer) {
        norva_log_error() << name << ": could not allocate " << static_cast<long long>(capacity)
                          << " bytes for the document of object_ref " << object_ref << norva_log_eol;
        stmt.close();
        return DARE_NO_MEMORY;
    }
    size_t length = 0;
    bool too_long = false;
    for (;;) {
        odbc_len indicator = 0;
        // After the buffer has grown, length is the old capacity less one, so the next piece
        // begins on the terminator of the last one and overwrites it.
        const size_t room = capacity - length;
        rc = stmt.get_data(1, SQL_C_CHAR, buffer.get() + length, static_cast<odbc_len>(room), &indicator);
        if (rc < 0) {
            stmt.close();
            return DARE_DATABASE_FAILURE;
        }
        if (rc == 100) break;
        if (rc == 0) {
            // The last piece fitted, and the indicator is its length. A NULL column has a negative
            // indicator and adds nothing; the cap at room - 1 keeps length inside the buffer
            // whatever the driver reports.
            if (indicator > 0) length += static_cast<size_t>(indicator) < room ? static_cast<size_t>(indicator) : room - 1;
            break;
        }
        // A cut piece fills the room except for the terminator the driver puts at its end, so room
        // - 1 bytes of text were gained.
        length += room - 1;
        // What remains, when the driver knows it, decides the next size.
        size_t wanted = indicator > 0 ? length + static_cast<size_t>(indicator) - (room - 1) + 1 : capacity * 2;
        // Guarantees growth: with a size no larger than the present one, the loop could run on
        // without gaining room.
        if (wanted < capacity + 1) wanted = capacity * 2;
        // The first test catches text already read past the limit, the second a total announced by
        // the driver, which saves allocating and reading a document that would be refused.
        if (static_cast<int64_t>(length) > DARE_OBJECT_DOCUMENT_MAX ||
            (indicator > 0 && static_cast<int64_t>(wanted) - 1 > DARE_OBJECT_DOCUMENT_MAX)) {
            too_long = true;
            break;
        }
        // One byte past the limit and a terminator still fit, so doubling can go no further than
        // needed to tell a document of just the allowed size from a longer one.
        if (static_cast<int64_t>(wanted) > DARE_OBJECT_DOCUMENT_MAX + 2) wanted = DARE_OBJECT_DOCUMENT_MAX + 2;
        // On failure the old block is untouched and still owned by buffer, which frees it on
        // return.
        char* grown = static_cast<char*>(std::realloc(buffer.get(), wanted));
        if (!grown) {
            norva_log_error() << name << ": could not allocate " << static_cast<long long>(wanted)
                              << " bytes for the document of object_ref " << object_ref << norva_log_eol;
            stmt.close();
            return DARE_NO_MEMORY;
        }
        // realloc has already disposed of the old block, so the owner must let go of it without
        // freeing before it takes the new one.
        buffer.release();
        buffer.reset(grown);
        capacity = wanted;
    }
    // Catches the document that ended exactly one byte over the limit, which leaves the loop as a
    // normal last piece.
    if (too_long || static_cast<int64_t>(length) > DARE_OBJECT_DOCUMENT_MAX) {
        norva_log_error() << name << ": the document of object_ref " << object_ref << " is longer than "
                          << static_cast<long long>(DARE_OBJECT_DOCUMENT_MAX) << " bytes, not read" << norva_log_eol;
        stmt.close();
        return DARE_NO_MEMORY;
    }
    // Needed when no piece was written at all; length is at most capacity - 1, so the index is in
    // range.
    buffer[length] = 0;
    int32_t document_size = 0;
    odbc_len size_indicator = 0;
    // Read after column 1, since many ODBC drivers give out long columns only in ascending order.
    if (stmt.get_data(2, SQL_C_LONG, &document_size, sizeof document_size, &size_indicator) < 0) {
        stmt.close();
        return DARE_DATABASE_FAILURE;
    }
    stmt.close();
    // The stored size is only compared and logged; the length counted while reading is what holds.
    // A NULL size is not reported.
    if (size_indicator != SQL_NULL_DATA && static_cast<size_t>(document_size) != length)
        norva_log_debug() << name << ": object_ref " << object_ref << " says document_size " << document_size
                          << ", the document has " << static_cast<long long>(length) << " bytes" << norva_log_eol;
    rc = read_from_text(buffer.get());
    if (rc != DARE_OK) drop_document();
    return rc;
}

// The document is turned into text and measured before the transaction opens, so a document that
// cannot be written costs the stored one nothing.
int dare_object_document_class::write_to_database(norva_database_class* db, int32_t object_ref) {
    static const char name[] = "dare_object_document_class::write_to_database";
    norva_string_class text;
    int rc = write_to_text(text);
    if (rc != DARE_OK) {
        norva_log_error() << name << ": could not write the document of object_ref " << object_ref
                          << " as text, code is " << rc << norva_log_eol;
        return rc;
    }
    // The same limit as in read_from_database, so that what is stored here can be read back.
    if (text.length() > DARE_OBJECT_DOCUMENT_MAX) {
        norva_log_error() << name << ": the document of object_ref " << object_ref << " has " << text.length()
                          << " bytes, more than the " << static_cast<long long>(DARE_OBJECT_DOCUMENT_MAX)
                          << " that are read back; not written" << norva_log_eol;
        return DARE_NO_MEMORY;
    }
    odbc_stmt_class stmt(db->get_dbc());
    // The old document and rows go only with the new document stored.
    if (stmt.begin_transaction() != 0) return DARE_DATABASE_FAILURE;
    // Runs one statement of the transaction with parameters of its own. The head has to end where
    // the markers belong, because they are appended to it.
    auto run = [&](const char* head, bool insert) {
        qeb_parameters bound(db, stmt);
        norva_string_class statement = head;
        if (insert)
            bound.values(statement, 3);
        else
            bound.marker(statement);
        if (stmt.prepare(statement) != 0) return DARE_DATABASE_FAILURE;
        // object_ref comes first in both forms: it is the only marker of a delete and the first
        // column of the insert. The text and its length follow in the order of the column list.
        bound.number(object_ref);
        if (insert) {
            bound.text(text.text());
            bound.number(text.length());
        }
        if (bound.failed() || stmt.execute_prepared() != 0) {
            stmt.close();
            return DARE_DATABASE_FAILURE;
        }
        // The statement is closed before the next run prepares another text on it, and a failing
        // close counts as a failed step.
        return stmt.close() == 0 ? DARE_OK : DARE_DATABASE_FAILURE;
    };
    rc = run("delete from dare_object_document where object_ref = ", false);
    // The document takes the place of the rows, so they go in the same transaction; afterwards
    // read_from_database finds the document and does not ask for them.
    if (rc == DARE_OK) rc = run("delete from dare_markup where object_ref = ", false);
    if (rc == DARE_OK)
        rc = run("insert into dare_object_document (object_ref, xml_document, document_size) values ( ", true);
    if (rc == DARE_OK && stmt.commit() == 0) return DARE_OK;
    if (rc != DARE_OK) stmt.rollback();
    norva_log_error() << name << ": could not store the document of object_ref " << object_ref
                      << ", the stored one stays" << norva_log_eol;
    return DARE_DATABASE_FAILURE;
}

// Finds or creates the markup element for a frame, so groups of the same frame share one. Log
// lines carry the name of append_markup_to_xml_document, its caller.
int dare_object_document_class::find_markup_element(dare_dom_element& root, int32_t frame_number,
                                                    dare_dom_element& markup) {
    static const char name[] = "dare_object_document_class::append_markup_to_xml_document";
    dare_dom_element image_object;
    norva_string_class tag, frame;
    // The element is advanced in place, and any code other than DARE_OK ends the walk, after which
    // a new image_object is made.
    for (int rc = root.get_first_child_element(image_object); rc == DARE_OK;
         rc = image_object.get_next_sibling_element(image_object)) {
        image_object.get_name(tag);
        if (!same_caseless(tag.text(), get_xml_tag(DARE_XML_TAG_IMAGE_OBJECT))) continue;
        // For -1 the attribute is not looked at, so the first image_object in the document is
        // taken.
        if (frame_number != -1) {
            image_object.get_attribute("frame_number", frame);
            if (frame.to_int() != frame_number) continue;
        }
        if (image_object.find_child(get_xml_tag(DARE_XML_TAG_MARKUP), markup) == DARE_OK) return DARE_OK;
        if (markup.initialize(get_xml_tag(DARE_XML_TAG_MARKUP), image_object) != DARE_OK) {
            norva_log_debug() << name << ": An error occurred adding xml markup node   Message: "
                              << "the markup element was not added" << norva_log_eol;
            return DARE_BAD_VALUE;
        }
        return DARE_OK;
    }
    norva_string_class number;
    number += frame_number;
    // The steps run in order and stop at the first failure: the image_object must exist before it
    // can take its attribute and its markup child. For -1 no frame_number is written.
    if (image_object.initialize(get_xml_tag(DARE_XML_TAG_IMAGE_OBJECT), root) != DARE_OK ||
        (frame_number != -1 && image_object.set_attribute("frame_number", number.text()) != DARE_OK) ||
        markup.initialize(get_xml_tag(DARE_XML_TAG_MARKUP), image_object) != DARE_OK) {
        norva_log_debug() << name << ": An error occurred adding xml node   Message: "
                          << "the image_object element was not added" << norva_log_eol;
        return DARE_BAD_VALUE;
    }
    return DARE_OK;
}

int dare_object_document_class::append_markup_to_xml_document(const dare_markup_class& markup) {
    static const char name[] = "dare_object_document_class::append_markup_to_xml_document";
    dare_markup_group_list groups;
    group_markup_rows(markup, groups);
    dare_dom_element root;
    // An existing root is reused, so annotations can be added to a document that was read; a new
    // one is made only when there is none.
    if (get_root_element(root) != DARE_OK && create_root_element(get_xml_tag(DARE_XML_TAG_ROOT), root) != DARE_OK) {
        norva_log_debug() << name << ": An error occurred adding xml root node   Message: "
                          << "the root element was not added" << norva_log_eol;
        return DARE_BAD_VALUE;
    }
    for (const norva_ref_ptr<dare_markup_group>& group : groups) {
        dare_dom_element markup_element;
        if (find_markup_element(root, group->frame_number, markup_element) != DARE_OK) continue;
        // The result is not passed on: a group that fails is logged there, and the remaining
        // groups are still placed. Its markup element exists by then and stays.
        add_dare_markup_item_as_child(*group, markup_element);
    }
    return DARE_OK;
}

int dare_object_document_class::add_dare_markup_item_as_child(const dare_markup_group& group,
                                                             dare_dom_element& markup) {
    static const char name[] = "dare_object_document_class::add_dare_markup_item_as_child";
    // Numbers from 0 up mark a contour, whose rows make one element together. In the other groups
    // each row makes its own.
    if (group.freeform_number >= 0) return add_freeform(group, markup);
    attribute_list attributes;
    for (const norva_ref_ptr<dare_markup_record>& row : group.rows) {
        const dare_markup_record& r = *row;
        // Reached when the param1 of a FREEFORM row gives a negative number: -1 puts it among the
        // ordinary rows of its frame, -2 in a group of its own, and neither goes to add_freeform.
        // The rows after it in the group are not placed.
        if (same_caseless(r.markup_type, "FREEFORM")) {
            norva_log_debug() << name << ": Faulty logic handing freeform markup, "
                              << "encountered freeform after it was sorted out, this is not good." << norva_log_eol;
            return DARE_BAD_VALUE;
        }
        const markup_kind* kind = nullptr;
        for (const markup_kind& k : MARKUP_KINDS)
            if (same_caseless(r.markup_type, k.type)) kind = &k;
        if (!kind) {
            norva_log_debug() << name << ": Encountered an unhandled dare markup type, "
                              << "the markup of type '" << r.markup_type
                              << "' could not be placed in the XML object document" << norva_log_eol;
            // An unknown type costs only its own row, unlike the failures that return and end the
            // group.
            continue;
        }
        // The list is reused from row to row, so it is emptied first; otherwise an element would
        // also get the attributes of the one before.
        attributes.clear();
        kind->attributes(r, attributes);
        if (std::strcmp(kind->element, "text") == 0 && !justify_of(r.param3))
            norva_log_debug() << name << ": text markup with the unknown justification '" << r.param3
                              << "' is placed without one" << norva_log_eol;
        dare_dom_element element;
        int rc = element.initialize(kind->element, markup);
        // Stops at the first attribute that fails, and the element with the attributes set so far
        // stays under markup.
        for (size_t i = 0; rc == DARE_OK && i < attributes.size(); ++i)
            rc = element.set_attribute(attributes[i].first, attributes[i].second.text());
        if (rc != DARE_OK) {
            norva_log_debug() << name << ": An error occurred adding xml markup node   Message: "
                              << "the " << kind->element << " element was not added" << norva_log_eol;
            return DARE_BAD_VALUE;
        }
    }
    return DARE_OK;
}

// One closed contour from its segments, chained from the marked first one.
int dare_object_document_class::add_freeform(const dare_markup_group& group, dare_dom_element& markup) {
    static const char name[] = "dare_object_document_class::add_dare_markup_item_as_child";
    auto not_complete = [&]() {
        norva_log_debug() << name << ": Freeform markup not complete.  Freeform markup"
                          << "not added to XML object document." << norva_log_eol;
        return DARE_BAD_VALUE;
    };
    std::vector<segment> pool;
    segment first{};
    bool have_first = false;
    for (const norva_ref_ptr<dare_markup_record>& row : group.rows) {
        segment s;
        // A single unreadable number gives up the whole contour, since a missing segment would
        // leave a gap in it.
        if (!read_segment(*row, s)) return not_complete();
        // Of several marked segments the last one counts.
        if (integer_of(row->param10) == 1) {
            first = s;
            have_first = true;
        } else {
            pool.push_back(s);
        }
    }
    if (!have_first) {
        norva_log_debug() << name << ": Could not find the first point of the freeform markup, "
                          << "returning error condition." << norva_log_eol;
        return DARE_BAD_VALUE;
    }
    // For the first segment 0,0 to 4,0 and a pool of 4,3 to 0,0 and 4,0 to 4,3, the chain adds 4,3
    // and then 0,0. The text becomes "0,0;4,0;4,3;0,0", with the first point repeated at the end.
    std::vector<point> points{first.start, first.end};
    point current = first.end;
    while (!pool.empty()) {
        const size_t before = pool.size();
        // The pool is searched from its beginning each time, so the rows may come in any order.
        // Only starts are compared: a segment stored in the opposite direction is not turned
        // round.
        auto next = pool.begin();
        while (next != pool.end() && next->start != current) ++next;
        if (next == pool.end()) {
            norva_log_debug() << name << ": Found excess freeform markup "
                              << "elements while connecting freeform point list, possible loss of data."
                              << norva_log_eol;
            // Leaving the loop is not yet a failure. If the chain is already closed, the contour
            // is written without the leftover segments; if not, the check after the loop rejects
            // it.
            break;
        }
        // Copied before the erase below, which makes next invalid.
        current = next->end;
        points.push_back(current);
        pool.erase(next);
        // The contour is closed but segments remain, as before counts the one just used. The loop
        // goes on, and a segment starting at this point would extend the chain.
        if (current == first.start && before > 1)
            norva_log_debug() << name << ": Found last point of freeform markup, "
                              << "yet there are still more points to process!" << norva_log_eol;
    }
    // Also decides for a lone marked segment: it passes only when its start and end are the same
    // point.
    if (current != first.start) return not_complete();

    norva_string_class text;
    for (size_t i = 0; i < points.size(); ++i) {
        if (i) text += ";";
        append_number(text, points[i].x);
        text += ",";
        append_number(text, points[i].y);
    }
    // Calibration, average and deviation are taken from the marked first row alone; the other rows
    // give only their coordinates.
    const dare_markup_record& r = *first.row;
    dare_dom_element element;
    int rc = element.initialize("freeform", markup);
    // Each step runs only if the one before it succeeded. After a failure the element stays in the
    // document with the attributes it has.
    if (rc == DARE_OK) rc = element.set_attribute("points", text.text());
    if (rc == DARE_OK) rc = element.set_attribute("calibration", calibration_of(r).text());
    if (rc == DARE_OK) rc = element.set_attribute("avg", r.param6);
    if (rc == DARE_OK) rc = element.set_attribute("std_dev", r.param7);
    if (rc == DARE_OK) rc = element.set_attribute("average_units", r.param9);
    if (rc != DARE_OK) {
        norva_log_debug() << name << ": An error occurred adding xml markup node   Message: "
                          << "the freeform element was not added" << norva_log_eol;
        return DARE_BAD_VALUE;
    }
    return DARE_OK;
}
