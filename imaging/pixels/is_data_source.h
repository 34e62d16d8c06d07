// Random access by byte offset to the bytes of an image's pixel data, from an
// open file positioned at them or from memory, for readers that pull bytes
// where they need them.
#pragma once
#include <cstdint>

#include "base/norva_file.h"
#include "base/norva_memory.h"
#include "base/norva_refable.h"

class is_data_source_class : public norva_trefable_class {
public:
    ~is_data_source_class() override = default;

    // Lets go of the underlying data; the source reads nothing afterwards.
    virtual void release_source() = 0;
    // Bytes read into destination, or -1.
    virtual int32_t read(int32_t offset, int32_t count, void* destination) = 0;
    virtual int32_t size() = 0;
    virtual int32_t is_open() = 0;
};

// Over an open file, from the position it has when the source is made. One
// reader at a time: the file position is shared.
class is_file_data_source_class : public is_data_source_class {
public:
    explicit is_file_data_source_class(norva_file_class* file);
    ~is_file_data_source_class() override;

    void release_source() override;
    int32_t read(int32_t offset, int32_t count, void* destination) override;
    int32_t size() override { return size_; }
    int32_t is_open() override { return file_ ? 1 : 0; }

    int64_t start_offset() const { return start_offset_; }

private:
    norva_ref_ptr<norva_file_class> file_;
    int32_t size_;
    int64_t start_offset_;
};

// Over a memory object that already holds the bytes (a transient pixel
// source); a reference is taken.
class is_memory_data_source_class : public is_data_source_class {
public:
    explicit is_memory_data_source_class(base_memory_class* memory);
    ~is_memory_data_source_class() override = default;

    void release_source() override { memory_ = nullptr; }
    int32_t read(int32_t offset, int32_t count, void* destination) override;
    int32_t size() override;
    int32_t is_open() override { return memory_ && memory_->data() ? 1 : 0; }

private:
    norva_ref_ptr<base_memory_class> memory_;
};
