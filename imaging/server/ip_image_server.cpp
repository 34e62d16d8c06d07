/*
 * Answers image requests from two caches, one of finished results and one of original pixels, and
 * reads and decodes the file when neither can serve. A fetch parses the header, takes in what the
 * background worker has read, searches the caches and then runs the pixels through sharpening,
 * scaling, colour conversion and rotation before merging them into the request. Prefetching shares
 * these caches: the calling thread hands requests to the worker and later files its finished
 * reads, so results appear only when a call here collects them. One memory counter with two
 * budgets, for originals and for processed data, is shared by the lists and the worker.
 */
#include "imaging/server/ip_image_server.h"

#include <vector>

#include "base/norva_log.h"
#include "imaging/codecs/decompress_entry.h"
#include "imaging/conversion/ip_geometry_convert.h"
#include "imaging/conversion/ip_rgb_convert.h"
#include "imaging/pixels/is_data_source.h"
#include "imaging/pixels/is_log.h"
#include "imaging/planes/orientation_codes.h"
#include "imaging/server/original_pixels.h"

namespace {

// Largest size modify_image_cache_size applies. At 2^30 bytes, either share still fits the signed
// 32-bit budgets whatever the percentage.
const uint32_t k_largest_cache = 1073741824;
const uint32_t k_frame_cache_entries = 50;
// Finished worker reads filed per call.
const int32_t k_done_batch = 10;
// Portions of a local multi-frame image kept among the originals: the one
// asked. A step back into the one before reads it again, from the system's
// file cache or by decoding its asked frame first, far below a frame's
// showing time; keeping it too would hold twice the memory while stepping.
const int32_t k_kept_portions = 1;

// Turns a percentage into a factor kept between 1.0001 and 1.1, so that it is always above 1: 5
// gives 1.05, 0 or less gives 1.0001 and 25 gives 1.1.
float upper_tolerance(float percent) {
    const float t = 1.0f + percent / 100.0f;
    return t <= 1.0f ? 1.0001f : (t > 1.1f ? 1.1f : t);
}

// The counterpart below 1, kept between 0.5 and 0.9999: 5 gives 0.95, 0 or less gives 0.9999 and
// 80 gives 0.5.
float lower_tolerance(float percent) {
    const float t = 1.0f - percent / 100.0f;
    return t >= 1.0f ? 0.9999f : (t < 0.5f ? 0.5f : t);
}

// Whether data holds the pixels of the frame (a worker's stand-in for a
// failed read holds none).
bool holds_frame(const ip_returned_data_class* data, int32_t frame) {
    return data && data->desired_frame_is_in_image(frame);
}

}  // namespace

ip_image_server_class::ip_image_server_class(int32_t cache_bytes, int32_t cache_percentage,
                                             int32_t no_prefetch_worker, float upper_reduce_percent,
                                             float upper_magnify_percent, float lower_reduce_percent,
                                             float lower_magnify_percent)
    : headerless_prefetch_(0),
      upper_reduce_tolerance_(upper_tolerance(upper_reduce_percent)),
      upper_magnify_tolerance_(upper_tolerance(upper_magnify_percent)),
      lower_reduce_tolerance_(lower_tolerance(lower_reduce_percent)),
      lower_magnify_tolerance_(lower_tolerance(lower_magnify_percent)),
      no_prefetch_worker_(no_prefetch_worker),
      cache_percentage_(cache_percentage < 0 ? 0 : (cache_percentage > 100 ? 100 : cache_percentage)) {
    // The counter is made first because the lists and the worker task are given its pointer. The
    // worker task comes last, since it also takes the reader control and the frame cache.
    memory_count_ = new is_memory_count_class();
    set_budgets(cache_bytes < 0 ? 0u : static_cast<uint32_t>(cache_bytes));
    originals_ = new is_originals_list_class(memory_count_.get());
    request_lists_ = new is_request_list_class(memory_count_.get());
    frame_cache_ = new is_encapsulated_frame_cache_class(k_frame_cache_entries);
    reader_control_ = new is_reader_control_class();
    completer_ = new is_frame_completer_class();
    // No client has been set yet at this point; set_kavro_client hands it to the worker later.
    worker_task_ = new is_worker_task_class(memory_count_.get(), kavro_client_.get(), reader_control_.get(),
                                            frame_cache_.get(), upper_reduce_tolerance_, upper_magnify_tolerance_,
                                            lower_reduce_tolerance_, lower_magnify_tolerance_);
}

