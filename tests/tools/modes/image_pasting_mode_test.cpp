// The image pasting tool over the four screens of real widgets, started by
// its button: the images of one series are frames of a real stepping run
// written by dump2dcm (Table Longitudinal and Lateral Increment, 0.5 mm
// pixels) that the controller's image server reads. Clicks that are not
// the tool's, the boxes that say why nothing is pasted, the increment
// tables it reads and refuses, the composite, the window's size and title,
// and the messages that close it.
#include <cstring>

#include "display/canvas/canvas_widget_functions.h"
#include "port/ui/ui.h"
#include "shell/seam/display_station.h"
#include "shell/seam/message_box.h"
#include "shell/seam/string_table.h"
#include "study/shared_info.h"
#include "tests/support/log_capture.h"
#include "tests/support/require_tool.h"
#include "tests/tools/modes/modes_fixture.h"
#include "tools/dialogs/image_pasting_dialog.h"
#include "tools/modes/controller_mode_map.h"
#include "tools/modes/series_tools.h"

namespace modes_test {
namespace {

using controller_test::k_format;
namespace wk = controller_test::wk;
namespace w = port::win;
constexpr int32_t k_side = 32;
constexpr int32_t k_frames = 6;

// Frame f of the run: every sample 100 + 10 f, the first row 1000 + f.
uint16_t sample(int32_t f, int32_t y) { return static_cast<uint16_t>(y == 0 ? 1000 + f : 100 + 10 * f); }

bool write_run(const std::string& folder, const std::string& name, const std::string& longitudinal,
               const std::string& lateral, const std::string& spacing = "0.5\\0.5") {
    std::string words;
    for (int32_t f = 0; f < k_frames; ++f)
        for (int32_t y = 0; y < k_side; ++y)
            for (int32_t x = 0; x < k_side; ++x) {
                const uint16_t v = sample(f, y);
                words.push_back(static_cast<char>(v & 0xFF));
                words.push_back(static_cast<char>(v >> 8));
            }
    const std::string raw = folder + "/" + name + ".raw", dump = folder + "/" + name + ".dump";
    std::string text = "(0002,0010) UI =LittleEndianExplicit\n(0008,0016) UI =XRayAngiographicImageStorage\n"
                       "(0008,0060) CS [XA]\n(0008,0018) UI 1.2.826.0.1.3680043.2.1143.145.1\n"
                       "(0028,0002) US 1\n(0028,0004) CS [MONOCHROME2]\n(0028,0008) IS [6]\n"
                       "(0028,0010) US 32\n(0028,0011) US 32\n(0028,0100) US 16\n(0028,0101) US 12\n"
                       "(0028,0102) US 11\n(0028,0103) US 0\n(0028,1050) DS [500]\n(0028,1051) DS [1000]\n";
    if (!spacing.empty()) text += "(0018,1164) DS [" + spacing + "]\n(0028,0030) DS [" + spacing + "]\n";
    if (!lateral.empty()) text += "(0018,1136) DS [" + lateral + "]\n";
    if (!longitudinal.empty()) text += "(0018,1137) DS [" + longitudinal + "]\n";
    text += "(7fe0,0010) OW =" + raw + "\n";
    std::string out;
    return rq_write_file(raw, words) && rq_write_file(dump, text) &&
           rq_run("dump2dcm '" + dump + "' '" + folder + "/" + name + ".dcm' 2>&1", &out) == 0;
}

class PastingTest : public modes_test {
protected:
    void SetUp() override {
        RQ_REQUIRE_COMMANDS("dump2dcm");
        modes_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_EQ(make_image_pasting_mode(port::afx::CWnd::FromHandle(parent_)), 0);
        controller_mode_skeleton_class* made = nullptr;
        ASSERT_EQ(the_controller_mode_map()->get_controller_mode_dialog(2295, 1, made), 1);
        dialog_ = dynamic_cast<image_pasting_mode_dialog_class_nt*>(made);
        ASSERT_NE(dialog_, nullptr);
        display_.on_dialog(MESSAGE_BOX_TEMPLATE, [this](w::HWND dlg) {
            char text[200] = "";
            w::GetDlgItemText(dlg, MESSAGE_BOX_TEXT_CONTROL, text, sizeof text);
            boxes_.push_back(text);
            port::test::click(dlg, w::IDOK);
        });
        display_.on_message_box([this](const std::string& text, const std::string&, w::UINT) {
            boxes_.push_back(text);
            return w::IDOK;
        });
    }
    void TearDown() override {
        if (dialog_ && dialog_->m_hWnd) dialog_->DestroyWindow();
        modes_test::TearDown();
    }

