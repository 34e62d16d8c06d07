// Subtraction of the cells of a multi-frame angiography run (the series'
// records from the mask subtraction module, the subtracted pixels against
// the formula computed here from the stored frames, the attributes switched
// and restored) and the ECG curves read from a header's Curve module.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "display/views/view_controllers.h"
#include "display/widgets/widget_series.h"
#include "tests/display/widgets/cell_setup_fixture.h"

namespace cell_test {
namespace {

// Items in the header count frames from 1, while the records and the arrays here count from 0, so
// frame 30 of an item is index 29.
const int32_t k_frames = 30;

// A disc of radius 6 moving a pixel a frame to the right over a ramp; 10
// bits stored.
int32_t disc(int32_t x, int32_t y, int32_t f) {
    // The centre in frame f is (12 + f, 24). On a 64 by 48 frame the largest possible value is 100
    // + 189 + 94 + 500 = 883, which stays below the 10-bit limit of 1023.
    const int32_t dx = x - (12 + f), dy = y - 24;
    return 100 + x * 3 + y * 2 + (dx * dx + dy * dy <= 36 ? 500 : 0);
}

// The window of 1023 around 511 spans the whole 10-bit range. The extra text is added to the
// header, which is how each test passes in its mask subtraction items.
image_values run_values(const std::string& extra, int32_t frames = k_frames) {
    image_values s;
    s.bits_stored = 10;
    s.frames = frames;
    s.modality = "XA";
    s.sop = "1.2.840.10008.5.1.4.1.1.12.1";
    s.window_centre = "511";
    s.window_width = "1023";
    s.intercept.clear();
    s.spacing.clear();
    s.shape = disc;
    s.extra = extra;
    return s;
}

// One item of a Mask Subtraction Sequence; an empty shift leaves it out.
std::string mask_item(const std::string& operation, const std::string& range, const std::string& mask,
                      const std::string& shift = std::string()) {
    // The text is in the dump format that dump2dcm reads, where a backslash parts the values of
    // one element. Range and mask are frame numbers counted from 1, and the shift is given as row
    // then column.
    return "(fffe,e000) na (Item)\n(0028,6101) CS [" + operation + "]\n(0028,6102) US " + range +
           "\n(0028,6110) US " + mask + "\n" + (shift.empty() ? "" : "(0028,6114) FL " + shift + "\n") +
           "(fffe,e00d) na (ItemDelimitationItem)\n";
}
std::string mask_sequence(const std::string& items) {
    return "(0028,6100) SQ (Sequence)\n" + items + "(fffe,e0dd) na (SequenceDelimitationItem)\n";
}

// A series of the frames of one multi-frame file, each frame an image of
// its own sharing the first one's information.
struct run_model {
    // These references keep the tree rows and displayables alive while a cell works on them. The
    // two vectors run in step: entry f of shown belongs to entry f of frames.
    patient_tree_ref patient;
    study_tree_ref study;
    series_tree_ref series;
    std::vector<image_tree_ref> frames;
    std::vector<norva_ref_ptr<displayable_image_class>> shown;

