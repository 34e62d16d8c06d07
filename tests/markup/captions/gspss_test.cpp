// Presentation states made by dcmpsmk from a small CT and edited by
// dcmodify, checked by dcmpschk where they are valid, read by the factory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "markup/captions/caption_ellipse.h"
#include "markup/captions/caption_polyline.h"
#include "markup/captions/gspss_factory.h"
#include "port/testkit/recording_dc.h"
#include "tests/imaging/presentation/lut_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/require_tool.h"

namespace {

// Written into the image before any state is made, so the states refer to it and the lookups by
// image can use it.
const char k_image_uid[] = "1.2.826.0.1.3680043.2.1143.85.1";

// Each test starts from one small CT image. state() makes a presentation state file of it and
// applies edits, load() reads such a file into an object, and loaded() does both. The factory
// member also keeps the list filled by load_and_add; load() hands its result to the caller
// instead.
class GspssTest : public ::testing::Test {
protected:
    void SetUp() override {
        RQ_REQUIRE_COMMANDS("dump2dcm", "dcmpsmk", "dcmodify", "dcmpschk");
        // A 4 by 4 image with 12 bits stored, a window of 40/400 and a rescale intercept of -1024.
        // The expected values in the tests below go back to these numbers.
        image = f.make("(0008,0016) UI =CTImageStorage\n(0008,0060) CS [CT]\n(0010,0010) PN [P^Q]\n"
                       "(0020,000d) UI 1.2.826.0.1.3680043.2.1143.85\n(0020,000e) UI 1.2.826.0.1.3680043.2.1143.85.2\n"
                       "(0028,0002) US 1\n(0028,0004) CS [MONOCHROME2]\n(0028,0010) US 4\n(0028,0011) US 4\n"
                       "(0028,0100) US 16\n(0028,0101) US 12\n(0028,0102) US 11\n(0028,0103) US 0\n"
                       "(0028,1050) DS [40]\n(0028,1051) DS [400]\n(0028,1052) DS [-1024]\n(0028,1053) DS [1]\n"
                       "(7fe0,0010) OW 0\\1\\2\\3\\4\\5\\6\\7\\8\\9\\10\\11\\12\\13\\14\\15\n");
        // The image's own UID, which dcmpsmk references.
        ASSERT_TRUE(f.modify(image, std::string("(0008,0018)=") + k_image_uid));
    }
    // A state of the image with the window, edited by each dcmodify option.
    std::string state(const std::vector<std::string>& edits, bool checked = true) {
        // Some tests hold several states at once, so each takes its path from a new f.make call.
        const std::string path = f.make("") + ".ps";
        std::string out;
        // EXPECT is used because ASSERT needs a function returning void. A failure is recorded
        // with the tool's output, and the function goes on.
        EXPECT_EQ(rq_run("dcmpsmk +Vw '" + image + "' '" + path + "' 2>&1", &out), 0) << out;
        std::string options;
        for (const std::string& e : edits) options += " " + e;
        // The option -nb stops dcmodify from leaving a backup beside the file.
        if (!options.empty()) EXPECT_EQ(rq_run("dcmodify -nb" + options + " '" + path + "' 2>&1", &out), 0) << out;
        // Pass checked as false for states that break the standard on purpose; dcmpschk would
        // reject them before the factory is tried.
        if (checked) EXPECT_EQ(rq_run("dcmpschk '" + path + "' 2>&1", &out), 0) << out;
        return path;
    }
    int load(const std::string& path, norva_ref_ptr<gspss_class>& out) {
        // The local keeps the file object alive while the factory reads from the data object it
        // hands out.
        auto ddo = f.read(path);
        return factory.load_from_ddo(out, *ddo->get_data_object());
    }
    norva_ref_ptr<gspss_class> loaded(const std::vector<std::string>& edits, bool checked = true) {
        norva_ref_ptr<gspss_class> s;
        // A failed load is recorded but does not stop the test, so callers check the returned
        // pointer before using it.
        EXPECT_EQ(load(state(edits, checked), s), 0);
        return s;
    }
    lutfx::files f;
    std::string image;
    gspss_factory_class factory;
};

// Counts matching lines, not matches, so a test can require that a message is logged exactly once.
int lines_with(const rq_log_capture& cap, const std::string& text) {
    int n = 0;
    for (const std::string& line : cap.lines()) n += line.find(text) != std::string::npos ? 1 : 0;
    return n;
}

// dcmodify's -i inserts the element or overwrites one already there, so it also works on values
// dcmpsmk has written. The single quotes keep the shell from touching brackets and backslashes; a
// value must not hold a single quote itself.
std::string ins(const std::string& path, const std::string& value) { return "-i '" + path + "=" + value + "'"; }

}  // namespace

