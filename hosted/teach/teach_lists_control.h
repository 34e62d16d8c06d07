// What the teaching-file and rounds controls share: a list of collections
// (the user's teaching files, the site's rounds) over the entries of the one
// chosen, a name box and button that start a new collection, a line saying
// what the last drop did, and Close, which raises the host's close event.
// The control is the drop target of the station's drags: a drop lands on
// the collection under the pointer, else on the chosen one.
#pragma once
#include <string>
#include <vector>

#include "hosted/core/host_font.h"
#include "hosted/core/hosted_control.h"
#include "hosted/teach/teach_store.h"
#include "port/ole/drag_drop.h"

namespace hosted {
namespace teach {

class teach_lists_control : public hosted_control, public port::drop_target_calls {
public:
    enum : port::win::UINT { id_collections = 101, id_entries, id_name, id_new, id_close, id_said };

    struct column {
        const char* title;
        int32_t width;
    };
    struct labels {
        std::vector<column> collection_columns;
        std::vector<column> entry_columns;
        const char* new_button;
        port::win::DISPID close_event;
        // The host's methods that read the collections again.
        std::vector<port::win::DISPID> reload_methods;
        // The puts of the font's face and size in points, 0 when the host
        // gives none: the lists and buttons take it at the next reading.
        port::win::DISPID font_name_put;
        port::win::DISPID font_size_put;
    };

    teach_lists_control(std::string name, database_provider database, labels words);
    ~teach_lists_control() override;

    // The collections shown (the first column of each row its name) and
    // the chosen one's index, -1 for none.
    const std::vector<std::string>& collection_names() const { return names_; }
    int32_t chosen() const;
    void choose(int32_t row);
    port::win::HWND child(port::win::UINT id) const;
    // The line under the lists.
    std::string said() const;

    // The collections read again, the one chosen before kept when it is
    // still there.
    void reload();

    port::win::DROPEFFECT drag_enter(port::win::HWND h, port::drag_data& data, port::win::DWORD keys,
                                     port::win::POINT at) override;
    port::win::DROPEFFECT drag_over(port::win::HWND h, port::drag_data& data, port::win::DWORD keys,
                                    port::win::POINT at) override;
    void drag_leave(port::win::HWND) override {}
    port::win::BOOL drop(port::win::HWND h, port::drag_data& data, port::win::DROPEFFECT effect,
                         port::win::POINT at) override;

protected:
    // The collections as rows: 0, or -1 (the control says what it could not
    // read).
    virtual int read_collections(text_rows* rows) = 0;
    virtual int read_entries(const std::string& collection, text_rows* rows) = 0;
    // The block dropped on the collection: 0 with what was done said, or -1
    // with why it was refused.
    virtual int take_drop(const std::string& collection, const uint8_t* bytes, size_t size, std::string* said) = 0;
    // A new collection by the name typed (already trimmed, 1 to 64
    // characters): 0, or -1 with why.
    virtual int make_collection(const std::string& name, std::string* said) = 0;

    void say(const std::string& text);

    port::win::HRESULT invoke(port::win::DISPID id, port::win::WORD kind, port::com::variant* args, size_t count,
                              port::com::variant* result, port::win::EXCEPINFO* ex) override;
    void on_created() override;
    void on_size(int32_t width, int32_t height) override;
    bool on_message(port::win::UINT message, port::win::WPARAM w, port::win::LPARAM l,
                    port::win::LRESULT* result) override;

private:
    void show_entries();
    void new_collection();
    void take_font();
    int32_t collection_at(port::win::POINT at) const;

    labels words_;
    std::vector<std::string> names_;
    std::string shown_;
    host_font font_;
};

// Sets the list view's rows (the columns it has).
void fill_list(port::win::HWND list, const text_rows& rows);

}  // namespace teach
}  // namespace hosted
