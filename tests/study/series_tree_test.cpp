// Series nodes: image order, the same image handed back, acquisition time,
// hidden images in the walk, tab stops, the archive's rows and deletion,
// DICOMDIR series.
#include <algorithm>
#include <cstdio>
#include <functional>

#include "dicom/toolkit/dtk_dicomdir.h"
#include "tests/dicom/support/dcmtk_support.h"
#include "tests/study/study_nodes_fixture.h"
#include "tests/support/require_tool.h"

using namespace study_nodes;

namespace {
// These tests build series nodes in memory, add images by number, acquisition time, archive row or
// DICOMDIR record, and then compare the resulting child order and the walk with exact lists. The
// children and the hidden images are separate lists, and a walk passes through the children first.
// Most calls return 0 on success and -1 on failure, so the tests check return values, log text and
// the untouched state together. The fixture supplies the node builders, the database handle and
// the SQL helpers, and its parameter names the database.
class SeriesTreeTest : public StudyNodesTest {};

// Reads the child list only, so hidden images do not appear in the result; the tests use walk()
// when those matter. Works only on a series whose children are all images.
std::vector<std::string> numbers(series_tree_class& s) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < s.get_number_of_children(); ++i)
        out.push_back(dynamic_cast<image_tree_class*>(s.child_at(i))->get_image_number());
    return out;
}
}  // namespace

// The rows show that numbers compare by value and not as text: "9" comes before "10", and " 2"
// counts as 2 despite its leading space. The "x" has no numeric value and ends up ahead of them
// all.
TEST_P(SeriesTreeTest, images_go_in_number_order_and_equal_numbers_go_first) {
    struct row {
        std::vector<const char*> added;
        std::vector<std::string> order;
    } rows[] = {
        {{"3", "1", "2"}, {"1", "2", "3"}},
        {{"9", "10"}, {"9", "10"}},
        {{"10", "9", " 2", "x"}, {"x", " 2", "9", "10"}},
    };
    for (const row& r : rows) {
        // A fresh series for each row, so images of one row cannot affect the order of the next.
        series_tree_ref s = series("4");
        for (const char* n : r.added) {
            // A named reference is needed here because add_image may replace the caller's
            // reference with an image the series already holds.
            image_tree_ref i = image(n);
            EXPECT_EQ(s->add_image(i, 0), 0);
        }
        EXPECT_EQ(numbers(*s), r.order);
    }
    // A second 2 goes between 1 and the first 2.
    series_tree_ref s = series("4");
    // Keeps the references so that the shift in position of an image already added can be read
    // afterwards.
    std::vector<image_tree_ref> first;
    for (const char* n : {"1", "2", "3"}) {
        first.push_back(image(n));
        s->add_image(first.back(), 0);
    }
    image_tree_ref second = image("2");
    ASSERT_EQ(s->add_image(second, 0), 0);
    // Positions count from 0. The list is now 1, second 2, first 2, 3, so the newcomer takes
    // position 1 and pushes the earlier one from 1 to 2.
    EXPECT_EQ(second->position(), 1);
    EXPECT_EQ(first[1]->position(), 2);
}

// A positive reference decides alone whether an image is already present. Only with a reference of
// 0 or below does the UID decide, as the rows with 0 and -5 show.
TEST_P(SeriesTreeTest, the_same_image_is_handed_back_by_reference_or_uid) {
    series_tree_ref s = series("4");
    // The first image can be found by reference 501, while the second has no reference and can be
    // found only by its UID.
    image_tree_ref a = image("1", 501, "1.2.9.1"), b = image("2", 0, "1.2.9.2");
    s->add_image(a, 1);
    s->add_image(b, 1);
    struct row {
        long ref;
        const char* uid;
        image_tree_class* expected;
    } rows[] = {
        {501, "", a.get()},
        {0, "1.2.9.2", b.get()},
        {-5, "1.2.9.2", b.get()},
        // A reference not present adds the image even with a known UID.
        {777, "1.2.9.1", nullptr},
    };
    for (const row& r : rows) {
        // The second reference keeps the image as it was passed in, so the test can tell whether
        // add_image swapped the caller's reference for another node.
        image_tree_ref in = image("5", r.ref, r.uid), keep = in;
        // Taken anew for each row because all rows share one series, and the last row makes it
        // grow from two children to three.
        const int32_t before = s->get_number_of_children();
        ASSERT_EQ(s->add_image(in, 1), 0);
        if (r.expected) {
            EXPECT_EQ(in.get(), r.expected);
            EXPECT_EQ(s->get_number_of_children(), before);
        } else {
            // A newly added image stays the caller's own object; no copy takes its place.
            EXPECT_EQ(in.get(), keep.get());
            EXPECT_EQ(s->get_number_of_children(), before + 1);
        }
    }
}

