/*
 * Shows one study as a form of read-only values beside their labels. The host names the study by
 * puts and then calls retrieve, on which read_put_study reads the record, checks it against the
 * UID and fills values_. show_values copies these to the edits; before the window exists they wait
 * in values_, and on_created makes the edits from them. Close and a right click only raise events
 * and leave the form as it is.
 */
#include "hosted/study/study_info_control.h"

#include <algorithm>

#include "base/norva_log.h"
#include "hosted/study/put_away.h"
#include "port/controls/controls.h"
#include "port/controls/std_controls.h"
#include "port/ui/ui.h"

namespace hosted {

using namespace port::win;
using port::com::variant;

namespace {

// A row with its gap takes 22 + 4 = 26 pixels, so eight rows starting at 4 reach 4 + 8 * 26 = 212,
// where the Close button is placed.
constexpr int k_gap = 4;
constexpr int k_row = 22;
constexpr int k_label_width = 140;
constexpr int k_button_width = 80;

// The order is that of values_ as read_put_study fills it; a new field needs its place in both and
// a larger field_count.
constexpr const char* k_labels[study_info_control::field_count] = {
    "Patient name:", "Patient ID:", "Study date:", "Description:", "Accession:", "Referring physician:",
    "Status:", "Images:"};

}  // namespace

study_info_control::study_info_control(database_provider database)
    : hosted_control("study_info_control", std::move(database)) {}

// No range check: field must be from 0 to field_count - 1.
const char* study_info_control::label(int field) { return k_labels[field]; }

HRESULT study_info_control::invoke(DISPID id, WORD kind, variant*, size_t, variant* result, EXCEPINFO*) {
    if (!(kind & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
    switch (id) {
    case start:
        // Only the font is applied here; no study is read before retrieve.
        apply_font();
        return S_OK;
    case retrieve: {
        const int status = read_put_study();
        // The call itself succeeds even when the read fails. The outcome, 0 or -1, goes into
        // result if the caller gave one.
        if (result) *result = variant::i4(status);
        return S_OK;
    }
    default:
        return DISP_E_MEMBERNOTFOUND;
    }
}

int study_info_control::read_put_study() {
    static const char name[] = "study_info_control::read_put_study";
    // Cleared before anything can fail, so no early return leaves the previous patient's values
    // standing under another study.
    for (std::string& v : values_) v.clear();
    const int32_t ref = put_number(put_study_ref);
    // Before the host names a study (its screen shows none yet) the form
    // stands empty: there is nothing to read and nothing wrong.
    if (ref <= 0) {
        show_values();
        show_problem("");
        norva_log_debug() << name << ": no study named yet" << norva_log_eol;
        return 0;
    }
    study_record s;
    norva_database_class* db = database(name);
    const int status = db ? read_study(db, ref, &s) : -1;
    // A positive status means that the archive has no such study, a negative one that it could not
    // be read or there is no connection. The message tells them apart, the caller gets -1 for
    // both.
    if (status != 0) {
        show_values();
        show_problem(status > 0 ? "The archive holds no study " + std::to_string(ref) + "."
                                : "The study's information could not be read from the archive.");
        return -1;
    }
    // The host names the study by reference and UID; a reference that is
    // not the UID's study would show another study's form.
    const std::string uid = put_text(put_study_uid);
    // Without a put UID the reference alone decides.
    if (!uid.empty() && uid != s.study_uid) {
        show_values();
        show_problem("The study's reference and UID do not agree.");
        return -1;
    }
    values_[0] = shown_person_name(s.patient_name);
    values_[1] = s.patient_id;
    values_[2] = shown_date(s.study_date);
    values_[3] = s.description;
    values_[4] = s.accession;
    values_[5] = shown_person_name(s.referring_physician);
    values_[6] = s.status;
    values_[7] = std::to_string(s.images);
    show_problem("");
    show_values();
    norva_log_debug() << name << ": study " << ref << norva_log_eol;
    return 0;
}

void study_info_control::show_values() {
    // The edits are null until on_created has run.
    for (int i = 0; i < field_count; ++i)
        if (fields_[i]) SetWindowText(fields_[i], values_[i].c_str());
}

void study_info_control::on_created() {
    for (int i = 0; i < field_count; ++i) {
        labels_[i] = CreateWindowEx(0, "static", k_labels[i], WS_CHILD | WS_VISIBLE | SS_LEFT, 0, 0, 10, 10,
                                    window(), static_cast<HMENU>(0), HINSTANCE(), nullptr);
        // A read-only edit, unlike a static, lets the user select and copy the value. The size of
        // 10 by 10 stands until on_size lays out the form.
        fields_[i] = CreateWindowEx(0, "edit", values_[i].c_str(),
                                    WS_CHILD | WS_VISIBLE | WS_BORDER | ES_READONLY | ES_AUTOHSCROLL, 0, 0, 10, 10,
                                    window(), static_cast<HMENU>(first_value_id + i), HINSTANCE(), nullptr);
    }
    close_ = CreateWindowEx(0, "button", "Close", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 10, 10,
                            window(), static_cast<HMENU>(close_button_id), HINSTANCE(), nullptr);
    apply_font();
}

void study_info_control::on_size(int32_t width, int32_t height) {
    // At a width of 400 the edits get 400 - 140 - 12 = 248 pixels: they start at 148 and end at
    // 396, one gap from the edge. A window too narrow gives 0, not a negative width.
    const int value_width = std::max(0, width - k_label_width - 3 * k_gap);
    for (int i = 0; i < field_count; ++i) {
        const int y = k_gap + i * (k_row + k_gap);
        // The label starts 3 pixels lower to bring its text level with that inside the edit's
        // border, and is 3 shorter so that both end together.
        if (labels_[i]) MoveWindow(labels_[i], k_gap, y + 3, k_label_width, k_row - 3, TRUE);
        if (fields_[i]) MoveWindow(fields_[i], 2 * k_gap + k_label_width, y, value_width, k_row, TRUE);
    }
    // Kept at the right edge, at 316 for a width of 400, but never further left than the gap.
    if (close_)
        MoveWindow(close_, std::max(k_gap, width - k_button_width - k_gap), k_gap + field_count * (k_row + k_gap),
                   k_button_width, k_row, TRUE);
}

bool study_info_control::on_message(UINT message, WPARAM w, LPARAM, LRESULT* result) {
    if (message == WM_COMMAND && LOWORD(w) == close_button_id && HIWORD(w) == BN_CLICKED) {
        raise(event_close);
        *result = 0;
        return true;
    }
    if (message == WM_RBUTTONUP) {
        raise_put_away(*this, event_click);
        *result = 0;
        return true;
    }
    return false;
}

}  // namespace hosted