ip_image_server_class::~ip_image_server_class() {
    // The worker and the readers are stopped before anything is released, as they may still be
    // using the caches and the client. The counter goes after the lists and the worker task that
    // were given its pointer.
    worker_task_->stop_worker();
    reader_control_->stop_readers();
    completer_ = nullptr;
    reader_control_ = nullptr;
    frame_cache_ = nullptr;
    request_lists_ = nullptr;
    originals_ = nullptr;
    worker_task_ = nullptr;
    memory_count_ = nullptr;
    kavro_client_ = nullptr;
}

void ip_image_server_class::get_tolerances(float* upper_reduce, float* upper_magnify, float* lower_reduce,
                                           float* lower_magnify) const {
    *upper_reduce = upper_reduce_tolerance_;
    *upper_magnify = upper_magnify_tolerance_;
    *lower_reduce = lower_reduce_tolerance_;
    *lower_magnify = lower_magnify_tolerance_;
}

// Splits size by cache_percentage_, each share rounded to the nearest byte. With 30 percent, 1000
// bytes become 300 and 700. Both shares can round up: 1001 bytes at 50 percent give 501 and 501,
// one more than asked.
void ip_image_server_class::set_budgets(uint32_t size) {
    const double p = cache_percentage_;
    memory_count_->set_budgets(static_cast<int32_t>(p / 100.0 * size + 0.5),
                               static_cast<int32_t>((100.0 - p) / 100.0 * size + 0.5));
}

int32_t ip_image_server_class::modify_image_cache_size(int32_t size, int32_t mode) {
    static const char name[] = "ip_image_server_class::modify_image_cache_size";
    switch (mode) {
        case CACHE_SIZE_QUERY:
            // The query ignores size and adds up the two budgets, so it can differ by a byte of
            // rounding from the size that was set.
            return memory_count_->get_limit(0) + memory_count_->get_limit(1);
        case CACHE_SIZE_SET_AND_FREE:
        case CACHE_SIZE_SET: {
            // Taken as unsigned: a negative size is capped like a huge one.
            const uint32_t bytes = static_cast<uint32_t>(size);
            // A size of -1 becomes 4294967295 here and is cut to 1073741824. The return value is
            // still the size as passed, not the one applied; a query gives the latter.
            set_budgets(bytes > k_largest_cache ? k_largest_cache : bytes);
            // After a plain CACHE_SIZE_SET the lists are not asked to shrink here; the same two
            // calls come with the next fetch that gets as far as free_memory.
            if (mode == CACHE_SIZE_SET_AND_FREE) {
                request_lists_->memory_successfully_freed(0, 0, 1);
                originals_->memory_successfully_freed(0, 1);
            }
            return size;
        }
        default:
            norva_log_error() << name << ": cache_size_enum of " << mode << " not known" << norva_log_eol;
            return size;
    }
}

// The originals are charged second, so theirs is the charge that stands for data both lists hold.
// Clearing the added bytes afterwards keeps free_memory from coming back here until enough new
// data has been added.
void ip_image_server_class::rebalance_memory_charges() {
    request_lists_->charge_all_to_returned();
    originals_->charge_all_to_originals();
    memory_count_->clear_added_bytes();
}

void ip_image_server_class::free_memory() {
    // Charges are worked out anew only after more than 35 percent of limit 0 has been added, about
    // 70 MB for a limit of 200 MB, so that not every fetch walks both lists. The freeing below
    // happens each time.
    const int32_t threshold = static_cast<int32_t>(memory_count_->get_limit(0) * 0.35);
    if (memory_count_->get_added_bytes() > threshold) rebalance_memory_charges();
    request_lists_->memory_successfully_freed(0, 0, 1);
    originals_->memory_successfully_freed(0, 1);
}

int ip_image_server_class::set_kavro_client(norva_file_opener_class* client) {
    static const char name[] = "ip_image_server_class::set_kavro_client";
    // The first client that is not null stays for good; later calls change nothing and still
    // return 0. A null client is logged and passed on, and a real one can follow it.
    if (kavro_client_) return 0;
    kavro_client_ = client;
    if (!client)
        norva_log_error() << name << ": the set kavro client is NULL. "
                          << " It must be set correctly before using the image-server" << norva_log_eol;
    worker_task_->set_kavro_client(client);
    return 0;
}

