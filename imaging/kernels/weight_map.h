// Per-direction weight maps of the separable scaling kernels: for every
// destination index the first source sample of its window and the integer
// weights of the window's taps, for one source length, destination length,
// weight total and algorithm.
#pragma once
#include "base/array_storage.h"
#include <cstdint>

#include "base/norva_refable.h"
#include "imaging/planes/scaling_algorithms.h"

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

    const int32_t* steps() const { return step_.array(); }
    const int32_t* starts() const { return start_.array(); }
    // Weights of tap k (0 to taps - 1), one per destination index.
    const int32_t* weights(int k) const { return weight_[k].array(); }
    const int32_t* source_map() const { return source_map_.array(); }

private:
    array_storage_class<int32_t> step_;
    array_storage_class<int32_t> weight_[MAX_TAPS];
    array_storage_class<int32_t> start_;
    array_storage_class<int32_t> source_map_;
    int32_t destination_length_;
    int32_t source_length_;
    int32_t weight_total_;
    int32_t algorithm_;
};
