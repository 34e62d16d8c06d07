/*
 * Gives tools the per-user and per-display data of the archive: the work list of an AE, translated
 * messages, accounts, the user logged in at an AE, and privileges. Each call runs its own query,
 * or loads a dare object, on the handle's database and copies the result into the caller's
 * buffers. Translations are the exception: they are kept in a process-wide cache that is asked
 * before the database and lasts until qsl_forget_message_translations. Output numbers go through
 * put, so callers may pass null for those they do not want.
 */
#include "archive/qsl/qsl_users.h"

#include <sql.h>
#include <sqlext.h>

#include <cstring>
#include <vector>

#include "archive/dare_user.h"
#include "archive/dare_values.h"
#include "archive/qdz_object.h"
#include "base/norva_log.h"
#include "base/odbc_stmt.h"
#include "base/odbc_text.h"
#include "platform/qeb_dialect.h"
#include "platform/qeb_parameters.h"
#include "platform/qeb_signal.h"
#include "platform/qsl_status.h"

namespace {

using translation = qsl_message_translation_record_class;

// In ascending order of message_index; equal indexes in the order added.
// Used on the GUI thread only.
std::vector<norva_ref_ptr<translation>>& translations() {
    // Built at the first call and shared by all handles, so a text read through one database also
    // answers for another.
    static std::vector<norva_ref_ptr<translation>> cache;
    return cache;
}

// A null pointer means that the caller does not want this value.
void put(int32_t* out, int32_t value) {
    if (out) *out = value;
}

// Leaves an empty text in a buffer that has room for at least the terminator.
void clear_text(char* buffer, int32_t size) {
    if (buffer && size > 0) buffer[0] = 0;
}

}  // namespace

// Adds the AE's items to the list in order of rank. The list is not emptied first, so items
// already in it stay in front, and the count logged includes them.
int qsl_load_worklist(qsl_database_handle_class* handle, int32_t ae_ref, norva_list_class* list) {
    static const char name[] = "qsl_load_worklist";
    if (!list) {
        norva_log_error() << name << ": null pointer given" << norva_log_eol;
        return QSL_STEP_FAILED;
    }
    // The null entry ends the array; the query object and the binding both take their classes from
    // it.
    static const char* const classes[] = {"qsl_display_workitem", nullptr};
    qdz_object_class query(classes), target;
    // The query object carries the value to match, while target receives the columns of each row.
    query.set_attribute_by_name("qsl_display_workitem", "ae_ref", static_cast<long>(ae_ref));
    odbc_stmt_class stmt(handle->database->get_dbc());
    int rc = target.execute_and_bind_attribute_classes(stmt, query, classes, "ae_ref is not null order by rank");
    if (rc != 0) {
        norva_log_error() << name << ": failed to execute and bind query, code is " << rc << norva_log_eol;
        return qsl_map_status(rc);
    }
    while ((rc = stmt.fetch()) == 0) {
        // Each fetch overwrites target, so every row needs an object of its own. Pushing target
        // itself would leave the list with one object showing the last row.
        qdz_object_class* item = new qdz_object_class;
        item->copy(target);
        norva_ref_list_push_back(*list, item);
    }
    stmt.close();
    // 100 is the normal end of the rows. With another code the rows read so far remain in the
    // list, and the caller still has to release them.
    if (rc != 100) return QSL_DATABASE_FAILURE;
    norva_log_debug() << name << ": found " << list->count() << " display worklist items" << norva_log_eol;
    return 0;
}

// Deletes the AE's rows and then sends it "WL_CLEARED". The order matters: an AE that reads its
// list again on the signal must find the rows gone.
int qsl_clear_worklist(qsl_database_handle_class* handle, int32_t ae_ref) {
    static const char name[] = "qsl_clear_worklist";
    norva_database_class* db = handle->database;
    {
        // The block ends the statement before the signal sender is given the same database.
        odbc_stmt_class stmt(db->get_dbc());
        qeb_parameters bound(db, stmt);
        norva_string_class text = "delete from norva_display_worklist where ae_ref = ";
        bound.marker(text);
        bound.prepare(text);
        bound.number(ae_ref);
        if (qeb_run_change(stmt, bound) != 0) return QSL_DATABASE_FAILURE;
    }
    qeb_signal_class signal("WL_CLEARED", 0);
    int rc = qeb_signal_sender_class(db).send_to_ae(signal, ae_ref, 0);
    // The rows are already deleted, so a signal that fails is logged and the call still counts as
    // done.
    if (rc != 0)
        norva_log_error() << name << ": failed to send signal, code is " << rc << ", ignoring" << norva_log_eol;
    return 0;
}

