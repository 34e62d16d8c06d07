/*
 * Serves reads at an offset from a file or from memory. Arguments are checked first, and a
 * released source gives -1. The file source fixes its start and size when made, while the memory
 * source asks its object each time.
 */
#include "imaging/pixels/is_data_source.h"

#include <cstdio>
#include <cstring>

is_file_data_source_class::is_file_data_source_class(norva_file_class* file)
    : file_(file), size_(0), start_offset_(0) {
    if (!file_) return;
    const int64_t here = file_->lseek(0, SEEK_CUR);
    // A failed or zero position counts as the start of the file.
    start_offset_ = here > 0 ? here : 0;
    const int64_t left = file_->get_size() - start_offset_;
    // Offsets are 32-bit: bytes past that range cannot be asked for.
    size_ = left <= 0 ? 0 : left > INT32_MAX ? INT32_MAX : static_cast<int32_t>(left);
}

is_file_data_source_class::~is_file_data_source_class() = default;

void is_file_data_source_class::release_source() {
    file_ = nullptr;
    size_ = 0;
}

int32_t is_file_data_source_class::read(int32_t offset, int32_t count, void* destination) {
    if (!file_ || offset < 0 || count < 0 || !destination) return -1;
    // Seeks before each read, as another user may have moved the shared position.
    const int64_t wanted = start_offset_ + offset;
    if (file_->lseek(wanted, SEEK_SET) != wanted) return -1;
    const int32_t got = file_->read(destination, count);
    return got < 0 ? -1 : got;
}

is_memory_data_source_class::is_memory_data_source_class(base_memory_class* memory) : memory_(memory) {}

int32_t is_memory_data_source_class::size() {
    if (!is_open()) return 0;
    const uint32_t n = memory_->size();
    return n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
}

int32_t is_memory_data_source_class::read(int32_t offset, int32_t count, void* destination) {
    if (!is_open() || offset < 0 || count < 0 || !destination) return -1;
    const int32_t n = size();
    // An offset equal to the size is allowed and reads 0 bytes; with 10 bytes, offset 8 and count
    // 5 give 2.
    if (offset > n) return -1;
    const int32_t take = count < n - offset ? count : n - offset;
    std::memcpy(destination, static_cast<const uint8_t*>(memory_->data()) + offset, static_cast<size_t>(take));
    return take;
}
