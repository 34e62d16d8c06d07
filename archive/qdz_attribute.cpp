/*
 * Loads the attribute dictionary from the database into a sorted list, once per process, and
 * answers look-ups by number or by class and name. initialize_attribute_list reads the rows, and
 * load_rows checks, sorts and numbers them, notes which table plays which role and fills the
 * well-known references. An attribute's reference is its index in the sorted list, so it can
 * change when the dictionary does and should not be stored. Look-ups take no lock: they read
 * g_max_ref first, which stays at -1 until the list is in place, so before a load they find
 * nothing.
 */
#include "archive/qdz_attribute.h"

#include <sql.h>
#include <sqlext.h>
#include <strings.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "archive/qdz_status.h"
#include "base/norva_thread.h"
#include "base/odbc_stmt.h"
#include "platform/qeb_dialect.h"

norva_log_category_class qdz_log_category("qdzobject", 3, 3);

namespace qdz_well_known {
// The members of these structures are set by load_rows through the pointers in g_well_known. One
// whose attribute is not in the dictionary keeps the value it started with.
ae_refs ae;
object_refs object;
object_detail_refs object_detail;
patient_refs patient;
series_refs series;
study_refs study;
study_location_refs study_location;
}  // namespace qdz_well_known

// Each of these lists ends with a null pointer instead of carrying a count, so a loop over one
// stops there.
const char* const qdz_classes_patient[] = {"patient", nullptr};
const char* const qdz_classes_patient_study[] = {"patient", "study", nullptr};
const char* const qdz_classes_patient_study_series[] = {"patient", "study", "series", nullptr};
const char* const qdz_classes_study[] = {"study", nullptr};
const char* const qdz_classes_series[] = {"series", nullptr};
const char* const qdz_classes_series_object_detail[] = {"series", "object", "object_detail", nullptr};
const char* const qdz_classes_object[] = {"object", nullptr};
const char* const qdz_classes_object_detail[] = {"object", "object_detail", nullptr};
const char* const qdz_classes_all_records[] = {"patient", "study", "series", "object", "object_detail", nullptr};