TEST_F(GspssTest, rotation_codes_come_from_the_angle_and_the_flip) {
    // Without a flip the code is the angle divided by 90. With a flip the turns count the other
    // way from 4: 270 degrees gives 4 + 1 = 5 and 90 degrees gives 4 + 3 = 7. An angle of 45 is
    // logged and treated as 0, while the flip still counts, giving 0 or 4.
    const struct {
        const char* angle;
        const char* flip;
        int32_t code;
        bool logged;
    } cases[] = {{"0", "N", 0, false},  {"90", "N", 1, false},  {"180", "N", 2, false}, {"270", "N", 3, false},
                 {"0", "Y", 4, false},  {"270", "Y", 5, false}, {"180", "Y", 6, false}, {"90", "Y", 7, false},
                 {"45", "N", 0, true},  {"45", "Y", 4, true}};
    for (const auto& c : cases) {
        rq_log_capture cap;
        norva_ref_ptr<gspss_class> s =
            loaded({ins("(0070,0042)", c.angle), ins("(0070,0041)", c.flip)}, !c.logged);
        ASSERT_TRUE(s) << c.angle << c.flip;
        EXPECT_EQ(s->get_rotation(), c.code) << c.angle << c.flip;
        EXPECT_EQ(lines_with(cap, "Unsupported image_rotation value of 45"), c.logged ? 1 : 0) << cap.text();
    }
}

TEST_F(GspssTest, voi_windows_round_down_to_whole_values) {
    const struct {
        const char* centre;
        const char* width;
        int32_t want_centre, want_width;
    } cases[] = {{"127.5", "256", 127, 255}, {"-0.5", "100", 0, 99}, {"40", "400", 40, 400}};
    // A centre with a fraction loses it towards zero and takes one off the width: 127.5/256
    // becomes 127/255 and -0.5/100 becomes 0/99. The whole centre 40 leaves its width at 400.
    for (const auto& c : cases) {
        norva_ref_ptr<gspss_class> s = loaded({ins("(0028,3110)[0].(0028,1050)", c.centre),
                                               ins("(0028,3110)[0].(0028,1051)", c.width)});
        ASSERT_TRUE(s);
        norva_ref_ptr<presentation_lut_class> record;
        // Starts at neither answer, so the 0 below shows that the call has written it.
        int32_t no_voi = -1;
        ASSERT_EQ(s->get_presentation_lut(record, no_voi, 12, 0, k_image_uid, 1), 0);
        EXPECT_EQ(no_voi, 0);
        EXPECT_EQ(record->window_center, c.want_centre) << c.centre;
        EXPECT_EQ(record->window_width, c.want_width) << c.width;
        // The intercept set on the image in SetUp, carried here through the state.
        EXPECT_FLOAT_EQ(record->rescale_intercept, -1024.0f);
        // Presentation values reach every screen through the standard display.
        for (int32_t screen = 0; screen < PRESENTATION_SCREEN_COUNT; ++screen) {
            ASSERT_TRUE(record->display_response[screen]) << screen;
            EXPECT_EQ(record->display_response[screen]->get_response(), DISPLAY_RESPONSE_BARTEN);
        }
        // Each call hands out a record of its own.
        norva_ref_ptr<presentation_lut_class> again;
        ASSERT_EQ(s->get_presentation_lut(again, no_voi, 12, 0, k_image_uid, 1), 0);
        EXPECT_NE(again.get(), record.get());
    }
    // Another image: no VOI applies.
    norva_ref_ptr<gspss_class> s = loaded({});
    norva_ref_ptr<presentation_lut_class> record;
    int32_t no_voi = 0;
    // An image the state does not refer to is no error: the call succeeds with a record, and
    // no_voi tells the caller that its window is not set.
    ASSERT_EQ(s->get_presentation_lut(record, no_voi, 12, 1, "1.2.3", 1), 0);
    EXPECT_EQ(no_voi, 1);
    EXPECT_EQ(record->window_center, 0);
}

