/*
 * Builds two-dimensional arrays from two allocations: one contiguous block for the elements and
 * one table of row pointers into it. The typed functions differ only in the element size and the
 * log name they hand to make_2d_array, which checks the sizes, allocates both parts and lets
 * fill_row_table link them. The returned table lives in the caller's table object and points into
 * the caller's block object, so both must outlive every use of the array.
 */
#include "markup/segmentation/work_arrays.h"

#include <cstdint>

#include "base/norva_log.h"

void fill_row_table(void** table, void* block, int32_t rows, int32_t columns, size_t element_size) {
    const size_t row_bytes = static_cast<size_t>(columns) * element_size;
    uint8_t* row = static_cast<uint8_t*>(block);
    // Each entry lies one row after the last: 3 columns of 2-byte elements put the rows at offsets
    // 0, 6 and 12. A row count of 0 writes nothing.
    for (int32_t r = 0; r < rows; ++r, row += row_bytes) table[r] = row;
}

namespace {

void** make_2d_array(malloc_memory_class& block, malloc_memory_class& table, int32_t rows, int32_t columns,
                     size_t element_size, const char* name) {
    // Refused before either memory object is touched, so both keep what they held.
    if (rows < 1 || columns < 1) {
        norva_log_error() << name << ": no array of " << rows << " rows and " << columns << " columns"
                          << norva_log_eol;
        return nullptr;
    }
    // The sizes are computed in 64 bits because the allocator takes 32. For doubles the element
    // product alone could pass 64 bits, but only with more than 2^30 rows, and then table_bytes is
    // already over the limit; the two tests below therefore belong together.
    const uint64_t bytes = static_cast<uint64_t>(rows) * static_cast<uint64_t>(columns) * element_size;
    const uint64_t table_bytes = static_cast<uint64_t>(rows) * sizeof(void*);
    if (bytes > UINT32_MAX || table_bytes > UINT32_MAX) {
        norva_log_error() << name << ": " << rows << " rows of " << columns
                          << " elements pass what one block holds" << norva_log_eol;
        return nullptr;
    }
    void* data = block.malloc(static_cast<uint32_t>(bytes));
    void** rows_table = data ? static_cast<void**>(table.malloc(static_cast<uint32_t>(table_bytes))) : nullptr;
    if (!rows_table) {
        // Reached when either allocation fails. Without this, a refused table would leave the
        // caller holding a block that no row pointer leads to.
        block.free_guts();
        norva_log_error() << name << ": no memory for " << rows << " rows of " << columns << " elements"
                          << norva_log_eol;
        return nullptr;
    }
    fill_row_table(rows_table, data, rows, columns, element_size);
    return rows_table;
}

}  // namespace

// The table is written as void* and read as T*: every object pointer has the
// same representation here, and the compilers give all pointers one alias set.
int8_t** make_2d_array_int8(malloc_memory_class& block, malloc_memory_class& table, int32_t rows, int32_t columns) {
    return reinterpret_cast<int8_t**>(
        make_2d_array(block, table, rows, columns, sizeof(int8_t), "make_2d_array_int8"));
}

double** make_2d_array_double(malloc_memory_class& block, malloc_memory_class& table, int32_t rows, int32_t columns) {
    return reinterpret_cast<double**>(
        make_2d_array(block, table, rows, columns, sizeof(double), "make_2d_array_double"));
}

int32_t** make_2d_array_int32(malloc_memory_class& block, malloc_memory_class& table, int32_t rows, int32_t columns) {
    return reinterpret_cast<int32_t**>(
        make_2d_array(block, table, rows, columns, sizeof(int32_t), "make_2d_array_int32"));
}

int16_t** make_2d_array_int16(malloc_memory_class& block, malloc_memory_class& table, int32_t rows, int32_t columns) {
    return reinterpret_cast<int16_t**>(
        make_2d_array(block, table, rows, columns, sizeof(int16_t), "make_2d_array_int16"));
}

uint16_t** make_2d_array_uint16(malloc_memory_class& block, malloc_memory_class& table, int32_t rows,
                                int32_t columns) {
    return reinterpret_cast<uint16_t**>(
        make_2d_array(block, table, rows, columns, sizeof(uint16_t), "make_2d_array_uint16"));
}

uint8_t** make_2d_array_uint8(malloc_memory_class& block, malloc_memory_class& table, int32_t rows, int32_t columns) {
    return reinterpret_cast<uint8_t**>(
        make_2d_array(block, table, rows, columns, sizeof(uint8_t), "make_2d_array_uint8"));
}

size_t work_pixel_size(int32_t pixel_type) {
    switch (pixel_type) {
        case WORK_PIXEL_INT16:
        // Only the width counts here, so signed and unsigned samples share a case.
        case WORK_PIXEL_UINT16: return 2;
        case WORK_PIXEL_INT8:
        case WORK_PIXEL_UINT8: return 1;
        default: return 0;
    }
}

void* make_2d_array_of_type(int32_t pixel_type, malloc_memory_class& block, malloc_memory_class& table,
                            int32_t rows, int32_t columns) {
    switch (pixel_type) {
        case WORK_PIXEL_INT16: return make_2d_array_int16(block, table, rows, columns);
        case WORK_PIXEL_UINT16: return make_2d_array_uint16(block, table, rows, columns);
        case WORK_PIXEL_INT8: return make_2d_array_int8(block, table, rows, columns);
        case WORK_PIXEL_UINT8: return make_2d_array_uint8(block, table, rows, columns);
        default:
            // Logged here because no typed function runs for an unlisted type; refused sizes and
            // failed allocations are logged by make_2d_array.
            norva_log_error() << "make_2d_array_of_type: no pixel type " << pixel_type << norva_log_eol;
            return nullptr;
    }
}
