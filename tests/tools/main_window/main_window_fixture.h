// What the main window's tests share: a display of two 1280 x 1024 screens
// side by side, the program's router and station screens, the main window's
// handler made from the program's hidden template over both screens, and a
// receiver that records the image messages with their words.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/shell/seam/seam_fixture.h"
#include "tools/main_window/main_window_handler.h"

namespace main_window_test {

using namespace port::win;

// The image messages the handler sends.
inline std::vector<uint32_t> image_messages() {
    return {image_left_up_message,    image_right_up_message,  image_middle_up_message, image_left_down_message,
            image_mouse_move_message, image_mouse_wheel_message, image_drop_message,    image_drag_over_message};
}

// Each message with its words, as a receiver saw them.
struct seen {
    uint32_t message;
    std::vector<shell_word> words;
    bool operator==(const seen& o) const { return message == o.message && words == o.words; }
};

class main_window_fixture : public seam_test::seam_fixture {
protected:
    void SetUp() override {
        seam_test::seam_fixture::SetUp();
        window_ = new main_window_handler_class(102, nullptr);
        ASSERT_TRUE(window_->Create(102, nullptr));
        window_->MoveWindow(0, 0, 2560, 1024, FALSE);
        window_->ShowWindow(SW_SHOW);
        receiver_.reset(new seam_test::recorder("receiver", &log_, image_messages()));
        ASSERT_TRUE(receiver_->Create(141, nullptr));
        ASSERT_EQ(receiver_->register_with_router(), 0);
        receiver_->on_message = [this](uint32_t m, shell_word* words, int count) {
            seen_.push_back(seen{m, std::vector<shell_word>(words, words + (words ? count : 0))});
        };
    }
    void TearDown() override {
        receiver_.reset();
        window_.release();
        seam_test::seam_fixture::TearDown();
    }

    // What the receiver saw since the last call.
    std::vector<seen> take() {
        std::vector<seen> out;
        out.swap(seen_);
        log_.clear();
        return out;
    }

    norva_ref_ptr<main_window_handler_class> window_;
    std::unique_ptr<seam_test::recorder> receiver_;
    std::vector<std::string> log_;
    std::vector<seen> seen_;
};

}  // namespace main_window_test