    run_model(const std::string& path, const image_values& s, int32_t object_ref) {
        qdz_object_class patient_row, study_row, series_row, image_row;
        series_row.set_attribute(wk::series.modality, s.modality.c_str());
        image_row.set_attribute(wk::object.sop_class_uid, s.sop.c_str());
        image_row.set_attribute(wk::object.object_ref, static_cast<long>(object_ref));
        image_row.set_attribute(wk::object_detail.bits_allocated, 16L);
        image_row.set_attribute(wk::object_detail.bits_stored, static_cast<long>(s.bits_stored));
        image_row.set_attribute(wk::object_detail.columns, static_cast<long>(s.columns));
        image_row.set_attribute(wk::object_detail.rows, static_cast<long>(s.rows));
        patient = new patient_tree_class(patient_row);
        study = new study_tree_class(study_row);
        series = new series_tree_class(series_row);
        // Marks the series as a multi-frame run; its children are then single frames of one file,
        // told apart by their frame number and not by their path.
        series->set_multiframe(1);
        patient->add_study_to_head(study);
        study->add_series_to_tail(series);
        for (int32_t f = 0; f < s.frames; ++f) {
            image_tree_ref image(new image_tree_class(image_row));
            // Just the first frame is given the paths. The others take over its shared
            // information, so one header read through frame 0 serves the whole run. Frame 0 is
            // already in the vector when f reaches 1, since it is pushed at the end of the first
            // pass.
            if (f == 0)
                image->get_shared_info()->set_paths(path.c_str(), path.c_str(), 0);
            else
                image->set_shared_info(frames[0]->get_shared_info());
            image->set_is_frame(1);
            image->set_frame_number(f);
            series->add_child_to_tail(image);
            shown.emplace_back(new displayable_image_class(0));
            image->add_displayable(shown.back());
            frames.push_back(image);
        }
    }
    // The mask frame of each frame's record: -2 without a record, -1 for a
    // record without mask.
    std::vector<int32_t> masks() const {
        // Keeps a missing record and a record without a mask apart, because the set-up leaves the
        // first for an operation it does not implement and the second after an error.
        std::vector<int32_t> out;
        for (const image_tree_ref& f : frames) {
            const norva_ref_ptr<dsa_info_class>& r = f->get_dsa_info();
            const image_tree_ref mask = r ? r->get_mask_image<image_tree_class>() : image_tree_ref();
            out.push_back(!r ? -2 : mask ? mask->get_frame_number() : -1);
        }
        return out;
    }
};

class cell_dsa_test : public cell_setup_test {
protected:
    // The switch is a global, so it is turned off here even when an assertion ended the test
    // early; otherwise the next test would start with subtraction on.
    void TearDown() override {
        dsa_enabled = 0;
        cell_setup_test::TearDown();
    }

