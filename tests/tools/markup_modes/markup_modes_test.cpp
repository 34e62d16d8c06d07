// The annotation tools' modes over the controller's four screens of real
// widgets and the real markup engine: the base's checks, scope copies and
// save notices, the start and the mode change, the editable base's edit
// cycle, the freeform's right and middle rules, the eraser's and the edit
// mode's owner filters, the profile's wheel, the previews and the line
// arrow's styles. Both databases (the user's window-level scope is read
// from them).
#include <cstring>
#include <limits>

#include "display/canvas/canvas_widget_functions.h"
#include "markup/captions/caption_caliper.h"
#include "markup/captions/caption_ellipse.h"
#include "shell/seam/access_control.h"
#include "shell/seam/mode_table.h"
#include "shell/seam/user_profile.h"
#include "shell/seam/write_rights.h"
#include "tests/support/log_capture.h"
#include "tests/support/require_tool.h"
#include "tests/tools/modes/modes_fixture.h"
#include "tools/markup/geometry_base.h"
#include "tools/markup_modes/markup_geometry_modes.h"
#include "tools/markup_modes/markup_tool_modes.h"
#include "tools/markup_modes/markup_window_modes.h"
#include "study/calibrate_image_scale.h"
#include "markup/captions/length_units.h"
#include "shell/seam/display_station.h"
#include <functional>
#include "tools/markup_modes/rectangle_region_tools.h"
#include "port/components/components.h"
#include "port/components/recording.h"
#include <limits>
#include "tools/modes/controller_mode_map.h"
#include "tools/modes/embedded_dialog.h"
#include "tools/modes/magnify_controller.h"
#include "tools/modes/window_level_interface.h"

namespace modes_test {
namespace {

using controller_test::k_format;

// A 64 x 64 CT (rescale -1024, window 400/40, spacing 0.5\\0.5) as
// dump2dcm writes it: a diagonal ramp.
bool write_ct(const std::string& folder) {
    std::string words;
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 64; ++x) {
            const uint16_t v = static_cast<uint16_t>(824 + (x + y) * 3);
            words.push_back(static_cast<char>(v & 0xFF));
            words.push_back(static_cast<char>(v >> 8));
        }
    const std::string raw = folder + "/ct.raw", dump = folder + "/ct.dump";
    const std::string text =
        "(0002,0010) UI =LittleEndianExplicit\n(0008,0016) UI =CTImageStorage\n(0008,0060) CS [CT]\n"
        "(0008,0018) UI 1.2.826.0.1.3680043.2.1143.138.1\n(0028,0002) US 1\n(0028,0004) CS [MONOCHROME2]\n"
        "(0028,0010) US 64\n(0028,0011) US 64\n(0028,0030) DS [0.5\\0.5]\n(0028,0100) US 16\n"
        "(0028,0101) US 12\n(0028,0102) US 11\n(0028,0103) US 0\n(0028,1050) DS [40]\n(0028,1051) DS [400]\n"
        "(0028,1052) DS [-1024]\n(0028,1053) DS [1]\n(7fe0,0010) OW =" + raw + "\n";
    std::string out;
    return rq_write_file(raw, words) && rq_write_file(dump, text) &&
           rq_run("dump2dcm '" + dump + "' '" + folder + "/ct.dcm' 2>&1", &out) == 0;
}

// Every right but the one over others' captions.
class no_others_rights : public rq_all_rights {
public:
    int get_feature_word(norva_database_class* db, const char* level, const char* feature, int32_t* word) override {
        if (std::strcmp(feature, write_right_feature(WRITE_RIGHT_OTHERS_MARKUP)) == 0) {
            *word = 0;
            return 0;
        }
        return rq_all_rights::get_feature_word(db, level, feature, word);
    }
};

class MarkupModesTest : public modes_test {
protected:
    void SetUp() override {
        RQ_REQUIRE_COMMANDS("dump2dcm");
        install_magnify_controller();
        install_display_markup();
        install_geometry_base();
        modes_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(write_ct(dir_.path()));
        // Every image reads the file through its displayable of the screens'
        // format, each cell's canvas holding a frame of its own size (a
        // canvas point is the stored pixel under it).
        const std::string path = dir_.path() + "/ct.dcm";
        for (const study_tree_ref& study : {a_, b_})
            for (int32_t s = 0; s < study->get_number_of_children(); ++s)
                for (int32_t i = 0; i < study->child_at(s)->get_number_of_children(); ++i) {
                    auto* image = static_cast<image_tree_class*>(study->child_at(s)->child_at(i));
                    norva_ref_ptr<displayable_image_class> d;
                    if (image->get_displayable_by_screen_format(d, k_format) != 0) {
                        d = new displayable_image_class(k_format);
                        image->add_displayable(d);
                    }
                    d->request = new ip_image_server_request_class(
                        path.c_str(), path.c_str(), 0, static_cast<int32_t>(9000 + s * 10 + i), XDISPLAY_GRAYSCALE,
                        XDISPLAY_BEST_PLANAR_TYPE_FOR_DISPLAY, 0, nullptr, -1, -1, -1, -1, -1, 8.0f, 0, 0, 0, 0, 3, 0,
                        nullptr, "", 0, 0);
                }
        widget_list cells;
        for (int32_t s = 0; s < 4; ++s) c_->gather_all_widget_images(s, cells, 0);
        for (const widget_base_ref& w : cells) give_frame(static_cast<widget_image_class*>(w.get()));
        ASSERT_EQ(make_markup_mode_dialogs(port::afx::CWnd::FromHandle(parent_)), 0);
        markup_ = the_display_markup().get();
        ASSERT_TRUE(markup_);
        // The user whose settings the database holds.
        current_user_name() = "system";
        c_->set_user_id("system");
        for (int32_t s = 0; s < 4; ++s) c_->set_state(STATE_MARKUP_SHOWN, s, 1);
        events_log_.clear();
        event_words_.clear();
    }
    void TearDown() override {
        current_user_name() = "";
        modes_test::TearDown();
        the_display_markup().release();
    }
    static void give_frame(widget_image_class* cell) {
        int32_t w = 0, h = 0;
        cell->canvas_of()->widget_canvas_get_client_size(w, h);
        if (w <= 0 || h <= 0) return;
        norva_ref_ptr<malloc_memory_class> memory(new malloc_memory_class());
        memory->malloc(static_cast<uint32_t>(w * h * 2));
        std::memset(memory->data(), 0, static_cast<size_t>(w * h * 2));
        norva_ref_ptr<base_memory_class> buffer(memory.get());
        norva_ref_ptr<pixel_info_class> layout(new pixel_info_class(w, h, 8, 2, XDISPLAY_GRAYSCALE, 0, w * h * 2, 0,
                                                                    1.0, 1.0, 0, 0, 0, w, h, 1.0f, 1.0f));
        image_tree_ref image;
        cell->get_associated_image(image);
        norva_ref_ptr<presentation_lut_class> record =
            image ? image->get_presentation_lut() : norva_ref_ptr<presentation_lut_class>();
        cell->canvas_of()->canvas_set_pixel_data(buffer, layout, record, 0, 1);
    }

    template <class Mode>
    Mode& mode(int32_t feature) {
        controller_mode_skeleton_class* d = nullptr;
        the_controller_mode_map()->get_controller_mode_dialog(feature, 1, d);
        Mode* m = dynamic_cast<Mode*>(d);
        EXPECT_TRUE(m) << feature;
        return *m;
    }
    int32_t count(const widget_image_ref& cell) {
        image_tree_ref image = image_of(cell);
        return image && image->get_markup_list() ? image->get_markup_list()->get_number_of_captions() : 0;
    }
    norva_ref_ptr<base_caption_item_class> caption(const widget_image_ref& cell, int32_t i) {
        norva_ref_ptr<base_caption_item_class> item;
        image_of(cell)->get_markup_list()->get_caption(i, item);
        return item;
    }
    int saves() {
        int n = 0;
        for (const std::string& w : event_words_) n += w == "1198 41 65" ? 1 : 0;
        return n;
    }
    bool heard(const std::string& words) {
        return std::find(event_words_.begin(), event_words_.end(), words) != event_words_.end();
    }
    // A left click (press and release) at (x, y) of the cell.
    void click(const widget_image_ref& cell, int32_t x, int32_t y) {
        send(image_left_down_message, x, y, cell);
        send(image_left_up_message, x, y, cell);
    }
    void move(const widget_image_ref& cell, int32_t x, int32_t y) { send(image_mouse_move_message, x, y, cell); }
    // Click, move, click: a two-point shape.
    void draw(const widget_image_ref& cell, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        click(cell, x0, y0);
        move(cell, (x0 + x1) / 2, (y0 + y1) / 2);
        move(cell, x1, y1);
        click(cell, x1, y1);
    }
    // A caption owned by owner on the cell's image, drawn by the caliper
    // tool, then the base mode again.
    void foreign_caliper(const widget_image_ref& cell, int32_t y, const char* owner) {
        start_mode_for_button(0, 2015, 1);
        draw(cell, 5, y, 25, y);
        caption(cell, count(cell) - 1)->set_owner(owner);
        c_->restore_base_mode();
    }
    widget_image_ref a0() { return cell(0, 0, 0, 0); }
    // The items of a caption overlay of the cell's canvas.
    static int32_t count_overlay(const widget_image_ref& cell, int32_t overlay) {
        norva_ref_ptr<NTnorvaImageCanvas> canvas;
        caption_class copy;
        if (cell->get_image_display_widget(canvas) != 0 || !canvas ||
            get_widget_caption_copy(canvas.get(), copy, overlay) != 0)
            return 0;
        return copy.get_number_of_captions();
    }

