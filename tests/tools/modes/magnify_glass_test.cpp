// Magnifying glasses over the four screens of real widgets, every image a
// real 64 x 64 CT file the controller's image server reads: the levels on
// the increment's powers and their steps, the glass formats taken from the
// extended counter and given back, moves that roam or rebuild, the saved
// window given back, invert twice, the window's delayed resize, its drag,
// its right click and the internal messages that close or rebuild it, and
// the window level tool levelling inside a glass through the cell beneath.
#include <cmath>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

#include "display/canvas/canvas_widget_functions.h"
#include "display/widgets/widget_series.h"
#include "imaging/presentation/presentation_values.h"
#include "port/ui/ui.h"
#include "shell/seam/user_profile.h"
#include "tests/support/log_capture.h"
#include "tests/support/require_tool.h"
#include "tests/tools/modes/modes_fixture.h"
#include "tools/modes/magnify_glass_dialog.h"
#include "tools/modes/magnify_glass_mode.h"

namespace modes_test {
namespace {

using controller_test::k_format;
namespace wk = controller_test::wk;
namespace w = port::win;
constexpr float k_inc = 1.0905077f;
constexpr int32_t k_side = 64;

// A 64 x 64 CT (rescale -1024, window 400/40) of frames frames, written by
// dump2dcm: a diagonal ramp, each frame shifted.
bool write_ct(const std::string& folder, const std::string& name, int32_t frames, const char* uid) {
    std::string words;
    for (int32_t f = 0; f < frames; ++f)
        for (int32_t y = 0; y < k_side; ++y)
            for (int32_t x = 0; x < k_side; ++x) {
                const uint16_t v = static_cast<uint16_t>(824 + (x + y) * 3 + f * 50);
                words.push_back(static_cast<char>(v & 0xFF));
                words.push_back(static_cast<char>(v >> 8));
            }
    const std::string raw = folder + "/" + name + ".raw", dump = folder + "/" + name + ".dump";
    std::string text = "(0002,0010) UI =LittleEndianExplicit\n(0008,0016) UI =CTImageStorage\n(0008,0060) CS [CT]\n"
                       "(0008,0018) UI " + std::string(uid) + "\n(0028,0002) US 1\n(0028,0004) CS [MONOCHROME2]\n";
    if (frames > 1) text += "(0028,0008) IS [" + std::to_string(frames) + "]\n";
    text += "(0028,0010) US 64\n(0028,0011) US 64\n(0028,0100) US 16\n(0028,0101) US 12\n(0028,0102) US 11\n"
            "(0028,0103) US 0\n(0028,1050) DS [40]\n(0028,1051) DS [400]\n(0028,1052) DS [-1024]\n"
            "(0028,1053) DS [1]\n(7fe0,0010) OW =" + raw + "\n";
    std::string out;
    return rq_write_file(raw, words) && rq_write_file(dump, text) &&
           rq_run("dump2dcm '" + dump + "' '" + folder + "/" + name + ".dcm' 2>&1", &out) == 0;
}

class GlassTest : public modes_test {
protected:
    void SetUp() override {
        RQ_REQUIRE_COMMANDS("dump2dcm");
        modes_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(write_ct(dir_.path(), "one", 1, "1.2.826.0.1.3680043.2.1143.77.1"));
        ASSERT_TRUE(write_ct(dir_.path(), "frames", 3, "1.2.826.0.1.3680043.2.1143.77.2"));
        for (const study_tree_ref& study : {a_, b_})
            for (int32_t s = 0; s < study->get_number_of_children(); ++s)
                for (int32_t i = 0; i < study->child_at(s)->get_number_of_children(); ++i)
                    give_file(static_cast<image_tree_class*>(study->child_at(s)->child_at(i)), "one", 0);
        widget_list cells;
        for (int32_t s = 0; s < 4; ++s) c_->gather_all_widget_images(s, cells, 0);
        for (const widget_base_ref& b : cells) give_frame(static_cast<widget_image_class*>(b.get()));
    }
    void TearDown() override {
        for (w::HWND h : glasses_)
            if (w::IsWindow(h)) w::DestroyWindow(h);
        modes_test::TearDown();
    }

