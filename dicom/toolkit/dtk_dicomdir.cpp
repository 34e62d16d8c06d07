/*
 * Reads a DICOMDIR file and turns its directory records, which refer to each other by byte offset,
 * into a tree that callers walk record by record. dtk_dicomdir_class::read loads the file into its
 * ddo, picks out the file set fields and has the root node rebuild the tree from the first root
 * offset. Afterwards next_root_record hands out the root records, and over called with such a
 * record as the parent hands out its children. Each record has a cursor with a counted node of the
 * tree and the number of children already given out, so a walk changes only the cursors.
 */
#include "dicom/toolkit/dtk_dicomdir.h"

#include <cstdint>
#include <cstring>

#include "base/norva_log.h"
#include "dicom/toolkit/dtk_status.h"
#include "dicom/data/dicom_syntax.h"

namespace {

// Tag numbers in the form of the ddo's typed access, group * 65536 + element: 0x00041130 is group
// 0x0004, element 0x1130. The tag objects below serve the tree nodes, which are read directly and
// not through a ddo.
const uint32_t k_file_set_id = 0x00041130;
const uint32_t k_descriptor_file_id = 0x00041141;
const uint32_t k_descriptor_character_set = 0x00041142;
const uint32_t k_first_root_offset = 0x00041200;
const uint32_t k_last_root_offset = 0x00041202;
const uint32_t k_consistency_flag = 0x00041212;
const uint32_t k_record_sequence = 0x00041220;
const uint32_t k_in_use_flag = 0x00041410;
const uint32_t k_record_type = 0x00041430;

const dicom_integer_tag_class k_next_offset_tag(0x0004, 0x1400);
const dicom_integer_tag_class k_in_use_flag_tag(0x0004, 0x1410);
const dicom_integer_tag_class k_lower_offset_tag(0x0004, 0x1420);

// Real media nest patient, study, series, image and a few more; a deeper
// nesting is a damaged or hostile file and must not exhaust the stack.
const int32_t k_max_depth = 32;

// For log lines only: where unsigned long is narrower than a pointer, the upper part is cut off.
unsigned long address_of(const void* p) { return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)); }

}  // namespace

// Every node starts with an empty child list of its own, so a record without lower records can be
// walked like any other and simply yields none.
dtk_directory_item_class::dtk_directory_item_class()
    : dicom_sq_item_class(2, 1), children(new dtk_directory_item_list_class) {
    norva_log_debug() << "dtk_directory_item_class ctor: called! this pointer is: " << address_of(this)
                      << norva_log_eol;
}

dtk_directory_item_class::~dtk_directory_item_class() {
    norva_log_debug() << "dtk_directory_item_class dtor: called! this pointer is: " << address_of(this)
                      << norva_log_eol;
}

int dtk_directory_item_class::rebuild_directory_hierarchy(dtk_seq_class& sequence, uint32_t offset) {
    // One set serves the whole walk, across all levels, so a loop is also found when it leads from
    // a child back to an ancestor or a sibling of one.
    std::set<uint32_t> visited;
    return rebuild(sequence, offset, visited, 0);
}