    display_markup_class* markup_ = nullptr;
    rq_temp_dir dir_;
};

// The caliper's click, move and click on cells the base accepts, refuses or
// cannot find: a caption and one markup notice, or neither and no engine
// state.
TEST_P(MarkupModesTest, TheBaseDrawsOnlyOnAVerifiedDisplayedUnrotatedImage) {
    struct row {
        const char* name;
        void (*prepare)(const widget_image_ref& cell);
        int32_t uid_offset;
        int32_t captions, notices;
    } rows[] = {
        {"plain", [](const widget_image_ref&) {}, 0, 1, 2},
        {"smooth rotated", [](const widget_image_ref& c) { image_of(c)->set_smooth_rotation_on(1); }, 0, 0, 0},
        {"nothing shown", [](const widget_image_ref& c) { c->set_image_shown(0); }, 0, 0, 0},
        {"no displayable of the format",
         [](const widget_image_ref& c) {
             norva_ref_ptr<displayable_image_class> d;
             image_of(c)->get_displayable_by_screen_format(d, k_format);
             image_of(c)->remove_displayable(d);
         },
         0, 0, 0},
        {"unknown uid", [](const widget_image_ref&) {}, 9999, 0, 0},
    };
    int32_t n = 0;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        widget_image_ref c = cell(0, 0, 0, std::min<int32_t>(n++, 3));
        ASSERT_TRUE(c);
        r.prepare(c);
        event_words_.clear();
        start_mode_for_button(0, 2015, 1);
        ASSERT_EQ(c_->get_current_mode(), MARKUP_CALIPER_MODE);
        const int32_t uid = c->get_uid() + r.uid_offset;
        for (auto [m, x, y] : {std::tuple<uint32_t, int32_t, int32_t>{image_left_up_message, 5, 8},
                               {image_mouse_move_message, 20, 30},
                               {image_mouse_move_message, 25, 40},
                               {image_left_up_message, 25, 40}}) {
            shell_word w[3] = {x, y, uid};
            get_message_router()->send_message(m, w, 3);
        }
        EXPECT_EQ(count(c), r.captions);
        EXPECT_EQ(saves(), r.notices);
        EXPECT_EQ(markup_->is_markup_in_progress(), 0);
        if (r.captions == 1) {
            float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
            auto& caliper = static_cast<caption_caliper_class&>(*caption(c, 0));
            caliper.get_point(0, x0, y0);
            caliper.get_point(1, x1, y1);
            EXPECT_EQ(std::vector<float>({x0, y0, x1, y1}), std::vector<float>({5, 8, 25, 40}));
        }
        send(image_right_up_message, 1, 1, a0());
        EXPECT_EQ(c_->get_current_mode(), 1);
    }
}

// Series scope: the angle's first arm stays on its image; the finished
// angle reaches every image of the series, one notice for that click. In
// image scope every completed select sends its notice.
TEST_P(MarkupModesTest, TheScopeCopiesOnlyAFinishedCaptionAndEachSelectIsNoticed) {
    start_mode_for_button(0, 2016, 1);
    ASSERT_EQ(c_->set_global_scope(GLOBAL_SCOPE_SERIES), 0);
    widget_image_ref c = a0();
    series_tree_ref series;
    ASSERT_EQ(c->get_series_parent(series), 0);
    auto copies = [&] {
        int32_t n = 0;
        for (int32_t i = 0; i < series->get_number_of_children(); ++i) {
            auto* image = static_cast<image_tree_class*>(series->child_at(i));
            n += image->get_markup_list() ? image->get_markup_list()->get_number_of_captions() : 0;
        }
        return n;
    };
    // First arm: press at the vertex, release at its end.
    send(image_left_up_message, 20, 30, c);
    move(c, 5, 30);
    send(image_left_up_message, 5, 30, c);
    EXPECT_EQ(markup_->get_angle_stage(), 1);
    EXPECT_EQ(copies(), 0);
    // Second arm.
    send(image_left_up_message, 20, 30, c);
    move(c, 20, 5);
    send(image_left_up_message, 20, 5, c);
    EXPECT_EQ(markup_->is_markup_in_progress(), 0);
    EXPECT_EQ(copies(), series->get_number_of_children());
    // Each select is noticed, the copy's too.
    EXPECT_EQ(saves(), 4) << ::testing::PrintToString(event_words_);

    // A copy that fails (the screens cannot be shown again): that click
    // sends no notice.
    send(image_right_up_message, 1, 1, c);
    start_mode_for_button(0, 2015, 1);
    ASSERT_EQ(c_->set_global_scope(GLOBAL_SCOPE_SERIES), 0);
    engine_->result = -1;
    event_words_.clear();
    draw(c, 5, 40, 30, 40);
    engine_->result = 0;
    EXPECT_EQ(saves(), 1);
    EXPECT_EQ(copies(), 2 * series->get_number_of_children());

    // Image scope: a notice for each select of a caliper, none copied.
    send(image_right_up_message, 1, 1, c);
    start_mode_for_button(0, 2015, 1);
    int32_t scope = -1;
    ASSERT_EQ(c_->get_global_scope(&scope), 0);
    EXPECT_EQ(scope, GLOBAL_SCOPE_IMAGE);
    event_words_.clear();
    draw(c, 5, 5, 30, 5);
    EXPECT_EQ(saves(), 2);
    EXPECT_EQ(copies(), 2 * series->get_number_of_children() + 1);
}

// The start shows markup on the screens that hid it and refreshes only
// those, stops drag navigation; leaving for another markup tool keeps the
// image scope, leaving for window level takes the user's scope for the
// modality; a right click always leaves.
TEST_P(MarkupModesTest, StartShowsHiddenMarkupAndTheModeChangeGivesTheScopeBack) {
    c_->set_state(STATE_MARKUP_SHOWN, 1, 0);
    c_->set_state(STATE_MARKUP_SHOWN, 3, 0);
    markup_->set_user_id("");
    markup_->owner_name = "";
    engine_->calls.clear();
    start_mode_for_button(0, 2051, 1);
    EXPECT_EQ(markup_->get_owner_name().text(), std::string("system"));
    for (int32_t s = 0; s < 4; ++s) {
        int32_t v = -1;
        c_->get_state(STATE_MARKUP_SHOWN, s, &v);
        EXPECT_EQ(v, 1) << s;
    }
    EXPECT_EQ(engine_->calls, std::vector<std::string>({"screen_format_changed 0", "screen_format_changed 2"}));
    EXPECT_TRUE(heard("1221 0"));

    norva_ref_ptr<user_modality_class> settings(new user_modality_class);
    ASSERT_EQ(settings->read_user_info_from_database(&db_, "system"), 0);
    study_tree_ref study;
    ASSERT_EQ(c_->get_selected_study_tree_for_screen(0, study), 0);
    ASSERT_EQ(settings->set_window_level_scope(study->get_modality(), study->get_study_body_part(),
                                               SETTINGS_SCOPE_SERIES),
              0);
    get_controller_companions().user_modality = settings;

    int32_t scope = -1;
    start_mode_for_button(0, 2015, 1);
    ASSERT_EQ(c_->get_global_scope(&scope), 0);
    EXPECT_EQ(scope, GLOBAL_SCOPE_IMAGE);
    event_words_.clear();
    start_mode_for_button(0, 2004, 1);
    EXPECT_EQ(c_->get_current_mode(), 1);
    ASSERT_EQ(c_->get_global_scope(&scope), 0);
    EXPECT_EQ(scope, GLOBAL_SCOPE_SERIES);
    EXPECT_TRUE(heard("1220 0"));
    EXPECT_FALSE(get_message_router()->is_registered(&mode<markup_caliper_dialog_class>(2015)));

    // Nothing drawn: the right click leaves as well.
    start_mode_for_button(0, 2015, 1);
    send(image_right_up_message, 3, 3, a0());
    EXPECT_EQ(c_->get_current_mode(), 1);
    get_controller_companions().user_modality.release();
}

