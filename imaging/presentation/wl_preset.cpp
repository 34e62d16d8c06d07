/*
 * Keeps window/level presets in the dare_wl_preset table and serves them to callers, using ODBC
 * statements with bound values. A value getter goes first to the lookup with the "DEFAULT"
 * fallback, then to the cache, and reaches the table only on a cache miss. Two names steer the
 * object: user_name_ selects the rows that are read, owner_name_ the rows that are saved and
 * deleted. Both start as "system", so set_user_name has to run before a save or delete can
 * succeed. Successful saves and deletes empty the cache, so that the next read sees them.
 */
#include "imaging/presentation/wl_preset.h"

#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/norva_log.h"
#include "base/odbc_stmt.h"
#include "platform/qeb_parameters.h"

const char WL_PRESET_DEFAULT_USER[] = "system";

namespace {

const char* or_empty(const char* text) { return text ? text : ""; }

// A preset's decimal text; an empty one reads as 0.
float preset_number(const norva_string_class& text) {
    // strtod reads the leading number and stops at the first other character: "1.5x" gives 1.5,
    // and a text with no leading number gives 0. It takes the decimal point from the current C
    // locale, as snprintf does in save.
    return text.length() ? static_cast<float>(std::strtod(text.c_str(), nullptr)) : 0.0f;
}

// The text of a column, cut to its buffer.
struct text_column {
    explicit text_column(int32_t size) : size_(size) { clear(); }
    void clear() { std::memset(buffer, 0, sizeof buffer); }
    // The bound length counts the terminating zero, so a size of 32 uses all 33 bytes; a larger
    // size_ would overrun the fixed buffer. ODBC writes to this address at the fetch, so the
    // object must stay in place until then.
    int bind(odbc_stmt_class& stmt, int column) { return stmt.bind(column, SQL_C_CHAR, buffer, size_ + 1, nullptr); }
    char buffer[WL_PRESET_NAME_SIZE + 1];
    int32_t size_;
};

// "user_id = m and modality = m and body_part = m", the markers of the
// three values bound in that order.
void key_markers(qeb_parameters& bound, norva_string_class& text) {
    bound.marker(text, "user_id = ");
    bound.marker(text, " and modality = ");
    bound.marker(text, " and body_part = ");
}

}  // namespace

void wl_preset_group_class::insert_by_ordinal(const norva_ref_ptr<wl_preset_record_class>& record) {
    // The walk passes equal ordinals, so a new 2 put into 1, 2, 3 lands after the old 2. The
    // select already sorts, but a NULL ordinal is read as 0 and the database may have sorted it
    // elsewhere; this puts it among the zeros.
    auto at = presets.begin();
    while (at != presets.end() && (*at)->ordinal <= record->ordinal) ++at;
    presets.insert(at, record);
}

// A null db is accepted here; the methods that need the database find out later and return -1.
wl_preset_object_class::wl_preset_object_class(norva_database_class* db)
    : db_(db), user_name_(WL_PRESET_DEFAULT_USER), owner_name_(WL_PRESET_DEFAULT_USER) {}

wl_preset_object_class::~wl_preset_object_class() { clear_cache(); }

int& wl_preset_object_class::missing_user_reported() {
    static int reported = 0;
    return reported;
}

// get_preset_group answers from the cache without asking the database, so this must run after each
// change of the rows or of the user that is read.
void wl_preset_object_class::clear_cache() { cache_.clear(); }

bool presentation_text_given(const char* name, const char* text, const char* null_line, const char* empty_line) {
    if (!text) {
        norva_log_error() << name << null_line << norva_log_eol;
        return false;
    }
    if (!*text) {
        norva_log_info() << name << empty_line << norva_log_eol;
        return false;
    }
    return true;
}

std::unique_ptr<odbc_stmt_class> presentation_select(const char* name, norva_database_class* db, const char* text,
                                                     std::initializer_list<presentation_value> values) {
    if (!db) {
        norva_log_error() << name << ": error executing statement: " << text << norva_log_eol;
        return nullptr;
    }
    // The unique_ptr owns the statement before it runs, so the failure return below frees it. On
    // success the caller gets a statement that has run but has no columns bound by this function:
    // bind first, then fetch.
    std::unique_ptr<odbc_stmt_class> stmt(new odbc_stmt_class(db->get_dbc()));
    if (qeb_execute(db, *stmt, text, values) != 0) {
        norva_log_error() << name << ": error executing statement: " << text << norva_log_eol;
        return nullptr;
    }
    return stmt;
}