    // Series 410 of study A: its first four images are frames 0-3 of the
    // run, shown in screen 0's first series cell.
    series_tree_ref run_series() {
        series_tree_ref s;
        a_->get_series_by_position(s, 0);
        return s;
    }
    void give_run(const std::string& name) {
        const std::string path = dir_.path() + "/" + name + ".dcm";
        const series_tree_ref s = run_series();
        for (int32_t i = 0; i < s->get_number_of_children(); ++i) {
            image_tree_class* image = static_cast<image_tree_class*>(s->child_at(i));
            const int32_t frame = i % k_frames;
            image->set_frame_number(frame);
            norva_ref_ptr<shared_info_class> info(new shared_info_class(1000));
            info->set_file_location(path.c_str(), path.c_str(), 0);
            ASSERT_EQ(info->read_header_at_known_path(nullptr, 0, nullptr), 0);
            image->set_shared_info(info);
            norva_ref_ptr<displayable_image_class> d;
            if (image->get_displayable_by_screen_format(d, k_format) != 0) {
                d = new displayable_image_class(k_format);
                image->add_displayable(d);
            }
            d->second_request.release();
            d->request = new ip_image_server_request_class(
                path.c_str(), path.c_str(), 0, static_cast<int32_t>(image->get_long_attribute(wk::object.object_ref)),
                XDISPLAY_GRAYSCALE, XDISPLAY_BEST_PLANAR_TYPE_FOR_DISPLAY, 0, nullptr, -1, -1, -1, -1, -1, 8.0f, 0,
                0, 0, 0, 3, frame, nullptr, "", 0, 0);
        }
        widget_list cells;
        c_->gather_all_widget_images(0, cells, 0);
        for (const widget_base_ref& b : cells) give_canvas_frame(static_cast<widget_image_class*>(b.get()));
    }
    // A 16-bit picture of the cell's size in its canvas: the layout the
    // composite copies.
    static void give_canvas_frame(widget_image_class* cell) {
        int32_t cw = 0, ch = 0;
        cell->canvas_of()->widget_canvas_get_client_size(cw, ch);
        if (cw <= 0 || ch <= 0) return;
        norva_ref_ptr<malloc_memory_class> memory(new malloc_memory_class());
        std::memset(memory->malloc(static_cast<uint32_t>(cw * ch * 2)), 0, static_cast<size_t>(cw * ch * 2));
        norva_ref_ptr<base_memory_class> buffer(memory.get());
        norva_ref_ptr<pixel_info_class> layout(new pixel_info_class(cw, ch, 8, 2, XDISPLAY_GRAYSCALE, 0, cw * ch * 2,
                                                                    0, 1.0, 1.0, 0, 0, 0, cw, ch, 1.0f, 1.0f));
        image_tree_ref image;
        cell->get_associated_image(image);
        norva_ref_ptr<presentation_lut_class> record = image->get_presentation_lut();
        cell->canvas_of()->canvas_set_pixel_data(buffer, layout, record, 0, 1);
    }
    void select(std::initializer_list<int32_t> images) {
        const series_tree_ref s = run_series();
        for (int32_t i = 0; i < s->get_number_of_children(); ++i)
            static_cast<image_tree_class*>(s->child_at(i))->clear_selected();
        for (int32_t i : images) static_cast<image_tree_class*>(s->child_at(i))->set_selected();
    }
    void start() {
        ASSERT_EQ(c_->set_global_scope(GLOBAL_SCOPE_IMAGE), 0);
        ASSERT_EQ(start_mode_for_button(0, 2295, 1), 1);
        ASSERT_EQ(c_->get_current_mode(), IMAGE_PASTING_MODE);
    }
    int click(const widget_image_ref& cell) { return dialog_->image_left_up(5, 5, cell->get_uid()); }