// The rectangle's edit cycle: click, move, click shows its handles; a further
// click draws no second one; a handle dragged moves its corner; a right click
// ends the edit and keeps the tool, a second one leaves; a press on another
// cell ends the edit; a reset erases the handles.
TEST_P(MarkupModesTest, TheEditableToolShowsHandlesDragsThemAndEndsTheEdit) {
    auto& rectangle = mode<markup_rectangle_dialog_class>(2051);
    widget_image_ref c = a0(), other = cell(0, 0, 0, 1);
    start_mode_for_button(0, 2051, 1);
    draw(c, 5, 5, 25, 35);
    ASSERT_EQ(count(c), 1);
    EXPECT_EQ(rectangle.get_edit_flag(), 1);
    EXPECT_EQ(markup_->get_squares_drawn(), 1);
    EXPECT_EQ(saves(), 2);

    // A pointer move without the button never changes the caption.
    auto points = [&] {
        std::vector<caption_point_f> out;
        display_markup_class::caption_handles("test", *caption(c, 0), out, nullptr);
        std::vector<float> flat;
        for (const caption_point_f& p : out) flat.insert(flat.end(), {p.x, p.y});
        return flat;
    };
    const std::vector<float> before = points();
    move(c, 30, 40);
    EXPECT_EQ(points(), before);
    // A drag from the handle nearest (25, 35) moves it.
    send(image_left_down_message, 25, 35, c);
    move(c, 25, 35);
    move(c, 30, 45);
    send(image_left_up_message, 30, 45, c);
    EXPECT_EQ(count(c), 1);
    EXPECT_NE(points(), before);
    EXPECT_EQ(markup_->get_squares_drawn(), 1);
    // A click on the same cell while in edit draws nothing new.
    click(c, 10, 10);
    EXPECT_EQ(count(c), 1);

    send(image_right_up_message, 10, 10, c);
    EXPECT_EQ(rectangle.get_edit_flag(), 0);
    EXPECT_EQ(c_->get_current_mode(), MARKUP_RECTANGLE_MODE);
    send(image_right_up_message, 10, 10, c);
    EXPECT_EQ(c_->get_current_mode(), 1);

    // A press on another cell ends the edit.
    start_mode_for_button(0, 2051, 1);
    draw(c, 5, 5, 20, 20);
    ASSERT_EQ(rectangle.get_edit_flag(), 1);
    send(image_left_down_message, 5, 5, other);
    EXPECT_EQ(rectangle.get_edit_flag(), 0);
    widget_image_ref selected;
    EXPECT_NE(markup_->get_selected_widget_image(selected) == 0 && selected, true);
    send(image_left_up_message, 5, 5, other);
    send(image_right_up_message, 1, 1, other);

    // A reset (a format change starting) while in edit.
    start_mode_for_button(0, 2051, 1);
    draw(c, 5, 5, 20, 25);
    ASSERT_EQ(rectangle.get_edit_flag(), 1);
    send_message_words(format_change_start_message, {0, 0});
    EXPECT_EQ(rectangle.get_edit_flag(), 0);
    EXPECT_EQ(markup_->get_squares_drawn(), 0);
    EXPECT_EQ(c_->get_current_mode(), MARKUP_RECTANGLE_MODE);
}

// The freeform's right click by the points drawn (the moving one counted):
// 2 leaves the tool, 3 keeps it open, 4 closes it with handles and one
// notice; the middle button takes one point back.
TEST_P(MarkupModesTest, TheFreeformsRightAndMiddleButtonsFollowThePointCount) {
    auto& freeform = mode<markup_freeform_dialog_class>(2022);
    const int32_t pts[][2] = {{5, 5}, {30, 5}, {30, 40}, {5, 40}};
    struct row {
        int32_t clicks, mode_after, captions, notices, open;
    } rows[] = {{1, 1, 0, 0, 0}, {2, MARKUP_FREEFORM_MODE, 0, 0, 1}, {3, MARKUP_FREEFORM_MODE, 1, 1, 0}};
    int32_t n = 0;
    for (const row& r : rows) {
        SCOPED_TRACE(r.clicks);
        widget_image_ref c = cell(0, 0, 0, n++);
        start_mode_for_button(0, 2022, 1);
        event_words_.clear();
        for (int32_t i = 0; i < r.clicks; ++i) {
            click(c, pts[i][0], pts[i][1]);
            move(c, pts[i + 1][0], pts[i + 1][1]);
        }
        EXPECT_EQ(markup_->get_freeform_point_count(), r.clicks + 1);
        EXPECT_EQ(saves(), 0);
        send(image_right_up_message, pts[r.clicks][0], pts[r.clicks][1], c);
        EXPECT_EQ(c_->get_current_mode(), r.mode_after);
        EXPECT_EQ(count(c), r.captions);
        EXPECT_EQ(saves(), r.notices);
        EXPECT_EQ(markup_->get_freeform_in_progress(), r.open);
        EXPECT_EQ(freeform.get_edit_flag(), r.captions);
        EXPECT_EQ(markup_->get_squares_drawn(), r.captions);
        if (r.open) {
            send(image_middle_up_message, 1, 1, c);
            EXPECT_EQ(markup_->get_freeform_point_count(), r.clicks);
        }
        c_->restore_base_mode();
    }
}

// The eraser: nothing on a screen hiding markup; with the right over
// others' captions the nearest caption whoever drew it, without it only the
// user's own.
TEST_P(MarkupModesTest, TheEraserKeepsHiddenMarkupAndOthersCaptionsWithoutTheRight) {
    widget_image_ref c = a0();
    foreign_caliper(c, 10, "other");
    start_mode_for_button(0, 2023, 1);
    c_->set_state(STATE_MARKUP_SHOWN, 0, 0);
    click(c, 6, 10);
    EXPECT_EQ(count(c), 1);
    c_->set_state(STATE_MARKUP_SHOWN, 0, 1);
    {
        no_others_rights narrow;
        click(c, 6, 10);
        EXPECT_EQ(count(c), 1);
    }
    markup_->clear_working_state();
    click(c, 6, 10);
    EXPECT_EQ(count(c), 0);
    send(image_right_up_message, 1, 1, c);
    EXPECT_EQ(c_->get_current_mode(), 1);
}

// The handle edit mode: no handles while markup is hidden; without the
// right only the user's own captions take handles; a reset during a drag
// keeps them, after the release it clears them.
TEST_P(MarkupModesTest, TheEditModeOffersHandlesByOwnerAndKeepsThemWhileHeld) {
    widget_image_ref c = a0();
    foreign_caliper(c, 10, "other");
    foreign_caliper(c, 40, "system");
    start_mode_for_button(0, 2050, 1);
    c_->set_state(STATE_MARKUP_SHOWN, 0, 0);
    click(c, 6, 10);
    EXPECT_EQ(count_overlay(c, display_markup_class::handle_overlay), 0);
    c_->set_state(STATE_MARKUP_SHOWN, 0, 1);
    {
        no_others_rights narrow;
        click(c, 6, 10);
        EXPECT_EQ(count_overlay(c, display_markup_class::handle_overlay), 2);
    }
    click(c, 6, 10);
    EXPECT_EQ(count_overlay(c, display_markup_class::handle_overlay), 4);

    // A drag of the first caliper's first point; a reset while held.
    auto& edit = mode<markup_edit_dialog_class>(2050);
    send(image_left_down_message, 5, 10, c);
    EXPECT_EQ(edit.get_left_button_down(), 1);
    move(c, 5, 10);
    move(c, 8, 20);
    send_message_words(reset_tool_modes_message, {0});
    EXPECT_EQ(markup_->get_squares_drawn(), 1);
    send(image_left_up_message, 8, 20, c);
    float x = 0, y = 0;
    static_cast<caption_caliper_class&>(*caption(c, 0)).get_point(0, x, y);
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(8.0f, 20.0f));
    send_message_words(reset_tool_modes_message, {0});
    EXPECT_EQ(markup_->get_squares_drawn(), 0);
    EXPECT_EQ(count_overlay(c, display_markup_class::handle_overlay), 0);
}

// The profile follows the wheel and pages nothing; the arrow's preview
// follows the pointer before any press and goes over a cell without a
// displayable; the line arrow's mode sets its style.
TEST_P(MarkupModesTest, WheelPreviewsAndLineArrowStyles) {
    widget_image_ref c = a0();
    series_tree_ref series;
    ASSERT_EQ(c->get_series_parent(series), 0);
    controller_test::give_planes(series, true, 0, 5, "1.2.3");
    start_mode_for_button(0, 2233, 1);
    EXPECT_TRUE(heard("1172 0"));
    click(c, 5, 20);
    move(c, 30, 20);
    ASSERT_TRUE(markup_->profile_item);
    const float before = markup_->profile_item->get_profile_scale();
    shell_word w[5] = {30, 20, c->get_uid(), 0, 120};
    get_message_router()->send_message(image_mouse_wheel_message, w, 5);
    EXPECT_NE(markup_->profile_item->get_profile_scale(), before);
    c_->restore_base_mode();
    EXPECT_TRUE(heard("1171 0"));

    start_mode_for_button(0, 2021, 1);
    move(c, 10, 10);
    EXPECT_EQ(markup_->arrow_in_progress, 1);
    widget_image_ref bare = cell(0, 0, 0, 1);
    bare->set_image_shown(0);
    move(bare, 10, 10);
    EXPECT_EQ(markup_->is_markup_in_progress(), 0);
    c_->restore_base_mode();

    auto& line = mode<markup_line_arrow_dialog_class>(2209);
    for (auto [feature, style] : {std::pair<int32_t, int32_t>{2209, 3}, {2208, 1}}) {
        start_mode_for_button(0, feature, 1);
        EXPECT_EQ(line.get_line_style(), style) << feature;
        c_->restore_base_mode();
    }
}

