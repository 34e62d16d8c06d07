// Opening an image's file (through the background readers, locally or through
// the file opener), reading its header up to the pixel data and turning the
// header into the image description of returned data.
#pragma once
#include <cstdint>

#include "base/norva_file.h"
#include "base/norva_string.h"
#include "dicom/data/dicom_data.h"
#include "imaging/pixels/ip_returned_data.h"
#include "imaging/server/is_reader_control.h"
#include "imaging/server/norva_predict_file.h"

// Keeps a data object's value list in list mode 1 for the life of the guard.
class data_list_mode_guard {
public:
    explicit data_list_mode_guard(dicom_base_data_class* data) : data_(data) {
        if (data_)
            data_->set_list_mode(1);
    }
    ~data_list_mode_guard() {
        if (data_)
            data_->set_list_mode(0);
    }
    data_list_mode_guard(const data_list_mode_guard&) = delete;
    data_list_mode_guard& operator=(const data_list_mode_guard&) = delete;

private:
    norva_ref_ptr<dicom_base_data_class> data_;
};

// Whether the image's archive is the station's own (its files are opened
// here by their paths), rather than one read through the file opener.
bool is_own_archive(int32_t ae_ref, norva_file_opener_class* client);

// 0 with the file open, or -1. kind names the file in the local failure's
// line ("header" or "image").
int open_image_file(const char* caller, const char* path, int32_t ae_ref, norva_file_opener_class* client,
                    is_reader_control_class* readers, int32_t open_flags, norva_ref_ptr<norva_file_class>* file,
                    int32_t* local, const char* kind = "header");

int read_transfer_syntax(const char* path, int32_t ae_ref, norva_file_opener_class* client,
                         is_reader_control_class* readers, norva_string_class* transfer_syntax, int32_t* local);

// 1 with the data set read up to the pixel data, the file left at its value;
// -1 on failure.
int read_header(const char* path, int32_t ae_ref, norva_file_opener_class* client, is_reader_control_class* readers,
                norva_ref_ptr<dicom_data_class>* data, norva_ref_ptr<norva_file_class>* file, int32_t open_flags,
                norva_string_class* transfer_syntax, int32_t* swap_8bit_ow, int32_t* local);
// The same, closing the file before it returns.
int read_header(const char* path, int32_t ae_ref, norva_file_opener_class* client, is_reader_control_class* readers,
                norva_ref_ptr<dicom_data_class>* data, int32_t open_flags, norva_string_class* transfer_syntax,
                int32_t* swap_8bit_ow, int32_t* local);

int read_image_data_vr(dicom_base_data_class* data, int32_t* swap_8bit_ow, norva_file_class* file);

int parse_header(dicom_base_data_class* data, ip_returned_data_class* info, int32_t* invert,
                 int32_t buffer_frame_count);
void check_dicom_exception(dicom_base_data_class* data, ip_returned_data_class* info, int32_t* invert,
                           int32_t* special, int32_t* valid);
int parse_all_header_types(dicom_base_data_class* data, ip_returned_data_class* info, int32_t* invert,
                           int32_t buffer_frame_count);

// The data object in *data, read from the file when the slot is empty. 0 or -1.
int read_header_once(const char* caller, const char* path, norva_ref_ptr<dicom_data_class>* data, int32_t ae_ref,
                     norva_file_opener_class* client, is_reader_control_class* readers, int32_t* local);

int ensure_palette_in_returned_data(const char* path, norva_ref_ptr<dicom_data_class>* data, int32_t ae_ref,
                                    norva_file_opener_class* client, is_reader_control_class* readers,
                                    ip_returned_data_class* info, int32_t* local);
int ensure_overlays_in_returned_data(const char* path, norva_ref_ptr<dicom_data_class>* data, int32_t ae_ref,
                                     norva_file_opener_class* client, is_reader_control_class* readers,
                                     ip_returned_data_class* info, int32_t* local);

// read_header with open flags 0, the file left open at the pixel data value
// and that position in *pixel_position. 0 or -1.
int open_single_file_format_pixel_data(const char* path, int32_t ae_ref, norva_file_opener_class* client,
                                       is_reader_control_class* readers, norva_ref_ptr<dicom_data_class>* data,
                                       norva_ref_ptr<norva_file_class>* file, int64_t* pixel_position,
                                       norva_string_class* transfer_syntax, int32_t* swap_8bit_ow, int32_t* local);
