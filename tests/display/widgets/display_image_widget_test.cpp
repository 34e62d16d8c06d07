// An image cell's markup recalculated on a full-size frame: CT and MR frames
// that img2dcm makes from a bitmap and dcmodify turns into 12-bit images
// (intercept -1024, signed or not, several frames, big-endian after
// dcmconv), read through the image server; one fetch at the highest priority
// for all region captions, none for lines and texts nor when the filter
// shows nothing, the CT flag by the SOP class, the frame of the full-size
// request's own buffer, and the failures that end the recalculation.
#include "display/widgets/display_image_widget.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "archive/qdz_attribute.h"
#include "fuzz/study_fuzz_dictionary.h"
#include "imaging/server/is_request_list.h"
#include "markup/captions/caption_caliper.h"
#include "markup/captions/caption_ellipse.h"
#include "markup/captions/caption_freeform.h"
#include "markup/captions/caption_rectangle.h"
#include "markup/captions/caption_text.h"
#include "study/study_tree.h"
#include "tests/support/log_capture.h"
#include "tests/support/require_tool.h"

namespace {

namespace wk = qdz_well_known;

const char k_ct[] = "1.2.840.10008.5.1.4.1.1.2";
const char k_mr[] = "1.2.840.10008.5.1.4.1.1.4";
const int32_t k_width = 16, k_height = 12;

// Stored value of pixel (x, y) of frame f: 1024 + 100 f + x, less 1100 for
// the signed frames, so that their values run below zero.
int32_t stored(int32_t x, int32_t f, bool is_signed) { return 1024 + 100 * f + x - (is_signed ? 1100 : 0); }

class DisplayImageWidgetTest : public ::testing::Test {
protected:
    void SetUp() override {
        RQ_REQUIRE_COMMANDS("img2dcm", "dcmodify", "dcmconv");
        static const bool loaded = rq_fuzz_load_image_dictionary();
        ASSERT_TRUE(loaded);
        server_ = new ip_image_server_class(45000000, 50, 1, 1, 1, 2, 2);
    }

    // An 8-bit bitmap made into a DICOM file by img2dcm, then given the
    // image's class, 12 bits in 16, the rescale and frames of stored() by
    // dcmodify, and big-endian by dcmconv when asked.
    std::string make_image(const std::string& name, const char* sop, int32_t frames, bool is_signed, bool big_endian) {
        const std::string bmp = dir_.file(name + ".bmp"), raw = dir_.file(name + ".raw");
        std::string path = dir_.file(name + ".dcm");
        // A 16 x 12 bitmap of 8-bit grey with its palette.
        std::string b = "BM";
        auto u32 = [&b](uint32_t v) {
            for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>(v >> (8 * i)));
        };
        auto u16 = [&b](uint16_t v) {
            b.push_back(static_cast<char>(v));
            b.push_back(static_cast<char>(v >> 8));
        };
        const uint32_t offset = 14 + 40 + 256 * 4, size = offset + k_width * k_height;
        u32(size);
        u32(0);
        u32(offset);
        u32(40);
        u32(k_width);
        u32(k_height);
        u16(1);
        u16(8);
        // No compression, the size left to the rows, 72 dots an inch, a
        // palette of 256 greys.
        for (uint32_t v : {0u, 0u, 2835u, 2835u, 256u, 0u}) u32(v);
        for (int i = 0; i < 256; ++i) u32(static_cast<uint32_t>(i * 0x010101));
        b.append(static_cast<size_t>(k_width) * k_height, '\x40');
        std::string words;
        for (int32_t f = 0; f < frames; ++f)
            for (int32_t y = 0; y < k_height; ++y)
                for (int32_t x = 0; x < k_width; ++x) {
                    const uint16_t v = static_cast<uint16_t>(stored(x, f, is_signed) & 0xFFFF);
                    words.push_back(static_cast<char>(v & 0xFF));
                    words.push_back(static_cast<char>(v >> 8));
                }
        EXPECT_TRUE(rq_write_file(bmp, b) && rq_write_file(raw, words));
        std::string out;
        EXPECT_EQ(rq_run("img2dcm -i BMP '" + bmp + "' '" + path + "' 2>&1", &out), 0) << out;
        const std::string modify =
            std::string("dcmodify -nb -m '(0008,0016)=") + sop +
            "' -i '(0008,0060)=" + (std::string(sop) == k_ct ? "CT" : "MR") +
            "' -m '(0028,0100)=16' -m '(0028,0101)=12' -m '(0028,0102)=11' -m '(0028,0103)=" + (is_signed ? "1" : "0") +
            "' -i '(0028,1052)=-1024' -i '(0028,1053)=1'" +
            (frames > 1 ? " -i '(0028,0008)=" + std::to_string(frames) + "'" : "") +
            " -e '(7fe0,0010)' -if '(7fe0,0010)=" + raw + "' '" + path + "' 2>&1";
        EXPECT_EQ(rq_run(modify, &out), 0) << out;
        if (big_endian) {
            const std::string swapped = dir_.file(name + "_be.dcm");
            EXPECT_EQ(rq_run("dcmconv +tb '" + path + "' '" + swapped + "' 2>&1", &out), 0) << out;
            path = swapped;
        }
        return path;
    }