// Looks in the cache, then in the language table. The buffer is written just when 0 is returned,
// so a caller needs a default text of its own for the other cases.
int qsl_get_message_translation(qsl_database_handle_class* handle, const char* language, int32_t message_index,
                                char* buffer, int32_t buffer_size) {
    static const char name[] = "qsl_get_message_translation";
    if (!language) language = "";
    // The select's parameter holds 25 characters; a longer name would
    // compare cut, and find another language's text.
    if (std::strlen(language) > QSL_LANGUAGE_MAX) {
        norva_log_error() << name << ": language name \"" << language << "\" is longer than " << QSL_LANGUAGE_MAX
                          << " characters" << norva_log_eol;
        return QSL_STEP_FAILED;
    }
    auto& cache = translations();
    size_t at = 0;
    // Does two jobs: it looks for the entry and, if there is none, leaves at where a new one
    // belongs. With indexes 3, 5, 5, 9 and a search for 5 in a third language, it stops at
    // position 3, and the new entry goes in before the 9. The early stop depends on the ascending
    // order.
    for (; at < cache.size() && cache[at]->message_index <= message_index; ++at) {
        const translation& t = *cache[at];
        if (t.message_index != message_index || t.language != language) continue;
        norva_log_debug() << name << ": using cached results for language \"" << language << "\", message_index "
                          << message_index << norva_log_eol;
        dare_copy_text(t.message, buffer, buffer_size);
        return 0;
    }
    norva_database_class* db = handle->database;
    odbc_stmt_class stmt(db->get_dbc());
    // Names compare without regard to case, as the site's other databases
    // compare them.
    norva_string_class text = "select message from language where upper(language) = upper(";
    // The marker numbers 1 and 2 have to agree with the positions given to bindparm below.
    qeb_append_bind_marker(db, text, 1);
    text += ") and message_index = ";
    qeb_append_bind_marker(db, text, 2);
    // One byte more than the longest name and filled with zeros, so strncpy leaves a terminated
    // text even at 25 characters.
    char name_parameter[QSL_LANGUAGE_MAX + 1] = "";
    std::strncpy(name_parameter, language, QSL_LANGUAGE_MAX);
    odbc_len name_length = static_cast<odbc_len>(std::strlen(name_parameter));
    SQLINTEGER index = message_index;
    odbc_len index_length = 4;
    norva_string_class message;
    // ODBC keeps the addresses of bound parameters and reads them at execution, so the name, the
    // index and both lengths must be variables that live until then. The column is bound last, and
    // the fetch fills message.
    if (stmt.prepare(text) != 0 ||
        stmt.bindparm(1, SQL_PARAM_INPUT, SQL_C_CHAR, name_parameter, sizeof name_parameter, &name_length,
                      SQL_VARCHAR) != 0 ||
        stmt.bindparm(2, SQL_PARAM_INPUT, SQL_C_LONG, &index, 4, &index_length, SQL_INTEGER) != 0 ||
        stmt.execute_prepared() != 0 || stmt.bind(1, message) != 0) {
        stmt.close();
        return QSL_DATABASE_FAILURE;
    }
    int rc = stmt.fetch();
    stmt.close();
    // A miss is not cached, so a translation added to the table later is found at the next call.
    if (rc == 100) {
        norva_log_info() << name << ": failed to find match for language \"" << language << "\", message_index "
                         << message_index << norva_log_eol;
        return QSL_NOT_FOUND;
    }
    if (rc != 0) return QSL_DATABASE_FAILURE;
    norva_log_debug() << name << ": adding cached result for language \"" << language << "\", message_index "
                      << message_index << norva_log_eol;
    // The whole text is kept: a later caller's buffer may be larger.
    cache.emplace(cache.begin() + static_cast<std::ptrdiff_t>(at), new translation(language, message_index, message.text()));
    dare_copy_text(message, buffer, buffer_size);
    return 0;
}

// After this the next request for a text goes to the database again; call it when the table's
// texts have changed. Like the look-up, it belongs on the GUI thread, as the cache has no lock.
void qsl_forget_message_translations() { translations().clear(); }