namespace {

// Each macro turns a member name into a table row: class, name as text, address of the member. The
// text comes from the member name itself, so renaming a member also changes the dictionary name it
// is matched with. The comma at the end lets the rows follow one another.
#define QDZ_WK_ENTRY_AE(n) {"ae", #n, &qdz_well_known::ae.n},
#define QDZ_WK_ENTRY_OBJECT(n) {"object", #n, &qdz_well_known::object.n},
#define QDZ_WK_ENTRY_OBJECT_DETAIL(n) {"object_detail", #n, &qdz_well_known::object_detail.n},
#define QDZ_WK_ENTRY_PATIENT(n) {"patient", #n, &qdz_well_known::patient.n},
#define QDZ_WK_ENTRY_SERIES(n) {"series", #n, &qdz_well_known::series.n},
#define QDZ_WK_ENTRY_STUDY(n) {"study", #n, &qdz_well_known::study.n},
#define QDZ_WK_ENTRY_STUDY_LOCATION(n) {"study_location", #n, &qdz_well_known::study_location.n},
// For an attribute whose dictionary name differs from the member name: the text is given
// separately.
#define QDZ_WK_ENTRY_STUDY_LOCATION_AS(n, text) {"study_location", #text, &qdz_well_known::study_location.n},

// The lists of names are macros that apply the macro they are passed to each name, so a name added
// to such a list gets its row here without further work.
const qdz_well_known_attribute g_well_known[] = {
    QDZ_WK_AE(QDZ_WK_ENTRY_AE) QDZ_WK_OBJECT(QDZ_WK_ENTRY_OBJECT) QDZ_WK_OBJECT_DETAIL(QDZ_WK_ENTRY_OBJECT_DETAIL)
        QDZ_WK_PATIENT(QDZ_WK_ENTRY_PATIENT) QDZ_WK_SERIES(QDZ_WK_ENTRY_SERIES) QDZ_WK_STUDY(QDZ_WK_ENTRY_STUDY)
            QDZ_WK_STUDY_LOCATION(QDZ_WK_ENTRY_STUDY_LOCATION, QDZ_WK_ENTRY_STUDY_LOCATION_AS)};

// The order of the columns must match the bind numbers 1 to 14 in initialize_attribute_list. There
// is no "order by", because load_rows sorts by its own comparison and the binary search depends on
// exactly that order.
const char* const g_select =
    "select attribute_class, attribute_name, attribute_type, attribute_length, attribute_data_format, "
    "attribute_message_index, attribute_column_width, database_table, database_column, db_query_constraint, "
    "db_constraint_seperator, dicom_tag, dicom_vr, dicom_creator from qdz_data_dictionary";

// Written once under the load lock; read without it afterwards (the max
// reference is stored last).
std::vector<norva_ref_ptr<qdz_object_attribute_class>> g_list;
// The highest valid reference, and at the same time the sign that a load is done: -1 means that
// nothing is loaded.
std::atomic<int32_t> g_max_ref{-1};
std::atomic<int32_t> g_database_type{QEB_DATABASE_TYPE_UNKNOWN};
// One table name of up to 32 characters for each role; empty when no loaded attribute names such a
// table.
char g_roles[QDZ_ROLE_COUNT][33];

// A local static is built on first use, so the lock is ready even for a caller that runs during
// static initialization. With a count of 1, one thread at a time can load.
norva_semaphore_class& load_lock() {
    static norva_semaphore_class lock(1);
    return lock;
}

// The table names accepted for one role, with null for an unused second name, and the start of the
// message logged when two different names turn up.
struct role_rule {
    const char* names[2];
    const char* message;
};
// The position in this table is the role number, the same index that g_roles and
// qdz_table_role_name use, so the rows must keep the order of the role constants.
const role_rule g_role_rules[QDZ_ROLE_COUNT] = {
    {{"patient", nullptr}, ": found patient_table name of \""},
    {{"study", "dare_study"}, ": found study_table name of \""},
    {{"study_location", "dare_study_location"}, ": found study_location_table name of \""},
    {{"sl_detail", "dare_sl_detail"}, ": found sl_detail_table name of \""},
    {{"site", "qeb_ae"}, ": found ae_table name of \""},
    {{"series", "dare_series"}, ": found series_table name of \""},
    {{"image", "dare_object"}, ": found image_table name of \""},
    {{"dare_object_detail", nullptr}, ": found image_detail_table name of \""},
};

// Cuts a text that is too long, ends the result with a zero in any case, and treats null as empty.
void copy_field(char* to, size_t size, const char* from) {
    std::snprintf(to, size, "%s", from ? from : "");
}

// Removes the blanks a fixed-width column is padded with: "study   " becomes "study". A text of
// blanks alone becomes empty.
void trim_trailing(char* text) {
    size_t n = std::strlen(text);
    while (n > 0 && text[n - 1] == ' ') text[--n] = 0;
}

// Class, then name, case ignored.
int compare_key(const char* class_a, const char* name_a, const char* class_b, const char* name_b) {
    // This is the order of the list. Loading and searching both use it, and a change made for only
    // one of them would make the binary search miss entries.
    int c = strcasecmp(class_a, class_b);
    if (c != 0) return c;
    return strcasecmp(name_a, name_b);
}

}  // namespace

// Gives a definition its number, which is known only after all rows have been sorted.
struct qdz_attribute_list_access {
    static void set_ref(qdz_object_attribute_class& d, int32_t ref) { d.attribute_ref_ = ref; }
};

const qdz_well_known_attribute* qdz_well_known_attributes(size_t* count) {
    *count = sizeof g_well_known / sizeof g_well_known[0];
    return g_well_known;
}

bool qdz_is_plain_identifier(const char* name) {
    // An empty name is refused as well, so an attribute that has a table but no column does not
    // get into the list.
    if (!name || !*name) return false;
    // "dare_study" passes, while "dare.study" and "a b" do not. The cast matters because isalnum
    // is undefined for the negative values a plain char can have.
    for (const char* p = name; *p; ++p)
        if (!std::isalnum(static_cast<unsigned char>(*p)) && *p != '_') return false;
    return true;
}