int presentation_set_user(norva_database_class* db, const presentation_user_table& t, const char* name,
                          norva_string_class& user, int& reported, const std::function<void()>& forget) {
    // Forgets only on a real change to the default: a blank name given while the user is already
    // "system" keeps what was read.
    auto become_default = [&]() {
        if (std::strcmp(user.c_str(), WL_PRESET_DEFAULT_USER) != 0) forget();
        user = WL_PRESET_DEFAULT_USER;
    };
    if (!name || !*name) {
        norva_log_error() << t.name
                          << (name ? ": user_name is blank  Setting to default " : ": user_name NULL.  Setting to default ")
                          << WL_PRESET_DEFAULT_USER << norva_log_eol;
        become_default();
        return -1;
    }
    // After a fallback, user holds "system" and not the name that was asked for, so asking again
    // for a name without rows runs the probe again.
    if (user == name) {
        norva_log_debug() << t.name << ": user name '" << user << "' is the same as previously loaded.  Doing nothing"
                          << norva_log_eol;
        return 0;
    }
    // Runs before the probe is known to work: if the select or the bind then fails, the user stays
    // the same and his presets are read again when next needed.
    forget();
    std::unique_ptr<odbc_stmt_class> stmt = presentation_select(t.name, db, t.select, {{name, 0}});
    if (!stmt) return -1;
    text_column column(t.size);
    if (column.bind(*stmt, 1) != 0) {
        norva_log_error() << t.name << ": error binding " << t.column << norva_log_eol;
        return -1;
    }
    const bool found = stmt->fetch() == 0;
    stmt->close();
    if (found) {
        user = name;
        return 0;
    }
    (reported ? norva_log_info() : norva_log_error()) << t.name << ": No entries in " << t.table << " for user id '"
                                                      << name << "' , Setting to default " << WL_PRESET_DEFAULT_USER
                                                      << norva_log_eol;
    reported = 1;
    become_default();
    return -1;
}

int wl_preset_object_class::set_user_name(const char* name) {
    static const presentation_user_table table = {"wl_preset_object_class::set_user_name",
                                                  "select id1 from dare_wl_preset where user_id = ?",
                                                  "dare_wl_preset table", "id1", WL_PRESET_NAME_SIZE};
    // The probe changes user_name_ through the reference, while owner_name_ is set below whatever
    // the result. After a miss, reads therefore use "system" and saves go to the given name.
    const int result =
        presentation_set_user(db_, table, name, user_name_, missing_user_reported(), [this]() { clear_cache(); });
    // A name without rows still owns what he saves.
    owner_name_ = name && *name ? name : WL_PRESET_DEFAULT_USER;
    return result;
}

