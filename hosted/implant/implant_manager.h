// The implant manager: the site's implant templates (implant_catalogue) in
// one list and the implants of the host's current image in another, one row
// each in the order the host gives them. Choosing a template (Place, a
// double click or Enter) raises the host's new-implant event with the
// component and asks the host to fill the rows again, so the new implant's
// row comes from the host; a chosen row, the move and turn switch, the
// layer boxes, Flip, Delete and Close raise the host's events, and each
// change asks for the rows again, so what the host made of it shows there.
// Every value raised is one the control offered: a listed component, a row
// it shows, a layer 0 to 9, a mode 0 or 1.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "hosted/core/host_font.h"
#include "hosted/core/hosted_control.h"
#include "hosted/implant/implant_catalogue.h"

namespace hosted {
namespace implant {

// The host's calls and puts.
enum : port::win::DISPID {
    IM_MONITOR_SIZE = 0x68030001,
    IM_LANGUAGE = 0x68030002,
    IM_AE_REF = 0x68030003,
    IM_MONITOR_NUMBER = 0x68030004,
    IM_MONITORS_DOWN = 0x68030005,
    IM_MONITORS_ACROSS = 0x68030006,
    IM_USER_ID = 0x68030007,
    IM_FONT_SIZE = 0x68030008,
    IM_FONT_NAME = 0x68030009,
    IM_CONNECTION = 0x6803000a,
    IM_ACTIVATE = 0x60030031,
    IM_LABEL_1 = 0x60030035,
    IM_MODEL_OF = 0x60030036,
    IM_MODEL_COUNT = 0x60030037,
    IM_COMPONENT_AT = 0x6003003a,
    IM_LABEL_2 = 0x6003003b,
    IM_POSITION_OF = 0x6003003d,
    IM_REFRESH_ROW = 0x6003003e,
    IM_ADD_ROW = 0x6003003f,
    IM_UPDATE = 0x60030040,
    IM_MANIPULATION_MODE = 0x60030041,
    IM_SELECT_ROW = 0x60030042,
    IM_CLEAR_ROWS = 0x60030043,
    IM_CLEAR_SELECTION = 0x60030044,
    IM_SET_UP_DONE = 0x60030045,
    IM_ACKNOWLEDGE = 0x60030046,
    IM_GOING = 0x60030047,
    IM_RESET = 0x6003004d,
    IM_START = 0x60030069,
};

// The events the host handles.
enum : port::win::DISPID {
    IM_EVENT_REQUEST = 1,
    IM_EVENT_SELECT = 2,
    IM_EVENT_ADD = 3,
    IM_EVENT_MODE = 4,
    IM_EVENT_LAYER = 6,
    IM_EVENT_DELETE = 9,
    IM_EVENT_FLIP = 12,
    IM_EVENT_CLOSE = 15,
};

// The requests of event 1.
enum : int32_t { IM_REQUEST_FILL = 0, IM_REQUEST_REFRESH = 1, IM_REQUEST_MODE = 2, IM_REQUEST_SELECTION = 3 };

// One implant of the current image as the host last gave it.
struct implant_row {
    int32_t component_ref = 0;
    bool reflected = false;
    std::string layers;  // digits of the layers on
    std::string empty;   // digits of the layers with nothing drawn
    int32_t style = 0;
};

// The digits of a host's layers text, each once, in order; anything else
// and anything past the tenth digit dropped.
std::string layer_digits(const std::string& text);

class implant_manager : public hosted_control {
public:
    enum : port::win::UINT {
        templates_id = 0x100,
        implants_id,
        place_id,
        move_id,
        turn_id,
        flip_id,
        delete_id,
        close_id,
        status_id,
        templates_title_id,
        implants_title_id,
        first_layer_id = 0x120,  // ten boxes, layers 0 to 9
    };
    // The size the control takes at its start (SMALL; LARGE half again).
    enum { start_width = 330, start_height = 470 };

    explicit implant_manager(database_provider database);
    ~implant_manager() override;

    const implant_catalogue& catalogue() const { return catalogue_; }
    const std::vector<implant_row>& rows() const { return rows_; }
    // The chosen template's index, and the implant rows marked chosen.
    int32_t chosen_template() const;
    std::vector<int32_t> chosen_rows() const;
    int32_t mode() const { return mode_; }
    const std::string& status() const { return status_; }

protected:
    port::win::HRESULT invoke(port::win::DISPID id, port::win::WORD kind, port::com::variant* args, size_t count,
                              port::com::variant* result, port::win::EXCEPINFO* ex) override;
    port::win::HRESULT on_invoke(port::win::DISPID id, port::win::WORD kind, port::com::variant* args, size_t count,
                                 port::com::variant* result, port::win::EXCEPINFO* ex) override;
    void on_created() override;
    void on_size(int32_t width, int32_t height) override;
    bool on_message(port::win::UINT message, port::win::WPARAM w, port::win::LPARAM l,
                    port::win::LRESULT* result) override;

private:
    void start();
    void reload();
    void apply_font();
    void show_templates();
    void show_rows();
    void show_row(size_t row);
    void show_selection();
    void show_layers();
    void show_mode();
    void say(const std::string& text);
    void log_places();

    // The user's acts.
    void place_chosen();
    void row_chosen(int32_t row, bool selected);
    void layer_clicked(int32_t layer);
    void mode_clicked(int32_t mode);
    void simple_event(port::win::DISPID event, int32_t then_request);
    void request(int32_t what);

    implant_catalogue catalogue_;
    std::vector<implant_row> rows_;
    std::vector<bool> selected_;
    int32_t mode_ = 0;
    // Set while the control itself changes its lists: their notices are
    // not the user's.
    int filling_ = 0;
    std::string status_;
    std::string places_;
    port::win::HWND templates_{}, implants_{}, status_line_{};
    std::vector<port::win::HWND> buttons_;
    port::win::HWND layers_[10]{};
    host_font font_;
};

}  // namespace implant
}  // namespace hosted
