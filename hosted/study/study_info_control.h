// The study information control: the form of the study the host puts
// (patient name and id, study date and description, accession, referring
// physician, status, number of images), read again from the archive at
// each retrieve the host asks for when the study on its screen changes.
#pragma once
#include <string>

#include "hosted/core/hosted_control.h"
#include "hosted/core/host_font.h"
#include "hosted/study/study_records.h"

namespace hosted {

class study_info_control : public hosted_control {
public:
    enum : port::win::DISPID {
        put_study_ref = 0x68030003,
        put_study_uid = 0x68030010,
        put_font_size = 0x68030016,
        put_font_name = 0x68030017,
        start = 0x60030035,
        retrieve = 0x60030040,
    };
    enum : port::win::DISPID { event_close = 3, event_click = 8 };
    enum : port::win::UINT { close_button_id = 1, first_value_id = 100 };
    static constexpr int field_count = 8;

    explicit study_info_control(database_provider database);

    // The form's labels and the values shown beside them, in order.
    static const char* label(int field);
    const std::string& value(int field) const { return values_[field]; }

protected:
    port::win::HRESULT invoke(port::win::DISPID id, port::win::WORD kind, port::com::variant* args, size_t count,
                              port::com::variant* result, port::win::EXCEPINFO* ex) override;
    void on_created() override;
    void on_size(int32_t width, int32_t height) override;
    bool on_message(port::win::UINT message, port::win::WPARAM w, port::win::LPARAM l,
                    port::win::LRESULT* result) override;

private:
    // The put study read and shown: 0, or -1 (said in the window).
    int read_put_study();
    void show_values();
    void apply_font() { font_.apply(window(), put_text(put_font_name), put_number(put_font_size)); }

    std::string values_[field_count];
    port::win::HWND labels_[field_count]{};
    port::win::HWND fields_[field_count]{};
    port::win::HWND close_{};
    host_font font_;
};

}  // namespace hosted
