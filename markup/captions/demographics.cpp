/*
 * Turns a sorted list of layout items into the lines of text shown in the four corners of an
 * image. build_caption walks the list once, row by row: get_group_element_text reads and formats
 * an item's attribute, the pieces are joined into a line, place_row gives the line a position and
 * the caption list receives it. Both the row counts and the walk depend on the order that add_item
 * keeps. The layout object carries its cursors from line to line, so it needs its sizes and a
 * reset before a build. Apart from this, a global cache keeps copies of layouts by name, with a
 * two-slot memo from station keys to layout name.
 */
#include "markup/captions/demographics.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/norva_log.h"
#include "dicom/data/dicom_dict.h"
#include "dicom/data/dicom_display_format.h"
#include "dicom/data/dicom_tag.h"
#include "markup/captions/caption_text.h"

caption_quadrant_cache_class caption_quadrant_cache;

namespace {

typedef norva_ref_node<demographic_layout_item_class> item_node;

demographic_layout_item_class* item_of(norva_listable_class* node) {
    return norva_ref_list_element<demographic_layout_item_class>(node);
}

// The nodes of a list in order.
template <class F>
void for_each_node(const norva_list_class& list, F f) {
    // The walk ends at a null node as well as at the sentinel, and early when f returns false,
    // which add_item uses to stop at its insertion point. The next node is read after f returns,
    // so f must not unlink or delete n.
    for (norva_listable_class* n = list.first(); n && n != list.sentinel(); n = n->next())
        if (!f(n)) return;
}

// Strict comparison by quadrant, then row rank, then column rank. Equal keys give false, so
// add_item walks past them and puts the newcomer behind the items that share its key.
bool key_greater(const demographic_layout_item_class& a, const demographic_layout_item_class& b) {
    if (a.quadrant != b.quadrant) return a.quadrant > b.quadrant;
    if (a.rowrank != b.rowrank) return a.rowrank > b.rowrank;
    return a.columnrank > b.columnrank;
}

// The row ranks of one quadrant in list order, one per distinct line.
std::vector<int32_t> row_ranks(const norva_list_class& list, int32_t quadrant) {
    // Comparing with the last rank alone is enough because the list is sorted and equal ranks of a
    // quadrant are adjacent: row ranks 10, 10, 20 give {10, 20}. The index in this vector is the
    // row number that the counting methods and build_caption use.
    std::vector<int32_t> ranks;
    for_each_node(list, [&](norva_listable_class* n) {
        const demographic_layout_item_class* item = item_of(n);
        // A first row counts even when its rank is negative.
        if (item && item->quadrant == quadrant && (ranks.empty() || item->rowrank != ranks.back()))
            ranks.push_back(item->rowrank);
        return true;
    });
    return ranks;
}

// The printf "%.4g" form of the leading number of a text; empty when there
// is none.
norva_string_class ds_convert(const norva_string_class& value) {
    const char* text = value.c_str();
    char* end = nullptr;
    // strtod stops at the first character that cannot belong to the number, so padding or further
    // values after it are dropped. If it consumes nothing, end equals text, which tells a missing
    // number from a real 0.
    const double v = std::strtod(text, &end);
    if (end == text) return norva_string_class();
    char buffer[64];
    // Four significant digits without trailing zeros: 12.3456 becomes 12.35, 0.50 becomes 0.5 and
    // 123456 becomes 1.235e+05.
    std::snprintf(buffer, sizeof buffer, "%.4g", v);
    return norva_string_class(buffer);
}

// A name that the converter rejects gives an empty text rather than the raw one. The copy is one
// longer than the length so that it includes the terminating zero.
norva_string_class pn_display(const norva_string_class& name_text) {
    // The converter rewrites its input, so it gets a copy.
    std::vector<char> copy(name_text.c_str(), name_text.c_str() + name_text.length() + 1);
    norva_string_class out;
    if (convert_dicom_name_to_format(copy.data(), out, 2, 0) != 0) return norva_string_class();
    return out;
}

// Split, offset and joining shared by every delimited value, each value
// converted for display: 0, or -1 (logged with failure) when the text cannot
// be split.
int split_values(const char* name, const norva_string_class& text, const norva_string_class& delimiter,
                 int32_t offset, norva_string_class& result, norva_string_class (*convert)(const norva_string_class&),
                 const char* failure) {
    // Without a delimiter the whole text is a single value, and offset has no effect.
    if (delimiter.empty()) {
        norva_log_debug() << name << " : not parsing : '" << text << "'" << norva_log_eol;
        result = convert(text);
        return 0;
    }
    norva_log_debug() << name << " : parsing : '" << text << "' - delimiter '" << delimiter << "'" << norva_log_eol;
    std::vector<norva_string_class> tokens;
    int32_t count = 0;
    if (split_text_by_delimiter(text, delimiter, tokens, count) != 0) {
        norva_log_error() << name << failure << text << "'" << norva_log_eol;
        return -1;
    }
    result.clear();
    // offset counts from 1 over the tokens, and empty values never become tokens, so it is not a
    // position in the raw text: with the delimiter / the text a//c and offset 2 give c. An offset
    // past the last token leaves the result empty and still returns 0.
    if (offset >= 1) {
        if (offset <= count) result = convert(tokens[static_cast<size_t>(offset - 1)]);
        return 0;
    }
    // Zero or a negative offset takes all values, with a blank after each one including the last:
    // a/b becomes "a b ". build_caption trims the end of the finished line, but a suffix added
    // after this value keeps the blank in front of it.
    for (const norva_string_class& token : tokens) {
        result += convert(token);
        result += ' ';
    }
    return 0;
}

norva_string_class same_text(const norva_string_class& text) { return text; }


}  // namespace

