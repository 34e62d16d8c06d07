// The qsl calls of the station's shell and dialogs: the display worklist of
// an AE, message texts by language (cached for the life of the process),
// user accounts, the user logged in on an AE, and the privileges of a
// privilege level. Each takes the database handle first and returns 0 or a
// qsl status.
#pragma once
#include <cstdint>

#include "base/norva_database.h"
#include "base/norva_list.h"
#include "base/norva_refable.h"
#include "base/norva_string.h"

// The longest language name the language table's select takes.
enum { QSL_LANGUAGE_MAX = 25 };
// The longest user id: the size of the user id columns.
enum { QSL_USER_ID_MAX = 64 };

// One cached text.
class qsl_message_translation_record_class : public norva_refable_class {
public:
    qsl_message_translation_record_class(const char* language_name, int32_t index, const char* text)
        : language(language_name), message_index(index), message(text) {}
    norva_string_class language;
    int32_t message_index;
    norva_string_class message;
};

// Appends the AE's work items (qdz objects of the class
// "qsl_display_workitem") by rank to the caller's list.
int qsl_load_worklist(qsl_database_handle_class* handle, int32_t ae_ref, norva_list_class* list);
// Deletes the AE's work items and tells its programs ("WL_CLEARED").
int qsl_clear_worklist(qsl_database_handle_class* handle, int32_t ae_ref);
// The text of a message number in a language (at most 25 characters), cut
// to the buffer with its terminator. 20503 when the table has none.
int qsl_get_message_translation(qsl_database_handle_class* handle, const char* language, int32_t message_index,
                                char* buffer, int32_t buffer_size);
// A user's account into the caller's buffers (each cut with its
// terminator); passwords reach the buffers only. 20503 for no such user.
int qsl_query_user_account(qsl_database_handle_class* handle, const char* user_id, char* user_name,
                           int32_t user_name_size, char* user_comment, int32_t user_comment_size, char* short_user_id,
                           int32_t short_user_id_size, char* current_password, int32_t current_password_size,
                           char* old_password1, int32_t old_password1_size, char* old_password2,
                           int32_t old_password2_size, int32_t* password_valid_days, int32_t* can_change_password,
                           int32_t* date_time_password_changed, char* privilege_level, int32_t privilege_level_size);
// The user of the AE's most recent login, whole. 20503 when nobody logged
// in; 20501 (with a line) for an id that does not fit the buffer: such a
// login is refused, never cut.
int qsl_get_current_user(qsl_database_handle_class* handle, int32_t ae_ref, char* user_id, int32_t user_id_size);
// The six permissions of (privilege level, context, operation), 1 or 0.
int qsl_get_privileges(qsl_database_handle_class* handle, const char* privilege_level, const char* context,
                       const char* operation, int32_t* study_open, int32_t* study_new, int32_t* study_dictated,
                       int32_t* study_reported, int32_t* study_approved, int32_t* cached_only);

// Empties the translation cache (a test's process reads every text again).
void qsl_forget_message_translations();