// Appends the chain of records starting at offset to this node's children: the loop follows the
// next offsets, the recursion the lower ones. If 400 has next 600 and lower 500, then 400 is
// appended here, 500 under 400, and then 600 here. A return of 1 ends the walk at every level and
// leaves the part built so far in place.
int dtk_directory_item_class::rebuild(dtk_seq_class& sequence, uint32_t offset, std::set<uint32_t>& visited,
                                      int32_t depth) {
    static const char name[] = "dtk_directory_item_class::rebuild_directory_hierarchy";
    // The root chain has depth 0, so 33 levels, 0 to 32, are followed and the next one fails the
    // whole rebuild.
    if (depth > k_max_depth) {
        norva_log_error() << name << ": directory records nest deeper than " << k_max_depth
                          << " levels, not following offset: " << offset << norva_log_eol;
        return 1;
    }
    while (offset != 0) {
        // A record reached a second time would make the walk go round for
        // ever: the chain is cut there and the file reported.
        if (!visited.insert(offset).second) {
            norva_log_error() << name << ": the record at offset: " << offset
                              << " was reached a second time, the offsets of the dicomdir form a loop"
                              << norva_log_eol;
            return 1;
        }
        // The probe is stood on the record inside the sequence and released at the end of this
        // round; the copy is what becomes the tree's node.
        norva_ref_ptr<dtk_directory_item_class> probe(new dtk_directory_item_class);
        norva_ref_ptr<dtk_directory_item_class> copy(new dtk_directory_item_class);
        if (sequence.get_sequence()) sequence.get_sequence()->go_to(*probe, offset);
        copy->copy_from(*probe);
        // Appended before its fields are looked at, so a record whose flag or offsets cannot be
        // read still appears among its siblings.
        children->append(copy.get());

        int16_t in_use = 0;
        // Without a readable flag the lower records are not followed, but the chain still goes on
        // to the next record.
        if (copy->get_short(k_in_use_flag_tag, in_use) != 0) {
            norva_log_error() << name << ": cannot get record_in_use_flag for item at offset: " << offset
                              << norva_log_eol;
        } else {
            uint32_t lower = 0;
            const bool got_lower = copy->get_long(k_lower_offset_tag, lower) == 0;
            // The two branches differ for a record at 400 whose lower offset is also 400. In use,
            // it recurses, meets 400 in the visited set and fails the rebuild; inactive, it is
            // kept without children and the walk continues.
            if (in_use != 0) {
                if (!got_lower) {
                    norva_log_error() << name << ": cannot get offset_of_referenced_directory_entry for item at offset: "
                                      << offset << norva_log_eol;
                } else if (lower != 0 && copy->rebuild(sequence, lower, visited, depth + 1) != 0) {
                    return 1;
                }
            } else {
                // Inactive records stay in the tree; one that refers to
                // itself is not followed.
                if (!got_lower) {
                    norva_log_debug() << name << ": cannot get offset_of_referenced_directory_entry for item at offset: "
                                      << offset << norva_log_eol;
                } else if (lower != 0 && lower != offset && copy->rebuild(sequence, lower, visited, depth + 1) != 0) {
                    return 1;
                }
            }
        }
        uint32_t next = 0;
        if (copy->get_long(k_next_offset_tag, next) != 0) {
            norva_log_error() << name << ": cannot get offset_of_next_directory_entry from item at offset: " << offset
                              << norva_log_eol;
            // An unreadable next offset ends this chain as a 0 would: the siblings found so far
            // are kept and it is no failure.
            next = 0;
        }
        offset = next;
    }
    return 0;
}

// The position counts the children of the node that over has already handed out, so 0 stands
// before the first.
dtk_directory_record_impl_class::dtk_directory_record_impl_class()
    : node(new dtk_directory_item_class), position(0) {}

// The walk ends where a next offset is 0, so the offset of the last root record is not needed to
// find the end.
int dtk_directory_record_impl_class::rebuild_directory_hierarchy(dtk_seq_class& sequence, uint32_t first_offset,
                                                                  uint32_t) {
    static const char name[] = "dtk_directory_record_impl_class::rebuild_directory_hierarchy";
    if (node->rebuild_directory_hierarchy(sequence, first_offset) != 0) {
        norva_log_debug() << name
                          << ": cannot rebuild the dicomdir directory record hierarchy" << norva_log_eol;
        return 1;
    }
    return 0;
}

// The flag stays 0xFFFF until set_state_and_unpack_tags has read one from a node. The cursor
// starts on an empty node of its own, so over on a new record reports the end at once.
dtk_directory_record_class::dtk_directory_record_class() : record_in_use_flag_(0xFFFF), cursor_(nullptr) {
    std::memset(record_type_, 0, sizeof record_type_);
    norva_log_debug() << "dtk_directory_record_class ctor: called! this pointer is: " << address_of(this)
                      << norva_log_eol;
    cursor_ = new dtk_directory_record_impl_class;
    set_transfer_syntax_uid(DICOM_TS_EXPLICIT_LITTLE_ENDIAN);
}

dtk_directory_record_class::~dtk_directory_record_class() {
    norva_log_debug() << "dtk_directory_record_class dtor: called! this pointer is: " << address_of(this)
                      << norva_log_eol;
    // The record's data and item stand on the cursor's node without owning
    // it: let go of them before the node goes.
    set_data_object(nullptr, 0);
    set_item(nullptr, 0);
    // Gives up the record's reference to the node. The base class destructors run only after this
    // body, so by now they must find null pointers and not a node that may be gone.
    delete cursor_;
}

