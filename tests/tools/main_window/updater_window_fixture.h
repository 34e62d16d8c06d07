// What the window-half tests of the screen updater share: the worklist
// fixture with the main window's toolbar layer over the station's screens,
// each screen's info bar carrying the six labels, and the updater made on
// it; all gone at the end, the main window last.
#pragma once
// The window headers before the database's (which define BOOL).
#include "tools/main_window/main_window_base.h"
#include "tools/main_window/screen_updater_nt.h"
#include "shell/seam/user_profile.h"
#include "tests/tools/main_window/worklist_fixture.h"

namespace main_window_test {

template <class Updater>
class updater_window_fixture : public worklist_fixture {
protected:
    using worklist_fixture::worklist_fixture;

    // The main window width x height, its info bars, on each the labels
    // 3001 to 3006 side by side (label_width apart, with the extra
    // styles; label_width 0: the station's own labels), and the updater. A
    // fresh profile for the user.
    void make_window(int width, int height, int label_width, port::win::DWORD label_style) {
        using namespace port::win;
        current_user_profile() = new user_display_config_class;
        main_ = std::make_unique<main_window_base_class_nt>(102, nullptr);
        ASSERT_TRUE(main_->Create(102, nullptr));
        main_->MoveWindow(0, 0, width, height, FALSE);
        ASSERT_EQ(main_->create_info_bars(), 0);
        if (label_width == 0) ASSERT_EQ(main_->create_info_bar_labels(), 0);
        for (int32_t s = 0; s < main_->screen_count() && label_width > 0; ++s)
            for (int id = LABEL_PATIENT_ID; id <= LABEL_PATIENT_NAME; ++id) {
                auto* label = new port::afx::CWnd;
                labels_.emplace_back(label);
                ASSERT_TRUE(label->CreateEx(0, "STATIC", "", WS_CHILD | WS_VISIBLE | label_style,
                                            8 + (label_width + 4) * (id - LABEL_PATIENT_ID), 8, label_width, 24,
                                            main_->info_bar(s).m_hWnd, HMENU(static_cast<uintptr_t>(id))));
            }
        updater_ = std::make_unique<Updater>(main_.get());
        ASSERT_TRUE(updater_->Create(141, main_.get()));
    }
    void TearDown() override {
        close_window();
        worklist_fixture::TearDown();
    }
    void close_window() {
        if (updater_) updater_->DestroyWindow();
        updater_.reset();
        for (auto& l : labels_) l->DestroyWindow();
        labels_.clear();
        if (main_) main_->DestroyWindow();
        main_.reset();
        current_user_profile() = nullptr;
    }

    std::unique_ptr<main_window_base_class_nt> main_;
    std::vector<std::unique_ptr<port::afx::CWnd>> labels_;
    std::unique_ptr<Updater> updater_;
};

}  // namespace main_window_test
