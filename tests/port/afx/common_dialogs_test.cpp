// The class library's file dialog and font chooser: the filter of "|"
// pieces, the default extension, the parts of the path chosen, the face and
// size, and Cancel.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>

#include "port/afx/common_dialogs.h"
#include "port/core/paths.h"
#include "tests/port/afx/afx_fixture.h"
#include "tests/support/log_capture.h"

namespace afx_test {
namespace {

class common_dialog_classes : public afx_fixture {
protected:
    // The folders are made under a temporary root so that the path D:\clips used by the test has a
    // real folder behind it. The root must be set before any dialog looks up a path.
    void SetUp() override {
        afx_fixture::SetUp();
        port::set_root_folder(root_.path());
        ASSERT_EQ(mkdir((root_.path() + "/d").c_str(), 0700), 0);
        ASSERT_EQ(mkdir((root_.path() + "/d/clips").c_str(), 0700), 0);
    }
    void TearDown() override {
        // Clears the root setting while root_ still exists, as members are destroyed only after
        // TearDown.
        port::set_root_folder("");
        afx_fixture::TearDown();
    }
    rq_temp_dir root_;
};

TEST_F(common_dialog_classes, answer_the_path_its_parts_a_face_and_a_size_or_cancel) {
    std::string types;
    // Runs while DoModal is showing the dialog, so it is registered first and stores what it reads
    // in types for checking afterwards.
    display_.on_dialog(FILE_DIALOG_TEMPLATE, [&](HWND dlg) {
        char text[128] = {};
        // The filter string holds pairs of label and pattern, so entry 1 is the second label,
        // without its pattern.
        SendDlgItemMessage(dlg, FILE_DIALOG_TYPES, CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(text));
        types = text;
        // Typed without an extension and in place of the suggested first.avi, so the "avi" in the
        // results can only come from the default extension.
        SetDlgItemText(dlg, FILE_DIALOG_NAME, "D:\\clips\\film");
        port::test::click(dlg, IDOK);
    });
    CFileDialog save(FALSE, "avi", "first.avi", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                     "AVI Files (*.avi)|*.avi|All Files (*.*)|*.*||");
    ASSERT_EQ(save.DoModal(), IDOK);
    EXPECT_EQ(types, "All Files (*.*)");
    EXPECT_STREQ(save.GetPathName(), "D:\\clips\\film.avi");
    EXPECT_STREQ(save.GetFileName(), "film.avi");
    EXPECT_STREQ(save.GetFileExt(), "avi");
    EXPECT_STREQ(save.GetFileTitle(), "film");

    display_.on_dialog(FILE_DIALOG_TEMPLATE, [&](HWND dlg) { port::test::click(dlg, IDCANCEL); });
    CFileDialog open(TRUE, nullptr, nullptr, OFN_PATHMUSTEXIST, "BMP Files (*.bmp)|*.bmp||");
    EXPECT_EQ(open.DoModal(), IDCANCEL);

    display_.on_dialog(FONT_DIALOG_TEMPLATE, [&](HWND dlg) { port::test::click(dlg, IDOK); });
    LOGFONT initial{};
    initial.lfHeight = -16;  // 12 points at 96 dots an inch
    std::strcpy(initial.lfFaceName, "Liberation Sans");
    CFontDialog font(&initial);
    ASSERT_EQ(font.DoModal(), IDOK);
    EXPECT_STREQ(font.GetFaceName(), "Liberation Sans");
    // The size is in tenths of a point: 16 pixels * 72 / 96 = 12 points, which gives 120.
    EXPECT_EQ(font.GetSize(), 120);
}

}  // namespace
}  // namespace afx_test
