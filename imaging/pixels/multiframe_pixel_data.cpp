/*
 * Divides the frames of an image into consecutive portions, each with at most one buffer, and
 * ranks them by how recently their buffers were set. A layout starts without buffers; they are set
 * per portion, looked up by frame, and dropped oldest first. A buffer may be set while its frames
 * are still being written: a shared pending object then records each frame's outcome, and readers
 * wait on it. Only that object has a lock, so callers must order their own access to the list,
 * ages and buffers.
 */
#include "imaging/pixels/multiframe_pixel_data.h"


#include "imaging/pixels/is_log.h"

namespace {

typedef norva_ref_node<multiframe_buffer_portion_class> portion_node;

const char k_constructor[] = "multiframe_pixel_data_class constructor";

// The cast holds because only append_portion and copy add nodes, and both add a portion_node. The
// sentinel is not one, so loops stop before it.
multiframe_buffer_portion_class* node_portion(norva_listable_class* node) {
    return node ? static_cast<portion_node*>(node)->ref.get() : nullptr;
}

// The result is at least 1, which the constructor relies on when it divides by it.
int32_t corrected_bytes_per_frame(int32_t s) {
    if (s >= 1) return s;
    norva_log_error() << k_constructor << ": ERROR: bytes per frame of " << s
                      << " is illegal.  Setting to 100, which is obviously WRONG."
                      << "  You may have troubles later!!!!" << norva_log_eol;
    return 100;
}

}  // namespace

// One state a frame: 0 while pending, 1 when done, -1 when failed. The vector is not resized
// afterwards, so its size can be read without the lock.
portion_frames_pending_class::portion_frames_pending_class(int32_t frame_count)
    : state_(static_cast<size_t>(frame_count > 0 ? frame_count : 0), 0) {}

void portion_frames_pending_class::frame_done(int32_t k, bool ok) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (k < 0 || static_cast<size_t>(k) >= state_.size()) return;
        state_[static_cast<size_t>(k)] = ok ? 1 : -1;
    }
    // Wakes all, because waiters for different frames share the one condition; the lock is already
    // free, so they do not run straight into it.
    done_.notify_all();
}

bool portion_frames_pending_class::wait_all() {
    bool all = true;
    // wait stands before all in the test, so a failed frame does not cut the loop short: on return
    // no frame is still pending.
    for (size_t k = 0; k < state_.size(); ++k) all = wait(static_cast<int32_t>(k)) && all;
    return all;
}

bool portion_frames_pending_class::wait(int32_t k) {
    std::unique_lock<std::mutex> hold(lock_);
    if (k < 0 || static_cast<size_t>(k) >= state_.size()) return false;
    // Has no timeout, so each frame, failed ones included, must be reported through frame_done.
    done_.wait(hold, [&] { return state_[static_cast<size_t>(k)] != 0; });
    return state_[static_cast<size_t>(k)] > 0;
}

multiframe_pixel_data_class::multiframe_pixel_data_class() : total_frames_(1), bytes_per_frame_(1) {}

multiframe_pixel_data_class::multiframe_pixel_data_class(int32_t total_frames, int32_t bytes_per_frame, int32_t limit)
    : total_frames_(total_frames), bytes_per_frame_(bytes_per_frame) {
    if (total_frames_ < 1) {
        norva_log_error() << k_constructor << ": ERROR: total_number_of_frames given as " << total_frames
                          << " is illegal.  Setting to 1, but you may have troubles later." << norva_log_eol;
        total_frames_ = 1;
    }
    bytes_per_frame_ = corrected_bytes_per_frame(bytes_per_frame_);
    // With 10 frames of 100 bytes and a limit of 350, three frames go in a portion, giving
    // portions from 0, 3 and 6 and a last one of a single frame from 9. A limit below one frame's
    // bytes still gives one frame a portion.
    int32_t per_portion = limit / bytes_per_frame_;
    if (per_portion < 1) per_portion = 1;
    if (per_portion > total_frames_) per_portion = total_frames_;
    const int32_t full = total_frames_ / per_portion;
    for (int32_t k = 0; k < full; ++k)
        append_portion(k * per_portion, per_portion, k);
    if (full * per_portion < total_frames_)
        append_portion(full * per_portion, total_frames_ - full * per_portion, full);
}

