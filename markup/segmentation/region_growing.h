// Region growing through the slices of one series from one seed pixel: a
// pixel joins when the sample profile along its local edge is close to the
// seed's, on its own slice and on one of its neighbours. The seed slice is
// grown first; each later slice is seeded from the region of the slice
// grown just before it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "base/norva_buffer.h"
#include "base/norva_memory.h"
#include "base/norva_refable.h"

// The series as the caller describes it.
struct segmentation_parameters {
    int32_t width = 0;        // W columns of every slice
    int32_t height = 0;       // H rows
    int32_t slice_count = 0;  // N
    int32_t reserved = 0;
    double slice_distance = 0;  // carried for the caller
    double row_spacing = 0;
    double column_spacing = 0;
    int16_t pixel_type = 0;  // the work arrays' types 0 to 3
    int16_t seed_x = 0;
    int16_t seed_y = 0;
    int16_t seed_slice = 0;
    // Growth limits: a step to the left needs x - 1 > left_bound, and so on.
    int16_t left_bound = 0;
    int16_t right_bound = 0;
    int16_t top_bound = 0;
    int16_t bottom_bound = 0;
};

struct segmentation_tuning {
    double tolerance_factor = 0;
    double lower_value = 0;  // carried; the edge-profile criterion reads neither
    double upper_value = 0;
    int32_t criterion = 2;  // 2: the edge-profile criterion, the only one there is
    int16_t post_process_count = 0;
};

struct segmentation_point {
    int16_t x;
    int16_t y;
};

// A list that doubles its room as it grows, its blocks from
// norva_alloc_buffer.
template <class T>
class segmentation_list {
public:
    // false when the room cannot be had; the list is unchanged then.
    bool push(const T& value) {
        if (count_ == capacity_ && !reserve(capacity_ ? 2 * capacity_ : 64)) return false;
        data_[count_++] = value;
        return true;
    }
    bool reserve(size_t n) {
        if (n <= capacity_) return true;
        norva_buffer_ptr<T[]> grown = norva_alloc_buffer<T>(n);
        if (!grown) return false;
        for (size_t i = 0; i < count_; ++i) grown[i] = data_[i];
        data_ = std::move(grown);
        capacity_ = n;
        return true;
    }
    void clear() { count_ = 0; }
    void release() {
        data_.reset();
        capacity_ = count_ = 0;
    }
    size_t size() const { return count_; }
    const T& operator[](size_t i) const { return data_[i]; }
    const T* data() const { return data_.get(); }

private:
    norva_buffer_ptr<T[]> data_;
    size_t capacity_ = 0;
    size_t count_ = 0;
};

class region_growing_2D_class : public norva_refable_class {
public:
    // Copies the parameters (N becomes the list's count, the growth limits
    // are clamped to 0..W and 0..H) and holds every slice source. The caller
    // has checked them (batch_segment::set_slices): each source holds W x H
    // samples of the pixel type. status() tells whether the buffers were had.
    region_growing_2D_class(const segmentation_parameters& parameters,
                            const std::vector<norva_ref_ptr<base_memory_class>>& slices);
    ~region_growing_2D_class();
    region_growing_2D_class(const region_growing_2D_class&) = delete;
    region_growing_2D_class& operator=(const region_growing_2D_class&) = delete;

    // 0, or -1 (logged) when the buffers could not be had.
    int32_t status() const { return status_; }

    // The region of slice i as H rows of W bytes (1 inside), valid until the
    // next request. d is +1 while the caller walks towards the last slice and
    // -1 towards the first; a slice other than the seed slice needs slice
    // i - d grown before. Null (logged) for a request out of that order or
    // when memory ran out.
    int8_t** segment_slice(int32_t i, int16_t post_process_count, int32_t d, const segmentation_tuning& tuning);

    // The pixels of slice i's region in the order they joined.
    const segmentation_list<segmentation_point>& slice_points(int32_t i) const {
        return slice_point_lists[static_cast<size_t>(i)];
    }
    // How many pixels joined slice i's region.
    int32_t slice_point_counts(int32_t i) const { return static_cast<int32_t>(slice_points(i).size()); }

    // The seed of the slice last grown; the boundary tracer starts from it.
    int16_t slice_seed_x = 0;
    int16_t slice_seed_y = 0;
    // The seed's edge profile value S and the spread R of the values around it.
    int32_t seed_profile_value = 0;
    int32_t seed_profile_spread = 0;
    // Growth from one seed stops after this many rings.
    int32_t max_rings = 1824;

private:
    struct queue_entry {
        int16_t x;
        int16_t y;
        uint8_t skip[4];  // left, up, right, down: the step back to where it came from
    };
    struct profile_point {
        int32_t x;
        int32_t y;
    };