int32_t qdz_max_attribute_ref() { return g_max_ref.load(std::memory_order_acquire); }

const qdz_object_attribute_class* qdz_attribute_definition(int32_t attribute_ref) {
    // The range test covers the unloaded state too: with a maximum of -1, reference 0 is already
    // too high. The pointer given back belongs to the list, and the caller does not free it.
    if (attribute_ref < 0 || attribute_ref > g_max_ref.load(std::memory_order_acquire)) return nullptr;
    return g_list[static_cast<size_t>(attribute_ref)].get();
}

int32_t qdz_object_database_type() { return g_database_type.load(std::memory_order_acquire); }

const char* qdz_table_role_name(int role) {
    // A number out of range gives the same empty text as a role without a table, so the result is
    // never null.
    if (role < 0 || role >= QDZ_ROLE_COUNT) return "";
    return g_roles[role];
}

namespace {
// The binary search; the number of entries compared goes to guesses.
int32_t find_ref(const char* attribute_class, const char* attribute_name, int* guesses) {
    // Before a load high is -1, so the loop does not run and the answer is -1.
    int32_t low = 0, high = g_max_ref.load(std::memory_order_acquire);
    *guesses = 0;
    if (!attribute_class || !attribute_name) return -1;
    while (low <= high) {
        // With five entries the search looks at index 2 first, then at 0 or 3, and then at 1 or 4
        // if needed: three comparisons at most. Adding half the distance to low avoids the
        // overflow that low + high could have.
        int32_t middle = low + (high - low) / 2;
        const qdz_object_attribute_class* d = g_list[static_cast<size_t>(middle)].get();
        ++*guesses;
        int c = compare_key(d->get_attribute_class(), d->get_attribute_name(), attribute_class, attribute_name);
        if (c == 0) return middle;
        if (c < 0)
            low = middle + 1;
        else
            high = middle - 1;
    }
    return -1;
}
}  // namespace

int32_t qdz_find_attribute_ref(const char* attribute_class, const char* attribute_name) {
    int guesses = 0;
    return find_ref(attribute_class, attribute_name, &guesses);
}

qdz_object_attribute_class::qdz_object_attribute_class() { clear(); }

// Copies the definition into this object. With an invalid reference the object stays empty and has
// a reference of -1, which a caller can test.
qdz_object_attribute_class::qdz_object_attribute_class(int32_t attribute_ref) {
    static const char name[] = "qdz_object_attribute_class::qdz_object_attribute_class";
    clear();
    const qdz_object_attribute_class* d = qdz_attribute_definition(attribute_ref);
    if (!d) {
        norva_log_error() << name << ": invalid attribute_ref of " << attribute_ref << norva_log_eol;
        // clear leaves 0 here, which is also the number of the first loaded attribute, so the
        // failure needs a value of its own.
        attribute_ref_ = -1;
        return;
    }
    assign(*d);
}

qdz_object_attribute_class::qdz_object_attribute_class(const char* attribute_class, const char* attribute_name) {
    static const char name[] = "qdz_object_attribute_class::qdz_object_attribute_class";
    clear();
    int guesses = 0;
    int32_t ref = find_ref(attribute_class, attribute_name, &guesses);
    if (ref < 0) {
        norva_log_error() << name << ": invalid attribute_class of " << (attribute_class ? attribute_class : "")
                          << ", attribute_name " << (attribute_name ? attribute_name : "") << norva_log_eol;
        attribute_ref_ = -1;
        return;
    }
    // Both names can be logged without a null test at this point, since find_ref finds nothing
    // when either is null.
    qdz_log_category.debug() << name << ": found attribute_class of " << attribute_class << ", attribute_name "
                             << attribute_name << " in " << guesses << " guess(es)" << norva_log_eol;
    assign(*g_list[static_cast<size_t>(ref)]);
}

