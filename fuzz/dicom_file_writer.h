// The bytes of a DICOM file built element by element (explicit little
// endian), for targets that make their own small images.
#pragma once
#include <cstdint>
#include <string>

struct rq_dicom_file_writer {
    std::string bytes;
    void u16(uint32_t v) {
        bytes.push_back(static_cast<char>(v & 0xFF));
        bytes.push_back(static_cast<char>((v >> 8) & 0xFF));
    }
    void u32(uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    }
    void element(uint16_t group, uint16_t number, const char* vr, std::string value) {
        if (value.size() % 2) value.push_back(vr[0] == 'U' && vr[1] == 'I' ? '\0' : ' ');
        u16(group);
        u16(number);
        bytes.append(vr, 2);
        const bool long_form = (vr[0] == 'O' && (vr[1] == 'B' || vr[1] == 'W'));
        if (long_form) {
            u16(0);
            u32(static_cast<uint32_t>(value.size()));
        } else {
            u16(static_cast<uint32_t>(value.size()));
        }
        bytes += value;
    }
    void text(uint16_t group, uint16_t number, const char* vr, const std::string& value) {
        element(group, number, vr, value);
    }
    void us(uint16_t group, uint16_t number, uint32_t v) {
        std::string value;
        value.push_back(static_cast<char>(v & 0xFF));
        value.push_back(static_cast<char>((v >> 8) & 0xFF));
        element(group, number, "US", value);
    }
};

// A Part 10 file: preamble, "DICM", the group length, the meta group, then
// the data set.
inline std::string rq_dicom_part10(const rq_dicom_file_writer& meta, const rq_dicom_file_writer& set) {
    rq_dicom_file_writer file;
    file.bytes.assign(128, '\0');
    file.bytes += "DICM";
    const uint32_t meta_length = static_cast<uint32_t>(meta.bytes.size());
    file.element(0x0002, 0x0000, "UL", std::string(reinterpret_cast<const char*>(&meta_length), 4));
    return file.bytes + meta.bytes + set.bytes;
}