    // A cell showing frame f of the run, its series cell viewing the run.
    void make_run_cell(run_model& m, int32_t f) {
        // A test may call this several times. The previous image widget is destroyed before its
        // reference is replaced below.
        if (cell_) cell_->destroy_image_widget();
        screen_layout_ref l = widget_test::layout({1, 1, 1, 1, 1, 1});
        study_widget_ = new widget_study_class(l, 0, 0, 200, 160);
        widget_series_ref series(new widget_series_class(l, 0, 0, 200, 160));
        cell_ = new widget_image_class(l, 0, 0, 200, 160);
        study_widget_->add_series_widget(series);
        series->add_image_widget(cell_);
        // The view over the run's series is in place before the cell is created and given its
        // image, so the cell can reach the sibling frames that hold its mask.
        series->set_series_view(series_view_ref(new series_view_controller_class(m.series)));
        study_widget_->set_associated_study(m.study);
        ASSERT_EQ(cell_->create_image_widget(display_->window(), 1), 0);
        cell_->set_associated_image(m.frames[f]);
    }
    // The frame and its displayable must carry the same index. The parameters hold the current
    // cell, so they are built anew after each call of make_run_cell.
    std::unique_ptr<image_fetch_parameters> run_params(const run_model& m, int32_t f) {
        std::unique_ptr<image_fetch_parameters> p(new image_fetch_parameters(
            server_.get(), m.frames[f], -1, -1, m.shown[f], nullptr, 1, 0, norva_ref_ptr<norva_file_opener_class>(),
            2, norva_ref_ptr<shown_markup_filter_base_class>(), norva_string_class("tester"), 0, 1, 0, 0, 1.0f,
            1.0f, 0, 0, 0, 0));
        p->cell = cell_;
        // Goes with shown_frame, which accepts just a 64 by 48 frame although the cell measures
        // 200 by 160.
        p->natural_size = 1;
        return p;
    }
    // The stored-size frame the cell's canvas holds.
    std::vector<int32_t> shown_frame() {
        norva_ref_ptr<base_memory_class> buffer;
        norva_ref_ptr<pixel_info_class> layout;
        norva_ref_ptr<presentation_lut_class> presentation;
        int32_t index = 0;
        std::vector<int32_t> out;
        // On failure the caller gets an empty vector, so it has to check the size before indexing.
        if (cell_->canvas_of()->canvas_get_pixel_data(buffer, layout, presentation, index) != 0 || !buffer ||
            !layout || layout->width != 64 || layout->height != 48) {
            ADD_FAILURE() << "no stored-size frame on the canvas";
            return out;
        }
        // The buffer may hold several frames, and index says which one the canvas shows. The
        // offset counts 16-bit values: index 2 starts at 2 * 64 * 48 = 6144.
        const uint16_t* p = reinterpret_cast<const uint16_t*>(buffer->data()) + static_cast<size_t>(index) * 64 * 48;
        out.assign(p, p + 64 * 48);
        return out;
    }
};

// The records each set-up gives the frames, by the module's items.
TEST_P(cell_dsa_test, the_series_records_follow_the_mask_subtraction_module) {
    // Expected mask frames, counted from 0, in the coding of masks(). Without a sequence, frame 0
    // is the mask of the whole run.
    std::vector<int32_t> default_masks(k_frames, 0), two(k_frames), tail_out(k_frames), none(k_frames, -1),
        unset(k_frames, -2);
    for (int32_t f = 0; f < k_frames; ++f) {
        // Item range 16 to 30 with mask 16 becomes indexes 15 to 29 with mask 15, so frame 15 is
        // its own mask.
        two[f] = f < 15 ? 0 : 15;
        // The second item ends at frame 25, index 24. Indexes 25 to 29 still get a record, but one
        // without a mask.
        tail_out[f] = f < 15 ? 0 : f < 25 ? 15 : -1;
    }
    // The line is the log text that follows the method's name, or null where none is checked.
    // Positions in it count from 0: a range of 10 to 5 is logged as 9 and 4, mask frame 0 as -1,
    // and a range end of 40 as 39. In these three error cases no frame keeps a mask, not even
    // those inside the run.
    const struct {
        const char* what;
        std::string extra;
        int result;
        const char* line;
        std::vector<int32_t> masks;
    } cases[] = {
        {"no sequence", "", 0, nullptr, default_masks},
        {"two items", mask_sequence(mask_item("AVG_SUB", "1\\15", "1") + mask_item("AVG_SUB", "16\\30", "16", "1\\-2")),
         0, nullptr, two},
        {"range 10 to 5", mask_sequence(mask_item("AVG_SUB", "10\\5", "1")), -1,
         ": ERROR: applicable frame range start = 9, applicable frame range end = 4", none},
        {"mask frame 0", mask_sequence(mask_item("AVG_SUB", "1\\30", "0")), -1,
         ": could not find mask image at position '-1'", none},
        {"TID", mask_sequence(mask_item("TID", "1\\30", "1")), 0,
         ": DSA with mask_operation = TID is not implemented yet", unset},
        {"frames 26 to 30 left out",
         mask_sequence(mask_item("AVG_SUB", "1\\15", "1") + mask_item("AVG_SUB", "16\\25", "16", "1\\-2")), 0,
         nullptr, tail_out},
        {"range past the run", mask_sequence(mask_item("AVG_SUB", "20\\40", "1")), -1,
         ": could not find image at position '39'", none},
    };
    // The file name uses the number before the increment and the object reference the one after
    // it, so the first case has run9100 and 9101, and no two cases share either.
    int32_t ref = 9100;
    for (const auto& c : cases) {
        const image_values s = run_values(c.extra);
        const std::string path = write_image(dir_.path(), "run" + std::to_string(ref), s);
        run_model m(path, s, ++ref);
        // The items are in the file's header, and the set-up is called directly here, so the
        // header is read into the shared information first.
        ASSERT_EQ(m.frames[0]->get_shared_info()->read_header_at_known_path(&db_, 1, nullptr), 0) << c.what;
        make_run_cell(m, 3);
        rq_log_capture cap;
        EXPECT_EQ(widget().set_up_dsa_info_for_series(*run_params(m, 3)), c.result) << c.what;
        if (c.line)
            EXPECT_TRUE(cap.contains(std::string("display_image_widget_class::set_up_dsa_info_for_series") + c.line))
                << c.what;
        EXPECT_EQ(m.masks(), c.masks) << c.what;
        // Wrapped in a string so that the text is compared and not the pointer.
        if (std::string(c.what) == "two items") {
            double column = 0, row = 0;
            // Frame 20 falls under the second item. Its shift 1\-2 is stored row first, while the
            // call hands back the column first.
            m.frames[20]->get_dsa_info()->get_pixel_shift(column, row);
            EXPECT_EQ(row, 1.0);
            EXPECT_EQ(column, -2.0);
            // One record, subtracted and plain attributes per range.
            EXPECT_EQ(m.frames[15]->get_dsa_info(), m.frames[29]->get_dsa_info());
            EXPECT_EQ(m.frames[15]->get_plain_attributes(), m.frames[29]->get_plain_attributes());
            // Frames 14 and 15 sit on either side of the border between the items, so their
            // subtracted attributes must be separate objects.
            EXPECT_NE(m.frames[15]->get_dsa_attributes(), m.frames[14]->get_dsa_attributes());
            EXPECT_NE(m.frames[15]->get_dsa_attributes(), m.frames[15]->get_plain_attributes());
        }
    }
}

// Each subtracted frame against (c + k (M - m)) / (1 + k), k 1 and M 1023,
// of the stored frames, the mask moved by the item's whole-pixel shift; a
// frame outside every range shown as stored; switched off, the frames and
// attributes are the plain ones again.
TEST_P(cell_dsa_test, subtracted_cells_equal_the_formula_over_the_stored_frames) {
    // Indexes 0 to 14 use mask 0 without a shift, 15 to 24 use mask 15 with one, and 25 to 29 are
    // in no range.
    const image_values s = run_values(
        mask_sequence(mask_item("AVG_SUB", "1\\15", "1") + mask_item("AVG_SUB", "16\\25", "16", "1\\-2")));
    const std::string path = write_image(dir_.path(), "subtracted", s);
    run_model m(path, s, 9201);
    // The window the archive's rows give each image.
    for (const image_tree_ref& f : m.frames)
        f->set_displayable_image_attributes(
            new displayable_image_attributes(1023, 511, 1023, 511, -1.0f, -1.0f, 0, 0));
    dsa_enabled = 1;
    norva_ref_ptr<is_subtract_frame_class> kept;
    // Frame 0 is its own mask, 7 has an unshifted mask, 20 a shifted one, and 27 none.
    for (int32_t f : {0, 7, 20, 27}) {
        make_run_cell(m, f);
        rq_log_capture cap;
        ASSERT_EQ(widget().setup_widget(*run_params(m, f)), 0) << f;
        const std::vector<int32_t> shown = shown_frame();
        ASSERT_EQ(shown.size(), 64u * 48u) << f;
        // A shift moves content to lower rows and columns for positive
        // row and negative column values; the last rows and columns it
        // cannot fill (the shift and one more) keep theirs and are left
        // out.
        const int32_t mask = f < 15 ? 0 : 15, dy = f < 15 ? 0 : 1, dx = f < 15 ? 0 : 2;
        int worst = 0;
        // The limits leave out what the shift cannot fill: 48 - 1 - 1 = 46 rows and 64 - 2 - 1 =
        // 61 columns. The same limits are used for the frames without a shift.
        for (int32_t y = 0; y < 46; ++y)
            for (int32_t x = 0; x < 61; ++x) {
                const int32_t c = disc(x, y, f);
                // For frame 20 at (32, 24), the disc's centre, c is 744. The mask pixel is (34,
                // 25) of frame 15, outside that frame's disc, with the value 252, so the result is
                // (744 + 1023 - 252) / 2 = 757.
                const int32_t expected = f >= 25 ? c : (c + 1023 - disc(x + dx, y + dy, mask)) / 2;
                worst = std::max(worst, std::abs(shown[static_cast<size_t>(y) * 64 + x] - expected));
            }
        // One grey level of difference is allowed, since the expected value is cut to a whole
        // number and the code under test may round differently.
        EXPECT_LE(worst, 1) << "frame " << f;
        // Frame 0 minus itself leaves 1023 / 2 = 511 even at the disc's centre, so the disc has
        // vanished.
        if (f == 0) EXPECT_EQ(shown[24 * 64 + 12], 511);
        // A frame without a mask is logged but is no failure: setup_widget still returned 0 and
        // the stored pixels were shown. It has no subtracted attributes to compare, hence the
        // early continue.
        if (f >= 25) {
            EXPECT_TRUE(cap.contains("display_image_widget_class::perform_dsa: something is wrong with the mask frame"))
                << f;
            continue;
        }
        if (!kept) kept = widget().get_subtract_frame();
        EXPECT_TRUE(kept);
        EXPECT_EQ(m.frames[f]->get_displayable_image_attributes(), m.frames[f]->get_dsa_attributes()) << f;
    }
    // Every cell made its own object; the one cell kept it through a second
    // subtraction.
    make_run_cell(m, 7);
    ASSERT_EQ(widget().setup_widget(*run_params(m, 7)), 0);
    // Held in a reference of its own, so the object stays alive through the next set-up, and an
    // equal pointer afterwards means the same object and not a new one at a reused address.
    const norva_ref_ptr<is_subtract_frame_class> first = widget().get_subtract_frame();
    ASSERT_EQ(widget().setup_widget(*run_params(m, 7)), 0);
    EXPECT_EQ(widget().get_subtract_frame(), first);

    // Setting up frame 7 alone must put back the plain attributes of frames 0, 7 and 20, as the
    // loop at the end checks.
    dsa_enabled = 0;
    ASSERT_EQ(widget().setup_widget(*run_params(m, 7)), 0);
    const std::vector<int32_t> plain = shown_frame();
    ASSERT_EQ(plain.size(), 64u * 48u);
    // The disc's centre in frame 7 is x = 12 + 7 = 19. Its stored value is 705, where the
    // subtracted one would be 761, so a frame left subtracted is noticed.
    EXPECT_EQ(plain[24 * 64 + 19], disc(19, 24, 7));
    // A point on the bare ramp: 230 as stored, but 511 when subtracted, because the ramp is the
    // same in frame and mask.
    EXPECT_EQ(plain[5 * 64 + 40], disc(40, 5, 7));
    for (int32_t f : {0, 7, 20})
        EXPECT_EQ(m.frames[f]->get_displayable_image_attributes(), m.frames[f]->get_plain_attributes()) << f;
}

// Switched off before any plain attributes were valid, the current ones
// are kept as the plain ones.
TEST_P(cell_dsa_test, switching_off_without_valid_plain_attributes_keeps_the_current_ones) {
    const image_values s = run_values("", 4);
    const std::string path = write_image(dir_.path(), "invalid", s);
    run_model m(path, s, 9301);
    ASSERT_EQ(m.frames[0]->get_shared_info()->read_header_at_known_path(&db_, 1, nullptr), 0);
    make_run_cell(m, 1);
    // Gives the frames their records, with frame 0 as the default mask, before perform_dsa is
    // called on its own below.
    ASSERT_EQ(widget().set_up_dsa_info_for_series(*run_params(m, 1)), 0);
    // One object with -1 for both windows stands in every frame, so the pointer comparison at the
    // end can tell whether it was replaced.
    const norva_ref_ptr<displayable_image_attributes> invalid(
        new displayable_image_attributes(-1, -1, -1, -1, -1.0f, -1.0f, 0, 0));
    for (const image_tree_ref& f : m.frames) f->set_plain_attributes(invalid);
    const norva_ref_ptr<displayable_image_attributes> current = m.frames[2]->get_displayable_image_attributes();
    norva_ref_ptr<pixel_info_class> layout;
    norva_ref_ptr<base_memory_class> buffer;
    int32_t index = 0;
    // Frame 1 is passed in but frame 2 is examined, which shows that the switch back covers the
    // other frames of the series too. Layout and buffer are still null, and the call returns 0 all
    // the same.
    EXPECT_EQ(widget().perform_dsa(*m.frames[1], *run_params(m, 1), layout, buffer, index), 0);
    EXPECT_EQ(m.frames[2]->get_displayable_image_attributes(), current);
    ASSERT_TRUE(m.frames[2]->get_plain_attributes());
    EXPECT_NE(m.frames[2]->get_plain_attributes(), invalid);
    // The plain attributes must be a separate object, so that a later change to the current ones
    // does not alter the kept ones.
    EXPECT_NE(m.frames[2]->get_plain_attributes(), current);
}

// Each parameterized test runs once per database name. The curve test below uses no database and
// is a plain test.
INSTANTIATE_TEST_SUITE_P(Databases, cell_dsa_test, ::testing::Values("sqlite", "pg"));

// The curves of a header's Curve module, as its elements say.
TEST(cell_ecg_curves, the_curves_follow_the_curve_module) {
    widget_test::load_dictionary();
    RQ_REQUIRE_COMMANDS("dump2dcm");
    rq_temp_dir dir;
    std::vector<uint16_t> thousand, two_thousand;
    // The values wrap at 4096 and so stay within 12 bits; a step of 7 makes neighbours differ,
    // which exposes a swapped or skipped value.
    for (int32_t i = 0; i < 2000; ++i) two_thousand.push_back(static_cast<uint16_t>(i * 7 % 4096));
    thousand.assign(two_thousand.begin(), two_thousand.begin() + 1000);
    std::vector<float> evens, odds, values, by_two, by_three;
    for (int32_t i = 0; i < 1000; ++i) {
        // Stored curves are interleaved point by point: with two of them, value 2i belongs to the
        // first and value 2i + 1 to the second.
        evens.push_back(two_thousand[2 * i]);
        odds.push_back(two_thousand[2 * i + 1]);
        values.push_back(thousand[i]);
        by_two.push_back(2.0f * i);
        // A computed curve is start + step * i, here 5, 8, 11 and so on up to 3002.
        by_three.push_back(5.0f + 3.0f * i);
    }
    // One descriptor value for each of 300 dimensions, a zero marking a computed curve. With 60000
    // points each that asks for 18,000,000 values while the file stores none, and the reader has
    // to refuse.
    std::string zeros = "0";
    for (int i = 1; i < 300; ++i) zeros += "\\0";
    const struct {
        const char* what;
        std::string type;
        int32_t dimensions, points;
        std::vector<uint16_t> data;
        std::string lines;
        int result;
        std::vector<std::vector<float>> curves;  // empty: none kept
    } cases[] = {
        {"all stored", "ECG", 2, 1000, two_thousand, "", 0, {evens, odds}},
        {"first computed", "ECG", 2, 1000, thousand,
         "(5000,0110) US 0\\1\n(5000,0112) US 0\\0\n(5000,0114) US 2\\0\n", 0, {by_two, values}},
        {"second computed", "ECG", 2, 1000, thousand,
         "(5000,0110) US 1\\0\n(5000,0112) US 0\\5\n(5000,0114) US 0\\3\n", 0, {values, by_three}},
        {"one value short", "ECG", 2, 1000, std::vector<uint16_t>(thousand.begin(), thousand.end() - 1),
         "(5000,0110) US 0\\1\n(5000,0112) US 0\\0\n(5000,0114) US 2\\0\n", -1, {}},
        {"lower case, blank", "ecg ", 2, 3, {1, 2, 3, 4, 5, 6}, "", 0, {{1, 3, 5}, {2, 4, 6}}},
        {"not an ECG", "PRESSURE", 2, 3, {1, 2, 3, 4, 5, 6}, "", 0, {}},
        {"no counts: 2 curves of no points", "ECG", -1, -1, {}, "", 0, {{}, {}}},
        {"short descriptor counts as stored", "ECG", 2, 3, {1, 2, 3, 4, 5, 6},
         "(5000,0110) US 0\n(5000,0114) US 9\n", -1, {}},
        {"computed points past the bound", "ECG", 300, 60000, {},
         "(5000,0110) US " + zeros + "\n(5000,0114) US 1\n", -1, {}},
    };
    // The timing line on the audit stream.
    recording_hooks hooks;
    hooks.on = 1;
    // The hooks object is local and is handed over by address, so it is taken back at the end of
    // the test.
    set_display_image_widget_hooks(&hooks);
    int n = 0;
    for (const auto& c : cases) {
        image_values s;
        s.columns = 8;
        s.rows = 8;
        // Both calls must use the same number for a case, which is why n is raised in the second
        // one.
        s.extra = curve_lines(dir.path(), "curve" + std::to_string(n), c.type, c.dimensions, c.points, c.data,
                              c.lines);
        const std::string path = write_image(dir.path(), "curve" + std::to_string(n++), s);
        norva_ref_ptr<shared_info_class> shared(new shared_info_class(1));
        shared->set_paths(path.c_str(), path.c_str(), 0);
        ASSERT_EQ(shared->read_header_at_known_path(nullptr, 1, nullptr), 0) << c.what;
        display_image_widget_class widget;
        rq_log_capture cap;
        EXPECT_EQ(widget.read_ecg_graph(shared), c.result) << c.what;
        // The message appears exactly when the call fails. A curve of another type returns 0, logs
        // nothing and keeps no curves.
        EXPECT_EQ(cap.contains("display_image_widget_class::read_ecg_graph: graph data missing from dicom header"),
                  c.result != 0)
            << c.what;
        if (c.curves.empty()) {
            EXPECT_FALSE(shared->curves) << c.what;
            continue;
        }
        ASSERT_TRUE(shared->curves) << c.what;
        EXPECT_TRUE(cap.contains("display_image_widget_class::read_ecg_graph:(read ecg data from header): TIME "));
        EXPECT_EQ(shared->axis_units.c_str(), std::string("DPPS"));
        ASSERT_EQ(shared->curves->curves.size(), c.curves.size()) << c.what;
        for (size_t k = 0; k < c.curves.size(); ++k) {
            const shared_curve_class& got = *shared->curves->curves[k];
            // Exact comparison is sound here: the values are whole numbers of at most 4095, which
            // a float holds without rounding.
            EXPECT_EQ(std::vector<float>(got.data(), got.data() + got.size()), c.curves[k]) << c.what << " " << k;
        }
        // A second call reads nothing.
        const norva_ref_ptr<shared_curve_list_class> before = shared->curves;
        // A fresh capture is needed, because the first one already contains the timing line whose
        // absence is checked here.
        rq_log_capture again;
        EXPECT_EQ(widget.read_ecg_graph(shared), 0);
        EXPECT_EQ(shared->curves, before);
        EXPECT_FALSE(again.contains("read ecg data from header"));
    }
    set_display_image_widget_hooks(nullptr);
}

}  // namespace
}  // namespace cell_test
