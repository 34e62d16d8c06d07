// Snapshots and bookmarks: a patient's displayed state (layout, modes, the
// studies in each slot, the first series and image each view shows and,
// on request, windows and geometry) as one XML document, kept in
// norva_display_snapshot per user and name or in a ".bmk" file under
// <root>/zelto/bookmarks/<user>/, and read back into the navigation state
// that the screen format engine follows when it shows the patient again.
#pragma once
#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "archive/dare_xml.h"
#include "base/norva_database.h"
#include "base/norva_list.h"
#include "base/norva_refable.h"
#include "base/norva_string.h"
#include "study/patient_tree.h"

class image_controller_class;

// What a snapshot holds beyond layout and positions.
enum { SNAPSHOT_CONTENT_WINDOWS = 1, SNAPSHOT_CONTENT_GEOMETRY = 2 };
// A ".bmk" larger than this is refused unread.
enum { BOOKMARK_MAX_BYTES = 8 * 1024 * 1024 };

// The navigation state of one patient of a snapshot or bookmark.
class snapshot_navigate_data_class : public norva_refable_class {
public:
    // From one patient element: 0, or -1 (a line) for a missing ID or a
    // screen, mode, slot, format or position out of range.
    int read(const dare_dom_element& patient);

    const norva_string_class& get_patient_id() const { return patient_id_; }
    // The stored study mode as the station's screens can show it.
    int32_t get_study_mode(int32_t screens) const;
    // Per screen; a screen without values takes the nearest lower one's,
    // else 0.
    int32_t get_series_mode(int32_t screen) const;
    int32_t get_screen_format(int32_t screen) const;
    // The screens it holds values for, at least 1.
    int32_t get_screens_covered() const;
    // Each lookup: 0 and the recorded position, or -1 when not held.
    int get_study_position(int32_t screen, int32_t slot, int32_t& out) const;
    int get_study_position(const char* study_uid, int32_t& out) const;
    int get_first_series_position(const char* study_uid, int32_t& out) const;
    int get_first_image_position(const char* series_uid, int32_t& out) const;

private:
    norva_string_class patient_id_;
    int32_t study_mode_ = 0;
    // Per screen, -1 where the document has none.
    int32_t series_mode_[4] = {-1, -1, -1, -1};
    int32_t format_[4] = {-1, -1, -1, -1};
    std::map<std::pair<int32_t, int32_t>, std::string> slots_;
    std::map<std::string, int32_t> study_positions_, first_series_, first_image_;
};
typedef norva_ref_ptr<snapshot_navigate_data_class> snapshot_navigate_ref;

// What snapshots and bookmarks share: a name, a navigation state per
// patient ID read from the document, and their show.
class snapshot_base_class : public norva_refable_class {
public:
    explicit snapshot_base_class(const char* name, image_controller_class* controller);
    virtual ~snapshot_base_class() = default;

    int get_name(norva_string_class& out) const {
        out = name_;
        return 0;
    }
    void set_name(const char* name) { name_ = name ? name : ""; }
    // The patient's navigation state, made current: 0, or -1 when the
    // document holds no such patient.
    int get_navigate_data(const char* patient_id, snapshot_navigate_ref& out);
    const snapshot_navigate_ref& get_current_navigate_data() const { return current_; }
    // The patient IDs in document order.
    const std::vector<std::string>& get_patients() const { return patients_; }
    // The engine follows the first patient's state, which the controller
    // shows: 0, or -1 after a line.
    virtual int show();

protected:
    // The navigation states of the document text: 0, or -1 (a line) when
    // it is no snapshot document or holds values out of range.
    int read_navigation(const char* xml);

    norva_string_class name_;
    image_controller_class* controller_;

private:
    std::map<std::string, snapshot_navigate_ref> states_;
    std::vector<std::string> patients_;
    snapshot_navigate_ref current_;
};

