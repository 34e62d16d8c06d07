// What the class library's tests share: the dialog tests' fixture (their
// template module, the display, the "rqfield" text field) with the module
// as the class library's resource module.
#pragma once
#include "port/afx/afx.h"
#include "tests/port/controls/controls_fixture.h"

namespace afx_test {

using namespace port::afx;
using namespace port::win;
using controls_test::select_alls;
using port_test::port_log_capture;

class afx_fixture : public controls_test::controls_fixture {
protected:
    void SetUp() override {
        controls_test::controls_fixture::SetUp();
        AfxSetResourceHandle(module_);
    }
    void TearDown() override {
        AfxSetResourceHandle(HINSTANCE());
        controls_test::controls_fixture::TearDown();
    }
};

}  // namespace afx_test
