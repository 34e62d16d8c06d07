// Per-direction weight maps of the separable scaling kernels: for every
// destination index the first source sample of its window and the integer
// weights of the window's taps, for one source length, destination length,
// weight total and algorithm.
#pragma once
#include <cstdint>

#include "base/norva_refable.h"

enum general_scaling_algorithm {
    GENERAL_REPLICATION = 0,
    GENERAL_AVERAGING_REPLICATION = 1,
    GENERAL_BILINEAR = 2,
    GENERAL_BELL = 3,
    GENERAL_CUBIC_BSPLINE = 4,
    GENERAL_CUBIC_SINC1 = 5,
    GENERAL_CUBIC_SINC2 = 6,
    GENERAL_CUBIC_ADAPTIVE = 7,
};

// A plain array of 32-bit integers that reports a failed sizing by staying empty.
class scaling_weight_array {
public:
    scaling_weight_array() : data_(nullptr), length_(0) {}
    ~scaling_weight_array();
    scaling_weight_array(const scaling_weight_array&) = delete;
    scaling_weight_array& operator=(const scaling_weight_array&) = delete;

    // Frees the old elements and allocates count zeroed ones; 0 on success, -1
    // (logged, array left empty) when the memory cannot be had.
    int set_array_length(int32_t count);
    void clear();
    int32_t length() const { return length_; }
    int32_t* data() { return data_; }
    const int32_t* data() const { return data_; }
    int32_t operator[](int32_t i) const { return data_[i]; }
    int32_t& operator[](int32_t i) { return data_[i]; }

private:
    int32_t* data_;
    int32_t length_;
};

class scaling_sub_weight_map_class : public norva_refable_class {
public:
    enum { MAX_TAPS = 4 };

    scaling_sub_weight_map_class();
    ~scaling_sub_weight_map_class();
    scaling_sub_weight_map_class(const scaling_sub_weight_map_class&) = delete;
    scaling_sub_weight_map_class& operator=(const scaling_sub_weight_map_class&) = delete;

    // 1 when the map is ready for the key, 0 when it could not be built (the map
    // is then empty).
    int make_weight_map(int32_t source_length, int32_t destination_length, int32_t weight_total,
                        int32_t algorithm);
    bool has_key(int32_t source_length, int32_t destination_length, int32_t weight_total,
                 int32_t algorithm) const;
    // Stores the key and sizes the arrays; -1 when an array could not be sized.
    int set_sizes(int32_t source_length, int32_t destination_length, int32_t weight_total, int32_t algorithm);
    // Fills the arrays from the stored key, for every algorithm; 1 on success.
    int make_bilinear_weight_map();
    // Back to the state of a new map: arrays empty, key 0, 0, 0 with algorithm 6.
    void empty();

    static int32_t taps_for(int32_t algorithm);

    int32_t destination_length() const { return destination_length_; }
    int32_t source_length() const { return source_length_; }
    int32_t weight_total() const { return weight_total_; }
    int32_t algorithm() const { return algorithm_; }
    int32_t taps() const { return taps_for(algorithm_); }

    const int32_t* steps() const { return step_.data(); }
    const int32_t* starts() const { return start_.data(); }
    // Weights of tap k (0 to taps - 1), one per destination index.
    const int32_t* weights(int k) const { return weight_[k].data(); }
    const int32_t* source_map() const { return source_map_.data(); }

private:
    scaling_weight_array step_;
    scaling_weight_array weight_[MAX_TAPS];
    scaling_weight_array start_;
    scaling_weight_array source_map_;
    int32_t destination_length_;
    int32_t source_length_;
    int32_t weight_total_;
    int32_t algorithm_;
};
