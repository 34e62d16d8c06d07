// Series descriptions from the first image's header: MR echo type and
// orientation, XA angulation; headers made by dump2dcm and given their
// values by dcmodify. The lookup remembers what it made.
#include "tests/display/controller/screens_fixture.h"
#include "tests/dicom/support/dcmtk_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/require_tool.h"

namespace controller_test {
namespace {

class DescriptionsTest : public screens_test {
protected:
    void SetUp() override {
        screens_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        RQ_REQUIRE_COMMANDS("dump2dcm", "dcmodify");
        patient_ = new patient_tree_class;
    }

    // A file of the class with the values dcmodify inserts ("(0018,1510)=-30").
    std::string make_file(const std::string& name, const char* sop_class, const std::vector<std::string>& values) {
        const std::string dump = dir_.file(name + ".dump"), path = dir_.file(name + ".dcm");
        EXPECT_TRUE(rq_write_file(dump, std::string("(0008,0016) UI [") + sop_class + "]" +
                                            "\n(0008,0018) UI [1.2.826.0.1.3680043.2.1." + std::to_string(++files_) +
                                            "]\n(0028,0010) US 8\n(0028,0011) US 8\n"));
        std::string out;
        EXPECT_EQ(rq_run("dump2dcm +te " + dcmtk::quote(dump) + " " + dcmtk::quote(path) + " 2>&1", &out), 0) << out;
        std::string modify = "dcmodify -nb";
        for (const std::string& v : values) modify += " -i " + dcmtk::quote(v);
        if (!values.empty()) EXPECT_EQ(rq_run(modify + " " + dcmtk::quote(path) + " 2>&1", &out), 0) << out;
        return path;
    }
    // A series of the modality in a study of the patient, its one image read
    // from the file (none without a file).
    series_tree_ref series_of(const char* modality, const std::string& path, const char* description = "") {
        const long study_ref = ++refs_;
        study_tree_ref st = study(study_ref, "1.2." + std::to_string(study_ref));
        series_tree_ref s = series(++refs_, modality, 0);
        s->set_attribute(wk::series.series_description, description);
        s->set_attribute(wk::series.series_number, "7");
        if (!path.empty()) {
            image_tree_ref i = image(++refs_);
            i->initialize_rest_of_image_variables("", "", "");
            EXPECT_EQ(i->get_shared_info()->set_paths(path.c_str(), path.c_str(), 0), 0);
            s->add_image_to_tail(i);
        }
        st->add_series_to_tail(s);
        patient_->add_study_to_tail(st);
        return s;
    }

