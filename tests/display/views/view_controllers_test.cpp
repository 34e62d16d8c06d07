// The view tree over study model nodes: binding by study and series refs,
// both rebuilds, case A and case B of a study view, the pinned marks, the
// message after a count change, and the protocols chosen from the user's
// hanging-protocol table and modality settings on both databases.
#include <string>
#include <vector>

#include "dicom/toolkit/dtk_dicomdir.h"
#include "display/layout/user_modality.h"
#include "shell/seam/user_profile.h"
#include "tests/dicom/support/dcmtk_support.h"
#include "tests/display/controller/controller_fixture.h"
#include "tests/support/require_tool.h"

namespace controller_test {
namespace {

// Fixture for the view tests, run once per database. Its helpers build small study trees and turn
// a view's children into plain lists of series refs, so that a test can compare a whole slot order
// in one line. Since views are told apart from their models, the tests check two things
// separately: which view object sits in a slot, and which model node that view is bound to.
class ViewTest : public controller_db_test {
protected:
    // The patient of a study list, in that order.
    static patient_tree_ref patient_of(const std::vector<study_tree_ref>& studies) {
        patient_tree_ref p(new patient_tree_class);
        for (const study_tree_ref& s : studies) p->add_study_to_tail(s);
        return p;
    }
    // Adds to the study it was given and returns that same ref, so it can be nested in an
    // expression or called just for its effect on an existing study.
    static study_tree_ref with_series(study_tree_ref s, const std::vector<long>& refs, const char* modality = "CT") {
        for (long r : refs) s->add_series_to_tail(series(r, modality));
        return s;
    }
    // The series refs of a study view's children, in slot order.
    static std::vector<long> series_refs(study_view_controller_class& v) {
        std::vector<long> out;
        for (const view_controller_ref& c : v.get_children()) {
            // An empty slot and a view whose model is not a series both come out as -1, so a hole
            // shows up in the compared list instead of being skipped.
            series_tree_class* s = c ? dynamic_cast<series_tree_class*>(c->get_model().get()) : nullptr;
            out.push_back(s ? s->get_series_ref() : -1);
        }
        return out;
    }
    static study_tree_class* study_at(patient_tree_class& p, int32_t i) {
        return dynamic_cast<study_tree_class*>(p.child_at(i));
    }
    // The slot must exist and hold a study view: at() throws for an index past the end, and the
    // result of the cast is dereferenced at once. Tests therefore check the number of children
    // first.
    static study_view_controller_class& study_view(patient_view_controller_class& p, size_t i) {
        return *dynamic_cast<study_view_controller_class*>(p.get_children().at(i).get());
    }
    int messages(uint32_t m) {
        int n = 0;
        // Each log entry equal to "views:" plus the message number adds one, so the result tells
        // how often that message was sent, not just whether it was.
        for (const std::string& l : log_) n += l == "views:" + std::to_string(m);
        return n;
    }