// Moves child to the next child of parent, or returns DTK_NO_MORE and leaves both as they were, so
// repeated calls at the end give the same answer until a rewind.
int dtk_directory_record_class::over(dtk_directory_record_class& parent, dtk_directory_record_class& child) {
    static const char name[] = "dtk_directory_record_class::over";
    dtk_directory_record_impl_class* p = parent.cursor_;
    if (p && p->node && p->node->children && child.cursor_) {
        uint32_t count = 0;
        DTK_FOR_EACH(dtk_directory_item_class, item, *p->node->children) {
            ++count;
            // Each call counts from the start of the list. With position 2 the first two items are
            // passed over, the third has count 3 and is taken, and position becomes 3.
            if (count > p->position) {
                p->position += 1;
                child.cursor_->node = item;
                // The child starts before its own first child, so it can serve at once as the
                // parent of the next level down.
                child.cursor_->position = 0;
                // Needed after the change of node: until this call the data and item parts of
                // child still point at the record it stood on before.
                child.set_state_and_unpack_tags();
                return 0;
            }
        }
    }
    norva_log_debug() << name << ": we have reached the end of the list"
                      << norva_log_eol;
    return DTK_NO_MORE;
}

// The node is both the data object and the sequence item, so both parts are pointed at it. The
// ownership flags are 0 because the cursor's counted reference keeps it alive. Fields that cannot
// be read are only logged and the result is still 0, so one poor record does not stop a walk.
int dtk_directory_record_class::set_state_and_unpack_tags() {
    static const char name[] = "dtk_directory_record_class::set_state_and_unpack_tags";
    dtk_directory_item_class* node = cursor_ ? cursor_->node.get() : nullptr;
    set_data_object(node, 0);
    set_item(node, 0);
    int16_t in_use = 0;
    int rc = get_short(k_in_use_flag, in_use);
    if (rc != 0) {
        norva_log_error() << name << ": cannot get record_in_use_flag, code is: " << rc << norva_log_eol;
    } else {
        record_in_use_flag_ = static_cast<uint16_t>(in_use);
    }
    rc = get_binary_string(k_record_type, record_type_, sizeof record_type_);
    if (rc != 0) norva_log_error() << name << ": cannot get directory_record_type, code is: " << rc << norva_log_eol;
    return 0;
}

int dtk_directory_record_class::get_record_type(char* buffer, int32_t length) {
    if (buffer && length > 0) std::strncpy(buffer, record_type_, static_cast<size_t>(length));
    return 0;
}

// Only the count goes back, so the next over gives the first child again; the tree and the records
// already handed out are not touched.
int dtk_directory_record_class::rewind() {
    if (cursor_) cursor_->position = 0;
    return 0;
}

// Ready for use before any read: the root node has no children yet, so next_root_record answers
// DTK_NO_MORE.
dtk_dicomdir_class::dtk_dicomdir_class()
    : ddo_(nullptr),
      owns_ddo_(1),
      root_record_(nullptr),
      consistency_flag_(0),
      file_set_id_present_(0),
      descriptor_file_id_present_(0),
      character_set_present_(0) {
    file_set_id_[0] = file_set_descriptor_file_id_[0] = file_set_character_set_[0] = 0;
    ddo_ = new dtk_ddo_class;
    root_record_ = new dtk_directory_record_class;
    ddo_->set_sop_class_uid("1.2.840.10008.1.3.10");
    ddo_->set_transfer_syntax_uid(DICOM_TS_EXPLICIT_LITTLE_ENDIAN);
}

dtk_dicomdir_class::~dtk_dicomdir_class() {
    if (owns_ddo_) delete ddo_;
    delete root_record_;
}

