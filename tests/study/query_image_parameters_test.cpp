// The display parameters of image headers made by dump2dcm and dcmodify, on
// both databases (the site's presets and calibrations come from schema/):
// depths, rescale, the plausible window and its fallbacks, presets by body
// part and by MR echo, and the chain of display responses and curve.
#include <cmath>
#include <string>
#include <vector>

#include "imaging/presentation/display_response.h"
#include "tests/study/presentation_fixture.h"

namespace study_nodes {
namespace {
using namespace presentation_test;

// Gives these tests their own suite name, which the instantiation at the end binds to the two
// databases. The fixture supplies header(), files_, parameters_ and db_.
class QueryImageParametersTest : public presentation_db_test {};

TEST_P(QueryImageParametersTest, windows_depths_and_rescale_from_headers) {
    struct row {
        const char* what;
        image_header h;
        // Each string holds dcmodify options and may carry several, as the row that erases both
        // centre (0028,1050) and width (0028,1051) does.
        std::vector<std::string> modify;
        int apply;
        const char* preset_name;
        int status, centre, width, bits_stored, bits_allocated, is_signed;
        float slope;
        // Whether presets were looked up, which the test sees only through the "checking for" line
        // in the log.
        bool consulted;
        int from_value_range = 0;  // no window of the header or a preset stood
    };
    image_header ct;
    // Each header is a copy taken at this point, so the order of the assignments counts: fuji
    // copies cr after its intercept became 0, and t2, pd and t1 copy mr after its window was
    // emptied.
    image_header cr = ct;
    cr.sop = k_cr;
    cr.modality = "CR";
    cr.intercept = "0";
    image_header od = ct;
    od.sop = k_sc;
    od.modality = "OT";
    od.allocated = od.stored = 8;
    od.rescale_type = "OD";
    // The window is given in stored values and comes back scaled by the slope of 16: centre 100
    // becomes 1600 and width 200 becomes 3200.
    od.centre = "100";
    od.width = "200";
    od.intercept = "0";
    image_header palette = ct;
    palette.sop = k_sc;
    palette.photometric = "PALETTE COLOR";
    palette.stored = 16;
    image_header localizer = ct;
    localizer.image_type = "ORIGINAL\\PRIMARY\\LOCALIZER";
    // This window differs from the first CT preset, 40/400, so the result shows which of the two
    // won. The same header with an AXIAL image type loses it to the preset.
    localizer.centre = "100";
    localizer.width = "1000";
    image_header fuji = cr;
    fuji.manufacturer = "FUJI";
    fuji.stored = 10;
    fuji.private_creator = "FFP DATA";
    image_header mr = ct;
    mr.sop = k_mr;
    mr.modality = "MR";
    // With no window in the header, the MR rows get theirs from the echo type: 700/1400 for T2,
    // 600/1200 for PD and 500/1000 for T1.
    mr.centre = mr.width = "";
    mr.intercept = "0";
    image_header t2 = mr, pd = mr, t1 = mr;
    t2.extra = mr_lines("2000", "90");
    pd.extra = mr_lines("500", "15", "", "30", "GR");
    t1.extra = mr_lines("500", "15");
    image_header pt = ct;
    pt.modality = "PT";
    pt.stored = 16;
    pt.representation = 1;
    pt.intercept = "0";
    // Where neither header nor preset gives a window, the row expects the full stored range: 12
    // unsigned bits make a width of 4096 and a centre of 2048. The rows without an apply flag
    // still consult presets when the header's window is absent or does not fit.
    row rows[] = {
        {"ct window kept", ct, {}, 0, nullptr, 0, 40, 400, 12, 16, 0, 1.0f, false},
        {"no window, unsigned 12-bit", cr, {"-e '(0028,1050)' -e '(0028,1051)'"}, 0, nullptr, 0, 2048, 4096, 12,
         16, 0, 1.0f, false, 1},
        // A CT without a window takes the site's first CT preset.
        {"no window, CT", ct, {"-e '(0028,1050)' -e '(0028,1051)'"}, 0, nullptr, 0, 40, 400, 12, 16, 0, 1.0f,
         true},
        {"signed ct", ct, {"-m '(0028,0103)=1' -m '(0028,1050)=-1000' -m '(0028,1052)=0'"}, 0, nullptr, 0,
         -1000, 400, 12, 16, 1, 1.0f, false},
        {"signed 16 bits of an unlisted maker", ct, {"-m '(0028,0103)=1' -m '(0028,0101)=16'"}, 0, nullptr, 0, 40,
         400, 12, 16, 1, 1.0f, false},
        {"signed 16-bit PT", pt, {}, 0, nullptr, 0, 40, 400, 16, 16, 1, 1.0f, false},
        {"palette colour", palette, {}, 0, nullptr, 0, 127, 255, 8, 16, 0, 1.0f, false},
        // 8 bits cannot hold the header's window: the site's first CT preset.
        {"bits allocated 12", ct, {"-m '(0028,0100)=12'"}, 0, nullptr, -1, 40, 400, 8, 8, 0, 1.0f, true},
        {"8-bit OD", od, {}, 0, nullptr, 0, 1600, 3200, 8, 8, 0, 16.0f, false},
        {"localizer keeps its window", localizer, {}, 1, nullptr, 0, 100, 1000, 12, 16, 0, 1.0f, true},
        {"apply presets: the first", localizer, {"-m '(0008,0008)=ORIGINAL\\PRIMARY\\AXIAL'"}, 1, nullptr, 0, 40,
         400, 12, 16, 0, 1.0f, true},
        {"apply presets: the named one", ct, {}, 1, "bone", 0, 300, 2000, 12, 16, 0, 1.0f, true},
        {"logarithmic CR", fuji, {"-e '(0028,1050)'"}, 0, nullptr, 0, 470, 940, 10, 16, 0, 1.0f, false},
        {"MR T2", t2, {}, 0, nullptr, 0, 700, 1400, 12, 16, 0, 1.0f, true},
        {"MR gradient echo PD", pd, {}, 0, nullptr, 0, 600, 1200, 12, 16, 0, 1.0f, true},
        {"MR spin echo T1", t1, {}, 0, nullptr, 0, 500, 1000, 12, 16, 0, 1.0f, true},
        {"MR without a plane", mr, {}, 0, nullptr, -1, 500, 1000, 12, 16, 0, 1.0f, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        std::unique_ptr<dtk_ddo_class> ddo = header(r.h, r.modify);
        // A new record for each row keeps a window or depth from the row before out of the
        // comparison.
        presentation_lut_class record(12);
        int32_t bits_allocated = 0;
        presentation_perception_values perception;
        rq_log_capture cap;
        // Starts at -1, which no row expects, so a match proves that the call wrote the flag.
        int32_t from_value_range = -1;
        // EXPECT and not ASSERT, because the rows with status -1 also state what the record must
        // hold afterwards: the MR without a plane still ends with 500/1000.
        EXPECT_EQ(parameters_->get_parameters(*ddo->get_data_object(), "KNEE", r.apply, r.preset_name, record,
                                              bits_allocated, perception, &from_value_range),
                  r.status);
        EXPECT_EQ(from_value_range, r.from_value_range);
        EXPECT_EQ(record.window_center, r.centre);
        EXPECT_EQ(record.window_width, r.width);
        EXPECT_EQ(record.bits_stored, r.bits_stored);
        EXPECT_EQ(bits_allocated, r.bits_allocated);
        EXPECT_EQ(record.is_signed, r.is_signed);
        EXPECT_EQ(record.rescale_slope, r.slope);
        // The lower end of two's complement for a signed image: 12 bits give -2048 and 16 bits
        // give -32768. An unsigned image starts at 0.
        EXPECT_EQ(record.lowest_stored_value, r.is_signed ? -(1 << (r.bits_stored - 1)) : 0);
        EXPECT_EQ(cap.contains("checking for"), r.consulted);
    }
}

TEST_P(QueryImageParametersTest, signed_header_as_dcmdump_lists_it_and_the_fallbacks_log_once_each) {
    image_header ct;
    const std::string path = files_.make(ct.lines());
    // The file is changed in place and the changes add up, so the later edit of the centre works
    // on a header that is already signed.
    files_.modify(path, "(0028,0103)=1");
    EXPECT_NE(files_.dump(path).find("(0028,0103) US 1"), std::string::npos);
    std::unique_ptr<dtk_ddo_class> ddo = files_.read(path);
    presentation_lut_class record(12);
    int32_t bits_allocated = 0;
    presentation_perception_values perception;
    // A window outside even the signed range: the whole range, then presets.
    files_.modify(path, "(0028,1050)=9000");
    // Read again because the object in hand was loaded before the centre became 9000.
    ddo = files_.read(path);
    rq_log_capture cap;
    ASSERT_EQ(parameters_->get_parameters(*ddo->get_data_object(), "CHEST", 0, nullptr, record, bits_allocated,
                                          perception),
              0);
    EXPECT_TRUE(rq_logged(cap, 'D', " : the window level values aren't reasonable"));
    EXPECT_TRUE(rq_logged(cap, 'D', " : checking for non-MR modality W/L preset"));
    // The body part picks the preset here: CHEST gives -600/1500, where KNEE in the table above
    // got the general 40/400.
    EXPECT_EQ(record.window_center, -600);
    EXPECT_EQ(record.window_width, 1500);
    EXPECT_TRUE(rq_logged(cap, 'D', "get_parameters: CT window center/width = -600 / 1500"));

    // A standalone overlay sets nothing.
    image_header overlay;
    overlay.sop = "1.2.840.10008.5.1.4.1.1.8";
    ddo = header(overlay);
    presentation_lut_class untouched(12);
    // A marker value. The call returns 0 for the overlay as well, so only the unchanged 77 shows
    // that it left the record alone.
    untouched.window_width = 77;
    EXPECT_EQ(parameters_->get_parameters(*ddo->get_data_object(), "CHEST", 1, nullptr, untouched, bits_allocated,
                                          perception),
              0);
    EXPECT_EQ(untouched.window_width, 77);
}

// The rows come in near pairs that differ in one or two inputs. At a repetition time of 2000, echo
// time 90 gives T2 and 20 gives PD. For a gradient echo of 500/15, flip angle 30 gives PD and 95
// gives T1. A repetition or echo time that is empty, or an echo time with two values, gives status
// -1 and still leaves T1 as the type.
TEST_P(QueryImageParametersTest, mr_echo_types_and_the_private_creator) {
    struct row {
        const char *tr, *te, *ti, *flip, *sequence;
        int status;
        const char* echo;
    } rows[] = {
        {"2000", "90", "", "", "SE", 0, "T2"},     {"2000", "20", "", "", "SE", 0, "PD"},
        {"500", "15", "", "30", "GR", 0, "PD"},    {"500", "15", "", "", "SE", 0, "T1"},
        {"500", "15", "", "95", "GR", 0, "T1"},    {"500", "90", "", "30", "GR", 0, "T2"},
        {"500", "90", "", "", "SE", 0, "UNKNOWN"}, {"2000", "90", "150", "", "IR", 0, "IR"},
        {"500", "", "", "", "SE", -1, "T1"},       {"500", "15\\30", "", "", "SE", -1, "T1"},
        {"", "15", "", "", "SE", -1, "T1"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.tr) + "/" + r.te + "/" + r.ti + "/" + r.flip + "/" + r.sequence);
        image_header h;
        h.sop = k_mr;
        h.modality = "MR";
        h.extra = mr_lines(r.tr, r.te, r.ti, r.flip, r.sequence);
        std::unique_ptr<dtk_ddo_class> ddo = header(h);
        norva_string_class echo, orientation;
        int code = -1;
        EXPECT_EQ(parameters_->get_mr_image_type(*ddo->get_data_object(), nullptr, echo, orientation, code), r.status);
        EXPECT_STREQ(echo.c_str(), r.echo);
        // The plane is found independently of the timing, so AXIAL is expected in the rows with
        // status -1 too.
        EXPECT_STREQ(orientation.c_str(), "AXIAL");
    }
    image_header h;
    struct {
        const char* creator;
        int expected;
    } creators[] = {{"FFP DATA", 1}, {"FF PADAT", 1}, {"ffp data", 1}, {"OTHER", 0}, {"", 0}};
    // One header is reused with just the creator changed. Lower case is accepted, and so is the
    // spelling with its blank in another place.
    for (const auto& c : creators) {
        h.private_creator = c.creator;
        std::unique_ptr<dtk_ddo_class> ddo = header(h);
        EXPECT_EQ(query_image_parameters_class::has_ffp_private_creator(*ddo->get_data_object()), c.expected)
            << c.creator;
    }
    // The second creator of the group counts too.
    h.private_creator = "OTHER";
    // Element 0011 of group 0009 is a second private creator beside the OTHER one, so a check that
    // stopped at the first would return 0.
    h.extra = "(0009,0011) LO [FFP DATA]\n";
    std::unique_ptr<dtk_ddo_class> ddo = header(h);
    EXPECT_EQ(query_image_parameters_class::has_ffp_private_creator(*ddo->get_data_object()), 1);
}

TEST_P(QueryImageParametersTest, display_responses_and_the_curve_of_the_chain) {
    // The gammas differ where they can, so that a swapped calibration shows up in the comparison;
    // the second and fourth are both 2.2. Station 5 uses them below.
    ASSERT_EQ(run_sql("insert into norva_ae_config (ae_ref, calibration1_gamma, calibration2_gamma, calibration3_gamma, calibration4_gamma) values (5, '1.8', '2.2', '2.4', '2.2')"), 0);
    // Exponent 1.5 and dmax 3.0 are the values checked below, although the queries run as nobody
    // and reader and not as service.
    ASSERT_EQ(run_sql("insert into norva_display_modality_config (user_id, display_station, modality, body_part, "
                      "perception_exp, perception_alpha, dmax, use_exp_for_perception) values ('service', 'RQ7410', "
                      "'CT', 'DEFAULT', '1.5', '2.0', '3.0', 'T')"),
              0);
    // There is no column list, so the values go by the order of the table's columns. The 1.7 is
    // the alpha expected for reader when presets are applied.
    ASSERT_EQ(run_sql("insert into dare_wl_preset values ('reader', 'CT', 'SPINE', 'Curve', null, 60, 500, 1, 'F', "
                      "'1.1', '1.7', 'T')"),
              0);
    image_header ct;
    // Must be built before extra is set: only the second header may carry the presentation LUT
    // shape (2050,0020), which turns the curve into a supplied one.
    std::unique_ptr<dtk_ddo_class> plain = header(ct);
    ct.extra = "(2050,0020) CS [INVERSE]\n";
    std::unique_ptr<dtk_ddo_class> shaped = header(ct);
    struct row {
        int32_t station;
        const char* user;
        // Borrowed from plain and shaped, which have to outlive the table.
        dtk_ddo_class* ddo;
        int apply;
        int response;
        float gammas[4];
        int video_type;
        double curve_value;
        bool supplied;
    } rows[] = {
        {3, "nobody", plain.get(), 0, DISPLAY_RESPONSE_BARTEN, {0, 0, 0, 0}, PRES_LUT_TYPE_EXPONENT, 1.5, false},
        {5, "nobody", plain.get(), 0, DISPLAY_RESPONSE_GAMMA, {1.8f, 2.2f, 2.4f, 2.2f}, PRES_LUT_TYPE_EXPONENT, 1.5,
         false},
        {5, "reader", plain.get(), 1, DISPLAY_RESPONSE_GAMMA, {1.8f, 2.2f, 2.4f, 2.2f},
         PRES_LUT_TYPE_DISPLAY_OLD_WAY, 1.7, false},
        {1, "nobody", shaped.get(), 0, DISPLAY_RESPONSE_GAMMA, {2.2f, 2.2f, 2.2f, 2.2f}, PRES_LUT_TYPE_SUPPLIED, 1.5,
         true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.station);
        // The station is fixed at construction and the user is set afterwards, so each row needs
        // its own object.
        norva_ref_ptr<query_image_parameters_class> q(new query_image_parameters_class(&db_, r.station));
        q->set_user_name(r.user);
        presentation_lut_class record(12);
        // Set beforehand to show that the call resets it, even for the header with shape INVERSE.
        record.invert_on_input = 1;
        ASSERT_EQ(q->get_presentation(*r.ddo->get_data_object(), "SPINE", r.apply, nullptr, record), 0);
        EXPECT_EQ(record.invert_on_input, 0);
        for (int i = 0; i < 4; ++i) {
            ASSERT_TRUE(record.display_response[i]);
            EXPECT_EQ(record.display_response[i]->get_response(), r.response);
            // The gamma is compared only for gamma responses, so the zeros in the Barten row are
            // never checked.
            if (r.response == DISPLAY_RESPONSE_GAMMA)
                EXPECT_FLOAT_EQ(static_cast<float>(record.display_response[i]->get_gamma()), r.gammas[i]) << i;
        }
        // Four calibrations fill slots 0 to 3, and the next slot has to stay empty.
        EXPECT_FALSE(record.display_response[4]);
        ASSERT_TRUE(record.presentation_lut);
        EXPECT_EQ(record.presentation_lut->get_video_type(), r.video_type);
        // The curve's type decides which number describes it: alpha, here 1.7, for the old-way
        // display curve and the exponent, here 1.5, for the others.
        const double value = r.video_type == PRES_LUT_TYPE_DISPLAY_OLD_WAY ? record.presentation_lut->get_alpha()
                                                                           : record.presentation_lut->get_exponent();
        EXPECT_NEAR(value, r.curve_value, 1e-6);
        EXPECT_NEAR(record.presentation_lut->get_density_range(), 3.0, 1e-6);
        EXPECT_EQ(static_cast<bool>(record.presentation_lut->get_supplied()), r.supplied);
    }
}

// Runs each test of the suite once per name, so an expected value has to hold on both databases.
INSTANTIATE_TEST_SUITE_P(Databases, QueryImageParametersTest, ::testing::Values("sqlite", "pg"));

}  // namespace
}  // namespace study_nodes