// Texts are emptied by their first byte alone; the bytes behind it are left as they are.
void qdz_object_attribute_class::clear() {
    attribute_ref_ = 0;
    attribute_class_[0] = 0;
    attribute_name_[0] = 0;
    attribute_type_ = 0;
    attribute_length_ = 0;
    data_format_[0] = 0;
    message_index_ = 0;
    column_width_ = 0;
    database_table_[0] = 0;
    database_column_[0] = 0;
    can_constrain_ = 0;
    separator_ = 0;
    dicom_tag_ = 0;
    dicom_vr_[0] = 0;
    dicom_creator_[0] = 0;
}

// Copies field by field, each array at its full size. A field added to the class has to be added
// here as well, and in clear and set_from_row.
void qdz_object_attribute_class::assign(const qdz_object_attribute_class& o) {
    attribute_ref_ = o.attribute_ref_;
    std::memcpy(attribute_class_, o.attribute_class_, sizeof attribute_class_);
    std::memcpy(attribute_name_, o.attribute_name_, sizeof attribute_name_);
    attribute_type_ = o.attribute_type_;
    attribute_length_ = o.attribute_length_;
    std::memcpy(data_format_, o.data_format_, sizeof data_format_);
    message_index_ = o.message_index_;
    column_width_ = o.column_width_;
    std::memcpy(database_table_, o.database_table_, sizeof database_table_);
    std::memcpy(database_column_, o.database_column_, sizeof database_column_);
    can_constrain_ = o.can_constrain_;
    separator_ = o.separator_;
    dicom_tag_ = o.dicom_tag_;
    std::memcpy(dicom_vr_, o.dicom_vr_, sizeof dicom_vr_);
    std::memcpy(dicom_creator_, o.dicom_creator_, sizeof dicom_creator_);
}

// The reference stays at the 0 set by clear until load_rows has sorted the list and numbers it.
void qdz_object_attribute_class::set_from_row(const qdz_dictionary_row& row, int32_t type) {
    clear();
    copy_field(attribute_class_, sizeof attribute_class_, row.attribute_class);
    copy_field(attribute_name_, sizeof attribute_name_, row.attribute_name);
    attribute_type_ = type;
    attribute_length_ = row.attribute_length;
    copy_field(data_format_, sizeof data_format_, row.data_format);
    message_index_ = row.message_index;
    column_width_ = row.column_width;
    copy_field(database_table_, sizeof database_table_, row.database_table);
    copy_field(database_column_, sizeof database_column_, row.database_column);
    // Only the first letter counts: "true" and "T" allow a constraint, while "false" and an empty
    // text do not.
    can_constrain_ = (row.query_constraint[0] == 't' || row.query_constraint[0] == 'T') ? 1 : 0;
    // A blank means that there is no separator, and is stored as 0, the value dump tests for.
    separator_ = row.constraint_separator[0] == ' ' ? 0 : row.constraint_separator[0];
    dicom_tag_ = static_cast<uint32_t>(row.dicom_tag);
    copy_field(dicom_vr_, sizeof dicom_vr_, row.dicom_vr);
    copy_field(dicom_creator_, sizeof dicom_creator_, row.dicom_creator);
    // Done after the copying, on the object's own arrays, so the row stays unchanged. Without it a
    // padded class or name would not compare equal to the one a caller looks up. The data format
    // keeps its trailing blanks.
    trim_trailing(attribute_class_);
    trim_trailing(attribute_name_);
    trim_trailing(database_table_);
    trim_trailing(database_column_);
    trim_trailing(dicom_vr_);
    trim_trailing(dicom_creator_);
}

