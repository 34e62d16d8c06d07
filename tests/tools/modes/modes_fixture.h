// The tool dialogs over the controller's four screens of real widgets:
// the station's mode dialogs made as the main window makes them, every
// image of the scene with a 12-bit CT record (rescale -1024) at 400/40,
// the program's undo controller, and a receiver registered after the
// dialogs that records the tools' messages with their words.
#pragma once
#include "display/controller/undo_redo_controller.h"
#include "study/presentation_window.h"
#include "study/study_seams.h"
#include "tests/display/controller/screens_fixture.h"
#include "tools/modes/mode_dialogs.h"
#include "tools/modes/window_level_interface.h"
#include "tests/shell/seam/all_rights.h"

namespace modes_test {

class modes_test : public controller_test::screens_test {
protected:
    void SetUp() override {
        install_window_level();
        screens_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        study_get_services().undo = &undo_;
        the_undo_controller() = &undo_;
        the_image_controller() = c_.get();
        build();
        if (HasFatalFailure()) return;
        for (const study_tree_ref& study : {a_, b_})
            if (study)
                for (int32_t s = 0; s < study->get_number_of_children(); ++s)
                for (int32_t i = 0; i < study->child_at(s)->get_number_of_children(); ++i)
                    give_record(static_cast<image_tree_class*>(study->child_at(s)->child_at(i)));
        dialogs_.reset(new station_mode_dialogs);
        ASSERT_EQ(dialogs_->create(port::afx::CWnd::FromHandle(parent_)), 0);
        events_.reset(new seam_test::recorder(
            "events", &events_log_,
            {image_right_up_message, update_save_state_message, wheel_navigation_on_message,
             wheel_navigation_off_message, image_tracking_resume_message, image_tracking_suspend_message,
             window_level_ended_message, invert_click_message, window_level_click_message}));
        ASSERT_TRUE(events_->make());
        ASSERT_EQ(events_->register_with_router(), 0);
        events_->on_message = [this](uint32_t m, shell_word* words, int count) {
            std::string text = std::to_string(m);
            for (int i = 0; i < count; ++i) text += " " + std::to_string(words[i]);
            event_words_.push_back(text);
        };
        events_log_.clear();
        event_words_.clear();
    }
    void TearDown() override {
        events_.reset();
        dialogs_.reset();
        the_controller_mode_map().release();
        the_image_controller() = nullptr;
        the_undo_controller() = nullptr;
        study_get_services().undo = nullptr;
        screens_test::TearDown();
    }

    // The screens' trees and the patient's studies in them.
    virtual void build() { build_scene(); }
    static void give_record(image_tree_class* image) {
        norva_ref_ptr<presentation_lut_class> record(new presentation_lut_class(12));
        record->rescale_intercept = -1024.0f;
        study_set_table_window(*record, 400, 40);
        image->set_presentation_lut(record);
        image->set_displayable_image_attributes(new displayable_image_attributes(400, 40, 400, 40, 0, 0, 0, 0));
    }
    // Sends an image message with {x, y, cell} as the main window does.
    int send(uint32_t message, int32_t x, int32_t y, const widget_image_ref& cell) {
        shell_word w[3] = {x, y, cell->get_uid()};
        return get_message_router()->send_message(message, w, 3);
    }
    window_level_dialog_class& wl_dialog() { return dialogs_->window_level; }
    static image_tree_ref image_of(const widget_image_ref& cell) {
        image_tree_ref image;
        cell->get_associated_image(image);
        return image;
    }

    // The user may start every tool.
    rq_all_rights rights_;
    undo_redo_controller_class undo_;
    std::unique_ptr<station_mode_dialogs> dialogs_;
    std::unique_ptr<seam_test::recorder> events_;
    std::vector<std::string> events_log_;
    std::vector<std::string> event_words_;
};

}  // namespace modes_test