TEST_F(GspssTest, shutter_shapes_combine_and_a_bitmap_stands_alone) {
    const std::vector<std::string> rectangle = {ins("(0018,1602)", "1"), ins("(0018,1604)", "3"),
                                                ins("(0018,1606)", "2"), ins("(0018,1608)", "4"),
                                                ins("(0018,1622)", "0")};
    // The shapes are separate values of one element, so a state may hold a rectangle and a circle
    // together.
    std::vector<std::string> both = rectangle;
    both.push_back(ins("(0018,1600)", "RECTANGULAR\\CIRCULAR"));
    both.push_back(ins("(0018,1610)", "2\\3"));
    both.push_back(ins("(0018,1612)", "2"));
    norva_ref_ptr<gspss_class> s = loaded(both);
    ASSERT_TRUE(s);
    norva_ref_ptr<image_shutter_class> shutter;
    s->get_shutter(shutter);
    ASSERT_TRUE(shutter);
    EXPECT_TRUE(shutter->has_rectangle());
    EXPECT_TRUE(shutter->has_circle());
    // The file counts from 1 with edges 1, 3, 2 and 4. Left 1 and top 2 become 0 and 1, while
    // right 3 and bottom 4 stay as they are, since they now mark one past the last pixel.
    int32_t l, t, r, b;
    shutter->get_rectangle(l, t, r, b);
    // From 0, the right and lower ends past the last pixel shown.
    EXPECT_EQ(std::vector<int32_t>({l, t, r, b}), std::vector<int32_t>({0, 1, 3, 4}));
    // The centre is stored as row\column, so 2\3 is row 2, column 3, which is row 1, column 2 when
    // counted from 0. The radius of 2 is a length and does not shift.
    int32_t column, row, radius_columns, radius_rows;
    shutter->get_circle(column, row, radius_columns, radius_rows);
    EXPECT_EQ(std::vector<int32_t>({column, row, radius_columns}), std::vector<int32_t>({2, 1, 2}));
    EXPECT_EQ(shutter->get_presentation_value(), 0);

    // A bitmap first: the rectangle after it is not read.
    const std::string words = f.words({0xFFFF});
    std::vector<std::string> bitmap = {ins("(6000,0010)", "4"), ins("(6000,0011)", "4"), ins("(6000,0040)", "G"),
                                       ins("(6000,0050)", "1\\1"), ins("(6000,0100)", "1"),
                                       ins("(6000,0102)", "0"), "-if '(6000,3000)=" + words.substr(1) + "'",
                                       ins("(0018,1623)", "24576"), ins("(0018,1600)", "BITMAP\\RECTANGULAR"),
                                       ins("(0018,1622)", "0")};
    s = loaded(bitmap, false);
    ASSERT_TRUE(s);
    // The pointer still holds the earlier shutter, so the missing rectangle below also shows that
    // the call replaces it.
    s->get_shutter(shutter);
    ASSERT_TRUE(shutter);
    EXPECT_TRUE(shutter->get_bitmap_region());
    EXPECT_FALSE(shutter->has_rectangle());
    // An overlay used as the shutter must not be listed as an ordinary overlay too, or it would be
    // drawn as well.
    EXPECT_TRUE(s->get_overlays().empty());

    // Bad shutters fail the load with their line.
    const struct {
        std::vector<std::string> edits;
        const char* line;
    } bad[] = {
        {{ins("(0018,1600)", "OVAL"), ins("(0018,1622)", "0")}, "unknown shutter shape OVAL"},
        {{ins("(0018,1600)", "RECTANGULAR")}, "No shutter p-value defined"},
        {{ins("(0018,1600)", "CIRCULAR"), ins("(0018,1622)", "0")}, "Can't read shutter circle center"},
        {{ins("(0018,1600)", "BITMAP"), ins("(0018,1622)", "0")}, "Couldn't find bitmap shutter"},
    };
    for (const auto& c : bad) {
        rq_log_capture cap;
        norva_ref_ptr<gspss_class> none;
        EXPECT_EQ(load(state(c.edits, false), none), -1) << c.line;
        // The output pointer stays null after a failure, so no half-read state reaches the caller.
        EXPECT_FALSE(none);
        EXPECT_TRUE(cap.contains(c.line)) << cap.text();
    }
}