    // Slice i into current_buffer and its neighbours (the one neighbour
    // twice at the ends of the series) into the other two.
    void load_buffers(int32_t i);
    // The slices load_buffers puts into previous_buffer and next_buffer.
    void neighbour_sources(int32_t i, int32_t& before, int32_t& after) const;
    void copy_slice(void* buffer, int32_t slice);
    template <class T>
    void first_slice_segment(int32_t i, const segmentation_tuning& tuning);
    template <class T>
    void next_slice_segment(int32_t i, int32_t d, const segmentation_tuning& tuning);
    template <class T>
    void test_init();
    template <class T>
    void grow(int32_t s, int32_t x, int32_t y, const segmentation_tuning& tuning);
    template <class T>
    void grow_step(int32_t s, const queue_entry& from, int32_t direction, const segmentation_tuning& tuning);
    template <class T>
    bool accept_pixel(int32_t x, int32_t y, const segmentation_tuning& tuning);
    // accept_pixel remembered for the slice being grown: a pixel left out is
    // met again from each of its other neighbours, and each test costs three
    // edge profiles.
    template <class T>
    bool accepted(int32_t x, int32_t y, const segmentation_tuning& tuning);
    // far_margin: 1 on the current buffer of signed 16-bit samples, else 0.
    template <class T>
    int32_t edge_profile_value(T* const* buffer, int32_t x, int32_t y, int32_t far_margin) const;
    template <class T>
    void gradient(T* const* buffer, int32_t x, int32_t y, int32_t far_margin, int32_t& gx, int32_t& gy) const;
    void profile_points(int32_t x, int32_t y, int32_t gx, int32_t gy, profile_point p[5]) const;
    template <class T>
    int32_t weighted_profile_sum(T* const* buffer, const profile_point p[5]) const;
    // Whether the profile of (x, y) on the previous or on the next slice lies
    // within t of the seed's. A profile the slice grown last already holds is
    // looked up, and the second is taken only when the first falls outside.
    template <class T>
    bool neighbour_slice_profiles(int32_t x, int32_t y, double t) const;
    // Slice source's profile value at (x, y) as the slice grown last found it,
    // when it did.
    bool known_profile(int32_t source, int32_t x, int32_t y, int32_t& value) const;
    template <class T>
    int32_t profile_spread() const;
    static void sort_values(int32_t* values, size_t count);

    bool allocate_queues();
    void free_queues();
    void swap_queues();
    // false when the queue cannot grow; queue_failed is then set.
    bool push_point(int32_t x, int32_t y, int32_t back_direction);
    bool add_region_point(int32_t s, int32_t x, int32_t y);

    segmentation_parameters parameters_;
    std::vector<norva_ref_ptr<base_memory_class>> slices_;
    int32_t status_ = 0;
    size_t sample_size_ = 0;

    malloc_memory_class previous_block_, previous_table_;
    malloc_memory_class current_block_, current_table_;
    malloc_memory_class next_block_, next_table_;
    malloc_memory_class mask_block_, mask_table_;
    // Row tables of the pixel type's samples.
    void* previous_buffer = nullptr;
    void* current_buffer = nullptr;
    void* next_buffer = nullptr;
    int8_t** region_mask = nullptr;
    // What the acceptance test found on one slice.
    struct slice_profiles {
        malloc_memory_class verdict_block, verdict_table, value_block, value_table;
        // Per pixel: 0 untested, 1 accepted, -1 refused.
        int8_t** verdicts = nullptr;
        // Per tested pixel: its profile value on its own slice.
        int32_t** values = nullptr;
        int32_t slice = -1;
    };
    slice_profiles profiles_[2];
    slice_profiles* grown_profiles = &profiles_[0];  // the slice being grown
    slice_profiles* last_profiles = &profiles_[1];   // the slice grown before it

    // Per slice; a list's size is the slice's point count.
    std::vector<segmentation_list<segmentation_point>> slice_point_lists;

    segmentation_list<queue_entry> queues_[2];
    segmentation_list<queue_entry>* ring_queue = &queues_[0];
    segmentation_list<queue_entry>* expand_queue = &queues_[1];
    int32_t queue_failed = 0;
    // Set when a queue or a point list could not grow during a request.
    int32_t memory_refused = 0;
};
