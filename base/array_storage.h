// A typed heap array that is also a memory object, so that it can be handed
// around like any other buffer.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <type_traits>

#include "base/norva_memory.h"

// Logs a failed array allocation under the given method name.
void norva_array_storage_log_failure(const char* method, long long bytes);

template <class T>
class array_storage_class : public base_memory_class {
    static_assert(std::is_trivially_copyable<T>::value, "array_storage_class holds plain records");

public:
    array_storage_class() : data_(nullptr), length_(0), capacity_(0) {}
    ~array_storage_class() override { release_buffer(); }

    int32_t kind() const override { return NORVA_MEMORY_KIND_ARRAY; }
    uint32_t size() const override { return static_cast<uint32_t>(length_) * static_cast<uint32_t>(sizeof(T)); }
    void* data() const override { return data_; }

    // Drops the old elements and makes room for n new ones (not cleared).
    // Returns the buffer, or null when the room cannot be had (the array is
    // then empty). A length of 0 leaves it empty without complaint.
    T* set_array_length(int32_t n) {
        release_buffer();
        if (n == 0) return nullptr;
        long long bytes = static_cast<long long>(n) * static_cast<long long>(sizeof(T));
        T* p = fits(n) ? static_cast<T*>(std::malloc(static_cast<size_t>(bytes))) : nullptr;
        if (!p) {
            norva_array_storage_log_failure("array_storage_class::set_array_length", bytes);
            return nullptr;
        }
        data_ = p;
        length_ = n;
        capacity_ = n;
        return data_;
    }

    // Sets the length to n, keeping the elements that fit; grows to n + 16
    // when the room held is too small. A failure leaves the array empty.
    T* reset_array_length(int32_t n) {
        if (n >= 0 && n <= capacity_) {
            length_ = n;
            return data_;
        }
        long long want = static_cast<long long>(n) + 16;
        long long bytes = want * static_cast<long long>(sizeof(T));
        T* p = nullptr;
        if (n > 0 && fits(want)) p = static_cast<T*>(std::realloc(data_, static_cast<size_t>(bytes)));
        if (!p) {
            norva_array_storage_log_failure("array_storage_class::reset_array_length", bytes);
            release_buffer();
            return nullptr;
        }
        data_ = p;
        length_ = n;
        capacity_ = static_cast<int32_t>(want);
        return data_;
    }

    T* array() const { return data_; }
    int32_t length() const { return length_; }
    int32_t capacity() const { return capacity_; }
    T& operator[](int32_t i) { return data_[i]; }
    const T& operator[](int32_t i) const { return data_[i]; }

private:
    // The byte size must stay within the 32 bits that size() reports.
    static bool fits(long long count) {
        return count > 0 && count <= INT32_MAX &&
               count * static_cast<long long>(sizeof(T)) <= static_cast<long long>(UINT32_MAX);
    }
    void release_buffer() {
        std::free(data_);
        data_ = nullptr;
        length_ = 0;
        capacity_ = 0;
    }

    T* data_;
    int32_t length_;
    int32_t capacity_;
};