int qsl_query_user_account(qsl_database_handle_class* handle, const char* user_id, char* user_name,
                           int32_t user_name_size, char* user_comment, int32_t user_comment_size, char* short_user_id,
                           int32_t short_user_id_size, char* current_password, int32_t current_password_size,
                           char* old_password1, int32_t old_password1_size, char* old_password2,
                           int32_t old_password2_size, int32_t* password_valid_days, int32_t* can_change_password,
                           int32_t* date_time_password_changed, char* privilege_level, int32_t privilege_level_size) {
    static const char name[] = "qsl_query_user_account";
    // Pairs each text buffer with its size, so that clearing and filling can run as loops. The
    // order here has to match that of values further down.
    struct {
        char* buffer;
        int32_t size;
    } texts[] = {{user_name, user_name_size},         {user_comment, user_comment_size},
                 {short_user_id, short_user_id_size}, {current_password, current_password_size},
                 {old_password1, old_password1_size}, {old_password2, old_password2_size},
                 {privilege_level, privilege_level_size}};
    // Done before the load, so that a failed call leaves empty texts. The three numbers are not
    // reset and keep what the caller had in them.
    for (auto& t : texts) clear_text(t.buffer, t.size);
    dare_user_object_class user;
    int rc = user.load(handle->database, user_id ? user_id : "");
    if (rc != 0) {
        norva_log_error() << name << ": failed to load user information, code is " << rc << norva_log_eol;
        return qsl_map_status(rc);
    }
    // Entry i goes into buffer i of texts. A field added to or moved in one array needs the same
    // change in the other, or a value lands in the wrong buffer.
    const norva_string_class* values[] = {&user.user_name,        &user.user_comment,  &user.short_user_id,
                                          &user.current_password, &user.old_password1, &user.old_password2,
                                          &user.privilege_level};
    for (size_t i = 0; i < sizeof texts / sizeof texts[0]; ++i) dare_copy_text(*values[i], texts[i].buffer, texts[i].size);
    put(password_valid_days, user.password_valid_days);
    put(can_change_password, user.can_change_password);
    put(date_time_password_changed, user.date_time_password_changed);
    return 0;
}

// Reads one row of the login history for the AE. The id is returned whole or not at all, so
// user_id_size has to allow for the longest id plus its terminator.
int qsl_get_current_user(qsl_database_handle_class* handle, int32_t ae_ref, char* user_id, int32_t user_id_size) {
    static const char name[] = "qsl_get_current_user";
    clear_text(user_id, user_id_size);
    norva_database_class* db = handle->database;
    odbc_stmt_class stmt(db->get_dbc());
    qeb_parameters bound(db, stmt);
    norva_string_class text = "select user_id from dare_user_history where ae_ref = ";
    bound.marker(text);
    // Puts the newest login first, so that the single fetch below takes the latest one.
    if (qeb_get_database_type(db) != QEB_DATABASE_TYPE_SQRL) text += " order by login_date_time desc";
    bound.prepare(text);
    bound.number(ae_ref);
    // Errors from building and binding are gathered in bound, so one test here covers those steps
    // and the execution.
    if (bound.failed() || stmt.execute_prepared() != 0) {
        stmt.close();
        return QSL_DATABASE_FAILURE;
    }
    int rc = stmt.fetch();
    // Read past the column's size: an id is never cut, so that two ids
    // alike in their beginnings stay two users.
    const int32_t room = user_id_size > 0 ? user_id_size - 1 : 0;
    norva_string_class user;
    bool whole = true;
    if (rc == 0 && odbc_read_text(stmt, 1, room, user, &whole) != 0) rc = -1;
    stmt.close();
    // With a buffer of 9 there is room for 8 characters: an id of 8 is returned, one of 9 is
    // refused and the buffer stays empty.
    if (rc == 0 && !whole) {
        norva_log_error() << name << ": the user logged into ae_ref " << ae_ref << " has an id longer than " << room
                          << " characters: login refused" << norva_log_eol;
        return QSL_STEP_FAILED;
    }
    if (rc == 0) {
        dare_copy_text(user, user_id, user_id_size);
        return 0;
    }
    if (rc == 100) {
        norva_log_error() << name << ": failed to find and user logged into ae_ref " << ae_ref << norva_log_eol;
        return QSL_NOT_FOUND;
    }
    return QSL_DATABASE_FAILURE;
}

// Looks up the rights for a level, context and operation together; a null one is looked up as an
// empty text. On failure none of the outputs is written, so callers should set them to "no right"
// beforehand.
int qsl_get_privileges(qsl_database_handle_class* handle, const char* privilege_level, const char* context,
                       const char* operation, int32_t* study_open, int32_t* study_new, int32_t* study_dictated,
                       int32_t* study_reported, int32_t* study_approved, int32_t* cached_only) {
    static const char name[] = "qsl_get_privileges";
    dare_privileges_object_class rights;
    int rc = rights.load(handle->database, privilege_level ? privilege_level : "", context ? context : "",
                         operation ? operation : "");
    if (rc != 0) {
        // Logged as debug and not as an error, because a person without the feature is an ordinary
        // case.
        norva_log_debug() << name << ": failed to get privileges (may not be error if person lacks feature,  code is "
                          << rc << norva_log_eol;
        return qsl_map_status(rc);
    }
    put(study_open, rights.study_open);
    put(study_new, rights.study_new);
    put(study_dictated, rights.study_dictated);
    put(study_reported, rights.study_reported);
    put(study_approved, rights.study_approved);
    put(cached_only, rights.cached_only);
    return 0;
}
