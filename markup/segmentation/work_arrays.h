// Two-dimensional work arrays: one block of rows x columns elements and a
// table of row starts, each held by a memory object of the caller's, so that
// element (column c, row r) is table[r][c] and row 0 starts the block.
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/norva_memory.h"

// Writes rows entries into table: the block's address, then each entry one
// row (columns x element_size bytes) after the one before.
void fill_row_table(void** table, void* block, int32_t rows, int32_t columns, size_t element_size);

// Each obtains the block (rows x columns elements, not cleared) in block and
// its row table in table and hands out the table: null (logged) for a size
// below 1, a block past 32 bits, or memory the heap refuses.
int8_t** make_2d_array_int8(malloc_memory_class& block, malloc_memory_class& table, int32_t rows, int32_t columns);
double** make_2d_array_double(malloc_memory_class& block, malloc_memory_class& table, int32_t rows, int32_t columns);
int32_t** make_2d_array_int32(malloc_memory_class& block, malloc_memory_class& table, int32_t rows, int32_t columns);
int16_t** make_2d_array_int16(malloc_memory_class& block, malloc_memory_class& table, int32_t rows, int32_t columns);
uint16_t** make_2d_array_uint16(malloc_memory_class& block, malloc_memory_class& table, int32_t rows,
                                int32_t columns);
uint8_t** make_2d_array_uint8(malloc_memory_class& block, malloc_memory_class& table, int32_t rows, int32_t columns);

// The samples of the four pixel types the pasting and the segmentation
// read: 0 signed 16-bit, 1 unsigned 16-bit, 2 signed 8-bit, 3 unsigned 8-bit.
enum {
    WORK_PIXEL_INT16 = 0,
    WORK_PIXEL_UINT16 = 1,
    WORK_PIXEL_INT8 = 2,
    WORK_PIXEL_UINT8 = 3,
};
// Bytes of one sample of a pixel type; 0 for a type not listed.
size_t work_pixel_size(int32_t pixel_type);
// The work array of a pixel type (its table as void*, the caller casts it
// back to the type's): null (logged) as the make operations, also for a type
// not listed.
void* make_2d_array_of_type(int32_t pixel_type, malloc_memory_class& block, malloc_memory_class& table,
                            int32_t rows, int32_t columns);