// The angle's and the ortho angle's middle button: a first arm placed and
// its second awaited (markup without a drawing) goes as well as one being
// drawn; the tool stays.
TEST_P(MarkupModesTest, TheAnglesMiddleButtonDropsAPendingArm) {
    widget_image_ref c = a0();
    for (auto [feature, mode_number] : {std::pair<int32_t, int32_t>{2016, MARKUP_ANGLE_MODE},
                                        {2223, MARKUP_ORTHO_ANGLE_MODE}}) {
        SCOPED_TRACE(feature);
        start_mode_for_button(0, feature, 1);
        ASSERT_EQ(c_->get_current_mode(), mode_number);
        send(image_left_up_message, 20, 30, c);
        move(c, 5, 30);
        send(image_left_up_message, 5, 30, c);
        ASSERT_EQ(markup_->is_markup_in_progress(), 1);
        send(image_middle_up_message, 5, 30, c);
        EXPECT_EQ(markup_->is_markup_in_progress(), 0);
        EXPECT_EQ(c_->get_current_mode(), mode_number);
        EXPECT_EQ(count(c), 0);
        c_->restore_base_mode();
    }
}

// The arm's direction, truncated to whole degrees, against the turn that
// makes it upright (image y grows downwards).
TEST(SmoothRotationForArm, TurnsTheArmUpright) {
    struct row {
        double x2, y2, x3, y3;
        float turn;
    } rows[] = {
        {30, 40, 30, 10, 0},    {10, 30, 40, 30, 90},  {30, 10, 30, 40, 0},     {40, 30, 10, 30, 90},
        {10, 40, 40, 10, -45},  {0, 0, 100, 57.7, 61}, {0, 0, 100, -57.7, -61}, {5, 5, 5, 5, 90},
        {40, 10, 10, 40, -45},  {10, 10, 40, 40, 45},
    };
    for (const row& r : rows)
        EXPECT_EQ(smooth_rotation_for_arm(r.x2, r.y2, r.x3, r.y3), r.turn)
            << r.x2 << " " << r.y2 << " " << r.x3 << " " << r.y3;
}

// An angle drawn with the smooth rotation tool: its second arm's direction
// turns the image (accumulating), the angle goes, a collimation goes, one
// geometry notice; a magnified image takes no point; the middle button
// takes every turn back as one undo step.
TEST_P(MarkupModesTest, SmoothRotationTurnsBySecondArmAndMiddleResets) {
    widget_image_ref c = a0();
    image_tree_ref image = image_of(c);
    auto angle = [&](int32_t x2, int32_t y2, int32_t x3, int32_t y3) {
        // The tool's angle starts with an upright stub: two clicks draw the
        // arm that counts.
        event_words_.clear();
        send(image_left_up_message, x2, y2, c);
        move(c, (x2 + x3) / 2, (y2 + y3) / 2);
        move(c, x3, y3);
        send(image_left_up_message, x3, y3, c);
    };
    start_mode_for_button(0, 2031, 1);
    ASSERT_EQ(c_->get_current_mode(), MARKUP_SMOOTH_ROTATION_MODE);
    struct row {
        const char* name;
        int32_t x2, y2, x3, y3;
        int rotated;
        float total;
    } rows[] = {
        {"up", 30, 40, 30, 10, 0, 0},          {"right", 10, 30, 40, 30, 1, 90},
        {"down", 30, 10, 30, 40, 1, 90},       {"left", 40, 30, 10, 30, 1, 180},
        {"up-right", 10, 40, 40, 10, 1, 135},  {"up-right again", 10, 40, 40, 10, 1, 90},
    };
    image->set_collimation(2, 3, 20, 30, 0.0f, 1, 0);
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        angle(r.x2, r.y2, r.x3, r.y3);
        EXPECT_EQ(count(c), 0);
        EXPECT_EQ(markup_->is_markup_in_progress(), 0);
        EXPECT_EQ(image->is_smooth_rotated() ? 1 : 0, r.rotated);
        if (r.rotated) EXPECT_FLOAT_EQ(image->get_smooth_rotation_angle(), r.total);
        EXPECT_EQ(image->get_collimation_mode(), 0);
        EXPECT_TRUE(heard("1198 41 64"));
    }
    undo_.clear_history();
    send(image_middle_up_message, 5, 5, c);
    EXPECT_FALSE(image->is_smooth_rotated());
    EXPECT_EQ(undo_.can_undo(), 1);
    // A middle click on unturned images is still one step.
    undo_.clear_history();
    send(image_middle_up_message, 5, 5, c);
    EXPECT_EQ(undo_.can_undo(), 1);

    norva_ref_ptr<displayable_image_class> d;
    ASSERT_EQ(image->get_displayable_by_screen_format(d, k_format), 0);
    d->set_magnification_level(2.0f);
    angle(10, 30, 40, 30);
    EXPECT_EQ(markup_->is_markup_in_progress(), 0);
    EXPECT_EQ(count(c), 0);
    EXPECT_FALSE(image->is_smooth_rotated());
    d->set_magnification_level(0.0f);
    c_->restore_base_mode();
}

// The collimation tool: a drawn rectangle applied by the right button with
// its corners in drawn order over the screen's images, the caption gone and
// one markup notice; the middle button (never while the handles show)
// clears it; a right click without a rectangle leaves the tool.
TEST_P(MarkupModesTest, CollimationAppliesTheDrawnRectangleAndMiddleClears) {
    widget_image_ref c = a0();
    image_tree_ref image = image_of(c);
    auto collimation = [&] {
        int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        float a = 0;
        image->get_collimation(x1, y1, x2, y2, a);
        return std::vector<int32_t>{x1, y1, x2, y2, image->get_collimation_mode()};
    };
    start_mode_for_button(0, 2003, 1);
    ASSERT_EQ(c_->get_current_mode(), MARKUP_COLLIMATION_MODE);
    EXPECT_TRUE(heard("1172 0"));
    draw(c, 40, 50, 10, 20);
    ASSERT_EQ(count(c), 1);
    // The handles show: the middle button leaves the rectangle alone.
    send(image_middle_up_message, 5, 5, c);
    EXPECT_EQ(count(c), 1);
    event_words_.clear();
    send(image_right_up_message, 5, 5, c);
    EXPECT_EQ(count(c), 0);
    EXPECT_EQ(collimation(), std::vector<int32_t>({40, 50, 10, 20, 1}));
    EXPECT_TRUE(heard("1198 41 65"));
    EXPECT_EQ(c_->get_current_mode(), MARKUP_COLLIMATION_MODE);

    event_words_.clear();
    send(image_middle_up_message, 5, 5, c);
    EXPECT_EQ(collimation(), std::vector<int32_t>({0, 0, 0, 0, 0}));
    EXPECT_EQ(saves(), 1);

    send(image_right_up_message, 5, 5, c);
    EXPECT_EQ(c_->get_current_mode(), 1);
    EXPECT_EQ(collimation(), std::vector<int32_t>({0, 0, 0, 0, 0}));
    EXPECT_TRUE(heard("1171 0"));
}

// Replayed steps over a context of two images: turns accumulate (a sum
// within one degree is none); a negative corner or a value that is no
// number changes nothing.
TEST_P(MarkupModesTest, ReplayedTurnsAndCollimationsKeepTheToolsRules) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const std::vector<image_tree_ref> images = {image_of(a0()), image_of(cell(0, 0, 0, 1))};
    auto context = [&] {
        wizard_object_lists_ref c(new wizard_object_lists);
        c->images = images;
        return c;
    };
    struct turn_row {
        std::vector<float> turns;
        int last_rc;
        bool rotated;
        float total;
    } turns[] = {
        {{30, 30}, 0, true, 60}, {{30, -29.5f}, 0, false, 0}, {{nan}, -1, false, 0},
        {{inf}, -1, false, 0},   {{-45}, 0, true, -45},   {{3e38f, 3e38f}, -1, true, 3e38f},
    };
    for (const turn_row& r : turns) {
        SCOPED_TRACE(r.turns.front());
        for (const image_tree_ref& i : images) i->reset_smooth_rotation();
        int rc = 0;
        for (float t : r.turns) rc = smooth_rotate_wizard_class(t).specific_apply(context());
        EXPECT_EQ(rc, r.last_rc);
        for (const image_tree_ref& i : images) {
            EXPECT_EQ(i->is_smooth_rotated() != 0, r.rotated);
            if (r.rotated) EXPECT_FLOAT_EQ(i->get_smooth_rotation_angle(), r.total);
        }
    }
    struct collimate_row {
        int32_t x1, y1, x2, y2;
        float angle;
        int rc;
        std::vector<int32_t> stored;
    } collimations[] = {
        {40, 50, 10, 20, 12.5f, 0, {40, 50, 10, 20, 1}},
        {-1, 50, 10, 20, 0, -1, {0, 0, 0, 0, 0}},
        {40, 50, 10, -7, 0, -1, {0, 0, 0, 0, 0}},
        {40, 50, 10, 20, nan, -1, {0, 0, 0, 0, 0}},
        {0, 0, 2000000000, 2000000000, 0, 0, {0, 0, 2000000000, 2000000000, 1}},
    };
    for (const collimate_row& r : collimations) {
        SCOPED_TRACE(r.x1);
        for (const image_tree_ref& i : images) i->set_collimation(0, 0, 0, 0, 0.0f, 0, 0);
        wizard_object_lists_ref c = context();
        EXPECT_EQ(collimate_wizard_class(r.x1, r.y1, r.x2, r.y2, r.angle).specific_apply(c), r.rc);
        for (const image_tree_ref& i : images) {
            int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
            float a = 0;
            i->get_collimation(x1, y1, x2, y2, a);
            EXPECT_EQ(std::vector<int32_t>({x1, y1, x2, y2, i->get_collimation_mode()}), r.stored);
        }
        if (r.rc == 0) EXPECT_TRUE(c->images.empty());
    }
}

