// An image's markup from its object document: loading, change detection,
// one-item undo, the reset to the stored markup with its collimation, the
// user calibration and the saves back into the document.
#include <algorithm>
#include <functional>
#include <string>

#include "markup/captions/caption_angle.h"
#include "markup/captions/caption_ellipse.h"
#include "markup/captions/caption_freeform.h"
#include "markup/captions/caption_profile.h"
#include "markup/captions/caption_rectangle.h"
#include "markup/captions/caption_text.h"
#include "study/markup_document_handler.h"
#include "tests/study/study_nodes_fixture.h"

using namespace study_nodes;

namespace {
// A rectangle read from a document: a collimation rectangle with "true".
norva_ref_ptr<caption_rectangle_class> rectangle_item(const char* collimation) {
    // Goes through the XML attributes as a real load does. The fractions in 10.7 and 220.9 are
    // there to show how the points become whole collimation numbers.
    norva_ref_ptr<caption_rectangle_class> r(new caption_rectangle_class);
    for (const auto& a : {std::make_pair("start", "10.7,20"), std::make_pair("end", "110,220.9"),
                          std::make_pair("rotation", "30"), std::make_pair("collimation", collimation)})
        r->update_with_xml_attribute(norva_name_value_class(a.first, a.second));
    return r;
}

// Only the text and x vary, so two items made with the same arguments compare equal. The counted
// reference returned takes ownership of the new object.
norva_ref_ptr<base_caption_item_class> text_item(const char* text, float x) {
    caption_text_class* t = new caption_text_class;
    t->set_text_and_position(text, x, 5.0f, 0, 0);
    return norva_ref_ptr<base_caption_item_class>(t);
}

// Only the x of the first point varies, so angle_item(0) and angle_item(3) differ in a single
// coordinate.
norva_ref_ptr<base_caption_item_class> angle_item(float x) {
    caption_angle_class* a = new caption_angle_class;
    a->set_points(x, 0, 10, 0, 10, 0, 10, 10);
    return norva_ref_ptr<base_caption_item_class>(a);
}

// A document holding the items in the markup of its one image element.
norva_ref_ptr<dare_object_document_class> document_with(std::vector<norva_ref_ptr<base_caption_item_class>> items) {
    // Builds the document through the same handler that the image uses, so the format written here
    // is the format that is read back.
    norva_ref_ptr<dare_object_document_class> document(new dare_object_document_class);
    qdz_markup_document_handler_class handler(document);
    dare_dom_element image, markup;
    EXPECT_EQ(handler.add_image_element(-1, image), 0);
    // Stops after the image element was added, which gives a document with an image but no markup
    // in it.
    if (items.empty()) return document;
    caption_class list;
    // Inserting at the current count appends, so the items keep the order of the argument. The
    // tests rely on this when they address items by index.
    for (auto& item : items) list.add_a_caption(item, list.get_number_of_captions());
    // The markup element has to hang under the image element before the captions are written into
    // it.
    EXPECT_EQ(markup.initialize("markup", image), 0);
    handler.write_captions_to_markup(list, markup);
    return document;
}

// Gives the tests images in two states: marked() only sets the has-markup flag, while loaded()
// also supplies a document and runs the load, so that the image has its current and its stored
// markup list.
class ImageMarkupTest : public StudyNodesTest {
protected:
    image_tree_ref marked(const char* has_markup) {
        image_tree_ref i = image("1", 31, "1.2.3.1");
        i->set_image_has_markup(has_markup);
        return i;
    }
    image_tree_ref loaded(std::vector<norva_ref_ptr<base_caption_item_class>> items) {
        image_tree_ref i = marked("T");
        // The document must be in the shared info before the setup call. A marked image without
        // one is looked up in the archive, and that fails here.
        i->get_shared_info()->set_object_document(document_with(std::move(items)));
        EXPECT_EQ(i->setup_image_with_object_document_info(&db_), 0);
        return i;
    }
};
}  // namespace

