// A study's completion from the archive's rows: read once by one select
// under the study's lock whoever comes first, the series kept for reports,
// presentation states and waveforms, a refresh that keeps what was on
// screen, a failed attempt that leaves nothing behind for the next, and the
// fetch states that decide who completes.
#include <atomic>
#include <thread>

#include "tests/study/study_nodes_fixture.h"
#include "tests/study/study_rows.h"
#include "tests/support/statement_log.h"

using namespace study_nodes;

namespace {
// Objects stored with this class are counted in gspss_objects, whatever modality their series
// carries: the tests put it under both CT and PR series.
const char k_presentation_state[] = "1.2.840.10008.5.1.4.1.1.11.1";

// Each test starts with study 40 of patient 1 stored and no series below it, and adds the series
// and images it needs. Series refs run from 401 and object refs from 4011, so the deletes between
// the cases of a test can pick them out by range.
class StudyCompletionTest : public StudyNodesTest {
protected:
    void SetUp() override {
        StudyNodesTest::SetUp();
        // A return from the base set-up does not end this one, so a skipped or failed base is
        // checked for here before a row is written to its database.
        if (IsSkipped() || HasFatalFailure()) return;
        rows.study(40, 1, "1.2.7410.40", "20240101", "A40");
    }
    void TearDown() override {
        // The list does not carry its element type, so the clear names the type that was pushed.
        // GoogleTest runs TearDown after a skipped SetUp too, and the list is then simply empty.
        norva_ref_list_clear<norva_string_class>(regroup);
        StudyNodesTest::TearDown();
    }
    // The study's series as modality: image numbers of the walk.
    static std::vector<std::string> layout(study_tree_class& st) {
        std::vector<std::string> out;
        // The loop body calls current() twice and needs the same series both times, so the step to
        // the next one happens in over(), which must be called before the first current().
        qdz_dicom_tree_series_iterator it(&st);
        while (it.over()) {
            std::string line = std::string(it.current()->get_series_modality()) + ":";
            for (const std::string& n : walk(*it.current())) line += " " + n;
            out.push_back(line);
        }
        return out;
    }
    // Counts lines, not occurrences: each comparison adds 0 or 1, so a line holding the text twice
    // still counts once.
    static int count_lines(const rq_log_capture& cap, const std::string& text) {
        int n = 0;
        for (const std::string& line : cap.lines()) n += line.find(text) != std::string::npos;
        return n;
    }
    // The lambda captures this and runs only when a row is written, by which time the base set-up
    // has opened the database.
    rq_study_rows rows{[this](const std::string& s) { return run_sql(s); }};
    // Passed to every get_ready as the regrouping request. It stays empty except in the test of
    // studies left without series.
    norva_list_class regroup;
};
}  // namespace