    rq_temp_dir dir_;
    int files_ = 0;
    long refs_ = 100;
};

const char k_xa[] = "1.2.840.10008.5.1.4.1.1.12.1";
const char k_mr[] = "1.2.840.10008.5.1.4.1.1.4";

TEST_P(DescriptionsTest, xa_angulation_from_the_positioner_angles) {
    struct row {
        std::vector<std::string> values;
        int result;
        const char* text;
    } rows[] = {
        {{"(0018,1510)=-30", "(0018,1511)=20"}, 0, ": RAO 30: CRA 20"},
        {{"(0018,1510)=0", "(0018,1511)=-15"}, 0, ": LAO 0: CAU 15"},
        {{"(0018,1510)=-30.9", "(0018,1511)=30.9"}, 0, ": RAO 30: CRA 30"},
        {{"(0018,1510)=", "(0018,1511)=5"}, -1, "before"},
        {{"(0018,1510)=LEFT", "(0018,1511)=5"}, -1, "before"},
        {{"(0018,1511)=5"}, -1, "before"},
        {{"(0018,1510)=5"}, -1, "before"},
    };
    rq_log_capture cap;
    for (const row& r : rows) {
        norva_string_class text = "before";
        EXPECT_EQ(c_->generate_series_description_for_XA(series_of("XA", make_file("xa", k_xa, r.values)), text),
                  r.result)
            << r.values[0];
        EXPECT_EQ(std::string(text.c_str()), r.text) << r.values[0];
    }
    EXPECT_TRUE(rq_logged(cap, 'I', "primary and secondary positioner exist but are empty."));
    EXPECT_TRUE(rq_logged(cap, 'E', "could not get positioner_primary_angle in header."));
    EXPECT_TRUE(rq_logged(cap, 'E', "could not get positioner_secondary_angle in header."));
}

TEST_P(DescriptionsTest, mr_echo_type_and_orientation) {
    const std::vector<std::string> plane = {"(0020,0032)=0\\0\\0", "(0020,0037)=0\\1\\0\\0\\0\\-1",
                                            "(0028,0030)=1\\1"};
    std::vector<std::string> t2 = plane;
    t2.insert(t2.end(), {"(0018,0081)=90", "(0018,0080)=3000"});
    norva_string_class text;
    EXPECT_EQ(c_->generate_series_description(series_of("MR", make_file("t2", k_mr, t2)), text), 0);
    EXPECT_EQ(std::string(text.c_str()), "T2 SAGITTAL");
    // No echo time: no classification, an empty text, and still 0.
    rq_log_capture cap;
    text = "before";
    EXPECT_EQ(c_->generate_series_description(series_of("MR", make_file("bare", k_mr, plane)), text), 0);
    EXPECT_EQ(std::string(text.c_str()), "");
    EXPECT_TRUE(rq_logged(cap, 'I', ": could not query image parameters for series number 7"));
    // A series without images, or whose file is missing.
    text = "before";
    EXPECT_EQ(c_->generate_series_description(series_of("MR", ""), text), -1);
    EXPECT_EQ(c_->generate_series_description(series_of("MR", dir_.file("absent.dcm")), text), -1);
    EXPECT_EQ(std::string(text.c_str()), "before");
    EXPECT_TRUE(cap.contains("generate_series_description: could not get first image"));
    EXPECT_TRUE(cap.contains("generate_series_description: could not read image header"));
    // The query image parameters object stays with the controller.
    EXPECT_TRUE(c_->get_query_image_parameters());
}

TEST_P(DescriptionsTest, summary_series_and_the_remembered_lookup) {
    // A summary series reads no header: it has no file at all.
    norva_string_class text;
    EXPECT_EQ(c_->generate_series_description(series_of("MR", dir_.file("absent.dcm"), "summary SERIES"), text), 0);
    EXPECT_EQ(std::string(text.c_str()), "Summary");
    text = "";
    EXPECT_EQ(c_->generate_series_description_for_XA(series_of("XA", "", "Summary Series"), text), 0);
    EXPECT_EQ(std::string(text.c_str()), "Summary");

    // The second ask of an XA or MR series comes from memory.
    const std::string xa_path = make_file("xa", k_xa, {"(0018,1510)=-30", "(0018,1511)=20"});
    std::vector<std::string> t1 = {"(0020,0032)=0\\0\\0", "(0020,0037)=1\\0\\0\\0\\1\\0", "(0028,0030)=1\\1",
                                   "(0018,0081)=10", "(0018,0080)=500"};
    const std::string mr_path = make_file("t1", k_mr, t1);
    series_tree_ref xa = series_of("XA", xa_path), mr = series_of("MR", mr_path), ct = series_of("CT", "", "CHEST");
    for (int ask = 0; ask < 2; ++ask) {
        norva_string_class xa_text, mr_text, ct_text;
        EXPECT_EQ(c_->lookup_series_description(xa, xa_text), 0);
        EXPECT_EQ(c_->lookup_series_description(mr, mr_text), 0);
        EXPECT_EQ(c_->lookup_series_description(ct, ct_text), 0);
        EXPECT_EQ(std::string(xa_text.c_str()), ": RAO 30: CRA 20") << ask;
        EXPECT_EQ(std::string(mr_text.c_str()), "T1 AXIAL") << ask;
        EXPECT_EQ(std::string(ct_text.c_str()), "CHEST") << ask;
        // No header any more: only the remembered text can answer.
        image_tree_ref first;
        for (series_tree_ref* s : {&xa, &mr}) {
            ASSERT_EQ((*s)->get_first_image(first), 0);
            first->set_shared_info(new shared_info_class(0));
        }
    }
    EXPECT_EQ(std::string(xa->get_remembered_description().c_str()), ": RAO 30: CRA 20");
    // An XA series whose angles cannot be read: the text stays as it was.
    norva_string_class text2 = "kept";
    EXPECT_EQ(c_->lookup_series_description(series_of("XA", make_file("bare", k_xa, {})), text2), 0);
    EXPECT_EQ(std::string(text2.c_str()), "kept");
}

INSTANTIATE_TEST_SUITE_P(Databases, DescriptionsTest, ::testing::Values("sqlite", "pg"));

}  // namespace
}  // namespace controller_test
