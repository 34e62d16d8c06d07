/*
 * Keeps the station's table of screen formats and builds from it the records that say how one
 * screen is cut into studies, series and images. read_all_screen_formats_from_database turns each
 * usable row into a screen_format_entry through add_monitor. parse_screen_format_info then finds
 * an entry by its index and makes a screen_format_record_class for one of its screens, layout
 * areas included. Entries, records and trees are reference counted and held by lists. Lookups find
 * nothing until the table has been read.
 */
#include "display/layout/screen_format.h"

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "base/norva_log.h"
#include "base/odbc_stmt.h"
#include "display/layout/layout_columns.h"
#include "display/layout/layout_shell.h"
#include "display/layout/layout_text.h"
#include "platform/qeb_parameters.h"

// --- screen_format_record_class ----------------------------------------------

screen_format_record_class::~screen_format_record_class() { norva_ref_list_clear<layout_tree>(layout_areas); }

namespace {

// A product of two counts, held at the 32-bit limits.
int32_t slot_product(int32_t rows, int32_t columns) {
    // Multiplied in 64 bits, where two 32-bit counts cannot overflow: 65536 by 65536 gives
    // 4294967296, which is then held at INT32_MAX.
    int64_t product = static_cast<int64_t>(rows) * columns;
    if (product > INT32_MAX) return INT32_MAX;
    if (product < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(product);
}

}  // namespace

// Call again after a change of the row or column counts: the slot fields hold finished products
// and do not follow by themselves.
void screen_format_record_class::compute_slots() {
    study_slots = slot_product(study_rows, study_columns);
    series_slots = slot_product(series_rows, series_columns);
    image_slots = slot_product(image_rows, image_columns);
}

// Screens that belong together share one base: screen 0 in study_mode 2, the even screen of each
// pair in mode 1 (screen 3 gives 3 - 1 = 2, screen 2 stays 2), and the screen itself in any other
// mode.
int32_t screen_format_record_class::base_screen() const {
    if (study_mode == 2) return 0;
    if (study_mode == 1) return screen - screen % 2;
    return screen;
}

layout_tree* screen_format_record_class::first_tree() const {
    return norva_ref_list_element<layout_tree>(layout_areas.first());
}

namespace {

// Calls f on every tree of a record's list; stops at the first true answer.
template <class F>
bool any_tree(const norva_list_class& trees, F f) {
    // Most records have no layout areas; the placement asks for every slot.
    if (trees.is_empty()) return false;
    // The cast only satisfies the iterator; the walk itself changes nothing. Callers that change
    // trees cast the const away in their own f.
    norva_iterator_class it(const_cast<norva_list_class&>(trees));
    while (it.next())
        if (f(*norva_ref_list_element<layout_tree>(it.node()))) return true;
    return false;
}

}  // namespace

int screen_format_record_class::has_layout_areas() const { return first_tree() ? 1 : 0; }

// Looks for one tree that is not whole. A record without areas answers 0, not the 1 that an empty
// search would give.
int screen_format_record_class::are_all_layout_areas_whole() const {
    if (!first_tree()) return 0;
    return any_tree(layout_areas, [](const layout_tree& t) { return !t.whole; }) ? 0 : 1;
}

int screen_format_record_class::is_study_in_layout_area(layout_position study) const {
    return any_tree(layout_areas, [&](const layout_tree& t) { return t.is_study_whole(study) == 1; }) ? 1 : 0;
}

int screen_format_record_class::is_series_in_layout_area(layout_position study, layout_position series) const {
    return any_tree(layout_areas, [&](const layout_tree& t) { return t.is_series_whole(study, series) == 1; }) ? 1
                                                                                                               : 0;
}

int screen_format_record_class::is_image_cell_in_layout_area(layout_position study, layout_position series,
                                                             layout_position image) const {
    // Unlike the study and series questions, this one is answered 0 at once where is_base_screen
    // is false.
    if (!is_base_screen()) return 0;
    return any_tree(layout_areas, [&](const layout_tree& t) { return t.is_image_whole(study, series, image) == 1; })
               ? 1
               : 0;
}

namespace {

// Adds one area to a record's trees. The first area makes the first tree; after that no further
// tree is made here, and the area goes to every tree present, as the false answer keeps any_tree
// going.
template <class F>
void open_area(norva_list_class& trees, F add) {
    if (trees.is_empty()) {
        layout_tree* tree = new layout_tree;
        add(*tree);
        norva_ref_list_push_back(trees, tree);
        return;
    }
    any_tree(trees, [&](const layout_tree& t) {
        add(const_cast<layout_tree&>(t));
        return false;
    });
}

}  // namespace

void screen_format_record_class::open_study_area(layout_position study) {
    open_area(layout_areas, [&](layout_tree& t) { t.add_study_area(study); });
}

void screen_format_record_class::open_series_area(layout_position study, layout_position series) {
    open_area(layout_areas, [&](layout_tree& t) { t.add_series_area(study, series); });
}

void screen_format_record_class::open_image_area(layout_position study, layout_position series,
                                                 layout_position image) {
    open_area(layout_areas, [&](layout_tree& t) { t.add_image_area(study, series, image); });
}

// Takes the area out of every tree. No tree is taken off the list here, so has_layout_areas still
// answers 1 after the last area is closed.
void screen_format_record_class::close_image_area(layout_position study, layout_position series,
                                                  layout_position image) {
    any_tree(layout_areas, [&](const layout_tree& t) {
        const_cast<layout_tree&>(t).remove_image_area(study, series, image);
        return false;
    });
}

// --- screen_format_class -------------------------------------------------------

namespace {

// A local static is constructed at the first call, so the order in which other statics are made
// does not matter.
norva_ref_ptr<screen_format_class>& station_table() {
    static norva_ref_ptr<screen_format_class> table;
    return table;
}

// The texts of a monitor string's missing field, in field order; the first
// two go to the debug stream.
const char* const k_missing_field[] = {
    ", screen_format_info string not properly formed (study row) : ",
    ", screen_format_info string not properly formed (study column) : ",
    ", screen_format_info string not properly formed (series rows) : ",
    ", screen_format_info string not properly formed (series columns) : ",
    ", screen_format_info string not properly formed (image rows) : ",
    ", screen_format_info string not properly formed (image columns) : ",
    ", screen_format_info string not properly formed (special format) : ",
};

}  // namespace

// Reads one monitor's text, six counts and a letter parted by ':', and appends it to the entry.
// Every check comes before the first write, so a refused monitor leaves the entry as it was.
// "1:2:1:1:2:2:N" means 1x2 studies, 1x1 series and 2x2 images, 8 image cells in all.
bool screen_format_entry::add_monitor(const char* name, const char* info, const char* dockable) {
    if (monitor_count >= SCREEN_FORMAT_MONITORS) return false;
    std::vector<std::string> fields = layout_split(info, ':');
    if (fields.size() < 7) {
        // The number of fields found is also the index of the first missing one: "2:1:1" has
        // three, so message 3, series columns, is logged. layout_split drops empty pieces, so
        // "2::1" counts as two fields.
        norva_log_stream_class& log = fields.size() < 2 ? norva_log_debug() : norva_log_error();
        log << name << ": screen format: " << format_index << k_missing_field[fields.size()] << info
            << norva_log_eol;
        return false;
    }
    int32_t counts[6];
    static const int32_t most[3] = {SCREEN_FORMAT_MAX_STUDIES, SCREEN_FORMAT_MAX_SERIES, SCREEN_FORMAT_MAX_IMAGES};
    int64_t cells = 1;
    for (int k = 0; k < 6; ++k) {
        counts[k] = layout_leading_int(fields[k].c_str());
        if (counts[k] < 1) {
            norva_log_error() << name << ": screen format: " << format_index
                              << ", screen_format_info string not properly formed (count below 1) : " << info
                              << norva_log_eol;
            return false;
        }
        // k / 2 pairs rows with columns: counts 0 and 1 are held to the study limit, 2 and 3 to
        // the series limit, 4 and 5 to the image limit.
        if (counts[k] > most[k / 2]) {
            norva_log_error() << name << ": screen format: " << format_index << ", a count past " << most[k / 2]
                              << " cannot be laid out; the monitor is refused : " << info << norva_log_eol;
            return false;
        }
        cells *= counts[k];
    }
    // Each count can be within its own limit while the product is not.
    if (cells > SCREEN_FORMAT_MAX_CELLS) {
        norva_log_error() << name << ": screen format: " << format_index << ", " << cells << " image cells, past "
                          << static_cast<int32_t>(SCREEN_FORMAT_MAX_CELLS)
                          << ", cannot be laid out; the monitor is refused : " << info << norva_log_eol;
        return false;
    }
    // The next free slot, not the number of the database column: when the first monitor is refused
    // and the second accepted, the second takes slot 0.
    const int32_t slot = monitor_count;
    study_rows[slot] = counts[0];
    study_columns[slot] = counts[1];
    series_rows[slot] = counts[2];
    series_columns[slot] = counts[3];
    image_rows[slot] = counts[4];
    image_columns[slot] = counts[5];
    // No piece is empty, so a first character exists. The kind belongs to the entry, not to the
    // monitor: the last monitor with one of these letters decides, and another letter leaves the
    // kind as it was.
    switch (fields[6][0]) {
    case 'F': special_kind = SCREEN_FORMAT_KIND_F; break;
    case 'N': special_kind = SCREEN_FORMAT_KIND_NORMAL; break;
    case 'P': special_kind = SCREEN_FORMAT_KIND_PIXEL; break;
    case 'T': special_kind = SCREEN_FORMAT_KIND_TRUE; break;
    default: break;
    }
    screen_format_info[slot] = info;
    dockable_info[slot] = dockable;
    // The name gains info, "/", dockable and "/" for each monitor, so an empty dockable text puts
    // two slashes together. Both name lookups leave out slashes at the end.
    format_name += info;
    format_name += "/";
    format_name += dockable;
    format_name += "/";
    monitor_count += 1;
    return true;
}

screen_format_class* station_screen_formats() { return station_table().get(); }

// The static holds a reference, so the table lives at least until another is set.
void set_station_screen_formats(screen_format_class* table) { station_table() = table; }

screen_format_class::~screen_format_class() {
    norva_ref_list_clear<screen_format_entry>(formats);
    norva_ref_list_clear<screen_format_record_class>(extended_records);
}

int screen_format_class::read_all_screen_formats_from_database(norva_database_class* database) {
    static const char name[] = "screen_format_class::read_all_screen_formats_from_database";
    // The old entries go before anything can fail, so after an error the table is empty or partly
    // filled, not the former one.
    norva_ref_list_clear<screen_format_entry>(formats);
    format_count = 0;
    if (!database) {
        norva_log_error() << name << ": no database" << norva_log_eol;
        return -1;
    }
    const norva_string_class station = display_station_type();
    odbc_stmt_class stmt(database->get_dbc());
    static const char text[] =
        "select screen_format_index, screen_format_info_0, dockable_info_0, screen_format_info_1, dockable_info_1, "
        "screen_format_info_2, dockable_info_2, screen_format_info_3, dockable_info_3 from "
        "norva_display_special_format where  display_station = ?";
    norva_log_debug() << name << ": about to execute statement: " << text << norva_log_eol;
    if (qeb_execute(database, stmt, text, {qeb_text_value(station.text())}) != 0) {
        norva_log_error() << name << ": could not execute statement" << norva_log_eol;
        return -1;
    }
    layout_int_column index;
    layout_text_column<SCREEN_FORMAT_INFO_SIZE> info[SCREEN_FORMAT_MONITORS];
    layout_text_column<SCREEN_FORMAT_DOCKABLE_SIZE> dockable[SCREEN_FORMAT_MONITORS];
    // Column 1 is the index, then info and dockable alternate: monitor 0 has columns 2 and 3,
    // monitor 3 has 8 and 9. This has to match the select list, which names four pairs.
    bool bound_all = index.bind(stmt, 1) == 0;
    for (int i = 0; i < SCREEN_FORMAT_MONITORS && bound_all; ++i)
        bound_all = info[i].bind(stmt, 2 + 2 * i) == 0 && dockable[i].bind(stmt, 3 + 2 * i) == 0;
    if (!bound_all) {
        norva_log_error() << name << ": could not bind statement" << norva_log_eol;
        return -1;
    }
    int result = 0;
    for (;;) {
        // The same buffers serve every row; clearing them before the fetch keeps a value of the
        // previous row from passing as part of this one.
        index.clear();
        for (int i = 0; i < SCREEN_FORMAT_MONITORS; ++i) {
            info[i].clear();
            dockable[i].clear();
        }
        result = qeb_fetch_row(name, stmt);
        if (result <= 0) break;
        // The local reference frees the entry when the row is skipped below; once listed, the
        // list's own reference keeps it.
        norva_ref_ptr<screen_format_entry> entry(new screen_format_entry);
        entry->format_index = index.value();
        for (int i = 0; i < SCREEN_FORMAT_MONITORS; ++i) {
            norva_log_debug() << name << " : screen format info : screen number : " << i
                              << " , screen format info = '" << info[i].value() << "'" << norva_log_eol;
            entry->add_monitor(name, info[i].value(), dockable[i].value());
        }
        if (entry->monitor_count == 0) continue;
        norva_ref_list_push_back(formats, entry.get());
        // Reaching the limit is no failure: result is still positive, so the function answers 0
        // once the statement closes, and further rows stay unread.
        if (++format_count >= SCREEN_FORMAT_MAX) {
            norva_log_error() << name << ": Maximum number of screen_formats reached" << norva_log_eol;
            break;
        }
    }
    norva_log_debug() << name << ": stmt.close" << norva_log_eol;
    if (stmt.close() != 0) {
        norva_log_error() << name << ": could not close stmt" << norva_log_eol;
        return -1;
    }
    // Entries read before a failed fetch stay on the list although the answer is -1.
    return result < 0 ? -1 : 0;
}

// With duplicate indexes the first entry in list order is found. The next read of the table clears
// the list, so a caller that keeps the entry longer must hold a reference.
screen_format_entry* screen_format_class::find_entry(int32_t format_index) const {
    norva_iterator_class it(const_cast<norva_list_class&>(formats));
    while (it.next()) {
        screen_format_entry* entry = norva_ref_list_element<screen_format_entry>(it.node());
        if (entry->format_index == format_index) return entry;
    }
    return nullptr;
}

int screen_format_class::is_multiple_study_format(int32_t format_index) const {
    const screen_format_entry* entry = find_entry(format_index);
    if (!entry) return 0;
    // Each monitor is judged alone: two monitors of one study each answer 0, while a single one of
    // 1x2 studies answers 1.
    for (int i = 0; i < entry->monitor_count; ++i)
        if (static_cast<int64_t>(entry->study_rows[i]) * entry->study_columns[i] > 1) return 1;
    return 0;
}

// An unknown index answers -1 with the outputs untouched. A known index without the screen asked
// for answers 0 with monitor_count set and an empty record, so callers must test the record as
// well as the result.
int screen_format_class::parse_screen_format_info(int32_t screen, int32_t format_index, int32_t& monitor_count,
                                                  norva_ref_ptr<screen_format_record_class>& record) const {
    const screen_format_entry* entry = find_entry(format_index);
    if (!entry) return -1;
    monitor_count = entry->monitor_count;
    record.release();
    if (screen < 0 || screen >= entry->monitor_count) return 0;
    screen_format_record_class* r = new screen_format_record_class;
    r->screen = screen;
    r->format_index = format_index;
    r->study_rows = entry->study_rows[screen];
    r->study_columns = entry->study_columns[screen];
    r->series_rows = entry->series_rows[screen];
    r->series_columns = entry->series_columns[screen];
    r->image_rows = entry->image_rows[screen];
    r->image_columns = entry->image_columns[screen];
    r->special_kind = entry->special_kind;
    r->width = SCREEN_FORMAT_NOMINAL_SIZE;
    r->height = SCREEN_FORMAT_NOMINAL_SIZE;
    // Has to follow the six counts, from which the slots are worked out.
    r->compute_slots();
    parse_layout_areas(entry->dockable_info[screen].text(), r->layout_areas);
    record = r;
    return 0;
}

namespace {

void append_grid(norva_string_class& text, const norva_string_class& label, int32_t rows, int32_t columns) {
    text += label;
    text += ":";
    text += rows;
    text += "x";
    text += columns;
}

}  // namespace

// Only grids other than 1x1 are named, rows first. With the fallback labels, 1x2 studies of 2x2
// images give "*Study:1x2 *Image:2x2". On failure the text is left as it came.
int screen_format_class::get_screen_format_description(int32_t screen, int32_t format_index,
                                                       norva_string_class& text) const {
    static const char name[] = "screen_format_class::get_screen_format_description";
    int32_t monitors = 0;
    norva_ref_ptr<screen_format_record_class> record;
    if (parse_screen_format_info(screen, format_index, monitors, record) != 0) {
        norva_log_error() << name << ": could not get screen format info from index" << norva_log_eol;
        return -1;
    }
    if (!record) {
        norva_log_error() << name << ": the format has no screen " << screen << norva_log_eol;
        return -1;
    }
    norva_string_class study, series, image;
    display_load_string_or(name, 1280, "*Study", study);
    display_load_string_or(name, 568, "*Series", series);
    display_load_string_or(name, 1282, "*Image", image);
    text = "";
    if (record->study_rows != 1 || record->study_columns != 1) {
        append_grid(text, study, record->study_rows, record->study_columns);
        text += " ";
    }
    if (record->series_rows != 1 || record->series_columns != 1) {
        append_grid(text, series, record->series_rows, record->series_columns);
        text += " ";
    }
    // When all three grids are 1x1 the text is still empty here, so the image grid is written
    // after all, as "*Image:1x1".
    if (record->image_rows != 1 || record->image_columns != 1 || text.empty())
        append_grid(text, image, record->image_rows, record->image_columns);
    if (record->special_kind == SCREEN_FORMAT_KIND_PIXEL) {
        text += " 1:1 pixel";
    } else if (record->special_kind == SCREEN_FORMAT_KIND_TRUE) {
        norva_string_class true_size;
        display_load_string_or(name, 2633, "*True Size", true_size);
        text += " ";
        text += true_size;
    }
    return 0;
}

int screen_format_class::get_format_name(int32_t format_index, norva_string_class& name) const {
    const screen_format_entry* entry = find_entry(format_index);
    if (!entry) return -1;
    name = entry->format_name;
    return 0;
}

// The stored name, less its slashes at the end, need only be the start of the given name, so a
// longer name matches too and the first such entry in list order wins. find_format_by_name
// compares the whole name instead.
int screen_format_class::get_format_index_from_name(const char* name, int32_t& format_index) const {
    if (!name) return -1;
    norva_iterator_class it(const_cast<norva_list_class&>(formats));
    while (it.next()) {
        const screen_format_entry* entry = norva_ref_list_element<screen_format_entry>(it.node());
        size_t length = static_cast<size_t>(entry->format_name.length());
        while (length > 1 && entry->format_name.text()[length - 1] == '/') --length;
        if (std::strncmp(entry->format_name.text(), name, length) == 0) {
            format_index = entry->format_index;
            return 0;
        }
    }
    return -1;
}

int screen_format_class::find_format_by_name(const char* text, int32_t& format_index) const {
    if (!text) return -1;
    // Slashes at the end are left out on both sides, so a name finds its entry with or without its
    // last "/". A text of slashes alone has nothing left to compare and answers -1.
    size_t wanted = std::strlen(text);
    while (wanted > 0 && text[wanted - 1] == '/') --wanted;
    if (wanted == 0) return -1;
    norva_iterator_class it(const_cast<norva_list_class&>(formats));
    while (it.next()) {
        const screen_format_entry* entry = norva_ref_list_element<screen_format_entry>(it.node());
        size_t length = static_cast<size_t>(entry->format_name.length());
        while (length > 0 && entry->format_name.text()[length - 1] == '/') --length;
        if (length == wanted && std::strncmp(entry->format_name.text(), text, length) == 0) {
            format_index = entry->format_index;
            return 0;
        }
    }
    return -1;
}

// The caller's list must come in empty. It then shares the entries with the table, each held by
// both lists, so a later read of the table does not take them away.
int screen_format_class::get_screen_format_list(norva_list_class& list) const {
    static const char name[] = "screen_format_class::get_screen_format_list";
    if (!list.is_empty()) {
        norva_log_error() << name << ": requested list was not empty" << norva_log_eol;
        return -1;
    }
    norva_iterator_class it(const_cast<norva_list_class&>(formats));
    while (it.next()) norva_ref_list_push_back(list, norva_ref_list_element<screen_format_entry>(it.node()));
    norva_log_debug() << name << ": number of items on return screen_format_list is " << list.count() << norva_log_eol;
    norva_log_debug() << name << ": number of items on screen_format_list is " << formats.count() << norva_log_eol;
    return 0;
}

int screen_format_class::get_extended_screen_format_record(norva_ref_ptr<screen_format_record_class>& record,
                                                           int32_t format_index, int32_t width, int32_t height,
                                                           screen_format_record_class* source) {
    static const char name[] = "screen_format_class::get_extended_screen_format_record";
    if (!source) {
        norva_log_error() << name << ": no record to extend" << norva_log_eol;
        return -1;
    }
    if (source->extended) {
        norva_iterator_class it(extended_records);
        while (it.next()) {
            const screen_format_record_class* r = norva_ref_list_element<screen_format_record_class>(it.node());
            if (r->format_index == format_index && r->width == width && r->height == height &&
                r->study_rows == source->study_rows && r->study_columns == source->study_columns &&
                r->series_rows == source->series_rows && r->series_columns == source->series_columns &&
                r->image_rows == source->image_rows && r->image_columns == source->image_columns) {
                record = source;
                return 0;
            }
        }
    }
    // Modes, counts, kind and overflow come from the source, the format index and size from the
    // caller. The source's layout areas are not copied.
    screen_format_record_class* r = new screen_format_record_class;
    r->screen = source->screen;
    r->series_mode = source->series_mode;
    r->study_mode = source->study_mode;
    r->study_rows = source->study_rows;
    r->study_columns = source->study_columns;
    r->series_rows = source->series_rows;
    r->series_columns = source->series_columns;
    r->image_rows = source->image_rows;
    r->image_columns = source->image_columns;
    r->special_kind = source->special_kind;
    r->overflow = source->overflow;
    r->compute_slots();
    r->format_index = format_index;
    r->width = width;
    r->height = height;
    r->extended = 1;
    norva_ref_list_push_back(extended_records, r);
    // Set last: record may be what holds source, and by now everything needed has been read from
    // it.
    record = r;
    return 0;
}