// The calibrate tool's right click runs the calibration dialog over a
// completed caliper: the proposal from the user's calibration of the
// image's modality and station, the value filter, the row stored (read back
// by the database's own client), an empty value removing it, and the
// caliper gone whatever the answer. A right click before the caliper is
// complete leaves the tool without the dialog.
TEST_P(MarkupModesTest, StationCalibrationDialogProposesFiltersStoresAndTheCaliperGoes) {
    study_get_services().database = &db_;
    ASSERT_EQ(run_sql("delete from norva_user_calibration"), 0);
    norva_ref_ptr<calibrate_image_scale_class> store;
    ASSERT_EQ(calibrate_image_scale_class::get_instance(store), 0);
    ASSERT_EQ(store->read_user_calibration_from_database("system"), 0);
    widget_image_ref c = a0();
    norva_string_class modality, station;
    display_markup_class::modality_and_station(image_of(c), modality, station);
    // 50 caliper units are 10 mm.
    caption_caliper_class old;
    old.set_points(0, 0, 50, 0);
    old.set_scale(1.0f, 1.0f, LENGTH_UNITS_NONE, 6);
    ASSERT_EQ(store->set_user_calibration("system", modality.c_str(), station.c_str(), old, 10.0f, LENGTH_UNITS_MM),
              0);
    const std::string row_query =
        "select cast(calib_pixels as integer), cast(round(user_measurement * 10) as integer), calib_units from "
        "norva_user_calibration where user_id = 'system'";
    struct round {
        const char* name;
        const char* proposed;
        int unit_checked;
        std::vector<const char*> typed;  // each typed in turn: the last is saved
        const char* shown_after_typing;
        int button;
        const char* row;
    } rounds[] = {
        {"a letter puts the last accepted text back", "8", calibration_dialog::ID_MM, {"12a"}, "8",
         calibration_dialog::ID_CANCEL, "50|100|MM\n"},
        {"two points keep the first", "8", calibration_dialog::ID_MM, {"1.2.3"}, "1.2.3", calibration_dialog::ID_SAVE,
         "40|12|MM\n"},
        {"an empty value removes the calibration", "1.2", calibration_dialog::ID_MM, {""}, "",
         calibration_dialog::ID_SAVE, ""},
        {"none: empty, cm", "", calibration_dialog::ID_CM, {}, "", calibration_dialog::ID_CANCEL, ""},
        {"a stored calibration of no pixels is none", "", calibration_dialog::ID_CM, {}, "",
         calibration_dialog::ID_CANCEL, "0|100|MM\n"},
    };
    start_mode_for_button(0, 2098, 1);
    ASSERT_EQ(c_->get_current_mode(), CALIBRATION_STATION_MODE);
    for (const round& r : rounds) {
        SCOPED_TRACE(r.name);
        if (std::string(r.name) == "a stored calibration of no pixels is none") {
            ASSERT_EQ(run_sql("insert into norva_user_calibration values ('system', '" + std::string(modality.c_str()) +
                              "', '" + station.c_str() + "', 1, 1, 0, 10, 'MM')"),
                      0);
            ASSERT_EQ(store->read_user_calibration_from_database("system"), 0);
        }
        int ran = 0;
        display_.on_dialog(CALIBRATION_DIALOG_TEMPLATE, [&](port::win::HWND dlg) {
            ++ran;
            char text[64] = "";
            port::win::GetDlgItemText(dlg, calibration_dialog::ID_VALUE, text, sizeof text);
            EXPECT_STREQ(text, r.proposed);
            for (int id : {calibration_dialog::ID_MM, calibration_dialog::ID_CM, calibration_dialog::ID_INCH})
                EXPECT_EQ(port::win::IsDlgButtonChecked(dlg, id) != 0, id == r.unit_checked) << id;
            // The station calibration has no scope.
            EXPECT_FALSE(port::win::IsWindowVisible(port::win::GetDlgItem(dlg, calibration_dialog::ID_SCOPE_GROUP)));
            EXPECT_TRUE(port::win::IsWindowVisible(port::win::GetDlgItem(dlg, calibration_dialog::ID_UNITS_GROUP)));
            for (const char* t : r.typed) port::win::SetDlgItemText(dlg, calibration_dialog::ID_VALUE, t);
            port::win::GetDlgItemText(dlg, calibration_dialog::ID_VALUE, text, sizeof text);
            EXPECT_STREQ(text, r.shown_after_typing);
            port::win::SendMessage(port::win::GetDlgItem(dlg, r.button), port::win::BM_CLICK, 0, 0);
        });
        // A caliper of 40 units, its handles shown.
        draw(c, 5, 10, 45, 10);
        ASSERT_EQ(count(c), 1);
        send(image_right_up_message, 1, 1, c);
        EXPECT_EQ(ran, 1);
        EXPECT_EQ(count(c), 0);
        EXPECT_EQ(markup_->get_calibration_measured(), 0);
        EXPECT_EQ(c_->get_current_mode(), CALIBRATION_STATION_MODE);
        EXPECT_EQ(outside_query(row_query), r.row);
    }
    // Before a caliper is complete the right button leaves the tool.
    int ran = 0;
    display_.on_dialog(CALIBRATION_DIALOG_TEMPLATE, [&](port::win::HWND) { ++ran; });
    click(c, 5, 10);
    send(image_right_up_message, 1, 1, c);
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(c_->get_current_mode(), 1);
    study_get_services().database = nullptr;
}

// The image calibration (2290): the scope button follows the global scope,
// Save calibrates that scope and sends the save notice with kind 150; a
// store that fails sends none.
TEST_P(MarkupModesTest, ImageCalibrationChecksTheScopeAndCalibratesIt) {
    widget_image_ref c = a0();
    series_tree_ref series;
    ASSERT_EQ(c->get_series_parent(series), 0);
    study_tree_ref study;
    ASSERT_EQ(get_study_parent(series, study), 0);
    auto calibrated = [&] {
        std::vector<int> out;
        for (int32_t s = 0; s < study->get_number_of_children(); ++s)
            for (int32_t i = 0; i < study->child_at(s)->get_number_of_children(); ++i) {
                auto* image = static_cast<image_tree_class*>(study->child_at(s)->child_at(i));
                const norva_ref_ptr<image_user_calibration_class>& u = image->get_user_calibration();
                out.push_back(u ? static_cast<int>(u->user_measurement) : 0);
            }
        return out;
    };
    const int32_t in_series = series->get_number_of_children();
    int32_t in_study = 0;
    for (int32_t s = 0; s < study->get_number_of_children(); ++s) in_study += study->child_at(s)->get_number_of_children();
    ASSERT_GT(in_study, in_series);
    ASSERT_GT(in_series, 1);
    struct row {
        int32_t scope;
        int checked;
        const char* value;
        bool fail;
        int32_t images;  // calibrated, counted from the clicked one
    } rows[] = {
        {GLOBAL_SCOPE_IMAGE, calibration_dialog::ID_IMAGE, "5", false, 1},
        {GLOBAL_SCOPE_STUDY, calibration_dialog::ID_STUDY, "7", true, 0},
        {GLOBAL_SCOPE_SERIES, calibration_dialog::ID_SERIES, "6", false, in_series},
        {GLOBAL_SCOPE_STUDY, calibration_dialog::ID_STUDY, "7", false, in_study},
    };
    start_mode_for_button(0, 2290, 1);
    ASSERT_EQ(c_->get_current_mode(), CALIBRATION_IMAGE_MODE);
    for (const row& r : rows) {
        SCOPED_TRACE(r.checked);
        for (int32_t s = 0; s < study->get_number_of_children(); ++s)
            for (int32_t i = 0; i < study->child_at(s)->get_number_of_children(); ++i)
                static_cast<image_tree_class*>(study->child_at(s)->child_at(i))
                    ->set_user_calibration(norva_ref_ptr<image_user_calibration_class>());
        draw(c, 5, 10, 45, 10);
        ASSERT_EQ(c_->set_global_scope(r.scope), 0);
        display_.on_dialog(CALIBRATION_DIALOG_TEMPLATE, [&](port::win::HWND dlg) {
            for (int id : {calibration_dialog::ID_IMAGE, calibration_dialog::ID_SERIES, calibration_dialog::ID_STUDY})
                EXPECT_EQ(port::win::IsDlgButtonChecked(dlg, id) != 0, id == r.checked) << id;
            EXPECT_TRUE(port::win::IsWindowVisible(port::win::GetDlgItem(dlg, calibration_dialog::ID_SCOPE_GROUP)));
            port::win::SetDlgItemText(dlg, calibration_dialog::ID_VALUE, r.value);
            // The caliper gone from under the store: every scope refuses.
            if (r.fail) markup_->reset_markup_state();
            port::win::SendMessage(port::win::GetDlgItem(dlg, calibration_dialog::ID_SAVE), port::win::BM_CLICK, 0, 0);
        });
        event_words_.clear();
        send(image_right_up_message, 1, 1, c);
        EXPECT_EQ(count(c), 0);
        const std::vector<int> got = calibrated();
        EXPECT_EQ(std::count(got.begin(), got.end(), std::atoi(r.value)), r.images);
        EXPECT_EQ(heard("1198 41 150"), !r.fail) << ::testing::PrintToString(event_words_);
        EXPECT_EQ(c_->get_current_mode(), CALIBRATION_IMAGE_MODE);
    }
    send(image_right_up_message, 1, 1, c);
    EXPECT_EQ(c_->get_current_mode(), 1);
}

