// One study of dcmtk-made files through every set-up step in the
// completion's order, ending with the expected series and scout lists.
#include <map>
#include <string>
#include <vector>

#include "dicom/toolkit/dtk_ddo.h"
#include "tests/dicom/support/dcmtk_support.h"
#include "tests/study/setup_pipeline.h"
#include "tests/study/study_nodes_fixture.h"

namespace study_nodes {
namespace {

const char k_study_uid[] = "1.2.826.0.1.3680043.9.7410.59";

// One file: its series (number, modality, UID suffix), its image number,
// echo, frames, image type, acquisition time and frame of reference.
struct file_spec {
    const char* series_number;
    const char* modality;
    const char* image_number;
    const char* echo;
    const char* frames;
    const char* image_type;
    const char* acquisition_time;
    const char* frame_of_reference;
};

class SetupPipelineTest : public StudyNodesTest {
protected:
    void SetUp() override {
        RQ_REQUIRE_COMMANDS("dump2dcm", "dcmodify");
        StudyNodesTest::SetUp();
    }
    void TearDown() override {
        norva_ref_list_clear<norva_string_class>(regroup);
        StudyNodesTest::TearDown();
    }

    // Writes the file with dump2dcm; dcmodify then sets the maker and model
    // as a modality's files carry them.
    std::string make_file(const file_spec& f, int index) {
        const std::string series_uid = std::string(k_study_uid) + "." + f.series_number;
        const std::string uid = series_uid + "." + std::to_string(index);
        std::string dump = std::string("(0008,0008) CS [") + f.image_type + "]\n" +
                           "(0008,0016) UI [1.2.840.10008.5.1.4.1.1.7]\n" + "(0008,0018) UI [" + uid + "]\n" +
                           "(0008,0032) TM [" + f.acquisition_time + "]\n" + "(0008,0060) CS [" + f.modality +
                           "]\n" + "(0008,1010) SH [PIPE1]\n" + "(0010,0010) PN [PIPE^LINE]\n" +
                           "(0018,0086) IS [" + f.echo + "]\n" + "(0020,000d) UI [" + k_study_uid + "]\n" +
                           "(0020,000e) UI [" + series_uid + "]\n" + "(0020,0011) IS [" + f.series_number + "]\n" +
                           "(0020,0013) IS [" + f.image_number + "]\n" + "(0020,0052) UI [" + f.frame_of_reference +
                           "]\n" + "(0028,0008) IS [" + f.frames + "]\n";
        const std::string text = dir.file("f" + std::to_string(index) + ".dump");
        const std::string path = dir.file("f" + std::to_string(index) + ".dcm");
        EXPECT_TRUE(rq_write_file(text, dump));
        EXPECT_EQ(rq_run("dump2dcm -q " + dcmtk::quote(text) + " " + dcmtk::quote(path)), 0);
        EXPECT_EQ(rq_run("dcmodify -q -nb -i '(0008,0070)=ACME Medical' -i '(0008,1090)=Vista 9' " +
                         dcmtk::quote(path)),
                  0);
        return path;
    }

    // The study as the retrieval builds it: a series node per series
    // reference, each image added in number order.
    study_tree_ref load_study(const std::vector<file_spec>& files) {
        study_tree_ref st;
        std::map<std::string, long> series_refs;
        for (size_t i = 0; i < files.size(); ++i) {
            dtk_ddo_class ddo;
            EXPECT_EQ(ddo.read(make_file(files[i], static_cast<int>(i)).c_str()), 0);
            if (!st) {
                qdz_object_class study_row;
                EXPECT_EQ(study_row.load_attribute_classes(ddo, qdz_classes_patient_study), 0);
                study_row.set_attribute(wk::study.study_ref, 1L);
                st = new study_tree_class(study_row);
            }
            qdz_object_class row;
            EXPECT_EQ(row.load_attribute_classes(ddo, qdz_classes_series_object_detail), 0);
            const std::string series_uid = row.get_string_attribute(wk::series.series_uid);
            if (!series_refs.count(series_uid)) series_refs[series_uid] = 10 + static_cast<long>(series_refs.size());
            row.set_attribute(wk::series.series_ref, series_refs[series_uid]);
            row.set_attribute(wk::object.object_ref, 100 + static_cast<long>(i));
            series_tree_ref s(new series_tree_class(row));
            EXPECT_EQ(st->add_series(s), 0);
            image_tree_ref im(new image_tree_class(row));
            EXPECT_EQ(s->add_image(im, 0), 0);
        }
        return st;
    }