    // The image reads the file (frame given) through its request for the
    // screens' format, shown at cell scale 1, under a UID of its own.
    void give_file(image_tree_class* image, const char* name, int32_t frame) {
        const long ref = image->get_long_attribute(wk::object.object_ref);
        if (std::strcmp(name, "one") == 0)
            image->set_attribute(wk::object.sop_instance_uid, ("1.2.3." + std::to_string(ref)).c_str());
        norva_ref_ptr<displayable_image_class> d;
        if (image->get_displayable_by_screen_format(d, k_format) != 0) {
            d = new displayable_image_class(k_format);
            image->add_displayable(d);
        }
        const std::string path = dir_.path() + "/" + name + ".dcm";
        d->request = new ip_image_server_request_class(
            path.c_str(), path.c_str(), 0, static_cast<int32_t>(ref), XDISPLAY_GRAYSCALE,
            XDISPLAY_BEST_PLANAR_TYPE_FOR_DISPLAY, 0, nullptr, -1, -1, -1, -1, -1, 8.0f, 0, 0, 0, 0, 3, frame, nullptr,
            "", 0, 0);
        d->set_minimum_magnification_level(1.0f);
    }
    // A frame of the cell's size: a canvas point is the stored pixel under it.
    static void give_frame(widget_image_class* cell) {
        int32_t cw = 0, ch = 0;
        cell->canvas_of()->widget_canvas_get_client_size(cw, ch);
        if (cw <= 0 || ch <= 0) return;
        norva_ref_ptr<malloc_memory_class> memory(new malloc_memory_class());
        memory->malloc(static_cast<uint32_t>(cw * ch * 2));
        std::memset(memory->data(), 0, static_cast<size_t>(cw * ch * 2));
        norva_ref_ptr<base_memory_class> buffer(memory.get());
        norva_ref_ptr<pixel_info_class> layout(new pixel_info_class(cw, ch, 8, 2, XDISPLAY_GRAYSCALE, 0, cw * ch * 2,
                                                                    0, 1.0, 1.0, 0, 0, 0, cw, ch, 1.0f, 1.0f));
        image_tree_ref image;
        cell->get_associated_image(image);
        norva_ref_ptr<presentation_lut_class> record =
            image ? image->get_presentation_lut() : norva_ref_ptr<presentation_lut_class>();
        cell->canvas_of()->canvas_set_pixel_data(buffer, layout, record, 0, 1);
    }
    // A cell's point in main-window (here screen) coordinates.
    static void centre_of(const widget_image_ref& cell, int32_t& x, int32_t& y, int32_t dx = 0, int32_t dy = 0) {
        int32_t cx = 0, cy = 0, cw = 0, ch = 0;
        cell->get_position(cx, cy);
        cell->get_dimensions(cw, ch);
        x = cx + cw / 2 + dx;
        y = cy + ch / 2 + dy;
    }
    magnify_glass_dialog_class_nt* open(const widget_image_ref& cell, int32_t dx = 0, int32_t dy = 0) {
        int32_t cw = 0, ch = 0;
        cell->get_dimensions(cw, ch);
        magnify_glass_dialog_class_nt* g =
            open_magnify_glass(port::afx::CWnd::FromHandle(parent_), cw / 2 + dx, ch / 2 + dy, cell);
        if (g) glasses_.push_back(g->m_hWnd);
        return g;
    }
    // The glass's centre put at a main-window point and followed.
    static int move_to(magnify_glass_dialog_class_nt* g, int32_t x, int32_t y) {
        g->controller().set_screen_position(x, y);
        return g->controller().OnMagnifyGlassMove();
    }
    static int32_t window_centre(const image_tree_ref& image) {
        return static_cast<int32_t>(image->get_presentation_lut()->window_center);
    }