void ip_image_server_class::start_background_readers(int32_t count, norva_file_opener_class* const* clients) {
    reader_control_->start_readers(count, clients);
}

int ip_image_server_class::put_request_in_error_state(ip_image_server_request_class* request) {
    static const char name[] = "ip_image_server_class::put_request_in_error_state";
    if (!request) {
        norva_log_info() << name << ": WARNING: request is NULL, and should " << "not be for this routine"
                         << norva_log_eol;
        return -1;
    }
    // The list may own the last reference, so the request is held while it moves from one list to
    // the other.
    norva_ref_ptr<ip_image_server_request_class> hold(request);
    // The flag outlives the move between lists: get_done_worker_data looks at it to leave a
    // request failed even if its background read succeeds later.
    request->set_request_in_error();
    request_lists_->remove_from_list(request);
    return request_lists_->add_to_list(IS_LIST_ERROR, request);
}

void ip_image_server_class::forget_request(ip_image_server_request_class* request) {
    static const char name[] = "ip_image_server_class::forget_request";
    if (!request) {
        norva_log_info() << name << ": error: asked to forget a NULL request" << norva_log_eol;
        return;
    }
    // Held because returned_data is still written after the list has let go of the request. Only
    // the request's own reference is dropped; the originals list is not touched.
    norva_ref_ptr<ip_image_server_request_class> hold(request);
    request_lists_->remove_from_list(request);
    request->returned_data = nullptr;
}

void ip_image_server_class::clear_caches() {
    // What was read ahead for the images that go is read no further.
    cancel_prefetch();
    // Clearing has to follow the cancelling, because that runs run_prefetch, which can file
    // finished reads among the originals.
    request_lists_->clear();
    originals_->clear();
    frame_cache_->clear();
}

