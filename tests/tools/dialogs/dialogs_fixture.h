// What the dialogs' tests share: the display, the test language's texts,
// a station whose AE cannot be read, its database object with a password,
// and the series description control as a recording one the test keeps
// (sized as the outside control sizes itself when it starts).
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "port/com/site.h"
#include "port/components/recording.h"
#include "port/testkit/display.h"
#include "shell/seam/display_station.h"
#include "shell/seam/string_table.h"
#include "tests/shell/seam/refusing_site.h"
#include "tests/support/log_capture.h"
#include "tools/dialogs/select_user_dialog.h"
#include "tools/dialogs/series_description_dialog.h"

namespace dialogs_test {

using namespace port::win;
using port::com::variant;
using port::components::recorded_call;
using port::components::recording_component;
namespace pc = port::components;

constexpr char database_password[] = "Pw-7410-secret";

// The series description control, which takes the size given when it starts.
class sized_series_description : public recording_component {
public:
    explicit sized_series_description(SIZE size) : recording_component(pc::series_description_progid, true), size_(size) {}

protected:
    HRESULT on_invoke(DISPID id, WORD kind, variant* args, size_t count, variant* result, EXCEPINFO* ex) override {
        HRESULT hr = recording_component::on_invoke(id, kind, args, count, result, ex);
        if (id == 0x60030017 && window() && (size_.cx || size_.cy))
            SetWindowPos(GetParent(window()), HWND(), 0, 0, size_.cx, size_.cy, SWP_NOMOVE | SWP_NOZORDER);
        return hr;
    }

private:
    SIZE size_;
};

inline port::test::display_options one_screen(bool virtual_clock) {
    port::test::display_options o;
    o.monitors = {{0, 0, 1280, 1024}};
    o.virtual_clock = virtual_clock;
    o.stall_after = std::chrono::milliseconds(virtual_clock ? 2000 : 5000);
    if (!virtual_clock) o.format = port::screen_format::bgrx32;
    return o;
}

class dialogs_fixture : public ::testing::Test {
protected:
    explicit dialogs_fixture(bool virtual_clock = true) : display_(one_screen(virtual_clock)) {}
    void SetUp() override {
        saved_ = get_display_station().config();
        set_shell_site_services(&site_);
        ASSERT_EQ(get_string_table().set_language("Dialogtest"), 0);
        database_.set_data_source("rq_station");
        database_.set_user("rq_user");
        database_.set_password(database_password);
        get_display_station().set_database(&database_);
    }
    void TearDown() override {
        get_display_station().set_database(nullptr);
        get_display_station().config() = saved_;
        get_string_table().set_language("English");
        set_shell_site_services(nullptr);
        pc::register_recording(pc::series_description_progid, pc::series_description_clsid, true);
        set_chosen_user("");
    }

    // The control the next series description dialog makes: kept here, so
    // that its record outlives the dialog.
    void keep_series_description_control(SIZE size = {0, 0}) {
        port::com::register_factory(pc::series_description_progid, pc::series_description_clsid, [this, size] {
            control_ = port::com::make<sized_series_description>(size);
            return control_;
        });
    }
    recording_component* control() const { return port::components::recording_of(control_.get()); }

    // Nobody registered under the control's class id.
    void unregister_series_description() {
        port::components::register_recording(pc::series_description_progid, "{00000000-0000-0000-0000-000000000141}",
                                             true);
    }

    ae_config_class& config() { return get_display_station().config(); }

    port::test::display display_;
    refusing_site site_;
    norva_database_class database_;
    ae_config_class saved_;
    port::com::ref<port::com::dispatch> control_;
};

inline RECT window_rect(HWND h) {
    RECT r{};
    GetWindowRect(h, &r);
    return r;
}

}  // namespace dialogs_test
