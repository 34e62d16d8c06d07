// The graphical lookup-table tool's controls: the image's VOI curve drawn
// over its window, the curve's points and the window's two ends dragged by
// the user, and each finished drag handed to the host as its graph-change
// event (the curve when the host must store one, and the window's ends as
// fractions of the value range); Done raises the host's event 1. The
// template control, which the tool's dialog hosts, adds the user's saved
// curves: one saved under a typed name, and one chosen from the list
// reshapes the graph and is handed to the host the same way.
#pragma once
#include <vector>

#include "hosted/core/hosted_control.h"
#include "hosted/lut/lut_graph.h"
#include "hosted/lut/lut_templates.h"

namespace hosted {
namespace lut {

namespace lut_ids {
enum : port::win::DISPID {
    db_connection = 0x68030000,
    language = 0x68030003,
    user_id = 0x68030004,
    set_graph = 0x60030005,
    all_done_event = 1,
    graph_change_event = 2,
};
}  // namespace lut_ids

class lut_curve_control : public hosted_control {
public:
    enum : int { reset_id = 1101, done_id = 1102, name_id = 1103, save_id = 1104, list_id = 1105, status_id = 1106 };

    explicit lut_curve_control(database_provider database);

    const lut_graph& graph() const { return graph_; }
    const std::vector<lut_template>& templates() const { return templates_; }
    // Where the user finds what he drags, in the control's client area.
    port::win::POINT point_place(size_t index) const;
    port::win::POINT low_place() const;
    port::win::POINT high_place() const;

protected:
    lut_curve_control(std::string name, database_provider database, bool with_templates);

    port::win::HRESULT invoke(port::win::DISPID id, port::win::WORD kind, port::com::variant* args, size_t count,
                              port::com::variant* result, port::win::EXCEPINFO* ex) override;
    void on_created() override;
    void on_size(int32_t width, int32_t height) override;
    bool on_message(port::win::UINT message, port::win::WPARAM w, port::win::LPARAM l,
                    port::win::LRESULT* result) override;

private:
    enum class held { nothing, point, low, high };

    int set_graph(port::com::variant* args, size_t count);
    void paint();
    void press(int x, int y);
    void drag(int x, int y);
    void release();
    // The graph's change to the host, with the curve when it must store one
    // (or whole).
    void send_change(bool whole = false);
    void fit_view();
    void say(const std::string& text);
    void log_places(const char* caller) const;
    int read_templates();
    int save_template();
    void choose_template(int index);

    int x_of(double v) const;
    int y_of(double v) const;
    double value_at_x(int x) const;
    double value_at_y(int y) const;

    const bool with_templates_;
    lut_graph graph_;
    std::vector<lut_template> templates_;
    port::win::RECT plot_{};
    // The value range shown across the plot.
    double view_low_ = 0.0, view_high_ = 1.0;
    held held_ = held::nothing;
    size_t held_point_ = 0;
    bool moved_ = false;
    port::win::HWND reset_{}, done_{}, name_{}, save_{}, list_{}, status_{};
};

class lut_template_control : public lut_curve_control {
public:
    explicit lut_template_control(database_provider database);
};

}  // namespace lut
}  // namespace hosted