TEST_F(GspssTest, displayed_areas_need_their_size_mode_and_spacing) {
    norva_ref_ptr<gspss_class> s = loaded({});
    norva_ref_ptr<canvas_zoom_info_class> zoom, again;
    ASSERT_EQ(s->get_zoom_info(zoom, k_image_uid, 1), 0);
    ASSERT_EQ(s->get_zoom_info(again, k_image_uid, 1), 0);
    // Each call gives a record of its own.
    EXPECT_NE(zoom.get(), again.get());
    // Here an unknown image is a failure, unlike in get_presentation_lut, which succeeds and sets
    // no_voi.
    EXPECT_EQ(s->get_zoom_info(zoom, "1.2.3", 1), -1);

    // Each edit makes one rule fail: true size without pixel spacing, no displayed area at all, an
    // unknown mode, and magnification without its ratio.
    const struct {
        std::vector<std::string> edits;
        const char* line;
    } bad[] = {
        {{ins("(0070,005a)[0].(0070,0100)", "TRUE SIZE")}, "Couldn't get required pixel spacing array"},
        {{"-e '(0070,005a)'"}, "Could not find display area selection sequence."},
        {{ins("(0070,005a)[0].(0070,0100)", "STRETCH")}, "Unrecognized presentation scale mode"},
        {{ins("(0070,005a)[0].(0070,0100)", "MAGNIFY")}, "Unable to read magnification ratio."},
    };
    for (const auto& c : bad) {
        rq_log_capture cap;
        norva_ref_ptr<gspss_class> none;
        EXPECT_EQ(load(state(c.edits, false), none), -1) << c.line;
        EXPECT_TRUE(cap.contains(c.line)) << cap.text();
    }
    // With spacing, true size reads.
    EXPECT_TRUE(loaded({ins("(0070,005a)[0].(0070,0100)", "TRUE SIZE"),
                        ins("(0070,005a)[0].(0070,0101)", "0.5\\0.5")},
                       false));
}

TEST_F(GspssTest, the_factory_replaces_by_uid_and_keeps_the_list_on_failure) {
    const std::string first = state({ins("(0070,0042)", "90")});
    const std::string second = state({});
    std::string replacing = state({ins("(0070,0042)", "180")});
    // The temporary file object lives until the whole expression ends, so the data object stays
    // valid during load_and_add.
    auto read = [&](const std::string& path) { return factory.load_and_add(*f.read(path)->get_data_object()); };
    ASSERT_EQ(read(first), 0);
    ASSERT_EQ(read(second), 0);
    // The third state takes the first one's UID.
    norva_string_class uid;
    // The UID is read from the first file because dcmpsmk chose it; giving it to the third state
    // makes the two the same object for the factory.
    ASSERT_EQ(f.read(first)->get_string(0x00080018, uid), 0);
    ASSERT_TRUE(f.modify(replacing, std::string("(0008,0018)=") + uid.c_str()));
    ASSERT_EQ(read(replacing), 0);
    ASSERT_EQ(factory.get_states().size(), 2u);
    // The replacement stands at index 1, behind the second state: the old entry is taken out and
    // the new one goes to the end. Its rotation code of 2 comes from the 180 degrees of the third
    // state.
    EXPECT_EQ(factory.get_states()[1]->sop_instance_uid, uid);
    EXPECT_EQ(factory.get_states()[1]->get_rotation(), 2);

    rq_log_capture cap;
    // One state lacks its displayed area and the other its referenced series. Neither may be
    // added, nor disturb the two states already held.
    EXPECT_EQ(read(state({"-e '(0070,005a)'"}, false)), -1);
    EXPECT_EQ(read(state({"-e '(0008,1115)'"}, false)), -1);
    EXPECT_EQ(factory.get_states().size(), 2u);

    // The states apply to every frame of the image, and to no other image.
    std::vector<norva_ref_ptr<gspss_class>> found;
    factory.get_gspss_for_image(found, k_image_uid, 3);
    EXPECT_EQ(found.size(), 2u);
    found.clear();
    factory.get_gspss_for_image(found, "1.2.3", 1);
    EXPECT_TRUE(found.empty());

    // A frame given: that frame alone.
    gspss_factory_class one;
    // Naming frame 2 in the image reference limits the state to that frame. A separate factory
    // keeps the earlier states, which apply to all frames, out of the results.
    ASSERT_EQ(one.load_and_add(*f.read(state({ins("(0008,1115)[0].(0008,1140)[0].(0008,1160)", "2")}, false))
                                    ->get_data_object()),
              0);
    for (int32_t frame : {1, 2, 3}) {
        found.clear();
        one.get_gspss_for_image(found, k_image_uid, frame);
        EXPECT_EQ(found.size(), frame == 2 ? 1u : 0u) << frame;
    }
}

