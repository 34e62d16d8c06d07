// The engine's tests over a real image cell: a file dump2dcm makes (a 512 x
// 512 CT of rescale -1024 and pixel spacing 0.5\0.5 unless a case says
// otherwise), set up in a cell of its own size so that canvas points are
// stored pixels, the program's undo controller and the engine.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/controller/undo_redo_controller.h"
#include "tests/display/widgets/cell_setup_fixture.h"
#include "tools/markup/display_markup.h"

namespace markup_test {

using cell_test::image_values;
using cell_test::model;

// The CT of the engine's tests, in an axial plane.
inline image_values ct_values(int32_t size = 512) {
    image_values s;
    s.columns = s.rows = size;
    s.extra = cell_test::k_axial_plane;
    return s;
}

class markup_engine_test : public cell_test::cell_setup_test {
protected:
    void SetUp() override {
        cell_setup_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        study_get_services().undo = &undo_;
        engine_ = new display_markup_class;
        engine_->set_owner_name("tester");
        engine_->set_image_server(server_.get());
    }
    void TearDown() override {
        engine_.release();
        models_.clear();
        cell_setup_test::TearDown();
    }

    // The file of the values shown in a cell of its own size; the cell.
    widget_image_ref show(const image_values& s, const std::string& name = "ct") {
        const std::string path = cell_test::write_image(dir_.path(), name, s);
        if (path.empty()) return widget_image_ref();
        models_.emplace_back(new model(path, s, 9100 + static_cast<int32_t>(models_.size())));
        model& m = *models_.back();
        widget_image_ref cell = make_cell(m, s.columns, s.rows);
        auto p = params(m);
        EXPECT_EQ(widget().setup_widget(*p), 0);
        return cell;
    }
    model& current() { return *models_.back(); }
    image_tree_ref image() { return current().image; }
    int32_t markup_count() {
        const norva_ref_ptr<caption_class>& list = image()->get_markup_list();
        return list ? list->get_number_of_captions() : 0;
    }
    norva_ref_ptr<base_caption_item_class> markup(int32_t i) {
        norva_ref_ptr<base_caption_item_class> item;
        if (image()->get_markup_list()) image()->get_markup_list()->get_caption(i, item);
        return item;
    }
    // The raw file write_image left beside the DICOM file.
    std::string raw_path(const std::string& name = "ct") const { return dir_.path() + "/" + name + ".raw"; }

    undo_redo_controller_class undo_;
    display_markup_ref engine_;
    std::vector<std::unique_ptr<model>> models_;
};

}  // namespace markup_test