// ---------------------------------------------------------------- items and lists

demographic_layout_item_class::demographic_layout_item_class()
    : quadrant(0), dicom_group(0), dicom_element(0), rowrank(0), columnrank(0), offset(0) {}

demographic_layout_item_class::demographic_layout_item_class(
    int32_t quadrant_value, int32_t group, int32_t element, int32_t row_rank, int32_t column_rank,
    const norva_string_class& prefix_text, const norva_string_class& suffix_text, const norva_string_class& vr_text,
    const norva_string_class& creator_text, const norva_string_class& delimiter_text, int32_t offset_value)
    : quadrant(quadrant_value),
      dicom_group(group),
      dicom_element(element),
      rowrank(row_rank),
      columnrank(column_rank),
      prefix(prefix_text),
      suffix(suffix_text),
      dicom_vr(vr_text),
      dicom_creator(creator_text),
      delimiter(delimiter_text),
      offset(offset_value) {}

demographic_layout_list_class::~demographic_layout_list_class() {
    norva_ref_list_clear<demographic_layout_item_class>(items);
}

int demographic_layout_list_class::add_item(norva_ref_ptr<demographic_layout_item_class> item) {
    static const char name[] = "demographic_layout_list_class::add_item";
    if (!item) return -1;
    // build_caption visits quadrants 0 to 3 and takes nodes strictly in list order. An item with a
    // negative quadrant would sort first without being counted in a row, and would shift the items
    // after it into the wrong rows.
    if (item->quadrant < 0 || item->quadrant > 3) {
        norva_log_error() << name << ": ignoring item in quadrant " << item->quadrant << norva_log_eol;
        return -1;
    }
    norva_listable_class* before = nullptr;
    bool duplicate = false;
    for_each_node(items, [&](norva_listable_class* n) {
        const demographic_layout_item_class* other = item_of(n);
        if (!other) return true;
        // The first node with a greater key is the insertion point; without one the item goes to
        // the end. With row ranks 1, 2, 2, 5 in one quadrant, a new row rank 2 with the same
        // column rank stops at 5 and is linked before it.
        if (key_greater(*other, *item)) {
            before = n;
            return false;
        }
        if (other->quadrant == item->quadrant && other->rowrank == item->rowrank &&
            other->columnrank == item->columnrank)
            duplicate = true;
        return true;
    });
    // An equal key is reported but not refused: the item is still linked, and the method returns
    // 0.
    if (duplicate)
        norva_log_error() << name << ": found more than one item with rowrank of " << item->rowrank
                          << ", column rank of " << item->columnrank << " in quadrant " << item->quadrant
                          << norva_log_eol;
    item_node* node = new item_node(item.get());
    if (before)
        node->link_before(&items, before);
    else
        items.push_back(node);
    return 0;
}