    rq_temp_dir dir_;
    image_pasting_mode_dialog_class_nt* dialog_ = nullptr;
    std::vector<std::string> boxes_;
};

TEST_P(PastingTest, ClicksThatAreNotThePastingsChangeNothingAndTheBoxesSayWhy) {
    ASSERT_TRUE(write_run(dir_.path(), "bare", "", ""));
    ASSERT_TRUE(write_run(dir_.path(), "run", "0\\10\\10\\10\\10\\10", "0"));
    give_run("bare");
    select({0, 1, 2});
    // No increments in the header: not the tool's click, even in its mode.
    start();
    EXPECT_EQ(click(cell(0, 0, 0, 0)), 0);
    give_run("run");
    // Another mode.
    ASSERT_EQ(c_->set_current_operating_mode(1), 0);
    EXPECT_EQ(click(cell(0, 0, 0, 0)), 0);
    start();
    // Series scope: the plain box, nothing pasted.
    ASSERT_EQ(c_->set_global_scope(GLOBAL_SCOPE_SERIES), 0);
    EXPECT_EQ(click(cell(0, 0, 0, 0)), -1);
    ASSERT_EQ(c_->set_global_scope(GLOBAL_SCOPE_IMAGE), 0);
    // Nothing selected: the station's box with the hint.
    select({});
    EXPECT_EQ(click(cell(0, 0, 0, 0)), -1);
    ASSERT_EQ(boxes_.size(), 2u);
    EXPECT_EQ(boxes_[0], "Wrong scope. Should be image scope.");
    EXPECT_NE(boxes_[1].find("Image Selection"), std::string::npos) << boxes_[1];
    EXPECT_FALSE(dialog_->builder());
    EXPECT_FALSE(w::IsWindowVisible(dialog_->m_hWnd));
    // A right click in another mode is left to that mode.
    ASSERT_EQ(c_->set_current_operating_mode(43), 0);
    dialog_->image_right_up(5, 5, cell(0, 0, 0, 0)->get_uid());
    EXPECT_EQ(c_->get_current_mode(), 43);
}

TEST_P(PastingTest, IncrementTablesBecomeShiftsOrAreRefused) {
    const struct {
        const char *longitudinal, *lateral, *spacing;
        std::vector<double> rows, columns;
        const char* refusal;
    } cases[] = {
        {"0\\5\\5\\5\\5\\5", "7", "0.5\\0.5", {0, 5, 5, 5, 5, 5}, {0, 0, 0, 0, 0, 0}, nullptr},
        {"3", "0\\4\\4\\4\\4\\4", "0.5\\0.5", {0, 0, 0, 0, 0, 0}, {0, 4, 4, 4, 4, 4}, nullptr},
        {"0\\2\\2\\2\\2\\2", "0\\1\\1\\1\\1\\1", "0.5\\0.5", {0, 2, 2, 2, 2, 2}, {0, 1, 1, 1, 1, 1}, nullptr},
        {"5", "5", "0.5\\0.5", {}, {}, ": wrong data: no increment"},
        {"0\\5\\5", "0\\5", "0.5\\0.5", {}, {}, ": wrong incremental data"},
        // No pixel spacing and no calibration of the user's: no millimetres.
        {"0\\5\\5\\5\\5\\5", "0", "", {}, {}, ": could not get_calibration, need to calibrate"},
        // Frame 3 has no increment of its own: nothing is read past the table.
        {"0\\5\\5", "0", "0.5\\0.5", {}, {}, "outside the 3 increments"},
    };
    start();
    int n = 0;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.longitudinal + std::string(" / ") + k.lateral);
        const std::string name = "run" + std::to_string(n++);
        ASSERT_TRUE(write_run(dir_.path(), name, k.longitudinal, k.lateral, k.spacing));
        give_run(name);
        select({0, 1, 2, 3});
        rq_log_capture cap;
        const int result = click(cell(0, 0, 0, 0));
        if (k.refusal) {
            EXPECT_EQ(result, -1);
            EXPECT_TRUE(cap.contains(k.refusal)) << cap.text();
            continue;
        }
        ASSERT_EQ(result, 1) << cap.text();
        EXPECT_EQ(dialog_->parameters().row_shifts, k.rows);
        EXPECT_EQ(dialog_->parameters().column_shifts, k.columns);
        EXPECT_EQ(dialog_->parameters().shift_index, std::vector<int32_t>({0, 1, 2, 3}));
        EXPECT_EQ(dialog_->parameters().image_count, 4);
        EXPECT_DOUBLE_EQ(dialog_->parameters().row_spacing, 0.5);
        EXPECT_EQ(dialog_->parameters().rows, k_side);
        EXPECT_EQ(dialog_->parameters().pixel_type, 1);
    }
}

