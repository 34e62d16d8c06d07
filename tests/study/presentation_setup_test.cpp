// An image node's presentation set-up on both databases, over headers and
// pixels dump2dcm writes: the record from the header or the set's template,
// the order of the windows (user, archive, header), the frame-0 spread, the
// one-shot automatic window through a real image server, and the failures.
#include <cmath>
#include <string>
#include <vector>

#include "study/patient_tree.h"
#include "study/study_tree.h"
#include "tests/imaging/server/local_opener.h"
#include "tests/study/presentation_fixture.h"

namespace study_nodes {
namespace {
using namespace presentation_test;

// Runs setup_presentation on image nodes whose files are written on the fly, and checks which
// window ends up in the image's presentation record and in its displayable attributes. The fixture
// hangs each image under a series, a study and a patient, and puts a fake host into the study
// services so that the set-up finds its parameters, image server and screen formats there. The
// tests go from a first display through competing window sources to frames, the automatic window
// and failures. State carries over between set-ups of one image: pending fractions, the window
// mode and the record itself decide what the next call does.
const int32_t k_ae = 7;
const int32_t k_format = 3;

class PresentationSetupTest : public presentation_db_test {
protected:
    void SetUp() override {
        presentation_db_test::SetUp();
        // A skip or fatal failure in the base SetUp only leaves that function, so it has to be
        // checked here before parameters_ is used.
        if (IsSkipped() || HasFatalFailure()) return;
        host_.parameters = parameters_.get();
        host_.apply = 0;
        // The services keep a plain pointer to this member, so changes a test makes to host_
        // later, such as adding a server, reach the next set-up directly.
        study_get_services().presentation = &host_;
        opener_ = new local_opener_class(1);
        opener_->add_ae(k_ae, dir_.path());
        qdz_object_class study_row;
        study_row.set_attribute(wk::study.study_ref, 1L);
        study_row.set_attribute(wk::study.modality, "CT");
        // The body part is set on the study and the modality on both study and series; together
        // they show up as "CT/CHEST" when the host is asked for presets.
        study_row.set_attribute(wk::study.body_part, "CHEST");
        study_ = new study_tree_class(study_row);
        patient_ = new patient_tree_class;
        patient_->add_study_to_tail(study_);
        series_ = series("1");
        series_->set_attribute_by_name("series", "modality", "CT");
        study_->add_series_to_tail(series_);
    }
    void TearDown() override {
        // The nodes are dropped before the base class takes down the parameters and the database
        // they were set up with.
        series_.release();
        study_.release();
        patient_.release();
        presentation_db_test::TearDown();
    }

    // A 12-bit CT file whose pixels are their column numbers; its name.
    std::string make_file(const image_header& h, int32_t width = 8, int32_t height = 2) {
        const std::string n = "f" + std::to_string(counter_++);
        image_header with = h;
        // The size given here replaces the header's rows and columns, so the header always agrees
        // with the raw pixels written below.
        with.rows = height;
        with.columns = width;
        std::string raw;
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                // Each pixel takes two bytes, low byte first, matching the little-endian file
                // asked for with +te. Column 300 is 0x012C and is written as 2C 01.
                raw.push_back(static_cast<char>(x & 0xFF));
                raw.push_back(static_cast<char>(x >> 8));
            }
        rq_write_file(dir_.file(n + ".raw"), raw);
        rq_write_file(dir_.file(n + ".dump"), "(0008,0018) UI 1.2.3.4." + std::to_string(counter_) + "\n" +
                                                  with.lines() + "(7fe0,0010) OW =" + dir_.file(n + ".raw") + "\n");
        std::string out;
        EXPECT_EQ(rq_run("dump2dcm +te '" + dir_.file(n + ".dump") + "' '" + dir_.file(n) + "' 2>&1", &out), 0) << out;
        return n;
    }
    // An image of the series read from the file; archive window texts when given.
    image_tree_ref add_image(const std::string& file, const char* width = "", const char* centre = "") {
        qdz_object_class row;
        // Numbers follow the current child count, so the first image of a series is number 1, as
        // the log text in the first test expects.
        row.set_attribute(wk::object.image_number, std::to_string(series_->get_number_of_children() + 1).c_str());
        // Shares the counter with make_file, so references stay unique within a test even when
        // several images use one file.
        row.set_attribute(wk::object.object_ref, static_cast<long>(100 + counter_++));
        row.set_attribute(wk::object.norva_window_width, width);
        row.set_attribute(wk::object.norva_window_center, centre);
        row.set_attribute(wk::object_detail.bits_stored, 12L);
        image_tree_ref image(new image_tree_class(row));
        image->get_shared_info()->set_paths(dir_.file(file).c_str(), dir_.file(file).c_str(), 0);
        series_->add_image_to_tail(image);
        return image;
    }
    // Gives the image's own attributes and not a copy, so setting a value through it acts like a
    // user's change before the next set-up. The image must still have attributes, as the pointer
    // is followed unchecked.
    static displayable_image_attributes& values(const image_tree_ref& image) {
        return *image->get_displayable_image_attributes();
    }