TEST_F(GspssTest, annotations_become_captions_per_item_and_unit) {
    const std::string g = "(0070,0001)[0].(0070,0009)";
    // Builds the edits for graphic object number i of the first annotation: units, two dimensions,
    // point count, data, type and not filled. The count is given apart from the data so that a
    // case can make them disagree.
    auto object = [&](int i, const char* units, const char* type, const char* count, const char* data) {
        const std::string o = g + "[" + std::to_string(i) + "].";
        return std::vector<std::string>{ins(o + "(0070,0005)", units), ins(o + "(0070,0020)", "2"),
                                        ins(o + "(0070,0021)", count), ins(o + "(0070,0022)", data),
                                        ins(o + "(0070,0023)", type), ins(o + "(0070,0024)", "N")};
    };
    std::vector<std::string> edits = {ins("(0070,0001)[0].(0070,0002)", "L")};
    for (auto part : {object(0, "PIXEL", "POINT", "1", "1.5\\2.5"), object(1, "DISPLAY", "POINT", "1", "0.5\\0.5"),
                      object(2, "PIXEL", "POLYLINE", "3", "0\\0\\3\\0\\3\\3"),
                      // Fewer values than the points counted: skipped.
                      object(3, "PIXEL", "POLYLINE", "4", "0\\0\\3\\0"),
                      object(4, "PIXEL", "ELLIPSE", "4", "0\\2\\4\\2\\2\\1\\2\\3"),
                      object(5, "PIXEL", "CIRCLE", "2", "2\\2\\3\\2")})
        edits.insert(edits.end(), part.begin(), part.end());
    rq_log_capture cap;
    norva_ref_ptr<gspss_class> s = loaded(edits, false);
    ASSERT_TRUE(s);
    // Object 3 counts four points, which need eight values, but has only four values. It is
    // dropped with one log line and the rest of the state still loads.
    EXPECT_EQ(lines_with(cap, ": Can't find graphic_data"), 1) << cap.text();
    norva_ref_ptr<caption_class> pixel, display;
    ASSERT_EQ(s->get_pixel_captions(pixel, k_image_uid, 1), 0);
    ASSERT_EQ(s->get_display_captions(display, k_image_uid, 1), 0);
    ASSERT_TRUE(pixel && display);
    // Of the six objects one is in display units and one was dropped, which leaves the point, the
    // polyline, the ellipse and the circle, in that order.
    ASSERT_EQ(pixel->get_number_of_captions(), 4);
    ASSERT_EQ(display->get_number_of_captions(), 1);

    // A point becomes a small ellipse, with semi-axes of 1 in pixel units and 0.002 in display
    // units. The ellipse has axis ends (0,2) to (4,2) and (2,1) to (2,3), giving 4 / 2 = 2 and 2 /
    // 2 = 1. The circle runs from its centre (2,2) to (3,2), so its radius is 1.
    const struct {
        caption_class* list;
        int32_t n;
        double a, b;
    } ellipses[] = {{pixel.get(), 0, 1.0, 1.0}, {display.get(), 0, 0.002, 0.002}, {pixel.get(), 2, 2.0, 1.0},
                    {pixel.get(), 3, 1.0, 1.0}};
    for (const auto& e : ellipses) {
        norva_ref_ptr<base_caption_item_class> item;
        ASSERT_EQ(e.list->get_caption(e.n, item), 0);
        ASSERT_EQ(item->get_caption_type(), CAPTION_TYPE_ELLIPSE) << e.n;
        double a = 0, b = 0;
        static_cast<caption_ellipse_class&>(*item).get_semi_axes(a, b);
        EXPECT_NEAR(a, e.a, 1e-6) << e.n;
        EXPECT_NEAR(b, e.b, 1e-6) << e.n;
    }
    norva_ref_ptr<base_caption_item_class> item;
    ASSERT_EQ(pixel->get_caption(1, item), 0);
    ASSERT_EQ(item->get_caption_type(), CAPTION_TYPE_POLYLINE);
    EXPECT_EQ(static_cast<caption_polyline_class&>(*item).get_num_points(), 3);

    // Without annotations the getters say so.
    norva_ref_ptr<gspss_class> plain = loaded({});
    EXPECT_EQ(plain->get_pixel_captions(pixel, k_image_uid, 1), -1);
}

