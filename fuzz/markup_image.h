// The image the markup targets draw on, from the input: its size, pixel
// spacing (and so its aspect), rescale and kind (CT, other, optical
// density), optionally a Pixel Aspect Ratio text of the input's characters,
// 12 of 16 bits stored, its pixels from the input's remaining bytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/dicom_file_writer.h"
#include "fuzz/fuzz_take.h"

// Turns a run of input bytes into a complete DICOM file held in memory. The constructor draws its
// parameters in a fixed order, writes them into a group 0002 meta list and a data set, and joins
// both into file at the end. Each parameter draw moves the caller's p and left forward, but the
// pixels only read the bytes still left, so the caller can draw those same bytes again afterwards.
struct rq_fuzz_markup_image {
    uint32_t rows = 0, columns = 0;
    const char* sop_class = nullptr;
    const char* modality = nullptr;
    std::string file;

    rq_fuzz_markup_image(const uint8_t*& p, size_t& left, const std::string& uid, bool with_aspect_text) {
        auto byte = [&]() { return rq_fuzz_take<uint8_t>(p, left); };
        // The remainder plus one gives 1 to 96: byte 95 gives 96 and byte 96 gives 1 again. The
        // image is therefore never empty, and its pixels take at most 96 * 96 * 2 = 18432 bytes.
        rows = byte() % 96 + 1;
        columns = byte() % 96 + 1;
        const uint8_t spacing_x = byte(), spacing_y = byte();
        const int16_t intercept = rq_fuzz_take<int16_t>(p, left);
        const uint8_t slope = byte();
        const uint8_t kind = byte() % 3;
        static const char* const classes[] = {"1.2.840.10008.5.1.4.1.1.2", "1.2.840.10008.5.1.4.1.1.7",
                                              "1.2.840.10008.5.1.4.1.1.7"};
        // Kinds 1 and 2 share a class and modality; they differ only in the "OD" rescale type
        // written for kind 2.
        sop_class = classes[kind];
        modality = kind == 0 ? "CT" : "OT";
        rq_dicom_file_writer meta, set;
        // The length is given because the value starts with a zero byte, which would end a plain C
        // string at once.
        meta.element(0x0002, 0x0001, "OB", std::string("\0\1", 2));
        meta.element(0x0002, 0x0002, "UI", sop_class);
        meta.element(0x0002, 0x0003, "UI", uid);
        meta.element(0x0002, 0x0010, "UI", "1.2.840.10008.1.2.1");
        set.element(0x0008, 0x0016, "UI", sop_class);
        set.element(0x0008, 0x0018, "UI", uid);
        set.element(0x0008, 0x0060, "CS", modality);
        set.us(0x0028, 0x0002, 1);
        set.element(0x0028, 0x0004, "CS", "MONOCHROME2");
        set.us(0x0028, 0x0010, rows);
        set.us(0x0028, 0x0011, columns);
        // A zero in either byte leaves the spacing out altogether. Row spacing goes first:
        // spacing_y 64 and spacing_x 128 give "1.000000\2.000000".
        if (spacing_x && spacing_y)
            set.element(0x0028, 0x0030, "DS",
                        std::to_string(spacing_y / 64.0) + "\\" + std::to_string(spacing_x / 64.0));
        if (with_aspect_text) {
            // The literal holds two backslashes, so the value separator comes up twice as often as
            // any other character.
            static const char alphabet[] = "0123456789\\\\.-+eEnaif ";
            std::string ratio;
            const size_t n = byte() % 12;
            for (size_t i = 0; i < n; ++i) ratio.push_back(alphabet[byte() % (sizeof alphabet - 1)]);
            if (!ratio.empty()) set.element(0x0028, 0x0034, "IS", ratio);
        }
        set.us(0x0028, 0x0100, 16);
        set.us(0x0028, 0x0101, 12);
        set.us(0x0028, 0x0102, 11);
        set.us(0x0028, 0x0103, 0);
        set.element(0x0028, 0x1052, "DS", std::to_string(intercept));
        // The added sixteenth keeps the slope above zero: byte 0 gives 0.0625 and byte 255 gives
        // 16.
        set.element(0x0028, 0x1053, "DS", std::to_string(slope / 16.0 + 0.0625));
        if (kind == 2) set.element(0x0028, 0x1054, "LO", "OD");
        std::string pixels(static_cast<size_t>(rows) * columns * 2, '\0');
        // Even positions are low bytes and odd ones high bytes cut to four bits, so no value
        // passes 4095: bytes 0xAB, 0xCD give 0xDAB. A short remainder repeats, and an empty one
        // gives zeros.
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<char>((left ? p[i % left] : 0) & ((i & 1) ? 0x0F : 0xFF));
        set.element(0x7FE0, 0x0010, "OW", pixels);
        file = rq_dicom_part10(meta, set);
    }
};