TEST_P(StudyCompletionTest, one_select_completes_the_study_and_a_second_call_finds_it_fetched) {
    // Row order and display order differ on purpose. Series 402 has number 1 and must come before
    // 401 with number 2, and the images go in as 3, 1, 2 but must be walked as 1, 2, 3.
    rows.series(401, 40, "CT", "2");
    rows.series(402, 40, "CT", "1");
    for (int i : {3, 1, 2}) rows.image(4010 + i, 401, 40, std::to_string(i));
    rows.image(4021, 402, 40, "1");
    study_tree_ref st = study(40);
    // The node is built from its study_ref alone, and the log line checked below names the study
    // by accession number, so the number is set by hand.
    st->set_attribute(wk::study.accession_number, "A40");
    // Statements are recorded on the database this log hands out, which is why get_ready gets
    // log.database() here and not &db_.
    rq_statement_log log(GetParam(), db_);
    rq_log_capture cap;
    // The second argument tells the caller: 1 is the main thread, as the log line below confirms,
    // and 0 is a worker.
    ASSERT_EQ(st->get_ready(log.database(), 1, regroup), 0);
    EXPECT_EQ(layout(*st), (std::vector<std::string>{"CT: 1", "CT: 1 2 3"}));
    EXPECT_EQ(st->get_fetch_state(), 1);
    EXPECT_EQ(st->get_series_retrieved(), 1);
    size_t selects = 0;
    // The detail table is joined by the image select, so statements naming it count the image
    // reads. Two series and a count of 1 show that there is no select per series.
    for (const std::string& s : log.statements()) selects += s.find("dare_object_detail") != std::string::npos;
    EXPECT_EQ(selects, 1u);
    EXPECT_TRUE(rq_logged(cap, 'I', "study_tree_class::get_ready: fetching while locking A40 by main thread"));
    // Every series numbers its images from 1.
    std::vector<long> order;
    for (int s = 0; s < 2; ++s)
        for (int i = 0; i < st->child_at(s)->get_number_of_children(); ++i)
            order.push_back(st->child_at(s)->child_at(i)->get_long_attribute_by_name("object", "original_order"));
    EXPECT_EQ(order, (std::vector<long>{1, 1, 2, 3}));

    cap.clear();
    // Both records begin again here, so what follows belongs to the second call alone. That call
    // comes as a worker, to show that the fetched state holds for either caller.
    log.start();
    ASSERT_EQ(st->get_ready(log.database(), 0, regroup), 0);
    EXPECT_TRUE(log.statements().empty());
    std::vector<std::string> lines;
    for (const std::string& line : cap.lines())
        if (line.find("study_tree_class::get_ready") != std::string::npos) lines.push_back(line);
    // Exactly one line means the call left at the fetched check and did not go on to log a fetch
    // under the lock.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("study_tree_class::get_ready: fetched already"), std::string::npos) << lines[0];
}

TEST_P(StudyCompletionTest, reports_presentation_states_and_waveforms_keep_the_last_object) {
    // The last two fields are what the study must hold after completion. Three states are expected
    // for the presentation case although the tree shows one image, because the study keeps them
    // all while the series keeps the last.
    struct row {
        const char* what;
        const char* modality;
        const char* sop_class;
        size_t presentation_states;
        int waveforms;
    } cases[] = {
        {"structured reports", "SR", "1.2.840.10008.5.1.4.1.1.88.11", 0, 0},
        {"presentation states", "CT", k_presentation_state, 3, 0},
        {"waveforms", "ECG", "1.2.840.10008.5.1.4.1.1.9.1.1", 0, 1},
    };
    for (const row& c : cases) {
        SCOPED_TRACE(c.what);
        // Details go before objects and objects before series, so no row is left pointing at a
        // deleted one. The lower bounds leave other rows of the archive alone.
        sql("delete from dare_object_detail where object_ref > 4000");
        sql("delete from dare_object where object_ref > 4000");
        sql("delete from dare_series where series_ref > 400");
        rows.series(401, 40, c.modality, "1");
        for (int i = 1; i <= 3; ++i) rows.image(4010 + i, 401, 40, std::to_string(i), c.sop_class);
        study_tree_ref st = study(40);
        ASSERT_EQ(st->get_ready(&db_, 1, regroup), 0);
        // Images 1, 2 and 3 were stored and only the last is still walked, so the structured
        // report case gives "SR: 3".
        ASSERT_EQ(layout(*st), std::vector<std::string>{std::string(c.modality) + ": 3"});
        EXPECT_EQ(st->gspss_objects.size(), c.presentation_states);
        EXPECT_EQ(st->has_waveforms, c.waveforms);
        // The cast to a reference throws if the child is not a series, so the checks below never
        // run on a wrong node.
        series_tree_class& s = *dynamic_cast<series_tree_class*>(st->child_at(0));
        EXPECT_EQ(s.get_number_of_other_objects(), c.waveforms ? 3 : 0);
        // The last entry of the list and the image left in the series are one node, not two
        // copies.
        if (c.presentation_states) EXPECT_EQ(st->gspss_objects.back().get(), s.child_at(0));
    }
    // Beside ordinary images a series of waveforms only goes.
    rows.series(402, 40, "CT", "2");
    // The deletes run at the start of a pass, so the ECG series 401 of the last case is still
    // stored and makes this a study of waveforms beside one CT image.
    rows.image(4021, 402, 40, "1");
    study_tree_ref st = study(40);
    ASSERT_EQ(st->get_ready(&db_, 1, regroup), 0);
    EXPECT_EQ(layout(*st), std::vector<std::string>{"CT: 1"});
    // The flag outlives the series: the waveforms are no longer in the tree, but the study still
    // reports them.
    EXPECT_EQ(st->has_waveforms, 1);

    // A series of presentation states only leaves no empty series for the
    // set-up to meet.
    sql("delete from dare_object_detail where object_ref between 4011 and 4013");
    sql("delete from dare_object where object_ref between 4011 and 4013");
    sql("delete from dare_series where series_ref = 401");
    rows.series(403, 40, "PR", "3");
    for (int i = 1; i <= 2; ++i) rows.image(4030 + i, 403, 40, std::to_string(i), k_presentation_state);
    rq_log_capture cap;
    // A new node is needed, since the one completed above would answer that it is fetched already
    // and never see the changed rows.
    st = study(40);
    ASSERT_EQ(st->get_ready(&db_, 1, regroup), 0);
    EXPECT_EQ(layout(*st), std::vector<std::string>{"CT: 1"});
    EXPECT_EQ(st->gspss_objects.size(), 2u);
    // The message is looked for in two spellings, so that either one fails the test.
    EXPECT_FALSE(cap.contains("could not get first image")) << cap.text();
    EXPECT_FALSE(cap.contains("could not ger first image")) << cap.text();
}