// The text tool's panel: centred on its screen at each start, the archive's
// modalities listed with DEFAULT chosen for one missing while the texts
// stay the present modality's; Add cuts to 16 characters and adds to the
// list only what no entry begins with, Delete takes the first entry that
// begins with the text; the orientations and typing give the sizes held
// where none is; a right click and closing hide it and leave the tool; a logout hides it.
TEST_P(MarkupModesTest, TextPanelListsAddsDeletesAndSetsTheTextSettings) {
    norva_string_class present;
    ASSERT_EQ(c_->get_present_modality(0, 0, present), 0);
    ASSERT_FALSE(present.empty());
    ASSERT_EQ(run_sql("delete from qsl_enumerated_attributes"), 0);
    for (const char* m : {"MR", "DEFAULT", "XA"})
        ASSERT_EQ(run_sql(std::string("insert into qsl_enumerated_attributes values ('series', 'modality', '") + m +
                          "', 0)"),
                  0);
    ASSERT_EQ(run_sql("delete from norva_display_markup_text"), 0);
    int uid = 0;
    for (auto [modality, text] : {std::pair<std::string, const char*>{present.c_str(), "LEFT"},
                                  {present.c_str(), "ABC"},
                                  {"DEFAULT", "OTHER"}}) {
        const std::string n = std::to_string(9000 + ++uid);
        ASSERT_EQ(run_sql("insert into norva_display_markup_text values ('system', " + n + ", '" + modality + "', '" +
                          text + "', " + n + ")"),
                  0);
    }
    auto stored = [&] {
        return outside_query("select short_text from norva_display_markup_text where user_id = 'system' and "
                             "modality = '" + std::string(present.c_str()) + "' order by short_text");
    };
    start_mode_for_button(0, 2025, 1);
    ASSERT_EQ(c_->get_current_mode(), MARKUP_ANNOTATE_MODE);
    auto& tool = mode<markup_annotate_dialog_class_nt>(2025);
    text_annotation_dialog_class_nt& panel = tool.get_panel();
    ASSERT_TRUE(panel.m_hWnd);
    const port::win::HWND window = panel.m_hWnd;
    EXPECT_TRUE(panel.IsWindowVisible());
    screen_rectangle screen;
    ASSERT_EQ(get_display_station().get_screen(0, screen), 0);
    port::win::RECT r{};
    panel.GetWindowRect(&r);
    EXPECT_NEAR((r.left + r.right) / 2, screen.left + screen.width / 2, 1);
    EXPECT_NEAR((r.top + r.bottom) / 2, screen.top + screen.height / 2, 1);

    auto* modalities = static_cast<port::afx::CComboBox*>(panel.GetDlgItem(text_annotation_dialog_class_nt::ID_MODALITY));
    auto* box = static_cast<port::afx::CComboBox*>(panel.GetDlgItem(text_annotation_dialog_class_nt::ID_TEXT));
    ASSERT_TRUE(modalities && box);
    auto entries = [&](port::afx::CComboBox* list) {
        std::vector<std::string> out;
        for (int i = 0; i < list->GetCount(); ++i) {
            port::afx::CString t;
            list->GetLBText(i, t);
            out.push_back(t.GetString());
        }
        return out;
    };
    port::afx::CString chosen;
    modalities->GetLBText(modalities->GetCurSel(), chosen);
    EXPECT_STREQ(chosen.GetString(), "DEFAULT");
    EXPECT_EQ(panel.get_modality().text(), std::string(present.c_str()));
    EXPECT_EQ(entries(box), std::vector<std::string>({"ABC", "LEFT"}));

    auto press = [&](int id) {
        port::win::SendMessage(port::win::GetDlgItem(panel.m_hWnd, id), port::win::BM_CLICK, 0, 0);
    };
    struct edit_row {
        const char* typed;
        int button;
        const char* rows;
        std::vector<std::string> listed;
    } edits[] = {
        {"ABCDEFGHIJKLMNOPQRST", text_annotation_dialog_class_nt::ID_ADD, "ABC\nABCDEFGHIJKLMNOP\nLEFT\n",
         {"ABC", "ABCDEFGHIJKLMNOP", "LEFT"}},
        {"AB", text_annotation_dialog_class_nt::ID_ADD, "AB\nABC\nABCDEFGHIJKLMNOP\nLEFT\n",
         {"ABC", "ABCDEFGHIJKLMNOP", "LEFT"}},
        {"AB", text_annotation_dialog_class_nt::ID_DELETE, "ABC\nABCDEFGHIJKLMNOP\nLEFT\n",
         {"ABCDEFGHIJKLMNOP", "LEFT"}},
        {"LE", text_annotation_dialog_class_nt::ID_DELETE, "ABC\nABCDEFGHIJKLMNOP\nLEFT\n", {"ABCDEFGHIJKLMNOP"}},
    };
    for (const edit_row& e : edits) {
        SCOPED_TRACE(std::string(e.typed) + " " + std::to_string(e.button));
        box->SetWindowText(e.typed);
        press(e.button);
        EXPECT_EQ(stored(), e.rows);
        EXPECT_EQ(entries(box), e.listed);
    }

    // Sizes where none is held, and the orientation.
    struct size_row {
        const char* name;
        std::function<void()> act;
        int32_t size, orientation;
    } sizes[] = {
        {"vertical", [&] { press(text_annotation_dialog_class_nt::ID_VERTICAL); }, 140, TEXT_ORIENTATION_VERTICAL},
        {"horizontal", [&] { press(text_annotation_dialog_class_nt::ID_HORIZONTAL); }, 140,
         TEXT_ORIENTATION_HORIZONTAL},
        {"typing",
         [&] {
             box->SetWindowText("NOTE");
             panel.SendMessage(port::win::WM_COMMAND,
                               MAKEWPARAM(text_annotation_dialog_class_nt::ID_TEXT, port::win::CBN_EDITCHANGE),
                               static_cast<port::win::LPARAM>(box->m_hWnd.id()));
         },
         100, TEXT_ORIENTATION_HORIZONTAL},
    };
    for (const size_row& s : sizes) {
        SCOPED_TRACE(s.name);
        markup_->set_pasted_font_size(0);
        s.act();
        int32_t size = 0, orientation = -1;
        EXPECT_EQ(markup_->get_pasted_font_size(&size), 0);
        EXPECT_EQ(size, s.size);
        EXPECT_EQ(markup_->get_pasted_font_orientation(&orientation), 0);
        EXPECT_EQ(orientation, s.orientation);
        norva_string_class font;
        EXPECT_EQ(markup_->get_pasted_font(font), 0);
        EXPECT_EQ(font.text(), std::string("Arial"));
    }
    EXPECT_EQ(markup_->pasted_text.text(), std::string("NOTE"));

    // Choosing a modality lists its texts.
    modalities->SetCurSel(modalities->FindStringExact(-1, "DEFAULT"));
    panel.SendMessage(port::win::WM_COMMAND,
                      MAKEWPARAM(text_annotation_dialog_class_nt::ID_MODALITY, port::win::CBN_SELCHANGE),
                      static_cast<port::win::LPARAM>(modalities->m_hWnd.id()));
    EXPECT_EQ(panel.get_modality().text(), std::string("DEFAULT"));
    EXPECT_EQ(entries(box), std::vector<std::string>({"OTHER"}));

    // A right click hides the panel and leaves the tool; the next start
    // shows the same window; closing it leaves the tool too.
    send(image_right_up_message, 1, 1, a0());
    EXPECT_FALSE(panel.IsWindowVisible());
    EXPECT_EQ(c_->get_current_mode(), 1);
    start_mode_for_button(0, 2025, 1);
    EXPECT_EQ(panel.m_hWnd, window);
    EXPECT_TRUE(panel.IsWindowVisible());
    panel.SendMessage(port::win::WM_CLOSE, 0, 0);
    EXPECT_FALSE(panel.IsWindowVisible());
    EXPECT_EQ(c_->get_current_mode(), 1);
    // A logout takes it off the screen.
    start_mode_for_button(0, 2025, 1);
    ASSERT_TRUE(panel.IsWindowVisible());
    get_message_router()->send_message(logout_message, nullptr, 0);
    EXPECT_FALSE(panel.IsWindowVisible());
}

