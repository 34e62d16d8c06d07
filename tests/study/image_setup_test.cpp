// An image's set-up in its series, its pixel range and its deletion.
#include <string>
#include <vector>

#include "study/study_tree.h"
#include "tests/study/study_nodes_fixture.h"

namespace study_nodes {
namespace {

struct deleting_archive : recording_archive {
    int fail_object = 0;
    int delete_object(norva_database_class*, study_audit_context*, int32_t object_ref) override {
        calls.push_back("delete object " + std::to_string(object_ref));
        return fail_object;
    }
};

class ImageSetupTest : public StudyNodesTest {
protected:
    void SetUp() override {
        StudyNodesTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        study_get_services().archive = &deleting;
    }
    deleting_archive deleting;
};

TEST_P(ImageSetupTest, setup_applies_localizers_echoes_tab_stops_labels_and_hidden_state) {
    struct row {
        const char* modality;
        const char* manufacturer;
        const char* image_type;
        const char* tabstop;
        const char* hidden;
        int status;
        int in_series, localizer, tab_series;
        const char* echo;
        const char* label;
    } rows[] = {
        {"mr", "", "ORIGINAL\\PRIMARY\\LOCALIZER", "", "", -1, 0, 0, 0, "1", ""},
        {"MR", "", "ORIGINAL\\PRIMARY\\pilot", "", "", -1, 0, 0, 0, "1", ""},
        {"CT", "", "ORIGINAL\\PRIMARY\\LOCALIZER", "", "T", 0, 1, 1, 0, "1", ""},
        {"CT", "", "ORIGINAL\\PRIMARY\\PILOT", "", "", 0, 1, 0, 0, "1", ""},
        {"MR", "picker international, inc.", "ORIGINAL\\PRIMARY\\AXIAL", "", "", 0, 1, 0, 0, "25", ""},
        {"CT", "Picker International, Inc.", "ORIGINAL\\PRIMARY\\AXIAL", "T", "F", 0, 1, 0, 1, "1", ""},
        {"CR", "", "DERIVED\\SECONDARY\\X\\LOSSY 10:1\\Y", "", "", 0, 1, 0, 0, "1", "LOSSY 10:1"},
        {"CR", "", "DERIVED\\SECONDARY", "", "", 0, 1, 0, 0, "1", ""},
    };
    for (const row& r : rows) {
        const std::string what = std::string(r.modality) + " " + r.image_type;
        series_tree_ref s = series("1");
        s->set_attribute_by_name("series", "modality", r.modality);
        s->set_attribute_by_name("series", "manufacturer", r.manufacturer);
        qdz_object_class fields;
        fields.set_attribute(wk::object.image_number, "1");
        fields.set_attribute(wk::object.object_ref, 40L);
        fields.set_attribute_by_name("object_detail", "image_type", r.image_type);
        fields.set_attribute_by_name("object_detail", "echo_numbers", "1");
        fields.set_attribute_by_name("object_detail", "echo_time", "25");
        if (*r.tabstop) fields.set_attribute_by_name("object", "norva_has_tabstop", r.tabstop);
        if (*r.hidden) fields.set_attribute_by_name("object", "is_hidden", r.hidden);
        image_tree_ref img(new image_tree_class(fields));
        img->initialize_rest_of_image_variables("", "", "");
        s->add_image_to_tail(img);
        EXPECT_EQ(img->setup_image(&db_), r.status) << what;
        EXPECT_EQ(s->get_number_of_children(), r.in_series) << what;
        EXPECT_EQ(img->get_localizer(), r.localizer) << what;
        EXPECT_EQ(s->is_tabstop_series(), r.tab_series) << what;
        EXPECT_EQ(img->get_tabstop(), r.tab_series) << what;
        EXPECT_EQ(std::string(img->get_image_echo_numbers()), r.echo) << what;
        EXPECT_EQ(std::string(img->get_information_label().c_str()), r.label) << what;
        if (r.status == 0) EXPECT_EQ(img->is_hidden(), *r.hidden == 'T' ? 1 : 0) << what;
    }
    // Without a series the image is not set up.
    rq_log_capture cap;
    EXPECT_EQ(image("1")->setup_image(&db_), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', ": can not find parent series for image")) << cap.text();
}

TEST_P(ImageSetupTest, pixel_range_reaches_the_series_and_deletion_clears_the_history_first) {
    series_tree_ref s = series("1");
    image_tree_ref a = image("1", 41), b = image("2", 42);
    s->add_image_to_tail(a);
    s->add_image_to_tail(b);
    a->set_min_max_image_pixel_value(-10, 300);
    b->set_min_max_image_pixel_value(5, 4000);
    EXPECT_EQ(s->get_min_pixel_value(), -10);
    EXPECT_EQ(s->get_max_pixel_value(), 4000);
    EXPECT_EQ(a->get_min_max_set(), 1);
    image_tree_ref lone = image("3");
    lone->set_min_max_image_pixel_value(1, 2);
    EXPECT_EQ(lone->get_min_max_set(), 0);

    // A failed archive deletion keeps the image in its series.
    deleting.fail_object = 22004;
    EXPECT_EQ(a->delete_image(&db_, nullptr), -1);
    EXPECT_EQ(s->get_number_of_children(), 2);
    deleting.fail_object = 0;
    EXPECT_EQ(a->delete_image(&db_, nullptr), 0);
    EXPECT_EQ(s->get_number_of_children(), 1);
    // An unsaved copy has no archive object to delete.
    b->initialize_rest_of_image_variables("", "", "");
    b->get_shared_info()->unsaved_copy = 1;
    EXPECT_EQ(b->delete_image(&db_, nullptr), 0);
    EXPECT_EQ(s->get_number_of_children(), 0);
    EXPECT_EQ(deleting.calls, (std::vector<std::string>{"delete object 41", "delete object 41"}));
    EXPECT_EQ(undo.calls, (std::vector<std::string>{"clear", "clear", "clear"}));
}

INSTANTIATE_TEST_SUITE_P(Databases, ImageSetupTest, ::testing::Values("sqlite", "pg"));

}  // namespace
}  // namespace study_nodes
