// Corner demographics: the station's named layouts of DICOM attributes per
// image corner, their cache, the placement of each corner line and the text
// captions built from an image's data set.
#pragma once
#include <cstdint>
#include <vector>

#include "base/norva_list.h"
#include "base/norva_refable.h"
#include "base/norva_string.h"
#include "dicom/data/dicom_data.h"
#include "markup/captions/caption_list.h"

class demographic_layout_item_class : public norva_refable_class {
public:
    demographic_layout_item_class();
    // The columns of one layout row, quadrant already counted from 0.
    demographic_layout_item_class(int32_t quadrant_value, int32_t group, int32_t element, int32_t row_rank,
                                  int32_t column_rank, const norva_string_class& prefix_text,
                                  const norva_string_class& suffix_text, const norva_string_class& vr_text,
                                  const norva_string_class& creator_text, const norva_string_class& delimiter_text,
                                  int32_t offset_value);
    demographic_layout_item_class(const demographic_layout_item_class& other) = default;
    virtual ~demographic_layout_item_class() = default;

    int32_t quadrant;
    int32_t dicom_group;
    int32_t dicom_element;
    int32_t rowrank;
    int32_t columnrank;
    norva_string_class prefix;
    norva_string_class suffix;
    norva_string_class dicom_vr;
    norva_string_class dicom_creator;
    norva_string_class delimiter;
    int32_t offset;
};

// Items sorted by quadrant, row rank and column rank; equal keys keep the
// order in which they came.
class demographic_layout_list_class : public norva_refable_class {
public:
    demographic_layout_list_class() = default;
    virtual ~demographic_layout_list_class();
    demographic_layout_list_class(const demographic_layout_list_class&) = delete;
    demographic_layout_list_class& operator=(const demographic_layout_list_class&) = delete;

    int add_item(norva_ref_ptr<demographic_layout_item_class> item);
    int32_t get_number_of_rows(int32_t quadrant) const;
    int32_t get_number_of_items_in_row(int32_t quadrant, int32_t row) const;
    int32_t get_number_of_items() const { return items.count(); }
    void print() const;

    norva_list_class items;
};

// Layouts loaded once per run, by name in any case, and the two-entry memo of
// the layout name found for a producing station.
class caption_quadrant_cache_class {
public:
    caption_quadrant_cache_class();
    ~caption_quadrant_cache_class();
    caption_quadrant_cache_class(const caption_quadrant_cache_class&) = delete;
    caption_quadrant_cache_class& operator=(const caption_quadrant_cache_class&) = delete;

    int is_in_cache(const norva_string_class& name) const;
    int add_to_cache(const norva_string_class& name, const demographic_layout_list_class& layout);
    int retrieve_from_cache(const norva_string_class& name, demographic_layout_list_class& layout) const;
    // The layout name stored for the station keys: 0, or -1 when none is.
    int find_in_memo(const norva_string_class& institution, const norva_string_class& department,
                     const norva_string_class& station, norva_string_class& layout_name) const;
    void store_in_memo(const norva_string_class& institution, const norva_string_class& department,
                       const norva_string_class& station, const norva_string_class& layout_name);
    // Empties the cache and the memo.
    void clear();

    std::vector<norva_string_class> names;
    std::vector<norva_ref_ptr<demographic_layout_list_class>> layouts;
    norva_string_class memo_institution[2];
    norva_string_class memo_department[2];
    norva_string_class memo_station[2];
    norva_string_class memo_layout_name[2];
    int32_t memo_counter;
};

extern caption_quadrant_cache_class caption_quadrant_cache;

// Where each corner's next line of text goes in an image cell.
class caption_layout_class : public norva_refable_class {
public:
    caption_layout_class();
    virtual ~caption_layout_class() = default;

    void set_text_metrics(int32_t char_width_value, int32_t line_height_value);
    void set_area_size(int32_t width, int32_t height);
    void get_area_size(int32_t& width, int32_t& height) const;
    void reset();
    void set_layout_sizes(int32_t char_width_value, int32_t line_height_value, int32_t width, int32_t height);
    // Quadrant 1 upper left, 2 upper right, 3 lower left, 4 lower right.
    int place_row(int32_t quadrant, int32_t length, int32_t rank, int32_t column_rank, int32_t& x, int32_t& y);

    int32_t margin_x;
    int32_t margin_y;
    int32_t char_width;
    int32_t line_height;
    int32_t area_width;
    int32_t area_height;
    // Per quadrant 1..4 (index 0 unused).
    int32_t last_rank[5];
    int32_t next_x[5];
    int32_t next_y[5];
};

int build_caption(dicom_base_data_class& data, caption_class& captions, caption_layout_class& layout,
                  demographic_layout_list_class& layout_list, const char* date_format);
int get_group_element_text(dicom_base_data_class& data, int32_t group, int32_t element, const norva_string_class& vr,
                           const norva_string_class& creator, const norva_string_class& delimiter, int32_t offset,
                           norva_string_class& result, const char* date_format);
int process_result_text(const norva_string_class& delimiter, int32_t offset, const norva_string_class& text,
                        norva_string_class& result);
// Tokens between runs of delimiter characters; empty values are skipped.
int split_text_by_delimiter(const norva_string_class& text, const norva_string_class& delimiter,
                            std::vector<norva_string_class>& tokens, int32_t& count);