int wl_preset_object_class::read_database(const char* modality, const char* body_part,
                                          norva_ref_ptr<wl_preset_group_class>& out) {
    static const char fn[] = "wl_preset_object_class::read_database";
    out.release();
    if (!presentation_text_given(fn, modality, ": modality is NULL", ": modality is a zero length string") ||
        !presentation_text_given(fn, body_part, ": body_part is NULL", ": body_part is a zero length string"))
        return -1;
    // Created before the select, so that a read without rows still hands back a group with both
    // keys, which get_preset_group can keep as a known miss.
    out = new wl_preset_group_class(modality, body_part);
    // The values follow the question marks, here modality, user, body part, while key_markers puts
    // the user first. The column order matters too: the binds below count positions 1 to 9 in this
    // select list.
    std::unique_ptr<odbc_stmt_class> select = presentation_select(
        fn, db_,
        "select id1, id2, window_center, window_width, ordinal, use_exp_for_perception, perception_exp, "
        "perception_alpha, use_non_linear from dare_wl_preset where modality = ? and user_id = ? and body_part = ? "
        "order by ordinal",
        {{modality, 0}, {user_name_.c_str(), 0}, {body_part, 0}});
    if (!select) return -1;
    odbc_stmt_class& stmt = *select;
    text_column id1(WL_PRESET_NAME_SIZE), id2(WL_PRESET_NAME_SIZE), use_exp(WL_PRESET_FLAG_SIZE),
        exponent(WL_PRESET_NUMBER_SIZE), alpha(WL_PRESET_NUMBER_SIZE), non_linear(WL_PRESET_FLAG_SIZE);
    // The driver may write over a buffer for NULL: the indicator tells.
    int32_t numbers[3] = {0, 0, 0};
    odbc_len indicators[3] = {0, 0, 0};
    // A NULL centre, width or ordinal becomes 127, 255 or 0, the same defaults that
    // wl_preset_record_class gives its fields; change both together.
    const int32_t defaults[3] = {127, 255, 0};
    struct {
        text_column* column;
        const char* label;
    } texts[] = {{&id1, "id1"}, {&id2, "id2"}};
    for (int i = 0; i < 2; ++i)
        if (texts[i].column->bind(stmt, i + 1) != 0) {
            norva_log_error() << fn << ": error binding " << texts[i].label << norva_log_eol;
            return -1;
        }
    static const char* const number_labels[] = {"window_center", "window_width", "ordinal"};
    for (int i = 0; i < 3; ++i)
        if (stmt.bind(i + 3, SQL_C_LONG, &numbers[i], sizeof numbers[i], &indicators[i]) != 0) {
            norva_log_error() << fn << ": error binding " << number_labels[i] << norva_log_eol;
            return -1;
        }
    struct {
        text_column* column;
        const char* label;
    } perception[] = {{&use_exp, "use_exp_for_perception"},
                      {&exponent, "perception_exp"},
                      {&alpha, "perception_alpha"},
                      {&non_linear, "use_non_linear"}};
    for (int i = 0; i < 4; ++i)
        if (perception[i].column->bind(stmt, i + 6) != 0) {
            norva_log_error() << fn << ": error binding " << perception[i].label << norva_log_eol;
            return -1;
        }
    int rows = 0;
    while (true) {
        // Has to come before the fetch, which fills these same buffers: otherwise a column it
        // leaves unwritten would keep the text of the row before.
        for (text_column* c : {&id1, &id2, &use_exp, &exponent, &alpha, &non_linear}) c->clear();
        if (stmt.fetch() != 0) break;
        for (int i = 0; i < 3; ++i)
            if (indicators[i] == SQL_NULL_DATA) numbers[i] = defaults[i];
        norva_ref_ptr<wl_preset_record_class> record(new wl_preset_record_class);
        record->id1 = id1.buffer;
        record->id2 = id2.buffer;
        record->window_center = numbers[0];
        record->window_width = numbers[1];
        record->ordinal = numbers[2];
        record->use_exp_for_perception = use_exp.buffer;
        record->perception_exp = exponent.buffer;
        record->perception_alpha = alpha.buffer;
        record->use_non_linear = non_linear.buffer;
        out->insert_by_ordinal(record);
        ++rows;
    }
    stmt.close();
    if (rows == 0) {
        norva_log_debug() << fn << ": no entry found in dare_wl_preset table" << " for modality '" << modality
                          << "' and body_part '" << body_part << "'" << norva_log_eol;
        return -1;
    }
    return 0;
}

int wl_preset_object_class::get_preset_group(const char* modality, const char* body_part,
                                             norva_ref_ptr<wl_preset_group_class>& out) {
    if (modality && body_part)
        for (const norva_ref_ptr<wl_preset_group_class>& g : cache_)
            if (g->modality == modality && g->body_part == body_part) {
                // A cached group returns 0 even when it is empty, whereas the read that first
                // found no rows returned -1. Callers must therefore test presets as well as the
                // status.
                out = g;
                return 0;
            }
    const int status = read_database(modality, body_part, out);
    // Kept whenever read_database made a group, also when it returned -1 for no rows, so a body
    // part without presets costs one select until the cache is cleared.
    if (out) cache_.push_back(out);
    return status;
}

int wl_preset_object_class::find_modality_body_part_or_default(const char* modality, const char* body_part,
                                                               norva_ref_ptr<wl_preset_group_class>& out) {
    static const char fn[] = "wl_preset_object_class::find_modality_body_part_or_default";
    // The status alone is not enough: for a "KNEE" without rows the first call gets -1 from the
    // read, but the next one gets 0 and an empty group from the cache, and both must go on to
    // "DEFAULT". The second lookup's status is not looked at, because the line below judges the
    // group finally held.
    if (get_preset_group(modality, body_part, out) != 0 || !out || out->presets.empty())
        get_preset_group(modality, "DEFAULT", out);
    if (out && !out->presets.empty()) return 0;
    norva_log_info() << fn << ": no '" << or_empty(body_part) << "' or 'DEFAULT' organ found for modality '"
                     << or_empty(modality) << "' in the dare_wl_presets for user " << user_name_ << norva_log_eol;
    return -1;
}