TEST_P(ImageMarkupTest, markup_loads_only_for_marked_images) {
    image_tree_ref plain = marked("F");
    // An image flagged "F" succeeds without fetching anything: there is no document afterwards and
    // no list.
    ASSERT_EQ(plain->setup_image_with_object_document_info(&db_), 0);
    norva_ref_ptr<dare_object_document_class> document;
    EXPECT_EQ(plain->get_shared_info()->get_object_document(document), -1);
    EXPECT_FALSE(plain->get_markup_list());

    // A document without markup: both lists null, nothing changed.
    image_tree_ref empty = loaded({});
    EXPECT_FALSE(empty->get_markup_list());
    EXPECT_FALSE(empty->get_stored_markup_list());
    EXPECT_EQ(empty->check_if_caption_list_changed(), 0);

    image_tree_ref two = loaded({text_item("A", 1), angle_item(0)});
    ASSERT_TRUE(two->get_markup_list());
    // After loading, the current and the stored list are one object, so an edit in place would
    // alter the stored side as well. Tests that compare the two put in a separate list first.
    EXPECT_EQ(two->get_markup_list().get(), two->get_stored_markup_list().get());
    EXPECT_EQ(two->get_markup_list()->get_number_of_captions(), 2);

    // Without a stored document it is read from the archive: none there.
    image_tree_ref unread = marked("T");
    rq_log_capture cap;
    EXPECT_EQ(unread->setup_image_with_object_document_info(&db_), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', ": failure reading object document from database")) << cap.text();
}

TEST_P(ImageMarkupTest, changes_are_detected_item_by_item) {
    // Mode 0 replaces the item at the index. Mode 1 inserts the given item there, or deletes the
    // one there when no item is given. Starting from two items that leaves 2, 3 or 1.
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
        // Each row starts from a freshly loaded image, so edits do not add up from row to row.
        image_tree_ref i = loaded({text_item("A", 1), angle_item(0)});
        // The edit works on a copy of the list; the stored one stays.
        i->set_markup_list(new caption_class(*i->get_markup_list()));
        // The recorder belongs to the fixture and outlives the row; without clearing it the count
        // of one below would only hold for the first row.
        undo.captions.clear();
        ASSERT_EQ(i->replace_markup_caption_item_for_undo(r.index, r.item, r.mode), 0) << r.what;
        EXPECT_EQ(i->get_markup_changed(), r.changed) << r.what;
        EXPECT_EQ(i->get_markup_list()->get_number_of_captions(), r.count) << r.what;
        EXPECT_EQ(i->get_stored_markup_list()->get_number_of_captions(), 2) << r.what;
        // An entry is recorded even when the new item equals the old one and the markup does not
        // count as changed.
        ASSERT_EQ(undo.captions.size(), 1u) << r.what;
        // Replaces and deletes keep a copy of the old item; inserts none.
        const bool keeps_copy = r.mode == 0 || !r.item;
        // The second number of an entry is the type of the item it holds, and zero when it holds
        // none.
        EXPECT_EQ(undo.captions[0][1] != 0, keeps_copy) << r.what;
    }
    image_tree_ref none = image("1");
    rq_log_capture cap;
    // An image that never loaded markup has no list to edit, so the call is refused and logged
    // instead of starting a new list.
    EXPECT_EQ(none->replace_markup_caption_item_for_undo(0, text_item("A", 1), 0), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', ": markup caption list is NULL"));
}

TEST_P(ImageMarkupTest, a_reset_restores_the_stored_markup_and_its_collimation) {
    // The stored collimation rectangle becomes the image's collimation when
    // the markup is loaded; a reset brings the collimation back to it.
    image_tree_ref i = loaded({text_item("A", 1), rectangle_item("TRUE").get()});
    // Two items were written but one is listed: the rectangle marked as collimation is taken out
    // of the captions and becomes the image's collimation. "TRUE" in capitals counts as well.
    ASSERT_EQ(i->get_stored_markup_list()->get_number_of_captions(), 1);
    // Makes everything the reset has to restore differ from the stored state: another list with
    // another item, the changed flag and another collimation.
    i->set_markup_list(new caption_class);
    i->get_markup_list()->add_a_caption(text_item("Z", 9), 0);
    i->set_markup_changed(1);
    i->set_collimation(1, 2, 3, 4, 0.0f, 1, 0);
    undo.captions.clear();
    ASSERT_EQ(i->reset_markup_list(), 0);
    ASSERT_EQ(i->get_markup_list()->get_number_of_captions(), 1);
    norva_ref_ptr<base_caption_item_class> item;
    ASSERT_EQ(i->get_markup_list()->get_caption(0, item), 0);
    // Text rather than a rectangle: the reset also keeps the collimation out of the caption list.
    EXPECT_EQ(item->get_caption_type(), CAPTION_TYPE_TEXT);
    int32_t x1, y1, x2, y2;
    float angle;
    i->get_collimation(x1, y1, x2, y2, angle);
    // Fractions are cut off, not rounded: the start 10.7,20 gives 10,20 and the end 110,220.9
    // gives 110,220. Rounding would give 11 and 221.
    EXPECT_EQ(std::vector<int32_t>({x1, y1, x2, y2}), std::vector<int32_t>({10, 20, 110, 220}));
    EXPECT_EQ(angle, 30.0f);
    EXPECT_EQ(i->get_collimation_mode(), 1);
    // Back at the stored state there is nothing left to save, so the reset lowers both changed
    // flags.
    EXPECT_EQ(i->get_collimation_changed(), 0);
    EXPECT_EQ(i->get_markup_changed(), 0);
    // Entries: the removed item (held, none standing), then the restored one
    // (standing), each in an action of its own.
    ASSERT_EQ(undo.captions.size(), 2u);
    // The numbers begin with the item's index, the type of the held item, and 1 if an item stands
    // in the list. So {0, TEXT, 0} is the removed "Z", and {0, 0, 1} the restored "A".
    EXPECT_EQ(undo.captions[0], (std::vector<int>{0, CAPTION_TYPE_TEXT, 0, 0}));
    EXPECT_EQ(undo.captions[1], (std::vector<int>{0, 0, 1, 0}));
    // Applied last first they bring the edited list back, first last the
    // reset's own item again.
    const size_t n = undo.entries.size();
    std::vector<study_undo_entry_ref> captions;
    // Picks out the caption entries by attribute and keeps their order, so captions[0] is the
    // removal and captions[1] the restoring.
    for (const study_undo_entry_ref& e : undo.entries)
        if (std::string(e->get_attribute()) == "caption") captions.push_back(e);
    ASSERT_EQ(captions.size(), 2u);
    norva_ref_ptr<base_caption_item_class> reset_item = item, back;
    // Undoing runs backwards: first the restored item leaves the list, then the removed one
    // returns. In the other order both items would be in the list for a while, and the indices
    // would no longer fit.
    ASSERT_EQ(captions[1]->apply(), 0);
    ASSERT_EQ(captions[0]->apply(), 0);
    ASSERT_EQ(i->get_markup_list()->get_number_of_captions(), 1);
    ASSERT_EQ(i->get_markup_list()->get_caption(0, back), 0);
    // Both items are texts, so only the pointer shows that it is the edited item that came back.
    EXPECT_NE(back.get(), reset_item.get());
    EXPECT_EQ(i->get_markup_changed(), 1);
    // The same entries are applied again, now forwards. Each application swaps what the entry
    // holds with what stands in the list, so an entry serves for undo and redo alike.
    ASSERT_EQ(captions[0]->apply(), 0);
    ASSERT_EQ(captions[1]->apply(), 0);
    ASSERT_EQ(i->get_markup_list()->get_number_of_captions(), 1);
    ASSERT_EQ(i->get_markup_list()->get_caption(0, back), 0);
    // The very object the reset put in returns, not a copy of it, so references to it held
    // elsewhere stay good.
    EXPECT_EQ(back.get(), reset_item.get());
    // Applying an entry must not record new ones, or undoing would itself fill the undo list.
    EXPECT_EQ(undo.entries.size(), n);

    // A measuring rectangle is markup; without a stored collimation the
    // collimation is cleared.
    image_tree_ref plain = loaded({text_item("A", 1), rectangle_item("false").get()});
    // An empty list and a collimation the document knows nothing of: the reset has to bring back
    // both items and clear the collimation to zeros.
    plain->set_markup_list(new caption_class);
    plain->set_collimation(1, 2, 3, 4, 0.0f, 1, 0);
    plain->set_collimation_changed(1);
    ASSERT_EQ(plain->reset_markup_list(), 0);
    plain->get_collimation(x1, y1, x2, y2, angle);
    EXPECT_EQ(std::vector<int32_t>({x1, y1, x2, y2}), std::vector<int32_t>({0, 0, 0, 0}));
    EXPECT_EQ(plain->get_collimation_changed(), 0);
    EXPECT_EQ(plain->get_markup_list()->get_number_of_captions(), 2);
}

// A plain TEST, since comparing and copying items needs no database; it therefore runs once and
// not per database kind.
TEST(ImageMarkupKinds, region_kinds_compare_by_their_points) {
    // The validity of the statistics is part of the comparison: two ellipses with the same points
    // but a different flag are unequal.
    auto ellipse = [](float x, int32_t valid) {
        norva_ref_ptr<caption_ellipse_class> e(new caption_ellipse_class);
        e->set_points(x, 10, x + 10, 10, x, 15);
        e->set_statistics_valid(valid);
        return norva_ref_ptr<base_caption_item_class>(e.get());
    };
    // The rotation is set but not compared: turned by 0 and by 45 degrees, the same corners still
    // count as equal.
    auto rectangle = [](float x, float rotation) {
        norva_ref_ptr<caption_rectangle_class> r(new caption_rectangle_class);
        r->set_points(x, 1, 9, 9);
        r->set_rotation(rotation);
        return norva_ref_ptr<base_caption_item_class>(r.get());
    };
    // Points lie at (x + k, 2k), so freeform(1, 4) is (1,0), (2,2), (3,4), (4,6). A fifth point
    // leaves the first four alike, so this row is told apart only by the count.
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
    // The comparison gives 1 for equal, 0 for different and -1 for items of different kinds.
    // Callers have to compare with 1, since -1 would also pass as true.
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
        // Comparing the copy with its source covers each kind in the table, as the copy must have
        // the same kind to give 1 and not -1.
        EXPECT_EQ(study_caption_items_equal(*r.a, *r.b), r.equal) << r.what;
        // Copies keep the kind and compare equal.
        norva_ref_ptr<base_caption_item_class> copy = study_copy_caption_item(*r.a);
        ASSERT_TRUE(copy) << r.what;
        EXPECT_EQ(study_caption_items_equal(*copy, *r.a), 1) << r.what;
    }
}

