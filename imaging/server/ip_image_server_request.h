// What display code asks of the image server: which image and frame, in what
// size, orientation, colour form, sharpening and overlay treatment; with the
// parsed header, the planned scaling and the returned pixels.
#pragma once
#include <cstdint>

#include "base/is_memory_buffer.h"
#include "base/norva_refable.h"
#include "base/norva_string.h"
#include "dicom/data/dicom_data.h"
#include "imaging/pixels/ip_returned_data.h"
#include "imaging/server/is_reader_control.h"
#include "imaging/server/norva_predict_file.h"
#include "imaging/server/scale_planning.h"

class ip_image_server_request_class : public norva_refable_class {
public:
    ip_image_server_request_class(const char* file_name, const char* pixel_file_name, int32_t ae_ref,
                                  int32_t image_ref, int32_t data_type, int32_t planar_type,
                                  int32_t burn_in_overlays, dicom_data_class* dicom_data, int32_t requested_width,
                                  int32_t requested_height, int32_t key_word_1, int32_t key_word_2,
                                  int32_t reserved_1, float max_zoom, int32_t reserved_2,
                                  int32_t use_scaling_algorithm, int32_t scaling_algorithm,
                                  int32_t requested_final_rotation, int32_t priority, int32_t frame,
                                  base_memory_class* transient_source, const char* transfer_syntax,
                                  int32_t sharpen_strength, int32_t single_frame_portions);
    // mode 0: a fresh request; 1: a new request for the same image sharing
    // the parsed header; 2: the worker's private copy.
    ip_image_server_request_class(const ip_image_server_request_class& source, int32_t mode);
    ~ip_image_server_request_class() = default;
    ip_image_server_request_class(const ip_image_server_request_class&) = delete;
    ip_image_server_request_class& operator=(const ip_image_server_request_class&) = delete;

    int read_and_parse_header(norva_file_opener_class* client, is_reader_control_class* readers,
                              float upper_reduce, float upper_magnify, float lower_reduce, float lower_magnify,
                              norva_ref_ptr<norva_file_class>* file, int32_t* is_local);
    // The single file opened at its pixel data where the read of its header
    // found it: 0, or -1 (the position then forgotten) with nothing opened.
    int open_at_pixel_data(norva_file_opener_class* client, is_reader_control_class* readers,
                           norva_ref_ptr<norva_file_class>* file, int32_t* is_local);
    int data_fulfulls_request(const ip_returned_data_class* data, int32_t tolerance, int32_t* needs_rotation,
                              int32_t* needs_scaling, int32_t* needs_sharpening, int32_t* needs_colour_change);
    int returned_scaling_is_correct();
    int returned_data_is_reusable();
    int is_fulfilled();
    int merge_returned_data_into_request(ip_returned_data_class* data);
    void get_returned_buffer_frame(norva_ref_ptr<ip_returned_data_class>* data,
                                   norva_ref_ptr<base_memory_class>* memory, int32_t* index, int32_t* error);
    void set_request_in_error();
    void set_no_scale_ever(int32_t flag, norva_file_opener_class* client);
    void set_requested_final_rotation(int32_t code, norva_file_opener_class* client);
    void change_width_and_height(int32_t width, int32_t height, norva_file_opener_class* client);
    int get_scale_factor(float* factor) const;
    int is_same_image(const ip_image_server_request_class& other) const;
    int release_returned_memory(is_memory_count_class* count, int32_t budget);

    // The planner's forced class for the request's algorithm setting.
    int32_t forced_algorithm_class() const;

    norva_string_class file_name;
    norva_string_class pixel_file_name;
    int32_t ae_ref;
    int32_t image_ref;
    int32_t data_type;
    int32_t planar_type;
    int32_t burn_in_overlays;
    int32_t sharpen_strength;
    norva_ref_ptr<dicom_data_class> dicom_data;
    int32_t requested_width;
    int32_t requested_height;
    int32_t key_word_1;
    int32_t key_word_2;
    int32_t reserved_1;
    float max_zoom;
    int32_t reserved_2;
    int32_t use_scaling_algorithm;
    int32_t scaling_algorithm;
    norva_ref_ptr<base_memory_class> transient_source;
    norva_string_class transfer_syntax;
    int32_t no_scale_ever;
    int32_t single_frame_portions;
    norva_ref_ptr<ip_returned_data_class> returned_data;
    norva_ref_ptr<ip_returned_data_class> parsed_header;
    int32_t requested_final_rotation;
    int32_t priority;
    int32_t frame;
    int32_t list_kind;
    int32_t list_priority;
    int32_t in_error;
    ::scaled_info scaled_info;
    int32_t fill_flag;
    float upper_reduce_tolerance;
    float upper_magnify_tolerance;
    float lower_reduce_tolerance;
    float lower_magnify_tolerance;
    // Where a single file's pixel data starts, as the read of its header
    // found it (-1 before): a copy with the parsed header (the worker's)
    // opens the file there and reads no header again.
    int64_t pixel_data_position = -1;

private:
    void replan(norva_file_opener_class* client);
};