int wl_preset_object_class::copy_values(const char* fn, const char* modality, const char* body_part,
                                        const char* empty_body_part, int32_t maximum, int32_t& count,
                                        wl_preset_values* out) {
    // Zeroed before any return, so a failed call leaves count at 0 and get_window_values can loop
    // over count without looking at the status.
    count = 0;
    if (!presentation_text_given(fn, modality, ": modality is NULL", ": modality has zero length") ||
        !presentation_text_given(fn, body_part, ": body_part is NULL", empty_body_part))
        return -1;
    norva_ref_ptr<wl_preset_group_class> group;
    if (find_modality_body_part_or_default(modality, body_part, group) != 0) {
        norva_log_info() << fn << ": couldn't find match in database" << norva_log_eol;
        return -1;
    }
    for (const norva_ref_ptr<wl_preset_record_class>& p : group->presets) {
        // Presets come in ascending ordinal, so a maximum of 2 with three presets gives the first
        // two. A null out copies nothing and still returns 0, with count 0.
        if (count >= maximum || !out) break;
        wl_preset_values& v = out[count++];
        v.center = p->window_center;
        v.width = p->window_width;
        v.name = p->id1;
        v.second_name = p->id2;
        // Only a capital "T" turns this on and only a capital "F" turns exponent_flag off, so an
        // empty text gives 0 here and 1 there.
        v.non_linear = p->use_non_linear.first_char() == 'T' ? 1 : 0;
        v.exponent = preset_number(p->perception_exp);
        v.alpha = preset_number(p->perception_alpha);
        v.exponent_flag = p->use_exp_for_perception.first_char() == 'F' ? 0 : 1;
    }
    return 0;
}

int wl_preset_object_class::get_window_values(const char* modality, const char* body_part, int32_t maximum,
                                              int32_t& count, wl_preset_values* out) {
    const int status = copy_values("wl_preset_object_class::get_window_values", modality, body_part,
                                   ": input specific organ name has zero length", maximum, count, out);
    // The plain getter hands out no second names.
    for (int32_t i = 0; i < count; ++i) out[i].second_name.clear();
    return status;
}

int wl_preset_object_class::get_mr_window_values(const char* modality, const char* body_part, int32_t maximum,
                                                 int32_t& count, wl_preset_values* out) {
    return copy_values("wl_preset_object_class::get_mr_window_values", modality, body_part,
                       ": input body_part name has zero length", maximum, count, out);
}

int wl_preset_object_class::get_mr_window_level(const char* body_part, const char* echo_type, const char* orientation,
                                                int32_t& centre, int32_t& width) {
    static const char fn[] = "wl_preset_object_class::get_mr_window_level";
    // Set before any check, so that each return of -1 leaves 127 and 255 in place.
    centre = 127;
    width = 255;
    if (!presentation_text_given(fn, body_part, ": body_part is NULL", ": input body part name has zero length") ||
        !presentation_text_given(fn, echo_type, ": echo name is NULL", ": input echo name has zero length") ||
        !presentation_text_given(fn, orientation, ": orientation is NULL", ": input orientation name has zero length"))
        return -1;
    norva_ref_ptr<wl_preset_group_class> group;
    // "DEFAULT" is used only when the body part has no preset at all: a group that has presets,
    // but none for this echo type and orientation, ends in -1 without a look at "DEFAULT".
    if (find_modality_body_part_or_default("MR", body_part, group) != 0) {
        norva_log_info() << fn << ": couldn't find match in database" << norva_log_eol;
        return -1;
    }
    for (const norva_ref_ptr<wl_preset_record_class>& p : group->presets)
        if (std::strcmp(p->id1.c_str(), echo_type) == 0 && std::strcmp(p->id2.c_str(), orientation) == 0) {
            centre = p->window_center;
            width = p->window_width;
            return 0;
        }
    norva_log_info() << fn << ": couldn't find match for echo " << echo_type << ", orientation " << orientation
                     << " for modality MR and body_part " << body_part << " in zelto_wl_table" << norva_log_eol;
    return -1;
}

