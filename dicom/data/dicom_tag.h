// DICOM tags: the (group, element) pair and the four kinds that tell typed
// get and set operations which attributes they may be handed.
#pragma once
#include <cstdint>

// Moves a curve (50xx) or overlay (60xx) group to its repetition n (taken
// modulo 128); every other group comes back unchanged.
constexpr uint16_t dicom_repeating_group(uint16_t group, int32_t n) {
    const uint16_t h = static_cast<uint16_t>(group & 0xFF00);
    if (h != 0x5000 && h != 0x6000) return group;
    return static_cast<uint16_t>((group & 0xFF01) + ((2u * static_cast<uint32_t>(n)) & 0x00FEu));
}

class dicom_tag_class {
public:
    constexpr dicom_tag_class() : group_(0), element_(0) {}
    constexpr dicom_tag_class(uint16_t group, uint16_t element) : group_(group), element_(element) {}
    constexpr explicit dicom_tag_class(uint32_t tag_number)
        : group_(static_cast<uint16_t>(tag_number >> 16)), element_(static_cast<uint16_t>(tag_number & 0xFFFFu)) {}

    void set(uint32_t tag_number) {
        group_ = static_cast<uint16_t>(tag_number >> 16);
        element_ = static_cast<uint16_t>(tag_number & 0xFFFFu);
    }
    void set(uint16_t group, uint16_t element) {
        group_ = group;
        element_ = element;
    }

    constexpr uint32_t get_value() const { return (static_cast<uint32_t>(group_) << 16) | element_; }
    constexpr uint16_t get_group() const { return group_; }
    constexpr uint16_t get_element() const { return element_; }

    constexpr bool operator==(const dicom_tag_class& o) const { return get_value() == o.get_value(); }
    constexpr bool operator!=(const dicom_tag_class& o) const { return get_value() != o.get_value(); }
    constexpr bool operator==(uint32_t tag_number) const { return get_value() == tag_number; }
    constexpr bool operator!=(uint32_t tag_number) const { return get_value() != tag_number; }

private:
    uint16_t group_;
    uint16_t element_;
};

// AT, FD, FL and the two-way representations (US or SS, OW or OB).
class dicom_binary_tag_class : public dicom_tag_class {
public:
    constexpr dicom_binary_tag_class(uint16_t group, uint16_t element) : dicom_tag_class(group, element) {}
    constexpr dicom_binary_tag_class for_repeating_group(int32_t n) const {
        return dicom_binary_tag_class(dicom_repeating_group(get_group(), n), get_element());
    }
};

// US, UL, SS, SL.
class dicom_integer_tag_class : public dicom_binary_tag_class {
public:
    constexpr dicom_integer_tag_class(uint16_t group, uint16_t element) : dicom_binary_tag_class(group, element) {}
    constexpr dicom_integer_tag_class for_repeating_group(int32_t n) const {
        return dicom_integer_tag_class(dicom_repeating_group(get_group(), n), get_element());
    }
};

// AE, AS, CS, DA, DS, DT, IS, TM, UI.
class dicom_string_tag_class : public dicom_binary_tag_class {
public:
    constexpr dicom_string_tag_class(uint16_t group, uint16_t element) : dicom_binary_tag_class(group, element) {}
    constexpr dicom_string_tag_class for_repeating_group(int32_t n) const {
        return dicom_string_tag_class(dicom_repeating_group(get_group(), n), get_element());
    }
};

// LO, LT, PN, SH, ST, UT; repetitions come back as the string kind.
class dicom_text_tag_class : public dicom_string_tag_class {
public:
    constexpr dicom_text_tag_class(uint16_t group, uint16_t element) : dicom_string_tag_class(group, element) {}
};