void qdz_object_attribute_class::dump() const {
    static const char name[] = "qdz_object_attribute_class::dump";
    norva_log_stream_class& out = qdz_log_category.debug();
    // Avoids the formatting work for every attribute when debug output is off.
    if (!out.live()) return;
    char first[256], second[256];
    // The upper 16 bits are the group and the lower 16 the element: 0x00100020 is shown as [ 0010,
    // 0020 ]. A tag of 0 means that the attribute has none, and the first form leaves it out.
    unsigned group = dicom_tag_ >> 16, element = dicom_tag_ & 0xFFFF;
    if (dicom_tag_ == 0)
        std::snprintf(first, sizeof first, ": attribute_ref %3d belongs to ( %-16s, %-24s )", attribute_ref_,
                      attribute_class_, attribute_name_);
    else if (dicom_creator_[0] == 0)
        std::snprintf(first, sizeof first, ": attribute_ref %3d belongs to ( %-16s, %-24s )   [ %04x, %04x ] ( %s )",
                      attribute_ref_, attribute_class_, attribute_name_, group, element, dicom_vr_);
    else
        std::snprintf(first, sizeof first,
                      ": attribute_ref %3d belongs to ( %-16s, %-24s )   [ %04x, '%s', %02x ] ( %s )", attribute_ref_,
                      attribute_class_, attribute_name_, group, dicom_creator_, element, dicom_vr_);
    // Stays empty for an attribute that is not mapped to a table, so the line then ends after the
    // first part.
    second[0] = 0;
    if (database_table_[0] != 0) {
        if (!can_constrain_)
            std::snprintf(second, sizeof second, "   mapped from ( %-16s, %-24s ) canNOT constrain query",
                          database_table_, database_column_);
        else if (separator_ == 0)
            std::snprintf(second, sizeof second, "   mapped from ( %-16s, %-24s ) can constrain query",
                          database_table_, database_column_);
        else
            std::snprintf(second, sizeof second, "   mapped from ( %-16s, %-24s ) can constrain query, seperator is '%c'",
                          database_table_, database_column_, separator_);
    }
    out << name << first << second << norva_log_eol;
}

// The entry for rows that are already in memory. It takes the lock and leaves the work to
// load_rows, which expects its caller to hold it.
int qdz_object_attribute_class::load_attribute_rows(const qdz_dictionary_row* rows, size_t count,
                                                    int32_t database_type) {
    norva_lock_guard hold(&load_lock());
    return load_rows(rows, count, database_type);
}