// A window that stays registered for the run (a series tray's strip, made
// before the tool starts) leaves an image's right click to the current
// tool: the collimation applies its rectangle and the calibrate tool runs
// its dialog; only while the strip's own mode is current does its right
// click end it.
TEST_P(MarkupModesTest, AStripRegisteredForTheRunLeavesTheRightClickToTheTool) {
    // As a series tray: the tools' mode changes leave it registered.
    struct strip_class : embedded_dialog_class_nt {
        int stop_mode() override { return reset_mode(); }
    } strip;
    ASSERT_TRUE(strip.Create(MODE_DIALOG_TEMPLATE, port::afx::CWnd::FromHandle(parent_)));
    ASSERT_EQ(strip.register_with_router(), 0);
    widget_image_ref c = a0();
    start_mode_for_button(0, 2003, 1);
    draw(c, 40, 50, 10, 20);
    send(image_right_up_message, 5, 5, c);
    EXPECT_EQ(image_of(c)->get_collimation_mode(), 1);
    EXPECT_EQ(c_->get_current_mode(), MARKUP_COLLIMATION_MODE);
    send(image_right_up_message, 5, 5, c);
    EXPECT_EQ(c_->get_current_mode(), 1);

    int ran = 0;
    display_.on_dialog(CALIBRATION_DIALOG_TEMPLATE, [&](port::win::HWND dlg) {
        ++ran;
        port::win::SendMessage(port::win::GetDlgItem(dlg, calibration_dialog::ID_CANCEL), port::win::BM_CLICK, 0, 0);
    });
    start_mode_for_button(0, 2098, 1);
    draw(c, 5, 10, 45, 10);
    send(image_right_up_message, 1, 1, c);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(c_->get_current_mode(), CALIBRATION_STATION_MODE);
    c_->restore_base_mode();

    ASSERT_EQ(strip.start_mode(MARKUP_EDIT_MODE), 0);
    send(image_right_up_message, 1, 1, c);
    EXPECT_EQ(c_->get_current_mode(), 1);
}

INSTANTIATE_TEST_SUITE_P(Databases, MarkupModesTest, ::testing::Values("sqlite", "pg"));

// --- the rectangle's region tools -----------------------------------------------------------

// The corner arithmetic: order, truncation toward zero, refusal of what
// cannot be a region or a finite zoom.
TEST(RectangleRegionArithmetic, CornersAndFactors) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    struct region_row {
        float x1, y1, x2, y2;
        int rc;
        int32_t x, y, w, h;
    } regions[] = {
        {5, 6, 25, 16, 0, 5, 6, 20, 10},   {25, 16, 5, 6, 0, 5, 6, 20, 10},    {5.9f, 6, 6.4f, 16, 0, 5, 6, 0, 10},
        {-3.5f, 2, 4, 2.7f, 0, -3, 2, 7, 0}, {nan, 0, 1, 1, -1, 0, 0, 0, 0},   {0, 0, inf, 1, -1, 0, 0, 0, 0},
        {0, 0, 3e9f, 1, -1, 0, 0, 0, 0},
    };
    for (const region_row& r : regions) {
        SCOPED_TRACE(::testing::PrintToString(std::vector<float>{r.x1, r.y1, r.x2, r.y2}));
        region_rect out;
        ASSERT_EQ(rectangle_corner_region(r.x1, r.y1, r.x2, r.y2, out), r.rc);
        if (r.rc == 0) EXPECT_EQ(std::vector<int32_t>({out.x, out.y, out.width, out.height}),
                                 std::vector<int32_t>({r.x, r.y, r.w, r.h}));
    }
    struct factor_row {
        float x0, y0, x1, y1;
        int32_t w, h;
        int rc;
        float level;
        int32_t cx, cy;
    } factors[] = {
        {10, 10, 50, 30, 200, 200, 0, 5.0f, 30, 20},   // 2:1 in a square: the width ratio
        {10, 10, 10, 30, 200, 200, 0, 10.0f, 10, 20},  // no width: the height ratio
        {10, 10, 50, 10, 200, 100, 0, 5.0f, 30, 10},   // no height: the width ratio
        {10.4f, 3, 11.4f, 4, 100, 100, 0, 100.0f, 10, 3},  // a centre of 10.9 gives 10
        {-11.4f, -3, -10.4f, -4, 100, 100, 0, 100.0f, -10, -3},  // toward zero below it too
        {10, 10, 10, 10, 200, 200, -1, 0, 0, 0},       // a point
        {0, 0, 10, 10, 0, 200, -1, 0, 0, 0},           // a cell of no size
        {nan, 0, 10, 10, 200, 200, -1, 0, 0, 0},
        {0, 0, inf, 10, 200, 200, -1, 0, 0, 0},
    };
    for (const factor_row& r : factors) {
        SCOPED_TRACE(::testing::PrintToString(std::vector<float>{r.x0, r.y0, r.x1, r.y1}));
        float level = -1;
        int32_t cx = 0, cy = 0;
        ASSERT_EQ(magnify_rectangle_factor(r.x0, r.y0, r.x1, r.y1, r.w, r.h, level, cx, cy), r.rc);
        if (r.rc != 0) continue;
        EXPECT_FLOAT_EQ(level, r.level);
        EXPECT_EQ(cx, r.cx);
        EXPECT_EQ(cy, r.cy);
    }
}

// The histogram window's bins: rescaled, truncated toward zero, only those
// above -2048, each with its own count.
TEST(RectangleRegionArithmetic, RescaledBinsSkipWhatMapsToOrBelowMinus2048) {
    const int32_t counts[] = {7, 1, 2, 3, 4};
    std::vector<std::pair<int32_t, int32_t>> sent;
    auto keep = [&](int32_t v, int32_t n) { sent.emplace_back(v, n); };
    // Stored 0..4 through slope 2.5, intercept -2053: -2053, -2050.5, -2048, -2045.5, -2043.
    EXPECT_EQ(rescaled_histogram_bins(counts, 5, 0, 2.5f, -2053.0f, keep), 2);
    EXPECT_EQ(sent, (std::vector<std::pair<int32_t, int32_t>>{{-2045, 3}, {-2043, 4}}));
    sent.clear();
    // Signed stored values from -3 with slope 1, intercept 0.
    EXPECT_EQ(rescaled_histogram_bins(counts, 5, -3, 1.0f, 0.0f, keep), 5);
    EXPECT_EQ(sent.front(), std::make_pair(-3, 7));
    EXPECT_EQ(sent.back(), std::make_pair(1, 4));
}

class RectangleRegionTest : public MarkupModesTest {
protected:
    void SetUp() override {
        MarkupModesTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_EQ(make_rectangle_region_dialogs(port::afx::CWnd::FromHandle(parent_)), 0);
        heard_.reset(new seam_test::recorder("region tools", &heard_log_,
                                             {restore_magnify_window_level_message, override_cursor_message,
                                              histogram_values_message}));
        ASSERT_TRUE(heard_->make());
        ASSERT_EQ(heard_->register_with_router(), 0);
        heard_->on_message = [this](uint32_t m, shell_word* words, int count) {
            std::string text = std::to_string(m);
            for (int i = 0; i < count; ++i) text += " " + std::to_string(words[i]);
            region_words_.push_back(text);
        };
    }
    void TearDown() override {
        if (heard_) heard_->unregister_from_router();
        heard_.reset();
        MarkupModesTest::TearDown();
    }
    // The count of each stored value of the ramp within the region (clipped
    // to the image): value - 824 indexes it.
    static std::vector<int32_t> ramp_counts(int32_t x, int32_t y, int32_t w, int32_t h) {
        std::vector<int32_t> out(64 * 6 + 1, 0);
        for (int32_t j = std::max(0, y); j < std::min(64, y + h); ++j)
            for (int32_t i = std::max(0, x); i < std::min(64, x + w); ++i) ++out[(i + j) * 3];
        return out;
    }
    static std::vector<int32_t> bins_of(const histogram_class& h) {
        std::vector<int32_t> out(64 * 6 + 1, 0);
        for (int32_t i = 0; i < h.get_number_of_entries(); ++i) {
            const int32_t v = h.get_minimum_value() + i - 824;
            if (v >= 0 && v < static_cast<int32_t>(out.size())) out[v] = h.get_addr_hist()[i];
        }
        return out;
    }
    std::unique_ptr<seam_test::recorder> heard_;
    std::vector<std::string> heard_log_, region_words_;
};