TEST_P(StudyCompletionTest, a_refresh_keeps_the_nodes_on_screen_and_the_stored_summary_series) {
    rows.series(401, 40, "CT", "1");
    for (int i = 1; i <= 3; ++i) rows.image(4010 + i, 401, 40, std::to_string(i));
    rows.series(402, 40, "XA", "2");
    // One object row with four frames becomes four image nodes, which is why the layout below
    // shows "XA: 1 2 3 4" for a single stored image.
    rows.image(4021, 402, 40, "1", "1.2.840.10008.5.1.4.1.1.12.1", "ORIGINAL\\PRIMARY", "4");
    // Rows stay between the passes. The second pass adds series 403 only after its own first
    // completion, so both passes start from the same two series.
    for (int stored_summary = 0; stored_summary < 2; ++stored_summary) {
        SCOPED_TRACE(stored_summary ? "summary series row stored" : "summary series in memory only");
        study_tree_ref st = study(40);
        ASSERT_EQ(st->get_ready(&db_, 1, regroup), 0);
        ASSERT_EQ(layout(*st), (std::vector<std::string>{"CT: 1 2 3", "XA: 1 2 3 4"}));
        // Image 2 of the CT and frame 3 of the XA are held by reference, so their addresses can be
        // compared with the nodes found after the refresh.
        image_tree_ref on_screen(dynamic_cast<image_tree_class*>(st->child_at(0)->child_at(1)));
        image_tree_ref frame(dynamic_cast<image_tree_class*>(st->child_at(1)->child_at(2)));
        ASSERT_EQ(frame->get_is_frame(), 1);
        on_screen->set_tabstop(1);
        series_tree_ref summary;
        ASSERT_EQ(st->create_summary_series(summary), 0);
        image_tree_ref copy;
        ASSERT_EQ(summary->copy_image_into_series(on_screen, copy), 0);
        if (stored_summary) {
            // Saved, the summary series is read with the study and still
            // replaced by the one in memory.
            rows.series(403, 40, "CT", "3", "Summary Series");
            rows.image(4031, 403, 40, "1");
        }

        // The flush empties the tree and puts the fetch state back to 0. Without that reset the
        // next get_ready would stop at the fetched check and the tree would stay empty.
        ASSERT_EQ(st->flush_and_store_current_contents(), 0);
        EXPECT_EQ(st->get_number_of_children(), 0);
        EXPECT_EQ(st->get_fetch_state(), 0);
        ASSERT_EQ(st->current_contents.size(), 3u);
        // The summary series is first among the kept contents, yet after the refresh it is the
        // last child of the study.
        EXPECT_EQ(st->current_contents[0].get(), summary.get());
        ASSERT_EQ(st->get_ready(&db_, 1, regroup), 0);
        // Three series in both passes. On the second one the stored row 403 would make a fourth if
        // the series in memory did not take its place.
        EXPECT_EQ(layout(*st).size(), 3u);
        EXPECT_EQ(st->child_at(0)->child_at(1), on_screen.get());
        EXPECT_EQ(st->child_at(1)->child_at(2), frame.get());
        // All four frames come from object 4021, so a match by object alone could put the kept
        // frame in the wrong place. It must be back at index 2 and not at index 1.
        EXPECT_NE(st->child_at(1)->child_at(1), frame.get());
        EXPECT_EQ(st->child_at(2), summary.get());
        // Completion uses up the kept contents, so a later refresh starts from an empty list.
        EXPECT_TRUE(st->current_contents.empty());
        for (int s = 0; s < 2; ++s)
            for (int i = 0; i < st->child_at(s)->get_number_of_children(); ++i)
                EXPECT_EQ(st->child_at(s)->child_at(i)->get_long_attribute_by_name("object", "original_order"), i + 1);
    }
}