// The document of a patient's displayed state, the parts of flags added:
// 0, or -1 after a line.
int snapshot_patient_xml(image_controller_class& controller, const patient_tree_ref& patient, int32_t flags,
                         norva_string_class& out);

// Seconds since 1970 of d days from now; the days remaining of an expire
// time (1 within the next day and for a past time). now -1 reads the clock.
int64_t snapshot_expiry_from_days(int32_t days, int64_t now = -1);
int32_t snapshot_days_remaining(int64_t expire_time, int64_t now = -1);

class snapshot_class : public snapshot_base_class {
public:
    // The controller in force unless one is given; its user owns the
    // snapshot.
    explicit snapshot_class(const char* name, image_controller_class* controller = nullptr);

    int take_patient_snapshot(int32_t flags);
    int take_patient_snapshot(const patient_tree_ref& patient, int32_t flags);
    // The user's names of snapshots not of the rounds, in the order read.
    int load_snapshot_from_database(std::vector<std::string>& names, norva_database_class* db);
    // The stored snapshot of this name and user.
    int load_snapshot_from_database(norva_database_class* db);
    // Replaces the row of this name and user in one transaction.
    int save_snapshot_to_database(norva_database_class* db);
    // The row of this name (as written) and user gone: 0 or -1.
    int delete_snapshot_from_database(norva_database_class* db);
    int64_t get_expire_time() const { return expire_time_; }
    void set_expire_time(int64_t t) { expire_time_ = t; }
    bool is_rond() const { return rond_flag_ == 'T'; }
    void set_rond_flag(char flag) { rond_flag_ = flag; }
    int get_xml(norva_string_class& out) const;
    const norva_string_class& get_user_id() const { return user_id_; }
    void set_user_id(const char* user) { user_id_ = user; }
    // Shows the snapshot and makes it the engine's current one.
    int take_snapshot();

private:
    norva_string_class xml_;
    norva_string_class user_id_;
    char rond_flag_ = 'F';
    int64_t expire_time_;
};
typedef norva_ref_ptr<snapshot_class> snapshot_ref;

class bookmark_class : public snapshot_base_class {
public:
    // Reads the ".bmk" file when read is 1; its name is the file's stem.
    bookmark_class(const char* path, int32_t read, image_controller_class* controller = nullptr);
    // 1 when a document was read.
    int has_document() const { return read_ ? 1 : 0; }

private:
    bool read_ = false;
};
typedef norva_ref_ptr<bookmark_class> bookmark_ref;

// A bookmark's name or file name: of the first 100 characters of text,
// the letters, digits and blanks, and the commas when with_commas.
std::string bookmark_name_filter(const char* text, bool with_commas);

// The bookmark folder of a user: 0, or -1 (a line) for a user id that is
// empty or holds a separator, "..", or a control character.
int bookmark_folder_for_user(const char* user, std::string& out);

// The bookmark list of the user's folder, without a window.
class bookmark_dialog_class {
public:
    explicit bookmark_dialog_class(image_controller_class* controller = nullptr);
    virtual ~bookmark_dialog_class() = default;

    // The user's bookmarks read from their folder: 0, or -1 for a refused
    // user (the list then empty).
    int load_bookmarks(const char* user);
    int clear_bookmarks();
    // The current patient's document as folder + name (letters, digits and
    // blanks, at most 100) + ".bmk", written beside and renamed into place;
    // the entry listed under name, replacing every entry whose name gives
    // the same file (one file, one entry). The user's folder when folder
    // is empty. 0, or -1 with the old file kept.
    int save_bookmark(const char* name, const char* folder);
    // The first entry of that name (any case) unlisted: 0, or -1 when none.
    int remove_bookmark_entry(const char* name);
    const std::list<bookmark_ref>& get_bookmarks() const { return bookmarks_; }
    int32_t get_count() const { return count_; }
    const norva_string_class& get_user_id() const { return user_id_; }

private:
    image_controller_class* controller_;
    std::list<bookmark_ref> bookmarks_;
    int32_t count_ = 0;
    norva_string_class user_id_;
};