// The three texts and the consistency flag are optional and get defaults when they cannot be read.
// The record sequence and both root offsets are required, and the read fails without them.
int dtk_dicomdir_class::read(const char* path) {
    static const char name[] = "dtk_dicomdir_class::read";
    if (!ddo_ || !root_record_ || !root_record_->get_cursor()) return DTK_FAILED;
    int rc = ddo_->read(path);
    if (rc != 0) {
        norva_log_error() << name << ": error reading dicomdir file from disk" << norva_log_eol;
        // A file that cannot be opened keeps its own code; every other read error becomes
        // DTK_FAILED.
        return rc == DTK_FILE_OPEN_FAILED ? DTK_FILE_OPEN_FAILED : DTK_FAILED;
    }
    struct text_attribute {
        uint32_t tag;
        char* field;
        int32_t* present;
        const char* label;
    };
    // Pairs each tag with its buffer, its presence flag and its name for the log, so one loop
    // treats the three alike.
    const text_attribute texts[] = {
        {k_file_set_id, file_set_id_, &file_set_id_present_, "file_set_id"},
        {k_descriptor_file_id, file_set_descriptor_file_id_, &descriptor_file_id_present_,
         "file_set_descriptor_file_id"},
        {k_descriptor_character_set, file_set_character_set_, &character_set_present_,
         "file_set_specific_character_set"},
    };
    for (const text_attribute& t : texts) {
        // 17 is room for 16 characters and the terminating zero, so every buffer in the table must
        // have at least that size.
        rc = ddo_->get_binary_string(t.tag, t.field, 17);
        if (rc == 0) {
            *t.present = 1;
        } else {
            norva_log_debug() << name << ": cannot get " << t.label << " from dicomdir, code is: " << rc << norva_log_eol;
            // get_binary_string leaves the buffer unchanged on failure, so without this the text
            // of an earlier read would remain.
            t.field[0] = 0;
            *t.present = 0;
        }
    }
    int16_t consistency = 0;
    rc = ddo_->get_short(k_consistency_flag, consistency);
    if (rc != 0) {
        norva_log_debug() << name << ": cannot get file_set_consistency_flag from dicomdir, code is: " << rc
                          << norva_log_eol;
        consistency = 0;
    }
    consistency_flag_ = consistency;

    // Built only after the file has been read, so that it gets the transfer syntax the ddo has by
    // then.
    dtk_seq_class sequence(ddo_->get_transfer_syntax_uid());
    rc = ddo_->get_sequence(k_record_sequence, sequence);
    if (rc != 0) {
        norva_log_error() << name << ": cannot get directory_record_sequence from dicomdir, code is: " << rc
                          << norva_log_eol;
        return DTK_FAILED;
    }
    int32_t first = 0, last = 0;
    rc = ddo_->get_long(k_first_root_offset, first);
    if (rc != 0) {
        norva_log_error() << name << ": cannot get offset_of_first_root_directory_entry from dicomdir, code is: " << rc
                          << norva_log_eol;
        return DTK_FAILED;
    }
    rc = ddo_->get_long(k_last_root_offset, last);
    if (rc != 0) {
        norva_log_error() << name << ": cannot get offset_of_last_root_directory_entry from dicomdir, code is: " << rc
                          << norva_log_eol;
        return DTK_FAILED;
    }
    // A second read replaces the tree of the first.
    dtk_directory_record_impl_class* root = root_record_->get_cursor();
    root->node = new dtk_directory_item_class;
    // Without this a second read would go on counting from the old walk: after three root records
    // had been handed out, the first three of the new tree would be skipped.
    root->position = 0;
    // get_long delivers signed values, and the casts restore the unsigned offsets: 0x80000010
    // arrives as -2147483632 and becomes 0x80000010 again. A first offset of 0 gives an empty tree
    // and success.
    rc = root->rebuild_directory_hierarchy(sequence, static_cast<uint32_t>(first), static_cast<uint32_t>(last));
    if (rc != 0) {
        norva_log_debug() << name << ": cannot rebuild directory record heirarchy, code is: " << rc << norva_log_eol;
        return DTK_FAILED;
    }
    return 0;
}

int dtk_dicomdir_class::rewind() { return root_record_ ? root_record_->rewind() : 0; }

// Gives the root records in the order of their chain, using the root record as the parent; rewind
// starts again with the first.
int dtk_dicomdir_class::next_root_record(dtk_directory_record_class& record) {
    if (!root_record_) return DTK_NO_MORE;
    return dtk_directory_record_class::over(*root_record_, record);
}
