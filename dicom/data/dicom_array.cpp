/*
 * Holds resizable blocks of bytes or numbers and releases each by the route it came from. The byte
 * array keeps up to 8 bytes inside the object and larger contents in a heap block, while the
 * numeric arrays use the heap for any non-zero count; both have a mode that takes mapped pages
 * instead. The assign methods call resize before they copy, and resize may move or free the block,
 * so pointers and references taken earlier must not be used afterwards. Byte sizes are limited to
 * 32 bits, and a larger request fails before any allocation.
 */
#include "dicom/data/dicom_array.h"

#include <cstdlib>
#include <cstring>

#include "base/norva_log.h"

namespace {
const char k_char_malloc[] = "dicom_char_array_class::malloc";
const char k_char_index[] = "dicom_char_array_class::operator[]";
}  // namespace

dicom_char_array_class::dicom_char_array_class()
    : size_(0), length_(0), data_(nullptr), mapped_(0), inline_(), junk_(42) {}

dicom_char_array_class::dicom_char_array_class(uint32_t size) : dicom_char_array_class() { resize(size); }

// Only a heap block is freed here: inline bytes are part of the object, and mapped pages belong to
// memory_.
dicom_char_array_class::~dicom_char_array_class() {
    if (on_heap()) std::free(data_);
}

// Refused once data_ is set, because the mapped path would neither copy nor free bytes that sit
// inline or on the heap.
void dicom_char_array_class::use_mapped_memory() {
    if (!data_) mapped_ = 1;
}

int dicom_char_array_class::resize_mapped(uint32_t n) {
    if (n == 0) {
        memory_.release();
        data_ = nullptr;
        size_ = length_ = 0;
        return 0;
    }
    if (!memory_) memory_ = new mmap_storage_class;
    // data_ decides this rather than memory_: after a failure memory_ is still set but holds
    // nothing, so the next attempt has to start with malloc again.
    const bool had = data_ != nullptr;
    if (!(had ? memory_->realloc(n) : memory_->malloc(n))) {
        norva_log_error() << k_char_malloc
                          << (had ? ": Error reallocating mmap memory." : ": Error allocating mmap memory.")
                          << norva_log_eol;
        // A failed move leaves the memory object empty.
        data_ = nullptr;
        size_ = length_ = 0;
        return -1;
    }
    data_ = static_cast<unsigned char*>(memory_->data());
    if (!data_) {
        norva_log_error() << k_char_malloc << ": Error allocating mmap memory, detected late too." << norva_log_eol;
        size_ = length_ = 0;
        return -1;
    }
    size_ = length_ = n;
    return 0;
}

// Bytes gained by growing are not cleared; the caller has to fill them. Going from 5 to 20 bytes
// copies the 5 out of inline_ into a new block, and going on to 6 copies the first 6 back and
// frees that block.
int dicom_char_array_class::resize(uint32_t n) {
    if (mapped_) return resize_mapped(n);
    if (n == size_ && data_) return 0;
    if (n > k_inline) {
        unsigned char* block;
        if (on_heap()) {
            block = static_cast<unsigned char*>(std::realloc(data_, n));
            // A failed realloc leaves the old block allocated, and data_, the last pointer to it,
            // is cleared below.
            if (!block) std::free(data_);
        } else {
            block = static_cast<unsigned char*>(std::malloc(n));
            if (block && data_) std::memcpy(block, data_, size_);
        }
        if (!block) {
            norva_log_error() << k_char_malloc << ": Error allocating memory." << norva_log_eol;
            data_ = nullptr;
            size_ = length_ = 0;
            return -1;
        }
        data_ = block;
    } else if (n > 0) {
        if (on_heap()) {
            // A heap block holds more than 8 bytes, so n bytes can be read from it; the copy has
            // to come before the free.
            std::memcpy(inline_, data_, n);
            std::free(data_);
        }
        data_ = inline_;
    } else {
        if (on_heap()) std::free(data_);
        data_ = nullptr;
    }
    size_ = length_ = n;
    return 0;
}

// source must not point into this array, since resize can free the block before the copy. With n
// of 0 it is not read and may be null.
int dicom_char_array_class::assign(const void* source, uint32_t n) {
    if (resize(n) != 0) return -1;
    if (n) std::memcpy(data_, source, n);
    return 0;
}

int dicom_char_array_class::assign_at(const void* source, uint32_t count, uint32_t position) {
    // Added in 64 bits: position 4294967290 with count 10 gives 4294967300, which is over the
    // limit, so the call fails with the array untouched, whereas a failed resize empties it. If
    // position lies past the old end, the bytes between are left unset.
    const uint64_t end = static_cast<uint64_t>(position) + count;
    if (end > UINT32_MAX) {
        norva_log_error() << k_char_malloc << ": Error allocating memory." << norva_log_eol;
        return -1;
    }
    if (resize(static_cast<uint32_t>(end)) != 0) return -1;
    if (count) std::memcpy(data_ + position, source, count);
    return 0;
}

