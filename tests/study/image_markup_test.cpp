// An image's markup from its object document: loading, change detection,
// one-item undo, the reset to the stored markup with its collimation, the
// user calibration and the saves back into the document.
#include <algorithm>

#include "markup/captions/caption_angle.h"
#include "markup/captions/caption_ellipse.h"
#include "markup/captions/caption_freeform.h"
#include "markup/captions/caption_profile.h"
#include "markup/captions/caption_rectangle.h"
#include "markup/captions/caption_text.h"
#include "tests/study/study_nodes_fixture.h"

using namespace study_nodes;

namespace {
// A rectangle read from a document: a collimation rectangle with "true".
norva_ref_ptr<caption_rectangle_class> rectangle_item(const char* collimation) {
    norva_ref_ptr<caption_rectangle_class> r(new caption_rectangle_class);
    for (const auto& a : {std::make_pair("start", "10.7,20"), std::make_pair("end", "110,220.9"),
                          std::make_pair("rotation", "30"), std::make_pair("collimation", collimation)})
        r->update_with_xml_attribute(norva_name_value_class(a.first, a.second));
    return r;
}

norva_ref_ptr<base_caption_item_class> text_item(const char* text, float x) {
    caption_text_class* t = new caption_text_class;
    t->set_text_and_position(text, x, 5.0f, 0, 0);
    return norva_ref_ptr<base_caption_item_class>(t);
}

norva_ref_ptr<base_caption_item_class> angle_item(float x) {
    caption_angle_class* a = new caption_angle_class;
    a->set_points(x, 0, 10, 0, 10, 0, 10, 10);
    return norva_ref_ptr<base_caption_item_class>(a);
}

// Puts the items it was given into the image's stored markup, and keeps one
// calibration per user; records what it was asked.
struct fake_handler : study_document_handler {
    std::vector<norva_ref_ptr<base_caption_item_class>> items;
    std::vector<std::string> calls;
    norva_ref_ptr<image_user_calibration_class> calibration;
    int fill_image(dare_object_document_class&, image_tree_class& image, int32_t frame) override {
        calls.push_back("fill " + std::to_string(frame));
        for (auto& item : items) {
            caption_class& list = *image.get_stored_markup_list();
            list.add_a_caption(item, list.get_number_of_captions());
        }
        return 0;
    }
    int save_markup(dare_object_document_class&, image_tree_class&) override {
        calls.push_back("markup");
        return 0;
    }
    int save_implants(dare_object_document_class&, image_tree_class&) override {
        calls.push_back("implants");
        return 0;
    }
    int save_user_calibration(dare_object_document_class&, image_tree_class&, const char* user) override {
        calls.push_back(std::string("save calibration ") + user);
        return 0;
    }
    int get_image_user_calibration(dare_object_document_class&, image_tree_class&, const char* user,
                                   norva_ref_ptr<image_user_calibration_class>& out) override {
        calls.push_back(std::string("calibration ") + user);
        out = calibration;
        return 0;
    }
};

class ImageMarkupTest : public StudyNodesTest {
protected:
    void SetUp() override {
        StudyNodesTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        study_get_services().document_handler = &handler;
    }
    image_tree_ref marked(const char* has_markup) {
        image_tree_ref i = image("1", 31, "1.2.3.1");
        i->set_image_has_markup(has_markup);
        return i;
    }
    image_tree_ref loaded(std::vector<norva_ref_ptr<base_caption_item_class>> items) {
        handler.items = std::move(items);
        image_tree_ref i = marked("T");
        i->get_shared_info()->set_object_document(new dare_object_document_class);
        EXPECT_EQ(i->setup_image_with_object_document_info(&db_), 0);
        return i;
    }
    fake_handler handler;
};
}  // namespace