    // The cell's request: the frame at half size, as a cell asks for it.
    norva_ref_ptr<ip_image_server_request_class> cell_request(const std::string& path, int32_t frame) {
        return new ip_image_server_request_class(
            path.c_str(), path.c_str(), 0, ++image_ref_, XDISPLAY_GRAYSCALE, XDISPLAY_BEST_PLANAR_TYPE_FOR_DISPLAY, 0,
            nullptr, k_width / 2, k_height / 2, -1, -1, -1, 8.0f, 0, 0, 0, 0, 3, frame, nullptr, "", 0, 0);
    }

    // An image of a series of a study, of the SOP class, with its
    // presentation record (rescale -1024, signedness) unless none.
    image_tree_ref image(const char* sop, bool is_signed, bool with_presentation = true) {
        qdz_object_class row;
        row.set_attribute(wk::object.sop_class_uid, sop);
        image_tree_ref i(new image_tree_class(row));
        qdz_object_class series_row, study_row;
        series_tree_ref series(new series_tree_class(series_row));
        study_ = new study_tree_class(study_row);
        study_->add_child_to_tail(series);
        series->add_child_to_tail(i);
        norva_ref_ptr<presentation_lut_class> record(new presentation_lut_class(12));
        record->rescale_intercept = -1024.0f;
        record->is_signed = is_signed ? 1 : 0;
        if (with_presentation)
            i->set_presentation_lut(record);
        else
            i->get_shared_info()->presentation_template = record;
        i->set_markup_list(new caption_class);
        return i;
    }

    static void add(const image_tree_ref& i, base_caption_item_class* item, int32_t needs) {
        item->set_needs_calculation(needs);
        i->get_markup_list()->add_a_caption(item, -1);
    }

    static caption_rectangle_class* rectangle() {
        caption_rectangle_class* r = new caption_rectangle_class();
        r->set_points(2, 2, 9, 7);
        r->set_statistics_valid(1);
        return r;
    }

    int32_t priority_seven_fetches() const {
        const norva_list_class* list = server_->request_lists()->get_list(IS_LIST_WITH_DATA, 7);
        return list ? list->count() : -1;
    }

    rq_temp_dir dir_;
    norva_ref_ptr<ip_image_server_class> server_;
    norva_ref_ptr<study_tree_class> study_;
    int32_t image_ref_ = 100;
    display_image_widget_class widget_;
};

TEST_F(DisplayImageWidgetTest, LinesAndTextsFetchNothingNorDoesAFilterThatShowsNothing) {
    const std::string path = make_image("ct", k_ct, 1, false, false);
    image_tree_ref i = image(k_ct, false);
    caption_text_class* text = new caption_text_class();
    text->set_text_and_position("note", 3, 3, CAPTION_POS_IMAGE_PIXELS, CAPTION_BOTTOM_LEFT);
    add(i, text, 0);
    caption_caliper_class* caliper = new caption_caliper_class();
    caliper->set_points(1, 1, 9, 9);
    add(i, caliper, 0);
    norva_ref_ptr<ip_image_server_request_class> request = cell_request(path, 0);
    shown_markup_filter_base_class all("doctor", MARKUP_SHOW_ALL);
    EXPECT_EQ(widget_.recalculate_markup_caption_list(i, request.get(), server_.get(), &all), 0);
    EXPECT_EQ(priority_seven_fetches(), 0);

    // A region waiting for pixels, but shown by no state: untouched.
    caption_rectangle_class* waiting = rectangle();
    add(i, waiting, 1);
    shown_markup_filter_base_class none("doctor", MARKUP_SHOW_NONE);
    EXPECT_EQ(widget_.recalculate_markup_caption_list(i, request.get(), server_.get(), &none), 0);
    EXPECT_EQ(priority_seven_fetches(), 0);
    EXPECT_EQ(waiting->get_needs_calculation(), 1);
    EXPECT_EQ(waiting->average, 0.0f);
}

