/*
 * Lists one user's snapshots with their expiry days and renames or deletes the chosen one. The
 * user comes in through invoke and stays in user_, and the select, update and delete are all bound
 * to it and to rond_flag = 'F', so rows outside that set are never touched. Rename and delete
 * follow one order: store, refresh, then raise the event, so a handler in the host finds the list
 * already read again.
 */
#include "hosted/snaps/snapshot_manager.h"

#include <cstdlib>
#include <ctime>

#include "base/norva_log.h"

namespace hosted {
namespace snaps {

using namespace port::win;

namespace {
// The day a snapshot expires, as the user reads it.
std::string expiry_day(const std::string& seconds) {
    // The column holds seconds since 1970 as text. An empty value gives an empty cell, as does a
    // time that cannot be converted.
    if (seconds.empty()) return std::string();
    const std::time_t t = static_cast<std::time_t>(std::strtoll(seconds.c_str(), nullptr, 10));
    std::tm local{};
    char text[32] = {};
    // The day is that of the station's time zone: 86400 reads 1970-01-02 in UTC, but 1970-01-01 in
    // zones west of it.
    if (!localtime_r(&t, &local) || !std::strftime(text, sizeof text, "%Y-%m-%d", &local)) return std::string();
    return text;
}
}  // namespace

snapshot_manager::snapshot_manager(database_provider database)
    : list_editor("snapshot_manager", std::move(database), {{"Snapshot", 260}, {"Expires", 110}}, 1,
                  {{rename_id, "Rename"}, {delete_id, "Delete"}, {close_id, "Close"}}, SNAPSHOT_MANAGER_FONT_NAME,
                  SNAPSHOT_MANAGER_FONT_SIZE) {}

HRESULT snapshot_manager::invoke(DISPID id, WORD kind, port::com::variant* args, size_t count,
                                 port::com::variant* result, EXCEPINFO* ex) {
    (void)ex;
    if (id == SNAPSHOT_MANAGER_USER && (kind & DISPATCH_PROPERTYPUT)) {
        std::string user;
        // The value put is the last argument, with a single one args[0]. The count is tested first
        // so that args is not indexed when empty, and a value that is not text leaves user_ as it
        // was.
        if (!count || !argument_text(args[count - 1], &user)) return DISP_E_TYPEMISMATCH;
        // The host tells a new user only by this put: its list at once.
        const bool changed = user != user_;
        user_ = user;
        // Putting the same user again reads nothing; SNAPSHOT_MANAGER_REFRESH is the way to force
        // a read.
        if (changed && window()) refresh();
        return S_OK;
    }
    if (id == SNAPSHOT_MANAGER_USER && (kind & DISPATCH_PROPERTYGET)) {
        *result = port::com::variant::text(user_.c_str());
        return S_OK;
    }
    if (id == SNAPSHOT_MANAGER_REFRESH && (kind & DISPATCH_METHOD)) {
        refresh();
        return S_OK;
    }
    return DISP_E_MEMBERNOTFOUND;
}

int snapshot_manager::refresh(const std::vector<std::string>& keep) {
    static const char name[] = "snapshot_manager::refresh";
    // Putting an empty user also ends here, which takes the previous user's snapshots off the
    // list.
    if (user_.empty()) {
        show_rows({});
        show_problem("No user is signed in: there are no snapshots to list.");
        return -1;
    }
    std::vector<std::vector<std::string>> rows;
    if (read_rows(name,
                  "select snapshot_name, expire_time from norva_display_snapshot where user_id = ? and "
                  "rond_flag = 'F' order by snapshot_name",
                  {qeb_text_value(user_.c_str())}, 2, &rows) != 0) {
        show_rows({});
        show_problem("The snapshots could not be read.");
        return -1;
    }
    // From here on the rows hold the day as shown and no longer the seconds, which matters to
    // whoever passes a row back as keep.
    for (std::vector<std::string>& row : rows) row[1] = expiry_day(row[1]);
    show_problem("");
    show_rows(std::move(rows), keep);
    // The local rows has been moved from and hides the member of the same name, so the count is
    // taken through this.
    norva_log_info() << name << ": " << static_cast<int32_t>(this->rows().size()) << " snapshots of " << user_
                     << norva_log_eol;
    return 0;
}

void snapshot_manager::on_created() {
    list_editor::on_created();
    // A user put before the window: the list now.
    if (!user_.empty()) refresh();
}

void snapshot_manager::on_button(UINT id) {
    if (id == rename_id) rename_chosen();
    if (id == delete_id) delete_chosen();
    if (id == close_id) raise(SNAPSHOT_MANAGER_CLOSED);
}

void snapshot_manager::rename_chosen() {
    static const char name[] = "snapshot_manager::rename_chosen";
    const int32_t chosen = selected();
    if (chosen < 0) return say("Choose the snapshot to rename.");
    // Copied, because refresh replaces the list's rows while the name and day are still needed.
    const std::vector<std::string> row = rows()[chosen];
    const std::string old_name = row[0], new_name = trimmed(edit_text(0));
    if (new_name.empty()) return say("Type the snapshot's new name.");
    if (new_name.size() > name_limit) return say("A snapshot's name holds at most 64 characters.");
    // An unchanged name ends quietly: nothing is stored and the host hears no event.
    if (new_name == old_name) return;
    // The chosen row is passed over, so the new name is held only against the user's other
    // snapshots.
    for (size_t r = 0; r < rows().size(); ++r)
        if (static_cast<int32_t>(r) != chosen && same_name(rows()[r][0], new_name))
            return say("A snapshot named \"" + new_name + "\" already exists.");
    // The new name is bound first, then the old name and the user that find the row.
    if (store(name, "the snapshot \"" + old_name + "\"",
              "update norva_display_snapshot set snapshot_name = ? where snapshot_name = ? and user_id = ? and "
              "rond_flag = 'F'",
              {qeb_text_value(new_name.c_str()), qeb_text_value(old_name.c_str()), qeb_text_value(user_.c_str())}) !=
        0)
        return;
    norva_log_info() << name << ": \"" << old_name << "\" renamed \"" << new_name << "\"" << norva_log_eol;
    // A rename leaves expire_time alone, so the new name with the day already shown is the row as
    // it will be read back, and it stays chosen.
    refresh({new_name, row[1]});
    // Raised whatever refresh answered, since the rename is stored by then.
    raise(SNAPSHOT_MANAGER_RENAMED);
}

void snapshot_manager::delete_chosen() {
    static const char name[] = "snapshot_manager::delete_chosen";
    const int32_t chosen = selected();
    if (chosen < 0) return say("Choose the snapshot to delete.");
    const std::string gone = rows()[chosen][0];
    if (store(name, "the snapshot \"" + gone + "\"",
              "delete from norva_display_snapshot where snapshot_name = ? and user_id = ? and rond_flag = 'F'",
              {qeb_text_value(gone.c_str()), qeb_text_value(user_.c_str())}) != 0)
        return;
    norva_log_info() << name << ": \"" << gone << "\" deleted" << norva_log_eol;
    // Without a row to keep, as the chosen one is gone.
    refresh();
    raise(SNAPSHOT_MANAGER_DELETED);
}

}  // namespace snaps
}  // namespace hosted