TEST_P(ImageMarkupTest, calibration_loads_once_and_saves_go_into_the_document) {
    image_tree_ref i = image("1", 31, "1.2.3.1");
    norva_ref_ptr<dare_object_document_class> document(new dare_object_document_class);
    // The user name is stored in capitals and asked for as "doctor" below, so the match must
    // ignore case.
    ASSERT_EQ(document->read_from_text("<root><image_object><user_calibration user_name=\"DOCTOR\" "
                                       "x_pixel_size=\"0.5\" y_pixel_size=\"0.25\" pixels=\"10\" "
                                       "measurement=\"4\" units=\"cm\"/></image_object></root>"),
              0);
    i->get_shared_info()->set_object_document(document);
    norva_ref_ptr<image_user_calibration_class> out;
    // No calibration for this user is not an error: the result is 0 and the reference stays null,
    // while 1 means one was found.
    EXPECT_EQ(i->get_user_calibration("nurse", out), 0);
    EXPECT_FALSE(out);
    // Loaded once: the user's element is not read again.
    image_tree_ref j = image("1", 31, "1.2.3.1");
    j->get_shared_info()->set_object_document(document);
    ASSERT_EQ(j->get_user_calibration("doctor", out), 1);
    EXPECT_EQ(out->calib_units, LENGTH_UNITS_CM);
    float x, y;
    out->get_scaled_pixel_size(x, y);
    // Ten pixels measure 4 cm, a factor of 0.4 that scales the stored pixel size: 0.5 * 0.4 = 0.2
    // across and 0.25 * 0.4 = 0.1 down.
    EXPECT_FLOAT_EQ(x, 0.2f);
    EXPECT_FLOAT_EQ(y, 0.1f);
    // Empties the document that both images share. The answer of 1 after this can only come from
    // what the image kept at its first call.
    ASSERT_EQ(document->read_from_text("<root/>"), 0);
    EXPECT_EQ(j->get_user_calibration("doctor", out), 1);

    norva_ref_ptr<image_user_calibration_class> mine(new image_user_calibration_class);
    i->set_user_calibration(mine);
    EXPECT_EQ(i->get_user_calibration_changed(), 1);
    // All three flags are raised so that each save below has one to lower. The sum of zero
    // afterwards shows that each of them did.
    i->set_markup_changed(1);
    i->set_implant_changed(1);
    ASSERT_EQ(i->save_markup_to_document(), 0);
    ASSERT_EQ(i->save_implants_to_document(), 0);
    ASSERT_EQ(i->save_user_calibration_to_document("doctor"), 0);
    EXPECT_EQ(i->get_markup_changed() + i->get_implant_changed() + i->get_user_calibration_changed(), 0);
    // Nothing to keep: the document holds no image element.
    EXPECT_EQ(qdz_markup_document_handler_class(document).is_document_empty(), 1);

    // Items whose measurement is still to come.
    image_tree_ref m = loaded({text_item("A", 1)});
    EXPECT_EQ(m->contains_uncalculated_markup(), 0);
    // One pending item is enough to make the whole markup count as uncalculated, though the text
    // before it is complete.
    norva_ref_ptr<base_caption_item_class> pending = angle_item(2);
    pending->set_needs_calculation(1);
    m->get_markup_list()->add_a_caption(pending, 1);
    EXPECT_EQ(m->contains_uncalculated_markup(), 1);
}

