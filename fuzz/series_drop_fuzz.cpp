// A series drop's inputs from the bytes: the drag text (any bytes, any
// length) read against random screen and cell counts, the third of a cell
// a point falls in over random extents, the link window's stored data and
// its place at the pointer, and the DICOM edit values through their
// checks. Every answer must be a refusal or lie in its range.
#include "fuzz/fuzz_quiet.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "display/widgets/widget_image.h"
#include "fuzz/fuzz_take.h"
#include "tools/dialogs/dicom_edit_dialog.h"
#include "tools/dialogs/series_link_dialog_nt.h"
#include "tools/dialogs/series_rearrange_dialog_nt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    const uint8_t* p = data;
    size_t left = size;
    const int32_t limits[3] = {rq_fuzz_take<uint8_t>(p, left) % 5, rq_fuzz_take<uint16_t>(p, left),
                               rq_fuzz_take<uint16_t>(p, left)};
    const int32_t coordinate = rq_fuzz_take<int32_t>(p, left);
    const int32_t extent = rq_fuzz_take<int32_t>(p, left);
    const int32_t place[6] = {rq_fuzz_take<int16_t>(p, left), rq_fuzz_take<int16_t>(p, left),
                              rq_fuzz_take<uint16_t>(p, left), rq_fuzz_take<uint16_t>(p, left),
                              rq_fuzz_take<uint16_t>(p, left), rq_fuzz_take<uint16_t>(p, left)};
    const std::string text(reinterpret_cast<const char*>(p), left);

    int32_t fields[3] = {-1, -1, -1};
    if (parse_series_drop_text(text.c_str(), limits, fields))
        for (int i = 0; i < 3; ++i)
            if (fields[i] < 0 || fields[i] >= limits[i]) __builtin_trap();

    const int32_t side = widget_insert_side(coordinate, extent);
    if (side < -1 || side > 1) __builtin_trap();

    const int32_t value = series_link_value_of_data(text.c_str());
    if (value < 0 || value > 15) __builtin_trap();
    int32_t x = 0, y = 0, w = 0, h = 0;
    series_link_place(place[0], place[1], place[2], place[3], place[4], place[5], x, y, w, h);
    if (w > place[4] || h > place[5] || x + w > place[4] || y + h > place[5]) __builtin_trap();
    if ((place[2] <= place[4] && x < 0) || (place[3] <= place[5] && y < 0)) __builtin_trap();

    // A value the checks take fits its column.
    const size_t length = std::strlen(text.c_str());
    if (dicom_edit_decimal_ok(text.c_str()) && length > 16) __builtin_trap();
    if (dicom_edit_integer_ok(text.c_str()) && length > 12) __builtin_trap();
    if (dicom_edit_technician_ok(text.c_str()) && length > 255) __builtin_trap();
    return 0;
}
