// The report worksheet the report dialog hosts (and the two other names the
// station knows it by): a multi-line editor of the report's text over a row
// with the templates offered for the study and Insert, which puts the chosen
// template's sections at the caret. The host's settings and exams come
// first; what it stores is the document GetDisplayedReport answers (the
// typed text in XML), and a stored report it names by its file is read back
// and shown. The views are the editor writable (detail) or read-only.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "hosted/core/hosted_control.h"
#include "hosted/report/report_document.h"
#include "hosted/report/report_templates.h"

namespace hosted {
namespace report {

class report_worksheet : public hosted_control {
public:
    enum : port::win::DISPID {
        connect_method = 0x60030004,
        setting5_method = 0x60030005,
        setting9_method = 0x60030009,
        set_log_method = 0x6003000a,
        study_changed_method = 0x6003000d,
        save_report_method = 0x6003000e,
        get_report_method = 0x60030010,
        get_displayed_report_method = 0x60030012,
        update_displayed_report_method = 0x60030013,
        view_detail_method = 0x60030015,
        view_summary_method = 0x60030016,
        view_read_only_method = 0x60030017,
        run_command_method = 0x6003001b,
        add_exam_method = 0x6003001d,
        sync_exam_method = 0x6003001e,
        print_method = 0x60030022,
        insert_binary_data_method = 0x60030025,
    };
    enum { templates_id = 100, insert_id = 101, edit_id = 102, label_id = 103 };
    // The most characters the editor takes: within k_text_max as UTF-8.
    enum { edit_limit = 32000 };

    // name: the ProgID the host made it by.
    report_worksheet(const char* name, database_provider database);

    // The document with the editor's text now.
    report_document document();
    const std::vector<exam_sections>& offered() const { return offered_; }
    bool read_only() const { return read_only_; }

    // The host's calls, as invoke runs them: 0 for success.
    int study_changed(int32_t study_ref);
    int add_exam(int32_t exam_ref, bool insert);
    // The chosen template's sections at the caret: 0, or -1 with none chosen.
    int insert_chosen();
    int show_document(const report_document& document);
    // Reads and shows the stored report at a station path: 0, or -1 (logged)
    // for a path outside the root folder, a link, not a plain file, too long
    // or not a report.
    int run_command(const std::string& location);
    int view(bool read_only);

protected:
    port::win::HRESULT invoke(port::win::DISPID id, port::win::WORD kind, port::com::variant* args, size_t count,
                              port::com::variant* result, port::win::EXCEPINFO* ex) override;
    void on_created() override;
    void on_size(int32_t width, int32_t height) override;
    bool on_message(port::win::UINT message, port::win::WPARAM w, port::win::LPARAM l,
                    port::win::LRESULT* result) override;

private:
    void fill_templates();
    void enable();
    void log_places(const char* caller);
    // The text put in place of the editor's selection.
    void put_at_caret(const std::string& text);

    report_document document_;
    std::vector<exam_sections> offered_;
    bool read_only_ = false;
    std::string user_id_;
    port::win::HWND label_{}, templates_{}, insert_{}, edit_{};
};

// An FNV-1a digest of a text as eight hexadecimal digits: what the log
// says of a report in place of its words.
std::string text_digest(const std::string& text);

// The worksheet under the three names the station makes it by.
void register_report_controls(const database_provider& database);

}  // namespace report
}  // namespace hosted