    rq_temp_dir dir_;
    int counter_ = 0;
    fake_host host_;
    norva_ref_ptr<local_opener_class> opener_;
    norva_ref_ptr<patient_tree_class> patient_;
    study_tree_ref study_;
    series_tree_ref series_;
};

TEST_P(PresentationSetupTest, first_display_takes_the_header_window_and_the_set_shares_its_template) {
    image_tree_ref first = add_image(make_file(image_header()));
    // Copied from the first node instead of made by add_image, so that both images belong to one
    // set and can share the template kept in the shared info.
    image_tree_ref second(new image_tree_class(*first, 0));
    series_->add_image_to_tail(second);
    {
        rq_log_capture cap;
        ASSERT_EQ(first->setup_presentation(), 0);
        EXPECT_TRUE(rq_logged(cap, 'D', "setup_presentation: creating new presentation class for image number 1 "
                                        "(bits stored ) 12"));
    }
    const presentation_lut_class& record = *first->get_presentation_lut();
    EXPECT_EQ(record.window_width, 400);
    EXPECT_EQ(record.window_center, 40);
    EXPECT_EQ(record.rescale_intercept, -1024.0f);
    EXPECT_EQ(values(first).get_initial_window_width(), 400);
    EXPECT_EQ(values(first).get_window_center(), 40);
    float centre_fraction = 0, width_fraction = 0;
    // The expected fractions come from the record itself, which ties the attributes to the same
    // window without repeating the arithmetic.
    ASSERT_EQ(record.get_frac_wl(centre_fraction, width_fraction), 0);
    EXPECT_EQ(values(first).get_width_fraction(), width_fraction);
    EXPECT_EQ(values(first).get_centre_fraction(), centre_fraction);
    // The template is the very object the first image uses, while the initial record is an equal
    // but separate copy, so changing the window of one leaves the other as it was.
    EXPECT_EQ(first->get_shared_info()->presentation_template.get(), &record);
    ASSERT_TRUE(first->get_initial_presentation_lut());
    EXPECT_NE(first->get_initial_presentation_lut().get(), &record);
    EXPECT_TRUE(*first->get_initial_presentation_lut() == record);
    EXPECT_EQ(host_.asked, (std::vector<std::string>{"CT/CHEST"}));

    // The set's second image copies the template: no header work.
    rq_log_capture cap;
    ASSERT_EQ(second->setup_presentation(), 0);
    EXPECT_FALSE(cap.contains("creating new presentation class"));
    EXPECT_NE(second->get_presentation_lut().get(), &record);
    EXPECT_TRUE(*second->get_presentation_lut() == record);
    // The count is still 1: copying the template also spares the second image the question for
    // presets.
    EXPECT_EQ(host_.asked.size(), 1u);
}

TEST_P(PresentationSetupTest, user_fractions_beat_the_archive_which_beats_the_header) {
    const std::string file = make_file(image_header());
    image_tree_ref archived = add_image(file, "300", "30");
    ASSERT_EQ(archived->setup_presentation(), 0);
    EXPECT_EQ(archived->get_presentation_lut()->window_width, 300);
    EXPECT_EQ(archived->get_presentation_lut()->window_center, 30);
    EXPECT_EQ(values(archived).get_initial_window_width(), 300);

    // Fractions set before the first set-up: the record and the attributes
    // both take their window, and the flag is spent.
    image_tree_ref user = add_image(file, "300", "30");
    // The centre fraction comes first, then the width. Over the 4096 values of 12 bits, 0.5 gives
    // 2048, less the intercept's 1024 is a centre of 1024, and 0.25 gives a width of 1024.
    ASSERT_EQ(user->set_window_level_for_ratio_image(0.5f, 0.25f), 0);
    ASSERT_EQ(user->setup_presentation(), 0);
    // The reference stays good for the rest of the test because later set-ups change this record
    // in place.
    const presentation_lut_class& record = *user->get_presentation_lut();
    EXPECT_EQ(record.window_width, 1024);
    EXPECT_EQ(record.window_center, 1024);
    EXPECT_EQ(values(user).get_window_width(), 1024);
    EXPECT_EQ(values(user).get_window_center(), 1024);
    EXPECT_EQ(values(user).get_apply_fractions(), 0);
    // The initial window remains the archive's 300 even though the user's fractions decide what is
    // shown.
    EXPECT_EQ(values(user).get_initial_window_width(), 300);

    // Later set-ups: fractions again, then plain values, then none.
    ASSERT_EQ(user->set_window_level_for_ratio_image(0.25f, 0.1f), 0);
    // The plain width 5 must lose, as the new fractions are still pending: 0.1 of 4096 is 409.6,
    // rounded to 410.
    values(user).set_window_width(5);
    ASSERT_EQ(user->setup_presentation(), 0);
    EXPECT_EQ(values(user).get_window_width(), 410);
    EXPECT_EQ(record.window_width, 410);
    EXPECT_EQ(values(user).get_apply_fractions(), 0);
    // With the flag spent, the plain value counts again and reaches the record.
    values(user).set_window_width(222);
    ASSERT_EQ(user->setup_presentation(), 0);
    EXPECT_EQ(record.window_width, 222);
    // A negative width fraction means that there is no user window, so the set-up falls back to
    // the archive's 300 and 30, and the 222 is forgotten.
    values(user).set_width_fraction(-1.0f);
    ASSERT_EQ(user->setup_presentation(), 0);
    EXPECT_EQ(record.window_width, 300);
    EXPECT_EQ(record.window_center, 30);
}

TEST_P(PresentationSetupTest, frame_zero_spreads_its_window_over_the_series) {
    image_header h;
    // Empty texts are left out of the dump, so the header has no window tags at all.
    h.centre = h.width = "";
    const std::string file = make_file(h);
    std::vector<image_tree_ref> frames;
    for (int f = 0; f < 3; ++f) {
        frames.push_back(add_image(file));
        frames.back()->set_is_frame(1);
        frames.back()->set_frame_number(f);
    }
    // No window in the header: the site's first preset of the study's body part.
    ASSERT_EQ(frames[0]->setup_presentation(), 0);
    // Only frame 0 was set up, yet all three frames carry the window. What spreads is the
    // attributes; frame 1 still has no record of its own and needs its own set-up.
    for (const image_tree_ref& f : frames) {
        EXPECT_EQ(values(f).get_window_width(), 1500);
        EXPECT_EQ(values(f).get_window_center(), -600);
        EXPECT_EQ(values(f).get_initial_window_width(), 1500);
    }
    EXPECT_FALSE(frames[1]->get_presentation_lut());
}

TEST_P(PresentationSetupTest, the_automatic_window_comes_last_and_once) {
    // With 512 columns the pixel values run from 0 to 511, so the window expected for a region can
    // be read off its column range.
    const std::string file = make_file(image_header(), 512, 4);
    image_tree_ref image = add_image(file);
    ASSERT_EQ(image->setup_presentation(), 0);
    norva_ref_ptr<ip_image_server_class> server(new ip_image_server_class(45000000, 50, 1, 1, 1, 2, 2));
    server->set_kavro_client(opener_.get());
    host_.server = server.get();
    // The cell added below has k_format, which must be among the screen formats for the set-up to
    // find it.
    host_.formats = {k_format, 9};

    // Without a cell of the image on any screen: 1, the window as it was.
    ASSERT_EQ(image->set_window_level_and_region(40, 400, 480, 0, 100, 4, 1), 0);
    {
        rq_log_capture cap;
        EXPECT_EQ(image->setup_presentation(), 1);
        EXPECT_TRUE(rq_logged(cap, 'E', "setup_presentation: could not get a displayable using the current image"));
    }
    EXPECT_EQ(image->get_presentation_lut()->window_width, 400);
    // The mode is still 1, so the request is not lost: the next set-up tries again once a cell
    // exists.
    EXPECT_EQ(values(image).get_window_mode(), 1);

    norva_ref_ptr<displayable_image_class> cell(new displayable_image_class(k_format));
    cell->request = new ip_image_server_request_class(file.c_str(), file.c_str(), k_ae, 5, XDISPLAY_GRAYSCALE,
                                                      XDISPLAY_BEST_PLANAR_TYPE_FOR_DISPLAY, 0, nullptr, -1, -1, -1, -1,
                                                      -1, 8.0f, 0, 0, 0, 0, 3, 0, nullptr, "", 0, 0);
    image->add_displayable(cell);
    // The pixels must be loaded before the set-up, which takes its window from the image behind
    // the cell's request.
    ASSERT_EQ(server->fetch_now(cell->request.get()), 0);
    // A region running off the right edge is moved in: columns 412 to 511.
    const size_t undo_entries = undo.calls.size();
    ASSERT_EQ(image->setup_presentation(), 0);
    // The middle of columns 412 to 511 is about 461, and the intercept of -1024 brings it to -563.
    // The width is the spread of values there, about 100.
    EXPECT_NEAR(values(image).get_window_center(), 461 - 1024, 2);
    EXPECT_NEAR(values(image).get_window_width(), 100, 2);
    EXPECT_EQ(image->get_presentation_lut()->window_center, values(image).get_window_center());
    // Success sets the mode back to 0, which is why the width of 333 set below survives the next
    // set-up.
    EXPECT_EQ(values(image).get_window_mode(), 0);
    EXPECT_GT(undo.calls.size(), undo_entries);
    // Applied once: the next set-up keeps the user's window.
    values(image).set_window_width(333);
    ASSERT_EQ(image->setup_presentation(), 0);
    EXPECT_EQ(image->get_presentation_lut()->window_width, 333);

    // An empty region is the whole image.
    ASSERT_EQ(image->set_window_level_and_region(40, 400, 0, 0, 0, 0, 1), 0);
    ASSERT_EQ(image->setup_presentation(), 0);
    // All columns now count: the middle of 0 to 511 is about 255, or -769 after the intercept, and
    // the width is about 511.
    EXPECT_NEAR(values(image).get_window_center(), 255 - 1024, 2);
    EXPECT_NEAR(values(image).get_window_width(), 511, 3);
}

TEST_P(PresentationSetupTest, failures_leave_no_record_and_stages_are_taken_over) {
    image_tree_ref missing = add_image("absent");
    {
        rq_log_capture cap;
        EXPECT_EQ(missing->setup_presentation(), -1);
        EXPECT_TRUE(rq_logged(cap, 'E', "setup_presentation: could not read image header"));
    }
    EXPECT_FALSE(missing->get_presentation_lut());

    // This image is never added to a series, so the set-up stops at the missing parent.
    image_tree_ref lone = image("9");
    {
        rq_log_capture cap;
        EXPECT_EQ(lone->setup_presentation(), -1);
        EXPECT_TRUE(rq_logged(cap, 'E', "setup_presentation: could not get parent series"));
    }
    image_tree_ref bare = add_image(make_file(image_header()));
    bare->set_displayable_image_attributes(nullptr);
    {
        rq_log_capture cap;
        EXPECT_EQ(bare->setup_presentation(), -1);
        EXPECT_TRUE(rq_logged(cap, 'E', "the associated displayable_image_attributes to the current image is NULL"));
    }

    // The lookup graph's curve and an equalisation histogram go into the record.
    image_tree_ref image = add_image(make_file(image_header()));
    norva_ref_ptr<dicom_presentation_lut_class> curve(new dicom_presentation_lut_class(255.0, 255.0));
    image->set_user_presentation_lut(curve);
    norva_ref_ptr<histogram_class> histogram(new histogram_class);
    ASSERT_EQ(histogram->initialize(0, 3, 4), 0);
    for (int i = 0; i < 4; ++i) histogram->get_addr_hist()[i] = 10 + i;
    // The region of 2 by 23 holds 46 pixels, the sum of the four bins 10, 11, 12 and 13.
    histogram->set_region(0, 0, 2, 23);
    image->set_histogram_equalization(histogram);
    values(image).set_inverted(1);
    ASSERT_EQ(image->setup_presentation(), 0);
    // The record takes over the same curve object and the image's own slot is emptied, so the
    // curve has one place to live after the set-up.
    EXPECT_EQ(image->get_presentation_lut()->presentation_lut.get(), curve.get());
    EXPECT_FALSE(image->get_user_presentation_lut());
    EXPECT_TRUE(image->get_presentation_lut()->equalization_lut);
    EXPECT_EQ(image->get_presentation_lut()->invert_on_output, 1);
    // An empty histogram cannot be equalised.
    image->set_histogram_equalization(new histogram_class);
    rq_log_capture cap;
    EXPECT_EQ(image->setup_presentation(), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "setup_presentation: could not create lut"));
}

INSTANTIATE_TEST_SUITE_P(Databases, PresentationSetupTest, ::testing::Values("sqlite", "pg"));

}  // namespace
}  // namespace study_nodes