// The list owns its nodes; deleting one drops its reference, so a portion that a caller still
// holds outlives this object.
multiframe_pixel_data_class::~multiframe_pixel_data_class() {
    while (norva_listable_class* node = portions_.remove_first()) delete static_cast<portion_node*>(node);
}

// The starting age is the portion's position, 0 being the newest, so ages begin distinct.
void multiframe_pixel_data_class::append_portion(int32_t first, int32_t count, int32_t age) {
    portions_.push_back(new portion_node(new multiframe_buffer_portion_class(first, count, age)));
}

// Makes a new layout only; buffers, pending states and ages are not carried over. Each source
// portion is kept or cut by itself and not joined with a neighbour. An unknown mode gives an
// object with no portions.
norva_ref_ptr<multiframe_pixel_data_class> multiframe_pixel_data_class::repartition(
    const multiframe_pixel_data_class& source, int32_t bytes_per_frame, int32_t mode, int32_t limit) {
    norva_ref_ptr<multiframe_pixel_data_class> made(new multiframe_pixel_data_class());
    multiframe_pixel_data_class& m = *made;
    m.total_frames_ = source.total_frames_;
    m.bytes_per_frame_ = source.bytes_per_frame_;
    if (mode < 0 || mode > 3) {
        norva_log_error() << k_constructor << ": unknown multiframe_constructor_enum."
                          << "  Object NOT CONSTRUCTED PROPERLY " << mode << norva_log_eol;
        return made;
    }
    if (mode != MULTIFRAME_KEEP_PORTIONS) m.bytes_per_frame_ = corrected_bytes_per_frame(bytes_per_frame);
    // A limit below one byte would divide by zero; it means one frame a portion.
    const int64_t cap = limit < 1 ? 1 : limit;
    int32_t position = 0;
    for (norva_listable_class* node = source.portions_.first(); node && node != source.portions_.sentinel();
         node = node->next()) {
        const multiframe_buffer_portion_class* p = node_portion(node);
        if (mode == MULTIFRAME_KEEP_PORTIONS || mode == MULTIFRAME_KEEP_PORTIONS_NEW_BYTES) {
            m.append_portion(p->first_frame, p->frame_count, position);
            ++position;
            continue;
        }
        const int64_t c = p->frame_count;
        int64_t g = 1;
        if (mode == MULTIFRAME_SPLIT_PORTIONS) {
            // Here h is the number of pieces aimed at. Ten frames going from 100 to 200 bytes
            // under a limit of 1000 give h = 2000 / 1000 + 1 = 3 and g = 12 / 3 = 4, so portions
            // of 4, 4 and 2 frames. Frames that became smaller keep the portion whole.
            const int64_t h = m.bytes_per_frame_ < source.bytes_per_frame_
                                  ? 1
                                  : static_cast<int64_t>(m.bytes_per_frame_) * c / cap + 1;
            g = (c + h - 1) / h;
            // Needed only for a portion without frames, since c is divided by g next.
            if (g < 1) g = 1;
        }
        const int64_t pieces = c / g;
        for (int64_t k = 0; k < pieces; ++k, ++position)
            m.append_portion(static_cast<int32_t>(p->first_frame + k * g), static_cast<int32_t>(g), position);
        if (g * pieces < c) {
            m.append_portion(static_cast<int32_t>(p->first_frame + g * pieces), static_cast<int32_t>(c - g * pieces),
                             position);
            ++position;
        }
    }
    return made;
}

// Portions are new objects, so ages and later buffer changes stay separate, but the buffers and
// pending states are shared: bytes written through one object show in the other, and the memory
// lives until both let go.
norva_ref_ptr<multiframe_pixel_data_class> multiframe_pixel_data_class::copy(const multiframe_pixel_data_class& source) {
    norva_ref_ptr<multiframe_pixel_data_class> made(new multiframe_pixel_data_class());
    made->total_frames_ = source.total_frames_;
    made->bytes_per_frame_ = source.bytes_per_frame_;
    for (norva_listable_class* node = source.portions_.first(); node && node != source.portions_.sentinel();
         node = node->next()) {
        const multiframe_buffer_portion_class* p = node_portion(node);
        auto* portion = new multiframe_buffer_portion_class(p->first_frame, p->frame_count, p->age);
        portion->buffer = p->buffer;
        portion->pending = p->pending;
        made->portions_.push_back(new portion_node(portion));
    }
    return made;
}