// Serves one request on the calling thread, returning 0 with the data merged in or -1 on failure.
// The caches are tried first and the file is read only if both miss. A request that fails in
// header parsing, reading or processing ends in the error state.
int ip_image_server_class::fetch_now(ip_image_server_request_class* request) {
    static const char name[] = "ip_image_server_class::fetch_now";
    if (!request) {
        norva_log_error() << name << ": request was NULL" << norva_log_eol;
        return -1;
    }
    norva_ref_ptr<ip_image_server_request_class> hold(request);
    if (request->is_fulfilled()) {
        // Even a request that needs no work moves the prefetch on, since finished reads are
        // collected and new ones handed out only during such calls.
        run_prefetch();
        return 0;
    }
    norva_ref_ptr<norva_file_class> file;
    int32_t local = 0;
    // The file and the local flag that come back are handed on to read_dicm_image, so the read can
    // go on from what the header parsing opened.
    if (request->read_and_parse_header(kavro_client_.get(), reader_control_.get(), upper_reduce_tolerance_,
                                       upper_magnify_tolerance_, lower_reduce_tolerance_, lower_magnify_tolerance_,
                                       &file, &local) != 0) {
        put_request_in_error_state(request);
        return -1;
    }
    // This has to come before the search: a portion the worker is just reading is waited for and
    // filed, so the search can find it instead of reading it a second time.
    sync_with_worker(request);
    run_prefetch();
    free_memory();

    norva_ref_ptr<ip_returned_data_class> found;
    // Every difference is assumed until a search clears it. The results are searched first, as
    // they may need no work at all; the originals are tried only if that misses. colour is not
    // passed on, because process_compatable_data compares the colour forms itself.
    int32_t rotation = 1, scaling = 1, sharpening = 1, colour = 1;
    const bool hit =
        request_lists_->request_fullfilled_from_returned(request, &found, &rotation, &scaling, &sharpening,
                                                         &colour) != 0 ||
        originals_->request_fullfilled_from_originals(request, &found, &rotation, &scaling, &sharpening, &colour) != 0;
    if (hit) {
        if (!request->returned_data_is_reusable()) request->returned_data = nullptr;
        if (process_compatable_data(request, found.get(), rotation, scaling, sharpening) != 0) {
            norva_log_error() << name << ": error processing image " << request->file_name << norva_log_eol;
            return -1;
        }
        run_prefetch();
        return 0;
    }

    if (!request->returned_data_is_reusable()) request->returned_data = nullptr;
    norva_ref_ptr<is_data_source_class> transient;
    if (request->transient_source) transient = new is_memory_data_source_class(request->transient_source.get());
    // Budget 0 pays for original pixels; process_compatable_data charges its converted copies to
    // budget 1.
    const is_allocation_context originals_budget(0, memory_count_.get());
    norva_ref_ptr<ip_returned_data_class> data;
    norva_ref_ptr<norva_file_class> kept;
    int64_t pixel_position = 0;
    // A native portion's other frames are read in less time than a hand
    // between threads takes: its asked frame comes first only where nothing
    // of the image is shown yet, not while its frames are stepped through.
    const ip_returned_data_class* header = request->parsed_header.get();
    is_frame_completer_class* later = completer_.get();
    if (header && compression_kind_of_transfer_syntax(header->transfer_syntax.c_str()) == COMPRESSION_KIND_NATIVE &&
        originals_->holds_portion_of(request->image_ref))
        later = nullptr;
    if (read_dicm_image(request->file_name.c_str(), &request->dicom_data, request->pixel_file_name.c_str(),
                        &transient, &file, frame_cache_.get(), request->parsed_header.get(), &data,
                        request->data_type, originals_budget, request->frame, 2, request->burn_in_overlays,
                        request->ae_ref, kavro_client_.get(), reader_control_.get(), &kept, &pixel_position,
                        &local, later) != 0) {
        norva_log_error() << name << ": Error reading or doing initial processing of image " << request->file_name
                          << norva_log_eol;
        put_request_in_error_state(request);
        return -1;
    }
    // Filed before processing, so the original stays available to later requests for its frames
    // even if a conversion below fails.
    originals_->add_to_list(data.get());
    // Of a local multi-frame image only the portions around the one asked
    // are kept, so that stepping through it holds a few portions, not the
    // whole image: native frames cost a copy from the system's file cache to
    // read again, decoded ones a decode, both far below a frame's showing time.
    if (local && data->multiframe) originals_->keep_newest_portions(data->image_ref, k_kept_portions);
    // Fresh pixels carry no comparison flags, so the steps follow from the request itself: a final
    // rotation other than 0, a scaling mode other than 9 and a sharpening strength other than 0
    // each switch one on.
    if (process_compatable_data(request, data.get(), request->requested_final_rotation != 0,
                                request->scaled_info.mode != 9, request->sharpen_strength != 0) != 0) {
        norva_log_error() << name << ": error processing image " << request->file_name << norva_log_eol;
        return -1;
    }
    run_prefetch();
    return 0;
}

// Runs one conversion step and replaces *data only when it succeeds. It takes over the converter,
// so callers pass a new one and never release it. On failure the request is already in the error
// state, and the caller has only to return -1.
int ip_image_server_class::run_converter(ip_image_server_request_class* request,
                                         ip_base_image_convert_class* converter,
                                         norva_ref_ptr<ip_returned_data_class>* data, const char* failure,
                                         const char* suffix, const char* null_failure) {
    static const char name[] = "ip_image_server_class::process_compatable_data";
    norva_ref_ptr<ip_base_image_convert_class> held(converter);
    norva_ref_ptr<ip_returned_data_class> output;
    const int result = held->convert(*data, output, request->frame, 3);
    // A null output counts as a failure even when convert returns 0. It gets its own message if
    // null_failure is given, and otherwise the same one as a failed conversion.
    if (result != 0 || (!output && !null_failure)) {
        norva_log_error() << name << failure << request->file_name << suffix << norva_log_eol;
    } else if (!output) {
        norva_log_error() << name << null_failure << norva_log_eol;
    } else {
        *data = output;
        return 0;
    }
    put_request_in_error_state(request);
    return -1;
}