int32_t demographic_layout_list_class::get_number_of_rows(int32_t quadrant) const {
    return static_cast<int32_t>(row_ranks(items, quadrant).size());
}

int32_t demographic_layout_list_class::get_number_of_items_in_row(int32_t quadrant, int32_t row) const {
    const std::vector<int32_t> ranks = row_ranks(items, quadrant);
    // row is a position among the distinct ranks, not a rank: with ranks 10, 10, 20, row 0 has two
    // items, row 1 has one, and row 10 is out of range and gives 0.
    if (row < 0 || static_cast<size_t>(row) >= ranks.size()) return 0;
    const int32_t rank = ranks[static_cast<size_t>(row)];
    int32_t n = 0;
    for_each_node(items, [&](norva_listable_class* node) {
        const demographic_layout_item_class* item = item_of(node);
        if (item && item->quadrant == quadrant && item->rowrank == rank) ++n;
        return true;
    });
    return n;
}

void demographic_layout_list_class::print() const {
    static const char name[] = "demographic_layout_list_class::print";
    norva_log_debug() << name << ": start of demographic layout list" << norva_log_eol;
    for_each_node(items, [&](norva_listable_class* n) {
        const demographic_layout_item_class* i = item_of(n);
        if (!i) return true;
        norva_log_debug() << name << ": quadrant = " << i->quadrant << ", dicom_group = "
                          << norva_itoa_hex4(static_cast<unsigned>(i->dicom_group))
                          << ", dicom_element = " << norva_itoa_hex4(static_cast<unsigned>(i->dicom_element))
                          << ", rowrank = " << i->rowrank << ", columnrank = " << i->columnrank
                          << ", prefix = " << i->prefix << ", suffix = " << i->suffix << ", delimiter = "
                          << i->delimiter << ", offset = " << i->offset << norva_log_eol;
        return true;
    });
    norva_log_debug() << name << ": end of demographic layout list" << norva_log_eol;
}

// ---------------------------------------------------------------- cache

caption_quadrant_cache_class::caption_quadrant_cache_class() : memo_counter(0) {}

caption_quadrant_cache_class::~caption_quadrant_cache_class() { clear(); }

// names and layouts are emptied together because retrieve_from_cache pairs them by index. Clearing
// the memo's layout names is what frees its slots, since find_in_memo skips a slot whose name is
// empty.
void caption_quadrant_cache_class::clear() {
    for (int i = 0; i < 2; ++i) {
        memo_institution[i].clear();
        memo_department[i].clear();
        memo_station[i].clear();
        memo_layout_name[i].clear();
    }
    memo_counter = 0;
    while (!layouts.empty()) layouts.pop_back();
    names.clear();
}

int caption_quadrant_cache_class::is_in_cache(const norva_string_class& name) const {
    for (const norva_string_class& n : names)
        if (n == name) return 1;
    return 0;
}

namespace {

// Creates a new object for each item, so the two lists share none and a changed field in one does
// not show in the other. The copies go through add_item, so they are sorted in among whatever the
// target already holds.
void copy_items(const demographic_layout_list_class& from, demographic_layout_list_class& to) {
    for_each_node(from.items, [&](norva_listable_class* n) {
        const demographic_layout_item_class* item = item_of(n);
        if (item) to.add_item(new demographic_layout_item_class(*item));
        return true;
    });
}

}  // namespace

