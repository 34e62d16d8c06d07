#include "imaging/server/original_pixels.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "base/norva_block_pool.h"
#include "base/norva_byte_order.h"
#include "base/norva_log.h"
#include "base/norva_memory.h"
#include "dicom/data/dicom_image.h"
#include "dicom/data/dicom_syntax.h"
#include "imaging/codecs/decompress_entry.h"
#include "imaging/conversion/ip_burnin_convert.h"
#include "imaging/conversion/ip_grey_convert.h"
#include "imaging/conversion/ip_pseudo_convert.h"
#include "imaging/conversion/ip_rgb_convert.h"
#include "imaging/conversion/ip_ybr_convert.h"
#include "imaging/pixels/is_counted_buffers.h"
#include "imaging/pixels/is_log.h"
#include "imaging/server/fragment_decompress.h"
#include "imaging/server/is_frame_completer.h"
#include "imaging/server/is_file_read.h"

namespace {

const char k_get_image_buffer[] = "get_image_buffer";
// Where the read ahead of the image's last frame is taken to end.
const int32_t k_last_frame_read_ahead = 524288;
const int32_t k_lossless_buffer_size = 16384;

// Local native pixel data up to this size is read into a counted block when
// the pool keeps one for it: reading a frame or a few into warm pages costs
// less than mapping a view. Without a kept block (paging on through new
// images) the read would fault fresh pages in and fill them by a copy, so the
// file's own cached pages are mapped instead, all at once. Larger values
// (many frames) stay mapped page by page, so that a request touches only the
// frames it wants.
const int64_t k_largest_read_native = 8 * 1024 * 1024;

// A read of the whole block into committed memory charged to the budget;
// overwritten for a caller that fills every byte itself.
norva_ref_ptr<is_counted_mmap_storage_class> new_block(const is_allocation_context& memory, int64_t bytes,
                                                       bool overwritten = false) {
    norva_ref_ptr<is_counted_mmap_storage_class> block(new is_counted_mmap_storage_class(memory));
    if (bytes <= 0 || bytes > INT32_MAX) return norva_ref_ptr<is_counted_mmap_storage_class>();
    const uint32_t n = static_cast<uint32_t>(bytes);
    if (!(overwritten ? block->malloc_overwritten(n) : block->malloc(n)))
        return norva_ref_ptr<is_counted_mmap_storage_class>();
    // Fresh pages (paging on through new images) come in at once, not by a
    // fault each as the read fills them; a kept block's are there already.
    ::madvise(block->data(), n, MADV_POPULATE_WRITE);
    return block;
}

// The bytes of a local file from its position read into a counted block.
// The file's size is asked afresh (its reader keeps the one it first saw): one
// that now ends early gives a block of what it holds, as a view of it would,
// for the caller's size check to report; nothing left, or a failed read,
// gives none.
int read_local_block(const char* pixel_path, norva_file_class* file, int64_t bytes,
                     const is_allocation_context& memory, norva_ref_ptr<base_memory_class>* pixels) {
    static const char* const name = k_get_image_buffer;
    struct stat st;
    const int64_t here = file->lseek(0, SEEK_CUR);
    if (here < 0 || ::fstat(file->descriptor(), &st) != 0) {
        norva_log_error() << name << ": unable to memory map image file <" << pixel_path << ">" << norva_log_eol;
        return -1;
    }
    const int64_t held = std::min<int64_t>(bytes, static_cast<int64_t>(st.st_size) - here);
    if (held <= 0) return 0;
    norva_ref_ptr<is_counted_mmap_storage_class> block = new_block(memory, held, true);
    if (!block) {
        norva_log_error() << name << ": unable to malloc " << held << " bytes" << "for file " << pixel_path
                          << norva_log_eol;
        return -1;
    }
    if (file->read(block->data(), static_cast<int32_t>(held)) == held) *pixels = block.get();
    return 0;
}

// What decoding a frame needs of the image: a record of its own, so that
// the completer's thread shares no uncounted object with the server's.
norva_ref_ptr<ip_returned_data_class> decoding_layout(const ip_returned_data_class& info) {
    norva_ref_ptr<ip_returned_data_class> layout(new ip_returned_data_class());
    layout->data_type = info.data_type;
    layout->planar_type = info.planar_type;
    layout->pixel_representation = info.pixel_representation;
    layout->bytes_per_plane_per_pixel = info.bytes_per_plane_per_pixel;
    layout->num_planes = info.num_planes;
    layout->width = info.width;
    layout->height = info.height;
    return layout;
}

// Each frame of the portion but the one asked for (already in the block)
// made by one(frame, its place) and marked in pending as it is done.
template <class F>
void complete_rest(int32_t first, int32_t count, int32_t asked, int32_t frame_size, base_memory_class& block,
                   portion_frames_pending_class& pending, F one) {
    uint8_t* out = static_cast<uint8_t*>(block.data());
    for (int32_t i = first; i < first + count; ++i) {
        if (i == asked) continue;
        // Frames nobody holds any more (the caches let the portion go) are
        // not worth the work.
        if (block.ref_count() == 1) {
            pending.frame_done(i - first, false);
            continue;
        }
        pending.frame_done(i - first, one(i, out + static_cast<int64_t>(i - first) * frame_size));
    }
}

// Queues the frames of the block but the one asked for (already in it) on
// the completer, read through a file of the completer's own, each marked in
// pending as it is done.
void decode_rest_later(is_frame_completer_class* later, const ip_returned_data_class& info, const char* pixel_path,
                       const norva_string_class& transfer_syntax, int64_t position,
                       const norva_ref_ptr<encapsulated_multiframe_class>& frames, int32_t first, int32_t count,
                       int32_t asked, int32_t frame_size, const norva_ref_ptr<base_memory_class>& block,
                       const norva_ref_ptr<portion_frames_pending_class>& pending) {
    // Made whole here and moved into the queue: nothing it holds is counted
    // on this thread once it is posted.
    std::function<void()> work = [layout = decoding_layout(info), path = std::string(pixel_path),
                                  syntax = std::string(transfer_syntax.c_str()), position, frames, first, count, asked,
                                  frame_size, block, pending]() mutable {
        static const char* const name = k_get_image_buffer;
        norva_ref_ptr<norva_file_class> file(new norva_file_class());
        const bool opened = file->open_regular(path.c_str()) == 0;
        if (!opened)
            norva_log_error() << name << ": unable to open image file <" << path << "> for frames " << first
                              << " to " << first + count - 1 << norva_log_eol;
        norva_ref_ptr<is_pixel_data_window_class> window(new is_pixel_data_window_class(file.get(), position));
        complete_rest(first, count, asked, frame_size, *block, *pending, [&](int32_t i, uint8_t* into) {
            int32_t made = 0, found = 0, type = XDISPLAY_NO_CONFIG, planar = XDISPLAY_NO_PLANAR_TYPE;
            const bool ok = opened && decompress_encapsulated_pixel_data(i, syntax.c_str(), *layout, frames.get(),
                                                                         window.get(), into, frame_size, &made, 0,
                                                                         k_lossless_buffer_size, 1, &found, &type,
                                                                         &planar) == 0;
            if (!ok) norva_log_error() << name << ": error decompressing DICOM file" << path << norva_log_eol;
            return ok;
        });
        // The plainly counted objects go here, on this thread.
        window = nullptr;
        file = nullptr;
        layout = nullptr;
    };
    later->post(std::move(work));
}

// The compressed frames of the block decoded one after the other into one
// block of memory; with a completer (later, given for a local file that the
// completer can open again by its path) and frames of an even size, the
// frame asked for alone, the others on the completer, which marks them in
// *pending.
int decode_block(ip_returned_data_class* info, const char* pixel_path, const norva_string_class& transfer_syntax,
                 norva_file_class* file, int64_t position, int32_t use_transient,
                 is_encapsulated_frame_cache_class* frame_cache, const is_allocation_context& memory, int32_t first,
                 int32_t count, int32_t frame_size, int32_t ae_ref, norva_ref_ptr<base_memory_class>* pixels,
                 int64_t* block_bytes, int32_t* decoded, int32_t* colour_override, int32_t* data_type,
                 int32_t* planar_type, int32_t asked, is_frame_completer_class* later,
                 norva_ref_ptr<portion_frames_pending_class>* pending) {
    static const char* const name = k_get_image_buffer;
    const int32_t total = info->multiframe ? info->multiframe->total_frames() : 1;
    norva_ref_ptr<encapsulated_multiframe_class> frames;
    if (frame_cache)
        frame_cache->get(total, info->image_ref, transfer_syntax.c_str(), frames);
    else
        frames = new encapsulated_multiframe_class(total, info->image_ref, transfer_syntax.c_str());
    if (!frames) {
        norva_log_error() << name << ": couldn't create encapsulated multiframe class" << norva_log_eol;
        return -1;
    }
    // A block of several frames is read ahead of the decoder.
    norva_ref_ptr<norva_predict_file_class> ahead;
    norva_ref_ptr<norva_file_class> io(file);
    if (count > 1 && !use_transient) {
        ahead = new norva_predict_file_class(file, 0);
        io = ahead.get();
    }
    norva_ref_ptr<is_pixel_data_window_class> window(new is_pixel_data_window_class(io.get(), position));
    if (count > 1) {
        frames->read_bot(window.get());
        for (const auto& group : is_read_ahead_groups(frames.get(), first, count, total)) {
            is_log.debug() << name << ": reading ahead " << group.second << " bytes at " << position + group.first
                           << norva_log_eol;
            if (ahead) ahead->predict(position + group.first, group.second);
        }
    }

    // An odd frame size leaves each frame a spare byte, which the next
    // frame overwrites and the last one finds at the block's end.
    const int64_t room = frame_size + (frame_size & 1);
    const int64_t bytes = static_cast<int64_t>(count) * frame_size + (frame_size & 1);
    norva_ref_ptr<is_counted_mmap_storage_class> block = new_block(memory, bytes);
    if (!block) {
        norva_log_error() << name << ": unable to malloc " << bytes << " bytes" << "for file " << pixel_path
                          << ", ae_ref " << ae_ref << norva_log_eol;
        return -1;
    }
    uint8_t* out = static_cast<uint8_t*>(block->data());
    // Each frame's spare byte of an odd size falls on the next frame, which
    // must then be decoded after it.
    const bool asked_first = later && pending && count > 1 && !use_transient && file->descriptor() >= 0 &&
                             (frame_size & 1) == 0 && asked >= first && asked < first + count;
    for (int32_t i = first; i < first + count; ++i) {
        if (asked_first && i != asked) continue;
        int32_t made = 0, layout = 0, decoded_type = XDISPLAY_NO_CONFIG, decoded_planar = XDISPLAY_NO_PLANAR_TYPE;
        const int32_t result = decompress_encapsulated_pixel_data(
            i, transfer_syntax.c_str(), *info, frames.get(), window.get(),
            out + static_cast<int64_t>(i - first) * frame_size, static_cast<int32_t>(room), &made, 0,
            k_lossless_buffer_size, 1, &layout, &decoded_type, &decoded_planar);
        if (made) *decoded = 1;
        if (layout) {
            *colour_override = 1;
            *data_type = decoded_type;
            *planar_type = decoded_planar;
        }
        if (result != 0) {
            norva_log_error() << name << ": error decompressing DICOM file" << pixel_path << norva_log_eol;
            return -1;
        }
    }
    if (asked_first) {
        *pending = new portion_frames_pending_class(count);
        (*pending)->frame_done(asked - first, true);
        decode_rest_later(later, *info, pixel_path, transfer_syntax, position, frames, first, count, asked,
                          frame_size, block.get(), *pending);
    }
    *pixels = block.get();
    *block_bytes = bytes;
    return 0;
}

// The frame asked for of a local native block read alone into the block,
// the others read on the completer through a descriptor of its own, each
// marked in *pending as it is done. 1 where the file does not hold the whole
// block (the caller reads it as before), 0 with the block in *pixels, -1.
int native_asked_first(const char* pixel_path, norva_file_class* file, int64_t bytes, int32_t frame_size,
                       int32_t first, int32_t count, int32_t asked, const is_allocation_context& memory,
                       is_frame_completer_class* later, norva_ref_ptr<base_memory_class>* pixels,
                       norva_ref_ptr<portion_frames_pending_class>* pending) {
    static const char* const name = k_get_image_buffer;
    struct stat st;
    const int64_t here = file->lseek(0, SEEK_CUR);
    if (here < 0 || ::fstat(file->descriptor(), &st) != 0 || static_cast<int64_t>(st.st_size) - here < bytes) return 1;
    // The completer reads the rest through a duplicate of this descriptor,
    // not the path opened again: the file read now is the one completed,
    // whatever becomes of its name meanwhile.
    const int fd = ::fcntl(file->descriptor(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return 1;
    norva_ref_ptr<is_counted_mmap_storage_class> block = new_block(memory, bytes, true);
    if (!block) {
        norva_log_error() << name << ": unable to malloc " << bytes << " bytes" << "for file " << pixel_path
                          << norva_log_eol;
        ::close(fd);
        return -1;
    }
    uint8_t* out = static_cast<uint8_t*>(block->data());
    const int64_t at = static_cast<int64_t>(asked - first) * frame_size;
    // Read at its place: the file's own position is left where it was.
    if (::pread(fd, out + at, static_cast<size_t>(frame_size), static_cast<off_t>(here + at)) != frame_size) {
        norva_log_error() << name << ": unable to read " << frame_size << " bytes" << ", file " << pixel_path
                          << norva_log_eol;
        ::close(fd);
        return -1;
    }
    *pending = new portion_frames_pending_class(count);
    (*pending)->frame_done(asked - first, true);
    // Made whole here and moved into the queue, as decode_rest_later's work.
    std::function<void()> work = [path = std::string(pixel_path), fd, here, frame_size, first, count, asked,
                                  block = norva_ref_ptr<base_memory_class>(block.get()),
                                  waiting = *pending]() mutable {
        complete_rest(first, count, asked, frame_size, *block, *waiting, [&](int32_t i, uint8_t* into) {
            const off_t at = static_cast<off_t>(here + static_cast<int64_t>(i - first) * frame_size);
            const bool ok = ::pread(fd, into, static_cast<size_t>(frame_size), at) == frame_size;
            if (!ok)
                norva_log_error() << k_get_image_buffer << ": unable to read frame " << i << " of " << path
                                  << norva_log_eol;
            return ok;
        });
        ::close(fd);
        // The counted objects go here, on this thread.
        block = nullptr;
        waiting = nullptr;
    };
    later->post(std::move(work));
    *pixels = block.get();
    return 0;
}

// Native pixels: read from the transient source, the file opener or a local
// file up to k_largest_read_native bytes, else mapped from the local file.
// Whether the pool keeps a block of n bytes for a read, so that it fills
// warm pages; a fresh block taken to find out goes back untouched.
bool pool_keeps(uint32_t n) {
    static const char* const name = k_get_image_buffer;
    bool reused = false;
    void* block = norva_block_pool().take(n, reused, name);
    if (!block) return false;
    if (reused)
        norva_block_pool().give(block, n, name);
    else
        norva_release_pages(block, n, name);
    return reused;
}

// may_map: the bytes are shown as stored, so that a read-only view serves.
// own: the file is of the station's own archive, opened here by its path.
int native_block(const char* pixel_path, norva_file_class* file, is_data_source_class* transient, int64_t start,
                 int64_t bytes, int32_t ae_ref, bool own, bool may_map, const is_allocation_context& memory,
                 norva_ref_ptr<base_memory_class>* pixels) {
    static const char* const name = k_get_image_buffer;
    if (transient) {
        norva_ref_ptr<is_counted_mmap_storage_class> block = new_block(memory, bytes);
        if (!block) {
            norva_log_error() << name << ": unable to malloc " << bytes << " bytes" << "for reading transient data"
                              << norva_log_eol;
            return -1;
        }
        if (start > INT32_MAX ||
            transient->read(static_cast<int32_t>(start), static_cast<int32_t>(bytes), block->data()) != bytes) {
            norva_log_error() << name << ": error reading " << bytes << " bytes from transient data source"
                              << norva_log_eol;
            return -1;
        }
        *pixels = block.get();
        return 0;
    }
    // A file without a descriptor of its own (one a background reader
    // fetched) cannot be mapped and is read like a remote one.
    if (!own || file->descriptor() < 0) {
        norva_ref_ptr<is_counted_mmap_storage_class> block = new_block(memory, bytes);
        if (!block) {
            norva_log_error() << name << ": unable to malloc " << bytes << " bytes" << "for file " << pixel_path
                              << ", ae_ref " << ae_ref << norva_log_eol;
            return -1;
        }
        is_log.debug() << name << ": Reading file ..." << norva_log_eol;
        if (file->read(block->data(), static_cast<int32_t>(bytes)) != bytes) {
            norva_log_error() << name << ": unable to read " << bytes << " bytes" << ", file " << pixel_path
                              << ", ae_ref " << ae_ref << norva_log_eol;
            return -1;
        }
        is_log.debug() << name << ": Done reading file ..." << norva_log_eol;
        *pixels = block.get();
        return 0;
    }
    const bool small = bytes <= k_largest_read_native;
    if (small && (!may_map || pool_keeps(static_cast<uint32_t>(bytes))))
        return read_local_block(pixel_path, file, bytes, memory, pixels);
    // The view starts at the descriptor's own position, which a file read
    // through its window may not have moved.
    const int64_t here = file->lseek(0, SEEK_CUR);
    if (here < 0 || ::lseek(file->descriptor(), static_cast<off_t>(here), SEEK_SET) != here) {
        norva_log_error() << name << ": unable to memory map image file <" << pixel_path << ">" << norva_log_eol;
        return -1;
    }
    norva_ref_ptr<is_counted_mmap_class> view(new is_counted_mmap_class(memory));
    view->map(file->descriptor(), static_cast<uint32_t>(bytes), pixel_path);
    // A small view is read whole soon after: its pages in one call, not a
    // fault each.
    if (small && view->view()) ::madvise(view->view(), view->mapped_length(), MADV_POPULATE_READ);
    *pixels = view.get();
    return 0;
}

// Runs a converter on the copy for the frame: 0 with the result in out.
int run(ip_base_image_convert_class* converter, const norva_ref_ptr<ip_returned_data_class>& input,
        norva_ref_ptr<ip_returned_data_class>& out, int32_t frame, int32_t mode) {
    norva_ref_ptr<ip_base_image_convert_class> held(converter);
    return held->convert(input, out, frame, mode);
}

}  // namespace

int is_lossy_jpeg_transfer_syntax(const char* transfer_syntax) {
    const char* text = transfer_syntax ? transfer_syntax : "";
    return std::strcmp(text, DICOM_TS_JPEG_BASELINE) == 0 || std::strcmp(text, DICOM_TS_JPEG_EXTENDED) == 0 ? 1 : 0;
}

std::vector<std::pair<int32_t, int32_t>> is_read_ahead_groups(encapsulated_multiframe_class* frames, int32_t first,
                                                               int32_t count, int32_t total) {
    std::vector<std::pair<int32_t, int32_t>> groups;
    if (!frames || count <= 0) return groups;
    std::vector<int64_t> p(static_cast<size_t>(count) + 1);
    for (int32_t i = 0; i <= count; ++i) {
        int32_t offset = 0;
        if (first + i == total && i > 0)
            p[i] = p[i - 1] + k_last_frame_read_ahead;
        else if (frames->get_frame_offset(first + i + 1, &offset) == 0)
            p[i] = offset;
        else
            return groups;
    }
    const int32_t g = count / 6 > 0 ? count / 6 : 1;
    const int32_t n = (count + g - 1) / g;
    for (int32_t j = 0; j < n; ++j) {
        const int64_t start = p[static_cast<size_t>(j) * g];
        const int64_t end = j == n - 1 ? p[count] : p[static_cast<size_t>(j + 1) * g];
        const int64_t bytes = end - start + 12;
        // Offsets from a damaged table give no read.
        if (bytes > 0 && bytes <= INT32_MAX) groups.emplace_back(static_cast<int32_t>(start), static_cast<int32_t>(bytes));
    }
    return groups;
}

int get_image_buffer(ip_returned_data_class* info, const char* pixel_path, int32_t single_file,
                     norva_ref_ptr<is_data_source_class>* transient, norva_ref_ptr<norva_file_class>* header_file,
                     is_encapsulated_frame_cache_class* frame_cache, const is_allocation_context& memory,
                     int32_t frame, int32_t ae_ref, norva_file_opener_class* client, is_reader_control_class* readers,
                     norva_ref_ptr<base_memory_class>* pixels, int32_t* odd_start, int32_t* swap_8bit_ow,
                     int32_t* decoded, norva_ref_ptr<norva_file_class>* kept_file, int64_t* pixel_position,
                     int32_t* local, int32_t* colour_override, int32_t* data_type, int32_t* planar_type,
                     is_frame_completer_class* later, norva_ref_ptr<portion_frames_pending_class>* pending) {
    static const char* const name = k_get_image_buffer;
    const char* path = pixel_path ? pixel_path : "";
    *pixels = nullptr;
    *colour_override = 0;
    *data_type = XDISPLAY_NO_CONFIG;
    *planar_type = XDISPLAY_NO_PLANAR_TYPE;
    *decoded = 0;
    *odd_start = 0;

    if (!info->has_pixel_data) {
        if (!info->has_graphics_overlays) {
            norva_log_error() << name << ": no graphics overlays or pixel data in object" << norva_log_eol;
            return -1;
        }
        int32_t size = 0;
        if (info->get_expected_frame_buffer_size(size) != 0) {
            norva_log_error() << name << ": can't determine number of bytes to mmap "
                              << "for standalone overlay image data" << norva_log_eol;
            return -1;
        }
        norva_ref_ptr<is_memory_buffer_class> blank;
        if (is_allocate_memory_buffer(static_cast<uint32_t>(size), memory, 3, blank) != 0) {
            norva_log_error() << name << ": unable to allocate standalone " << "overlay buffer size of " << size
                              << " bytes" << norva_log_eol;
            return -1;
        }
        std::memset(blank->data(), 0, static_cast<size_t>(size));
        *pixels = blank.get();
        return 0;
    }

    is_data_source_class* source = transient && *transient ? transient->get() : nullptr;
    if (source && !source->is_open()) {
        if (!*path) {
            norva_log_error() << name << ": transient pixel data not available, "
                              << "and no pixel data path to fall back on" << norva_log_eol;
            return -1;
        }
        is_log.debug() << name << ": transient pixel source data is not available."
                       << "  Trying to read from pixel path" << norva_log_eol;
        source = nullptr;
    }
    norva_string_class transfer_syntax = info->transfer_syntax;
    norva_string_class read_syntax;

    // Where the pixel data starts: in the source, or the file's position.
    int64_t start = 0;
    norva_ref_ptr<norva_file_class> file;
    if (source) {
        char marker[4] = {0, 0, 0, 0};
        if (source->read(0, 4, marker) != 4) {
            norva_log_error() << name << ": error trying to read 4 bytes from start of " << "transient buffer"
                              << norva_log_eol;
            return -1;
        }
        if (std::memcmp(marker, "PIXL", 4) == 0) start = 256;
    } else if (!single_file) {
        if (!*path) {
            norva_log_error() << name << ": image file name is an empty string" << norva_log_eol;
            return -1;
        }
        if (open_image_file(name, path, ae_ref, client, nullptr, 0, &file, local, "image") != 0) return -1;
        durez30_identify_pixel_file(*file);
    } else if (header_file && *header_file && !transfer_syntax.empty()) {
        file = *header_file;
    } else {
        norva_ref_ptr<dicom_data_class> data;
        int64_t position = 0;
        int32_t swap = 0;
        if (open_single_file_format_pixel_data(path, ae_ref, client, readers, &data, &file, &position, &read_syntax,
                                               &swap, local) != 0) {
            norva_log_error() << name << ": error reading single file format image" << norva_log_eol;
            return -1;
        }
    }
    if (transfer_syntax.empty()) transfer_syntax = read_syntax;

    const int32_t kind = compression_kind_of_transfer_syntax(transfer_syntax.c_str());
    if (kind == COMPRESSION_KIND_UNKNOWN) {
        norva_log_error() << name << ": can't support decompression of transfer syntax: " << transfer_syntax
                          << norva_log_eol;
        return -1;
    }
    int32_t frame_size = 0;
    if (info->get_expected_frame_buffer_size(frame_size) != 0) {
        norva_log_error() << name << ": couldn't calculate input frame buffer size for image " << path
                          << norva_log_eol;
        return -1;
    }

    *pixel_position = -1;
    *kept_file = nullptr;
    if (!source) {
        *pixel_position = file->lseek(0, SEEK_CUR);
        *kept_file = file;
    }

    int32_t first = 0, count = 1;
    if (info->multiframe) {
        int32_t index = 0;
        if (info->multiframe->get_multiframe_buffer_info_by_frame(frame, index, first, count) != 0) {
            norva_log_error() << name << ": couldn't get frame info for frame " << frame << " for image " << path
                              << norva_log_eol;
            return -1;
        }
    }
    int64_t bytes = static_cast<int64_t>(count) * frame_size;
    // The header's frame count and size come from the file: a block that no
    // 32-bit size holds is refused before anything is read or allocated.
    if (bytes <= 0 || bytes + 2 > INT32_MAX) {
        norva_log_error() << name << ": " << count << " frames of " << frame_size << " bytes for image " << path
                          << " are more than a block can hold" << norva_log_eol;
        return -1;
    }

    norva_ref_ptr<base_memory_class> memory_object;
    if (kind == COMPRESSION_KIND_NATIVE) {
        int64_t offset = static_cast<int64_t>(frame_size) * first;
        if (*swap_8bit_ow && (offset & 1)) {
            offset -= 1;
            bytes += 1;
            *odd_start = 1;
        }
        if (offset > 0) {
            if (source) {
                start += offset;
            } else {
                const int64_t target = *pixel_position + offset;
                const int64_t reached = file->lseek(offset, SEEK_CUR);
                if (reached != target) {
                    norva_log_error() << name << ": error seeking to position " << target << " in file " << path
                                      << " for frames " << first << " to " << first + count - 1 << ".  Only got to "
                                      << reached << norva_log_eol;
                    return -1;
                }
            }
        }
        if (*swap_8bit_ow && (bytes & 1)) bytes += 1;
        // The frame asked for of several, read first where the block would
        // be read whole from a local file and nothing reorders its bytes.
        const bool own = is_own_archive(ae_ref, client);
        const bool asked_first = later && pending && *local && !source && own && file->descriptor() >= 0 &&
                                 count > 1 && !*swap_8bit_ow && (frame_size & 1) == 0 &&
                                 bytes <= k_largest_read_native && frame >= first && frame < first + count &&
                                 (info->byte_order == norva_host_byte_order || info->bytes_per_plane_per_pixel != 2);
        int32_t alone = 1;
        if (asked_first) {
            alone = native_asked_first(path, file.get(), bytes, frame_size, first, count, frame, memory, later,
                                       &memory_object, pending);
            if (alone < 0) return -1;
        }
        const bool as_stored =
            !*swap_8bit_ow && (info->byte_order == norva_host_byte_order || info->bytes_per_plane_per_pixel != 2);
        if (alone == 1 && native_block(path, file.get(), source, start, bytes, ae_ref, own, as_stored, memory,
                                       &memory_object) != 0)
            return -1;
    } else {
        norva_ref_ptr<norva_file_class> io = file;
        int64_t position = *pixel_position;
        if (source) {
            io = new is_memory_file_class(source, static_cast<int32_t>(start));
            position = start;
        }
        if (decode_block(info, path, transfer_syntax, io.get(), position, source != nullptr, frame_cache, memory,
                         first, count, frame_size, ae_ref, &memory_object, &bytes, decoded, colour_override,
                         data_type, planar_type, frame, *local ? later : nullptr, pending) != 0)
            return -1;
    }

    if (!memory_object || !memory_object->data()) {
        norva_log_error() << name << ": unable to memory map image file <" << path << ">" << norva_log_eol;
        return -1;
    }
    if (memory_object->size() < bytes) {
        norva_log_error() << name << ": error mapping " << bytes << " bytes in file <" << path << "> for frames "
                          << first << " to " << first + count - 1 << ".  Only mapped " << memory_object->size()
                          << norva_log_eol;
        return -1;
    }
    *pixels = memory_object;
    return 0;
}

int fix_byte_order_to_native(ip_returned_data_class* data, int32_t* swap_8bit_ow, int32_t* odd_start) {
    static const char name[] = "fix_byte_order_to_native";
    if (!data) return -1;
    const bool work = *swap_8bit_ow || (data->byte_order != norva_host_byte_order && data->bytes_per_plane_per_pixel == 2);
    if (!work) return 0;
    base_memory_class* memory = data->pixel_memory.get();
    if (!memory || !memory->data()) {
        norva_log_error() << name << ": pixel data null" << norva_log_eol;
        return -1;
    }
    const int32_t kind = memory->kind();
    if (kind != NORVA_MEMORY_KIND_COMMITTED && kind != NORVA_MEMORY_KIND_OLD_COMMITTED &&
        kind != NORVA_MEMORY_KIND_HEAP) {
        norva_log_error() << name << ": Only allowed to change byte order of " << "memory objects, not file objects"
                          << norva_log_eol;
        return -1;
    }
    uint8_t* bytes = static_cast<uint8_t*>(memory->data());
    const int64_t size = memory->size();
    if (*swap_8bit_ow && *odd_start) {
        // Read from one byte before an odd first pixel: each pixel moves to
        // its place, and the spare last byte is cleared.
        for (int64_t k = 1; k < size - 2; k += 2) bytes[k] = bytes[k + 2];
        if (size > 0) bytes[size - 1] = 0;
    } else {
        for (int64_t k = 0; k + 1 < size; k += 2) std::swap(bytes[k], bytes[k + 1]);
    }
    *swap_8bit_ow = 0;
    *odd_start = 0;
    data->byte_order = norva_host_byte_order;
    return 0;
}

int read_dicm_image(const char* header_path, norva_ref_ptr<dicom_data_class>* header_data, const char* pixel_path,
                    norva_ref_ptr<is_data_source_class>* transient, norva_ref_ptr<norva_file_class>* header_file,
                    is_encapsulated_frame_cache_class* frame_cache, ip_returned_data_class* header_info,
                    norva_ref_ptr<ip_returned_data_class>* out, int32_t requested_data_type,
                    const is_allocation_context& memory, int32_t frame, int32_t conversion_mode, int32_t burn_in,
                    int32_t ae_ref, norva_file_opener_class* client, is_reader_control_class* readers,
                    norva_ref_ptr<norva_file_class>* kept_file, int64_t* pixel_position, int32_t* local,
                    is_frame_completer_class* later) {
    static const char name[] = "read_dicm_image";
    const char* header = header_path ? header_path : "";
    const char* pixels_at = pixel_path ? pixel_path : "";
    *out = nullptr;
    // Slots a caller does without.
    norva_ref_ptr<dicom_data_class> own_data;
    norva_ref_ptr<norva_file_class> own_kept;
    int64_t own_position = 0;
    int32_t own_local = 0;
    if (!header_data) header_data = &own_data;
    if (!kept_file) kept_file = &own_kept;
    if (!pixel_position) pixel_position = &own_position;
    if (!local) local = &own_local;
    if (!header_info) {
        norva_log_error() << name << ": last_loaded header information is NULL" << norva_log_eol;
        return -1;
    }
    const bool held = transient && *transient;
    const bool use_transient = held && (*transient)->is_open();
    if (held && !use_transient)
        norva_log_info() << name << ": transient data not available.  This could be a bug!" << norva_log_eol;

    int32_t single_file = 0;
    if (*header) {
        single_file = !use_transient && std::strcmp(header, pixels_at) == 0 ? 1 : 0;
        if (single_file) is_log.debug() << name << ": single file format" << norva_log_eol;
    } else if (std::strstr(pixels_at, ".dcm")) {
        single_file = 1;
        is_log.debug() << name << ": single file format because of .dcm extension" << norva_log_eol;
    }
    int32_t swap_8bit_ow = header_info->byte_swap_state == 1 ? 1 : 0;
    if (header_info->byte_swap_state == 0)
        norva_log_error() << name << ": Internal error. " << " Don't know if data is 8-bit BE OW.  Assuming it is not"
                          << norva_log_eol;

    norva_ref_ptr<base_memory_class> pixels;
    int32_t odd_start = 0, decoded = 0, colour_override = 0;
    int32_t decoded_type = XDISPLAY_NO_CONFIG, decoded_planar = XDISPLAY_NO_PLANAR_TYPE;
    // The frame asked for may come before the rest of its portion only where
    // nothing below reads the other frames: grey pixels in the host's order
    // shared as read, with no bits to mask and no overlay to burn in.
    const bool masked = header_info->bytes_per_plane_per_pixel == 2 &&
                        (header_info->bits_stored < 9 || (header_info->pixel_representation && header_info->bits_stored < 16));
    const bool only_asked = later && header_info->data_type == XDISPLAY_GRAYSCALE && conversion_mode == 2 &&
                            !swap_8bit_ow && !masked && !header_info->has_graphics_overlays &&
                            !header_info->has_roi_overlays;
    norva_ref_ptr<portion_frames_pending_class> pending;
    if (get_image_buffer(header_info, pixels_at, single_file, transient, header_file, frame_cache, memory, frame,
                         ae_ref, client, readers, &pixels, &odd_start, &swap_8bit_ow, &decoded, kept_file,
                         pixel_position, local, &colour_override, &decoded_type, &decoded_planar,
                         only_asked ? later : nullptr, &pending) != 0) {
        norva_log_error() << name << ": no pixel data for header " << header << norva_log_eol;
        return -1;
    }

    norva_ref_ptr<ip_returned_data_class> copy(new ip_returned_data_class(*header_info, 1));
    if (colour_override) {
        copy->data_type = decoded_type;
        copy->planar_type = decoded_planar;
    }
    if (copy->multiframe && copy->multiframe->set_buffer_data_by_frame(frame, pixels.get(), 1, pending.get()) != 0) {
        norva_log_error() << name << ": error setting temp multiframe buffer data." << norva_log_eol;
        return -1;
    }
    copy->pixel_memory = pixels;
    if (decoded) copy->byte_order = norva_host_byte_order;
    const int32_t kind = pixels->kind();
    if (kind == NORVA_MEMORY_KIND_COMMITTED || kind == NORVA_MEMORY_KIND_OLD_COMMITTED) {
        is_log.debug() << name << ": fixing byte order of read-in kavro or " << "temporary-data-source buffer"
                       << norva_log_eol;
        fix_byte_order_to_native(copy.get(), &swap_8bit_ow, &odd_start);
    }
    if (swap_8bit_ow) {
        norva_ref_ptr<ip_returned_data_class> ordered;
        if (run(new ip_convert_8bit_be_order_class(memory, swap_8bit_ow, odd_start), copy, ordered, frame,
                conversion_mode) != 0)
            norva_log_error() << name << ": error swapping 8-bit OW BE data" << norva_log_eol;
        else
            copy = ordered;
    }
    if (copy->has_graphics_overlays || copy->has_roi_overlays) {
        if (ensure_overlays_in_returned_data(header, header_data, ae_ref, client, readers, copy.get(), local) != 0) {
            norva_log_error() << name << ": could not parse required overlays for image '" << header << "'"
                              << norva_log_eol;
            return -1;
        }
    }
    const bool burn = copy->get_overlay_count() > 0 && burn_in == 1;
    const bool want_rgb = requested_data_type == XDISPLAY_RGB;
    norva_ref_ptr<ip_base_image_convert_class> converter;
    const char* failure = "";

    switch (copy->data_type) {
        case XDISPLAY_GRAYSCALE: {
            if (!is_lossy_jpeg_transfer_syntax(copy->transfer_syntax.c_str())) {
                is_log.debug() << "Starting upper bits check" << norva_log_eol;
                if (copy->bytes_per_plane_per_pixel == 2 &&
                    (copy->bits_stored < 9 || (copy->pixel_representation && copy->bits_stored < 16)) &&
                    read_header_once(name, header, header_data, ae_ref, client, readers, local) == 0) {
                    norva_ref_ptr<ip_returned_data_class> masked;
                    if (run(new ip_convert_bit_mask_class(memory, header_data->get()), copy, masked, frame,
                            conversion_mode) == 0)
                        copy = masked;
                }
                is_log.debug() << "Finished with upper bits check" << norva_log_eol;
            }
            if (burn)
                converter = new ip_convert_burnin_overlay_class(memory, 1);
            else
                converter = new ip_convert_grey_to_grey_class(memory, conversion_mode == 1 || conversion_mode == 3 ? 0 : 1,
                                                              1);
            failure = ": unable to copy greyscale, with overlays possibly being burned in";
            break;
        }
        case XDISPLAY_RGB: {
            if (copy->bytes_per_plane_per_pixel == 2) {
                read_header_once(name, header, header_data, ae_ref, client, readers, local);
                norva_ref_ptr<ip_returned_data_class> narrowed;
                if (run(new ip_convert_rgb_16to8_class(memory, header_data->get()), copy, narrowed, frame,
                        conversion_mode) == 0)
                    copy = narrowed;
            }
            const int32_t now = copy->planar_type;
            const bool ybr = now == XDISPLAY_YBR_FULL_SEPARATE || now == XDISPLAY_YBR_FULL_422_INTERLEAVED ||
                             now == XDISPLAY_YBR_PARTIAL_422_INTERLEAVED || now == XDISPLAY_YBR_FULL_INTERLEAVED ||
                             now == XDISPLAY_YBR_FULL_422_SEPARATE || now == XDISPLAY_YBR_PARTIAL_422_SEPARATE;
            if (!want_rgb) {
                if (ybr)
                    converter = burn ? static_cast<ip_base_image_convert_class*>(
                                           new ip_convert_ybr_to_grey_burnin_overlay_class(memory))
                                     : new ip_convert_ybr_to_grey_class(memory);
                else
                    converter = burn ? static_cast<ip_base_image_convert_class*>(
                                           new ip_convert_rgb_to_grey_burnin_overlay_class(memory))
                                     : new ip_convert_rgb_to_grey_class(memory);
                failure = ": unable to convert from RGB format to GREYSCALE";
            } else if (now == XDISPLAY_RGB_SEPARATE || now == XDISPLAY_YBR_FULL_SEPARATE ||
                       now == XDISPLAY_YBR_FULL_422_SEPARATE || now == XDISPLAY_YBR_PARTIAL_422_SEPARATE) {
                if (burn && (now == XDISPLAY_YBR_FULL_422_SEPARATE || now == XDISPLAY_YBR_PARTIAL_422_SEPARATE))
                    converter = new ip_convert_ybr_to_rgb_burnin_overlay_class(memory, XDISPLAY_RGB_SEPARATE);
                else if (burn)
                    converter = new ip_convert_burnin_overlay_class(memory, 1);
                failure = ": error burning in overlay on RGB separate plane image";
            } else if (now == XDISPLAY_RGB_INTERLEAVED) {
                converter = burn ? static_cast<ip_base_image_convert_class*>(
                                       new ip_convert_rgb_interleaved_to_separate_burnin_overlay_class(
                                           memory, XDISPLAY_RGB_SEPARATE))
                                 : new ip_convert_rgb_interleaved_to_separate_class(memory, 1);
                failure = ": unable to converted interleaved RGB image to separate planes.";
            } else if (now == XDISPLAY_YBR_FULL_422_INTERLEAVED || now == XDISPLAY_YBR_PARTIAL_422_INTERLEAVED ||
                       now == XDISPLAY_YBR_FULL_INTERLEAVED) {
                converter = burn ? static_cast<ip_base_image_convert_class*>(
                                       new ip_convert_ybr_to_rgb_burnin_overlay_class(memory, XDISPLAY_RGB_SEPARATE))
                                 : new ip_convert_ybr_to_rgb_class(memory, XDISPLAY_RGB_SEPARATE);
                failure = ": unable to converted YBR image to separate plane RGB.";
            } else {
                norva_log_error() << name << ": unsupported RGB planar type: " << now << norva_log_eol;
                return -1;
            }
            break;
        }
        case XDISPLAY_PSEUDOCOLOR: {
            if (ensure_palette_in_returned_data(header, header_data, ae_ref, client, readers, copy.get(), local) != 0) {
                norva_log_error() << name << ": unable to get pseudocolor palette from DICOM header" << norva_log_eol;
                return -1;
            }
            if (want_rgb) {
                converter = burn ? static_cast<ip_base_image_convert_class*>(
                                       new ip_convert_pseudo_to_rgb_burnin_overlay_class(memory))
                                 : new ip_convert_pseudo_to_rgb_class(memory);
                failure = ": unable to convert from PSEUDOCOLOR format to RGB";
            } else {
                converter = burn ? static_cast<ip_base_image_convert_class*>(
                                       new ip_convert_pseudo_to_grey_burnin_overlay_class(memory))
                                 : new ip_convert_pseudo_to_grey_class(memory);
                failure = ": unable to convert from PSEUDOCOLOR format to GREYSCALE";
            }
            break;
        }
        default:
            norva_log_error() << name << ": unsupported data type: " << copy->data_type << norva_log_eol;
            return -1;
    }

    norva_ref_ptr<ip_returned_data_class> result;
    if (!converter) {
        result = copy;
    } else if (converter->convert(copy, result, frame, conversion_mode) != 0) {
        norva_log_error() << name << failure << norva_log_eol;
        return -1;
    }
    if (burn_in == 0) result->overlays.delete_all();
    *out = result;
    is_log.debug() << name << ": finished reading and processing original file" << norva_log_eol;
    return 0;
}