TEST_P(StudyCompletionTest, a_study_left_without_series_is_complete) {
    // No rows at all; MR localizers only, whose series set-up takes out;
    // the same beside a presentation state. Each study is complete and
    // empty, its state kept, and no step looks for a series.
    struct row {
        const char* what;
        int localizers;
        // The third case checks that the state is still counted when neither series remains in the
        // tree.
        bool presentation_state;
    } cases[] = {{"no rows", 0, false}, {"localizers only", 2, false}, {"localizers and a state", 2, true}};
    // Regrouping asked for, so that its step runs too.
    norva_ref_list_push_back(regroup, new norva_string_class("MR"));
    for (const row& c : cases) {
        SCOPED_TRACE(c.what);
        sql("delete from dare_object_detail where object_ref > 4000");
        sql("delete from dare_object where object_ref > 4000");
        sql("delete from dare_series where series_ref > 400");
        if (c.localizers) rows.series(401, 40, "MR", "1");
        for (int i = 1; i <= c.localizers; ++i)
            rows.image(4010 + i, 401, 40, std::to_string(i), "1.2.840.10008.5.1.4.1.1.4",
                       "ORIGINAL\\PRIMARY\\LOCALIZER");
        if (c.presentation_state) {
            rows.series(402, 40, "PR", "2");
            rows.image(4021, 402, 40, "1", k_presentation_state);
        }
        study_tree_ref st = study(40);
        rq_log_capture cap;
        ASSERT_EQ(st->get_ready(&db_, 1, regroup), 0);
        EXPECT_EQ(st->get_number_of_children(), 0);
        EXPECT_EQ(st->gspss_objects.size(), c.presentation_state ? 1u : 0u);
        // State 1 with no children tells a study that was read and is empty from one not read yet,
        // which has state 0. The second call below relies on it.
        EXPECT_EQ(st->get_fetch_state(), 1);
        EXPECT_EQ(st->get_series_retrieved(), 1);
        EXPECT_FALSE(cap.contains("could not get first series")) << cap.text();
        EXPECT_FALSE(rq_logged(cap, 'E', "study_tree_class::get_ready")) << cap.text();
        // Fetched: a second call reads nothing.
        cap.clear();
        ASSERT_EQ(st->get_ready(&db_, 1, regroup), 0);
        EXPECT_TRUE(rq_logged(cap, 'D', "study_tree_class::get_ready: fetched already"));
    }
}