int caption_quadrant_cache_class::add_to_cache(const norva_string_class& layout_name,
                                               const demographic_layout_list_class& layout) {
    // An empty layout counts as success but is not stored, so a later retrieve_from_cache for its
    // name still returns -1. A name that is already present is refused, and the layout stored
    // first stays.
    if (layout.get_number_of_items() == 0) return 0;
    if (is_in_cache(layout_name)) return -1;
    demographic_layout_list_class* list = new demographic_layout_list_class();
    norva_ref_ptr<demographic_layout_list_class> held(list);
    copy_items(layout, *list);
    // The two vectors must grow in step: the index of a name is the index of its layout.
    names.push_back(layout_name);
    layouts.push_back(held);
    return 0;
}

int caption_quadrant_cache_class::retrieve_from_cache(const norva_string_class& layout_name,
                                                      demographic_layout_list_class& layout) const {
    static const char name[] = "caption_quadrant_cache::retrieve_from_cache";
    for (size_t i = 0; i < names.size(); ++i) {
        if (!(names[i] == layout_name)) continue;
        if (i >= layouts.size() || !layouts[i]) {
            norva_log_error() << name << ":unable to retrieve from cache " << layout_name << norva_log_eol;
            return -1;
        }
        // The target is not cleared first. A caller that wants exactly the cached layout has to
        // pass an empty list, or the items of both are merged.
        copy_items(*layouts[i], layout);
        return 0;
    }
    return -1;
}

int caption_quadrant_cache_class::find_in_memo(const norva_string_class& institution,
                                               const norva_string_class& department,
                                               const norva_string_class& station,
                                               norva_string_class& layout_name) const {
    for (int i = 0; i < 2; ++i) {
        // An empty layout name marks an unused slot. Without this test, three empty station keys
        // would match a cleared slot and report success with no name.
        if (memo_layout_name[i].empty()) continue;
        if (memo_institution[i] == institution && memo_department[i] == department && memo_station[i] == station) {
            layout_name = memo_layout_name[i];
            return 0;
        }
    }
    return -1;
}

void caption_quadrant_cache_class::store_in_memo(const norva_string_class& institution,
                                                 const norva_string_class& department,
                                                 const norva_string_class& station,
                                                 const norva_string_class& layout_name) {
    // The slots are used in turn, 0, 1, 0 and so on, so a third store replaces the first entry
    // however recently that entry was found.
    const int i = memo_counter % 2;
    memo_institution[i] = institution;
    memo_department[i] = department;
    memo_station[i] = station;
    memo_layout_name[i] = layout_name;
    memo_counter = (memo_counter + 1) % 2;
}

// ---------------------------------------------------------------- placement

caption_layout_class::caption_layout_class()
    : margin_x(3), margin_y(10), char_width(0), line_height(0), area_width(0), area_height(0) {
    // The area is still 0 by 0 here, so the right and lower cursors start out negative, for
    // example next_x[2] = 0 - 3 = -3. They become meaningful after set_layout_sizes, or after
    // set_area_size followed by reset.
    reset();
}

void caption_layout_class::set_text_metrics(int32_t char_width_value, int32_t line_height_value) {
    char_width = char_width_value;
    line_height = line_height_value;
}

// Changes the size only. Cursors computed from the previous size stay in force until reset is
// called.
void caption_layout_class::set_area_size(int32_t width, int32_t height) {
    area_width = width;
    area_height = height;
}

void caption_layout_class::get_area_size(int32_t& width, int32_t& height) const {
    width = area_width;
    height = area_height;
}

void caption_layout_class::reset() {
    last_rank[0] = next_x[0] = next_y[0] = 0;
    // Upper corners take rising ranks, so the start value lies below the first rank, which is 1 in
    // build_caption.
    last_rank[1] = -1;
    next_x[1] = margin_x;
    next_y[1] = margin_y;
    last_rank[2] = -1;
    next_x[2] = area_width - margin_x;
    next_y[2] = margin_y;
    // Lower corners take falling ranks, so the start value must lie above the first one.
    // build_caption begins there with the number of rows, so a corner's first line is recognised
    // as new only while that number is below 500.
    last_rank[3] = 500;
    next_x[3] = margin_x;
    next_y[3] = area_height - margin_y;
    last_rank[4] = 500;
    next_x[4] = area_width - margin_x;
    next_y[4] = area_height - margin_y;
}

