// The user's canned annotation texts of one modality, kept in table
// norva_display_markup_text: what the engine keeps across its resets for the
// annotation tool. Every change re-reads the table first, so the copy in
// memory follows what other stations wrote. GUI thread only.
#pragma once
#include <cstdint>
#include <vector>

#include "base/norva_database.h"
#include "base/norva_refable.h"
#include "base/norva_string.h"

class markup_text_list_class : public norva_refable_class {
public:
    // The longest text the table keeps whole: a longer one would be read
    // back cut and could never be found again to delete.
    static const int32_t max_text_bytes = 32;

    // A null database uses the study services' at each statement.
    markup_text_list_class(norva_string_class user, norva_string_class modality, norva_database_class* db = nullptr);
    virtual ~markup_text_list_class();
    markup_text_list_class(const markup_text_list_class&) = delete;
    markup_text_list_class& operator=(const markup_text_list_class&) = delete;

    // Reads the user's texts of the modality: 0, or -1 (both must be set).
    int create_markup_text_list();
    // 0 also when the text is there already (letter case aside); -1 for a
    // text over max_text_bytes or a failed statement, nothing written then.
    int add_to_markup_text_list(const norva_string_class& text);
    // 0 also when the text is not there (no statement runs).
    int delete_from_markup_text_list(const norva_string_class& text);
    // The number of texts; -1 (out untouched) when the list is empty.
    int get_textlist_size(int32_t& out) const;
    // Text i counted from 1: 0, or -1 outside the list.
    int get_textlist_item(norva_string_class& out, int32_t i) const;
    // Replaces out's contents by the texts; out untouched when empty. 0.
    int get_textlist(std::vector<norva_string_class>& out) const;
    int set_user_and_modality(norva_string_class user, norva_string_class modality);

    const norva_string_class& get_user_id() const { return user_id; }
    const norva_string_class& get_modality() const { return modality_; }

    norva_string_class user_id;
    norva_string_class modality_;
    std::vector<norva_string_class> texts;

private:
    norva_database_class* database() const;
    norva_database_class* db_;
};