TEST_F(GspssTest, drawn_polylines_are_pillows_strokes_of_the_same_points) {
    // Pillow draws the reference picture, so the test cannot run without it.
    RQ_REQUIRE_TOOL(rq_run("/usr/bin/python3 -c 'import PIL' 2>/dev/null") == 0, "/usr/bin/python3 with Pillow");
    const char* source = std::getenv("RQ_TEST_SOURCE_DIR");
    ASSERT_TRUE(source);
    // An open zigzag and a closed quadrilateral, in image pixels.
    const char* const lines[] = {"20\\30\\150\\60\\40\\170\\180\\190", "60\\20\\190\\40\\170\\120\\60\\20"};
    // The same points as in lines, one stroke per row, for the reference script. Change both
    // together, or the pictures will differ.
    const char* const strokes = "20,30 150,60 40,170 180,190\n60,20 190,40 170,120 60,20\n";
    std::vector<std::string> edits = {ins("(0070,0001)[0].(0070,0002)", "L")};
    for (int i = 0; i < 2; ++i) {
        const std::string o = "(0070,0001)[0].(0070,0009)[" + std::to_string(i) + "].";
        for (const std::string& e : {ins(o + "(0070,0005)", "PIXEL"), ins(o + "(0070,0020)", "2"),
                                     ins(o + "(0070,0021)", "4"), ins(o + "(0070,0022)", lines[i]),
                                     ins(o + "(0070,0023)", "POLYLINE"), ins(o + "(0070,0024)", "N")})
            edits.push_back(e);
    }
    norva_ref_ptr<gspss_class> s = loaded(edits, false);
    ASSERT_TRUE(s);
    norva_ref_ptr<caption_class> list;
    ASSERT_EQ(s->get_pixel_captions(list, k_image_uid, 1), 0);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->get_number_of_captions(), 2);

    using namespace port::win;
    port::test::recording_dc canvas(200, 200, RGB(0, 0, 0));
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
    // As large as the canvas and starting at 0,0, so that image pixels and canvas pixels have the
    // same coordinates.
    const region_rect rect(200, 200, 0, 0);
    // Left zeroed: the list holds polylines only, so no text needs measuring.
    TEXTMETRIC tm{};
    list->setup_and_draw_caption(0, 0, 1, 1, &rect, &rect, 1, canvas.dc(), tm, 0, 200, 200, CAPTION_STYLE_PLAIN, pen,
                                 nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 CAPTION_DRAW_ALL, -1);
    // Only after drawing, since the captions use the pen until then.
    DeleteObject(pen);
    // Kept for a look when RQ_TEST_PICTURES names a folder.
    const char* keep = std::getenv("RQ_TEST_PICTURES");
    const std::string base = keep ? std::string(keep) + "/state_polylines" : f.make("") + ".polylines";
    ASSERT_TRUE(canvas.grab().write_png(base + ".png"));
    ASSERT_TRUE(rq_write_file(base + ".strokes", strokes));
    // No masks are needed here, but the script is given the path of such a file, so an empty one
    // is written.
    ASSERT_TRUE(rq_write_file(base + ".masks", ""));
    std::string out;
    // The script gets the drawn picture, the strokes, the masks and a path for its reference. Its
    // exit status decides the test, and its output is shown on failure.
    EXPECT_EQ(rq_run("/usr/bin/python3 '" + std::string(source) + "/tests/markup/captions/stroke_reference.py' '" +
                         base + ".png' '" + base + ".strokes' '" + base + ".masks' '" + base + ".reference.png' 2>&1",
                     &out),
              0)
        << out;
}