// Brings data to the form the request asks for and merges it in. The steps run in a fixed order,
// each working on the output of the one before: sharpen, scale, change the colour form, rotate.
// The three flags say which steps are due, while the colour step is decided from the data and the
// request. Any failure leaves the request in the error state and returns -1.
int ip_image_server_class::process_compatable_data(ip_image_server_request_class* request,
                                                   ip_returned_data_class* data, int32_t needs_rotation,
                                                   int32_t needs_scaling, int32_t needs_sharpening) {
    static const char name[] = "ip_image_server_class::process_compatable_data";
    if (!request) {
        norva_log_error() << name << ": request was NULL" << norva_log_eol;
        return -1;
    }
    norva_ref_ptr<ip_image_server_request_class> hold(request);
    if (!data) {
        norva_log_error() << name << ": internal error.  returned request is NULL" << norva_log_eol;
        put_request_in_error_state(request);
        return -1;
    }
    const is_allocation_context returned_budget(1, memory_count_.get());
    norva_ref_ptr<ip_returned_data_class> current(data);
    const bool wants_rgb = request->data_type == XDISPLAY_RGB;
    // The separate-plane form used between steps follows the request where it names BGR or full
    // YBR separate planes, and is RGB otherwise. A request for interleaved RGB is thus sharpened
    // as XDISPLAY_RGB_SEPARATE and made interleaved by the colour step further down.
    const int32_t separate = request->planar_type == XDISPLAY_BGR_SEPARATE       ? XDISPLAY_BGR_SEPARATE
                             : request->planar_type == XDISPLAY_YBR_FULL_SEPARATE ? XDISPLAY_YBR_FULL_SEPARATE
                                                                                 : XDISPLAY_RGB_SEPARATE;
    const char* const to_separate = ": error changing image ";
    const char* const to_separate_end = " to RGB separate plane";
    const char* const rgb_null = ": internal error.  returned RGB image is NULL";
    const char* const scaled_null = ": internal error.  returned scaled image is NULL";
    // Sharpening and scaling work on separate planes of the wanted colour form.
    auto colour_first = [&]() {
        // Data that is not colour, or already in separate planes when colour is wanted, passes
        // through. If another data type is wanted, even separate planes are converted now, so that
        // sharpening and scaling work on the final type.
        if (current->data_type != XDISPLAY_RGB || (!current->is_interleaved() && wants_rgb)) return 0;
        return run_converter(request, new ip_convert_any_rgb_format_class(returned_budget, request->data_type, separate),
                             &current, to_separate, to_separate_end, rgb_null);
    };
    if (needs_sharpening) {
        if (colour_first() != 0) return -1;
        if (run_converter(request, new ip_convert_sharpen_class(returned_budget, request->sharpen_strength), &current,
                          ": error sharpening image ", "", scaled_null) != 0)
            return -1;
    }
    if (needs_scaling) {
        if (colour_first() != 0) return -1;
        if (run_converter(request, new ip_convert_scale_class(returned_budget, request->scaled_info, request->fill_flag),
                          &current, ": error scaling image ", "", scaled_null) != 0)
            return -1;
    }
    if (current->data_type == XDISPLAY_RGB) {
        bool due = false;
        int32_t target = request->planar_type;
        // A request for the best display type accepts the planar type the data already has, unless
        // a rotation forces separate planes.
        if (request->planar_type != XDISPLAY_BEST_PLANAR_TYPE_FOR_DISPLAY) {
            due = current->planar_type != request->planar_type;
        } else if (current->is_interleaved() && needs_rotation) {
            // The rotation works on separate planes.
            due = true;
            target = current->planar_type == XDISPLAY_RGB_INTERLEAVED   ? XDISPLAY_RGB_SEPARATE
                     : current->planar_type == XDISPLAY_BGR_INTERLEAVED ? XDISPLAY_BGR_SEPARATE
                                                                        : XDISPLAY_YBR_FULL_SEPARATE;
        } else {
            target = current->planar_type;
        }
        // When the request wants something other than RGB, the conversion is due even if the
        // planar types agree, since the data type itself has to change.
        if ((due || !wants_rgb) &&
            run_converter(request, new ip_convert_any_rgb_format_class(returned_budget, request->data_type, target),
                          &current, to_separate, to_separate_end, rgb_null) != 0)
            return -1;
    }
    if (needs_rotation) {
        // The code is worked out from the rotation the data already has to the one wanted, so
        // cached data that was rotated before is not simply turned by the full amount again.
        const int32_t code = orientation_code_to_apply(current->rotation, request->requested_final_rotation);
        if (run_converter(request, new ip_convert_using_rotation_class(returned_budget, code), &current,
                          ": error rotating image ", "", nullptr) != 0)
            return -1;
    }
    // The merge is also the last check: pixels that do not satisfy the request after all steps put
    // it in the error state.
    if (request->merge_returned_data_into_request(current.get()) != 0) {
        norva_log_error() << name << ": internal error.  Processed data "
                          << "does not satisfy the request for image " << request->file_name << norva_log_eol;
        put_request_in_error_state(request);
        return -1;
    }
    request_lists_->update_request(request);
    return 0;
}