// What another user owns (an item without an owner is "other"'s) changes
// only for a user who holds the right: else nothing is saved, the change
// stays pending and a line names the user.
TEST_P(ImageMarkupTest, only_a_user_with_the_right_changes_other_users_markup) {
    // Stands in for the rights service and counts the questions, so the rows can check that it is
    // consulted only when somebody else's items are touched.
    class rights : public study_rights {
    public:
        int may_change_others_markup(image_tree_class&) override {
            ++asked;
            return answer;
        }
        int answer = 0, asked = 0;
    } held;
    // Sets the owner on the item itself and hands the same object back; no copy is made.
    auto owned = [](norva_ref_ptr<base_caption_item_class> item, const char* owner) {
        item->set_owner(owner);
        return item;
    };
    // Gives the item that stands in the list, so a change made through it is a change of the
    // image's markup.
    auto item_of = [](const image_tree_ref& i, int n) {
        norva_ref_ptr<base_caption_item_class> item;
        EXPECT_EQ(i->get_markup_list()->get_caption(n, item), 0);
        return item;
    };
    using change = std::function<void(const image_tree_ref&)>;
    const change move_own = [&](const image_tree_ref& i) {
        static_cast<caption_text_class*>(item_of(i, 0).get())->set_text_and_position("moved", 9.0f, 9.0f, 0, 0);
    };
    // The owner is written "Smith" while the user is "smith" and the stored item says "SMITH":
    // owners are compared without regard to case.
    const change add_own = [&](const image_tree_ref& i) {
        i->get_markup_list()->add_a_caption(owned(angle_item(4), "Smith"), 3);
    };
    const change delete_own = [](const image_tree_ref& i) { i->get_markup_list()->delete_caption(0); };
    const change delete_bobs = [](const image_tree_ref& i) { i->get_markup_list()->delete_caption(1); };
    const change edit_bobs = [&](const image_tree_ref& i) {
        static_cast<caption_text_class*>(item_of(i, 1).get())->set_text_and_position("edited", 2.0f, 5.0f, 0, 0);
    };
    // Adding an item under another user's name counts as changing that user's markup, even though
    // none of bob's existing items is touched.
    const change forge_bobs = [&](const image_tree_ref& i) {
        i->get_markup_list()->add_a_caption(owned(text_item("his?", 7), "BOB"), 3);
    };
    // Here the item was the user's own, but afterwards it is bob's, so the owner after the edit
    // matters as well as the one before.
    const change give_away = [&](const image_tree_ref& i) { item_of(i, 0)->set_owner("bob"); };
    const change delete_ownerless = [](const image_tree_ref& i) { i->get_markup_list()->delete_caption(2); };
    // Edits of own items pass with the right withheld and without a question. Edits touching
    // others' items ask once, and the answer decides. Without a rights service nobody can be
    // asked, and the save is refused.
    struct row {
        const char* what;
        const change* edit;
        int answer;  // the right; -1: no rights service
        int result, asked;
    } rows[] = {
        {"own item moved", &move_own, 0, 0, 0},
        {"own item added", &add_own, 0, 0, 0},
        {"own item deleted", &delete_own, 0, 0, 0},
        {"bob's deleted", &delete_bobs, 0, -1, 1},
        {"bob's deleted with the right", &delete_bobs, 1, 0, 1},
        {"bob's edited", &edit_bobs, 0, -1, 1},
        {"an item put in bob's name", &forge_bobs, 0, -1, 1},
        {"an own item given to bob", &give_away, 0, -1, 1},
        {"an item without owner deleted", &delete_ownerless, 0, -1, 1},
        {"no rights at all", &delete_bobs, -1, -1, 0},
    };
    study_get_services().current_user = "smith";
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        held.answer = r.answer;
        held.asked = 0;
        // With an answer of -1 the service is taken away altogether, which must refuse the change
        // just as an answer of 0 does.
        study_get_services().rights = r.answer < 0 ? nullptr : &held;
        // The edits above address these items by position: 0 is the user's own, 1 is bob's and 2
        // has no owner. A new order here would change what each row tests.
        image_tree_ref i = loaded({owned(text_item("mine", 1), "SMITH"), owned(text_item("bob's", 2), "bob"),
                                   angle_item(3)});
        norva_ref_ptr<dare_object_document_class> document;
        ASSERT_EQ(i->get_shared_info()->get_object_document(document), 0);
        norva_string_class before, after;
        // The whole document is kept as text, so that any difference the second save makes is
        // seen, not only one in the markup.
        ASSERT_EQ(document->write_to_text(before), 0);
        // Nothing changed: saved whatever the right.
        ASSERT_EQ(i->save_markup_to_document(), 0);
        (*r.edit)(i);
        // The edits go straight to the list and its items, so the changed flag is raised by hand.
        i->set_markup_changed(1);
        // Starts after the first save, so the line looked for below can only come from the second.
        rq_log_capture cap;
        EXPECT_EQ(i->save_markup_to_document(), r.result);
        EXPECT_EQ(held.asked, r.asked);
        ASSERT_EQ(document->write_to_text(after), 0);
        // A permitted save writes the change into the document and lowers the flag; the remaining
        // checks are for refusals.
        if (r.result == 0) {
            EXPECT_NE(std::string(after.text()), before.text());
            EXPECT_EQ(i->get_markup_changed(), 0);
            continue;
        }
        // A refusal is all or nothing: the document text stays the same, and the flag stays up so
        // that the change is still pending.
        EXPECT_EQ(std::string(after.text()), before.text());
        EXPECT_EQ(i->get_markup_changed(), 1);
        EXPECT_TRUE(rq_logged(cap, 'E', "image_tree_class::save_markup_to_document: user \"smith\" may not change or "
                                        "delete other users' markup of object_ref 31: nothing saved"))
            << cap.text();
    }
    // The services are shared with other tests and held is a local of this one, so the pointer
    // must not outlive it; the user is reset for the same reason.
    study_get_services().rights = nullptr;
    study_get_services().current_user = "";
}

// Applies to the TEST_P cases of ImageMarkupTest only; the ImageMarkupKinds test is not part of
// it.
INSTANTIATE_TEST_SUITE_P(Databases, ImageMarkupTest, ::testing::Values("sqlite", "pg"));
