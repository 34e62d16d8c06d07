// An image's set-up in its series, its pixel range and its deletion.
#include <string>
#include <vector>

#include "dicom/data/dicom_data.h"
#include "dicom/data/dicom_tags.h"
#include "study/patient_tree.h"
#include "study/study_tree.h"
#include "tests/dicom/support/dcmtk_support.h"
#include "tests/imaging/server/local_opener.h"
#include "tests/study/study_nodes_fixture.h"
#include "tests/support/require_tool.h"

namespace study_nodes {
namespace {

using ImageSetupTest = StudyNodesTest;

// Puts one image at a time through setup_image inside a fresh series and compares what changed on
// the image and on the series. An image must already belong to a series, because setup reads
// modality and manufacturer from there and may take the image out again.
TEST_P(ImageSetupTest, setup_applies_localizers_echoes_tab_stops_labels_and_hidden_state) {
    // MR images whose type names a localizer or pilot, in either case, are refused with -1 and
    // leave the series. A CT localizer stays and is flagged, while a CT pilot is treated as an
    // ordinary image. For MR from the named manufacturer the echo number is replaced by the echo
    // time, so 1 becomes 25; CT keeps 1. The label is the part of the image type that starts with
    // LOSSY.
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
        // Echo time differs from the echo number so that the result shows which of the two was
        // used.
        fields.set_attribute_by_name("object_detail", "echo_time", "25");
        // An empty table entry leaves the attribute unset instead of storing an empty text, so
        // those rows also cover images without the flag.
        if (*r.tabstop) fields.set_attribute_by_name("object", "norva_has_tabstop", r.tabstop);
        if (*r.hidden) fields.set_attribute_by_name("object", "is_hidden", r.hidden);
        image_tree_ref img(new image_tree_class(fields));
        img->initialize_rest_of_image_variables("", "", "");
        s->add_image_to_tail(img);
        EXPECT_EQ(img->setup_image(&db_), r.status) << what;
        // The image was added before setup, so a count of 0 means that setup itself removed it.
        EXPECT_EQ(s->get_number_of_children(), r.in_series) << what;
        EXPECT_EQ(img->get_localizer(), r.localizer) << what;
        EXPECT_EQ(s->is_tabstop_series(), r.tab_series) << what;
        EXPECT_EQ(img->get_tabstop(), r.tab_series) << what;
        EXPECT_EQ(std::string(img->get_image_echo_numbers()), r.echo) << what;
        EXPECT_EQ(std::string(img->get_information_label().c_str()), r.label) << what;
        // The hidden state is compared only for accepted images; for refused ones the test makes
        // no statement about it.
        if (r.status == 0) EXPECT_EQ(img->is_hidden(), *r.hidden == 'T' ? 1 : 0) << what;
    }
    // Without a series the image is not set up.
    rq_log_capture cap;
    EXPECT_EQ(image("1")->setup_image(&db_), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', ": can not find parent series for image")) << cap.text();
}

TEST_P(ImageSetupTest, pixel_range_reaches_the_series_and_deletion_clears_the_history_first) {
    series_tree_ref s = series("1");
    // b is the seeded object 31; a has no archive row.
    image_tree_ref a = image("1", 41), b = image("2", 31);
    s->add_image_to_tail(a);
    s->add_image_to_tail(b);
    // The two ranges overlap so that each image supplies one end of the series range: the minimum
    // -10 comes from the first and the maximum 4000 from the second.
    a->set_min_max_image_pixel_value(-10, 300);
    b->set_min_max_image_pixel_value(5, 4000);
    EXPECT_EQ(s->get_min_pixel_value(), -10);
    EXPECT_EQ(s->get_max_pixel_value(), 4000);
    EXPECT_EQ(a->get_min_max_set(), 1);
    image_tree_ref lone = image("3");
    // Without a parent series the call leaves the image's own flag at 0, whereas the same call on
    // an image in a series set it to 1.
    lone->set_min_max_image_pixel_value(1, 2);
    EXPECT_EQ(lone->get_min_max_set(), 0);

    // A failed archive deletion keeps the image in its series.
    EXPECT_EQ(a->delete_image(&db_, "doctor"), -1);
    EXPECT_EQ(s->get_number_of_children(), 2);
    // The archive hides the object's copy and records who deleted it.
    sql("insert into voz_location (location_ref, object_ref, volume_ref, ordinal, visible) values (1, 31, 101, 1, "
        "'T')");
    // Success needs both halves: the image leaves the series, and the archive changes with it. The
    // location row turns from T to F rather than disappearing, and one event names the user and
    // the object.
    EXPECT_EQ(b->delete_image(&db_, "doctor"), 0);
    EXPECT_EQ(s->get_number_of_children(), 1);
    EXPECT_EQ(outside_query("select visible from voz_location where location_ref = 1"), "F\n");
    EXPECT_EQ(outside_query("select user_id, event_type, object_ref from qeb_event"), "doctor|OBJECT_DELETED|31\n");
    // An unsaved copy has no archive object to delete.
    a->initialize_rest_of_image_variables("", "", "");
    // This is the image whose deletion failed above for lack of an archive object; the flag alone
    // lets it succeed now.
    a->get_shared_info()->unsaved_copy = 1;
    EXPECT_EQ(a->delete_image(&db_, "doctor"), 0);
    EXPECT_EQ(s->get_number_of_children(), 0);
    // One clear for each of the three deletions, including the failed one, which shows that the
    // history is cleared before the archive is asked and is not restored on failure.
    EXPECT_EQ(undo.calls, (std::vector<std::string>{"clear", "clear", "clear"}));
}

// The archive's patient and series values go into the header in memory once;
// the file stays as it was.
TEST_P(ImageSetupTest, header_carries_the_archive_values_in_memory_only) {
    RQ_REQUIRE_COMMANDS("dump2dcm");
    rq_temp_dir dir;
    // The file's name and description differ from the archive's, so the later checks can tell a
    // patched header from one merely read.
    ASSERT_TRUE(rq_write_file(dir.file("ct.dump"),
                              "(0008,0016) UI =CTImageStorage\n(0008,0018) UI [1.2.3.4]\n(0008,0060) CS [CT]\n"
                              "(0008,103e) LO [FILE DESCRIPTION]\n(0010,0010) PN [FILE^NAME]\n"
                              "(0028,0010) US 4\n(0028,0011) US 4\n"));
    ASSERT_EQ(rq_run("dump2dcm +te " + dcmtk::quote(dir.file("ct.dump")) + " " + dcmtk::quote(dir.file("image")) +
                     " >/dev/null 2>&1"),
              0);
    // Taken before any header is read, for the comparison that shows the file on disk was not
    // rewritten.
    const std::string bytes = rq_read_file(dir.file("image"));
    norva_ref_ptr<local_opener_class> opener(new local_opener_class(1));
    // Number 7 ties the temporary directory to the paths set on the images below; both must use
    // the same number for the file to be found.
    opener->add_ae(7, dir.path());

    qdz_object_class patient_row;
    // The apostrophe checks that the name reaches the header unchanged.
    patient_row.set_attribute_by_name("patient", "patient_name", "O'BRIEN^ANN");
    norva_ref_ptr<patient_tree_class> patient(new patient_tree_class(patient_row));
    study_tree_ref st = study(1);
    series_tree_ref s = series("1");
    s->set_attribute_by_name("series", "series_description", "ARCHIVE DESCRIPTION");
    image_tree_ref img = image("1", 50);
    img->initialize_rest_of_image_variables("", "", "");
    ASSERT_EQ(img->get_shared_info()->set_paths("image", "image", 7), 0);

    // Without its parents the header is read but not patched.
    rq_log_capture cap;
    EXPECT_EQ(img->read_image_header(&db_, 1, opener.get()), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', ": could not get series parent")) << cap.text();
    // The flag must stay 0 after this failure, since the same image is read again below and still
    // has to be patched then.
    EXPECT_EQ(img->get_shared_info()->header_patched, 0);

    // The whole chain is needed: the patient name comes from the top of the tree and the
    // description from the series, and the image reaches both through its parents.
    patient->add_child_to_tail(st);
    st->add_series_to_tail(s);
    s->add_image_to_tail(img);
    ASSERT_EQ(img->read_image_header(&db_, 1, opener.get()), 0);
    EXPECT_EQ(img->get_shared_info()->header_patched, 1);
    dicom_base_data_class* header = img->get_shared_info()->get_header();
    ASSERT_NE(header, nullptr);
    norva_string_class value;
    ASSERT_EQ(header->get_string(DICOM_tag_patient_name, value), 0);
    EXPECT_EQ(std::string(value.c_str()), "O'BRIEN^ANN");
    ASSERT_EQ(header->get_string(DICOM_tag_series_description, value), 0);
    EXPECT_EQ(std::string(value.c_str()), "ARCHIVE DESCRIPTION");
    EXPECT_EQ(rq_read_file(dir.file("image")), bytes);

    // The edition that reads headers as they are answers 0 even for a failed read.
    study_get_services().vantrel_edition = 1;
    image_tree_ref missing = image("2", 51);
    missing->initialize_rest_of_image_variables("", "", "");
    // No file of this name exists in the directory, so the read fails even though the image has
    // all its parents.
    missing->get_shared_info()->set_paths("absent", "absent", 7);
    s->add_image_to_tail(missing);
    EXPECT_EQ(missing->read_image_header(&db_, 1, opener.get()), 0);
    // With this setting the return value cannot tell a failed read from a good one; the flag still
    // shows that nothing was patched.
    EXPECT_EQ(missing->get_shared_info()->header_patched, 0);
}

INSTANTIATE_TEST_SUITE_P(Databases, ImageSetupTest, ::testing::Values("sqlite", "pg"));

}  // namespace
}  // namespace study_nodes