// ---------------------------------------------------------------- prefetch

int ip_image_server_class::add_prefetch_requests(norva_list_class& requests) {
    // What the worker has not begun goes back with the rest of the old list.
    std::vector<norva_ref_ptr<ip_image_server_request_class>> withdrawn;
    // Withdrawn before the list is replaced, so that unstarted requests are treated like the rest
    // of the old list and do not stay queued in front of the new ones.
    worker_task_->withdraw_waiting(&withdrawn);
    for (const auto& r : withdrawn) {
        // These were marked as in the background when pushed; unless the mark is taken off first,
        // no list would take them back.
        r->list_kind = IS_LIST_OFF;
        request_lists_->add_to_list(IS_LIST_WAITING, r.get());
    }
    request_lists_->set_prefetch_requests(requests);
    // An empty list, as cancel_prefetch passes, does not start a worker.
    if (requests.count() > 0 && !no_prefetch_worker_) worker_task_->start_worker(worker_task_.get());
    return run_prefetch();
}

void ip_image_server_class::cancel_prefetch() {
    // Replacing the list with an empty one withdraws what is waiting; a read already begun is not
    // interrupted, and its result is collected later.
    norva_list_class none;
    add_prefetch_requests(none);
}

// Does the calling thread's share of prefetching: first files finished reads, then refills the
// worker's queue. Filing comes first so that the cache searches for the next requests can already
// find those frames.
int ip_image_server_class::run_prefetch() {
    for (int32_t i = 0; i < k_done_batch; ++i)
        if (!get_done_worker_data()) break;
    // The worker is kept a few requests ahead, so that it goes from one read
    // to the next without waiting for this thread.
    while (worker_task_->is_idle()) {
        // The next request waits, with those behind it, while a read under
        // way brings its frame: pushed, it would read the same portion again.
        if (worker_task_->reads_image(request_lists_->first_prefetch_request())) break;
        norva_ref_ptr<ip_image_server_request_class> request;
        int32_t done = 1;
        // Three outcomes are told apart: a request to read, no request but done 0 (the popped one
        // was settled without the worker, so the next is tried), and done 1 when nothing is left
        // to pop.
        get_next_prefetch(&request, &done);
        if (request) {
            // In the background until popped, so that no list takes it again
            // while it is read.
            if (worker_task_->push_request(request.get(), nullptr) != 0) break;
            request->list_kind = IS_LIST_IN_BACKGROUND;
            continue;
        }
        if (done) break;
    }
    return 0;
}