unsigned char& dicom_char_array_class::operator[](int64_t index) {
    // Reset on each call, since a caller may have written through the reference it got for an
    // earlier bad index.
    junk_ = 42;
    if (index < 0 || static_cast<uint64_t>(index) >= length_) {
        norva_log_error() << k_char_index << ": outside of bounds of array, returning junk." << norva_log_eol;
        return junk_;
    }
    if (!data_) {
        norva_log_error() << k_char_index << ": no data in array, returning junk." << norva_log_eol;
        return junk_;
    }
    return data_[index];
}

// class_name is kept as a pointer for the log messages, so it must outlive the array; the
// subclasses pass string literals.
template <class T>
dicom_number_array_class<T>::dicom_number_array_class(const char* class_name, int32_t byte_order)
    : class_name_(class_name), mapped_(0), byte_size_(0), count_(0), data_(nullptr), junk_(42), byte_order_(2) {
    set_byte_order(byte_order);
}

template <class T>
dicom_number_array_class<T>::~dicom_number_array_class() {
    if (!mapped_) std::free(data_);
}

template <class T>
int dicom_number_array_class<T>::resize(uint32_t count) {
    // Multiplied in 64 bits: 1073741824 elements of 4 bytes make 4294967296, one more than fits,
    // so byte_size_ becomes 0 and no allocation is tried.
    const uint64_t bytes = static_cast<uint64_t>(count) * sizeof(T);
    count_ = count;
    byte_size_ = bytes > UINT32_MAX ? 0 : static_cast<uint32_t>(bytes);
    if (mapped_) {
        if (count == 0) {
            memory_.release();
            data_ = nullptr;
            return 0;
        }
        if (!memory_) memory_ = new mmap_storage_class;
        void* block = nullptr;
        if (bytes <= UINT32_MAX) block = data_ ? memory_->realloc(byte_size_) : memory_->malloc(byte_size_);
        data_ = static_cast<T*>(block);
        if (!data_) {
            norva_log_error() << class_name_ << "::malloc" << ": Error allocating memory." << norva_log_eol;
            return -1;
        }
        return 0;
    }
    if (count == 0) {
        std::free(data_);
        data_ = nullptr;
        return 0;
    }
    // With data_ null realloc acts as malloc, so the first block and later ones share this line.
    T* block = bytes > UINT32_MAX ? nullptr : static_cast<T*>(std::realloc(data_, static_cast<size_t>(bytes)));
    if (!block) {
        norva_log_error() << class_name_ << "::malloc" << ": Error allocating memory." << norva_log_eol;
        std::free(data_);
        data_ = nullptr;
        return -1;
    }
    data_ = block;
    return 0;
}

template <class T>
int dicom_number_array_class<T>::assign(const void* source, uint32_t count) {
    if (resize(count) != 0) return -1;
    if (count) std::memcpy(data_, source, static_cast<size_t>(count) * sizeof(T));
    return 0;
}

template <class T>
T& dicom_number_array_class<T>::operator[](int64_t index) {
    junk_ = static_cast<T>(42);
    if (index < 0 || static_cast<uint64_t>(index) >= count_) {
        // The short array's text differs from the others'.
        norva_log_error() << class_name_ << "::operator[]"
                          << (sizeof(T) == 2 ? ": outside of bounds of array, returning junk."
                                             : ": outside of bounds of array.")
                          << norva_log_eol;
        return junk_;
    }
    // Reached after a failed resize: count_ still holds the requested number, so the index passes
    // the range check although there is no block.
    if (!data_) {
        norva_log_error() << class_name_ << "::operator[]" << ": no data in array, returning junk." << norva_log_eol;
        return junk_;
    }
    return data_[index];
}

// The header declares these four extern, so their member code is generated here; a further element
// type needs a line in both places.
template class dicom_number_array_class<uint16_t>;
template class dicom_number_array_class<uint32_t>;
template class dicom_number_array_class<float>;
template class dicom_number_array_class<double>;

dicom_short_array_class::dicom_short_array_class(int32_t byte_order)
    : dicom_number_array_class("dicom_short_array_class", byte_order) {}
dicom_short_array_class::dicom_short_array_class(uint32_t count, int32_t byte_order)
    : dicom_short_array_class(byte_order) {
    // A constructor cannot return the result, so a failure shows only as data() being null for a
    // non-zero count.
    resize(count);
}

dicom_long_array_class::dicom_long_array_class(int32_t byte_order)
    : dicom_number_array_class("dicom_long_array_class", byte_order) {}
dicom_long_array_class::dicom_long_array_class(uint32_t count, int32_t byte_order)
    : dicom_long_array_class(byte_order) {
    resize(count);
}

dicom_float_array_class::dicom_float_array_class(int32_t byte_order)
    : dicom_number_array_class("dicom_float_array_class", byte_order) {}
dicom_float_array_class::dicom_float_array_class(uint32_t count, int32_t byte_order)
    : dicom_float_array_class(byte_order) {
    resize(count);
}

dicom_double_array_class::dicom_double_array_class(int32_t byte_order)
    : dicom_number_array_class("dicom_double_array_class", byte_order) {}
dicom_double_array_class::dicom_double_array_class(uint32_t count, int32_t byte_order)
    : dicom_double_array_class(byte_order) {
    resize(count);
}
