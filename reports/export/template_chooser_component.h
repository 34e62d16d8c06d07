// The station's page composer under the template chooser's name: a page of
// the print component's monochrome layout (columns x rows of the DEFAULT
// printer) into whose cells images are dropped as a drag carries them (an
// image element as text and its picture as a DIB). It answers the page's
// UIDs joined by "~" in cell order, takes the predefined text types as the
// page's text fields, and prints the page through the PDF page writer with
// the pictures as dropped. Events: 6 (UID) and 3 after a drop, 7 (UID)
// after a removal, 4 on Close, 1 on a resize. GUI thread only.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/norva_database.h"
#include "port/com/dispatch.h"
#include "port/ole/drag_drop.h"
#include "reports/export/print_component.h"

enum template_chooser_dispid : port::win::DISPID {
    CHOOSER_MONITOR_NUMBER = 0x68030000,
    CHOOSER_MONITORS_DOWN = 0x68030001,
    CHOOSER_MONITORS_ACROSS = 0x68030002,
    CHOOSER_MONITOR_SIZE = 0x68030003,
    CHOOSER_FONT_SIZE = 0x68030004,
    CHOOSER_FONT_NAME = 0x68030005,
    CHOOSER_LANGUAGE = 0x68030006,
    CHOOSER_CONNECTION = 0x68030007,
    CHOOSER_USER = 0x68030008,
    CHOOSER_AE_REF = 0x68030009,
    CHOOSER_LOG_LEVEL = 0x6803000A,
    CHOOSER_LOG_FILE = 0x6803000B,
    CHOOSER_PAGE_UIDS = 0x6803000C,
    CHOOSER_USER_CHANGED = 0x60030019,
    CHOOSER_REFRESH = 0x6003001A,
    CHOOSER_ADD_TEXT_TYPE = 0x6003004F,
};
enum template_chooser_event : port::win::DISPID {
    CHOOSER_EVENT_RESIZE = 1,
    CHOOSER_EVENT_DROP_SUCCESS = 3,
    CHOOSER_EVENT_CLOSE = 4,
    CHOOSER_EVENT_IMAGE_ADDED = 6,
    CHOOSER_EVENT_IMAGE_REMOVED = 7,
};

// A packed DIB (8-bit with its colour table, 24 or 32 bits, either row
// order) as a page picture: 0, or -1 (logged under name) for a block
// dib_block_fits refuses or another depth.
int chooser_picture_from_dib(const char* name, const uint8_t* bytes, size_t size, print_picture& out);

struct chooser_text_type {
    std::string attribute_class, attribute_name;
    int32_t message_index = 0;
};

class template_chooser_component : public port::com::dispatch,
                                   public port::com::event_source,
                                   public port::com::windowed_control,
                                   public port::drop_target_calls {
public:
    explicit template_chooser_component(std::function<norva_database_class*()> database);
    ~template_chooser_component() override;

    // The page's layout from the printers (2 x 2 without one).
    void refresh_layout();
    int32_t columns() const { return columns_; }
    int32_t rows() const { return rows_; }
    // A drag's blocks dropped on a cell: the picture fills it, its UID
    // joins the page and events 6 and 3 fire. 0, or -1 (a line, no event)
    // for an unknown cell, a DIB that does not fit or a text that is not an
    // image element.
    int drop_on_cell(int32_t cell, const uint8_t* text, size_t text_size, const uint8_t* dib, size_t dib_size);
    // Empties a cell and fires 7 with its UID: 0, or -1 for an unknown or
    // empty cell.
    int remove_from_cell(int32_t cell);
    // The cell under a client point, -1 for none.
    int32_t cell_at(int32_t x, int32_t y) const;
    // "uid~uid" of the filled cells in cell order.
    std::string page_uids() const;
    const std::string& cell_uid(int32_t cell) const;
    const print_picture* cell_picture(int32_t cell) const;
    const std::vector<chooser_text_type>& text_types() const { return text_types_; }
    // The page to a PDF in the DEFAULT printer's folder: 0, or -1 (logged).
    int print_page();
    const std::string& last_pdf() const { return last_pdf_; }
    const std::vector<print_placement>& last_placements() const { return last_placements_; }

    port::win::HWND create_window(port::win::HWND parent, const port::win::RECT& rect, port::win::UINT id) override;
    port::win::HWND window() const { return window_; }

    port::win::DROPEFFECT drag_enter(port::win::HWND, port::drag_data& data, port::win::DWORD,
                                     port::win::POINT at) override;
    port::win::DROPEFFECT drag_over(port::win::HWND, port::drag_data& data, port::win::DWORD,
                                    port::win::POINT at) override;
    void drag_leave(port::win::HWND) override {}
    port::win::BOOL drop(port::win::HWND, port::drag_data& data, port::win::DROPEFFECT effect,
                         port::win::POINT at) override;

protected:
    port::win::HRESULT on_invoke(port::win::DISPID id, port::win::WORD kind, port::com::variant* args, size_t count,
                                 port::com::variant* result, port::win::EXCEPINFO* ex) override;

private:
    struct cell {
        std::string uid, element;
        print_picture picture;
    };
    static port::win::LRESULT proc(port::win::HWND h, port::win::UINT m, port::win::WPARAM w, port::win::LPARAM l);
    void paint();
    void layout_buttons();
    port::win::RECT cell_rect(int32_t index) const;
    void fire_event(port::win::DISPID id, const std::string* uid);

    std::function<norva_database_class*()> database_;
    int32_t columns_ = 2, rows_ = 2, selected_ = -1;
    std::vector<cell> cells_;
    std::vector<chooser_text_type> text_types_;
    std::string user_, language_, font_name_, monitor_size_, log_file_;
    int32_t monitor_ = 0, across_ = 1, down_ = 1, font_size_ = 0, connection_ = 0, ae_ref_ = 0, log_level_ = 0;
    std::string last_pdf_;
    std::vector<print_placement> last_placements_;
    int32_t pages_ = 0;
    port::win::HWND window_{}, print_button_{}, close_button_{};
};

// Registers the composer under the template chooser's ProgID and class id
// (replacing the recording stand-in), its database the controller's.
void register_template_chooser_component();
