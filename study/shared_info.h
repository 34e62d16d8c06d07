// What all copies of one archive image share: where its file lies, its
// header read once, its plane in patient space, its object document and the
// change flags every copy must see.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "archive/dare_object_document.h"
#include "base/norva_buffer.h"
#include "base/norva_file_opener.h"
#include "base/norva_refable.h"
#include "base/norva_string.h"
#include "dicom/data/dicom_data.h"
#include "dicom/data/dicom_file_prefix.h"
#include "imaging/pixels/ip_returned_data.h"
#include "imaging/presentation/presentation_record.h"
#include "markup/geometry/image_plane.h"
#include "study/study_seams.h"

class norva_database_class;

// The nine database texts a plane is built from.
struct image_plane_texts {
    norva_string_class slice_thickness, slice_spacing, sop_instance_uid, image_position, image_orientation,
        frame_of_reference_uid, rows, columns, pixel_spacing;
};

// Finds the best cached copy's paths ("<copy>.dcm" twice): 0 or the lookup's status.
int compute_best_image_location(norva_database_class* db, int32_t object_ref, int32_t local_ae_ref,
                                norva_string_class& header_path, norva_string_class& pixel_path, int32_t& ae_ref,
                                int32_t& location_ref, int32_t& volume_ref);

// Integers per frame that other subsystems keep with the shared
// information.
struct shared_frame_table {
    norva_buffer_ptr<int32_t[]> values;
    int32_t count = 0;
};

// One curve of the image's retired Curve module: its points as floats.
class shared_curve_class : public norva_refable_class {
public:
    // 0, or -1 when the points cannot be had (the curve stays empty).
    int allocate(int32_t points);
    float* data() { return values_.get(); }
    const float* data() const { return values_.get(); }
    int32_t size() const { return count_; }

private:
    norva_buffer_ptr<float[]> values_;
    int32_t count_ = 0;
};

// The curves of one Curve module, one per dimension in dimension order.
class shared_curve_list_class : public norva_refable_class {
public:
    std::vector<norva_ref_ptr<shared_curve_class>> curves;
};

class shared_info_class : public norva_refable_class {
public:
    explicit shared_info_class(int32_t object_ref);
    ~shared_info_class();
    shared_info_class(const shared_info_class&) = delete;
    shared_info_class& operator=(const shared_info_class&) = delete;

    int get_header_path(norva_database_class* db, int32_t local_ae_ref, norva_string_class& out);
    int get_pixel_data_path(norva_database_class* db, int32_t local_ae_ref, norva_string_class& out);
    int find_header_path(norva_database_class* db, int32_t local_ae_ref);
    int set_paths(const char* header_path, const char* pixel_path, int32_t ae_ref);
    // The image is read from these files from now on.
    int set_file_location(const char* header_path, const char* pixel_path, int32_t ae_ref) {
        return set_paths(header_path, pixel_path, ae_ref);
    }

    int read_header(norva_database_class* db, int32_t local_ae_ref, norva_file_opener_class* opener);
    // The file stays open for the pixels; with a header already read the
    // caller's file is released and null comes back.
    int read_header_keep_file(norva_database_class* db, int32_t local_ae_ref, norva_file_opener_class* opener,
                              norva_ref_ptr<norva_file_class>& file);
    int read_header_at_known_path(norva_database_class* db, int32_t local_ae_ref, norva_file_opener_class* opener);

    // The texts are taken by value: a plane made from them takes them over.
    int initialize_image_plane(image_plane_texts texts);
    // Whether initialize_image_plane reads the texts: a plane made from
    // them is kept, so only a missing plane or a header to check them
    // against needs them again.
    bool needs_plane_texts() const { return !image_plane_ || header_; }
    int get_image_plane_class(image_plane_texts texts, norva_ref_ptr<image_plane_class>& out);
    // The kept plane without texts; a plane that still needs them (see
    // needs_plane_texts) is tried with empty ones.
    int get_image_plane_class(norva_ref_ptr<image_plane_class>& out);
    int get_derivation_description(norva_database_class* db, int32_t local_ae_ref, norva_file_opener_class* opener,
                                   norva_string_class& out);

    // -1 without a document; else the document (add-ref) and 0.
    int get_object_document(norva_ref_ptr<dare_object_document_class>& out) const;
    void set_object_document(const norva_ref_ptr<dare_object_document_class>& document) {
        object_document = document;
    }
    int set_object_document_changed(int changed) {
        object_document_changed = changed;
        return 0;
    }
    // Writes a changed document (or deletes an empty one with the markup
    // rows) and the object's has_markup; 0 or -1.
    int save_object_document(norva_database_class* db);

    dicom_base_data_class* get_header() const { return header_.get(); }
    const norva_string_class& get_transfer_syntax_uid() const { return transfer_syntax_uid_; }
    int32_t get_object_ref() const { return object_ref_; }
    void set_object_ref(int32_t ref) { object_ref_ = ref; }
    int32_t get_ae_ref() const { return ae_ref_; }
    int32_t get_location_ref() const { return location_ref_; }
    int32_t get_volume_ref() const { return volume_ref_; }

    int is_ct_image = 1;
    int geometry_changed = 0;
    int smooth_rotation_changed = 0;
    int window_level_changed = 0;
    int object_document_changed = 0;
    int unsaved_copy = 0;
    int header_patched = 0;
    // Slots other subsystems fill; held and released here.
    norva_ref_ptr<ip_returned_data_class> returned_data;
    // The record the first image of the set was set up with; the others
    // start as copies of it.
    norva_ref_ptr<presentation_lut_class> presentation_template;
    norva_ref_ptr<study_counted_class> presentation_slot_2;
    norva_string_class note;
    int32_t count_value = 0;
    std::unique_ptr<shared_frame_table> frame_table;
    norva_string_class label;
    // Whether the image was compressed with loss ("01") or not ("00"), read
    // once by the image cell's annotation.
    norva_string_class lossy_compression;
    int lossy_compression_known = 0;
    // The ECG curves read from the header (null until read) and their
    // Axis Units text.
    norva_ref_ptr<shared_curve_list_class> curves;
    norva_string_class axis_units;

private:
    // A CT image's plane is mirrored once, when it is built: asked again,
    // its rows already run to the left and it would report itself unmirrored.
    void reflect_ct_plane();
    int do_header_read(norva_database_class* db, int32_t local_ae_ref, norva_file_opener_class* opener,
                       norva_ref_ptr<norva_file_class>& file, int large_read, int lookup);

    norva_ref_ptr<image_plane_class> image_plane_;
    norva_ref_ptr<dare_object_document_class> object_document;
    int32_t object_ref_;
    int32_t ae_ref_ = -1;
    int32_t location_ref_ = -1;
    int32_t volume_ref_ = -1;
    norva_string_class header_path_;
    norva_string_class pixel_path_;
    norva_string_class transfer_syntax_uid_;
    int plane_from_header = 0;
    bool plane_reflected_ = false;  // the current plane's flips are decided
    norva_ref_ptr<dicom_base_data_class> header_;
    norva_ref_ptr<dicom_file_prefix_class> prefix_;
};