    // Holds the dump text, the images and the DICOMDIR of the test that writes files.
    rq_temp_dir dir;
};

// Two studies of three series each, written by dump2dcm and listed by
// dcmmkdir, read back through the DICOMDIR constructors.
TEST_P(ViewTest, patient_view_over_a_dicomdir_keeps_model_order_and_rebinds_by_ref) {
    RQ_REQUIRE_COMMANDS("dump2dcm", "dcmmkdir");
    ASSERT_EQ(rq_run("mkdir -p '" + dir.file("IMAGES") + "'"), 0);
    int n = 0;
    for (int st = 1; st <= 2; ++st)
        for (int se = 1; se <= 3; ++se) {
            // The UIDs nest, so that each is unique: study 2, series 3 gives a study UID ending in
            // .60.2, a series UID ending in .60.2.3 and an instance UID ending in .60.2.3.1. The
            // patient ID is the same throughout, which puts both studies under one patient record.
            const std::string study_uid = "1.2.826.0.1.77.60." + std::to_string(st);
            const std::string series_uid = study_uid + "." + std::to_string(se);
            // The pixel data must match the image attributes: 2 rows by 2 columns of 16 bits make
            // the four words at the end. The high bit, 11, is one less than the 12 bits stored.
            const std::string dump =
                "(0002,0010) UI =LittleEndianExplicit\n(0008,0016) UI =CTImageStorage\n(0008,0018) UI [" +
                series_uid + ".1]\n(0008,0020) DA [2024011" + std::to_string(st) +
                "]\n(0008,0030) TM [093000]\n(0008,0060) CS [CT]\n(0010,0010) PN [VIEW^PATIENT]\n"
                "(0010,0020) LO [PID60]\n(0020,000d) UI [" +
                study_uid + "]\n(0020,000e) UI [" + series_uid + "]\n(0020,0010) SH [S" + std::to_string(st) +
                "]\n(0020,0011) IS [" + std::to_string(se) +
                "]\n(0020,0013) IS [1]\n(0028,0002) US 1\n(0028,0004) CS [MONOCHROME2]\n(0028,0010) US 2\n"
                "(0028,0011) US 2\n(0028,0100) US 16\n(0028,0101) US 12\n(0028,0102) US 11\n(0028,0103) US 0\n"
                "(7fe0,0010) OW 0\\0\\0\\0\n";
            // n runs on through both loops, giving IM1 to IM6, while the dump text is overwritten
            // each time and is needed just until dump2dcm has read it.
            const std::string text = dir.file("im.dump"), file = dir.file("IMAGES/IM" + std::to_string(++n));
            ASSERT_TRUE(rq_write_file(text, dump));
            ASSERT_EQ(rq_run("dump2dcm -q +te " + dcmtk::quote(text) + " " + dcmtk::quote(file)), 0);
        }
    // Run from inside the folder, so the DICOMDIR is written there and refers to the images by
    // paths relative to it. The constructors below get the same folder as their base path.
    ASSERT_EQ(rq_run("cd '" + dir.path() + "' && dcmmkdir -q +r +I IMAGES"), 0);
    dtk_dicomdir_class dicomdir;
    ASSERT_EQ(dicomdir.read(dir.file("DICOMDIR").c_str()), 0);
    dtk_directory_record_class patient_record, record;
    ASSERT_EQ(dicomdir.next_root_record(patient_record), 0);
    patient_tree_ref patient(new patient_tree_class);
    // Each successful over() puts the patient's next study into record, and the first nonzero
    // result ends the list.
    while (dtk_directory_record_class::over(patient_record, record) == 0)
        patient->add_study_to_tail(study_tree_ref(new study_tree_class(record, dir.path().c_str(), 0)));
    ASSERT_EQ(patient->get_number_of_children(), 2);

    norva_ref_ptr<patient_view_controller_class> view(new patient_view_controller_class(patient));
    // One call on the patient view builds the whole tree: the study, series and image views
    // checked below get no rebuild call of their own.
    view->force_rebuild();
    ASSERT_EQ(view->get_children().size(), 2u);
    for (int32_t i = 0; i < 2; ++i) {
        study_view_controller_class& sv = study_view(*view, static_cast<size_t>(i));
        study_tree_class* model = study_at(*patient, i);
        EXPECT_EQ(sv.get_model().get(), model);
        ASSERT_EQ(sv.get_children().size(), 3u);
        for (int32_t k = 0; k < 3; ++k) {
            // Compares addresses, not refs: the view must be bound to the very node in the tree,
            // not to an equal copy.
            EXPECT_EQ(sv.get_children()[static_cast<size_t>(k)]->get_model().get(), model->child_at(k));
            EXPECT_EQ(model->child_at(k)->get_view_position(), k);
            auto* series_view = dynamic_cast<series_view_controller_class*>(sv.get_children()[k].get());
            ASSERT_NE(series_view, nullptr);
            EXPECT_EQ(series_view->get_image_views().size(), 1u);
        }
    }
    EXPECT_STREQ(view->get_study_hanging_protocol()->get_name().c_str(), "study_hanging_protocol_base_class");

    // The first study read again: a new object with the same refs.
    study_tree_ref old = study_at(*patient, 0);
    dtk_directory_record_class again, first;
    // Reading the file again starts the walk over the records from the beginning, so the patient
    // and its first study can be fetched a second time.
    ASSERT_EQ(dicomdir.read(dir.file("DICOMDIR").c_str()), 0);
    ASSERT_EQ(dicomdir.next_root_record(again), 0);
    ASSERT_EQ(dtk_directory_record_class::over(again, first), 0);
    study_tree_ref replacement(new study_tree_class(first, dir.path().c_str(), 0));
    // The rebuild matches views to models by study and series ref. The new objects take over the
    // old refs here, or the views would have nothing to be recognised by.
    replacement->set_attribute(wk::study.study_ref, old->get_study_ref());
    for (int32_t k = 0; k < 3; ++k)
        dynamic_cast<series_tree_class*>(replacement->child_at(k))
            ->set_series_ref(dynamic_cast<series_tree_class*>(old->child_at(k))->get_series_ref());
    // Holding these refs keeps the old views alive through the rebuild. An equal address
    // afterwards then proves that the view was kept, as a new view cannot take the place of a live
    // one.
    view_controller_ref kept = view->get_children()[0];
    view_controller_ref kept_series = study_view(*view, 0).get_children()[1];
    // Removing and then adding at the head leaves the patient with two studies and puts the
    // replacement in slot 0, where the old one was.
    patient->remove_study(old);
    patient->add_study_to_head(replacement);
    view->force_rebuild();
    EXPECT_EQ(view->get_children()[0].get(), kept.get());
    EXPECT_EQ(kept->get_model().get(), replacement.get());
    EXPECT_EQ(study_view(*view, 0).get_children()[1].get(), kept_series.get());
    EXPECT_EQ(kept_series->get_model().get(), replacement->child_at(1));
}

TEST_P(ViewTest, rebuild_if_needed_only_rebinds_on_a_count_change_and_add_new_study) {
    patient_tree_ref patient = patient_of({with_series(study(11, "1.11"), {1}), with_series(study(12, "1.12"), {2})});
    patient_view_controller_class view(patient);
    // A view that has no children yet differs in count from its two studies, so this call does the
    // first build as well.
    view.rebuild_view_if_needed();
    ASSERT_EQ(view.get_children().size(), 2u);
    view_controller_ref first = view.get_children()[0];
    // Same count: a replaced study stays unbound.
    study_tree_ref other = with_series(study(99, "1.99"), {3});
    patient->remove_study(study_at(*patient, 0));
    patient->add_study_to_head(other);
    view.rebuild_view_if_needed();
    EXPECT_EQ(view.get_children()[0].get(), first.get());
    EXPECT_NE(first->get_model().get(), other.get());

    // A study appended: its view goes last.
    study_tree_ref added = with_series(study(13, "1.13"), {4});
    patient->add_study_to_tail(added);
    // The study goes into the patient model first and into the view second, so that both have
    // three entries again. The new study view comes with its series view already built.
    view.add_new_study(added);
    ASSERT_EQ(view.get_children().size(), 3u);
    EXPECT_EQ(view.get_children()[2]->get_model().get(), added.get());
    EXPECT_EQ(study_view(view, 2).get_children().size(), 1u);
    // Asked again for a study it shows: a full rebuild, which rebinds slot 0.
    view.add_new_study(added);
    EXPECT_EQ(view.get_children()[0]->get_model().get(), other.get());

    // The result and the position answer different questions. A study without a view still returns
    // 0 and sets the position to -1; a null study returns -1. The start value 7 shows that the
    // position is really written.
    int32_t position = 7;
    EXPECT_EQ(view.find_study_position(added, position), 0);
    EXPECT_EQ(position, 2);
    EXPECT_EQ(view.find_study_position(study(500, "1.500"), position), 0);
    EXPECT_EQ(position, -1);
    EXPECT_EQ(view.find_study_position(study_tree_ref(), position), -1);
    // Removing a view closes the gap: of three slots two are left, and the study added last moves
    // from slot 2 to slot 1.
    view.remove_study_view(other);
    ASSERT_EQ(view.get_children().size(), 2u);
    EXPECT_EQ(view.get_children()[1]->get_model().get(), added.get());
}

TEST_P(ViewTest, a_patient_without_studies_ends_the_rebuild_after_the_resize) {
    rq_log_capture cap;
    patient_view_controller_class view(patient_of({}));
    view.force_rebuild();
    EXPECT_TRUE(view.get_children().empty());
    EXPECT_TRUE(cap.contains("patient_view_controller_class::force_rebuild: could not get first study"));
    // The braces are needed: with parentheses this line would declare a function named nothing
    // instead of a view. Both rebuilds must put up with a null patient and leave the view empty.
    patient_view_controller_class nothing{patient_tree_ref()};
    nothing.force_rebuild();
    nothing.rebuild_view_if_needed();
    EXPECT_TRUE(nothing.get_children().empty());
}

TEST_P(ViewTest, study_view_at_position_and_pinned_marks) {
    patient_view_controller_class view{patient_tree_ref(new patient_tree_class)};
    // A position past the end makes the view longer: adding at 2 to an empty view gives three
    // slots, the first two of them null.
    view.add_study_view_at_position(2, study(1, "1.1"));
    ASSERT_EQ(view.get_children().size(), 3u);
    EXPECT_FALSE(view.get_children()[0]);
    EXPECT_FALSE(view.get_children()[1]);
    view.add_study_view_at_position(0, study(2, "1.1"));  // the same UID: nothing
    EXPECT_EQ(view.get_children().size(), 3u);
    // An add at a position inside the view inserts and does not fill the empty slot there: slots 0
    // and 1 are null at first, yet these two adds take the view from three slots to five.
    view.add_study_view_at_position(0, study(3, "1.3"));
    view.add_study_view_at_position(1, study(4, "1.4"));
    ASSERT_EQ(view.get_children().size(), 5u);

    // When no unpinned slot is found, the result is -1 and the output is the number of slots. With
    // {1, 1, 0} from 1, the search upwards passes pinned slot 1 and finds 2; the search downwards
    // finds 1 and 0 pinned and gives 3. A start outside the slots, 3 or -1, fails in both
    // directions even if slots are free.
    struct row {
        std::vector<int> pinned;
        int from;
        int after_result, after, before_result, before;
    } rows[] = {
        {{1, 1, 0}, 1, 0, 2, -1, 3},
        {{0, 1, 1}, 1, -1, 3, 0, 0},
        {{0, 0, 0}, 3, -1, 3, -1, 3},
        {{1, 0, 1}, -1, -1, 3, -1, 3},
    };
    for (const row& r : rows) {
        patient_view_controller_class p{patient_tree_ref(new patient_tree_class)};
        for (size_t i = 0; i < r.pinned.size(); ++i) {
            const std::string uid = "2." + std::to_string(i);
            p.add_study_view_at_position(static_cast<int32_t>(i), study(static_cast<long>(i) + 1, uid));
            // -9 is no slot and no failure value here, so it would show up if the call left its
            // output unwritten.
            int32_t at = -9;
            if (r.pinned[i]) EXPECT_EQ(p.pin_study_view_by_uid(uid.c_str(), at), 0);
            if (r.pinned[i]) EXPECT_EQ(at, static_cast<int32_t>(i));
        }
        int32_t out = -9;
        EXPECT_EQ(p.find_unpinned_at_or_after(r.from, out), r.after_result) << r.from;
        EXPECT_EQ(out, r.after);
        EXPECT_EQ(p.find_unpinned_at_or_before(r.from, out), r.before_result) << r.from;
        EXPECT_EQ(out, r.before);
    }
    int32_t at = -9;
    EXPECT_EQ(view.pin_study_view_by_uid("9.9", at), -1);
    // An unknown UID gives the number of slots, five, as the searches for an unpinned slot do when
    // they fail.
    EXPECT_EQ(at, 5);
    EXPECT_EQ(view.pin_study_view_by_uid("1.4", at), 0);
    EXPECT_EQ(view.is_study_view_pinned_at(at), 1);
    // A position past the end counts as not pinned and is no error.
    EXPECT_EQ(view.is_study_view_pinned_at(17), 0);
    // The study passed in is a new object with another ref than the one on show. Its UID alone
    // finds the view.
    EXPECT_EQ(view.clear_study_view_pinned(study(0, "1.4")), 0);
    EXPECT_EQ(view.is_study_view_pinned_at(at), 0);
    EXPECT_EQ(view.clear_study_view_pinned(study(0, "7.7")), -1);
}

// A view named as the description protocols name their stand-ins.
class named_view : public view_controller_class {
public:
    // There is no model, so the text can come from view_name alone.
    explicit named_view(const char* text) : view_controller_class(nullptr) { view_name = text; }
};

TEST(ViewName, a_view_gives_its_name_or_an_empty_text) {
    struct row {
        view_controller_ref view;
        int result;
        const char* text;
    } rows[] = {
        {new patient_view_controller_class(patient_tree_ref(new patient_tree_class)), 0, ""},
        {new named_view(""), 0, ""},
        {new named_view("T2 AXIAL"), 1, "T2 AXIAL"},
    };
    for (const row& r : rows) {
        // Both texts start out filled, so the rows with result 0 also prove that the output is
        // emptied and not left as it was.
        norva_string_class name("before"), message("before");
        EXPECT_EQ(r.view->get_view_name(name), r.result) << r.text;
        EXPECT_STREQ(name.c_str(), r.text);
        // Without a message of its own a view shows its name.
        EXPECT_EQ(r.view->get_message_text(message), r.result) << r.text;
        EXPECT_STREQ(message.c_str(), r.text);
    }
}

TEST_P(ViewTest, a_changed_series_count_rebuilds_and_announces_once) {
    study_tree_ref s = with_series(study(1, "1.1"), {1, 2, 3, 4});
    study_view_controller_class view(s);
    view.rebuild_view_if_needed();
    EXPECT_EQ(series_refs(view), (std::vector<long>{1, 2, 3, 4}));
    // The first build, from no children to four, is not announced; the message is for a view that
    // already had series and now gets a different number.
    EXPECT_EQ(messages(study_view_rebuilt_message), 0);
    s->add_series_to_tail(series(5));
    rq_log_capture cap;
    view.rebuild_view_if_needed();
    EXPECT_TRUE(cap.contains(":detected a changing number of series "));
    EXPECT_EQ(series_refs(view), (std::vector<long>{1, 2, 3, 4, 5}));
    EXPECT_EQ(messages(study_view_rebuilt_message), 1);
    // The counts agree again after the last rebuild, so this call must neither rebuild nor send a
    // second message.
    view.rebuild_view_if_needed();
    EXPECT_EQ(messages(study_view_rebuilt_message), 1);
    ASSERT_EQ(words_.size(), 1u);
}

TEST_P(ViewTest, case_b_exchanges_slot_zero_with_the_remembered_position) {
    // With position 2, the series {1, 2} grow to {1, 2, 3}, and slots 0 and 2 change places,
    // giving {3, 2, 1}. Position 3 is one past the last slot and -1 lies before the first, so in
    // both cases nothing is exchanged.
    struct row {
        int32_t position;
        std::vector<long> expected;
    } rows[] = {{2, {3, 2, 1}}, {3, {1, 2, 3}}, {-1, {1, 2, 3}}};
    for (const row& r : rows) {
        study_tree_ref s = with_series(study(1, "1.1"), {1, 2});
        study_view_controller_class view(s);
        view.force_rebuild();
        // The position is remembered on the model in slot 0, so it has to be set between the two
        // rebuilds: after the view is bound and before the added series makes it rebuild.
        view.get_children()[0]->get_model()->set_view_position(r.position);
        s->add_series_to_tail(series(3));
        view.force_rebuild();
        EXPECT_EQ(series_refs(view), r.expected) << r.position;
        // The view takes over the position even when it lies outside the slots and no exchange
        // took place.
        EXPECT_EQ(view.current_position, r.position);
    }
}

// A series moved in front of another, swapped with it or moved to the end,
// by its model node; a node without a view, or the same node twice,
// changes nothing (a swap with itself is no failure). The order survives a rebuild of the same series.
TEST_P(ViewTest, series_move_before_swap_and_to_the_end_and_keep_through_a_rebuild) {
    study_tree_ref s = with_series(study(1, "1.1"), {1, 2, 3, 4});
    study_tree_ref other = with_series(study(2, "1.2"), {9});
    // a and b are child indexes in the study, so index 3 is the series with ref 4; a negative
    // index stands for a series of the other study, which has no view here. In {'b', 0, 3}, series
    // 1 leaves slot 0, the rest move up, and it lands just before series 4: {2, 3, 1, 4}. Moving
    // series 2 before series 3, where it already is, succeeds and changes nothing.
    const struct {
        char op;  // b: before, s: swap, e: to the end
        int a, b;
        int result;
        std::vector<long> after;
    } rows[] = {
        {'b', 3, 0, 0, {4, 1, 2, 3}}, {'b', 0, 3, 0, {2, 3, 1, 4}}, {'b', 1, 2, 0, {1, 2, 3, 4}},
        {'s', 0, 3, 0, {4, 2, 3, 1}}, {'s', 2, 1, 0, {1, 3, 2, 4}}, {'e', 0, 0, 0, {2, 3, 4, 1}},
        {'e', 3, 0, 0, {1, 2, 3, 4}}, {'b', 1, 1, -1, {1, 2, 3, 4}}, {'s', 2, 2, 0, {1, 2, 3, 4}},
        {'b', -1, 0, -1, {1, 2, 3, 4}}, {'s', 0, -1, -1, {1, 2, 3, 4}}, {'e', -1, 0, -1, {1, 2, 3, 4}},
    };
    for (const auto& row : rows) {
        // All rows share one study but each gets its own view. The expected orders hold because a
        // fresh view starts from 1, 2, 3, 4 again, whatever the row before has moved.
        study_view_ref v(new study_view_controller_class(s));
        v->force_rebuild();
        const base_tree_class* a = row.a < 0 ? other->child_at(0) : s->child_at(row.a);
        const base_tree_class* b = row.b < 0 ? other->child_at(0) : s->child_at(row.b);
        const int got = row.op == 'b'   ? v->insert_series_element(a, b)
                        : row.op == 's' ? v->swap_series_elements(a, b)
                                        : v->move_series_element_to_end(a);
        EXPECT_EQ(got, row.result) << row.op << row.a << row.b;
        EXPECT_EQ(series_refs(*v), row.after) << row.op << row.a << row.b;
        // The number of series has not changed, so the moved order must not fall back to the
        // model's.
        v->rebuild_view_if_needed();
        EXPECT_EQ(series_refs(*v), row.after) << "rebuilt " << row.op << row.a << row.b;
    }
}

TEST_P(ViewTest, case_a_rebinds_keeps_or_falls_back) {
    // The same refs in new objects: the views stay, bound to the new series.
    study_tree_ref s = with_series(study(1, "1.1"), {1, 2, 3});
    study_view_controller_class view(s);
    view.force_rebuild();
    // The copy holds the views themselves, so the address comparison below cannot be fooled by a
    // new view in freed memory.
    view_vector before = view.get_children();
    s->remove_all_children();
    with_series(s, {1, 2, 3});
    view.force_rebuild();
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(view.get_children()[i].get(), before[i].get());
        EXPECT_EQ(view.get_children()[i]->get_model().get(), s->child_at(static_cast<int32_t>(i)));
    }

