// The shown-markup filter: the items each show state admits by owner and
// calculation mark, the output list made or cleared, the images it leaves
// alone, and the implant templates' drawings and labels on request.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/qdz_attribute.h"
#include "markup/captions/caption_text.h"
#include "study/series_tree.h"
#include "study/shown_markup_filter.h"
#include "tests/markup/templates/hpgl_writer.h"
#include "tests/support/log_capture.h"

namespace {

// A text item whose text names it, with its owner and calculation mark.
norva_ref_ptr<base_caption_item_class> item(const char* text, const char* owner, int32_t needs_calculation = 0) {
    norva_ref_ptr<caption_text_class> t(new caption_text_class());
    t->set_text_and_position(text, 1, 1, CAPTION_POS_IMAGE_PIXELS, CAPTION_TOP_LEFT);
    t->set_owner(owner);
    t->set_needs_calculation(needs_calculation);
    return t.get();
}

// An image whose markup is: "alice" by alice, "upper" by ALICE, "none"
// without owner, "bob" by bob (needing calculation).
image_tree_ref marked_image() {
    qdz_object_class row;
    image_tree_ref image(new image_tree_class(row));
    norva_ref_ptr<caption_class> list(new caption_class());
    list->add_a_caption(item("alice", "alice"), -1);
    list->add_a_caption(item("upper", "ALICE"), -1);
    list->add_a_caption(item("none", ""), -1);
    list->add_a_caption(item("bob", "bob", 1), -1);
    image->set_markup_list(list);
    return image;
}

// The texts of a list's items, in order.
std::vector<std::string> texts(caption_class* list) {
    std::vector<std::string> out;
    for (int32_t i = 0; list && i < list->get_number_of_captions(); ++i) {
        norva_ref_ptr<base_caption_item_class> c;
        list->get_caption(i, c);
        caption_text_class* t = dynamic_cast<caption_text_class*>(c.get());
        out.push_back(t ? t->text.c_str() : "(drawing)");
    }
    return out;
}

TEST(ShownMarkupFilter, ShowStatesAdmitItemsByOwnerAndMark) {
    struct state_case {
        const char* user;
        int32_t state;
        int result;
        std::vector<std::string> shown;
    };
    const state_case cases[] = {
        {"ALICE", MARKUP_SHOW_NONE, 0, {}},
        {"ALICE", MARKUP_SHOW_ALL, 1, {"alice", "upper", "none", "bob"}},
        // Owners compare without case; no owner is "other"'s.
        {"ALICE", MARKUP_SHOW_OWN, 1, {"alice", "upper"}},
        {"other", MARKUP_SHOW_OWN, 1, {"none"}},
        {"carol", MARKUP_SHOW_OWN, 0, {}},
        {"ALICE", MARKUP_SHOW_UNCALCULATED, 1, {"bob"}},
        {"ALICE", MARKUP_SHOW_OTHERS, 1, {"none", "bob"}},
        {"ALICE", 7, 0, {}},
    };
    for (const state_case& c : cases) {
        image_tree_ref image = marked_image();
        shown_markup_filter_base_class filter(c.user, c.state);
        norva_ref_ptr<caption_class> out;
        rq_log_capture cap;
        EXPECT_EQ(filter.filter(image.get(), out), c.result) << c.user << " " << c.state;
        ASSERT_TRUE(out);
        EXPECT_EQ(texts(out.get()), c.shown) << c.user << " " << c.state;
        // An unknown state says so once per item.
        EXPECT_EQ(cap.text().find(": unhandled default markup show state") != std::string::npos, c.state == 7);
    }
}

TEST(ShownMarkupFilter, OutputIsClearedOrMadeAndSomeImagesAreLeftAlone) {
    image_tree_ref image = marked_image();
    shown_markup_filter_base_class filter("bob", MARKUP_SHOW_OWN);
    norva_ref_ptr<caption_class> out(new caption_class());
    out->add_a_caption(item("stale", "bob"), -1);
    caption_class* kept = out.get();
    EXPECT_EQ(filter.filter(image.get(), out), 1);
    EXPECT_EQ(out.get(), kept);
    EXPECT_EQ(texts(out.get()), (std::vector<std::string>{"bob"}));

    // A smoothly turned or suppressed image, or none: nothing changes.
    image->set_smooth_rotation_on(1);
    EXPECT_EQ(filter.filter(image.get(), out), 0);
    image->set_smooth_rotation_on(0);
    image->set_markup_filter_suppressed(1);
    EXPECT_EQ(filter.filter(image.get(), out), 0);
    EXPECT_EQ(filter.filter(nullptr, out), 0);
    EXPECT_EQ(texts(out.get()), (std::vector<std::string>{"bob"}));

    // Handed the image's own list, the filter makes a new one rather than
    // clear the markup.
    image->set_markup_filter_suppressed(0);
    norva_ref_ptr<caption_class> own = image->get_markup_list();
    EXPECT_EQ(filter.filter(image.get(), own), 1);
    EXPECT_NE(own.get(), image->get_markup_list().get());
    EXPECT_EQ(image->get_markup_list()->get_number_of_captions(), 4);

    // An image without markup yields an empty list.
    qdz_object_class row;
    image_tree_ref bare(new image_tree_class(row));
    norva_ref_ptr<caption_class> none;
    EXPECT_EQ(filter.filter(bare.get(), none), 0);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->get_number_of_captions(), 0);
}

