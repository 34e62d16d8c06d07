// The image tools of the tool dialogs over the controller's screens: image
// enhancement (levels, the click on the scope as one undo step, the replayed
// step), the nuclear medicine palette menu (rows, the colour-depth warning,
// the click on the screen's images and canvases) and the graphical
// lookup-table dialog over its recording control (what it hands the
// control, what events 1 and 2 change).
#include <string>
#include <vector>

#include "display/canvas/image_canvas.h"
#include "port/com/dispatch.h"
#include "port/com/site.h"
#include "port/components/components.h"
#include "port/components/recording.h"
#include "port/ui/screens.h"
#include "shell/seam/display_station.h"
#include "shell/seam/message_box.h"
#include "shell/seam/string_table.h"
#include "tests/support/log_capture.h"
#include "tests/tools/modes/modes_fixture.h"
#include "tools/dialogs/image_enhancement_dialog.h"
#include "tools/dialogs/lut_dialog.h"
#include "tools/dialogs/nm_palette_dialog_nt.h"

namespace modes_test {
namespace {

using namespace port::win;
using port::com::variant;
using port::components::recording_component;
using port::afx::CMenu;
using port::afx::CString;
using port::afx::CWnd;

// Drives three tool dialogs the way a user would and checks what reaches the images. The fixture
// makes the dialogs, and dialog_of fetches them back through the controller's mode map, giving
// null for a missing mode or another class. Tests then pick a scope, start a mode, send button
// commands or control events, click a cell, and read the levels, palettes or curves of images
// inside and outside the scope, often once more after an undo. Replayed wizard steps get their
// images from a context instead of a click. Plain tests cover the calculations that need no
// database or window.
template <class T>
T* dialog_of(int32_t mode) {
    controller_mode_skeleton_class* found = nullptr;
    if (the_controller_mode_map()->get_controller_mode_dialog(mode, found) != 1) return nullptr;
    return dynamic_cast<T*>(found);
}

class ImageToolsTest : public modes_test {
protected:
    void SetUp() override {
        // Registered before the LUT dialog is made, because lut_control expects to find a
        // recording component behind that dialog's graph control.
        port::components::register_components();
        modes_test::SetUp();
        // A skip or a failed assertion inside the base SetUp only returns from that function, so
        // it has to be asked for here before the dialogs are made.
        if (IsSkipped() || HasFatalFailure()) return;
        CWnd* parent = CWnd::FromHandle(parent_);
        ASSERT_EQ(make_image_enhancement_dialog(parent), 0);
        ASSERT_EQ(make_nm_palette_dialog(parent, nullptr), 0);
        ASSERT_EQ(make_lut_dialog(parent), 0);
        enhancement_ = dialog_of<image_enhancement_dialog_class_nt>(IMAGE_ENHANCEMENT_MODE);
        palette_ = dialog_of<nm_palette_dialog_class_nt>(NM_PALETTE_MODE);
        lut_ = dialog_of<lut_dialog_class>(LUT_DIALOG_MODE);
        ASSERT_TRUE(enhancement_ && palette_ && lut_);
        saved_depth_ = get_monitor_layout_record().bits_per_pixel;
        // At 32 bits the palette mode can start; the test of the colour-depth warning sets 8
        // itself.
        get_monitor_layout_record().bits_per_pixel = 32;
    }
    void TearDown() override {
        get_monitor_layout_record().bits_per_pixel = saved_depth_;
        modes_test::TearDown();
    }
    std::string levels(std::initializer_list<widget_image_ref> cells) {
        std::string out;
        for (const widget_image_ref& c : cells) out += (out.empty() ? "" : " ") + std::to_string(image_of(c)->get_sharpen_level());
        return out;
    }
    std::string palettes(std::initializer_list<widget_image_ref> cells) {
        std::string out;
        for (const widget_image_ref& c : cells)
            out += (out.empty() ? "" : " ") + std::to_string(image_of(c)->get_displayable_image_attributes()->get_palette());
        return out;
    }
    // Goes from the control's window to its dispatch interface and on to the recorder behind it.
    // The pointer is not owned and may be null, which graph_texts allows for.
    recording_component* lut_control() {
        return port::components::recording_of(port::com::control_dispatch(lut_->graph_control().m_hWnd).get());
    }
    // The texts of the control's last SetGraph.
    std::vector<std::string> graph_texts() {
        std::vector<std::string> out;
        recording_component* rec = lut_control();
        if (!rec) return out;
        for (auto it = rec->calls().rbegin(); it != rec->calls().rend(); ++it)
            if (it->dispid == 0x60030005) {
                // An argument that is not a string still takes its place in the list, so an index
                // here is the position in the call: 0 the stored name, 1 its points, 2 high, 3
                // low, 4 the current name.
                for (const variant& v : it->args) out.push_back(port::com::utf8_of(v.vt == VT_BSTR ? v.bstrVal : nullptr));
                break;
            }
        return out;
    }
    // Event 2 with its nine by-reference arguments.
    HRESULT graph_change(const std::string& name, const std::string& high, const std::string& low, LONG flag,
                         const std::string& points) {
        // The event gets references to these strings and to the local lengths, so they are freed
        // only after fire has returned. The lengths count characters, not bytes.
        BSTR texts[4] = {port::com::bstr_of(name), port::com::bstr_of(high), port::com::bstr_of(low),
                         port::com::bstr_of(points)};
        LONG lengths[4];
        for (int i = 0; i < 4; ++i) lengths[i] = static_cast<LONG>(SysStringLen(texts[i]));
        variant args[9] = {variant::ref_bstr(&texts[0]), variant::ref_i4(&lengths[0]), variant::ref_bstr(&texts[1]),
                           variant::ref_i4(&lengths[1]), variant::ref_bstr(&texts[2]), variant::ref_i4(&lengths[2]),
                           variant::ref_i4(&flag),       variant::ref_bstr(&texts[3]), variant::ref_i4(&lengths[3])};
        const HRESULT hr = lut_control()->fire(2, args, 9);
        for (BSTR t : texts) SysFreeString(t);
        return hr;
    }
    // Gives -1 when the image has no record or no curve object, 0 when the object yields no curve,
    // and otherwise the number of points.
    static int32_t curve_points(const widget_image_ref& c) {
        const presentation_lut_class* r = image_of(c)->get_presentation_lut().get();
        if (!r || !r->voi_lut) return -1;
        dicom_float_array_class x, y;
        return r->voi_lut->get_normalized_curve(x, y) == 0 ? static_cast<int32_t>(x.count()) : 0;
    }

