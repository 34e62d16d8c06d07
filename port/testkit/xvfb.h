// Test kit: an X server of the test's own. Starts
//   Xvfb -displayfd <fd> -screen 0 2560x1024x24 -nolisten tcp
// reads the display number the server chose (no fixed numbers, so parallel
// tests never meet), sets DISPLAY for the test and stops the server (and
// puts DISPLAY back) at the end.
//
//   RQ_REQUIRE_COMMANDS("Xvfb");
//   port::test::xvfb x;
//   ASSERT_TRUE(x.running()) << x.error();
#pragma once
#include <sys/types.h>

#include <string>

namespace port {
namespace test {

class xvfb {
public:
    // screen: the screen's "WxHxD".
    explicit xvfb(const std::string& screen = "2560x1024x24");
    ~xvfb();
    xvfb(const xvfb&) = delete;
    xvfb& operator=(const xvfb&) = delete;

    bool running() const { return pid_ > 0; }
    // Why it did not start.
    const std::string& error() const { return error_; }
    // ":N"
    const std::string& display() const { return display_; }
    // Ends the server at once, as a crash or a lost connection would.
    void kill();

private:
    pid_t pid_ = -1;
    std::string display_;
    std::string error_;
    bool had_display_ = false;
    std::string old_display_;
};

}  // namespace test
}  // namespace port
