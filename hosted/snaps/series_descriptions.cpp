/*
 * Shows the site's series descriptions in a list and edits them row by row. A button press comes
 * in through on_button and runs one add, change or delete; add and change take the edits through
 * typed, while change and delete also need a chosen row. Once the statement is stored, refresh
 * reads the whole table again, so the list shows what the database holds and not what the control
 * assumes. The host drives the control through invoke, whose start call sizes the window and reads
 * the list.
 */
#include "hosted/snaps/series_descriptions.h"

#include <algorithm>
#include <cctype>

#include "base/norva_log.h"
#include "port/ui/ui.h"

namespace hosted {
namespace snaps {

using namespace port::win;

// The columns stand in the order of refresh's select, and typed reads edit 0 as the modality and
// edit 1 as the description; keep the three in step.
series_descriptions::series_descriptions(database_provider database)
    : list_editor("series_descriptions", std::move(database), {{"Modality", 90}, {"Series description", 300}}, 2,
                  {{add_id, "Add"}, {change_id, "Change"}, {delete_id, "Delete"}, {done_id, "Done"}},
                  SERIES_DESCRIPTIONS_FONT_NAME, SERIES_DESCRIPTIONS_FONT_SIZE) {}

HRESULT series_descriptions::invoke(DISPID id, WORD kind, port::com::variant* args, size_t count,
                                    port::com::variant* result, EXCEPINFO* ex) {
    (void)args, (void)count, (void)ex;
    if (id == SERIES_DESCRIPTIONS_PASSWORD) {
        // Neither kept nor answered: the connection is the station's own.
        if (kind & DISPATCH_PROPERTYGET) *result = port::com::variant::text("");
        return S_OK;
    }
    if (id == SERIES_DESCRIPTIONS_START && (kind & DISPATCH_METHOD)) {
        if (window()) {
            // GetWindowRect answers in screen coordinates but MoveWindow wants a child's place in
            // its parent's client area. With the window at 300, 200 and the parent's client area
            // starting at 280, 150 the point becomes 20, 50, so the control keeps its place and
            // only its size changes.
            RECT r{};
            GetWindowRect(window(), &r);
            POINT at{r.left, r.top};
            ScreenToClient(GetParent(window()), &at);
            MoveWindow(window(), at.x, at.y, start_width, start_height, TRUE);
        }
        refresh();
        return S_OK;
    }
    return DISP_E_MEMBERNOTFOUND;
}

int series_descriptions::refresh(const std::vector<std::string>& keep) {
    static const char name[] = "series_descriptions::refresh";
    std::vector<std::vector<std::string>> rows;
    if (read_rows(name,
                  "select modality, series_description from norva_site_series_description order by modality, "
                  "series_description",
                  {}, 2, &rows) != 0) {
        // The old rows go as well, so that none of them can be chosen and changed after a failed
        // read.
        show_rows({});
        show_problem("The site's series descriptions could not be read.");
        return -1;
    }
    // Clears what an earlier failed read left in the window.
    show_problem("");
    show_rows(std::move(rows), keep);
    return 0;
}

void series_descriptions::on_button(UINT id) {
    if (id == add_id) add_typed();
    if (id == change_id) change_chosen();
    if (id == delete_id) delete_chosen();
    if (id == done_id) raise(SERIES_DESCRIPTIONS_DONE);
}

// Gives the row in the form it is stored in: " mr " and "Brain " become MR and "Brain". Use row
// only when the answer is true, since it is already filled when the duplicate check fails.
bool series_descriptions::typed(std::vector<std::string>* row) {
    std::string modality = trimmed(edit_text(0));
    // toupper is undefined for negative values, which a plain char may hold, hence the cast to
    // unsigned char.
    std::transform(modality.begin(), modality.end(), modality.begin(),
                   [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
    const std::string description = trimmed(edit_text(1));
    if (modality.empty() || description.empty()) {
        say("Type a modality and a series description.");
        return false;
    }
    if (modality.size() > modality_limit || description.size() > description_limit) {
        say("A modality holds at most 16 characters and a description at most 64.");
        return false;
    }
    *row = {modality, description};
    // Compares both values exactly with the list as last read, so MR "Brain" and MR "brain" count
    // as two rows. On a change the chosen row is compared too: pressing Change with the edits
    // equal to it stops here.
    if (std::find(rows().begin(), rows().end(), *row) != rows().end()) {
        say(modality + " already has the description \"" + description + "\".");
        return false;
    }
    return true;
}

void series_descriptions::add_typed() {
    static const char name[] = "series_descriptions::add_typed";
    std::vector<std::string> row;
    if (!typed(&row)) return;
    if (store(name, "the series description \"" + row[1] + "\"",
              "insert into norva_site_series_description (modality, series_description) values (?, ?)",
              {qeb_text_value(row[0].c_str()), qeb_text_value(row[1].c_str())}) != 0)
        return;
    norva_log_info() << name << ": " << row[0] << " \"" << row[1] << "\" added" << norva_log_eol;
    // The reread puts the new row at its sorted place and chooses it there.
    refresh(row);
}

void series_descriptions::change_chosen() {
    static const char name[] = "series_descriptions::change_chosen";
    const int32_t chosen = selected();
    if (chosen < 0) return say("Choose the series description to change.");
    const std::vector<std::string> old = rows()[chosen];
    std::vector<std::string> row;
    if (!typed(&row)) return;
    // The table is addressed by the pair itself, so the old values are the key. The parameters
    // follow the question marks: the new pair first, then the old. Changing MR "Brain" to MR
    // "Head" binds MR, Head, MR, Brain.
    if (store(name, "the series description \"" + old[1] + "\"",
              "update norva_site_series_description set modality = ?, series_description = ? where modality = ? "
              "and series_description = ?",
              {qeb_text_value(row[0].c_str()), qeb_text_value(row[1].c_str()), qeb_text_value(old[0].c_str()),
               qeb_text_value(old[1].c_str())}) != 0)
        return;
    norva_log_info() << name << ": " << old[0] << " \"" << old[1] << "\" now " << row[0] << " \"" << row[1] << "\""
                     << norva_log_eol;
    refresh(row);
}

void series_descriptions::delete_chosen() {
    static const char name[] = "series_descriptions::delete_chosen";
    const int32_t chosen = selected();
    if (chosen < 0) return say("Choose the series description to delete.");
    // The chosen row alone decides what is deleted; the edits are not looked at.
    const std::vector<std::string> gone = rows()[chosen];
    if (store(name, "the series description \"" + gone[1] + "\"",
              "delete from norva_site_series_description where modality = ? and series_description = ?",
              {qeb_text_value(gone[0].c_str()), qeb_text_value(gone[1].c_str())}) != 0)
        return;
    norva_log_info() << name << ": " << gone[0] << " \"" << gone[1] << "\" deleted" << norva_log_eol;
    refresh();
}

}  // namespace snaps
}  // namespace hosted
