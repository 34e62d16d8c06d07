// The "all comments" control of the comments window: the comments kept for
// the patient the host puts, newest first with author and time, and an edit
// with Add that stores a new one under the user logged in at this station.
// The window around it closes it (its close box, Escape): the host handles
// none of the control's events, so the control offers no Close of its own.
#pragma once
#include <vector>

#include "hosted/core/hosted_control.h"
#include "hosted/notes/notes_data.h"
#include "hosted/notes/notes_window.h"

namespace hosted {

class comments_control : public hosted_control {
public:
    enum : port::win::DISPID {
        language_put = 0x68030001,
        patient_id_put = 0x68030004,
        font_size_put = 0x68030006,
        font_name_put = 0x68030007,
        start_method = 0x6003000e,
        refresh_method = 0x6003000f,
    };
    enum { list_id = 100, edit_id = 101, add_id = 102, status_id = 103 };

    explicit comments_control(database_provider database);

    const std::vector<patient_comment>& comments() const { return comments_; }
    // Stores the edit's text as a comment on the patient, then shows the
    // list again: 0, or -1 said in the status line.
    int add_comment();

protected:
    port::win::HRESULT invoke(port::win::DISPID id, port::win::WORD kind, port::com::variant* args, size_t count,
                              port::com::variant* result, port::win::EXCEPINFO* ex) override;
    void on_created() override;
    void on_size(int32_t width, int32_t height) override;
    bool on_message(port::win::UINT message, port::win::WPARAM w, port::win::LPARAM l,
                    port::win::LRESULT* result) override;

private:
    // Reads the patient's comments and shows them: 0, or -1.
    int refresh();
    void show_list();
    void say(const std::string& text);

    std::vector<patient_comment> comments_;
    host_font font_;
    port::win::HWND list_{}, edit_{}, add_{}, status_{};
};

}  // namespace hosted
