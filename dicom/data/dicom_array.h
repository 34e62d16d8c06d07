// Growable arrays that carry multi-valued element values and pixel data
// between data objects and their users. Every index is checked: an invalid
// one is logged and yields the array's own junk element, never a neighbour.
#pragma once
#include <cstdint>

#include "base/norva_byte_order.h"
#include "base/norva_memory.h"
#include "base/norva_refable.h"

class dicom_char_array_class : public norva_refable_class {
public:
    dicom_char_array_class();
    explicit dicom_char_array_class(uint32_t size);
    ~dicom_char_array_class();
    dicom_char_array_class(const dicom_char_array_class&) = delete;
    dicom_char_array_class& operator=(const dicom_char_array_class&) = delete;

    // While the array is empty, switches it to committed pages for good
    // (large pixel data); otherwise does nothing.
    void use_mapped_memory();
    // Grows or shrinks to n bytes, keeping the first bytes; 0 or -1 (the
    // array is then empty).
    int resize(uint32_t n);
    int assign(const void* source, uint32_t n);
    // The array ends right after the copied bytes, also when it was longer.
    int assign_at(const void* source, uint32_t count, uint32_t position);
    unsigned char& operator[](int64_t index);

    uint32_t size() const { return size_; }
    uint32_t length() const { return length_; }
    unsigned char* data() { return data_; }
    const unsigned char* data() const { return data_; }
    // Whether the bytes sit in a heap block rather than inline.
    bool on_heap() const { return !mapped_ && data_ != nullptr && data_ != inline_; }
    bool is_mapped() const { return mapped_ != 0; }

private:
    static const uint32_t k_inline = 8;
    int resize_mapped(uint32_t n);

    uint32_t size_;
    uint32_t length_;
    unsigned char* data_;
    norva_ref_ptr<mmap_storage_class> memory_;
    int32_t mapped_;
    unsigned char inline_[k_inline];
    unsigned char junk_;
};

// The numeric arrays: elements in the byte order they were stored with
// (1 big endian, 2 little endian; 3 asks for the host order). The arrays
// never swap; the values that fill and read them do.
template <class T>
class dicom_number_array_class : public norva_refable_class {
public:
    typedef T element_type;
    ~dicom_number_array_class();
    dicom_number_array_class(const dicom_number_array_class&) = delete;
    dicom_number_array_class& operator=(const dicom_number_array_class&) = delete;

    // The count changes even when the block cannot be had; then there is no
    // data and every index yields the junk element.
    int resize(uint32_t count);
    // count elements from source (which need not be aligned).
    int assign(const void* source, uint32_t count);
    T& operator[](int64_t index);

    uint32_t count() const { return count_; }
    uint32_t byte_size() const { return byte_size_; }
    T* data() { return data_; }
    const T* data() const { return data_; }
    int32_t get_byte_order() const { return byte_order_; }
    void set_byte_order(int32_t order) { byte_order_ = order == 3 ? norva_host_byte_order : order; }

protected:
    dicom_number_array_class(const char* class_name, int32_t byte_order);
    void use_mapped_memory() {
        if (!data_) mapped_ = 1;
    }

private:
    const char* class_name_;
    norva_ref_ptr<mmap_storage_class> memory_;
    int32_t mapped_;
    uint32_t byte_size_;
    uint32_t count_;
    T* data_;
    T junk_;
    int32_t byte_order_;
};

class dicom_short_array_class : public dicom_number_array_class<uint16_t> {
public:
    explicit dicom_short_array_class(int32_t byte_order = 3);
    dicom_short_array_class(uint32_t count, int32_t byte_order);
    using dicom_number_array_class::use_mapped_memory;
};

class dicom_long_array_class : public dicom_number_array_class<uint32_t> {
public:
    explicit dicom_long_array_class(int32_t byte_order = 3);
    dicom_long_array_class(uint32_t count, int32_t byte_order);
};

class dicom_float_array_class : public dicom_number_array_class<float> {
public:
    explicit dicom_float_array_class(int32_t byte_order = 3);
    dicom_float_array_class(uint32_t count, int32_t byte_order);
};

class dicom_double_array_class : public dicom_number_array_class<double> {
public:
    explicit dicom_double_array_class(int32_t byte_order = 3);
    dicom_double_array_class(uint32_t count, int32_t byte_order);
};

extern template class dicom_number_array_class<uint16_t>;
extern template class dicom_number_array_class<uint32_t>;
extern template class dicom_number_array_class<float>;
extern template class dicom_number_array_class<double>;
