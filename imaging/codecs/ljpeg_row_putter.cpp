// Lossless JPEG decoder: decoded rows of 16-bit samples into output bytes.
#include <cstring>

#include "imaging/codecs/ljpeg_decoder.h"

row_putter::row_putter() : kind(0), point_transform(0), samples_per_row(0), plane_size(0) {}

row_putter::~row_putter() = default;

// Writes `samples` samples of Bytes bytes each through write(out, sample).
template <int Bytes, class Writer>
int32_t row_putter::put(const uint16_t* row, int32_t samples, Writer write) {
    // A negative count becomes an empty row. Left negative, needed would pass the room check and
    // move the cursor backwards.
    if (samples < 0) samples = 0;
    int64_t needed = static_cast<int64_t>(samples) * Bytes;
    // Refusal comes before any change: a row that does not fit whole returns -1 with cursor, count
    // and output as they were.
    if (!output_cursor || output_remaining < needed) return -1;
    // out keeps the start of the row while cursor and count move on by the whole row: 100 samples
    // of 2 bytes move both by 200.
    uint8_t* out = output_cursor;
    output_remaining -= static_cast<int32_t>(needed);
    output_cursor += needed;
    for (int32_t i = 0; i < samples; ++i, out += Bytes) write(out, row[i]);
    return 0;
}

namespace {

template <int Bytes>
inline void store(uint8_t* o, uint32_t v) {
    if (Bytes == 1) {
        o[0] = static_cast<uint8_t>(v);
    } else {
        // Two-byte samples keep their low 16 bits and go out in the host's byte order, through
        // memcpy because o need not be aligned for uint16_t.
        const uint16_t s = static_cast<uint16_t>(v);
        std::memcpy(o, &s, 2);
    }
}

}  // namespace

// Splits one row of interleaved triples into three planes. samples_per_row counts pixels here, so
// row must hold three times as many samples; plane_size is the distance between planes in bytes.
template <int Bytes>
int32_t row_putter::put_descrambled(const uint16_t* row, int32_t shift) {
    const int32_t x = samples_per_row < 0 ? 0 : samples_per_row;
    const int64_t bytes = static_cast<int64_t>(x) * Bytes;
    if (!output_cursor || output_remaining < bytes) return -1;
    // Planes 1 and 2 lie beyond the remaining count, which follows plane 0 only.
    if (static_cast<int64_t>(output_cursor - output_buffer) + 2 * static_cast<int64_t>(plane_size) + bytes >
        output_size)
        return -1;
    // The same position in each plane. With plane_size 100, a cursor 20 bytes into the buffer and
    // 10 one-byte pixels, the planes are written from 20, 120 and 220, and output_size must be at
    // least 230.
    uint8_t* p0 = output_cursor;
    uint8_t* p1 = p0 + plane_size;
    uint8_t* p2 = p1 + plane_size;
    output_remaining -= static_cast<int32_t>(bytes);
    output_cursor += bytes;
    for (int32_t i = 0; i < x; ++i) {
        store<Bytes>(p0 + i * Bytes, static_cast<uint32_t>(row[3 * i]) << shift);
        store<Bytes>(p1 + i * Bytes, static_cast<uint32_t>(row[3 * i + 1]) << shift);
        store<Bytes>(p2 + i * Bytes, static_cast<uint32_t>(row[3 * i + 2]) << shift);
    }
    return 0;
}

int32_t row_putter::put_row(const uint16_t* row) {
    const int32_t x = samples_per_row;
    const int32_t pt = point_transform;
    switch (kind) {
        case BYTE_ROWPUTTER:
            return put<1>(row, x, [](uint8_t* o, uint16_t s) { o[0] = static_cast<uint8_t>(s); });
        case BYTE_ROWPUTTER_PT:
            // The cast keeps the low byte of the shifted value: sample 0x13 with pt 2 becomes
            // 0x4C.
            return put<1>(row, x, [pt](uint8_t* o, uint16_t s) { o[0] = static_cast<uint8_t>(s << pt); });
        case SHORT_ROWPUTTER:
            return put<2>(row, x, [](uint8_t* o, uint16_t s) { std::memcpy(o, &s, 2); });
        case SHORT_ROWPUTTER_PT:
            return put<2>(row, x, [pt](uint8_t* o, uint16_t s) {
                uint16_t v = static_cast<uint16_t>(s << pt);
                std::memcpy(o, &v, 2);
            });
        case SHORT_LITTLE_ROWPUTTER:
            return put<2>(row, x, [](uint8_t* o, uint16_t s) {
                // Picking the bytes out by shifts puts the low one first on every host, unlike the
                // memcpy kinds above.
                o[0] = static_cast<uint8_t>(s);
                o[1] = static_cast<uint8_t>(s >> 8);
            });
        case SHORT_LITTLE_ROWPUTTER_PT:
            return put<2>(row, x, [pt](uint8_t* o, uint16_t s) {
                uint32_t v = static_cast<uint32_t>(s) << pt;
                o[0] = static_cast<uint8_t>(v);
                o[1] = static_cast<uint8_t>(v >> 8);
            });
        case SHORT_BIG_ROWPUTTER:
            return put<2>(row, x, [](uint8_t* o, uint16_t s) {
                o[0] = static_cast<uint8_t>(s >> 8);
                o[1] = static_cast<uint8_t>(s);
            });
        case SHORT_BIG_ROWPUTTER_PT:
            return put<2>(row, x, [pt](uint8_t* o, uint16_t s) {
                // Bits shifted past the sixteenth are dropped by the two casts: 0x1234 with pt 4
                // gives 0x12340, stored as the bytes 23 40.
                uint32_t v = static_cast<uint32_t>(s) << pt;
                o[0] = static_cast<uint8_t>(v >> 8);
                o[1] = static_cast<uint8_t>(v);
            });
        case RGB_ROWPUTTER:
        case RGB_ROWPUTTER_PT: {
            const int32_t shift = kind == RGB_ROWPUTTER_PT ? pt : 0;
            // The triples stay interleaved here, so x pixels take 3 * x samples and as many output
            // bytes.
            return put<1>(row, x < 0 ? 0 : 3 * x, [shift](uint8_t* o, uint16_t s) { o[0] = static_cast<uint8_t>(s << shift); });
        }
        case RGB_DESCRAMBLER_ROWPUTTER:
            return put_descrambled<1>(row, 0);
        case RGB_DESCRAMBLER_ROWPUTTER_PT:
            return put_descrambled<1>(row, pt);
        case RGB16_ROWPUTTER:
        case RGB16_ROWPUTTER_PT: {
            const int32_t shift = kind == RGB16_ROWPUTTER_PT ? pt : 0;
            return put<2>(row, x < 0 ? 0 : 3 * x,
                          [shift](uint8_t* o, uint16_t s) { store<2>(o, static_cast<uint32_t>(s) << shift); });
        }
        case RGB16_DESCRAMBLER_ROWPUTTER:
            return put_descrambled<2>(row, 0);
        case RGB16_DESCRAMBLER_ROWPUTTER_PT:
            return put_descrambled<2>(row, pt);
        default:
            // An unknown kind fails without touching the output or the cursor.
            return -1;
    }
}
