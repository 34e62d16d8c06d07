// What the widget tree's tests share: the canvas display with a 1280 x 1024
// pop-up as the screen's layout window, the shared canvas resources
// published for the cells, one screen on the station, screen layouts made
// by hand, and study model nodes with their views (over the site's
// dictionary as the fuzz targets load it without a database: the widget
// tree reads no attribute).
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/canvas/canvas_resources.h"
#include "display/widgets/widget_screen.h"
#include "fuzz/study_fuzz_dictionary.h"
#include "shell/seam/display_station.h"
#include "tests/display/support/canvas_display_fixture.h"

namespace widget_test {

using namespace port::win;

struct grid {
    int32_t study_rows, study_columns, series_rows, series_columns, image_rows, image_columns;
};

inline screen_layout_ref layout(const grid& g, int32_t screen = 0, int32_t format = 0, int32_t study_mode = 0,
                                int32_t overflow = 0) {
    screen_layout_ref r(new screen_format_record_class);
    r->screen = screen;
    r->format_index = format;
    r->study_mode = study_mode;
    r->overflow = overflow;
    r->study_rows = g.study_rows;
    r->study_columns = g.study_columns;
    r->series_rows = g.series_rows;
    r->series_columns = g.series_columns;
    r->image_rows = g.image_rows;
    r->image_columns = g.image_columns;
    r->compute_slots();
    return r;
}

inline void load_dictionary() {
    static const bool loaded = rq_fuzz_load_image_dictionary();
    EXPECT_TRUE(loaded);
}

// A series of n images and its view, built.
inline series_view_ref series_view(int n) {
    load_dictionary();
    qdz_object_class row;
    series_tree_ref series(new series_tree_class(row));
    for (int i = 0; i < n; ++i) {
        qdz_object_class image_row;
        series->add_child_to_tail(image_tree_ref(new image_tree_class(image_row)));
    }
    series_view_ref view(new series_view_controller_class(series));
    view->force_rebuild();
    return view;
}

// A study of one series per count, with its view built.
inline study_view_ref study_view(const std::vector<int>& images) {
    load_dictionary();
    qdz_object_class row;
    study_tree_ref study(new study_tree_class(row));
    for (int n : images) {
        qdz_object_class series_row;
        series_tree_ref series(new series_tree_class(series_row));
        for (int i = 0; i < n; ++i) {
            qdz_object_class image_row;
            series->add_child_to_tail(image_tree_ref(new image_tree_class(image_row)));
        }
        study->add_series_to_tail(series);
    }
    study_view_ref view(new study_view_controller_class(study));
    view->force_rebuild();
    return view;
}

inline image_tree_class* image_of(const view_controller_ref& view) {
    return view ? dynamic_cast<image_tree_class*>(view->get_model().get()) : nullptr;
}

// A series view that has a message in place of its images.
class message_series_view : public series_view_controller_class {
public:
    message_series_view(const series_tree_ref& s, const char* text) : series_view_controller_class(s), text_(text) {}
    int get_message_text(norva_string_class& out) const override {
        out = text_;
        return 1;
    }

private:
    const char* text_;
};

class widget_tree_test : public canvas_display_test {
protected:
    widget_tree_test() {
        for (int32_t i = 0; i < get_display_station().screen_count(); ++i) {
            screen_rectangle r;
            get_display_station().get_screen(i, r);
            saved_screens_.push_back(r);
        }
        get_display_station().set_screens({{0, 0, 1280, 1024}});
        parent_ = CreateWindowEx(0, ui_test::test_class, "screen", WS_POPUP | WS_VISIBLE, 0, 0, 1280, 1024, HWND(), 0,
                                 HINSTANCE(), nullptr);
        resources_ = new canvas_resources_class;
        set_shared_canvas_resources(resources_);
    }
    ~widget_tree_test() override {
        set_shared_canvas_resources(norva_ref_ptr<canvas_resources_class>());
        DestroyWindow(parent_);
        if (!saved_screens_.empty()) get_display_station().set_screens(saved_screens_);
        for (int32_t& r : get_display_station().study_row_reserve) r = 0;
    }
    port::afx::CWnd* window() const { return port::afx::CWnd::FromHandle(parent_); }

    // Every cell of a widget, in tree order.
    static std::vector<widget_image_class*> cells_of(const widget_base_class& w) {
        std::vector<widget_image_class*> out;
        if (auto* cell = dynamic_cast<const widget_image_class*>(&w)) {
            out.push_back(const_cast<widget_image_class*>(cell));
            return out;
        }
        for (const widget_base_ref& c : w.get_children()) {
            std::vector<widget_image_class*> below = cells_of(*c);
            out.insert(out.end(), below.begin(), below.end());
        }
        return out;
    }

    HWND parent_;
    norva_ref_ptr<canvas_resources_class> resources_;

private:
    std::vector<screen_rectangle> saved_screens_;
};

}  // namespace widget_test
