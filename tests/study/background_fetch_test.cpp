// The background fetch: queued studies wait while it is disabled and are
// completed in order once enabled; stop and the destructor wait for the
// completion in progress; clear drops the queue; a study the GUI thread
// completed first is passed over.
#include <atomic>
#include <chrono>
#include <thread>

#include "study/background_fetch.h"
#include "tests/study/study_nodes_fixture.h"
#include "tests/study/study_rows.h"

using namespace study_nodes;

namespace {
class BackgroundFetchTest : public StudyNodesTest {
protected:
    void SetUp() override {
        StudyNodesTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        rq_study_rows rows([this](const std::string& s) { return run_sql(s); });
        for (int s = 40; s <= 42; ++s) {
            rows.study(s, 1, "1.2.7410." + std::to_string(s), "20240101", "A" + std::to_string(s));
            rows.series(s * 10 + 1, s, "CT", "1");
            rows.image(s * 100 + 1, s * 10 + 1, s, "1");
        }
    }
    study_tree_ref fresh(long ref) {
        study_tree_ref st = study(ref);
        st->set_attribute(wk::study.accession_number, ("A" + std::to_string(ref)).c_str());
        return st;
    }
    // Waits (bounded) until the condition holds.
    template <class Condition>
    static bool eventually(Condition condition) {
        for (int i = 0; i < 2000; ++i) {
            if (condition()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return condition();
    }
    static std::vector<std::string> completions(const rq_log_capture& cap) {
        std::vector<std::string> out;
        const std::string text = "study_tree_class::get_ready: fetching while locking ";
        for (const std::string& line : cap.lines()) {
            const size_t at = line.find(text);
            if (at != std::string::npos) out.push_back(line.substr(at + text.size()));
        }
        return out;
    }
};
}  // namespace

TEST_P(BackgroundFetchTest, queued_studies_wait_for_go_and_are_completed_in_order) {
    rq_log_capture cap;
    norva_ref_ptr<background_fetch_class> fetch(new background_fetch_class(&db_));
    ASSERT_EQ(fetch->start(), 0);
    EXPECT_EQ(fetch->start(), -1);
    study_tree_ref a = fresh(41), b = fresh(40), c = fresh(42);
    for (const study_tree_ref& st : {a, b, c}) fetch->add(st.get());
    norva_list_class groups;
    norva_ref_list_push_back(groups, new norva_string_class("MR"));
    fetch->set_grouplist(groups);
    norva_ref_list_clear<norva_string_class>(groups);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(fetch->queued(), 3);
    EXPECT_EQ(a->get_fetch_state(), 0);
    fetch->go();
    fetch->go();
    ASSERT_TRUE(eventually([&] { return c->get_fetch_state() == 1; }));
    EXPECT_EQ(completions(cap), (std::vector<std::string>{"A41 by worker thread", "A40 by worker thread",
                                                          "A42 by worker thread"}));
    EXPECT_EQ(a->get_number_of_children(), 1);
    // A study the GUI thread completed first is passed over.
    study_tree_ref d = fresh(40);
    ASSERT_EQ(d->get_ready(&db_, 1, groups), 0);
    cap.clear();
    fetch->add(d.get());
    ASSERT_TRUE(eventually([&] { return fetch->queued() == 0; }));
    fetch->stop();
    EXPECT_TRUE(completions(cap).empty());
    EXPECT_EQ(d->get_number_of_children(), 1);
}

TEST_P(BackgroundFetchTest, stop_and_the_destructor_wait_for_the_completion_in_progress) {
    rq_log_capture cap;
    norva_ref_ptr<background_fetch_class> fetch(new background_fetch_class(&db_));
    fetch->start();
    study_tree_ref first = fresh(40), second = fresh(41);
    // Holding the first study's lock keeps its completion going.
    first->fetch_lock.wait();
    fetch->add(first.get());
    fetch->add(second.get());
    fetch->go();
    ASSERT_TRUE(eventually([&] { return fetch->queued() == 1; }));
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        fetch->stop();
        stopped = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(stopped.load());
    first->fetch_lock.signal();
    stopper.join();
    EXPECT_EQ(first->get_fetch_state(), 1);
    // Stopped: the next study waits, and clear drops it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(second->get_fetch_state(), 0);
    EXPECT_EQ(fetch->queued(), 1);
    fetch->clear();
    EXPECT_EQ(fetch->queued(), 0);
    fetch->go();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(second->get_fetch_state(), 0);

    // The destructor returns once the completion in progress has ended.
    second->fetch_lock.wait();
    fetch->add(second.get());
    ASSERT_TRUE(eventually([&] { return fetch->queued() == 0; }));
    std::atomic<bool> destroyed{false};
    std::thread owner([&] {
        fetch.release();
        destroyed = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(destroyed.load());
    second->fetch_lock.signal();
    owner.join();
    EXPECT_EQ(second->get_fetch_state(), 1);
    EXPECT_EQ(completions(cap), (std::vector<std::string>{"A40 by worker thread", "A41 by worker thread"}));
}

TEST_P(BackgroundFetchTest, a_failed_completion_is_logged_and_the_next_study_is_taken) {
    rq_log_capture cap;
    // The studies outlive the thread that completes them.
    study_tree_ref first = fresh(41), second = fresh(42), missing = fresh(99);
    background_fetch_class fetch(&db_);
    fetch.start();
    // While the archive cannot be read each study fails in turn.
    ASSERT_EQ(run_sql("alter table dare_series rename to dare_series_away"), 0);
    fetch.add(first.get());
    fetch.add(second.get());
    fetch.go();
    ASSERT_TRUE(eventually([&] { return cap.contains("could not get ready A42"); }));
    EXPECT_TRUE(rq_logged(cap, 'E', "background_fetch_class::main: could not get ready A41"));
    EXPECT_EQ(first->get_fetch_state(), 0);
    EXPECT_EQ(second->get_fetch_state(), 0);
    ASSERT_EQ(run_sql("alter table dare_series_away rename to dare_series"), 0);
    // A study without rows is no failure: it is complete and empty.
    cap.clear();
    fetch.add(missing.get());
    fetch.add(first.get());
    ASSERT_TRUE(eventually([&] { return first->get_fetch_state() == 1; }));
    EXPECT_EQ(missing->get_fetch_state(), 1);
    EXPECT_EQ(missing->get_number_of_children(), 0);
    EXPECT_FALSE(cap.contains("could not get ready")) << cap.text();
}

INSTANTIATE_TEST_SUITE_P(Databases, BackgroundFetchTest, ::testing::Values("sqlite", "pg"));
