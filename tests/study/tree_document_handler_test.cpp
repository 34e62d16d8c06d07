// An image's object document read into the image node and saved back:
// captions with the collimation, implants, per-user calibration and the
// summary values over the header; the saved text compared by xmllint.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dicom/data/dicom_data.h"
#include "dicom/data/dicom_tags.h"
#include "markup/captions/caption_rectangle.h"
#include "study/tree_document_handler.h"
#include "tests/study/study_nodes_fixture.h"
#include "tests/support/require_tool.h"

using namespace study_nodes;

namespace {

const char k_loaded[] =
    "<root>"
    "<summary_study_info original_image_number=\"7\" original_series_number=\"3\" series_description=\"SUM\" "
    "study_date=\"20240101\" study_time=\"101010\" accession_number=\"ACC9\" study_description=\"KNEE\"/>"
    "<image_object frame_number=\"2\"><markup>"
    "<text text=\"A\" position=\"1,5\"/><foreign_shape a=\"1\"/>"
    "<rectangle start=\"10,20\" end=\"110,220\" rotation=\"0\" collimation=\"true\"/>"
    "<rectangle start=\"12,22\" end=\"60,70\" rotation=\"0\" collimation=\"true\"/>"
    "</markup><ortho><implant component_ref=\"5\" x_pos=\"3\" y_pos=\"4\" rotation=\"0\" reflection=\"0\" "
    "layers=\"\" style=\"0\" pixel_spacing_x=\"1\" pixel_spacing_y=\"1\" filename=\"stem.plt\"/></ortho>"
    "<user_calibration user_name=\"DOCTOR\" x_pixel_size=\"0.5\" y_pixel_size=\"0.5\" pixels=\"10\" "
    "measurement=\"2\" units=\"INCH\"/></image_object></root>";

class TreeDocumentTest : public StudyNodesTest {
protected:
    image_tree_ref frame_with(const char* text, int32_t frame) {
        document = new dare_object_document_class;
        EXPECT_EQ(document->read_from_text(text), 0);
        image_tree_ref i = image("1", 31, "1.2.3.1");
        i->set_frame_number(frame);
        i->get_shared_info()->set_object_document(document);
        return i;
    }
    std::string text() {
        norva_string_class out;
        EXPECT_EQ(document->write_to_text(out), 0);
        return out.c_str();
    }
    // The text in canonical form, by xmllint.
    std::string canonical(const std::string& xml) {
        const std::string path = dir.file("c.xml");
        EXPECT_TRUE(rq_write_file(path, xml));
        std::string out;
        EXPECT_EQ(rq_run("xmllint --c14n '" + path + "'", &out), 0) << xml;
        return out;
    }
    norva_ref_ptr<dare_object_document_class> document;
    rq_temp_dir dir;
};

}  // namespace