TEST_F(DisplayImageWidgetTest, ThreeRegionsShareOneFullSizeFetchOfTheCellsFrame) {
    // Frame 2 of three: the full-size data holds it at its own place in the
    // buffer, whatever the cell's scaled buffer held.
    const std::string path = make_image("frames", k_ct, 3, false, false);
    image_tree_ref i = image(k_ct, false);
    caption_rectangle_class* r = rectangle();
    add(i, r, 1);
    caption_freeform_class* f = new caption_freeform_class();
    for (const caption_point_f& p : {caption_point_f{2, 2}, caption_point_f{9, 2}, caption_point_f{9, 7},
                                     caption_point_f{2, 7}, caption_point_f{2, 2}})
        f->add_point(p.x, p.y);
    add(i, f, 1);
    caption_ellipse_class* e = new caption_ellipse_class();
    e->set_points(5.5f, 5, 8.5f, 5, 5.5f, 7);
    e->set_scale(1, 1, 0, 3);
    e->set_statistics_valid(1);
    add(i, e, 1);
    norva_ref_ptr<ip_image_server_request_class> request = cell_request(path, 2);
    ASSERT_EQ(server_->fetch_now(request.get()), 0);
    shown_markup_filter_base_class all("doctor", MARKUP_SHOW_ALL);
    ASSERT_EQ(widget_.recalculate_markup_caption_list(i, request.get(), server_.get(), &all), 0);
    EXPECT_EQ(priority_seven_fetches(), 1);
    // Columns 2 to 9, centred on 5.5: 200 + 5.5 HU.
    for (caption_region_item_class* region : std::vector<caption_region_item_class*>{r, f, e}) {
        SCOPED_TRACE(region->get_xml_type_name());
        EXPECT_EQ(region->get_needs_calculation(), 0);
        EXPECT_EQ(region->get_statistics_valid(), 1);
        EXPECT_FLOAT_EQ(region->average, 205.5f);
        norva_string_class unit;
        region->get_average_units(unit);
        EXPECT_EQ(unit.str(), "HU");
    }
}

TEST_F(DisplayImageWidgetTest, CtFlagAndPixelFormsFromTheFiles) {
    struct file_case {
        const char* name;
        const char* sop;
        bool is_signed;
        bool big_endian;
        const char* unit;
        float average;
    };
    // Columns 2 to 9 of frame 0: stored 1029.5 on average, 1100 less when
    // signed; at intercept -1024.
    const file_case cases[] = {
        {"ct_unsigned", k_ct, false, false, "HU", 5.5f},
        {"ct_signed", k_ct, true, false, "HU", -1094.5f},
        {"ct_big_endian", k_ct, true, true, "HU", -1094.5f},
        {"mr", k_mr, false, false, "GY", 5.5f},
    };
    for (const file_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = make_image(c.name, c.sop, 1, c.is_signed, c.big_endian);
        image_tree_ref i = image(c.sop, c.is_signed);
        caption_rectangle_class* r = rectangle();
        add(i, r, 1);
        norva_ref_ptr<ip_image_server_request_class> request = cell_request(path, 0);
        shown_markup_filter_base_class all("doctor", MARKUP_SHOW_ALL);
        ASSERT_EQ(widget_.recalculate_markup_caption_list(i, request.get(), server_.get(), &all), 0);
        norva_string_class unit;
        r->get_average_units(unit);
        EXPECT_EQ(unit.str(), c.unit);
        EXPECT_FLOAT_EQ(r->average, c.average);
    }
    // An image without its presentation yet gets it set up first.
    const std::string path = make_image("late", k_ct, 1, false, false);
    image_tree_ref late = image(k_ct, false, false);
    caption_rectangle_class* r = rectangle();
    add(late, r, 1);
    norva_ref_ptr<ip_image_server_request_class> request = cell_request(path, 0);
    shown_markup_filter_base_class all("doctor", MARKUP_SHOW_ALL);
    ASSERT_EQ(widget_.recalculate_markup_caption_list(late, request.get(), server_.get(), &all), 0);
    EXPECT_TRUE(late->get_presentation_lut());
    EXPECT_FLOAT_EQ(r->average, 5.5f);
}

TEST_F(DisplayImageWidgetTest, FailuresEndTheRecalculation) {
    const std::string path = make_image("ct", k_ct, 1, false, false);
    shown_markup_filter_base_class all("doctor", MARKUP_SHOW_ALL);
    const char prefix[] = "display_image_widget_class::recalculate_markup_caption_list";
    // No request to copy.
    image_tree_ref i = image(k_ct, false);
    add(i, rectangle(), 1);
    rq_log_capture cap;
    EXPECT_EQ(widget_.recalculate_markup_caption_list(i, nullptr, server_.get(), &all), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', std::string(prefix) + ": couldn't generate request for full size image"));
    // A file that is not there.
    image_tree_ref j = image(k_ct, false);
    add(j, rectangle(), 1);
    norva_ref_ptr<ip_image_server_request_class> missing = cell_request(dir_.file("none.dcm"), 0);
    EXPECT_EQ(widget_.recalculate_markup_caption_list(j, missing.get(), server_.get(), &all), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', std::string(prefix) + ": no returned data class from fetch request"));
    // An image outside any series.
    qdz_object_class row;
    image_tree_ref lone(new image_tree_class(row));
    lone->set_markup_list(new caption_class);
    add(lone, rectangle(), 1);
    norva_ref_ptr<ip_image_server_request_class> request = cell_request(path, 0);
    EXPECT_EQ(widget_.recalculate_markup_caption_list(lone, request.get(), server_.get(), &all), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', std::string(prefix) + ": could not get series parent"));
}

}  // namespace