TEST_P(SeriesTreeTest, acquisition_times_keep_their_order_from_one_source) {
    // Builds an image from attributes alone. An empty time leaves the acquisition time unset,
    // which differs from storing an empty value and makes the node look for a time elsewhere.
    auto timed = [](const char* time, const char* uid, const char* number) {
        qdz_object_class row;
        row.set_attribute(wk::object.image_number, number);
        if (*time) row.set_attribute(wk::object_detail.acquisition_time, time);
        row.set_attribute(wk::object.sop_instance_uid, uid);
        return image_tree_ref(new image_tree_class(row));
    };
    series_tree_ref s = series("1");
    // The image numbers are letters, so the order can come only from the times. After 12:00 comes
    // 08:00 in front of it, then 10:00 between them; the second 10:00 goes ahead of the first,
    // which gives b, d, c, a.
    ASSERT_EQ(s->add_image_by_image_acquisition_time(timed("120000", "1.1", "a")), 0);
    ASSERT_EQ(s->add_image_by_image_acquisition_time(timed("080000", "1.2", "b")), 0);
    ASSERT_EQ(s->add_image_by_image_acquisition_time(timed("100000", "1.3", "c")), 0);
    ASSERT_EQ(s->add_image_by_image_acquisition_time(timed("100000", "1.4", "d")), 0);
    EXPECT_EQ(numbers(*s), (std::vector<std::string>{"b", "d", "c", "a"}));
    // A time read from a UID does not compare with database times.
    rq_log_capture cap;
    // This image has no acquisition time of its own, only one taken from its UID. Mixing the two
    // sources would make the order meaningless, so the call returns -1 and the series keeps its
    // four images.
    EXPECT_EQ(s->add_image_by_image_acquisition_time(timed("", "1.3.67.1.2.3.4.5.99", "e")), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', ": acquisition time was not grabbed from the same place")) << cap.text();
    EXPECT_EQ(s->get_number_of_children(), 4);
}

TEST_P(SeriesTreeTest, hidden_images_follow_the_children_in_every_walk) {
    series_tree_ref s = series("1");
    std::vector<image_tree_ref> images;
    for (const char* n : {"1", "2", "3", "4"}) {
        images.push_back(image(n));
        s->add_image(images.back(), 0);
    }
    // With an even count the middle is the later of the two central images: of four, the one at
    // index 2, which is image 3.
    image_tree_ref middle;
    ASSERT_EQ(s->get_middle_image(middle), 0);
    EXPECT_EQ(middle.get(), images[2].get());
    // Setting the flag alone does not move an image. Only hide_all_images takes the flagged ones
    // out of the children and into the hidden list, in their existing order.
    images[0]->set_hidden(1);
    images[2]->set_hidden(1);
    ASSERT_EQ(s->hide_all_images(), 0);
    EXPECT_EQ(numbers(*s), (std::vector<std::string>{"2", "4"}));
    EXPECT_EQ(walk(*s), (std::vector<std::string>{"2", "4", "1", "3"}));
    // Backwards from the end crosses back into the children.
    image_tree_ref current, out;
    // The last image is the last hidden one when there are any, so this starts at image 3 and not
    // at image 4.
    ASSERT_EQ(s->get_last_image(current), 0);
    std::vector<std::string> back{current->get_image_number()};
    // The result goes to a second reference and is copied over only after success, so the loop
    // ends with the current image still on the first of the walk.
    while (s->get_previous_image(current, out) == 0) {
        back.push_back(out->get_image_number());
        current = out;
    }
    EXPECT_EQ(back, (std::vector<std::string>{"3", "1", "4", "2"}));
    // At the end the walk hands back the current image.
    image_tree_ref last = images[2];
    // The return value of -1, not the out reference, marks the end: here out holds a valid image,
    // the one the walk already stands on.
    EXPECT_EQ(s->get_next_image(last, out), -1);
    EXPECT_EQ(out.get(), last.get());
    // An image whose place lies among the hidden ones still joins the
    // children, at their end.
    image_tree_ref two_and_half = image("3");
    // The new 3 lands behind 4, so the children read 2, 4, 3. Once images are hidden, the children
    // need not be in number order.
    ASSERT_EQ(s->add_image(two_and_half, 0), 0);
    EXPECT_EQ(walk(*s), (std::vector<std::string>{"2", "4", "3", "1", "3"}));

    // All hidden: no children, the first hidden comes first.
    series_tree_ref all = series("2");
    for (const char* n : {"1", "2"}) {
        image_tree_ref i = image(n);
        i->set_hidden(1);
        all->add_image(i, 0);
    }
    ASSERT_EQ(all->hide_all_images(), 0);
    EXPECT_EQ(all->get_number_of_children(), 0);
    EXPECT_EQ(all->get_number_of_hidden_images(), 2);
    // With no children left, the first image comes from the hidden list, so a count of 0 children
    // does not mean that there is nothing to show.
    ASSERT_EQ(all->get_first_image(out), 0);
    EXPECT_STREQ(out->get_image_number(), "1");
    EXPECT_EQ(walk(*all), (std::vector<std::string>{"1", "2"}));
    // Without hidden images the end leaves the out reference alone.
    series_tree_ref plain = series("3");
    image_tree_ref only = image("1"), untouched = image("9");
    plain->add_image(only, 0);
    // Puts a known image into the out reference first, so that the next check can tell "left
    // alone" from "set to the current image" or "cleared".
    out = untouched;
    EXPECT_EQ(plain->get_next_image(only, out), -1);
    EXPECT_EQ(out.get(), untouched.get());
}

// Scout images are kept as copies that belong to the series, so one image can be a child, a scout
// image and another object at the same time.
TEST_P(SeriesTreeTest, lists_keep_keys_and_give_copies_their_own) {
    series_tree_ref s = series("1");
    image_tree_ref a = image("1"), b = image("2");
    s->add_image(a, 0);
    s->add_image(b, 0);
    ASSERT_EQ(s->add_scout_image(a), 0);
    ASSERT_EQ(s->add_scout_image(b), 0);
    image_tree_ref first, next;
    ASSERT_EQ(s->get_first_scout_image(first), 0);
    // The list holds a copy and not the node passed in, yet the copy's parent is this series.
    EXPECT_NE(first.get(), a.get());
    EXPECT_EQ(first->parent(), s.get());
    ASSERT_EQ(s->get_next_scout_image(first, next), 0);
    EXPECT_STREQ(next->get_image_number(), "2");
    // The copies get positions of their own, which must differ for the list to tell its entries
    // apart.
    EXPECT_NE(first->position(), next->position());
    image_tree_ref out;
    EXPECT_EQ(s->get_next_scout_image(next, out), -1);
    EXPECT_EQ(out.get(), next.get());
    // Removal is given the copy obtained from the list, not the image that was added. An empty
    // reference is refused with -1.
    ASSERT_EQ(s->remove_scout_image(first), 0);
    EXPECT_EQ(s->get_number_of_scout_images(), 1);
    EXPECT_EQ(s->remove_scout_image(image_tree_ref()), -1);
    ASSERT_EQ(s->add_other_object(a), 0);
    EXPECT_EQ(s->get_number_of_other_objects(), 1);
    // Viewed once.
    rq_log_capture cap;
    s->set_series_to_viewed();
    // The second call changes nothing and only logs, so marking a series as viewed can be repeated
    // without harm.
    s->set_series_to_viewed();
    EXPECT_EQ(s->is_viewed(), 1);
    EXPECT_TRUE(cap.contains(":study must already have been view...doing nothing ")) << cap.text();
}

TEST_P(SeriesTreeTest, tab_stops_are_found_along_the_walk) {
    series_tree_ref s = series("1");
    std::vector<image_tree_ref> images;
    for (int n = 1; n <= 8; ++n) {
        images.push_back(image(std::to_string(n).c_str()));
        s->add_image(images.back(), 0);
    }
    int32_t position = 0;
    rq_log_capture cap;
    // Tab stop calls fail until set_for_tabstop has found a flagged image, so flagging images must
    // come before that call and the position queries after it.
    EXPECT_EQ(s->get_first_tabstop_position(position), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', ": this is not a tabstop series"));
    images[2]->set_tabstop(1);
    images[6]->set_tabstop(1);
    ASSERT_EQ(s->set_for_tabstop(), 0);
    ASSERT_EQ(s->is_tabstop_series(), 1);
    ASSERT_EQ(s->get_first_tabstop_position(position), 0);
    EXPECT_EQ(position, 2);
    // The search starts after the given position, so asking from 2 skips the tab stop at 2 itself
    // and finds the one at 6.
    ASSERT_EQ(s->get_next_tabstop_position(2, position), 0);
    EXPECT_EQ(position, 6);
    EXPECT_EQ(s->get_next_tabstop_position(6, position), -1);
    // After a search that finds nothing, the current tab stop position reads -1 and not the last
    // one found.
    EXPECT_EQ(s->get_current_tabstop_position(), -1);
    ASSERT_EQ(s->get_prev_tabstop_position(6, position), 0);
    EXPECT_EQ(position, 2);
    ASSERT_EQ(s->get_last_tabstop_position(position), 0);
    EXPECT_EQ(position, 6);
    EXPECT_EQ(s->get_next_tabstop_position(7, position), -1);
    EXPECT_TRUE(rq_logged(cap, 'I', ": last image is a tabstop image"));
    // A hidden tab stop counts at its place after the children.
    images[1]->set_hidden(1);
    images[1]->set_tabstop(1);
    images[2]->set_tabstop(0);
    images[6]->set_tabstop(0);
    ASSERT_EQ(s->hide_all_images(), 0);
    ASSERT_EQ(s->get_first_tabstop_position(position), 0);
    EXPECT_EQ(position, 7);
    ASSERT_EQ(s->get_prev_tabstop_position(7, position), -1);
    images[1]->set_tabstop(0);
    // The series flag is worked out again from the images; with no tab stop left the text becomes
    // "F".
    ASSERT_EQ(s->set_for_tabstop(), 0);
    EXPECT_EQ(s->get_tabstop_text(), "F");
}

// The rows go in with 10 before 2, so the expected order comes from sorting and not from the order
// of insertion. Image 1 is not inserted here and belongs to the rows the fixture already provides.
TEST_P(SeriesTreeTest, images_come_from_the_archive_rows_once_each) {
    sql("insert into dare_object (object_ref, series_ref, study_ref, sop_instance_uid, image_number, is_hidden) "
        "values (32, 21, 12, '1.2.3.2', '10', 'F')");
    sql("insert into dare_object (object_ref, series_ref, study_ref, sop_instance_uid, image_number, is_hidden) "
        "values (33, 21, 12, '1.2.3.3', '2', 'F')");
    sql("insert into dare_object_detail (object_ref, rows, columns) values (32, 4, 4)");
    sql("insert into dare_object_detail (object_ref, rows, columns) values (33, 4, 4)");
    series_tree_ref s = series("1", 21);
    ASSERT_EQ(s->retrieve_images_from_series_ref(&db_, 21), 0);
    // Read twice: the rows already there are dropped.
    ASSERT_EQ(s->retrieve_images_from_series_ref(&db_, 21), 0);
    EXPECT_EQ(numbers(*s), (std::vector<std::string>{"1", "2", "10"}));
    // A series without rows is not an error: the call returns 0 and the node stays empty.
    series_tree_ref none = series("1", 99);
    ASSERT_EQ(none->retrieve_images_from_series_ref(&db_, 99), 0);
    EXPECT_EQ(none->get_number_of_children(), 0);
}

// Volumes 1, 2 and 3 belong to AEs 5, 6 and 7 and each holds a copy of object 31. One request must
// therefore hide three locations and record three events before the node leaves its study.
TEST_P(SeriesTreeTest, deletion_runs_once_per_ae_before_the_series_goes) {
    for (int v = 1; v <= 3; ++v) {
        const std::string ae = v == 3 ? "7" : std::to_string(v + 4);
        sql("insert into voz_volume (volume_ref, ae_ref, volume_type) values (" + std::to_string(v) + ", " + ae +
            ", 'C')");
        sql("insert into voz_location (location_ref, object_ref, volume_ref, ordinal, visible) values (" +
            std::to_string(v) + ", 31, " + std::to_string(v) + ", 1, 'T')");
    }
    // Two series share the study, so the child count shows that only the deleted one is taken out.
    study_tree_ref st = study(12);
    series_tree_ref keep = series("1", 20), gone = series("2", 21);
    st->add_series(keep);
    st->add_series(gone);
    ASSERT_EQ(gone->delete_series(&db_, "doctor"), 0);
    // The undo list is cleared before any other undo call is made.
    EXPECT_EQ(undo.calls.front(), "clear");
    // Each AE's copy hidden, each deletion recorded with its user.
    EXPECT_EQ(outside_query("select count(*) from voz_location where visible = 'T'"), "0\n");
    // One line for each AE. The object_ref column holds the series reference 21 here, not the
    // reference of an image.
    EXPECT_EQ(outside_query("select user_id, event_type, object_ref, event_info from qeb_event"),
              "doctor|SERIES_DELETED|21|volume_type=C\ndoctor|SERIES_DELETED|21|volume_type=C\n"
              "doctor|SERIES_DELETED|21|volume_type=C\n");
    EXPECT_EQ(st->get_number_of_children(), 1);
    // A failing deletion (its study is gone) keeps the series.
    series_tree_ref again = series("2", 21);
    st->add_series(again);
    sql("update voz_location set visible = 'T'");
    // Without the study row the deletion cannot complete, which forces the failure path.
    sql("delete from dare_study where study_ref = 12");
    {
        rq_log_capture cap;
        EXPECT_EQ(again->delete_series(&db_, "doctor"), -1);
        EXPECT_TRUE(rq_logged(cap, 'E', ": could not delete_series"));
    }
    // All three copies are still visible, so a failed deletion leaves no AE half done, and the
    // node stays in step with the archive.
    EXPECT_EQ(outside_query("select count(*) from voz_location where visible = 'T'"), "3\n");
    EXPECT_EQ(st->get_number_of_children(), 2);
    // A select that fails deletes nothing and keeps the series.
    sql("drop table voz_location");
    EXPECT_EQ(again->delete_series(&db_, "doctor"), -1);
    EXPECT_EQ(st->get_number_of_children(), 2);
}

TEST_P(SeriesTreeTest, dicomdir_series_read_their_images_and_frames) {
    RQ_REQUIRE_COMMANDS("dump2dcm", "dcmmkdir");
    rq_temp_dir dir;
    ASSERT_EQ(rq_run("mkdir -p '" + dir.file("IMAGES") + "'"), 0);
    // Only the second image gets a frame count; the first leaves the attribute out altogether.
    const char* frames[] = {"", "3"};
    for (int i = 0; i < 2; ++i) {
        // Both files carry the same study and series UIDs, so they become two image records under
        // one series. The pixel data must fit the header: 2 by 2 pixels of 8 bits take 4 bytes,
        // and three frames take 12.
        std::string dump =
            "(0008,0016) UI =XRayAngiographicImageStorage\n(0008,0018) UI "
            "[1.2.826.0.1.88." + std::to_string(i + 1) +
            "]\n(0008,0020) DA [20240115]\n(0008,0030) TM [093000]\n(0008,0060) CS [XA]\n(0010,0010) PN [XA^P]\n"
            "(0010,0020) LO [PXA]\n(0020,000d) UI [1.2.826.0.1.88]\n(0020,000e) UI [1.2.826.0.1.88.0]\n"
            "(0020,0010) SH [X1]\n(0020,0011) IS [7]\n(0020,0013) IS [" + std::to_string(i + 1) + "]\n" +
            (i == 1 ? std::string("(0028,0008) IS [") + frames[i] + "]\n" : std::string()) +
            "(0028,0002) US 1\n(0028,0004) CS [MONOCHROME2]\n(0028,0010) US 2\n(0028,0011) US 2\n"
            "(0028,0100) US 8\n(0028,0101) US 8\n(0028,0102) US 7\n(0028,0103) US 0\n"
            "(7fe0,0010) OB " + (i == 1 ? "00\\00\\00\\00\\00\\00\\00\\00\\00\\00\\00\\00" : "00\\00\\00\\00") + "\n";
        ASSERT_TRUE(rq_write_file(dir.file("x.dump"), dump));
        ASSERT_EQ(rq_run("dump2dcm +te '" + dir.file("x.dump") + "' '" + dir.file("IMAGES/IM" + std::to_string(i)) +
                         "' >/dev/null 2>&1"),
                  0);
    }
    // Run from inside the directory so that the file names stored in the DICOMDIR are relative to
    // it. The same directory is later handed to the series node as the base path.
    ASSERT_EQ(rq_run("cd '" + dir.path() + "' && dcmmkdir -q +r +I -Pgp IMAGES >/dev/null 2>&1"), 0);
    dtk_dicomdir_class dicomdir;
    ASSERT_EQ(dicomdir.read(dir.file("DICOMDIR").c_str()), 0);
    // Steps down one level at a time, from patient to study to series. The study record is kept
    // because it serves below as a record of the wrong type.
    dtk_directory_record_class patient, st, se;
    ASSERT_EQ(dicomdir.next_root_record(patient), 0);
    ASSERT_EQ(dtk_directory_record_class::over(patient, st), 0);
    ASSERT_EQ(dtk_directory_record_class::over(st, se), 0);
    series_tree_ref s(new series_tree_class(se, dir.path().c_str(), 0));
    // A DICOMDIR series has no archive reference, so it gets a local one far below zero, here at
    // most -900000, which cannot be mistaken for a positive archive reference.
    EXPECT_LE(s->get_series_ref(), -1000000 + 100000);
    EXPECT_STREQ(s->get_series_modality(), "XA");
    ASSERT_EQ(s->get_number_of_children(), 2);
    // A missing frame count reads as an empty string, not as "1" or a null pointer.
    EXPECT_STREQ(dynamic_cast<image_tree_class*>(s->child_at(0))->get_string_attribute(wk::object.number_of_frames),
                 "");
    EXPECT_STREQ(dynamic_cast<image_tree_class*>(s->child_at(1))->get_string_attribute(wk::object.number_of_frames),
                 "3");
    // Records of the wrong type leave an empty node.
    rq_log_capture cap;
    series_tree_ref wrong(new series_tree_class(st, dir.path().c_str(), 0));
    EXPECT_EQ(wrong->get_number_of_children(), 0);
    EXPECT_TRUE(cap.contains("Only SERIES record types should be provided")) << cap.text();
    // Local references count up.
    series_tree_ref other(new series_tree_class(se, dir.path().c_str(), 0));
    // The node built from the wrong record also used up a local reference, so the next node is
    // exactly one higher.
    EXPECT_EQ(other->get_series_ref(), wrong->get_series_ref() + 1);
}

TEST_P(SeriesTreeTest, the_image_iterator_survives_removing_its_image) {
    series_tree_ref s = series("1");
    for (const char* n : {"1", "2", "3"}) {
        image_tree_ref i = image(n);
        s->add_image(i, 0);
    }
    rq_log_capture cap;
    // The iterator starts in front of the first image; over() must return 1 before current() is
    // read.
    qdz_dicom_tree_image_iterator it(s.get());
    std::vector<int> steps;
    std::vector<std::string> seen;
    for (int k = 0; k < 4; ++k) {
        int r = it.over();
        steps.push_back(r);
        if (r) {
            seen.push_back(it.current()->get_image_number());
            // Removes the image the walk stands on, and only on the first step. The walk must
            // still reach 2 and 3 without skipping or ending early.
            if (seen.size() == 1) s->remove_image(it.current());
        }
    }
    EXPECT_EQ(steps, (std::vector<int>{1, 1, 1, 0}));
    EXPECT_EQ(seen, (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_TRUE(rq_logged(cap, 'D', "qdz_dicom_tree_image_iterator::over: no more images in tree"));
    series_tree_ref empty = series("2");
    qdz_dicom_tree_image_iterator none(empty.get());
    // On an empty series the first step already returns 0, so a plain while loop over the iterator
    // needs no check beforehand.
    EXPECT_EQ(none.over(), 0);
    EXPECT_TRUE(cap.contains(": failed to find first image, code is -1")) << cap.text();
}

// Changes the caller makes at a step of the walk, against what the walk then
// visits: the iterator remembers places in the child list, which such changes
// make stale.
TEST_P(SeriesTreeTest, the_image_iterator_follows_changes_made_during_the_walk) {
    struct step_case {
        const char* what;
        // Runs when the walk stands on image "1"; images "1".."4" in order.
        std::function<void(series_tree_class&, const image_tree_ref& current)> change;
        std::vector<std::string> seen;
    };
    // Counts from 0 in the child list as it is at that moment, so index 1 is image 2 and index 3
    // is image 4 before any change.
    auto child = [](series_tree_class& s, int32_t i) {
        return image_tree_ref(dynamic_cast<image_tree_class*>(s.child_at(i)));
    };
    // The results fit a walk that has picked its next image before the change runs. A removed 2 is
    // still visited but leads nowhere, and a 9 placed behind 1 is passed over. After the swap the
    // children are 4, 2, 3, 1, so the walk goes on with 2, 3 and meets 1 again, while 4 is never
    // seen.
    const std::vector<step_case> cases = {
        {"nothing", [](series_tree_class&, const image_tree_ref&) {}, {"1", "2", "3", "4"}},
        {"the current image removed", [](series_tree_class& s, const image_tree_ref& c) { s.remove_image(c); },
         {"1", "2", "3", "4"}},
        {"the image after it removed: the walk ends there",
         [&](series_tree_class& s, const image_tree_ref&) { s.remove_image(child(s, 1)); }, {"1", "2"}},
        {"an image inserted after it is not visited",
         [&](series_tree_class& s, const image_tree_ref& c) { s.append_image(image("9"), c); },
         {"1", "2", "3", "4"}},
        {"an image inserted before it",
         [&](series_tree_class& s, const image_tree_ref& c) { s.insert_child(image("9"), c); },
         {"1", "2", "3", "4"}},
        {"it swapped with the last",
         [&](series_tree_class& s, const image_tree_ref& c) { s.swap_two_images(c, child(s, 3)); },
         {"1", "2", "3", "1"}},
        {"a hidden image follows the children",
         [&](series_tree_class& s, const image_tree_ref&) { s.add_hidden_image(image("8")); },
         {"1", "2", "3", "4", "8"}},
        {"a node of another kind ends the walk",
         [&](series_tree_class& s, const image_tree_ref&) { s.insert_child(series("7"), child(s, 2)); }, {"1", "2"}},
    };
    for (const step_case& c : cases) {
        SCOPED_TRACE(c.what);
        series_tree_ref s = series("1");
        // Added at the tail, so the starting order is the order written here and does not depend
        // on sorting by number.
        for (const char* n : {"1", "2", "3", "4"}) s->add_image_to_tail(image(n));
        qdz_dicom_tree_image_iterator it(s.get());
        std::vector<std::string> seen;
        while (it.over()) {
            seen.push_back(it.current()->get_image_number());
            // The change runs once, on the first image, whatever the case does to the list
            // afterwards.
            if (seen.size() == 1) c.change(*s, it.current());
            // The longest expected walk has five images; the limit ends a walk that circles, so
            // the case fails on the comparison and does not hang.
            if (seen.size() > 10) break;
        }
        EXPECT_EQ(seen, c.seen);
    }
}

// Each test runs twice, so SQL written in the tests has to be accepted by both databases.
INSTANTIATE_TEST_SUITE_P(Databases, SeriesTreeTest, ::testing::Values("sqlite", "pg"));
