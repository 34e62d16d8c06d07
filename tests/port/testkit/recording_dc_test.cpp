// The recording DC draws as usual and logs each call with its arguments.
#include "port/testkit/recording_dc.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace port::win;

// Sets up a recording DC, draws a line and a text through it, then compares the log, a filtered
// log and one drawn pixel. The guard is made first and asked last, outside the inner block, so
// that the recorder and the objects made for it are gone by then.
TEST(recording_dc_test, records_calls_with_their_arguments_and_still_draws) {
    port::test::gdi_object_guard guard;
    {
        port::test::recording_dc rec(60, 30);
        HPEN pen = CreatePen(PS_DOT, 3, RGB(255, 0, 0));
        HGDIOBJ old_pen = SelectObject(rec.dc(), pen);
        SetPolyFillMode(rec.dc(), WINDING);
        SetBkMode(rec.dc(), TRANSPARENT);
        SetTextAlign(rec.dc(), TA_BASELINE);
        SetTextColor(rec.dc(), RGB(0, 0, 255));
        POINT p[] = {{1, 1}, {20, 1}, {20, 20}};
        Polyline(rec.dc(), p, 3);
        LOGFONT lf{};
        lf.lfHeight = -13;
        std::strcpy(lf.lfFaceName, "Arial");
        HFONT font = CreateFontIndirect(&lf);
        HGDIOBJ old_font = SelectObject(rec.dc(), font);
        TextOut(rec.dc(), 25, 20, "Doe^John", 8);
        const std::vector<std::string> expected = {
            "SelectObject pen dot/3/#ff0000",
            "SetPolyFillMode winding",
            "SetBkMode transparent",
            "SetTextAlign 0x18",
            "SetTextColor #0000ff",
            "Polyline pen=dot/3/#ff0000 rop2=13 points=1,1 20,1 20,20",
            "SelectObject font \"Arial\" -13x0 weight=0 escapement=0",
            "TextOut 25,20 \"Doe^John\" colour=#0000ff bk=transparent align=0x18",
        };
        EXPECT_EQ(rec.calls(), expected);
        EXPECT_EQ(rec.calls("TextOut").size(), 1u);
        // The point lies on the segment from (1, 1) to (20, 1). GDI draws a dotted pen wider than
        // 1 as a solid line, so no gap can fall here.
        EXPECT_EQ(rec.grab().at(10, 1), RGB(255, 0, 0));
        // A pen still selected into a DC cannot be deleted, so the old objects go back first.
        SelectObject(rec.dc(), old_pen);
        SelectObject(rec.dc(), old_font);
        DeleteObject(pen);
        DeleteObject(font);
    }
    EXPECT_EQ(guard.leaks(), "");
}

}  // namespace
