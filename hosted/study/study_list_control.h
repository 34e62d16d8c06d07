// The study list control: the studies in the archive of the patient ids the
// host adds (the patient on display and the ids linked to it), newest first,
// with date, modality, description and accession, and which of them the
// host has loaded. A double click or Enter on a row asks the host to add
// that study to the worklist and display it; the buttons under the list add
// it to the worklist alone, display it or open its report.
#pragma once
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "hosted/core/hosted_control.h"
#include "hosted/core/host_font.h"
#include "hosted/study/study_records.h"

namespace hosted {

class study_list_control : public hosted_control {
public:
    enum : port::win::DISPID {
        put_font_size = 0x68030004,
        put_font_name = 0x68030005,
        put_user_id = 0x68030010,
        clear_patient_ids = 0x60030015,
        add_patient_id = 0x60030016,
        clear_list = 0x60030018,
        run_query = 0x60030019,
        select_study = 0x6003001a,
        start = 0x6003001f,
        resize = 0x60030022,
    };
    enum : port::win::DISPID {
        event_show_report = 3,
        event_add_to_worklist = 5,
        event_click = 10,
        event_add_to_worklist_and_display = 13,
    };
    // The child windows' ids.
    enum : port::win::UINT { list_id = 1, add_button_id = 2, display_button_id = 3, report_button_id = 4 };

    explicit study_list_control(database_provider database);

    // What the list shows, newest first.
    const std::vector<study_record>& studies() const { return studies_; }
    port::win::HWND list() const { return list_; }

protected:
    port::win::HRESULT invoke(port::win::DISPID id, port::win::WORD kind, port::com::variant* args, size_t count,
                              port::com::variant* result, port::win::EXCEPINFO* ex) override;
    void on_created() override;
    void on_size(int32_t width, int32_t height) override;
    bool on_message(port::win::UINT message, port::win::WPARAM w, port::win::LPARAM l,
                    port::win::LRESULT* result) override;

private:
    int query();
    void fill();
    void mark_loaded(int32_t study_ref, bool loaded);
    // The row the user chose (-1: none).
    int chosen_row() const;
    // The event for a row of the list: the study's reference, and for the
    // report its accession and date.
    void raise_for_row(port::win::DISPID event, int row);
    void apply_font() { font_.apply(window(), put_text(put_font_name), put_number(put_font_size)); }
    // Where each row is on the screen, on one debug line per row whenever
    // the rows or the window moved since the last lines.
    void log_row_places();

    std::vector<std::string> patient_ids_;
    std::vector<study_record> studies_;
    std::set<int32_t> loaded_;
    bool started_ = false;
    port::win::HWND list_{};
    port::win::HWND buttons_[3]{};
    host_font font_;
    std::string logged_places_;
};

}  // namespace hosted