    // A multiframe series: nothing changes, not even the models.
    dynamic_cast<series_tree_class*>(s->child_at(1))->set_multiframe(1);
    // The multiframe mark sits on the old node, which the view still holds, and not on the series
    // that replace it; the rebuild can learn of it just from the bound models. Holding the old
    // model here keeps its address valid for the comparison after the study has dropped it.
    base_tree_ref kept_model = view.get_children()[0]->get_model();
    s->remove_all_children();
    with_series(s, {1, 2, 3});
    view.force_rebuild();
    EXPECT_EQ(view.get_children()[0]->get_model().get(), kept_model.get());

    // A series lost while another came: walked and bound anew.
    study_tree_ref t = with_series(study(2, "1.2"), {1, 2, 3});
    study_view_controller_class lost(t);
    lost.force_rebuild();
    view_controller_ref first = lost.get_children()[0];
    // child_at gives a base node, while remove_series wants a series ref, hence the cast. Without
    // a child there the call gets an empty ref.
    t->remove_series(t->child_at(1) ? series_tree_ref(dynamic_cast<series_tree_class*>(t->child_at(1)))
                                    : series_tree_ref());
    t->add_series_to_tail(series(9));
    lost.force_rebuild();
    // Series 2 goes and series 9 comes, so the count stays at three and the difference lies in the
    // refs alone. Series 3 moves up to slot 1, and series 1 keeps its view.
    EXPECT_EQ(series_refs(lost), (std::vector<long>{1, 3, 9}));
    EXPECT_EQ(lost.get_children()[0].get(), first.get());
}

TEST_P(ViewTest, series_views_build_image_views_anew_and_keep_a_same_named_protocol) {
    series_tree_ref s = series(1, "CT", 3);
    series_view_controller_class view(s);
    view.force_rebuild();
    ASSERT_EQ(view.get_image_views().size(), 3u);
    view_vector before = view.get_image_views();
    view.force_rebuild();
    // Unlike study and series views, image views are not recognised again: a forced rebuild makes
    // new ones even for the same series. The old ones are still held in before, so no address can
    // be reused.
    for (size_t i = 0; i < 3; ++i) EXPECT_NE(view.get_image_views()[i].get(), before[i].get());
    EXPECT_STREQ(view.get_image_hanging_protocol()->get_name().c_str(), "image_hanging_protocol_base_class");
    // Same count, same protocol name: nothing rebuilt or replaced.
    before = view.get_image_views();
    hanging_protocol_ref protocol = view.get_image_hanging_protocol();
    view.rebuild_view_if_needed();
    EXPECT_EQ(view.get_image_views()[0].get(), before[0].get());
    EXPECT_EQ(view.get_image_hanging_protocol().get(), protocol.get());
    // A protocol handed over (a tool's) orders and stays.
    view.set_image_hanging_protocol(new inverse_image_hanging_protocol_base_class);
    view.rebuild_view_if_needed();
    // The series still has three images, so it is the new protocol and not a count change that
    // brings the last image, child 2, to slot 0.
    EXPECT_EQ(view.get_image_views()[0]->get_model().get(), s->child_at(2));
    EXPECT_STREQ(view.get_image_hanging_protocol()->get_name().c_str(), "inverse_image_hanging_protocol_base_class");
}

// The protocol each view asks for: a table row for the modality and body
// part gives the description protocols; CR strict only when the profile
// setting and the modality's regrouping are both on.
TEST_P(ViewTest, protocols_from_the_users_table_and_settings) {
    ASSERT_EQ(run_sql("delete from norva_display_hanging_protocol"), 0);
    ASSERT_EQ(run_sql("insert into norva_display_hanging_protocol values ('alice', 'CR', 'CHEST', 0, 'PA')"), 0);
    // CR and MR get a row in the table, CT and DX none. That is why the last two end up with the
    // base class protocols below, whatever the settings say.
    ASSERT_EQ(run_sql("insert into norva_display_hanging_protocol values ('alice', 'MR', 'CHEST', 0, 'T1')"), 0);
    Hanging_protocol table;
    user_modality_class settings;
    // The views are given no table or settings; they look them up in these shared services.
    // Everything must therefore be in place before the first view is rebuilt.
    view_services& services = get_view_services();
    services.hanging_table = &table;
    services.database = &db_;
    services.user_id = "alice";
    services.user_modality = &settings;
    current_user_profile() = new user_display_config_class;

    // MR has both settings on and a table row, yet its images keep the base class protocol: the
    // table row changes just its series protocol. For CR the row changes both, and one setting
    // without the other is not enough for the strict one.
    struct row {
        const char* modality;
        int strict, regroup;
        const char* series_protocol;
        const char* image_protocol;
    } rows[] = {
        {"CT", 1, 1, "series_hanging_protocol_base_class", "image_hanging_protocol_base_class"},
        {"MR", 1, 1, "series_hanging_protocol_based_on_series_description", "image_hanging_protocol_base_class"},
        {"CR", 0, 1, "series_hanging_protocol_based_on_series_description",
         "image_hanging_protocol_based_on_series_description"},
        {"CR", 1, 0, "series_hanging_protocol_based_on_series_description",
         "image_hanging_protocol_based_on_series_description"},
        {"CR", 1, 1, "series_hanging_protocol_based_on_series_description",
         "strict_image_hanging_protocol_based_on_series_description"},
        {"DX", 1, 1, "series_hanging_protocol_base_class", "image_hanging_protocol_base_class"},
    };
    for (const row& r : rows) {
        current_user_profile()->strict_cr_hanging_protocols = r.strict;
        // The user's stored settings group of the modality, regrouping or not.
        ASSERT_EQ(run_sql("delete from norva_display_modality_config"), 0);
        // series_presentation carries the regrouping as 'T' or 'F'; apart from the modality, the
        // other columns are the same for each row.
        ASSERT_EQ(run_sql(std::string("insert into norva_display_modality_config (user_id, display_station, "
                                      "modality, body_part, screen_format, series_presentation, feature_scope, "
                                      "study_mode, cine_type, cine_speed, cine_flags, cine_start_percentage, "
                                      "max_scale_factor, active_formats, series_mode, modality_flags) values "
                                      "('alice', 'RQ7410', '") +
                          r.modality + "', 'CHEST', '1:2', '" + (r.regroup ? "T" : "F") +
                          "', 'SS', 'S', 'LOOP', 100, 'TFFFFFFFTFFTTFFFFFFFFFFFFFFFFF', 0, '4', 2, 'S', "
                          "'TFFFFFFFFFFFFFFFFFFFFFFFFFFFFF')"),
                  0);
        // settings holds what was last read from the database, so it is read again after each
        // insert. The services point to this same object, and the next view sees the new values.
        ASSERT_EQ(settings.read_user_info_from_database(&db_, "alice"), 0);
        // A new study and view for each row, so that no protocol chosen for an earlier row can be
        // kept.
        study_tree_ref s = with_series(study(1, "1.1"), {1}, r.modality);
        study_view_controller_class view(s);
        view.rebuild_view_if_needed();
        EXPECT_STREQ(view.get_series_hanging_protocol()->get_name().c_str(), r.series_protocol) << r.modality;
        auto* sv = dynamic_cast<series_view_controller_class*>(view.get_children().at(0).get());
        ASSERT_NE(sv, nullptr);
        EXPECT_STREQ(sv->get_image_hanging_protocol()->get_name().c_str(), r.image_protocol)
            << r.modality << " " << r.strict << r.regroup;
    }

    // A registered maker builds the description protocols; a protocol not of
    // the table (a bookmark's) is kept.
    std::vector<std::string> made;
    // Notes the protocol name and the first description of the table entry at each call, which
    // shows both what was asked for and which row it came from.
    services.description_protocol = [&](const char* name, const hanging_protocol_entry& entry) {
        made.push_back(std::string(name) + ":" + entry.series_description[0]);
        return hanging_protocol_ref(new named_hanging_protocol_class(name));
    };
    study_tree_ref s = with_series(study(1, "1.1"), {1}, "CR");
    study_view_controller_class view(s);
    view.rebuild_view_if_needed();
    // The series protocol is asked for before any image protocol, and its entry is the CR row with
    // the description PA.
    EXPECT_EQ(made.at(0), "series_hanging_protocol_based_on_series_description:PA");
    view.set_series_hanging_protocol(new named_hanging_protocol_class("bookmark_series_protocol"));
    hanging_protocol_ref out;
    // The table still has a row for CR, so getting the bookmark's name back shows that a protocol
    // from outside the table goes before the lookup.
    EXPECT_EQ(view.retrieve_hanging_protocol(out), 0);
    EXPECT_STREQ(out->get_name().c_str(), "bookmark_series_protocol");
    current_user_profile().release();
}

// Each TEST_P above runs once per database named here. The ViewName test is a plain TEST and runs
// once, as it needs no database.
INSTANTIATE_TEST_SUITE_P(Databases, ViewTest, ::testing::Values("sqlite", "pg"));

}  // namespace
}  // namespace controller_test