TEST_P(StudyCompletionTest, a_failed_completion_leaves_the_study_for_the_next_attempt) {
    // A study on screen is flushed for a refresh, and the archive cannot be
    // read: each attempt fails, adds nothing and keeps what was on screen.
    rows.series(401, 40, "CT", "1");
    for (int i = 1; i <= 3; ++i) rows.image(4010 + i, 401, 40, std::to_string(i));
    rows.series(402, 40, "PR", "2");
    rows.image(4021, 402, 40, "1", k_presentation_state);
    study_tree_ref st = study(40);
    ASSERT_EQ(st->get_ready(&db_, 1, regroup), 0);
    image_tree_ref on_screen(dynamic_cast<image_tree_class*>(st->child_at(0)->child_at(1)));
    ASSERT_EQ(st->flush_and_store_current_contents(), 0);
    // Renaming the table makes the select fail while the rows survive, so the same study can be
    // completed once the name is back.
    ASSERT_EQ(run_sql("alter table dare_series rename to dare_series_away"), 0);
    rq_log_capture cap;
    // The second attempt shows whether the first left something behind. A presentation state added
    // twice, for instance, would raise the count from 1 to 2.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(st->get_ready(&db_, 1, regroup), -1);
        EXPECT_TRUE(rq_logged(cap, 'E', "study_tree_class::get_ready: could not retrieve for study "));
        EXPECT_EQ(st->get_number_of_children(), 0);
        EXPECT_EQ(st->gspss_objects.size(), 1u);
        EXPECT_EQ(st->get_fetch_state(), 0);
        EXPECT_EQ(st->get_series_retrieved(), 0);
        // The kept contents must survive a failure, because the attempt that succeeds takes the
        // on-screen node from them.
        EXPECT_EQ(st->current_contents.size(), 1u);
    }
    ASSERT_EQ(run_sql("alter table dare_series_away rename to dare_series"), 0);
    ASSERT_EQ(st->get_ready(&db_, 1, regroup), 0);
    EXPECT_EQ(layout(*st), std::vector<std::string>{"CT: 1 2 3"});
    EXPECT_EQ(st->child_at(0)->child_at(1), on_screen.get());
    EXPECT_TRUE(st->current_contents.empty());
}