int qdz_object_attribute_class::load_rows(const qdz_dictionary_row* rows, size_t count, int32_t database_type) {
    static const char name[] = "qdz_object_attribute_class::initialize_attribute_list";
    // A second load does nothing and counts as success. A load that ended with no attributes
    // leaves the maximum at -1, so a later call may load again.
    if (g_max_ref.load(std::memory_order_acquire) >= 0) {
        norva_log_info() << name << ": attribute list has already been initialized" << norva_log_eol;
        return QDZ_OK;
    }
    // Filled apart from g_list, which is replaced only after every row has been looked at.
    std::vector<norva_ref_ptr<qdz_object_attribute_class>> sorted;
    for (size_t i = 0; i < count; ++i) {
        const qdz_dictionary_row& row = rows[i];
        // The flags are needed because a NULL column and an empty one both leave an empty text in
        // the row. Bad rows are skipped one by one; they do not fail the load.
        if (row.class_null || row.name_null || row.type_null) {
            norva_log_error() << name << ": attribute ( \"" << row.attribute_class << "\", \"" << row.attribute_name
                              << "\" ) has no class, name or type, ignoring it" << norva_log_eol;
            continue;
        }
        int32_t type;
        if (strcasecmp(row.attribute_type, "STRING") == 0) {
            type = QDZ_STRING;
        } else if (strcasecmp(row.attribute_type, "LONG") == 0) {
            type = QDZ_LONG;
        } else {
            norva_log_error() << name << ": unsupported attribute type of \"" << row.attribute_type << "\""
                              << norva_log_eol;
            continue;
        }
        norva_ref_ptr<qdz_object_attribute_class> d(new qdz_object_attribute_class);
        // The row is converted first, so that the checks below see the names as they will be used:
        // cut to size and without trailing blanks.
        d->set_from_row(row, type);
        // Table and column names are written into statements as they stand.
        if (d->database_table_[0] != 0 &&
            (!qdz_is_plain_identifier(d->database_table_) || !qdz_is_plain_identifier(d->database_column_))) {
            norva_log_error() << name << ": unsupported database name \"" << d->database_table_ << "."
                              << d->database_column_ << "\" for attribute ( " << d->attribute_class_ << ", "
                              << d->attribute_name_ << " ), ignoring it" << norva_log_eol;
            continue;
        }
        // Rows mostly arrive in order: search from the back.
        size_t at = sorted.size();
        bool duplicate = false;
        // For a, c, d and a new b, at goes from 3 to 2 to 1 and stops at a, so b is inserted at
        // index 1. A row that is already in order needs one comparison. An equal key can only be
        // met at the stopping point, so duplicates show up on the way.
        while (at > 0) {
            const qdz_object_attribute_class& prev = *sorted[at - 1];
            int c = compare_key(prev.attribute_class_, prev.attribute_name_, d->attribute_class_, d->attribute_name_);
            if (c == 0) {
                duplicate = true;
                break;
            }
            if (c < 0) break;
            --at;
        }
        if (duplicate) {
            norva_log_error() << name << ": found duplicate attribute ( " << d->attribute_class_ << ", "
                              << d->attribute_name_ << " ), ignoring second instance" << norva_log_eol;
            continue;
        }
        sorted.insert(sorted.begin() + static_cast<std::ptrdiff_t>(at), d);
    }
    int32_t max_ref = static_cast<int32_t>(sorted.size()) - 1;
    qdz_log_category.debug() << name << ": have loaded " << static_cast<int32_t>(sorted.size()) << " attributes"
                             << norva_log_eol;
    // Numbered only now, because each insertion in the middle moves the entries behind it.
    for (size_t i = 0; i < sorted.size(); ++i) qdz_attribute_list_access::set_ref(*sorted[i], static_cast<int32_t>(i));
    g_list.swap(sorted);

    // Collected in a local array and copied to g_roles in one go at the end.
    char roles[QDZ_ROLE_COUNT][33] = {};
    size_t well_known_count = 0;
    const qdz_well_known_attribute* well_known = qdz_well_known_attributes(&well_known_count);
    const qdz_object_attribute_class* previous = nullptr;
    for (const auto& entry : g_list) {
        const qdz_object_attribute_class& d = *entry;
        d.dump();
        // An attribute without a table is not tried against any role. The first role that accepts
        // the table name ends the search.
        for (int r = 0; r < QDZ_ROLE_COUNT && d.database_table_[0] != 0; ++r) {
            const role_rule& rule = g_role_rules[r];
            bool accepted = false;
            for (const char* n : rule.names)
                if (n && strcasecmp(n, d.database_table_) == 0) accepted = true;
            if (!accepted) continue;
            // The first name met for a role is the one kept. If "study" is found after
            // "dare_study", it is logged and left out, and the load goes on.
            if (roles[r][0] == 0)
                copy_field(roles[r], sizeof roles[r], d.database_table_);
            else if (strcasecmp(roles[r], d.database_table_) != 0)
                norva_log_error() << name << rule.message << roles[r] << "\" and \"" << d.database_table_
                                  << "\", only one is supported" << norva_log_eol;
            break;
        }
        // Writes the attribute's number straight into the matching member of qdz_well_known. Each
        // attribute is compared with the whole table, a cost that is paid only at load time.
        for (size_t w = 0; w < well_known_count; ++w)
            if (compare_key(well_known[w].attribute_class, well_known[w].attribute_name, d.attribute_class_,
                            d.attribute_name_) == 0)
                *well_known[w].reference = d.attribute_ref_;
        // The list is sorted by class, so attributes of one class are neighbours and each is
        // compared with the one before it. A split class is only logged; its attributes stay in
        // the list.
        if (previous && strcasecmp(previous->attribute_class_, d.attribute_class_) == 0 &&
            strcasecmp(previous->database_table_, d.database_table_) != 0 && previous->database_table_[0] != 0 &&
            d.database_table_[0] != 0)
            norva_log_error() << name << ": attribute_class \"" << d.attribute_class_
                              << "\" is split over multiple database tables...NOT supported" << norva_log_eol;
        previous = &d;
    }
    std::memcpy(g_roles, roles, sizeof g_roles);
    g_database_type.store(database_type, std::memory_order_release);
    // The release order pairs with the acquire load in the readers: a thread that sees the new
    // maximum also sees the list, the role names and the database type written before it.
    g_max_ref.store(max_ref, std::memory_order_release);
    return QDZ_OK;
}