multiframe_buffer_portion_class* multiframe_pixel_data_class::portion_at(int32_t index) const {
    if (index < 0) return nullptr;
    int32_t i = 0;
    for (norva_listable_class* node = portions_.first(); node && node != portions_.sentinel(); node = node->next(), ++i)
        if (i == index) return node_portion(node);
    return nullptr;
}

// Relies on portions being in rising order of first_frame and takes the last that starts at or
// before the frame: with starts 0, 3, 6 and 9, frame 7 gives index 2. A frame beyond the end also
// gives the last portion, so callers that need the upper bound use range_check first.
int multiframe_pixel_data_class::find_portion(int32_t frame, int32_t& index,
                                              multiframe_buffer_portion_class*& portion) const {
    index = -1;
    portion = nullptr;
    int32_t i = 0;
    for (norva_listable_class* node = portions_.first(); node && node != portions_.sentinel(); node = node->next(), ++i) {
        multiframe_buffer_portion_class* p = node_portion(node);
        if (p->first_frame > frame) break;
        index = i;
        portion = p;
    }
    return portion ? 0 : -1;
}

int multiframe_pixel_data_class::get_buffer_number_for_frame(int32_t frame, int32_t& index) const {
    static const char name[] = "multiframe_pixel_data_class::get_buffer_number_for_frame";
    multiframe_buffer_portion_class* portion = nullptr;
    if (find_portion(frame, index, portion) != 0) {
        norva_log_error() << name << ": ERROR.  couldn't find " << "correct buffer in list for frame " << frame
                          << norva_log_eol;
        return -1;
    }
    return 0;
}

// Gives a null reference after logging when no portion fits. The returned portion may have no
// buffer, or one with frames still pending.
norva_ref_ptr<multiframe_buffer_portion_class> multiframe_pixel_data_class::get_buffer_portion(int32_t frame) const {
    static const char name[] = "multiframe_pixel_data_class::get_buffer_portion";
    int32_t index = -1;
    multiframe_buffer_portion_class* portion = nullptr;
    if (find_portion(frame, index, portion) != 0)
        norva_log_error() << name << ": ERROR.  couldn't find " << "correct buffer in list for frame " << frame
                          << norva_log_eol;
    return norva_ref_ptr<multiframe_buffer_portion_class>(portion);
}

norva_ref_ptr<multiframe_buffer_portion_class> multiframe_pixel_data_class::get_buffer_portion_by_index(
    int32_t index) const {
    static const char name[] = "multiframe_pixel_data_class::get_buffer_portion";
    multiframe_buffer_portion_class* portion = portion_at(index);
    if (!portion)
        norva_log_error() << name << ": internal class ERROR.  couldn't find " << "correct buffer in list"
                          << norva_log_eol;
    return norva_ref_ptr<multiframe_buffer_portion_class>(portion);
}

// The caller picks the stream: a bad frame is an error when a buffer is asked for, but only a
// debug line when asking whether one exists.
int multiframe_pixel_data_class::range_check(const char* name, int32_t frame, norva_log_stream_class& stream) const {
    if (frame >= 0 && frame < total_frames_) return 0;
    stream << name << ": frame number " << frame << " is outside the range of 0 to " << total_frames_ - 1
           << " for this image" << norva_log_eol;
    return -1;
}

// For callers that use the whole portion: once the asked frame is ready it waits for the others
// too, and one failed frame makes the call fail with the buffer released.
int multiframe_pixel_data_class::get_multiframe_buffer(int32_t frame, int32_t& index_in_portion,
                                                       int32_t& portion_frame_count,
                                                       norva_ref_ptr<base_memory_class>& buffer) const {
    norva_ref_ptr<portion_frames_pending_class> pending;
    if (get_frame_buffer(frame, index_in_portion, portion_frame_count, buffer, &pending) != 0) return -1;
    if (pending && !pending->wait_all()) {
        buffer.release();
        return -1;
    }
    return 0;
}