TEST_P(ImageMarkupTest, markup_loads_only_for_marked_images) {
    image_tree_ref plain = marked("F");
    ASSERT_EQ(plain->setup_image_with_object_document_info(&db_), 0);
    norva_ref_ptr<dare_object_document_class> document;
    EXPECT_EQ(plain->get_shared_info()->get_object_document(document), -1);
    EXPECT_TRUE(handler.calls.empty());
    EXPECT_FALSE(plain->get_markup_list());

    // A document without markup: both lists null, nothing changed.
    image_tree_ref empty = loaded({});
    EXPECT_FALSE(empty->get_markup_list());
    EXPECT_FALSE(empty->get_stored_markup_list());
    EXPECT_EQ(empty->check_if_caption_list_changed(), 0);

    image_tree_ref two = loaded({text_item("A", 1), angle_item(0)});
    ASSERT_TRUE(two->get_markup_list());
    EXPECT_EQ(two->get_markup_list().get(), two->get_stored_markup_list().get());
    EXPECT_EQ(two->get_markup_list()->get_number_of_captions(), 2);
    EXPECT_EQ(handler.calls.back(), "fill -1");

    // Without a stored document it is read from the archive: none there.
    image_tree_ref unread = marked("T");
    rq_log_capture cap;
    EXPECT_EQ(unread->setup_image_with_object_document_info(&db_), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', ": failure reading object document from database")) << cap.text();
}

TEST_P(ImageMarkupTest, changes_are_detected_item_by_item) {
    struct row {
        const char* what;
        int32_t index;
        norva_ref_ptr<base_caption_item_class> item;
        int32_t mode;
        int changed;
        int32_t count;
    } rows[] = {
        {"equal text", 0, text_item("A", 1), 0, 0, 2},
        {"equal angle", 1, angle_item(0), 0, 0, 2},
        {"moved angle", 1, angle_item(3), 0, 1, 2},
        {"other text", 0, text_item("B", 1), 0, 1, 2},
        {"inserted", 1, text_item("C", 1), 1, 1, 3},
        {"deleted", 0, norva_ref_ptr<base_caption_item_class>(), 1, 1, 1},
    };
    for (const row& r : rows) {
        image_tree_ref i = loaded({text_item("A", 1), angle_item(0)});
        // The edit works on a copy of the list; the stored one stays.
        i->set_markup_list(new caption_class(*i->get_markup_list()));
        undo.captions.clear();
        ASSERT_EQ(i->replace_markup_caption_item_for_undo(r.index, r.item, r.mode), 0) << r.what;
        EXPECT_EQ(i->get_markup_changed(), r.changed) << r.what;
        EXPECT_EQ(i->get_markup_list()->get_number_of_captions(), r.count) << r.what;
        EXPECT_EQ(i->get_stored_markup_list()->get_number_of_captions(), 2) << r.what;
        ASSERT_EQ(undo.captions.size(), 1u) << r.what;
        // Replaces and deletes keep a copy of the old item; inserts none.
        const bool keeps_copy = r.mode == 0 || !r.item;
        EXPECT_EQ(undo.captions[0][1] != 0, keeps_copy) << r.what;
    }
    image_tree_ref none = image("1");
    rq_log_capture cap;
    EXPECT_EQ(none->replace_markup_caption_item_for_undo(0, text_item("A", 1), 0), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', ": markup caption list is NULL"));
}

TEST_P(ImageMarkupTest, a_reset_restores_the_stored_markup_and_its_collimation) {
    image_tree_ref i = loaded({text_item("A", 1), rectangle_item("TRUE").get()});
    i->set_markup_list(new caption_class);
    i->get_markup_list()->add_a_caption(text_item("Z", 9), 0);
    i->set_markup_changed(1);
    undo.captions.clear();
    ASSERT_EQ(i->reset_markup_list(), 0);
    ASSERT_EQ(i->get_markup_list()->get_number_of_captions(), 1);
    norva_ref_ptr<base_caption_item_class> item;
    ASSERT_EQ(i->get_markup_list()->get_caption(0, item), 0);
    EXPECT_EQ(item->get_caption_type(), CAPTION_TYPE_TEXT);
    int32_t x1, y1, x2, y2;
    float angle;
    i->get_collimation(x1, y1, x2, y2, angle);
    EXPECT_EQ(std::vector<int32_t>({x1, y1, x2, y2}), std::vector<int32_t>({10, 20, 110, 220}));
    EXPECT_EQ(angle, 30.0f);
    EXPECT_EQ(i->get_collimation_mode(), 1);
    EXPECT_EQ(i->get_markup_changed(), 0);
    // Entries: the removed item (change 1), then the restored one (change 0),
    // each in an action of its own.
    ASSERT_EQ(undo.captions.size(), 2u);
    EXPECT_EQ(undo.captions[0], (std::vector<int>{0, CAPTION_TYPE_TEXT, 1, 0}));
    EXPECT_EQ(undo.captions[1], (std::vector<int>{0, CAPTION_TYPE_TEXT, 0, 0}));

    // A measuring rectangle is markup; without a stored collimation
    // rectangle the collimation is cleared.
    image_tree_ref plain = loaded({text_item("A", 1), rectangle_item("false").get()});
    plain->set_markup_list(new caption_class);
    plain->set_collimation(1, 2, 3, 4, 0.0f, 1, 0);
    plain->set_collimation_changed(1);
    ASSERT_EQ(plain->reset_markup_list(), 0);
    plain->get_collimation(x1, y1, x2, y2, angle);
    EXPECT_EQ(std::vector<int32_t>({x1, y1, x2, y2}), std::vector<int32_t>({0, 0, 0, 0}));
    EXPECT_EQ(plain->get_collimation_changed(), 0);
    EXPECT_EQ(plain->get_markup_list()->get_number_of_captions(), 2);
}

TEST(ImageMarkupKinds, region_kinds_compare_by_their_points) {
    auto ellipse = [](float x, int32_t valid) {
        norva_ref_ptr<caption_ellipse_class> e(new caption_ellipse_class);
        e->set_points(x, 10, x + 10, 10, x, 15);
        e->set_statistics_valid(valid);
        return norva_ref_ptr<base_caption_item_class>(e.get());
    };
    auto rectangle = [](float x, float rotation) {
        norva_ref_ptr<caption_rectangle_class> r(new caption_rectangle_class);
        r->set_points(x, 1, 9, 9);
        r->set_rotation(rotation);
        return norva_ref_ptr<base_caption_item_class>(r.get());
    };
    auto freeform = [](float x, int32_t points) {
        norva_ref_ptr<caption_freeform_class> f(new caption_freeform_class);
        for (int32_t k = 0; k < points; ++k) f->add_point(x + k, 2.0f * k);
        return norva_ref_ptr<base_caption_item_class>(f.get());
    };
    auto profile = [](float x) {
        norva_ref_ptr<caption_profile_class> p(new caption_profile_class);
        p->set_points(x, 1, 20, 1);
        return norva_ref_ptr<base_caption_item_class>(p.get());
    };
    struct row {
        const char* what;
        norva_ref_ptr<base_caption_item_class> a, b;
        int equal;
    } rows[] = {
        {"ellipse", ellipse(1, 1), ellipse(1, 1), 1},
        {"ellipse moved", ellipse(1, 1), ellipse(2, 1), 0},
        {"ellipse statistics", ellipse(1, 1), ellipse(1, 0), 0},
        {"rectangle turned", rectangle(1, 0), rectangle(1, 45), 1},
        {"rectangle moved", rectangle(1, 0), rectangle(2, 0), 0},
        {"freeform", freeform(1, 4), freeform(1, 4), 1},
        {"freeform point more", freeform(1, 4), freeform(1, 5), 0},
        {"freeform moved", freeform(1, 4), freeform(3, 4), 0},
        {"profile", profile(1), profile(1), 1},
        {"profile moved", profile(1), profile(0.5f), 0},
        {"ellipse and rectangle", ellipse(1, 1), rectangle(1, 0), -1},
    };
    for (const row& r : rows) {
        EXPECT_EQ(study_caption_items_equal(*r.a, *r.b), r.equal) << r.what;
        // Copies keep the kind and compare equal.
        norva_ref_ptr<base_caption_item_class> copy = study_copy_caption_item(*r.a);
        ASSERT_TRUE(copy) << r.what;
        EXPECT_EQ(study_caption_items_equal(*copy, *r.a), 1) << r.what;
    }
}

TEST_P(ImageMarkupTest, calibration_loads_once_and_saves_go_into_the_document) {
    handler.calibration = new image_user_calibration_class;
    image_tree_ref i = image("1", 31, "1.2.3.1");
    norva_ref_ptr<image_user_calibration_class> out;
    EXPECT_EQ(i->get_user_calibration("doctor", out), 0);
    handler.calibration->calib_x_pixels = 0.5f;
    handler.calibration->calib_y_pixels = 0.25f;
    EXPECT_EQ(i->get_user_calibration("doctor", out), 1);
    EXPECT_EQ(std::count(handler.calls.begin(), handler.calls.end(), "calibration doctor"), 1);
    out->calib_pixels = 10;
    out->user_measurement = 4;
    float x, y;
    out->get_scaled_pixel_size(x, y);
    EXPECT_FLOAT_EQ(x, 0.2f);
    EXPECT_FLOAT_EQ(y, 0.1f);
    norva_ref_ptr<image_user_calibration_class> mine(new image_user_calibration_class);
    i->set_user_calibration(mine);
    EXPECT_EQ(i->get_user_calibration_changed(), 1);
    i->set_markup_changed(1);
    i->set_implant_changed(1);
    ASSERT_EQ(i->save_markup_to_document(), 0);
    ASSERT_EQ(i->save_implants_to_document(), 0);
    ASSERT_EQ(i->save_user_calibration_to_document("doctor"), 0);
    EXPECT_EQ(i->get_markup_changed() + i->get_implant_changed() + i->get_user_calibration_changed(), 0);
    EXPECT_EQ(std::vector<std::string>(handler.calls.end() - 3, handler.calls.end()),
              (std::vector<std::string>{"markup", "implants", "save calibration doctor"}));
    norva_ref_ptr<dare_object_document_class> document;
    EXPECT_EQ(i->get_shared_info()->get_object_document(document), 0);

    // Items whose measurement is still to come.
    image_tree_ref m = loaded({text_item("A", 1)});
    EXPECT_EQ(m->contains_uncalculated_markup(), 0);
    norva_ref_ptr<base_caption_item_class> pending = angle_item(2);
    pending->set_needs_calculation(1);
    m->get_markup_list()->add_a_caption(pending, 1);
    EXPECT_EQ(m->contains_uncalculated_markup(), 1);
}

INSTANTIATE_TEST_SUITE_P(Databases, ImageMarkupTest, ::testing::Values("sqlite", "pg"));