TEST_P(TreeDocumentTest, a_document_fills_the_image_and_saves_keep_foreign_elements) {
    RQ_REQUIRE_COMMANDS("xmllint");
    image_tree_ref i = frame_with(k_loaded, 2);
    qdz_dicom_tree_document_handler_class handler(document);
    rq_log_capture cap;
    // The archive has no such template: the step fails, the overlay is kept
    // and the other steps run.
    EXPECT_EQ(handler.load_image_from_document(*i, &db_), -1);
    EXPECT_TRUE(cap.contains("Failed to load hpgl data.")) << cap.text();
    EXPECT_TRUE(rq_logged(cap, 'D',
                          "qdz_markup_document_handler_class::read_captions_from_markup: unrecognized markup type: "
                          "foreign_shape"))
        << cap.text();
    ASSERT_TRUE(i->get_stored_markup_list());
    EXPECT_EQ(i->get_stored_markup_list()->get_number_of_captions(), 1);
    int32_t x1, y1, x2, y2;
    float angle;
    i->get_collimation(x1, y1, x2, y2, angle);
    // Both collimation rectangles taken out, the later one in force.
    EXPECT_EQ(std::vector<int32_t>({x1, y1, x2, y2}), std::vector<int32_t>({12, 22, 60, 70}));
    ASSERT_EQ(i->get_implant_overlays().size(), 1u);
    EXPECT_EQ(i->get_implant_overlays()[0]->get_component_ref(), 5);

    norva_ref_ptr<image_user_calibration_class> calibration;
    ASSERT_EQ(handler.get_image_user_calibration(*i, "DOCTOR", calibration), 0);
    EXPECT_EQ(calibration->calib_units, 3);
    EXPECT_FLOAT_EQ(calibration->calib_x_pixels, 0.5f);
    ASSERT_EQ(handler.get_image_user_calibration(*i, "NURSE", calibration), 0);
    EXPECT_EQ(calibration->calib_units, LENGTH_UNITS_NONE);

    // No captions and no collimation: the known markup goes, the foreign
    // element stays in its markup element.
    i->set_markup_list(new caption_class);
    i->set_collimation(0, 0, 0, 0, 0.0f, 0, 0);
    ASSERT_EQ(handler.save_markup_to_document(*i), 0);
    EXPECT_TRUE(rq_logged(cap, 'D',
                          "qdz_markup_document_handler_class::remove_recognized_markup: leaving unrecognized markup "
                          "type: foreign_shape"))
        << cap.text();
    std::string saved = text();
    EXPECT_NE(saved.find("<markup><foreign_shape a=\"1\"/></markup>"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("<rectangle"), std::string::npos) << saved;
    EXPECT_EQ(i->get_shared_info()->object_document_changed, 1);

    // With the implants, the calibration and the foreign markup gone the
    // image element is detached; the summary element stays.
    i->get_implant_overlays().clear();
    ASSERT_EQ(handler.save_ortho_to_document(*i), 0);
    norva_ref_ptr<image_user_calibration_class> cleared(new image_user_calibration_class);
    cleared->calib_x_pixels = -1;
    i->set_user_calibration(cleared);
    ASSERT_EQ(handler.save_user_calibration_to_document(*i, "DOCTOR"), 0);
    dare_dom_element image_element, markup;
    ASSERT_EQ(handler.find_image_element(2, image_element), 0);
    ASSERT_EQ(handler.find_markup_element(image_element, markup), 0);
    handler.remove_recognized_markup(markup);
    markup.get_first_child_element(markup);
    markup.detach_from_tree();
    i->set_markup_list(new caption_class);
    ASSERT_EQ(handler.save_markup_to_document(*i), 0);
    saved = text();
    const std::string root(k_loaded, std::strstr(k_loaded, "<image_object"));
    EXPECT_EQ(canonical(saved), canonical(root + "</root>"));
}

TEST_P(TreeDocumentTest, image_elements_are_found_by_frame_and_collimation_rectangles_taken_out) {
    image_tree_ref i = frame_with("<root><image_object/><image_object frame_number=\"4\"/></root>", -1);
    qdz_dicom_tree_document_handler_class handler(document);
    dare_dom_element element;
    // The first element serves frame -1; a second element for a frame is refused.
    EXPECT_EQ(handler.find_image_element(-1, element), 0);
    EXPECT_EQ(handler.find_image_element(4, element), 0);
    EXPECT_EQ(handler.find_image_element(5, element), -1);
    EXPECT_EQ(handler.add_image_element(4, element), -1);
    EXPECT_EQ(handler.add_image_element(5, element), 0);
    EXPECT_EQ(handler.find_image_element(5, element), 0);

    // All-zero corners: taken out, the collimation left as it was.
    caption_class list;
    norva_ref_ptr<caption_rectangle_class> zero(new caption_rectangle_class);
    zero->update_with_xml_attribute(norva_name_value_class("collimation", "true"));
    list.add_a_caption(zero, 0);
    i->set_collimation(1, 2, 3, 4, 0.0f, 1, 0);
    ASSERT_EQ(handler.extract_collimation_from_caption(list, *i), 0);
    EXPECT_EQ(list.get_number_of_captions(), 0);
    int32_t x1, y1, x2, y2;
    float angle;
    i->get_collimation(x1, y1, x2, y2, angle);
    EXPECT_EQ(std::vector<int32_t>({x1, y1, x2, y2}), std::vector<int32_t>({1, 2, 3, 4}));

    // The collimation is saved as a rectangle and read back as the collimation.
    i->set_markup_list(new caption_class);
    ASSERT_EQ(handler.save_markup_to_document(*i), 0);
    image_tree_ref back = frame_with(text().c_str(), -1);
    ASSERT_EQ(qdz_dicom_tree_document_handler_class(document).load_image_from_document(*back, nullptr), 0);
    back->get_collimation(x1, y1, x2, y2, angle);
    EXPECT_EQ(std::vector<int32_t>({x1, y1, x2, y2}), std::vector<int32_t>({1, 2, 3, 4}));
    EXPECT_EQ(back->get_stored_markup_list()->get_number_of_captions(), 0);
}

TEST_P(TreeDocumentTest, summary_values_patch_the_header_in_memory) {
    RQ_REQUIRE_COMMANDS("dump2dcm");
    const std::string dump = dir.file("i.dump"), path = dir.file("i.dcm");
    ASSERT_TRUE(rq_write_file(dump, "(0008,0016) UI =CTImageStorage\n(0008,0018) UI 1.2.3.1\n"
                                    "(0008,0050) SH [OLD]\n(0020,0011) IS [1]\n(0020,0013) IS [1]\n"));
    ASSERT_EQ(rq_run("dump2dcm +te '" + dump + "' '" + path + "' >/dev/null 2>&1"), 0);
    image_tree_ref i = frame_with(k_loaded, 2);
    qdz_dicom_tree_document_handler_class handler(document);
    EXPECT_EQ(handler.read_summary_study_info(*i), -1);
    i->get_shared_info()->set_paths(path.c_str(), path.c_str(), 0);
    ASSERT_EQ(i->get_shared_info()->read_header_at_known_path(nullptr, 1, nullptr), 0);
    ASSERT_EQ(handler.read_summary_study_info(*i), 0);
    dicom_base_data_class& header = *i->get_shared_info()->get_header();
    const struct {
        const dicom_string_tag_class& tag;
        const char* value;
    } values[] = {{DICOM_tag_image_number, "7"},       {DICOM_tag_series_number, "3"},
                  {DICOM_tag_series_description, "SUM"}, {DICOM_tag_study_date, "20240101"},
                  {DICOM_tag_study_time, "101010"},    {DICOM_tag_accession_number, "ACC9"},
                  {DICOM_tag_study_description, "KNEE"}};
    for (const auto& v : values) {
        norva_string_class out;
        ASSERT_EQ(header.get_string(v.tag, out), 0) << v.value;
        EXPECT_STREQ(out.c_str(), v.value);
    }
    // Without a root: -1.
    EXPECT_EQ(qdz_dicom_tree_document_handler_class(new dare_object_document_class).read_summary_study_info(*i), -1);
}

INSTANTIATE_TEST_SUITE_P(Databases, TreeDocumentTest, ::testing::Values("sqlite", "pg"));
