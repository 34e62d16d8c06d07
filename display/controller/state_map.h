// The controller's states of toolbar buttons and tools: an integer under one,
// two or three integer keys. Keys of different lengths are different
// entries: (2024) is not (2024, 0).
#pragma once
#include <cstdint>
#include <unordered_map>

#include "base/norva_refable.h"

class state_map_class : public norva_refable_class {
public:
    state_map_class() = default;
    virtual ~state_map_class() = default;

    // 0 with the value; -1 with the value -1 when the key was never set.
    int get_state(int32_t key, int32_t* value) const { return get({1, key, 0, 0}, value); }
    int get_state(int32_t key, int32_t second, int32_t* value) const { return get({2, key, second, 0}, value); }
    int get_state(int32_t key, int32_t second, int32_t third, int32_t* value) const {
        return get({3, key, second, third}, value);
    }
    int set_state(int32_t key, int32_t value) { return set({1, key, 0, 0}, value); }
    int set_state(int32_t key, int32_t second, int32_t value) { return set({2, key, second, 0}, value); }
    int set_state(int32_t key, int32_t second, int32_t third, int32_t value) {
        return set({3, key, second, third}, value);
    }

private:
    struct key_type {
        int32_t count, a, b, c;
        bool operator==(const key_type& o) const { return count == o.count && a == o.a && b == o.b && c == o.c; }
    };
    struct key_hash {
        size_t operator()(const key_type& k) const {
            uint64_t h = static_cast<uint32_t>(k.a) * 0x9E3779B97F4A7C15ull;
            h ^= (static_cast<uint64_t>(static_cast<uint32_t>(k.b)) << 32 | static_cast<uint32_t>(k.c)) +
                 0x632BE59BD9B4E019ull + (h << 6) + (h >> 2);
            return static_cast<size_t>(h ^ static_cast<uint64_t>(k.count) << 61);
        }
    };
    int get(const key_type& k, int32_t* value) const;
    int set(const key_type& k, int32_t value) {
        states_[k] = value;
        return 0;
    }

    std::unordered_map<key_type, int32_t, key_hash> states_;
};
