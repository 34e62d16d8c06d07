// The DICOMDIR of an interchange medium, read into a tree of its directory
// records (patients, studies, series, images and others) and walked level by
// level with record objects.
#pragma once
#include <cstdint>
#include <set>

#include "dicom/data/dicom_data.h"
#include "dicom/toolkit/dtk_ddo.h"
#include "dicom/toolkit/dtk_ref_list.h"

class dtk_directory_item_class;
typedef dtk_ref_list_class<dtk_directory_item_class> dtk_directory_item_list_class;

// One node of the rebuilt tree: an owned copy of one directory record, and
// the records of the lower-level entity it references.
class dtk_directory_item_class : public dicom_sq_item_class {
public:
    dtk_directory_item_class();
    ~dtk_directory_item_class() override;

    // Appends the chain of records that starts at the file offset, and their
    // descendants, to the children: 0, or 1 when the chain leads back to a
    // record already taken (or nests deeper than any medium does); the
    // records found before that stay.
    int rebuild_directory_hierarchy(dtk_seq_class& sequence, uint32_t offset);

    norva_ref_ptr<dtk_directory_item_list_class> children;

private:
    friend class dtk_directory_record_impl_class;
    int rebuild(dtk_seq_class& sequence, uint32_t offset, std::set<uint32_t>& visited, int32_t depth);
};

// A cursor into the tree: a node and how many of its children were handed out.
class dtk_directory_record_impl_class {
public:
    dtk_directory_record_impl_class();
    int rebuild_directory_hierarchy(dtk_seq_class& sequence, uint32_t first_offset, uint32_t last_offset);

    norva_ref_ptr<dtk_directory_item_class> node;
    uint32_t position;
};

// The caller's view of one directory record; typed gets read the record's
// attributes.
class dtk_directory_record_class : public dtk_item_class {
public:
    dtk_directory_record_class();
    ~dtk_directory_record_class();
    dtk_directory_record_class(const dtk_directory_record_class&) = delete;
    dtk_directory_record_class& operator=(const dtk_directory_record_class&) = delete;

    // Moves the parent on to its next child and stands the child record on
    // it: 0, or 13 when the parent has no further child.
    static int over(dtk_directory_record_class& parent, dtk_directory_record_class& child);
    int set_state_and_unpack_tags();
    // Copies the record type as strncpy does with that length.
    int get_record_type(char* buffer, int32_t length);
    int rewind();

    uint16_t get_record_in_use_flag() const { return record_in_use_flag_; }
    dtk_directory_record_impl_class* get_cursor() const { return cursor_; }

private:
    uint16_t record_in_use_flag_;
    char record_type_[17];
    dtk_directory_record_impl_class* cursor_;
};

class dtk_dicomdir_class {
public:
    dtk_dicomdir_class();
    virtual ~dtk_dicomdir_class();
    dtk_dicomdir_class(const dtk_dicomdir_class&) = delete;
    dtk_dicomdir_class& operator=(const dtk_dicomdir_class&) = delete;

    // 0; 82 when the file cannot be opened; 1 for any other failure.
    int read(const char* path);
    int rewind();
    // 0 when the record now stands on the next root record, 13 at the end.
    int next_root_record(dtk_directory_record_class& record);

    const char* get_file_set_id() const { return file_set_id_; }
    const char* get_file_set_descriptor_file_id() const { return file_set_descriptor_file_id_; }
    const char* get_file_set_character_set() const { return file_set_character_set_; }
    int32_t get_consistency_flag() const { return consistency_flag_; }
    int32_t has_file_set_id() const { return file_set_id_present_; }
    int32_t has_file_set_descriptor_file_id() const { return descriptor_file_id_present_; }
    int32_t has_file_set_character_set() const { return character_set_present_; }

private:
    dtk_ddo_class* ddo_;
    int32_t owns_ddo_;
    dtk_directory_record_class* root_record_;
    char file_set_id_[17];
    char file_set_descriptor_file_id_[17];
    char file_set_character_set_[17];
    int32_t consistency_flag_;
    int32_t file_set_id_present_;
    int32_t descriptor_file_id_present_;
    int32_t character_set_present_;
};
