// How images are sent to a destination AE, one row per AE in each table:
// compression (dare_compression), simplification before sending
// (dare_simplification) and batch transmission between a start and a stop
// time (dare_batch_transmission). Each follows the per-AE pattern of the
// dial-up parameters: results 0, 20003 for the last AE found missing, 22004.
// Flags are handed out 1 when stored "T" (either case), else 0, and stored
// "T" only for 1; texts arrive cut to their buffers with their terminator.
#pragma once
#include <cstdint>

#include "base/norva_database.h"
#include "base/norva_refable.h"
#include "base/norva_string.h"

// Cached rows; the default constructors hold the defaults saved for an AE
// without a row. Flags are kept as their stored text.
class dare_compression_record : public norva_refable_class {
public:
    int32_t ae_ref = 0;
    norva_string_class compression = "F";
    norva_string_class algorithm = "JPEG";
    int32_t q_factor = 80;
};

class dare_simplification_record : public norva_refable_class {
public:
    int32_t ae_ref = 0;
    norva_string_class simplification = "F";
    int32_t max_width = 4096;
    int32_t max_height = 4096;
    norva_string_class demographics = "T";
    norva_string_class eight_bit = "F";
    norva_string_class video = "F";
    norva_string_class apply_w_l = "F";
    norva_string_class monochrome = "F";
    norva_string_class auto_rotate_ct = "T";
    norva_string_class force_rgb_to_pixel_interleave = "F";
};

class dare_batch_transmission_record : public norva_refable_class {
public:
    int32_t ae_ref = 0;
    norva_string_class batch_transmission = "F";
    norva_string_class start_time;
    norva_string_class stop_time;
};

class dare_compression_class {
public:
    explicit dare_compression_class(norva_database_class* db) : db_(db) {}
    int get_compression_parameters(int32_t ae_ref, int* compression, char* algorithm, int32_t algorithm_size,
                                   int* q_factor);
    int set_compression_parameters(int32_t ae_ref, int compression, const char* algorithm, int q_factor);

private:
    norva_database_class* db_;
};

class dare_simplification_class {
public:
    explicit dare_simplification_class(norva_database_class* db) : db_(db) {}
    int get_simplification_parameters(int32_t ae_ref, int* simplification, int* max_width, int* max_height,
                                      int* demographics, int* eight_bit, int* video, int* apply_w_l,
                                      int* monochrome, int* auto_rotate_ct, int* force_rgb_to_pixel_interleave);
    int set_simplification_parameters(int32_t ae_ref, int simplification, int max_width, int max_height,
                                      int demographics, int eight_bit, int video, int apply_w_l, int monochrome,
                                      int auto_rotate_ct, int force_rgb_to_pixel_interleave);

private:
    norva_database_class* db_;
};

class dare_batch_transmission_class {
public:
    explicit dare_batch_transmission_class(norva_database_class* db) : db_(db) {}
    int get_batch_transmission_parameters(int32_t ae_ref, int* batch_transmission, char* start_time,
                                          int32_t start_time_size, char* stop_time, int32_t stop_time_size);
    // By the AE title of a "PUBLIC" "DICOM" service. A title without one is
    // not batched: 1 with the flag 0 and empty times, nothing saved.
    int get_batch_transmission_parameters(const char* ae_title, int* batch_transmission, char* start_time,
                                          int32_t start_time_size, char* stop_time, int32_t stop_time_size);
    int set_batch_transmission_parameters(int32_t ae_ref, int batch_transmission, const char* start_time,
                                          const char* stop_time);

private:
    norva_database_class* db_;
};

// Read each table when its cache ("DARE_COMPRESSIONS",
// "DARE_SIMPLIFICATIONS", "DARE_BATCH_TRANSMISSIONS") is no longer valid:
// 0 or 22004.
int freshen_compressions(norva_database_class* db);
int freshen_simplifications(norva_database_class* db);
int freshen_batch_transmissions(norva_database_class* db);