namespace {

// The delete of a user's preset by its names on the pool, committed when
// commit is set (else the caller's transaction does): 0, or -1 after the
// line under fn.
int run_delete(const char* fn, norva_database_class* db, odbc_dbc_class* pool, const char* user,
               const char* modality, const char* body_part, const char* first_name, const char* second_name,
               int commit) {
    odbc_stmt_class stmt(pool);
    qeb_parameters bound(db, stmt);
    norva_string_class text("delete from dare_wl_preset where ");
    key_markers(bound, text);
    bound.marker(text, " and id1 = ");
    // Without a second name the id2 condition is left out, so the delete covers all rows with this
    // first name, whatever their id2.
    const bool second = second_name && *second_name;
    if (second) bound.marker(text, " and id2 = ");
    if (bound.prepare(text) == 0) {
        // Values are matched to markers by position, so they must be bound in the order in which
        // the text was built. The same flag decides on the id2 marker and its value, which keeps
        // the counts equal.
        bound.text(user);
        bound.text(modality);
        bound.text(body_part);
        bound.text(first_name);
        if (second) bound.text(second_name);
    }
    // The order matters: a failed prepare or bind stops the delete from running, and the commit
    // comes only after it has run. During a save commit is 0, because the delete must not become
    // final before the insert.
    if (bound.failed() || stmt.execute_prepared() != 0 || (commit && stmt.commit() != 0)) {
        norva_log_error() << fn << ": could not execute statement" << norva_log_eol;
        stmt.close();
        return -1;
    }
    if (stmt.close() != 0) {
        norva_log_error() << fn << ": could not close stmt" << norva_log_eol;
        return -1;
    }
    return 0;
}

void log_sql_line(const char* fn, const norva_string_class& text) {
    norva_log_error() << fn << ": SQL:  " << text << "'" << norva_log_eol;
}

}  // namespace

int wl_preset_object_class::delete_preset(const char* modality, const char* body_part, const char* first_name,
                                          const char* second_name) {
    static const char fn[] = "wl_preset_object_class::delete_preset";
    // Tests owner_name_, not user_name_: a user without presets reads as "system" and must still
    // be let through to his own rows.
    if (std::strcmp(owner_name_.c_str(), WL_PRESET_DEFAULT_USER) == 0) {
        norva_log_error() << fn << ": cannot delete window level preset as default user" << norva_log_eol;
        return -1;
    }
    if (!db_) {
        norva_log_error() << fn << ": could not execute statement" << norva_log_eol;
        return -1;
    }
    if (run_delete(fn, db_, db_->get_dbc(), owner_name_.c_str(), or_empty(modality), or_empty(body_part),
                   or_empty(first_name), second_name, 1) != 0)
        return -1;
    clear_cache();
    return 0;
}

int wl_preset_object_class::save_modality_preset(const char* modality, const char* body_part, const char* first_name,
                                                 const char* second_name, int32_t centre, int32_t width,
                                                 int32_t exponent_flag, float exponent, float alpha,
                                                 int32_t non_linear) {
    return save(modality, body_part, first_name, second_name, centre, width, exponent_flag, exponent, alpha,
                non_linear, 0);
}

int wl_preset_object_class::save_preset_first(const char* modality, const char* body_part, const char* first_name,
                                              int32_t centre, int32_t width, int32_t exponent_flag, float exponent,
                                              float alpha, int32_t non_linear) {
    return save(modality, body_part, first_name, "", centre, width, exponent_flag, exponent, alpha, non_linear, 1);
}