void caption_layout_class::set_layout_sizes(int32_t char_width_value, int32_t line_height_value, int32_t width,
                                            int32_t height) {
    // The sizes have to be stored first, because reset derives the right and lower cursors from
    // the area.
    set_text_metrics(char_width_value, line_height_value);
    set_area_size(width, height);
    reset();
}

int caption_layout_class::place_row(int32_t quadrant, int32_t length, int32_t rank, int32_t, int32_t& x,
                                    int32_t& y) {
    static const char name[] = "caption_layout_class::place_row";
    if (quadrant < 1 || quadrant > 4) {
        norva_log_error() << name << ": unknown quadrant " << quadrant << norva_log_eol;
        return -1;
    }
    const bool upper = quadrant <= 2;
    // Ranks must rise in the upper corners and fall in the lower ones. A rank that does not move
    // on in that direction is taken as more text on the current line: it gets the stored cursor,
    // and nothing advances.
    const bool new_line = upper ? rank > last_rank[quadrant] : rank < last_rank[quadrant];
    if (!new_line) {
        // Another item on the line already placed.
        x = next_x[quadrant];
        y = next_y[quadrant];
        return 0;
    }
    // The product is formed in 64 bits and then clamped, since a very long line times the
    // character width could overflow 32 bits.
    const int64_t text_end = static_cast<int64_t>(char_width) * length;
    const int32_t end_x = text_end > INT32_MAX ? INT32_MAX : text_end < INT32_MIN ? INT32_MIN
                                                                                   : static_cast<int32_t>(text_end);
    switch (quadrant) {
        case 1:
            x = margin_x;
            // The cursor moves down before it is used: with margin_y 10 and line_height 12, the
            // first line is at 22 and the second at 34.
            y = next_y[1] + line_height;
            next_y[1] = y;
            next_x[1] = end_x;
            break;
        case 2:
            x = area_width - margin_x;
            y = next_y[2] + line_height;
            next_y[2] = y;
            next_x[2] = x;
            break;
        case 3:
            x = margin_x;
            // Lines in the lower corners stack upwards. With area_height 512, margin_y 10 and
            // line_height 12 the cursor starts at 502, and the lines here come at 490, then 478.
            y = next_y[3] - line_height;
            next_y[3] = y;
            next_x[3] = end_x;
            break;
        default:
            x = area_width - margin_x;
            y = next_y[4];
            next_y[4] = next_y[4] - line_height;
            next_x[4] = x;
            break;
    }
    last_rank[quadrant] = rank;
    return 0;
}

// ---------------------------------------------------------------- values

int split_text_by_delimiter(const norva_string_class& text, const norva_string_class& delimiter,
                            std::vector<norva_string_class>& tokens, int32_t& count) {
    const char* p = text.c_str();
    const char* separators = delimiter.c_str();
    // The delimiter is a set of characters, not a string to be matched whole: with ",;" either
    // character separates. strchr also finds the terminating zero of the set, hence the separate
    // test on c.
    auto is_separator = [&](char c) { return c != 0 && std::strchr(separators, c) != nullptr; };
    while (*p) {
        while (*p && is_separator(*p)) ++p;
        if (!*p) break;
        const char* start = p;
        while (*p && !is_separator(*p)) ++p;
        norva_string_class token;
        token.assign(start, static_cast<int32_t>(p - start));
        tokens.push_back(token);
        // tokens and count are added to and not reset, so they agree only if the caller starts
        // with an empty vector and 0, as split_values does.
        ++count;
    }
    return 0;
}

int process_result_text(const norva_string_class& delimiter, int32_t offset, const norva_string_class& text,
                        norva_string_class& result) {
    static const char name[] = "process_result_text";
    // Text values are split but not converted. If the split reports failure, the whole text
    // becomes the result next to the -1, so a caller that ignores the return value, as
    // standard_value does, still has something to show.
    if (split_values(name, text, delimiter, offset, result, same_text, " : failed to parse string= '") == 0) return 0;
    result = text;
    return -1;
}