// Four frames 5 mm (10 rows) apart down the table: at half size each frame
// lands 5 rows below the one before; the window shows the written half
// under the caption's title.
TEST_P(PastingTest, SelectedFramesPasteIntoTheWindowOnTheFirstScreen) {
    ASSERT_TRUE(write_run(dir_.path(), "run", "0\\5\\5\\5\\5\\5", "0"));
    give_run("run");
    select({0, 1, 2, 3});
    start();
    ASSERT_EQ(click(cell(0, 0, 0, 1)), 1);
    pasted_image_builder_class* b = dialog_->builder();
    ASSERT_NE(b, nullptr);
    const int32_t width = k_side, height = k_side + 30;
    ASSERT_EQ(b->composite_width(), width);
    ASSERT_EQ(b->composite_height(), height);
    ASSERT_TRUE(dialog_->composite_pixels());
    ASSERT_EQ(dialog_->composite_pixels()->size(), static_cast<uint32_t>(width * height * 2));
    const uint16_t* pixels = static_cast<const uint16_t*>(dialog_->composite_pixels()->data());
    auto at = [&](int32_t row, int32_t column) { return pixels[row * width + column]; };
    // Row 0 is frame 0's first row; frame k's first row lies at 5 k where
    // it is larger than what the frame above left there.
    for (int32_t k = 0; k < 4; ++k) EXPECT_EQ(at(5 * k, 3), sample(k, 0)) << k;
    EXPECT_EQ(at(5 * 3 + 1, 0), sample(3, 2));
    // Beyond the written half: the background.
    EXPECT_EQ(at(height - 1, width - 1), 0);
    EXPECT_EQ(at(0, width / 2), 0);
    EXPECT_EQ(dialog_->composite_layout()->bitmap_pad, 8);
    EXPECT_EQ(dialog_->composite_layout()->bytes_per_image, width * height * 2);
    // The window: half the composite wide, as high as the first screen, at
    // its corner, titled.
    w::RECT r{};
    w::GetWindowRect(dialog_->m_hWnd, &r);
    EXPECT_EQ(r.right - r.left, width / 2);
    EXPECT_EQ(r.bottom - r.top, controller_test::k_screen_height);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_TRUE(w::IsWindowVisible(dialog_->m_hWnd));
    char title[200] = "";
    w::GetWindowText(dialog_->m_hWnd, title, sizeof title);
    // The language text, or the caption's own fallback where the test
    // program finds no language library.
    norva_string_class caption;
    const std::string want = get_string_table().load_string(6245, caption) == 0 ? caption.c_str() : "*ImagePasting";
    EXPECT_EQ(std::string(title).rfind(want + " ", 0), 0u) << title;
    // The window's cell is no source for another pasting.
    EXPECT_EQ(dialog_->image_left_up(1, 1, dialog_->composite_cell()->get_uid()), 0);
}

TEST_P(PastingTest, OneScreenWidgetForEverySetUpAndANewPatientOrALogoutClosesTheWindow) {
    start();
    screen_layout_ref format(new screen_format_record_class);
    format->study_rows = format->study_columns = format->series_rows = format->series_columns = 1;
    format->image_rows = format->image_columns = 1;
    format->width = format->height = 512;
    format->compute_slots();
    ASSERT_EQ(dialog_->setup_image_pasting(format), 0);
    const widget_screen_ref first = dialog_->own_screen_widget();
    ASSERT_TRUE(first);
    ASSERT_EQ(dialog_->setup_image_pasting(format), 0);
    EXPECT_EQ(dialog_->own_screen_widget().get(), first.get());
    EXPECT_TRUE(w::IsWindowVisible(dialog_->m_hWnd));
    rq_log_capture cap;
    EXPECT_EQ(dialog_->setup_image_pasting(screen_layout_ref()), -1);
    EXPECT_TRUE(cap.contains(": screen format is null")) << cap.text();
    // 1143 and the logout reach the window through the router, also after
    // the mode ended.
    ASSERT_EQ(c_->set_current_operating_mode(1), 0);
    for (uint32_t message : {new_patient_message, logout_message}) {
        ASSERT_EQ(dialog_->setup_image_pasting(format), 0);
        ASSERT_TRUE(w::IsWindowVisible(dialog_->m_hWnd));
        get_message_router()->send_message(message, nullptr, 0);
        EXPECT_FALSE(w::IsWindowVisible(dialog_->m_hWnd)) << message;
        EXPECT_FALSE(dialog_->own_screen_widget()) << message;
    }
}

INSTANTIATE_TEST_SUITE_P(Sqlite, PastingTest, ::testing::Values("sqlite"));

}  // namespace
}  // namespace modes_test
