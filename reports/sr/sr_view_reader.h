// The viewable form of a report read straight into its data set's bytes,
// as the station's own viewable_to_raw.xsl and the raw form's reading make
// them: one pass over the text into a small tree, one walk of the tree
// into implicit VR little endian elements in tag order. It takes only text
// it knows to be well-formed and a report whose reading would write no
// line: anything else (markup it does not read, a refusal, a skipped or
// repeated element, a value with elements inside) is left to the parser
// and the stylesheet, which give the data set or the failure as before.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class sr_view_reader {
public:
    // The stylesheet's rows ("0008 0005 CS") and item names, by element
    // name; the maps must outlive the reader, whose names view their keys.
    void set_tables(const std::unordered_map<std::string, std::string>& rows,
                    const std::unordered_map<std::string, std::string>& items);

    // True with the data set's encoded elements in out; false for a text
    // it leaves to the general reading.
    bool read(std::string_view text, std::vector<unsigned char>& out);

    // What a viewable element is to the raw form.
    enum class kind : uint8_t { skipped, item, attribute, refused };
    // The representations the raw reading tells apart.
    enum class vr : uint8_t { none, sq, unknown, fd, fl, long32, short16, uid, text };

private:
    struct element {
        std::string_view name, text, group, element, vr;
        int32_t first = -1, last = -1, next = -1;
        bool has_group = false, has_element = false, has_vr = false, children = false;
    };
    struct row {
        bool item = false, thumbnail = false, named = false;
        // The table's attribute: refused when its numbers name no element.
        kind of = kind::skipped;
        uint32_t tag = 0;
        vr code = vr::none;
    };
    struct entry {
        uint32_t tag;
        size_t begin, end;
    };

    bool parse(std::string_view text);
    bool level(int32_t parent, int depth);
    // A child of a data set or sequence: its kind, tag and representation.
    kind classify(const element& e, uint32_t& tag, vr& code) const;

    // The table's names differ in their length and ends: a hash of those
    // alone is enough, and far cheaper than one of every byte.
    struct name_hash {
        size_t operator()(std::string_view name) const;
    };
    std::unordered_map<std::string_view, row, name_hash> rows_;
    std::vector<element> elements_;
    std::string decoded_;
    std::vector<unsigned char>* out_ = nullptr;
    // One list of elements per nesting level, kept from one report to the next.
    std::vector<std::vector<entry>> entries_;
    std::vector<unsigned char> sorted_;
};
