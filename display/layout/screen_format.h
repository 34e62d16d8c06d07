// The station's screen formats: how each monitor is divided into study slots,
// series slots and image cells, with a display kind for the whole format and
// the layout areas left for docked tool windows. The rows of
// norva_display_special_format for this station type are read once into the
// table; for any (format, screen) pair it builds the layout of that screen.
#pragma once
#include <cstdint>

#include "base/norva_database.h"
#include "base/norva_list.h"
#include "base/norva_refable.h"
#include "base/norva_string.h"
#include "display/layout/layout_area.h"

enum {
    SCREEN_FORMAT_MONITORS = 4,
    SCREEN_FORMAT_MAX = 200,
    // Column buffers: at most 32 and 64 characters.
    SCREEN_FORMAT_INFO_SIZE = 33,
    SCREEN_FORMAT_DOCKABLE_SIZE = 65,
    // A record built from the table lays out this nominal size.
    SCREEN_FORMAT_NOMINAL_SIZE = 512,
    // What a monitor string may ask for: each count of studies, series and
    // images across and down, and the image cells of the whole monitor. A
    // monitor past them would give cells of no pixels, or more windows than
    // a display request can wait for.
    SCREEN_FORMAT_MAX_STUDIES = 8,
    SCREEN_FORMAT_MAX_SERIES = 16,
    SCREEN_FORMAT_MAX_IMAGES = 32,
    SCREEN_FORMAT_MAX_CELLS = 256,
};

// The display kinds, from the seventh field of a monitor string.
enum {
    SCREEN_FORMAT_KIND_NORMAL = 4,  // "N", and the default
    SCREEN_FORMAT_KIND_PIXEL = 6,   // "P": one screen pixel per image pixel
    SCREEN_FORMAT_KIND_TRUE = 7,    // "T": true size
    SCREEN_FORMAT_KIND_F = 8,       // "F"
};

// One row with at least one well-formed monitor. Its well-formed monitors
// fill slots 0 to monitor_count - 1 in their order in the row.
class screen_format_entry : public norva_refable_class {
public:
    // Reads one monitor string into the next slot: true when it was well
    // formed, else false after a line under name. Counts below 1 are refused
    // too (the layout divides by them), and counts past the limits above.
    bool add_monitor(const char* name, const char* info, const char* dockable);

    int32_t format_index = 0;
    int32_t monitor_count = 0;
    int32_t special_kind = SCREEN_FORMAT_KIND_NORMAL;
    int32_t study_rows[SCREEN_FORMAT_MONITORS] = {};
    int32_t study_columns[SCREEN_FORMAT_MONITORS] = {};
    int32_t series_rows[SCREEN_FORMAT_MONITORS] = {};
    int32_t series_columns[SCREEN_FORMAT_MONITORS] = {};
    int32_t image_rows[SCREEN_FORMAT_MONITORS] = {};
    int32_t image_columns[SCREEN_FORMAT_MONITORS] = {};
    norva_string_class screen_format_info[SCREEN_FORMAT_MONITORS];
    norva_string_class dockable_info[SCREEN_FORMAT_MONITORS];
    // Each monitor's info "/" dockable "/", joined: the format's name in
    // wizard scripts.
    norva_string_class format_name;
};

// The layout of one screen under one format.
class screen_format_record_class : public norva_refable_class {
public:
    screen_format_record_class() = default;
    virtual ~screen_format_record_class();
    screen_format_record_class(const screen_format_record_class&) = delete;
    screen_format_record_class& operator=(const screen_format_record_class&) = delete;

    // study_slots, series_slots and image_slots from the six counts.
    void compute_slots();
    // The screen whose layout areas count: 0 in study mode 2, the screen
    // rounded down to even in mode 1, the screen itself otherwise.
    int32_t base_screen() const;
    // 1 when the record is its base screen's.
    int is_base_screen() const { return screen == base_screen() ? 1 : 0; }

    int has_layout_areas() const;
    int are_all_layout_areas_whole() const;
    int is_study_in_layout_area(layout_position study) const;
    int is_series_in_layout_area(layout_position study, layout_position series) const;
    // 0 on any screen but the base screen.
    int is_image_cell_in_layout_area(layout_position study, layout_position series, layout_position image) const;
    // On an empty list a first tree is made; otherwise every tree gets the area.
    void open_study_area(layout_position study);
    void open_series_area(layout_position study, layout_position series);
    void open_image_area(layout_position study, layout_position series, layout_position image);
    void close_image_area(layout_position study, layout_position series, layout_position image);

    int32_t screen = 0;
    int32_t format_index = 0;
    int32_t series_mode = 0;
    int32_t study_mode = 0;
    int32_t study_rows = 0;
    int32_t study_columns = 0;
    int32_t series_rows = 0;
    int32_t series_columns = 0;
    int32_t image_rows = 0;
    int32_t image_columns = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t special_kind = SCREEN_FORMAT_KIND_NORMAL;
    // References to layout_tree.
    norva_list_class layout_areas;
    int32_t study_slots = 0;
    int32_t series_slots = 0;
    int32_t image_slots = 0;
    // 1 for a record of a window that is not a monitor of the table.
    int32_t extended = 0;
    // 1 when the screen continues a study of an earlier screen of its study
    // view; the screen layout engine sets it.
    int32_t overflow = 0;

private:
    layout_tree* first_tree() const;
};

class screen_format_class : public norva_refable_class {
public:
    screen_format_class() = default;
    virtual ~screen_format_class();
    screen_format_class(const screen_format_class&) = delete;
    screen_format_class& operator=(const screen_format_class&) = delete;

    // 0, or -1 (logged) with what was read so far.
    int read_all_screen_formats_from_database(norva_database_class* database);
    // 1 when a monitor of the format has more than one study slot.
    int is_multiple_study_format(int32_t format_index) const;
    // 0 and, when the screen is one of the format's monitors, a new record of
    // it (else the record is emptied); -1 with nothing touched when no entry
    // has the index.
    int parse_screen_format_info(int32_t screen, int32_t format_index, int32_t& monitor_count,
                                 norva_ref_ptr<screen_format_record_class>& record) const;
    // "Study:1x2 Series:2x2 ", "Image:1x1" and the like.
    int get_screen_format_description(int32_t screen, int32_t format_index, norva_string_class& text) const;
    int get_format_name(int32_t format_index, norva_string_class& name) const;
    // The first entry whose name, without its trailing "/", begins `name`.
    int get_format_index_from_name(const char* name, int32_t& format_index) const;
    // The entry whose name equals the text once the trailing "/" of both
    // are set aside: 0 with its index, -1 (nothing touched) when none.
    int find_format_by_name(const char* text, int32_t& format_index) const;
    // Appends a reference to every entry to an empty list of references.
    int get_screen_format_list(norva_list_class& list) const;
    // A record of another size for a window that is no monitor, kept in
    // extended_records; an extended source already matching is reused.
    int get_extended_screen_format_record(norva_ref_ptr<screen_format_record_class>& record, int32_t format_index,
                                          int32_t width, int32_t height, screen_format_record_class* source);

    int32_t format_count = 0;
    // References to screen_format_entry, in the order the rows were fetched.
    norva_list_class formats;
    // References to screen_format_record_class.
    norva_list_class extended_records;

private:
    screen_format_entry* find_entry(int32_t format_index) const;
};

// The program's one screen format table (the image controller's), or null.
screen_format_class* station_screen_formats();
// Replaces the table and releases the one before.
void set_station_screen_formats(screen_format_class* table);