// Waits only for the asked frame, so it can be used while others in the portion are still being
// written. Their state goes out through pending; a null there on success means nothing is
// outstanding.
int multiframe_pixel_data_class::get_frame_buffer(int32_t frame, int32_t& index_in_portion,
                                                  int32_t& portion_frame_count, norva_ref_ptr<base_memory_class>& buffer,
                                                  norva_ref_ptr<portion_frames_pending_class>* pending) const {
    static const char name[] = "multiframe_pixel_data_class::get_multiframe_buffer";
    buffer.release();
    if (pending) pending->release();
    if (range_check(name, frame, norva_log_error()) != 0) return -1;
    int32_t index = -1;
    multiframe_buffer_portion_class* portion = nullptr;
    if (find_portion(frame, index, portion) != 0) {
        norva_log_error() << name << ": Unable to get buffer portion for frame " << frame << norva_log_eol;
        return -1;
    }
    index_in_portion = frame - portion->first_frame;
    portion_frame_count = portion->frame_count;
    if (portion->buffer && portion->pending && !portion->pending->wait(index_in_portion)) return -1;
    buffer = portion->buffer;
    if (pending) *pending = portion->pending;
    return buffer ? 0 : -1;
}

// Can block: a pending frame is waited for, and one that failed counts as not there.
int multiframe_pixel_data_class::get_buffer_exists_for_frame(int32_t frame) const {
    static const char name[] = "multiframe_pixel_data_class::get_buffer_exists_for_frame";
    if (range_check(name, frame, norva_log_debug()) != 0) return 0;
    int32_t index = -1;
    multiframe_buffer_portion_class* portion = nullptr;
    if (find_portion(frame, index, portion) != 0 || !portion->buffer) return 0;
    return !portion->pending || portion->pending->wait(frame - portion->first_frame) ? 1 : 0;
}

// Answers from the layout alone, so it neither waits nor needs a buffer to be set.
int multiframe_pixel_data_class::get_multiframe_buffer_info_by_frame(int32_t frame, int32_t& index_in_portion,
                                                                     int32_t& first_frame,
                                                                     int32_t& portion_frame_count) const {
    static const char name[] = "multiframe_pixel_data_class::get_multiframe_buffer_info_by_frame";
    if (range_check(name, frame, norva_log_error()) != 0) return -1;
    int32_t index = -1;
    multiframe_buffer_portion_class* portion = nullptr;
    if (find_portion(frame, index, portion) != 0) {
        norva_log_error() << name << ": Unable to get buffer portion for frame " << frame << norva_log_eol;
        return -1;
    }
    index_in_portion = frame - portion->first_frame;
    first_frame = portion->first_frame;
    portion_frame_count = portion->frame_count;
    return 0;
}

// The index is the portion's place in the list, not a frame number. A refusal leaves the old
// buffer and the ages untouched.
int multiframe_pixel_data_class::set_buffer_data(int32_t index, base_memory_class* buffer, int32_t age_flag) {
    static const char name[] = "multiframe_pixel_data_class::set_buffer_data";
    if (!buffer) {
        norva_log_error() << name << ": input pixel data is NULL.  Not changing buffer data" << norva_log_eol;
        return -1;
    }
    const int32_t count = portions_.count();
    if (index < 0 || index >= count) {
        norva_log_error() << name << ": buffer number " << index << " is outside the range of 0 to " << count - 1
                          << " for this image" << norva_log_eol;
        return -1;
    }
    multiframe_buffer_portion_class* portion = portion_at(index);
    if (!portion) {
        norva_log_error() << name << ": Unable to get buffer portion for frame " << index << norva_log_eol;
        return -1;
    }
    // Computed in 64 bits, as the product can pass the 32-bit range. A last portion with fewer
    // frames expects less.
    const int64_t expected = static_cast<int64_t>(bytes_per_frame_) * portion->frame_count;
    const int64_t size = buffer->size();
    if (size < expected) {
        norva_log_error() << name << ": Size too small.  Input pixel data with bytes are " << size
                          << " when the class expected " << expected << " bytes for " << portion->frame_count
                          << " image frames.  ERROR, Not setting buffer." << norva_log_eol;
        return -1;
    }
    if (size > expected)
        norva_log_debug() << name << ": Warning, new buffer is " << size << " bytes when the class expected "
                          << expected << " bytes for " << portion->frame_count
                          << " image frames.  This may be okay, so we keep going." << norva_log_eol;
    portion->buffer = buffer;
    // The old pending state described the replaced buffer; without this, readers would wait on
    // frames of the wrong one.
    portion->pending = nullptr;
    const int32_t age = portion->age;
    // Makes this portion the newest and ages just those that were newer than it: with ages 0, 1,
    // 2, 3, setting index 2 gives 1, 2, 0, 3. The ages so stay distinct.
    if (age_flag && age != 0) {
        for (norva_listable_class* node = portions_.first(); node && node != portions_.sentinel();
             node = node->next()) {
            multiframe_buffer_portion_class* p = node_portion(node);
            if (p->age == age)
                p->age = 0;
            else if (p->age < age)
                ++p->age;
        }
    }
    return 0;
}