    rq_temp_dir dir_;
    std::vector<w::HWND> glasses_;
};

// The starting level from the cell scale, the caption it gives, the steps
// of the keys and the floor.
TEST_P(GlassTest, LevelsLieOnTheIncrementsPowersAndStepOutStopsAtTheFloor) {
    const struct {
        float scale, start;
        const char* caption;
    } rows[] = {
        {1.0f, k_inc, "(1 : 1.0905)"},
        {2.0f, std::pow(k_inc, 9.0f), "(1 : 2.1810)"},
        {0.5f, std::pow(k_inc, -7.0f), "(1 : 0.5453)"},
    };
    for (const auto& row : rows) {
        const widget_image_ref clicked = cell(0, 0, 0, 0);
        norva_ref_ptr<displayable_image_class> d;
        image_of(clicked)->get_displayable_by_screen_format(d, k_format);
        d->set_minimum_magnification_level(row.scale);
        magnify_glass_dialog_class_nt* g = open(clicked);
        ASSERT_TRUE(g);
        magnify_glass_controller_class& m = g->controller();
        EXPECT_NEAR(m.get_level(), row.start, 1e-4) << row.scale;
        char caption[128] = {};
        w::GetWindowText(g->m_hWnd, caption, sizeof caption);
        EXPECT_NE(std::strstr(caption, row.caption), nullptr) << caption;
        // Out from the start stays; in steps by the increment; Home comes back.
        g->SendMessage(w::WM_COMMAND, MAGNIFY_GLASS_STEP_OUT, 0);
        EXPECT_NEAR(m.get_level(), row.start, 1e-4);
        g->SendMessage(w::WM_COMMAND, MAGNIFY_GLASS_STEP_IN, 0);
        g->SendMessage(w::WM_COMMAND, MAGNIFY_GLASS_STEP_IN, 0);
        EXPECT_NEAR(m.get_level(), row.start * k_inc * k_inc, 1e-3);
        g->SendMessage(w::WM_COMMAND, MAGNIFY_GLASS_HOME, 0);
        EXPECT_NEAR(m.get_level(), row.start, 1e-4);
        // The zoom record's limit holds stepping in.
        for (int i = 0; i < 80; ++i) g->SendMessage(w::WM_COMMAND, MAGNIFY_GLASS_STEP_IN, 0);
        EXPECT_LE(m.get_level(), MAGNIFY_GLASS_LEVEL_LIMIT);
        EXPECT_GT(m.get_level(), MAGNIFY_GLASS_LEVEL_LIMIT / k_inc);
        // The level and place are kept for the next glass.
        window_position_record kept;
        ASSERT_EQ(get_window_positions().find(MAGNIFY_GLASS_POSITION_NAME, 0, 0, kept), 0);
        EXPECT_NEAR(std::atof(kept.window_data.text()), m.get_level(), 1e-3);
        g->SendMessage(w::WM_CLOSE, 0, 0);
        get_window_positions().clear();
        d->set_minimum_magnification_level(1.0f);
    }
}

// A cell scale of nothing or beyond measure, or a file that cannot be read:
// the glass opens blank and holds no image, its window left as it was.
TEST_P(GlassTest, BadScalesAndUnreadableFilesLeaveTheGlassBlank) {
    const widget_image_ref clicked = cell(0, 0, 0, 0);
    const image_tree_ref image = image_of(clicked);
    norva_ref_ptr<displayable_image_class> d;
    image->get_displayable_by_screen_format(d, k_format);
    const int32_t centre = window_centre(image);
    const struct {
        float scale;
        const char* file;
        const char* line;
    } rows[] = {
        // First: the glass's own request, once made, stays with the image.
        {1.0f, "missing", ": Couldn't fetch data"},
        {-1.0f, "one", ": could not get_parsed_scaling_factor"},
        {INFINITY, "one", ": could not get_parsed_scaling_factor"},
        {NAN, "one", ": could not get_parsed_scaling_factor"},
    };
    for (const auto& row : rows) {
        give_file(image.get(), row.file, 0);
        d->set_fixed_magnification_level(0.0f);
        d->set_minimum_magnification_level(row.scale);
        // A fixed level stands for the scale whatever the automatic one is.
        if (!(row.scale >= 0.0f) || std::isinf(row.scale)) d->set_fixed_magnification_level(row.scale);
        rq_log_capture log;
        magnify_glass_dialog_class_nt* g = open(clicked);
        ASSERT_TRUE(g) << row.scale;
        EXPECT_TRUE(log.contains(row.line)) << row.scale << " " << row.file;
        EXPECT_FALSE(g->controller().glass_image()) << row.scale;
        g->SendMessage(w::WM_CLOSE, 0, 0);
        EXPECT_EQ(window_centre(image), centre);
    }
    d->set_fixed_magnification_level(0.0f);
}

// Formats come from the extended counter past those the tool windows took;
// a closed glass's goes to the next; the glass cell is found by its uid.
TEST_P(GlassTest, GlassesTakeFreeExtendedFormatsAndGiveThemBack) {
    // Two tool windows (the projection windows) take their formats first.
    const int32_t first_tool = top_->allocate_extended_format_number();
    top_->allocate_extended_format_number();
    magnify_glass_dialog_class_nt* one = open(cell(0, 0, 0, 0));
    magnify_glass_dialog_class_nt* two = open(cell(0, 0, 0, 1));
    ASSERT_TRUE(one && two);
    const int32_t f1 = one->controller().get_glass_screen_format();
    EXPECT_EQ(f1, first_tool + 2);
    EXPECT_EQ(two->controller().get_glass_screen_format(), f1 + 1);
    const int32_t count = magnify_glass_dialog_class::glass_count();
    EXPECT_EQ(c_->get_magnify_glass_number(), count);

    const widget_image_ref glass_cell = one->controller().get_glass_cell();
    ASSERT_TRUE(glass_cell);
    widget_image_ref found;
    int32_t screen = -1;
    ASSERT_EQ(c_->find_magnify_glass_widget_image_by_uid(glass_cell->get_uid(), &screen, nullptr, found), 0);
    EXPECT_EQ(found.get(), glass_cell.get());
    EXPECT_EQ(glass_cell->is_at_least_50(), 1);
    EXPECT_EQ(cell(0, 0, 0, 0)->is_at_least_50(), 0);

    one->OnCloseMagnifyGlass();
    EXPECT_NE(c_->find_magnify_glass_widget_image_by_uid(glass_cell->get_uid(), nullptr, nullptr, found), 0);
    magnify_glass_dialog_class_nt* three = open(cell(0, 0, 0, 2));
    ASSERT_TRUE(three);
    EXPECT_EQ(three->controller().get_glass_screen_format(), f1);
    EXPECT_EQ(magnify_glass_dialog_class::glass_count(), count + 1);

    // None reaches 200 (in a child: the counter is the process's).
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        while (top_->get_highest_extended_format() < 198) top_->allocate_extended_format_number();
        int32_t last = 0, refused = 0, again = 0;
        const bool ok = c_->allocate_magnify_glass_format(last) == 0 && last == 199 &&
                        c_->allocate_magnify_glass_format(refused) == -1;
        c_->release_magnify_glass_format(last);
        _exit(ok && c_->allocate_magnify_glass_format(again) == 0 && again == 199 ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the format after 199 is refused";
}

// Within one image only the view moves; another image or another frame of
// the same object rebuilds and the window of the one left comes back; an
// empty area gives a blank picture.
TEST_P(GlassTest, MovesRoamWithinAnImageAndRebuildOnAnother) {
    const widget_image_ref a = cell(0, 0, 0, 0), b = cell(0, 0, 0, 1);
    magnify_glass_dialog_class_nt* g = open(a);
    ASSERT_TRUE(g);
    magnify_glass_controller_class& m = g->controller();
    const widget_image_ref first_cell = m.get_glass_cell();
    norva_ref_ptr<displayable_image_class> glass_view;
    image_of(a)->get_displayable_by_screen_format(glass_view, m.get_glass_screen_format());
    ASSERT_TRUE(glass_view && glass_view->request);
    const ip_image_server_request_class* first_request = glass_view->request.get();

    int32_t x = 0, y = 0, sx0 = 0, sy0 = 0, sx = 0, sy = 0;
    m.get_source_pixel(sx0, sy0);
    centre_of(a, x, y, 3, 5);
    ASSERT_EQ(move_to(g, x, y), 0);
    m.get_source_pixel(sx, sy);
    EXPECT_EQ(m.get_glass_cell().get(), first_cell.get()) << "a roam keeps the glass cell";
    EXPECT_EQ(glass_view->request.get(), first_request) << "a roam asks nothing new";
    EXPECT_EQ(sx - sx0, 3);
    EXPECT_EQ(sy - sy0, 5);
    canvas_zoom_info_class zoom;
    m.get_glass_cell()->canvas_of()->canvas_get_zoom_info(zoom);
    EXPECT_EQ(zoom.mode, CANVAS_ZOOM_MAGNIFY);
    EXPECT_EQ(zoom.centre_x, sx);
    EXPECT_NEAR(zoom.magnification, m.get_level(), 1e-5);

    // The glass levelled a's window; leaving a gives it back.
    const int32_t a_centre = window_centre(image_of(a));
    ASSERT_EQ(image_of(a)->apply_window_level(a_centre + 100, 300), 0);
    centre_of(b, x, y);
    ASSERT_EQ(move_to(g, x, y), 0);
    EXPECT_EQ(window_centre(image_of(a)), a_centre);
    EXPECT_EQ(m.glass_image().get(), image_of(b).get());
    EXPECT_NE(m.get_glass_cell().get(), first_cell.get());
    int32_t saved_c = 0, saved_w = 0;
    m.get_saved_window(saved_c, saved_w);
    EXPECT_EQ(saved_c, window_centre(image_of(b)));

    // Two frames of one object: a move from one to the other rebuilds.
    give_file(image_of(a).get(), "frames", 0);
    give_file(image_of(b).get(), "frames", 1);
    for (const widget_image_ref& c : {a, b}) {
        image_of(c)->set_attribute(wk::object.sop_instance_uid, "1.2.826.0.1.3680043.2.1143.77.2");
        image_of(c)->set_is_frame(1);
    }
    image_of(a)->set_frame_number(0);
    image_of(b)->set_frame_number(1);
    centre_of(a, x, y);
    ASSERT_EQ(move_to(g, x, y), 0);
    EXPECT_EQ(m.glass_image().get(), image_of(a).get());
    const widget_image_ref frame_cell = m.get_glass_cell();
    centre_of(b, x, y);
    ASSERT_EQ(move_to(g, x, y), 0);
    EXPECT_EQ(m.glass_image().get(), image_of(b).get());
    EXPECT_NE(m.get_glass_cell().get(), frame_cell.get());

    // The blank study cell: a blank picture, and success.
    centre_of(cell(0, 1, 0, 0), x, y);
    EXPECT_EQ(move_to(g, x, y), 0);
    ASSERT_TRUE(m.get_glass_cell());
    EXPECT_FALSE(m.glass_image());
}

// The glass's own keys from the keyboard: Page Down steps in, Page Up out,
// Home back to the start.
TEST_P(GlassTest, PageKeysStepTheLevelAndHomeComesBack) {
    magnify_glass_dialog_class_nt* g = open(cell(0, 0, 0, 0));
    ASSERT_TRUE(g);
    magnify_glass_controller_class& m = g->controller();
    const float start = m.get_level();
    w::SetActiveWindow(g->m_hWnd);
    w::SetFocus(g->m_hWnd);
    const struct {
        w::UINT key;
        float level;
    } rows[] = {{w::VK_NEXT, start * k_inc}, {w::VK_NEXT, start * k_inc * k_inc}, {w::VK_PRIOR, start * k_inc},
                {w::VK_HOME, start}};
    for (const auto& r : rows) {
        display_.input().key(r.key);
        EXPECT_TRUE(display_.run_until([&] { return std::fabs(m.get_level() - r.level) < 1e-3f; },
                                       std::chrono::seconds(5)))
            << "key " << r.key << ": level " << m.get_level() << ", wanted " << r.level;
    }
}

// A glass moved from an image onto one of another window, then closed,
// leaves both images at their own windows, the first not marked changed.
TEST_P(GlassTest, LeavingAnImageKeepsItsOwnWindowNotTheNextOnes) {
    const widget_image_ref a = cell(0, 0, 0, 0), b = cell(0, 0, 0, 1);
    ASSERT_EQ(image_of(b)->apply_window_level(77, 300), 0);
    const int32_t a_centre = window_centre(image_of(a));
    ASSERT_EQ(image_of(a)->get_window_level_changed(), 0);
    magnify_glass_dialog_class_nt* g = open(a);
    ASSERT_TRUE(g);
    int32_t x = 0, y = 0;
    centre_of(b, x, y);
    ASSERT_EQ(move_to(g, x, y), 0);
    EXPECT_EQ(window_centre(image_of(a)), a_centre);
    EXPECT_EQ(image_of(a)->get_window_level_changed(), 0);
    int32_t saved_c = 0, saved_w = 0;
    g->controller().get_saved_window(saved_c, saved_w);
    EXPECT_EQ(saved_c, 77);
    EXPECT_EQ(saved_w, 300);
    // Back onto a and closed there: b keeps its window too.
    centre_of(a, x, y);
    ASSERT_EQ(move_to(g, x, y), 0);
    g->OnCloseMagnifyGlass();
    EXPECT_EQ(window_centre(image_of(a)), a_centre);
    EXPECT_EQ(image_of(a)->get_window_level_changed(), 0);
    EXPECT_EQ(window_centre(image_of(b)), 77);
    EXPECT_EQ(static_cast<int32_t>(image_of(b)->get_presentation_lut()->window_width), 300);
}

// Inverting twice gives the picture back and never marks the image
// changed; closing an inverted glass re-inverts, then gives the window back.
TEST_P(GlassTest, InvertTwiceIsTheSameAndClosingUndoesBoth) {
    const widget_image_ref a = cell(0, 0, 0, 0);
    const image_tree_ref image = image_of(a);
    magnify_glass_dialog_class_nt* g = open(a);
    ASSERT_TRUE(g);
    magnify_glass_controller_class& m = g->controller();
    ASSERT_EQ(c_->set_global_scope(GLOBAL_SCOPE_SERIES), 0);
    const auto inverted = [&] { return image->get_displayable_image_attributes()->get_inverted(); };
    ASSERT_EQ(inverted(), 0);
    ASSERT_EQ(m.invert_magnify_glass(), 0);
    EXPECT_EQ(inverted(), 1);
    EXPECT_EQ(m.is_inverted(), 1);
    EXPECT_EQ(image->get_window_level_changed(), 0);
    int32_t scope = -1;
    c_->get_global_scope(&scope);
    EXPECT_EQ(scope, GLOBAL_SCOPE_SERIES) << "the scope is put back";
    int32_t format = 0;
    c_->get_current_screen_format(0, format);
    EXPECT_EQ(format, k_format) << "every screen's format is put back";
    ASSERT_EQ(m.invert_magnify_glass(), 0);
    EXPECT_EQ(inverted(), 0);
    EXPECT_EQ(image->get_window_level_changed(), 0);

    const int32_t centre = window_centre(image);
    ASSERT_EQ(m.invert_magnify_glass(), 0);
    ASSERT_EQ(image->apply_window_level(centre + 200, 100), 0);
    g->SendMessage(w::WM_CLOSE, 0, 0);
    EXPECT_FALSE(w::IsWindow(glasses_.back()));
    EXPECT_EQ(inverted(), 0);
    EXPECT_EQ(window_centre(image), centre);
}

// A burst of sizes rebuilds once, 500 ms after the last; the same size only
// moves and stores; a size in mode 71 ends the levelling first.
TEST_P(GlassTest, ResizingRebuildsOnceAfterTheLastSize) {
    magnify_glass_dialog_class_nt* g = open(cell(0, 0, 0, 0));
    ASSERT_TRUE(g);
    magnify_glass_controller_class& m = g->controller();
    w::RECT r{};
    w::GetWindowRect(g->m_hWnd, &r);
    widget_image_ref before = m.get_glass_cell();
    auto* clock = display_.clock();
    ASSERT_TRUE(clock);
    for (int i = 1; i <= 3; ++i) {
        w::SetWindowPos(g->m_hWnd, w::HWND(), 0, 0, r.right - r.left + 10 * i, r.bottom - r.top + 10 * i,
                        w::SWP_NOMOVE | w::SWP_NOZORDER);
        display_.run_until([] { return false; }, std::chrono::milliseconds(300));
        EXPECT_EQ(m.get_glass_cell().get(), before.get()) << "size " << i << " waits";
    }
    ASSERT_TRUE(display_.run_until([&] { return m.get_glass_cell().get() != before.get(); },
                                   std::chrono::milliseconds(600)));
    int32_t gw = 0, gh = 0;
    m.get_glass_size(gw, gh);
    w::RECT client{};
    w::GetClientRect(g->m_hWnd, &client);
    EXPECT_EQ(gw, client.right);
    EXPECT_EQ(gh, client.bottom);
    // The same size again: no rebuild.
    before = m.get_glass_cell();
    g->resize_magnify_glass();
    EXPECT_EQ(m.get_glass_cell().get(), before.get());

    // In mode 71 a size returns to the base mode first.
    ASSERT_EQ(c_->set_current_operating_mode(71), 0);
    w::SetWindowPos(g->m_hWnd, w::HWND(), 0, 0, r.right - r.left, r.bottom - r.top, w::SWP_NOMOVE | w::SWP_NOZORDER);
    EXPECT_EQ(c_->get_current_operating_mode(), c_->get_base_operating_mode());
}

// A middle drag moves the window with the pointer; a right click closes,
// in mode 71 it only ends the levelling; a new glass opens where and at the
// level the last one left.
TEST_P(GlassTest, DraggingClosingAndTheNextGlassWhereTheLastWas) {
    const widget_image_ref a = cell(0, 0, 0, 0);
    magnify_glass_dialog_class_nt* g = open(a);
    ASSERT_TRUE(g);
    const widget_image_ref glass_cell = g->controller().get_glass_cell();
    w::RECT start{};
    w::GetWindowRect(g->m_hWnd, &start);
    const auto canvas_event = [&](w::UINT message, int32_t x, int32_t y) {
        shell_word words[5] = {x, y, glass_cell->get_uid(), 0, 0};
        g->SendMessage(message, reinterpret_cast<w::WPARAM>(words), 5);
    };
    canvas_event(CANVAS_MBUTTON_DOWN, 10, 10);
    EXPECT_EQ(g->is_dragging(), 1);
    canvas_event(CANVAS_MOUSE_MOVE, 10, 10);
    w::RECT now{};
    w::GetWindowRect(g->m_hWnd, &now);
    EXPECT_EQ(now.left, start.left) << "the same point does nothing";
    canvas_event(CANVAS_MOUSE_MOVE, 17, 14);
    w::GetWindowRect(g->m_hWnd, &now);
    EXPECT_EQ(now.left - start.left, 7);
    EXPECT_EQ(now.top - start.top, 4);
    canvas_event(CANVAS_MBUTTON_UP, 17, 14);
    EXPECT_EQ(g->is_dragging(), 0);
    g->SendMessage(w::WM_COMMAND, MAGNIFY_GLASS_STEP_IN, 0);
    const float level = g->controller().get_level();

    // Right click in mode 71: the levelling ends, the glass stays.
    events_log_.clear();
    ASSERT_EQ(c_->set_current_operating_mode(71), 0);
    canvas_event(CANVAS_RBUTTON_UP, 5, 5);
    EXPECT_TRUE(w::IsWindow(glasses_.back()));
    ASSERT_EQ(c_->restore_base_operating_mode(), 0);
    canvas_event(CANVAS_RBUTTON_UP, 5, 5);
    EXPECT_FALSE(w::IsWindow(glasses_.back()));
    EXPECT_NE(c_->find_magnify_glass_widget_image_by_uid(glass_cell->get_uid(), nullptr, nullptr,
                                                         const_cast<widget_image_ref&>(glass_cell)),
              0);

    magnify_glass_dialog_class_nt* next = open(a);
    ASSERT_TRUE(next);
    w::RECT again{};
    w::GetWindowRect(next->m_hWnd, &again);
    EXPECT_EQ(again.right - again.left, now.right - now.left);
    EXPECT_NEAR(next->controller().get_level(), level, 1e-3);
}

// Which internal messages close the glass, rebuild it or leave it.
TEST_P(GlassTest, DisplayMessagesCloseRebuildOrLeaveTheGlass) {
    const widget_image_ref a = cell(0, 0, 0, 0), same_series = cell(0, 0, 0, 1), other_series = cell(0, 0, 1, 0);
    const auto send3 = [](uint32_t message, int32_t third) {
        shell_word words[3] = {0, 0, third};
        return get_message_router()->send_message(message, words, 3);
    };
    const struct {
        uint32_t message;
        const widget_image_ref* on;
        int32_t scope;
        bool closes;
    } rows[] = {
        {window_level_click_message, &a, GLOBAL_SCOPE_IMAGE, true},
        {invert_click_message, &same_series, GLOBAL_SCOPE_IMAGE, false},
        {invert_click_message, &same_series, GLOBAL_SCOPE_SERIES, true},
        {restore_magnify_window_level_message, &other_series, GLOBAL_SCOPE_SERIES, false},
        {new_patient_message, &a, GLOBAL_SCOPE_IMAGE, true},
        {cleanup_for_exit_message, &a, GLOBAL_SCOPE_IMAGE, true},
        {series_rearrange_start_message, &a, GLOBAL_SCOPE_IMAGE, true},
        {zoom_click_message, &a, GLOBAL_SCOPE_IMAGE, true},
        {image_mouse_track_message, &a, GLOBAL_SCOPE_IMAGE, true},
        {format_change_end_message, &a, GLOBAL_SCOPE_IMAGE, false},
    };
    for (const auto& row : rows) {
        ASSERT_EQ(c_->set_global_scope(row.scope), 0);
        magnify_glass_dialog_class_nt* g = open(a);
        ASSERT_TRUE(g);
        send3(row.message, (*row.on)->get_uid());
        EXPECT_EQ(!w::IsWindow(glasses_.back()), row.closes) << row.message << " scope " << row.scope;
        if (w::IsWindow(glasses_.back())) g->OnCloseMagnifyGlass();
    }

    // Paging: its own series shows the new image; a linked series restores
    // the window while paging and rebuilds at the end; an unlinked one is
    // left alone.
    ASSERT_EQ(c_->set_global_scope(GLOBAL_SCOPE_IMAGE), 0);
    magnify_glass_dialog_class_nt* g = open(a);
    ASSERT_TRUE(g);
    magnify_glass_controller_class& m = g->controller();
    const image_tree_ref shown = image_of(a);
    const int32_t centre = window_centre(shown);
    widget_image_ref before = m.get_glass_cell();
    send3(navigation_start_message, same_series->get_uid());
    EXPECT_NE(m.get_glass_cell().get(), before.get()) << "its own series rebuilds";

    before = m.get_glass_cell();
    ASSERT_EQ(shown->apply_window_level(centre + 150, 200), 0);
    send3(navigation_start_message, other_series->get_uid());
    send3(navigation_end_message, other_series->get_uid());
    EXPECT_EQ(m.get_glass_cell().get(), before.get()) << "an unlinked series is left alone";
    EXPECT_EQ(window_centre(shown), centre + 150);

    widget_series_ref paged, under;
    other_series->get_widget_series_parent(paged);
    a->get_widget_series_parent(under);
    paged->set_linked_navigation(1);
    under->set_linked_navigation(1);
    send3(navigation_start_message, other_series->get_uid());
    EXPECT_EQ(window_centre(shown), centre) << "a linked series restores while paging";
    EXPECT_EQ(m.get_glass_cell().get(), before.get());
    send3(navigation_end_message, other_series->get_uid());
    EXPECT_NE(m.get_glass_cell().get(), before.get()) << "and rebuilds at the end";
}

// A left click in mode 1 starts levelling (71) on the glass cell; moves
// level the image through the cell beneath; closing gives the window back.
TEST_P(GlassTest, LevellingInsideTheGlassGoesThroughTheCellBeneath) {
    const widget_image_ref a = cell(0, 0, 0, 0);
    const image_tree_ref image = image_of(a);
    magnify_glass_dialog_class_nt* g = open(a);
    ASSERT_TRUE(g);
    const widget_image_ref glass_cell = g->controller().get_glass_cell();
    const int32_t centre = window_centre(image);
    ASSERT_EQ(c_->get_current_operating_mode(), 1);
    shell_word up[3] = {4, 4, glass_cell->get_uid()};
    g->SendMessage(CANVAS_LBUTTON_UP, reinterpret_cast<w::WPARAM>(up), 3);
    ASSERT_EQ(c_->get_current_operating_mode(), 71);
    // A move at the glass's centre: the canvas point through the cell below.
    int32_t gw = 0, gh = 0;
    g->controller().get_glass_size(gw, gh);
    shell_word moved[3] = {gw / 2 + 9, gh / 2 + 30, glass_cell->get_uid()};
    get_message_router()->send_message(image_mouse_move_message, moved, 3);
    EXPECT_NE(window_centre(image), centre);
    // The window level tool's own glass move: a bad glass point is refused.
    rq_log_capture log;
    EXPECT_EQ(wl_dialog().image_mouse_move(-5000, -5000, glass_cell->get_uid()), 0);
    EXPECT_TRUE(log.contains(": could not get_underneath_widget_coordinates"));
    g->SendMessage(w::WM_CLOSE, 0, 0);
    EXPECT_EQ(window_centre(image), centre);
    EXPECT_EQ(c_->get_current_operating_mode(), c_->get_base_operating_mode());
}

// The underneath lookup: a glass point and the cursor to the cell below and
// its canvas point; nothing below is -1.
TEST_P(GlassTest, TheCellBeneathAGlassPointOrTheCursor) {
    const widget_image_ref a = cell(0, 0, 0, 0);
    magnify_glass_dialog_class_nt* g = open(a);
    ASSERT_TRUE(g);
    const widget_image_ref glass_cell = g->controller().get_glass_cell();
    int32_t gw = 0, gh = 0;
    g->controller().get_glass_size(gw, gh);
    int32_t x = -1, y = -1, uid = -1;
    ASSERT_EQ(c_->get_underneath_widget_coordinates(gw / 2, gh / 2, glass_cell->get_uid(), x, y, uid), 0);
    int32_t cw = 0, ch = 0;
    a->get_dimensions(cw, ch);
    EXPECT_EQ(uid, a->get_uid());
    EXPECT_NEAR(x, cw / 2, 1);
    EXPECT_NEAR(y, ch / 2, 1);
    EXPECT_EQ(c_->get_underneath_widget_coordinates(-4000, -4000, glass_cell->get_uid(), x, y, uid), -1);
    EXPECT_EQ(c_->get_underneath_widget_coordinates(1, 1, 9999, x, y, uid), -1);
    int32_t px = 0, py = 0;
    centre_of(cell(0, 0, 0, 1), px, py);
    w::SetCursorPos(px, py);
    ASSERT_EQ(c_->get_underneath_widget_coordinates(x, y, uid), 0);
    EXPECT_EQ(uid, cell(0, 0, 0, 1)->get_uid());
}

INSTANTIATE_TEST_SUITE_P(Sqlite, GlassTest, ::testing::Values("sqlite"));

}  // namespace
}  // namespace modes_test
