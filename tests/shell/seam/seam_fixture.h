// What the shell seam's tests share: a display of two screens side by side
// on the virtual clock, the program's router and station set up for it, and
// receivers that record what reaches them.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "port/testkit/display.h"
#include "shell/seam/display_station.h"
#include "shell/seam/message_router.h"
#include "shell/seam/nt_dialog.h"
#include "tests/support/log_capture.h"

namespace seam_test {

using namespace port::win;

inline port::test::display_options two_screens() {
    port::test::display_options o;
    o.monitors = {{0, 0, 1280, 1024}, {1280, 0, 1280, 1024}};
    o.virtual_clock = true;
    o.stall_after = std::chrono::milliseconds(2000);
    return o;
}

class seam_fixture : public ::testing::Test {
protected:
    seam_fixture() : display_(two_screens()) {}
    void SetUp() override {
        create_message_router();
        ASSERT_EQ(get_display_station().set_screens({{0, 0, 1280, 1024}, {1280, 0, 1280, 1024}}), 0);
    }
    void TearDown() override { release_message_router(); }

    port::test::display display_;
};

// A dialog that writes "<name>:<message>" for each message it handles and
// marks the ones listed consumed.
class recorder : public messaging_dialog_class {
public:
    recorder(const char* name, std::vector<std::string>* log, std::vector<uint32_t> handled,
             std::vector<uint32_t> consumes = {})
        : log_(log) {
        set_dialog_name(name);
        for (uint32_t m : handled) {
            add_message_handler(m, [this, m, consumes](shell_word* words, int count) -> LRESULT {
                log_->push_back(std::string(dialog_name().text()) + ":" + std::to_string(m));
                if (on_message) on_message(m, words, count);
                for (uint32_t c : consumes)
                    if (c == m) get_message_router()->set_message_consumed(m);
                return 1;
            });
        }
    }
    bool make() { return Create(232, nullptr) != FALSE; }

    std::function<void(uint32_t, shell_word*, int)> on_message;

private:
    std::vector<std::string>* log_;
};

}  // namespace seam_test