namespace {

// long long holds the full range of the signed and unsigned 16 and 32 bit values passed in, so an
// unsigned 4294967295 is not printed as a negative number.
void number_text(norva_string_class& result, long long v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%lld", v);
    result = buffer;
}

// The dictionary's VR decides how the element is read and formatted. An element that is absent or
// unreadable still returns 0 with an empty result; -1 is kept for a VR without a case below, which
// includes a failed dictionary lookup. delimiter and offset matter only for DS, PN and the four
// text VRs.
int standard_value(dicom_base_data_class& data, uint16_t group, uint16_t element, const norva_string_class& delimiter,
                   int32_t offset, norva_string_class& result, const char* date_format) {
    static const char name[] = "get_group_element_text";
    dicom_dict_class dictionary;
    dicom_vr_code vr = DICOM_VR_UNKNOWN;
    if (dictionary.get_vr(group, element, vr) != 0) vr = DICOM_VR_UNKNOWN;
    const dicom_string_tag_class string_tag(group, element);
    const dicom_text_tag_class text_tag(group, element);
    const dicom_integer_tag_class integer_tag(group, element);
    norva_string_class text;
    switch (vr) {
        case DICOM_VR_AE:
        case DICOM_VR_AS:
        case DICOM_VR_DT:
        case DICOM_VR_IS:
        case DICOM_VR_UI:
            if (data.get_string(string_tag, text) == 0) result = text;
            return 0;
        case DICOM_VR_CS:
            if (data.get_upper_string(string_tag, text) == 0) {
                // DICOM pads values of odd length with a blank, which would otherwise show up
                // before the item's suffix.
                text.trim_trailing_blanks();
                result = text;
            }
            return 0;
        case DICOM_VR_DA:
            // A null date_format selects the year-month-day form. When the conversion fails, the
            // result is cleared so that nothing the converter may have written reaches the
            // caption.
            if (data.get_string(string_tag, text) == 0 &&
                convert_dicom_date_to_format(text.c_str(), result, date_format ? date_format : "%Y-%m-%d") != 0)
                result.clear();
            return 0;
        case DICOM_VR_TM:
            if (data.get_string(string_tag, text) == 0 &&
                convert_dicom_time_to_format(text.c_str(), result, "%H:%M:%S") != 0)
                result.clear();
            return 0;
        case DICOM_VR_DS:
            if (data.get_string(string_tag, text) == 0)
                split_values(name, text, delimiter, offset, result, ds_convert, ": failed to parse DS VR type, string= '");
            return 0;
        case DICOM_VR_LO:
        case DICOM_VR_LT:
        case DICOM_VR_SH:
        case DICOM_VR_ST:
            // LO, LT, SH, ST and PN are the VRs here whose bytes DICOM subjects to the Specific
            // Character Set, and they are the ones read through text_tag instead of string_tag.
            if (data.get_string(text_tag, text) == 0) process_result_text(delimiter, offset, text, result);
            return 0;
        case DICOM_VR_PN:
            if (data.get_string(text_tag, text) == 0)
                split_values(name, text, delimiter, offset, result, pn_display, ": failed to parse PN VR type, string= '");
            return 0;
        case DICOM_VR_SS: {
            int16_t v = 0;
            if (data.get_short(integer_tag, v) == 0) number_text(result, v);
            return 0;
        }
        case DICOM_VR_US: {
            uint16_t v = 0;
            if (data.get_short(integer_tag, v) == 0) number_text(result, v);
            return 0;
        }
        case DICOM_VR_SL: {
            int32_t v = 0;
            if (data.get_long(integer_tag, v) == 0) number_text(result, v);
            return 0;
        }
        case DICOM_VR_UL: {
            uint32_t v = 0;
            if (data.get_long(integer_tag, v) == 0) number_text(result, v);
            return 0;
        }
        default:
            norva_log_debug() << name << "vr not found or supported for (" << norva_itoa_hex4(group) << "),("
                              << norva_itoa_hex4(element) << ")" << norva_log_eol;
            return -1;
    }
}

// The reader is chosen by the layout item's VR text, with no dictionary lookup, and the match is
// exact: "DS" is accepted, "ds" is not. delimiter and offset act on DS and PN only; other texts
// are taken whole. There is no status to return: a failed read or an unlisted VR leaves the result
// as the caller cleared it.
void private_value(dicom_base_data_class& data, uint16_t group, uint16_t element, const norva_string_class& vr,
                   const norva_string_class& delimiter, int32_t offset, norva_string_class& result) {
    static const char name[] = "get_group_element_text";
    const uint16_t tag_element = element;
    const dicom_string_tag_class string_tag(group, tag_element);
    const dicom_text_tag_class text_tag(group, tag_element);
    const dicom_integer_tag_class integer_tag(group, tag_element);
    const dicom_binary_tag_class binary_tag(group, tag_element);
    norva_string_class text;
    const char* kind = vr.c_str();
    auto missing = [&]() { norva_log_info() << name << ": could not get private element" << norva_log_eol; };
    if (std::strcmp(kind, "DS") == 0) {
        if (data.get_string(string_tag, text) != 0)
            missing();
        else
            split_values(name, text, delimiter, offset, result, ds_convert, ": failed to parse DS VR type, string= '");
    } else if (std::strcmp(kind, "SS") == 0) {
        int16_t v = 0;
        if (data.get_short(integer_tag, v) == 0) number_text(result, v);
    } else if (std::strcmp(kind, "FD") == 0) {
        double v = 0;
        if (data.get_double(binary_tag, v) == 0) {
            char buffer[64];
            // Without a precision, %g gives up to six significant digits: 3.14159265 becomes
            // 3.14159.
            std::snprintf(buffer, sizeof buffer, "%g", v);
            result = buffer;
        }
    } else if (std::strcmp(kind, "SL") == 0) {
        int32_t v = 0;
        if (data.get_long(integer_tag, v) == 0) number_text(result, v);
    } else if (std::strcmp(kind, "ST") == 0 || std::strcmp(kind, "LT") == 0 || std::strcmp(kind, "LO") == 0 ||
               std::strcmp(kind, "SH") == 0) {
        if (data.get_string(text_tag, text) != 0)
            missing();
        else
            result = text;
    } else if (std::strcmp(kind, "IS") == 0) {
        if (data.get_string(string_tag, text) != 0)
            missing();
        else
            result = text;
    } else if (std::strcmp(kind, "CS") == 0) {
        if (data.get_upper_string(string_tag, text) != 0) {
            missing();
        } else {
            text.trim_trailing_blanks();
            result = text;
        }
    } else if (std::strcmp(kind, "PN") == 0) {
        if (data.get_string(text_tag, text) != 0)
            missing();
        else
            split_values(name, text, delimiter, offset, result, pn_display, ": failed to parse PN VR type, string= '");
    } else {
        norva_log_info() << name << ": unknown VR" << norva_log_eol;
    }
}

}  // namespace