TEST(ShownMarkupFilter, ImplantOverlaysAddTheirDrawingsAndLabelsInOrder) {
    hpgl_test::template_writer w;
    w.pen(1).stroke({{800, 400}, {1200, 400}, {1200, 600}});
    norva_ref_ptr<norva_hpgl_class> reader(new norva_hpgl_class());
    ASSERT_EQ(reader->process_string(w.text().data(), static_cast<int32_t>(w.text().size())), HPGL_READ);

    image_tree_ref image = marked_image();
    norva_ref_ptr<orthopedic_vector_overlay_class> stem(new orthopedic_vector_overlay_class());
    stem->set_hpgl(reader.get());
    stem->set_layer(1, 1);
    stem->set_label("Stem 12", 10, 20);
    stem->retired_date = "20240101";
    // Without template data there is no drawing, only the label.
    norva_ref_ptr<orthopedic_vector_overlay_class> cup(new orthopedic_vector_overlay_class());
    cup->set_label("Cup 52", 30, 40);
    image->get_implant_overlays().push_back(stem);
    image->get_implant_overlays().push_back(cup);

    // Show state 0 passes no markup, but the overlays come all the same.
    shown_markup_filter_base_class filter("alice", MARKUP_SHOW_NONE);
    EXPECT_EQ(filter.get_retired_label(), "");
    norva_ref_ptr<caption_class> out;
    EXPECT_EQ(filter.filter(image.get(), out), 0);
    EXPECT_EQ(texts(out.get()), std::vector<std::string>{});
    ASSERT_EQ(filter.set_show_ortho_overlays(1), 0);
    ASSERT_EQ(filter.set_retired_label("Withdrawn"), 0);
    EXPECT_EQ(filter.get_retired_label(), "Withdrawn");
    rq_log_capture cap;
    EXPECT_EQ(filter.filter(image.get(), out), 0);
    EXPECT_EQ(texts(out.get()), (std::vector<std::string>{"(drawing)", "Stem 12 (Withdrawn)", "Cup 52"}));
    // The markup's result is its own.
    shown_markup_filter_base_class all("alice", MARKUP_SHOW_OWN);
    all.set_show_ortho_overlays(1);
    EXPECT_EQ(all.filter(image.get(), out), 1);
    EXPECT_EQ(texts(out.get()),
              (std::vector<std::string>{"alice", "upper", "(drawing)", "Stem 12 (Retired)", "Cup 52"}));
}

}  // namespace