int qdz_object_attribute_class::initialize_attribute_list(norva_database_class* db) {
    static const char name[] = "qdz_object_attribute_class::initialize_attribute_list";
    norva_lock_guard hold(&load_lock());
    // Tested under the lock, so a thread that waited while another one loaded returns here without
    // reading the table again.
    if (g_max_ref.load(std::memory_order_acquire) >= 0) {
        norva_log_info() << name << ": attribute list has already been initialized" << norva_log_eol;
        return QDZ_OK;
    }
    std::vector<qdz_dictionary_row> rows;
    {
        odbc_stmt_class stmt(db->get_dbc());
        // One buffer for all rows: the columns are bound to it once, each fetch fills it, and
        // push_back copies it.
        qdz_dictionary_row row;
        odbc_len class_ind = 0, name_ind = 0, type_ind = 0;
        if (stmt.execute(g_select) != 0) {
            norva_log_error() << name << ": failed to read the data dictionary, " << stmt.error_text()
                              << norva_log_eol;
            return QDZ_DATABASE_FAILURE;
        }
        // The first three columns have indicators, because load_rows has to know whether class,
        // name or type was NULL. The numbers must match the order of the columns in g_select.
        if (stmt.bind(1, SQL_C_CHAR, row.attribute_class, sizeof row.attribute_class, &class_ind) != 0 ||
            stmt.bind(2, SQL_C_CHAR, row.attribute_name, sizeof row.attribute_name, &name_ind) != 0 ||
            stmt.bind(3, SQL_C_CHAR, row.attribute_type, sizeof row.attribute_type, &type_ind) != 0 ||
            stmt.bind(4, SQL_C_LONG, &row.attribute_length, 4, nullptr) != 0 ||
            stmt.bind(5, row.data_format, sizeof row.data_format) != 0 ||
            stmt.bind(6, SQL_C_LONG, &row.message_index, 4, nullptr) != 0 ||
            stmt.bind(7, SQL_C_LONG, &row.column_width, 4, nullptr) != 0 ||
            stmt.bind(8, row.database_table, sizeof row.database_table) != 0 ||
            stmt.bind(9, row.database_column, sizeof row.database_column) != 0 ||
            stmt.bind(10, row.query_constraint, sizeof row.query_constraint) != 0 ||
            stmt.bind(11, row.constraint_separator, sizeof row.constraint_separator) != 0 ||
            stmt.bind(12, SQL_C_LONG, &row.dicom_tag, 4, nullptr) != 0 ||
            stmt.bind(13, row.dicom_vr, sizeof row.dicom_vr) != 0 ||
            stmt.bind(14, row.dicom_creator, sizeof row.dicom_creator) != 0) {
            stmt.close();
            return QDZ_DATABASE_FAILURE;
        }
        for (;;) {
            // Cleared before each fetch, so that a column the fetch does not fill cannot keep a
            // value from the row before.
            std::memset(&row, 0, sizeof row);
            class_ind = name_ind = type_ind = 0;
            int rc = stmt.fetch();
            // 100 is the ODBC code for no more data and the normal end of the loop; any other
            // value but 0 is an error.
            if (rc == 100) break;
            if (rc != 0) {
                stmt.close();
                // The rows read so far are dropped and nothing global has changed, so the list
                // stays unloaded and a later call can try again.
                return QDZ_FETCH_FAILED;
            }
            row.class_null = class_ind == SQL_NULL_DATA;
            row.name_null = name_ind == SQL_NULL_DATA;
            row.type_null = type_ind == SQL_NULL_DATA;
            rows.push_back(row);
        }
        stmt.close();
    }
    // Calls load_rows and not load_attribute_rows, which would wait for the lock this method
    // already holds.
    return load_rows(rows.data(), rows.size(), qeb_get_database_type(db));
}

int qdz_initialize_attribute_list(norva_database_class* db) {
    // Serves only to call the member function; the load fills the global list and stores nothing
    // in this object.
    qdz_object_attribute_class scratch;
    return scratch.initialize_attribute_list(db);
}