int get_group_element_text(dicom_base_data_class& data, int32_t group, int32_t element, const norva_string_class& vr,
                           const norva_string_class& creator, const norva_string_class& delimiter, int32_t offset,
                           norva_string_class& result, const char* date_format) {
    // The helpers below write the result only when they have a value, so a text left from an
    // earlier call would otherwise pass for this element's value.
    result.clear();
    const uint16_t g = static_cast<uint16_t>(group);
    if (creator.empty())
        return standard_value(data, g, static_cast<uint16_t>(element), delimiter, offset, result, date_format);
    // In DICOM, element 00xx of an odd group holds the creator that reserves elements xx00 to
    // xxFF, with xx starting at 10 hex. The block number can differ between data sets, so it is
    // looked up by creator name. The search ends at the first slot that cannot be read, and a
    // creator that is not found gives an empty result and 0.
    for (uint16_t slot = 0x10; slot <= 0xFE; ++slot) {
        norva_string_class found;
        if (data.get_string(dicom_text_tag_class(g, slot), found) != 0) break;
        found.trim_trailing_blanks();
        if (!(found == creator)) continue;
        // The search goes on after a match, so when a creator holds several blocks the last one
        // visited supplies the result.
        result.clear();
        // Only the element's low byte names it within the block.
        const uint16_t tag_element = static_cast<uint16_t>((slot << 8) | (element & 0xFF));
        // The element's high byte in the layout is ignored: creator slot 11 hex and element 1023
        // hex read element 1123 hex.
        private_value(data, g, tag_element, vr, delimiter, offset, result);
    }
    return 0;
}