int multiframe_pixel_data_class::set_buffer_data_by_frame(int32_t frame, base_memory_class* buffer, int32_t age_flag,
                                                          portion_frames_pending_class* pending) {
    static const char name[] = "multiframe_pixel_data_class::set_buffer_data_by_frame";
    int32_t index = -1;
    if (get_buffer_number_for_frame(frame, index) != 0) {
        norva_log_error() << name << ": couldn't get buffer info for frame " << frame << norva_log_eol;
        return -1;
    }
    if (set_buffer_data(index, buffer, age_flag) != 0) {
        norva_log_error() << name << ": error setting multiframe buffer data." << norva_log_eol;
        return -1;
    }
    // Has to follow set_buffer_data, which clears pending. The portion exists, as that call has
    // just found it. A null pending marks all its frames as ready.
    portion_at(index)->pending = pending;
    return 0;
}

// Takes the filled portion with the highest age: with ages 1, 2, 0, 3 and the last portion empty,
// index 1 is freed. On failure index is 0, so only the return value tells whether something was
// freed.
int multiframe_pixel_data_class::destroy_least_recently_used_buffer(int32_t& index, uint32_t& bytes_freed,
                                                                    int32_t& filled_left, int32_t keep_one) {
    static const char name[] = "multiframe_pixel_data_class::destroy_least_recently_used_buffer";
    index = 0;
    bytes_freed = 0;
    filled_left = 0;
    int32_t filled = 0;
    int32_t oldest_position = -1;
    multiframe_buffer_portion_class* oldest = nullptr;
    int32_t i = 0;
    for (norva_listable_class* node = portions_.first(); node && node != portions_.sentinel(); node = node->next(), ++i) {
        multiframe_buffer_portion_class* p = node_portion(node);
        if (!p->buffer) continue;
        ++filled;
        if (!oldest || p->age > oldest->age) {
            oldest = p;
            oldest_position = i;
        }
    }
    if (filled < (keep_one ? 2 : 1)) {
        is_log.debug() << name << ": only " << filled << " found.  Not destroying any buffers." << norva_log_eol;
        return -1;
    }
    // Read while the reference is still held. The memory itself goes only when no copy or reader
    // holds the buffer any more.
    bytes_freed = oldest->buffer->size();
    oldest->buffer.release();
    oldest->pending.release();
    index = oldest_position;
    filled_left = filled - 1;
    is_log.debug() << name << ": deleted buffer index " << oldest_position << ".  There are " << filled - 1
                   << " filled buffers left" << norva_log_eol;
    return 0;
}

// Adds actual buffer sizes, which may exceed the expected ones. A buffer shared with a copy is
// counted in both objects.
void multiframe_pixel_data_class::get_filled_buffer_stats(int64_t& total_bytes, int32_t& count) const {
    total_bytes = 0;
    count = 0;
    for (norva_listable_class* node = portions_.first(); node && node != portions_.sentinel(); node = node->next()) {
        const multiframe_buffer_portion_class* p = node_portion(node);
        if (!p->buffer) continue;
        ++count;
        total_bytes += p->buffer->size();
    }
}

// Reaches just the buffers set at this moment; one added later keeps its own budget until the next
// call.
void multiframe_pixel_data_class::set_budget(const is_allocation_context& context) {
    for (norva_listable_class* node = portions_.first(); node && node != portions_.sentinel(); node = node->next()) {
        multiframe_buffer_portion_class* p = node_portion(node);
        // The cast gives null for an empty portion and for memory of other kinds, which are passed
        // over. A buffer shared with a copy changes budget for both.
        if (auto* counted = dynamic_cast<is_memory_buffer_class*>(p->buffer.get())) counted->set_budget(&context.budget_index);
    }
}