TEST_P(StudyCompletionTest, fetch_states_decide_who_completes_and_images_join_an_open_study) {
    rows.series(401, 40, "CT", "1");
    rows.image(4011, 401, 40, "1");
    rows.image(4012, 401, 40, "2");
    study_tree_ref st = study(40);
    // The states seen in these tests are 0 for not fetched, 1 for fetched and 2 for left to the
    // main thread. A worker that meets 2 returns 0 without reading, so a result of 0 does not mean
    // that the tree is filled.
    st->set_fetch_state(2);
    rq_log_capture cap;
    ASSERT_EQ(st->get_ready(&db_, 0, regroup), 0);
    EXPECT_TRUE(rq_logged(cap, 'D', "study_tree_class::get_ready: main will fetch"));
    EXPECT_EQ(st->get_number_of_children(), 0);
    // Before its completion an image row joins the study, once.
    for (int i = 0; i < 2; ++i) {
        // An image can join in state 0 and in state 2. Both passes send the same object 4011, so
        // the second must find it and keep the count at 1.
        st->set_fetch_state(i == 0 ? 0 : 2);
        qdz_object_class row;
        row.set_attribute(wk::series.series_ref, 401L);
        row.set_attribute(wk::series.series_uid, "1.2.7410.401");
        row.set_attribute(wk::object.object_ref, 4011L);
        row.set_attribute(wk::object.sop_instance_uid, "1.2.7410.401.4011");
        // Each pass brings a new series node for the same series_ref, and the study must still end
        // up with one image in its first series.
        series_tree_ref into(new series_tree_class(row));
        ASSERT_EQ(st->add_image_to_tree(row, into), 0);
        EXPECT_EQ(st->child_at(0)->get_number_of_children(), 1);
    }
    EXPECT_TRUE(rq_logged(cap, 'D', "study_tree_class::add_image_to_tree: main will fetch"));
    // The joined image is removed so that the count of 2 below comes from the archive alone. The
    // state is still 2 here, which holds back a worker but not the main thread.
    st->remove_all_children();
    ASSERT_EQ(st->get_ready(&db_, 1, regroup), 0);
    EXPECT_EQ(st->child_at(0)->get_number_of_children(), 2);
    cap.clear();
    // An empty row and a null series will do, because in state 1 the call returns before it needs
    // either.
    qdz_object_class row;
    series_tree_ref none;
    ASSERT_EQ(st->add_image_to_tree(row, none), 0);
    EXPECT_TRUE(rq_logged(cap, 'D', "study_tree_class::add_image_to_tree: fetched already"));

    // The retrieval's other forms: one series by its UID, listed images of it.
    rows.series(402, 40, "CT", "2");
    rows.image(4021, 402, 40, "1");
    rows.image(4022, 402, 40, "2");
    study_tree_ref one = study(40);
    // The retrieval is called directly on a new node, without get_ready. The UID is the one that
    // the row helper builds from series ref 402.
    ASSERT_EQ(one->retrieve_series_and_images_from_study_ref(&db_, 40, norva_string_class("1.2.7410.402"), 1), 0);
    EXPECT_EQ(layout(*one), std::vector<std::string>{"CT: 1 2"});
    study_tree_ref listed = study(40);
    ASSERT_EQ(listed->retrieve_series_and_images_from_study_ref(
                  &db_, 40, norva_string_class("1.2.7410.402"),
                  std::vector<norva_string_class>{norva_string_class("1.2.7410.402.4022")}),
              0);
    // Of the images 4021 and 4022 only the second is listed, and its image number is 2.
    EXPECT_EQ(layout(*listed), std::vector<std::string>{"CT: 2"});
}

TEST_P(StudyCompletionTest, the_gui_and_the_worker_racing_complete_each_study_once) {
    rows.series(401, 40, "CT", "1");
    for (int i = 1; i <= 6; ++i) rows.image(4010 + i, 401, 40, std::to_string(i));
    rq_log_capture cap;
    for (int round = 0; round < 10; ++round) {
        study_tree_ref st = study(40);
        std::atomic<int> go{0};
        // Starts as a failure, so a worker that never stored its result would be noticed.
        int worker_result = -1;
        // The lambda refers to locals of this round, so the join must come before they go out of
        // scope. No ASSERT may stand between here and the join: its early return would destroy a
        // joinable thread and end the program.
        std::thread worker([&] {
            while (!go.load()) std::this_thread::yield();
            worker_result = st->get_ready(&db_, 0, regroup);
        });
        // The worker spins until this store, so both calls start close together and either may
        // come first.
        go = 1;
        const int gui_result = st->get_ready(&db_, 1, regroup);
        // The join also orders the memory: worker_result is a plain int and may be read only after
        // it.
        worker.join();
        EXPECT_EQ(gui_result, 0);
        EXPECT_EQ(worker_result, 0);
        ASSERT_EQ(st->get_number_of_children(), 1);
        // Six images, not twelve: a second completion of the same node would show here as doubled
        // children.
        EXPECT_EQ(st->child_at(0)->get_number_of_children(), 6);
    }
    // The capture spans all rounds, so ten rounds must give ten lines, one fetch for each pair of
    // callers.
    EXPECT_EQ(count_lines(cap, "study_tree_class::get_ready: fetching while locking"), 10);
}

// Each test runs once per database, and GetParam() returns the name given here.
INSTANTIATE_TEST_SUITE_P(Databases, StudyCompletionTest, ::testing::Values("sqlite", "pg"));