// ---------------------------------------------------------------- corner text

int build_caption(dicom_base_data_class& data, caption_class& captions, caption_layout_class& layout,
                  demographic_layout_list_class& layout_list, const char* date_format) {
    static const char name[] = "build_caption";
    captions.clear();
    // This node moves through the whole list across all three loops and is never set back. That
    // works because the list is sorted by quadrant and row, so the counts asked for below consume
    // the nodes in exactly that order.
    norva_listable_class* node = layout_list.items.first();
    const norva_listable_class* end = layout_list.items.sentinel();
    for (int32_t q = 0; q < 4; ++q) {
        const int32_t rows = layout_list.get_number_of_rows(q);
        int32_t down = rows;
        for (int32_t j = 0; j < rows; ++j, --down) {
            norva_string_class line;
            const int32_t n = layout_list.get_number_of_items_in_row(q, j);
            for (int32_t k = 0; k < n; ++k) {
                // Guards against counts that ask for more nodes than the list has. Captions added
                // before this return stay in the list.
                if (!node || node == end) {
                    norva_log_error() << name << ": end of list has been reached before expected" << norva_log_eol;
                    return -1;
                }
                const demographic_layout_item_class* item = item_of(node);
                node = node->next();
                if (!item) continue;
                norva_string_class value;
                if (get_group_element_text(data, item->dicom_group, item->dicom_element, item->dicom_vr,
                                           item->dicom_creator, item->delimiter, item->offset, value,
                                           date_format) != 0)
                    value = " ";
                // The blank separates items within a line. An item whose value is empty still
                // contributes its prefix and suffix.
                if (!line.empty()) line += ' ';
                line += item->prefix;
                line += value;
                line += item->suffix;
            }
            // Trimming comes before the test for an empty line and before the length is passed to
            // place_row. A row of blanks alone is therefore skipped without using up a line: if
            // the second of three upper rows is blank, ranks 1 and 3 still land on adjacent lines.
            line.trim_leading_blanks();
            line.trim_trailing_blanks();
            if (line.empty()) continue;
            int32_t x = 0, y = 0;
            // These ranks follow the direction that place_row expects, not the items' own row
            // ranks. Three rows get 1, 2, 3 in an upper corner and 3, 2, 1 in a lower one, where
            // the first row of the list therefore ends up lowest.
            const int32_t rank = q < 2 ? j + 1 : down;
            // Items count quadrants from 0, the layout from 1. The cursors are not reset here, so
            // a second build on the same layout object needs a reset first, or its ranks would not
            // count as new lines.
            if (layout.place_row(q + 1, line.length(), rank, 1, x, y) != 0) return -1;
            caption_text_class* text = new caption_text_class();
            norva_ref_ptr<base_caption_item_class> held(text);
            // The right corners, 1 and 3, receive an x near the right edge of the area, so their
            // text is right justified to end there instead of running out of the image.
            const int32_t justification = (q == 1 || q == 3) ? CAPTION_BOTTOM_RIGHT : CAPTION_BOTTOM_LEFT;
            text->set_text_and_position(line, static_cast<float>(x), static_cast<float>(y), CAPTION_POS_IMAGE_PIXELS,
                                        justification);
            captions.add_a_caption(held, -1);
            norva_log_debug() << name << ": added \"" << line << "\" at " << x << ", " << y << norva_log_eol;
        }
    }
    return 0;
}
