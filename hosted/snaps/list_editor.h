// What the snapshot manager and the series description editor share: a
// list of rows over edits that hold the chosen row's texts, a row of
// buttons and a line that says why a change was refused. A click on a row
// copies its texts into the edits; a button hands its id to the control.
// Changes are stored in one transaction each, through bound values.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "hosted/core/host_font.h"
#include "hosted/core/hosted_control.h"
#include "platform/qeb_parameters.h"

namespace hosted {
namespace snaps {

struct list_column {
    const char* title;
    int32_t width;
};
struct list_button {
    port::win::UINT id;
    const char* text;
};

class list_editor : public hosted_control {
public:
    enum : port::win::UINT { list_id = 0x100, status_id = 0x101, first_edit_id = 0x110 };

    // An edit for each of the first edited columns; font_name and font_size are the dispatch ids of
    // the host's font puts.
    list_editor(std::string name, database_provider database, std::vector<list_column> columns,
                size_t edited, std::vector<list_button> buttons, port::win::DISPID font_name, port::win::DISPID font_size);
    ~list_editor() override;

    const std::vector<std::vector<std::string>>& rows() const { return rows_; }
    // The chosen row, -1 for none.
    int32_t selected() const;
    std::string edit_text(size_t column) const;
    const std::string& status() const { return status_; }

protected:
    // The rows shown anew; the row whose texts equal keep is chosen (the
    // chosen row's when keep is empty).
    void show_rows(std::vector<std::vector<std::string>> rows, const std::vector<std::string>& keep = {});
    // Why a change was not made (empty: nothing to say).
    void say(const std::string& text);
    // The rows of a select of text columns with its values bound: 0, or -1
    // (logged) with out empty.
    int read_rows(const char* caller, const char* text, const std::vector<qeb_value>& values, size_t columns,
                  std::vector<std::vector<std::string>>* out);
    // One change committed in a transaction of its own: 0, or -1 (logged,
    // and said in the window as what could not be stored).
    int store(const char* caller, const std::string& what, const char* text, const std::vector<qeb_value>& values);
    // A button's click.
    virtual void on_button(port::win::UINT id) = 0;

    // The host's font put after the start applies at once.
    port::win::HRESULT on_invoke(port::win::DISPID id, port::win::WORD kind, port::com::variant* args, size_t count,
                                 port::com::variant* result, port::win::EXCEPINFO* ex) override;
    void on_created() override;
    void on_size(int32_t width, int32_t height) override;
    bool on_message(port::win::UINT message, port::win::WPARAM w, port::win::LPARAM l,
                    port::win::LRESULT* result) override;

private:
    void apply_font();
    // Where the list's rows, the edits and the buttons lie on the screen,
    // logged (debug) whenever that changed: what a script that drives the
    // control by the pointer reads.
    void log_places();

    std::vector<list_column> columns_;
    size_t edited_;
    std::vector<list_button> buttons_;
    port::win::DISPID font_name_, font_size_;
    port::win::HWND list_{}, status_line_{};
    std::vector<port::win::HWND> edits_, button_windows_;
    host_font font_;
    std::vector<std::vector<std::string>> rows_;
    std::string status_;
    std::string places_;
};

// A text as the user typed it, blanks at either end dropped.
std::string trimmed(const std::string& text);
// Equal ignoring the case of ASCII letters, as the station compares names.
bool same_name(const std::string& a, const std::string& b);

}  // namespace snaps
}  // namespace hosted