// Equalisation: the same region whichever corner comes first, its counts
// those of the stored pixels in it, the rectangle gone; one undo gives the
// previous state back; a rectangle past the image changes nothing.
TEST_P(RectangleRegionTest, EqualisationCountsTheStoredRegionAndUndoes) {
    widget_image_ref c = a0();
    image_tree_ref image = image_of(c);
    struct row {
        const char* name;
        int32_t x0, y0, x1, y1;
        bool equalised;
    } rows[] = {
        {"upper left first", 5, 6, 25, 16, true},
        {"lower right first", 25, 16, 5, 6, true},
        {"reaching past the image", 50, 50, 70, 70, true},
    };
    start_mode_for_button(0, 2195, 1);
    ASSERT_EQ(c_->get_current_mode(), MARKUP_HISTOGRAM_EQ_MODE);
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        norva_ref_ptr<histogram_class> before, after;
        image->get_histogram_equalization(before);
        event_words_.clear();
        draw(c, r.x0, r.y0, r.x1, r.y1);
        EXPECT_EQ(count(c), 0);
        EXPECT_EQ(saves(), 0);
        image->get_histogram_equalization(after);
        ASSERT_TRUE(after);
        EXPECT_NE(after.get(), before.get());
        EXPECT_EQ(bins_of(*after), ramp_counts(std::min(r.x0, r.x1), std::min(r.y0, r.y1), std::abs(r.x1 - r.x0),
                                               std::abs(r.y1 - r.y0)));
        ASSERT_EQ(undo_.undo(), 0);
        image->get_histogram_equalization(after);
        EXPECT_EQ(after.get(), before.get());
    }
    // Wholly past the 64 x 64 image: the line, no change, the rectangle gone.
    {
        rq_log_capture log;
        draw(c, 70, 70, 90, 90);
        norva_ref_ptr<histogram_class> after;
        image->get_histogram_equalization(after);
        EXPECT_FALSE(after);
        EXPECT_EQ(count(c), 0);
        EXPECT_TRUE(log.contains("markup_histogram_eq_dialog_class::image_left_up: could not get histogram from full size request"));
    }
}

// The magnify rectangle: 1190 first, the zoom by the smaller ratio about the
// truncated centre, then a drag pans and draws nothing, its release ends
// the pan, the next rectangle zooms again; a right click while panning only
// leaves panning; the middle click gives the first level back.
TEST_P(RectangleRegionTest, MagnifyRectangleZoomsPansAndResets) {
    auto& tool = mode<markup_magnify_rectangle_dialog_class>(2212);
    widget_image_ref c = a0();
    int32_t w = 0, h = 0;
    ASSERT_EQ(c->get_dimensions(w, h), 0);
    magnify_controller_class* magnify = the_magnify_controller();
    float first = 0, level = 0;
    ASSERT_EQ(magnify->get_magnification_level_value(0, c, first), 0);
    start_mode_for_button(0, 2212, 1);
    ASSERT_EQ(c_->get_current_mode(), MARKUP_MAGNIFY_RECTANGLE_MODE);
    EXPECT_TRUE(heard("1221 0"));
    EXPECT_TRUE(heard("1172 0"));
    region_words_.clear();
    draw(c, 10, 10, 30, 20);
    ASSERT_FALSE(region_words_.empty());
    EXPECT_EQ(region_words_.front(), "1190 10 10 " + std::to_string(c->get_uid()));
    EXPECT_EQ(count(c), 0);
    ASSERT_EQ(tool.get_panning(), 1);
    ASSERT_EQ(magnify->get_magnification_level_value(0, c, level), 0);
    EXPECT_FLOAT_EQ(level, std::min(w / 20.0f, h / 10.0f));
    EXPECT_EQ(region_words_.back(), "1233 " + std::to_string(tool.scope_cursor(0).id()));

    // A drag pans: no caption, no drawing state; its release ends it.
    send(image_left_down_message, 20, 20, c);
    move(c, 25, 22);
    send(image_left_up_message, 25, 22, c);
    EXPECT_EQ(tool.get_panning(), 0);
    EXPECT_EQ(count(c), 0);
    EXPECT_EQ(markup_->is_markup_in_progress(), 0);
    // The next drag draws and zooms again.
    draw(c, 10, 10, 12, 30);
    EXPECT_EQ(tool.get_panning(), 1);
    // A right click while panning only leaves panning.
    region_words_.clear();
    send(image_right_up_message, 5, 5, c);
    EXPECT_EQ(tool.get_panning(), 0);
    EXPECT_EQ(c_->get_current_mode(), MARKUP_MAGNIFY_RECTANGLE_MODE);
    EXPECT_EQ(region_words_, std::vector<std::string>({"1233 0"}));
    // The middle click resets.
    send(image_middle_up_message, 5, 5, c);
    ASSERT_EQ(magnify->get_magnification_level_value(0, c, level), 0);
    EXPECT_FLOAT_EQ(level, first);
    // A point zooms nothing.
    click(c, 8, 8);
    click(c, 8, 8);
    EXPECT_EQ(tool.get_panning(), 0);
    send(image_right_up_message, 5, 5, c);
    send(image_right_up_message, 5, 5, c);
    EXPECT_EQ(c_->get_current_mode(), 1);
    EXPECT_TRUE(heard("1220 0"));
    EXPECT_TRUE(heard("1171 0"));
}

// The histogram window: the region's rescaled bins, the layout and the
// show; a picked pair becomes the image's window in one undo action; no
// pick sends nothing; an object that cannot be made fails the start and
// gives paging back.
TEST_P(RectangleRegionTest, HistogramWindowSendsRescaledBinsAndAppliesThePick) {
    namespace pc = port::components;
    widget_image_ref c = a0();
    image_tree_ref image = image_of(c);
    struct row {
        bool picked;
        int32_t centre, width;
    } rows[] = {{false, 0, 0}, {true, 200, 200}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.picked);
        pc::register_recording(pc::histogram_progid, pc::histogram_clsid, false,
                               {{0x60030014, port::com::variant::boolean(r.picked)},
                                {0x60030012, port::com::variant::r4(100.7f)},
                                {0x60030013, port::com::variant::r4(300.2f)}});
        start_mode_for_button(0, 2234, 1);
        ASSERT_EQ(c_->get_current_mode(), HISTOGRAM_WINDOW_MODE);
        auto& tool = mode<histogram_dialog_class_nt>(2234);
        pc::recording_component* rec = pc::recording_of(tool.driver().m_lpDispatch);
        ASSERT_TRUE(rec);
        const int32_t centre = image->get_displayable_image_attributes()->get_window_center();
        const int32_t width = image->get_displayable_image_attributes()->get_window_width();
        region_words_.clear();
        event_words_.clear();
        draw(c, 5, 6, 25, 16);
        EXPECT_EQ(count(c), 0);
        std::vector<std::pair<int32_t, int32_t>> bins;
        std::vector<int32_t> order;
        for (const pc::recorded_call& call : rec->calls()) {
            if (call.dispid == 0x6003000F) bins.emplace_back(call.args[0].lVal, call.args[1].lVal);
            if (call.dispid >= 0x6003000D) order.push_back(call.dispid);
        }
        // Every stored value from the region's least to its greatest, the
        // empty ones between too.
        std::vector<std::pair<int32_t, int32_t>> expected;
        const std::vector<int32_t> counts = ramp_counts(5, 6, 20, 10);
        size_t lo = 0, hi = counts.size() - 1;
        while (counts[lo] == 0) ++lo;
        while (counts[hi] == 0) --hi;
        for (size_t v = lo; v <= hi; ++v) expected.emplace_back(static_cast<int32_t>(v) + 824 - 1024, counts[v]);
        EXPECT_EQ(bins, expected);
        ASSERT_GE(order.size(), 3u);
        EXPECT_EQ(order.back(), r.picked ? 0x60030013 : 0x60030014);
        const int32_t want_centre = r.picked ? r.centre : centre, want_width = r.picked ? r.width : width;
        EXPECT_EQ(image->get_displayable_image_attributes()->get_window_center(), want_centre);
        EXPECT_EQ(image->get_displayable_image_attributes()->get_window_width(), want_width);
        EXPECT_EQ(std::count(region_words_.begin(), region_words_.end(), "1216 100 300"), r.picked ? 1 : 0);
        EXPECT_EQ(heard("1198 41 63"), r.picked) << ::testing::PrintToString(event_words_);
        if (r.picked) {
            ASSERT_EQ(undo_.undo(), 0);
            EXPECT_EQ(image->get_displayable_image_attributes()->get_window_center(), centre);
            EXPECT_EQ(image->get_displayable_image_attributes()->get_window_width(), width);
        }
        send(image_right_up_message, 1, 1, c);
        send(image_right_up_message, 1, 1, c);
        EXPECT_EQ(c_->get_current_mode(), 1);
        EXPECT_FALSE(tool.driver().m_lpDispatch);
    }
    // Nothing to make: the start fails with the line, paging comes back.
    port::com::register_factory(pc::histogram_progid, pc::histogram_clsid,
                                [] { return port::com::ref<port::com::dispatch>(); });
    rq_log_capture log;
    event_words_.clear();
    start_mode_for_button(0, 2234, 1);
    EXPECT_NE(c_->get_current_mode(), HISTOGRAM_WINDOW_MODE);
    EXPECT_TRUE(log.contains("Could not initialize norva_histogram.dll. Is it registered on the system?"));
    EXPECT_TRUE(heard("1171 0"));
    EXPECT_TRUE(heard("1220 0"));
    pc::register_recording(pc::histogram_progid, pc::histogram_clsid, false);
}

INSTANTIATE_TEST_SUITE_P(Databases, RectangleRegionTest, ::testing::Values("sqlite", "pg"));

}  // namespace
}  // namespace modes_test
