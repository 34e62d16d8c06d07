// The keywords component the keywords tool makes at each start: handed the
// station's values and the selected study, its Show opens a window of its
// own with the study's keywords and the site's list. The user picks from
// the list (Add or a double click), types a new one, removes one; Save
// stores them for the study, Cancel leaves them. The window keeps the
// component alive after the host lets it go, until it closes.
#pragma once
#include <string>
#include <vector>

#include "hosted/core/hosted_control.h"
#include "hosted/notes/notes_window.h"

namespace hosted {

class keywords_component : public hosted_control {
public:
    enum : port::win::DISPID {
        font_size_put = 0x6803000b,
        font_name_put = 0x6803000c,
        user_id_put = 0x6803000d,
        study_id_method = 0x6003000e,
        study_ref_method = 0x6003000f,
        show_method = 0x60030010,
    };
    enum {
        study_list_id = 200,
        site_list_id = 201,
        add_id = 202,
        remove_id = 203,
        new_edit_id = 204,
        new_id = 205,
        save_id = 206,
        cancel_id = 207,
        status_id = 208,
        study_label_id = 209,
        site_label_id = 210,
    };

    explicit keywords_component(database_provider database);

    int32_t study_ref() const { return study_ref_; }
    const std::vector<std::string>& keywords() const { return keywords_; }

    // The window: the study's keywords and the site's list read: 0, or -1
    // (said in the window, or logged when no window could be made).
    int show();
    // Adds a keyword to the study's (not yet stored): false when it is
    // empty, too long or there already.
    bool add_keyword(const std::string& keyword);
    // Stores the study's keywords: 0, or -1 said in the window.
    int save();

protected:
    port::win::HRESULT invoke(port::win::DISPID id, port::win::WORD kind, port::com::variant* args, size_t count,
                              port::com::variant* result, port::win::EXCEPINFO* ex) override;
    void on_created() override;
    void on_size(int32_t width, int32_t height) override;
    bool on_message(port::win::UINT message, port::win::WPARAM w, port::win::LPARAM l,
                    port::win::LRESULT* result) override;

private:
    void show_lists();
    std::string selected(port::win::HWND list) const;
    void close();
    void say(const std::string& text);

    int32_t study_ref_ = 0;
    std::string study_id_;
    std::vector<std::string> keywords_, site_;
    host_font font_;
    port::win::HWND study_list_{}, site_list_{}, edit_{}, status_{};
    // Held while the window shows.
    port::com::ref<port::com::dispatch> self_;
};

}  // namespace hosted