// Takes the next prefetch request and decides whether the worker has to read it. out stays null
// when the request was served from a cache, parked or failed; done is 1 only when none could be
// popped.
void ip_image_server_class::get_next_prefetch(norva_ref_ptr<ip_image_server_request_class>* out, int32_t* done) {
    static const char name[] = "ip_image_server_class::get_next_prefetch";
    *out = nullptr;
    *done = 1;
    norva_ref_ptr<ip_image_server_request_class> request;
    if (request_lists_->pop_prefetch_request(&request) != 0) return;
    *done = 0;
    if (!request->dicom_data) {
        // Without dicom_data the caches are not searched. The request is parked, or goes straight
        // to the worker if headerless_prefetch_ is on; the constructor sets it to 0.
        if (!headerless_prefetch_) {
            is_log.debug() << name << ": BACKGROUND FETCH REMOVED because there is no header" << norva_log_eol;
            request_lists_->add_to_list(IS_LIST_PREFETCH_PARKED, request.get());
            return;
        }
        *out = request;
        return;
    }
    norva_ref_ptr<norva_file_class> file;
    int32_t local = 0;
    if (request->read_and_parse_header(kavro_client_.get(), reader_control_.get(), upper_reduce_tolerance_,
                                       upper_magnify_tolerance_, lower_reduce_tolerance_, lower_magnify_tolerance_,
                                       &file, &local) != 0) {
        put_request_in_error_state(request.get());
        return;
    }
    bool needs_conversion = false;
    // The results are searched first, then the originals. An inexact match among the results does
    // not end the search, because the originals may still hold an exact one.
    for (int search = 0; search < 2; ++search) {
        norva_ref_ptr<ip_returned_data_class> data;
        int32_t r = 1, s = 1, h = 1, c = 1;
        const int found = search == 0
                              ? request_lists_->request_fullfilled_from_returned(request.get(), &data, &r, &s, &h, &c)
                              : originals_->request_fullfilled_from_originals(request.get(), &data, &r, &s, &h, &c);
        if (!found) continue;
        // An exact match needs no step, so it is merged with all three flags 0 and no read is
        // asked for.
        if (exact(r, s, h, c)) {
            if (!request->returned_data_is_reusable()) request->returned_data = nullptr;
            if (process_compatable_data(request.get(), data.get(), 0, 0, 0) != 0)
                norva_log_error() << name << ": error processing image " << request->file_name << norva_log_eol;
            return;
        }
        is_log.debug() << name
                       << (search == 0 ? ": Request fulfilled from returned, but requires conversion"
                                       : ": Request fulfilled from originals, but requires conversion")
                       << norva_log_eol;
        needs_conversion = true;
    }
    // Converting ahead of need is not done here. The pixels are already in a cache, so a later
    // fetch_now for this request can convert them without reading the file.
    if (needs_conversion) {
        is_log.debug() << name << ": BACKGROUND FETCH REMOVED because there is data, " << "but not an exact match."
                       << norva_log_eol;
        request_lists_->add_to_list(IS_LIST_PREFETCH_PARKED, request.get());
        return;
    }
    *out = request;
}

// Files one finished read. It returns 1 when another may follow, and 0 when none is ready or the
// read failed, which ends the caller's loop; whatever is still finished then waits for the next
// call.
int ip_image_server_class::get_done_worker_data() {
    static const char name[] = "ip_image_server_class::get_done_worker_data";
    if (!worker_task_->has_done_request()) return 0;
    norva_ref_ptr<ip_image_server_request_class> request;
    norva_ref_ptr<ip_returned_data_class> data;
    worker_task_->pop_request(&request, &data);
    if (!request) return 0;
    // A failed read comes back as a stand-in without pixels: nothing to keep.
    if (!holds_frame(data.get(), request->frame)) {
        put_request_in_error_state(request.get());
        return 0;
    }
    // The pixels are kept whatever has become of the request, so a read that is no longer needed
    // for it can still serve others.
    originals_->add_to_list(data.get());
    // Failed while it was read (a synchronous fetch put it in its error
    // state): it stays failed; the frame read serves later requests.
    if (request->in_error) return 1;
    // Served while it was read: it only needs filing on its list.
    if (request->list_kind == IS_LIST_WITH_DATA || request->is_fulfilled()) {
        request_lists_->update_request(request.get());
        return 1;
    }
    // Off its present list first, so that it ends up on one list only, either through
    // update_request or as parked.
    request_lists_->remove_from_list(request.get());
    int32_t r = 1, s = 1, h = 1, c = 1;
    // Only an exact match is merged now. Otherwise the request is parked and its pixels, already
    // among the originals, are converted when it is fetched.
    if (request->data_fulfulls_request(data.get(), 2, &r, &s, &h, &c) && exact(r, s, h, c)) {
        if (process_compatable_data(request.get(), data.get(), 0, 0, 0) != 0)
            norva_log_error() << name << ": error processing image " << request->file_name << norva_log_eol;
    } else {
        request_lists_->add_to_list(IS_LIST_PREFETCH_PARKED, request.get());
    }
    return 1;
}

// Settles the worker's part in a request before fetch_now searches the caches. Redundant prefetch
// items go first, so that they are not handed out later for the same pixels; then the thread waits
// for a read of this image, and finally files what has finished. Without that last step the
// awaited pixels would not be in the originals yet.
void ip_image_server_class::sync_with_worker(ip_image_server_request_class* request) {
    request_lists_->remove_redundant_prefetch_items(request);
    worker_task_->wait_for_image(request);
    for (int32_t i = 0; i < k_done_batch; ++i)
        if (!get_done_worker_data()) break;
}
