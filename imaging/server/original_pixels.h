// Reading an image's original pixels for one request: found in a transient
// source, a local file (read, or mapped when large) or through the file
// opener (read), the frames of compressed data decoded with the file read
// ahead of the decoder, put in the host's byte order, and brought into the
// server's original form (grey, or separate-plane RGB) with the overlays
// burnt in when asked.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

#include "base/is_memory_buffer.h"
#include "base/norva_file.h"
#include "dicom/data/dicom_data.h"
#include "imaging/pixels/encapsulated_frames.h"
#include "imaging/pixels/ip_returned_data.h"
#include "imaging/pixels/is_data_source.h"
#include "imaging/pixels/is_encapsulated_frame_cache.h"
#include "imaging/server/is_frame_completer.h"
#include "imaging/server/is_reader_control.h"
#include "imaging/server/norva_predict_file.h"

// The original of the request's frame in *out, from the parsed header
// header_info. requested_data_type XDISPLAY_RGB asks for colour, anything
// else for grey; burn_in 1 burns the overlays into the pixels. The file the
// pixels came from (not for a transient source) is kept in *kept_file with
// the position of the pixel data in *pixel_position. With a completer
// (later), the frame asked for of grey pixels in a local file, compressed or
// native in the host's order, is decoded or read first and handed on; the
// completer does the rest of its portion, which anyone reading those frames
// waits for. 0 or -1.
int read_dicm_image(const char* header_path, norva_ref_ptr<dicom_data_class>* header_data, const char* pixel_path,
                    norva_ref_ptr<is_data_source_class>* transient, norva_ref_ptr<norva_file_class>* header_file,
                    is_encapsulated_frame_cache_class* frame_cache, ip_returned_data_class* header_info,
                    norva_ref_ptr<ip_returned_data_class>* out, int32_t requested_data_type,
                    const is_allocation_context& memory, int32_t frame, int32_t conversion_mode, int32_t burn_in,
                    int32_t ae_ref, norva_file_opener_class* client, is_reader_control_class* readers,
                    norva_ref_ptr<norva_file_class>* kept_file, int64_t* pixel_position, int32_t* local,
                    is_frame_completer_class* later = nullptr);

// The pixels of the block of frames that holds frame, as stored (decoded when
// compressed) in *pixels; with a completer, the frame alone may be in them
// yet, the rest being decoded on the completer as *pending says. 0 or -1.
int get_image_buffer(ip_returned_data_class* header_info, const char* pixel_path, int32_t single_file,
                     norva_ref_ptr<is_data_source_class>* transient, norva_ref_ptr<norva_file_class>* header_file,
                     is_encapsulated_frame_cache_class* frame_cache, const is_allocation_context& memory,
                     int32_t frame, int32_t ae_ref, norva_file_opener_class* client, is_reader_control_class* readers,
                     norva_ref_ptr<base_memory_class>* pixels, int32_t* odd_start, int32_t* swap_8bit_ow,
                     int32_t* decoded, norva_ref_ptr<norva_file_class>* kept_file, int64_t* pixel_position,
                     int32_t* local, int32_t* colour_override, int32_t* data_type, int32_t* planar_type,
                     is_frame_completer_class* later = nullptr,
                     norva_ref_ptr<portion_frames_pending_class>* pending = nullptr);

// Read (not mapped) pixels into the host's byte order, clearing both flags.
// 0 or -1.
int fix_byte_order_to_native(ip_returned_data_class* data, int32_t* swap_8bit_ow, int32_t* odd_start);

// 1 for the baseline and extended 8-bit lossy JPEG syntaxes, else 0.
int is_lossy_jpeg_transfer_syntax(const char* transfer_syntax);

// The reads announced ahead of decoding frames first .. first + count - 1 of
// total: about six groups of frames, each (start, bytes) from the pixel data
// value's first byte. Empty when a frame's start is not known yet.
std::vector<std::pair<int32_t, int32_t>> is_read_ahead_groups(encapsulated_multiframe_class* frames, int32_t first,
                                                               int32_t count, int32_t total);