    image_enhancement_dialog_class_nt* enhancement_ = nullptr;
    nm_palette_dialog_class_nt* palette_ = nullptr;
    lut_dialog_class* lut_ = nullptr;
    int32_t saved_depth_ = 0;
};

TEST(ImageEnhancementLevels, StrengthAndKernelGiveTheLevelAndTheStepOffersThirteen) {
    // A strength of 1 to 3 is added to 0, 3 or 9 for kernel 0, 1 or 2, so strength 2 with kernel 2
    // gives 11. Strength 0 gives 0 whatever the kernel, and so does a strength or kernel out of
    // range.
    const struct {
        int32_t strength, kernel, level;
    } table[] = {{0, 0, 0}, {0, 1, 0}, {0, 2, 0}, {1, 0, 1},  {2, 0, 2},  {3, 0, 3},  {1, 1, 4}, {2, 1, 5},
                 {3, 1, 6}, {1, 2, 10}, {2, 2, 11}, {3, 2, 12}, {4, 0, 0}, {-1, 2, 0}, {2, 3, 0}};
    for (const auto& t : table)
        EXPECT_EQ(image_enhancement_level(t.strength, t.kernel), t.level) << t.strength << " " << t.kernel;
    image_enhancement_wizard_class step(6);
    wizard_parameter_value_list values;
    ASSERT_EQ(step.get_parameter_values_list(0, values), 0);
    // The values are listed by level, 0 to 12. Index 6 is therefore strength 3 with kernel 1, and
    // index 11 strength 2 with kernel 2.
    ASSERT_EQ(values.size(), 13u);
    EXPECT_STREQ(values[6]->script_text.c_str(), "5x5_hi_sharp");
    EXPECT_STREQ(values[11]->script_text.c_str(), "3x3_med_smooth");
    wizard_parameter_value_list none;
    EXPECT_EQ(step.get_parameter_values_list(1, none), -1);
    // A window larger than the monitor keeps its corner on it.
    int32_t x = 0, y = 0;
    // Half the free space goes before the window: 100 + (1280 - 200) / 2 = 640 and (1024 - 300) /
    // 2 = 362.
    image_enhancement_centre(100, 0, 1280, 1024, 200, 300, x, y);
    EXPECT_EQ(x, 640);
    EXPECT_EQ(y, 362);
    // Here the free space is negative, (1280 - 2000) / 2 = -360, and is taken as 0.
    image_enhancement_centre(100, 0, 1280, 1024, 2000, 1100, x, y);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 0);
}

TEST_P(ImageToolsTest, EnhancementClicksSetTheLevelOnTheScopeAsOneUndoStep) {
    ASSERT_EQ(c_->set_global_scope(GLOBAL_SCOPE_SERIES), 0);
    ASSERT_EQ(start_mode_for_button(0, IMAGE_ENHANCEMENT_FEATURE, 1), 1);
    EXPECT_EQ(c_->get_current_mode(), IMAGE_ENHANCEMENT_MODE);
    EXPECT_TRUE(enhancement_->IsWindowVisible());
    // Centred on the station's monitor 0.
    const screen_rectangle monitor = get_display_station().monitor_geometry().screen[0];
    RECT box{};
    enhancement_->GetWindowRect(&box);
    EXPECT_EQ(box.left, monitor.left + (monitor.width - (box.right - box.left)) / 2);
    EXPECT_EQ(box.top, monitor.top + (monitor.height - (box.bottom - box.top)) / 2);

    const widget_image_ref clicked = cell(0, 0, 0, 0), same = cell(0, 0, 0, 1), other = cell(0, 0, 1, 0);
    // Before any choice the level is 0: a click leaves 0 and shows the cells again.
    image_of(clicked)->set_sharpen_level(3);
    const size_t shown = c_->displays.size();
    send(image_left_up_message, 5, 5, clicked);
    EXPECT_EQ(levels({clicked, same, other}), "0 0 0");
    EXPECT_EQ(c_->displays.size(), shown + 1);

    // Medium and 3 x 3 Smooth: 11, on the clicked series alone.
    enhancement_->CheckRadioButton(image_enhancement_dialog_class_nt::ID_NONE, image_enhancement_dialog_class_nt::ID_HIGH,
                                   image_enhancement_dialog_class_nt::ID_MEDIUM);
    enhancement_->CheckRadioButton(image_enhancement_dialog_class_nt::ID_SHARPEN_3,
                                   image_enhancement_dialog_class_nt::ID_SMOOTH_3,
                                   image_enhancement_dialog_class_nt::ID_SMOOTH_3);
    // CheckRadioButton moves the marks without telling the dialog. The level is worked out when
    // this command arrives, from both groups: medium is 2, 3 x 3 smooth adds 9.
    enhancement_->SendMessage(WM_COMMAND, MAKEWPARAM(image_enhancement_dialog_class_nt::ID_SMOOTH_3, BN_CLICKED), 0);
    EXPECT_EQ(enhancement_->sharpening_level, 11);
    // Read before the second click, so the 1 expected below speaks of the steps up to here. That
    // the second click is one step shows in the single undo that clears both images.
    const int undo_steps = undo_.can_undo();
    send(image_left_up_message, 5, 5, clicked);
    EXPECT_EQ(levels({clicked, same, other}), "11 11 0");
    // One undo puts every image of the scope back.
    ASSERT_EQ(undo_.undo(), 0);
    EXPECT_EQ(levels({clicked, same, other}), "0 0 0");
    EXPECT_EQ(undo_steps, 1);

    // The replayed High 5 x 5 sets 6 on the step's images, no window needed.
    image_enhancement_wizard_class step(6);
    wizard_object_lists_ref context(new wizard_object_lists);
    context->images = {image_of(other)};
    EXPECT_EQ(step.specific_apply(context), 0);
    EXPECT_EQ(levels({clicked, other}), "0 6");
    EXPECT_TRUE(context->images.empty());

    // Close gives the base mode back and hides the window.
    enhancement_->SendMessage(WM_COMMAND, MAKEWPARAM(image_enhancement_dialog_class_nt::ID_CLOSE, BN_CLICKED), 0);
    EXPECT_EQ(c_->get_current_mode(), c_->get_base_mode());
    EXPECT_FALSE(enhancement_->IsWindowVisible());
}

TEST(NmPaletteRows, ScreenAndItemHeightsSpreadTheItemsOverTheFewestColumns) {
    rq_log_capture cap;
    // 700 / 19 leaves room for 36 items, so 55 need two columns of 28; a screen of 2000 takes them
    // all in one. At 380 the expected 14 rows mean four columns. Too low a screen or an item
    // height of 0 logs a warning and falls back to 28.
    const struct {
        int32_t screen, item, rows;
        bool weird;
    } table[] = {{700, 19, 28, false}, {57, 19, 28, true}, {40, 19, 28, true}, {1024, 0, 28, true},
                 {2000, 19, 55, false}, {380, 19, 14, false}};
    for (const auto& t : table) {
        cap.clear();
        EXPECT_EQ(nm_palette_rows(t.screen, t.item, "t"), t.rows) << t.screen << " / " << t.item;
        EXPECT_EQ(cap.contains("weird system metrics"), t.weird) << t.screen;
    }
}

TEST_P(ImageToolsTest, PaletteMenuThenAClickColoursTheScreensImagesAsOneUndoStep) {
    ASSERT_EQ(palette_->initialize_palette_menu(), 0);
    CMenu& menu = palette_->palette_menu();
    ASSERT_EQ(menu.GetMenuItemCount(), 55u);
    const int32_t rows = nm_palette_rows(GetSystemMetrics(SM_CYSCREEN), GetSystemMetrics(SM_CYMENU), "t");
    for (UINT n = 0; n < 55; ++n) {
        EXPECT_EQ(menu.GetMenuItemID(static_cast<int>(n)), static_cast<UINT>(100 + n));
        // An item starts a new column when its position is a multiple of the row count, except the
        // first. With 28 rows that is item 28 alone.
        EXPECT_EQ((menu.GetMenuState(n, MF_BYPOSITION) & MF_MENUBARBREAK) != 0, n > 0 && n % rows == 0) << n;
    }
    CString hot;
    menu.GetMenuString(23, hot, MF_BYPOSITION);
    norva_string_class name;
    EXPECT_STREQ(hot.GetString(), get_string_table().load_string(4547, name) == 0 ? name.c_str() : "XXXX");

    ASSERT_EQ(c_->set_global_scope(GLOBAL_SCOPE_SERIES), 0);
    const widget_image_ref clicked = cell(0, 0, 0, 0), same = cell(0, 0, 0, 1), other = cell(0, 0, 1, 0);
    // A click before any choice changes nothing, only renews the record.
    const palette_record_class* first = palette_->current_palette().get();
    EXPECT_EQ(palette_->image_left_up(0, 0, clicked->get_uid()), 0);
    EXPECT_EQ(palettes({clicked, same, other}), "0 0 0");
    EXPECT_NE(palette_->current_palette().get(), first);

    // Command ids start at 100, so 123 chooses palette 23.
    palette_->SendMessage(WM_COMMAND, MAKEWPARAM(123, 0), 0);
    EXPECT_EQ(palette_->palette_chosen, 1);
    // Held by a counted reference, because the dialog replaces its current record during the click
    // and the checks below still need this one.
    const norva_ref_ptr<palette_record_class> given = palette_->current_palette();
    EXPECT_EQ(palette_->image_left_up(0, 0, clicked->get_uid()), 0);
    EXPECT_EQ(palettes({clicked, same, other}), "23 23 0");
    // The canvases hold the chosen record, Hot Iron's tables; the next click
    // gets a record of its own.
    norva_ref_ptr<NTnorvaImageCanvas> canvas;
    ASSERT_EQ(same->get_image_display_widget(canvas), 0);
    ASSERT_TRUE(canvas);
    ASSERT_EQ(canvas->store().pseudo_color_palette.get(), given.get());
    uint8_t r[256], g[256], b[256];
    get_pseudo_color_palette(23, r, g, b);
    EXPECT_EQ(std::memcmp(given->red, r, 256) | std::memcmp(given->green, g, 256) | std::memcmp(given->blue, b, 256), 0);
    EXPECT_NE(palette_->current_palette().get(), given.get());
    // The new record keeps the number, so another click would colour with palette 23 again without
    // a new choice.
    EXPECT_EQ(palette_->current_palette()->palette_number, 23u);
    ASSERT_EQ(undo_.undo(), 0);
    EXPECT_EQ(palettes({clicked, same, other}), "0 0 0");

    // The replayed step.
    apply_palette_wizard_class step(5);
    wizard_object_lists_ref context(new wizard_object_lists);
    context->images = {image_of(other)};
    EXPECT_EQ(step.specific_apply(context), 0);
    EXPECT_EQ(palettes({clicked, other}), "0 5");
}

// The menu shown or the depth refused, with the scope states of the screens'
// toolbars held at 1 around the menu.
class counted_palette : public nm_palette_dialog_class_nt {
public:
    int shown = 0;
    bool answer = true;

protected:
    // Stands in for the real popup, so no user is needed. It counts the calls, and answer set to
    // false plays a menu that could not be shown.
    bool track_menu() override {
        ++shown;
        return answer;
    }
};

TEST_P(ImageToolsTest, PaletteStartWarnsAtEightBitsAndNeverShowsTheMenu) {
    counted_palette dialog;
    ASSERT_EQ(dialog.create_and_register_dialog_on_demand(NM_PALETTE_TEMPLATE, CWnd::FromHandle(parent_), 1), 0);
    // The fixture's palette dialog already serves this mode, so this second one is taken off the
    // router and is driven by direct calls.
    dialog.unregister_from_router();
    std::string box;
    display_.on_dialog(MESSAGE_BOX_TEMPLATE, [&box](HWND dlg) {
        char text[160] = "";
        GetDlgItemText(dlg, MESSAGE_BOX_TEXT_CONTROL, text, sizeof text);
        box = text;
        port::test::click(dlg, IDOK);
    });
    get_monitor_layout_record().bits_per_pixel = 8;
    // Too few colours still gives 0, not an error; that the mode did not start shows in active and
    // in the menu count.
    EXPECT_EQ(dialog.start_mode(NM_PALETTE_MODE), 0);
    EXPECT_EQ(box, "Insufficient color depth to display color palette");
    EXPECT_EQ(dialog.shown, 0);
    EXPECT_EQ(dialog.active, 0);

    get_monitor_layout_record().bits_per_pixel = 32;
    dialog.answer = false;
    rq_log_capture cap;
    EXPECT_EQ(dialog.start_mode(NM_PALETTE_MODE), -1);
    EXPECT_TRUE(cap.contains("Could not show NM Palette Menu"));
    dialog.answer = true;
    EXPECT_EQ(dialog.start_mode(NM_PALETTE_MODE), 0);
    EXPECT_EQ(dialog.active, 1);
    EXPECT_EQ(c_->get_current_mode(), NM_PALETTE_MODE);
    // Started again while active: the menu again, the mode kept.
    EXPECT_EQ(dialog.start_mode(NM_PALETTE_MODE), 0);
    // The three are the failed menu, the good start and the start while active. The refusal at 8
    // bits never got as far as the menu.
    EXPECT_EQ(dialog.shown, 3);
    dialog.stop_mode();
    EXPECT_EQ(dialog.active, 0);
    dialog.DestroyWindow();
}

TEST(LutTexts, PointsWindowsAndLowBytes) {
    const float x[] = {0.0f, 0.5f, 1.0f}, y[] = {0.0f, 0.25f, 1.0f};
    EXPECT_EQ(lut_points_text(x, y, 3), "0.000000,0.000000,0.500000,0.250000,1.000000,1.000000");
    EXPECT_EQ(lut_points_text(x, y, 0), "");
    const struct {
        const char* text;
        size_t points;
    } table[] = {{"0,0,1,1", 2}, {"0,0,1,1,0.5", 2}, {"0,0,1", 1}, {"", 0}, {"0.1,0.2", 1}};
    for (const auto& t : table) {
        std::vector<float> px, py;
        ASSERT_EQ(lut_parse_points(t.text, px, py), 0);
        EXPECT_EQ(px.size(), t.points) << t.text;
        EXPECT_EQ(py.size(), t.points) << t.text;
    }
    std::string high, low;
    // The first value is the centre and the second the width: 0.5 + 0.125 and 0.5 - 0.125.
    lut_window_texts(0.5f, 0.25f, high, low);
    EXPECT_EQ(high + " " + low, "0.625 0.375");
    // The two UTF-8 bytes c3 a9 become one character, so the string has four. Its low byte e9 is
    // what comes out, a length of 400 is cut to those four, and a null string gives an empty text.
    BSTR wide = port::com::bstr_of("ab\xc3\xa9z");
    EXPECT_EQ(lut_low_bytes(wide, 4), std::string("ab\xe9z"));
    EXPECT_EQ(lut_low_bytes(wide, 2), "ab");
    EXPECT_EQ(lut_low_bytes(wide, 400), std::string("ab\xe9z"));
    EXPECT_EQ(lut_low_bytes(nullptr, 3), "");
    SysFreeString(wide);
}

TEST_P(ImageToolsTest, LutClickHandsTheCurvesAndWindowsAndGraphChangesTouchTheClickedImageAlone) {
    // Study scope takes in both cells, which makes it a real check that graph changes stay with
    // the clicked image.
    ASSERT_EQ(c_->set_global_scope(GLOBAL_SCOPE_STUDY), 0);
    ASSERT_EQ(start_mode_for_button(0, LUT_DIALOG_FEATURE, 1), 1);
    EXPECT_EQ(c_->get_current_mode(), LUT_DIALOG_MODE);
    const widget_image_ref clicked = cell(0, 0, 0, 0), same = cell(0, 0, 0, 1);
    ASSERT_TRUE(lut_control());
    // No stored curve: empty name and points, the windows still given
    // (400/40 over 12 bits under -1024: centre 1064/4096, width 400/4096).
    send(image_left_up_message, 5, 5, clicked);
    EXPECT_TRUE(lut_->IsWindowVisible());
    std::vector<std::string> texts = graph_texts();
    ASSERT_EQ(texts.size(), 7u);
    EXPECT_EQ(texts[0], "");
    EXPECT_EQ(texts[1], "");
    EXPECT_EQ(texts[4], "");
    std::string high, low;
    lut_window_texts(1064.0f / 4095.0f, 400.0f / 4095.0f, high, low);
    // Four characters, two decimals, are compared, so a small difference in scaling does not
    // matter: high is about 0.3087 and low about 0.2110, giving 0.30 and 0.21.
    EXPECT_EQ(texts[2].substr(0, 4), high.substr(0, 4));
    EXPECT_EQ(texts[3].substr(0, 4), low.substr(0, 4));

    // A flag of 0 on an image without a curve leaves its window.
    const presentation_lut_class* record = image_of(clicked)->get_presentation_lut().get();
    const int32_t width_before = record->window_width;
    EXPECT_EQ(graph_change("", "0.9", "0.1", 0, ""), S_OK);
    EXPECT_EQ(record->window_width, width_before);
    EXPECT_EQ(curve_points(clicked), -1);

    // A new curve: two points, the odd last token dropped; the window set;
    // the other image of the study untouched.
    EXPECT_EQ(graph_change("Curve A", "0.75", "0.25", -1, "0,0,1,1,0.5"), S_OK);
    EXPECT_EQ(curve_points(clicked), 2);
    EXPECT_EQ(lut_->point_count, 2);
    // High minus low is 0.5, half of the 4096 values of 12 bits. The next change, 1 minus 0.5,
    // gives the same width.
    EXPECT_EQ(record->window_width, 2048);
    EXPECT_EQ(curve_points(same), -1);
    norva_string_class name;
    record->voi_lut->get_explanation(name);
    EXPECT_STREQ(name.c_str(), "Curve A");

    // One point is refused: the curve held stays, the window still moves.
    rq_log_capture cap;
    EXPECT_EQ(graph_change("B", "1", "0.5", -1, "0,0,1"), S_OK);
    EXPECT_TRUE(cap.contains("invalid input parameters"));
    EXPECT_EQ(curve_points(clicked), 2);
    EXPECT_EQ(record->window_width, 2048);
    // A name of 120 characters is kept in 99 bytes.
    EXPECT_EQ(graph_change(std::string(120, 'n'), "1", "0", -1, "0,0,1,1"), S_OK);
    image_of(clicked)->get_presentation_lut()->voi_lut->get_explanation(name);
    EXPECT_EQ(std::string(name.c_str()), std::string(99, 'n'));

    // The stored curve is handed on the next click, with the current name.
    const norva_ref_ptr<presentation_lut_class>& stored = image_of(clicked)->get_initial_presentation_lut();
    ASSERT_TRUE(stored);
    const float sx[] = {0.0f, 0.5f, 1.0f}, sy[] = {0.0f, 0.75f, 1.0f};
    stored->voi_lut = new dicom_voi_lut_class;
    ASSERT_EQ(stored->voi_lut->set_new_normalized_curve(sx, sy, 3, "Stored"), 0);
    send(image_left_up_message, 5, 5, clicked);
    texts = graph_texts();
    ASSERT_EQ(texts.size(), 7u);
    EXPECT_EQ(texts[0], "Stored");
    EXPECT_EQ(texts[1], lut_points_text(sx, sy, 3));
    EXPECT_EQ(texts[4], std::string(99, 'n'));
    EXPECT_EQ(lut_->point_count, 3);
    // Event 1 ends the tool.
    EXPECT_EQ(lut_control()->fire(1, nullptr, 0), S_OK);
    EXPECT_EQ(c_->get_current_mode(), c_->get_base_mode());
    EXPECT_FALSE(lut_->IsWindowVisible());
}

TEST_P(ImageToolsTest, LutReplayOpensTheWindowOnTheFirstImageOfEachSeries) {
    DR_window_level_tool_wizard_class step;
    wizard_object_lists_ref context(new wizard_object_lists);
    // The step gets a series and no click or started mode, so it has to choose the image itself
    // and show the window.
    context->widget_series = {series_widget(0, 0, 1)};
    EXPECT_EQ(step.specific_apply(context), 0);
    EXPECT_EQ(lut_->widget_image(), cell(0, 0, 1, 0));
    EXPECT_TRUE(lut_->IsWindowVisible());
}

// Tests written with TEST_P run once for each database named here; those with plain TEST run once.
INSTANTIATE_TEST_SUITE_P(Databases, ImageToolsTest, ::testing::Values("sqlite", "pg"));

}  // namespace
}  // namespace modes_test