int wl_preset_object_class::save(const char* modality, const char* body_part, const char* first_name,
                                 const char* second_name, int32_t centre, int32_t width, int32_t exponent_flag,
                                 float exponent, float alpha, int32_t non_linear, int min_first) {
    static const char fn[] = "wl_preset_object_class::save_modality_preset";
    if (std::strcmp(owner_name_.c_str(), WL_PRESET_DEFAULT_USER) == 0) {
        norva_log_error() << fn << ": cannot save window level preset as default user" << norva_log_eol;
        return -1;
    }
    modality = or_empty(modality);
    body_part = or_empty(body_part);
    first_name = or_empty(first_name);
    second_name = or_empty(second_name);
    if (!db_) {
        norva_log_error() << fn << ": could not execute statement" << norva_log_eol;
        return -1;
    }
    // Delete, ordinal and insert stand or fall together: a failure keeps
    // the preset the save would have replaced.
    odbc_transaction_class txn(db_->get_dbc());
    if (txn.status() != 0) {
        norva_log_error() << fn << ": could not execute statement" << norva_log_eol;
        return -1;
    }
    const char* user = owner_name_.c_str();
    // Deleting first keeps the replaced row out of the min or max below: with ordinals 1, 2, 3,
    // saving the third again finds max 2 and gets 3 back, while saving the first again finds max 3
    // and gets 4. It runs on the transaction's pool with commit 0 to stay part of the transaction.
    if (run_delete(fn, db_, txn.pool(), user, modality, body_part, first_name, second_name, 0) != 0) return -1;

    int32_t ordinal = 0;
    {
        odbc_stmt_class stmt(txn.pool());
        qeb_parameters bound(db_, stmt);
        // Looks only at the user's rows of this modality and body part. With ordinals 3 to 7 the
        // new preset gets 8, or 2 when placed first. Placing first again and again goes below
        // zero, which the signed ordinal and the sort allow.
        norva_string_class text(min_first ? "select min( ordinal ) from dare_wl_preset where "
                                          : "select max( ordinal ) from dare_wl_preset where ");
        key_markers(bound, text);
        norva_log_debug() << fn << ": select text is: " << text << norva_log_eol;
        if (bound.prepare(text) == 0) {
            bound.text(user);
            bound.text(modality);
            bound.text(body_part);
        }
        if (bound.failed() || stmt.execute_prepared() != 0) {
            norva_log_error() << fn << ": could not execute select max statement" << norva_log_eol;
            log_sql_line(fn, text);
            return -1;
        }
        int32_t value = 0;
        if (stmt.bind(1, SQL_C_LONG, &value, sizeof value, nullptr) != 0) {
            norva_log_error() << fn << ": could not bind " << norva_log_eol;
            return -1;
        }
        if (stmt.fetch() != 0) {
            norva_log_error() << fn << ": could not find max" << norva_log_eol;
            return -1;
        }
        if (stmt.close() != 0) {
            norva_log_error() << fn << ": could not close stmt" << norva_log_eol;
            return -1;
        }
        // NULL (no preset yet) leaves 0.
        ordinal = min_first ? value - 1 : value + 1;
    }

    char exponent_text[32], alpha_text[32];
    std::snprintf(exponent_text, sizeof exponent_text, "%g", static_cast<double>(exponent));
    std::snprintf(alpha_text, sizeof alpha_text, "%g", static_cast<double>(alpha));
    // Cuts, rather than rounds, to the 4 characters that read_database binds for these columns:
    // 0.125 is stored as "0.12", while "1.5" ends earlier and stays whole.
    exponent_text[WL_PRESET_NUMBER_SIZE] = 0;
    alpha_text[WL_PRESET_NUMBER_SIZE] = 0;
    odbc_stmt_class stmt(txn.pool());
    qeb_parameters bound(db_, stmt);
    norva_string_class text(
        "insert into dare_wl_preset (user_id, modality, body_part, id1, id2, window_center, window_width, ordinal, "
        "use_exp_for_perception, perception_exp, perception_alpha, use_non_linear) values ( ");
    // The 12 must match both the column list above and the values bound below, which follow that
    // list's order.
    bound.values(text, 12);
    if (bound.prepare(text) == 0) {
        bound.text(user);
        bound.text(modality);
        bound.text(body_part);
        bound.text(first_name);
        bound.text(second_name);
        bound.number(centre);
        bound.number(width);
        bound.number(ordinal);
        // Any nonzero exponent_flag is stored as "T", but non_linear only when it is exactly 1: a
        // 2 there is stored as "F".
        bound.text(exponent_flag ? "T" : "F");
        bound.text(exponent_text);
        bound.text(alpha_text);
        bound.text(non_linear == 1 ? "T" : "F");
    }
    if (bound.failed() || stmt.execute_prepared() != 0) {
        norva_log_error() << fn << ": could not execute insert statement" << norva_log_eol;
        log_sql_line(fn, text);
        return -1;
    }
    if (stmt.close() != 0) {
        norva_log_error() << fn << ": could not close stmt" << norva_log_eol;
        return -1;
    }
    // user_name_ and the cache change only after the commit, so a failed save leaves the object
    // reading as before.
    if (txn.commit() != 0) return -1;
    // His first preset: from now on his own rows are read.
    user_name_ = owner_name_;
    // Cached groups may have been read for "system", or may hold the preset's old values and
    // ordinal.
    clear_cache();
    return 0;
}