    // "number modality[label][*]: images [/ hidden] [^ scouts]" per series;
    // an image is its SOP instance UID's last component, a frame adds
    // ":frame".
    static std::string layout(study_tree_class& st) {
        auto tag = [](image_tree_class& im) {
            std::string uid = im.get_image_sop_instance_uid();
            std::string text = uid.substr(uid.rfind('.') + 1);
            if (im.get_is_frame()) text = std::to_string(im.get_frame_number());
            return text;
        };
        std::string out;
        for (int32_t i = 0; i < st.get_number_of_children(); ++i) {
            auto* s = static_cast<series_tree_class*>(st.child_at(i));
            if (i) out += "; ";
            out += std::string(s->get_series_number()) + " " + s->get_series_modality() + s->get_display_label().c_str() +
                   (s->is_multiframe() ? "*" : "") + ":";
            for (int32_t c = 0; c < s->get_number_of_children(); ++c)
                out += " " + tag(*static_cast<image_tree_class*>(s->child_at(c)));
            if (!s->hidden_list.empty()) out += " /";
            for (const image_tree_ref& im : s->hidden_list) out += " " + tag(*im);
            if (!s->scout_list.empty()) out += " ^";
            for (const image_tree_ref& im : s->scout_list) out += " " + tag(*im);
        }
        return out;
    }

    norva_list_class regroup;
    rq_temp_dir dir;
};

TEST_P(SetupPipelineTest, one_study_through_every_step_in_order) {
    const char* axial = "ORIGINAL\\PRIMARY\\AXIAL";
    const char* localizer = "ORIGINAL\\PRIMARY\\LOCALIZER";
    const std::vector<file_spec> files = {
        // 0: a CT localizer sharing the axial stack's frame of reference.
        {"1", "CT", "1", "1", "1", localizer, "100000", "1.2.3.1"},
        // 1-3: the axial CT stack, read out of order.
        {"2", "CT", "3", "1", "1", axial, "100003", "1.2.3.1"},
        {"2", "CT", "1", "1", "1", axial, "100001", "1.2.3.1"},
        {"2", "CT", "2", "1", "1", axial, "100002", "1.2.3.1"},
        // 4-7: an MR series of two echoes.
        {"3", "MR", "1", "1", "1", axial, "110000", "1.2.3.2"},
        {"3", "MR", "2", "2", "1", axial, "110001", "1.2.3.2"},
        {"3", "MR", "3", "1", "1", axial, "110002", "1.2.3.2"},
        {"3", "MR", "4", "2", "1", axial, "110003", "1.2.3.2"},
        // 8: an MR localizer, knocked out at set-up; its series goes.
        {"4", "MR", "1", "1", "1", localizer, "110004", "1.2.3.2"},
        // 9: one XA object of three frames.
        {"5", "XA", "1", "1", "3", axial, "120000", "1.2.3.3"},
        // 10-12: CR in two series, numbers repeating, merged by the
        // regrouping and put in acquisition-time order.
        {"6", "CR", "1", "1", "1", axial, "130005", "1.2.3.4"},
        {"6", "CR", "2", "1", "1", axial, "130001", "1.2.3.4"},
        {"7", "CR", "1", "1", "1", axial, "130003", "1.2.3.4"},
    };
    study_tree_ref st = load_study(files);
    ASSERT_TRUE(st);
    ASSERT_EQ(layout(*st), "1 CT: 0; 2 CT: 2 3 1; 3 MR: 4 5 6 7; 4 MR: 8; 5 XA: 9; 6 CR: 10 11; 7 CR: 12");

    // The station sorts its series by falling number.
    sql("insert into norva_display_study_sorting values ('pipe1', '<sorting "
        "series_order_primary_attribute=\"series_number\" series_order_primary_direction=\"DESCENDING\" "
        "series_order_primary_sort_string_as_number=\"T\"/>')");
    study_sorting_class sorting;
    ASSERT_EQ(sorting.load_sort_rules(&db_), 0);
    norva_ref_list_push_back(regroup, new norva_string_class("CR"));

    std::vector<image_tree_class*> before, after;
    ASSERT_EQ(study_pipeline::run_setup_pipeline(st, &db_, regroup, &sorting, &before), 0);
    EXPECT_EQ(study_pipeline::held_images(*st, after), "");
    EXPECT_EQ(std::multiset<image_tree_class*>(before.begin(), before.end()),
              std::multiset<image_tree_class*>(after.begin(), after.end()));
    // The CT localizer lives on the axial stack's scout list and its series
    // is gone; the echoes split into "a" and "b"; the XA object became a
    // series of its frames; the CR series merged and their repeated numbers
    // took acquisition-time order; the station's sort came last.
    EXPECT_EQ(layout(*st), "6 CR: 11 12 10; 5 XA:1*: 0 1 2; 3 MRa: 4 6; 3 MRb: 5 7; 2 CT: 2 3 1 ^ 0");
}

INSTANTIATE_TEST_SUITE_P(Databases, SetupPipelineTest, ::testing::Values("sqlite", "pg"));

}  // namespace
}  // namespace study_nodes
