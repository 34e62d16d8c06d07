// The display road over a seeded archive: the user's settings, a worklist's
// patients into the hierarchy (the first fetched, the others on the fetch
// thread), a patient and a study shown through a recording engine, and the
// tab stops, hidden images and summary series of the save dialog.
#include <algorithm>
#include <chrono>
#include <thread>

#include "archive/qsl/qsl_users.h"
#include "display/controller/display_archive_store.h"
#include "display/controller/display_worklist_reader.h"
#include "display/controller/snapshots.h"
#include "display/controller/study_view_audit.h"
#include "platform/qeb_cache.h"
#include "shell/seam/access_control.h"
#include "shell/seam/user_profile.h"
#include "tests/display/controller/screens_fixture.h"
#include "tests/study/study_rows.h"
#include "tests/support/log_capture.h"
#include "tests/shell/seam/all_rights.h"

namespace controller_test {
namespace {

// Records the display calls the controller makes of its engine.
class showing_engine : public fake_engine {
public:
    int setup_and_display_new_patient() override { return shown("patient"); }
    int setup_and_display_new_patient_with_bookmark(const norva_ref_ptr<snapshot_navigate_data_class>&) override {
        return shown("patient with bookmark");
    }
    int setup_and_display_new_study(int32_t screen, int32_t slot, int32_t position) override {
        return shown("study " + std::to_string(screen) + " " + std::to_string(slot) + " " + std::to_string(position));
    }
    int forget_all_patient_views() override {
        ++forgets;
        ++forgotten;
        return fake_engine::forget_all_patient_views();
    }
    std::vector<std::string> shows;
    int forgets = 0;
    int show_result = 0;
    int forgotten = 0;

private:
    int shown(const std::string& what) {
        shows.push_back(what);
        return show_result;
    }
};

class StudyLoadingTest : public controller_db_test {
protected:
    void SetUp() override {
        controller_db_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        get_display_station().set_database(&db_);
        ASSERT_EQ(get_display_station().set_screens({{0, 0, 1280, 1024}}), 0);
        engine_ = new showing_engine;
        get_controller_factories().screen_format_engine = [this] { return screen_format_engine_ref(engine_.get()); };
        c_.reset(new interface_controller_class);
        ae_ = get_controller_companions().ae_ref;
        shows_.reset(new seam_test::recorder("show", &log_,
                                             {new_patient_message, patient_change_end_message, new_study_message,
                                              study_change_end_message, initialize_user_message,
                                              update_save_state_message, patients_reloaded_message}));
        ASSERT_TRUE(shows_->make());
        ASSERT_EQ(shows_->register_with_router(), 0);
    }
    void TearDown() override {
        shows_.reset();
        if (c_) c_->cleanup_for_exit();
        c_.reset();
        current_user_profile().release();
        current_user_name() = "";
        vantrel_edition = 0;
        get_controller_factories() = controller_factories();
        get_controller_companions() = controller_companions();
        get_controller_hooks() = controller_hooks();
        set_station_screen_formats(nullptr);
        set_shared_canvas_resources(norva_ref_ptr<canvas_resources_class>());
        get_display_station().set_screens({{0, 0, 100, 100}});
        get_display_station().set_database(nullptr);
        controller_db_test::TearDown();
    }
    // Patients 71, 72 and 73 (IDs P1 to P3) with studies 11 and 12, 21,
    // 31; one CT series of two images each.
    void seed_three_patients() {
        sql("delete from norva_display_worklist");
        for (const char* table : {"dare_object_detail", "dare_object", "dare_series", "dare_study", "patient"})
            sql(std::string("delete from ") + table);
        rq_study_rows rows([this](const std::string& s) { return run_sql(s); });
        int object = 1000;
        for (int p : {1, 2, 3}) {
            rows.patient(70 + p, "P" + std::to_string(p));
            for (int s = p * 10 + 1; s <= p * 10 + (p == 1 ? 2 : 1); ++s) {
                rows.study(s, 70 + p, "1.2.7410.9." + std::to_string(s));
                rows.series(s * 10, s, "CT", "1");
                rows.image(++object, s * 10, s, "1");
                rows.image(++object, s * 10, s, "2");
            }
        }
    }
    void worklist(std::initializer_list<int> study_refs) {
        int rank = 0;
        for (int ref : study_refs) {
            ++rank;
            sql("insert into norva_display_worklist (workitem_ref, ae_ref, rank, study_ref) values (" +
                std::to_string(rank) + ", " + std::to_string(ae_) + ", " + std::to_string(rank) + ", " +
                std::to_string(ref) + ")");
        }
    }
    topnode_tree_class& top() { return *static_cast<topnode_tree_class*>(c_->get_image_hierarchy().get()); }
    study_tree_class* study_of(int32_t patient, int32_t study) {
        return static_cast<study_tree_class*>(top().child_at(patient)->child_at(study));
    }
    void sql(const std::string& text) { ASSERT_EQ(run_sql(text), 0) << text; }
    int count(uint32_t message) const {
        return static_cast<int>(std::count(log_.begin(), log_.end(), "show:" + std::to_string(message)));
    }

    norva_ref_ptr<showing_engine> engine_;
    std::unique_ptr<interface_controller_class> c_;
    std::unique_ptr<seam_test::recorder> shows_;
    int32_t ae_ = 0;
};

TEST_P(StudyLoadingTest, the_user_is_set_up_once_with_the_system_settings_as_fallback) {
    sql("delete from norva_display_modality_config where user_id <> 'system' or modality <> 'CT'");
    rq_log_capture cap;
    // Nobody logged in: the kept fallback, with a line naming it.
    ASSERT_EQ(c_->initialize_user(), 0);
    EXPECT_EQ(c_->get_user_id(), "radiologist");
    EXPECT_TRUE(rq_logged(cap, 'E', "failed to get current user name, code is"));
    EXPECT_TRUE(rq_logged(cap, 'I', "saves are made as \"radiologist\""));

    // A user without modality rows gets the system's, under the own name.
    sql("insert into dare_user_history (ae_ref, user_id, login_date_time) values (" + std::to_string(ae_) +
        ", 'alice', 100)");
    ASSERT_EQ(c_->initialize_user(), 0);
    EXPECT_EQ(c_->get_user_id(), "alice");
    EXPECT_EQ(current_user_name(), "alice");
    EXPECT_TRUE(rq_logged(cap, 'E', ": try again using user:  system"));
    // The settings may be the system's; the rights stay alice's.
    EXPECT_EQ(current_user_profile()->rights_user(), "alice");
    EXPECT_GT(get_controller_companions().user_modality->attribute_count, 0);
    EXPECT_EQ(count(initialize_user_message), 2);

    // The same user again, or any while the display is up: nothing.
    ASSERT_EQ(c_->initialize_user(), 0);
    c_->set_display_up(1);
    sql("insert into dare_user_history (ae_ref, user_id, login_date_time) values (" + std::to_string(ae_) +
        ", 'bob', 200)");
    ASSERT_EQ(c_->initialize_user(), 0);
    EXPECT_EQ(c_->get_user_id(), "alice");
    EXPECT_TRUE(rq_logged(cap, 'E', "display is up already!"));
    EXPECT_EQ(count(initialize_user_message), 2);

}

// Ids alike in their first 32 characters are two users, each with the
// settings and rights of its own, up to the column's 64 characters; a
// longer login is refused and the user before stays.
TEST_P(StudyLoadingTest, a_login_keeps_the_whole_user_id) {
    const std::string stem(32, 'u');
    const std::string first = stem + "first01", second = stem + "second2";
    sql("insert into norva_display_config (user_id, study_order) values ('" + first + "', 'R')");
    sql("insert into norva_display_config (user_id, study_order) values ('" + second + "', 'L')");
    struct row {
        std::string id;
        const char* order;
    } rows[] = {{first, "R"}, {second, "L"}, {first, "R"}, {std::string(64, 'w'), "L"}};
    int64_t when = 100;
    for (const row& r : rows) {
        SCOPED_TRACE(r.id);
        sql("insert into dare_user_history (ae_ref, user_id, login_date_time) values (" + std::to_string(ae_) + ", '" +
            r.id + "', " + std::to_string(when++) + ")");
        ASSERT_EQ(c_->initialize_user(), 0);
        EXPECT_EQ(c_->get_user_id(), r.id.c_str());
        EXPECT_EQ(current_user_name(), r.id.c_str());
        EXPECT_EQ(current_user_profile()->rights_user(), r.id.c_str());
        EXPECT_EQ(current_user_profile()->study_order, r.order);
    }
    EXPECT_EQ(count(initialize_user_message), 4);
    // Only the embedded database keeps an id longer than its column.
    if (std::string(GetParam()) != "sqlite") return;
    rq_log_capture cap;
    sql("insert into dare_user_history (ae_ref, user_id, login_date_time) values (" + std::to_string(ae_) + ", '" +
        second + std::string(40, 'x') + "', " + std::to_string(when++) + ")");
    EXPECT_EQ(c_->initialize_user(), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "initialize_user: the login's user id is longer than 64 characters: refused"));
    EXPECT_EQ(c_->get_user_id(), std::string(64, 'w').c_str());
    EXPECT_EQ(count(initialize_user_message), 4);
}

// The store records a login whole, and refuses one its column cannot hold.
TEST_P(StudyLoadingTest, the_store_records_whole_logins_only) {
    sql("delete from dare_user_history");
    display_archive_store store(&db_);
    const std::string longest(QSL_USER_ID_MAX, 'w');
    EXPECT_EQ(store.record_login(longest.c_str()), 0);
    rq_log_capture cap;
    EXPECT_EQ(store.record_login((longest + "x").c_str()), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "display_archive_store::record_login: a user id of more than 64 characters: "
                                    "login refused"));
    EXPECT_EQ(outside_query("select user_id from dare_user_history"), longest + "\n");
}

// Nobody logged in: the settings are "radiologist"'s, the rights the site's
// choice, viewing only unless it names a user; the account's own login later
// holds its own rights.
TEST_P(StudyLoadingTest, a_display_nobody_logged_in_to_holds_the_sites_rights_only) {
    struct row {
        const char* setting;  // DISPLAY / NO_LOGIN_RIGHTS_USER, or none
        const char* rights_user;
        const char* level;
    } rows[] = {{nullptr, "", USER_VIEWING_ONLY_LEVEL}, {"kiosk", "kiosk", "KIOSK"}, {nullptr, "", USER_VIEWING_ONLY_LEVEL}};
    sql("insert into dare_user (user_id, privilege_level) values ('radiologist', 'RADIOLOGIST')");
    sql("insert into dare_user (user_id, privilege_level) values ('kiosk', 'KIOSK')");
    qeb_clear_domain_local_cache();
    int messages = 0;
    for (const row& r : rows) {
        SCOPED_TRACE(r.setting ? r.setting : "no setting");
        sql("delete from qeb_ini where ini_section = 'DISPLAY'");
        if (r.setting)
            sql(std::string("insert into qeb_ini values ('DISPLAY', 'NO_LOGIN_RIGHTS_USER', '") + r.setting + "')");
        rq_log_capture cap;
        ASSERT_EQ(c_->initialize_user(), 0);
        EXPECT_EQ(c_->get_user_id(), "radiologist");
        EXPECT_EQ(current_user_profile()->rights_user(), r.rights_user);
        norva_string_class level;
        ASSERT_EQ(current_user_profile()->get_string_setting(level), 0);
        EXPECT_EQ(level, r.level);
        EXPECT_TRUE(rq_logged(cap, 'I', std::string("saves are made as \"radiologist\" with the rights of ") +
                                            (*r.rights_user ? r.rights_user : USER_VIEWING_ONLY_LEVEL)));
        EXPECT_EQ(count(initialize_user_message), ++messages);
    }
    sql("insert into dare_user_history (ae_ref, user_id, login_date_time) values (" + std::to_string(ae_) +
        ", 'radiologist', 100)");
    ASSERT_EQ(c_->initialize_user(), 0);
    EXPECT_EQ(count(initialize_user_message), ++messages);
    EXPECT_EQ(current_user_profile()->rights_user(), "radiologist");
    norva_string_class level;
    ASSERT_EQ(current_user_profile()->get_string_setting(level), 0);
    EXPECT_EQ(level, "RADIOLOGIST");
}

// A level or a grant written while the station runs counts from the user's
// next login, also when the same user logs in again.
TEST_P(StudyLoadingTest, a_login_reads_the_users_level_and_grants_afresh) {
    sql("insert into dare_user (user_id, privilege_level) values ('carol', 'READER')");
    sql("insert into dare_user_history (ae_ref, user_id, login_date_time) values (" + std::to_string(ae_) +
        ", 'carol', 100)");
    struct row {
        const char* change;  // written before the login
        const char* level;
        int word_read;  // read_feature_word of FEATURE_2004
    } rows[] = {
        {nullptr, "READER", 1},
        {"insert into dare_privileges values ('READER', 'DISPLAY', 'FEATURE_2004', 'T', 'T', 'T', 'T', 'T', 'T')",
         "READER", 0},
        {"update dare_user set privilege_level = 'CLERK' where user_id = 'carol'", "CLERK", 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.change ? r.change : "first login");
        if (r.change) sql(r.change);
        ASSERT_EQ(c_->initialize_user(), 0);
        norva_string_class level;
        ASSERT_EQ(current_user_profile()->get_string_setting(level), 0);
        EXPECT_EQ(level, r.level);
        int32_t word = 0;
        EXPECT_EQ(access_control_base_class::read_feature_word("FEATURE_2004", &word), r.word_read);
    }
}

// The menus' entries follow the user who logs in: the user's own item
// lists, else the "default" user's, menu by menu.
TEST_P(StudyLoadingTest, a_login_reads_the_users_menu_item_lists_with_the_default_users_as_fallback) {
    sql("insert into norva_select_user_context (user_id, menu, item_order, item_name) values "
        "('carol', 'STUDY', 1, 'ACCESSION_NUMBER')");
    sql("insert into norva_select_user_context (user_id, menu, item_order, item_name) values "
        "('carol', 'STUDY', 0, 'MODALITY')");
    const auto items = [](const std::vector<norva_string_class>& list) {
        std::vector<std::string> out;
        for (const norva_string_class& i : list) out.push_back(i.text());
        return out;
    };
    const std::vector<std::string> default_patient{"PATIENT_NAME", "PATIENT_ID", "STUDY_DATE"};
    const std::vector<std::string> default_study{"STUDY_DATE", "STUDY_TIME", "MODALITY", "STUDY_DESCRIPTION"};
    struct row {
        const char* user;
        std::vector<std::string> study, patient;
    } rows[] = {{"carol", {"MODALITY", "ACCESSION_NUMBER"}, default_patient}, {"dave", default_study, default_patient}};
    int64_t when = 100;
    for (const row& r : rows) {
        SCOPED_TRACE(r.user);
        sql("insert into dare_user_history (ae_ref, user_id, login_date_time) values (" + std::to_string(ae_) + ", '" +
            r.user + "', " + std::to_string(when++) + ")");
        ASSERT_EQ(c_->initialize_user(), 0);
        ASSERT_TRUE(current_user_profile());
        EXPECT_EQ(items(current_user_profile()->study_menu_items), r.study);
        EXPECT_EQ(items(current_user_profile()->patient_menu_items), r.patient);
    }
}

TEST(VantrelUser, chosen_by_the_monitor_width) {
    const std::pair<int32_t, const char*> rows[] = {
        {1280, "rad_1280"}, {1279, "rad_1024"}, {1024, "rad_1024"}, {1023, "rad_800"}, {0, "rad_800"}};
    for (const auto& r : rows) EXPECT_STREQ(vantrel_user_for_width(r.first), r.second) << r.first;
}

TEST_P(StudyLoadingTest, a_worklist_fetches_its_first_patient_and_queues_the_others) {
    seed_three_patients();
    worklist({21, 11, 12, 31});
    c_->set_image_hierarchy(base_tree_ref(new topnode_tree_class("R")));
    ASSERT_EQ(c_->add_to_image_hierarchy("WL_DISPLAY", 5, 0), 0);
    ASSERT_EQ(top().get_number_of_children(), 3);
    EXPECT_STREQ(static_cast<patient_tree_class*>(top().child_at(0))->get_patient_id(), "P2");
    EXPECT_EQ(study_of(0, 0)->get_series_retrieved(), 1);
    EXPECT_EQ(study_of(0, 0)->get_number_of_children(), 1);
    // The later patients complete on the fetch thread.
    for (int i = 0; i < 500 && (study_of(1, 1)->get_series_retrieved() == 0 ||
                                study_of(2, 0)->get_series_retrieved() == 0);
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(study_of(1, 0)->get_series_retrieved(), 1);
    EXPECT_EQ(study_of(1, 1)->get_series_retrieved(), 1);
    EXPECT_EQ(study_of(2, 0)->get_series_retrieved(), 1);
}

TEST_P(StudyLoadingTest, worklist_forms_and_their_failures) {
    seed_three_patients();
    rq_log_capture cap;
    // Nothing on the worklist: a line, -1.
    c_->set_image_hierarchy(base_tree_ref(new topnode_tree_class("R")));
    EXPECT_EQ(c_->add_to_image_hierarchy("WL_DISPLAY", 5, 0), 0);
    EXPECT_EQ(top().get_number_of_children(), 0);
    worklist_list empty;
    EXPECT_EQ(c_->add_by_worklist(empty), -1);
    EXPECT_TRUE(rq_logged(cap, 'D', "Worklist is empty."));
    // Series items alone still build their patient.
    worklist_list series;
    series.push_back(new worklist_item_class("SERIES", 310));
    ASSERT_EQ(c_->add_by_worklist(series), 0);
    ASSERT_EQ(top().get_number_of_children(), 1);
    EXPECT_EQ(study_of(0, 0)->get_study_ref(), 31);
    // A handed list wins over the stored worklist; an unknown name does
    // nothing; a missing study fails.
    ASSERT_EQ(c_->add_database_worklist(new worklist_item_class("STUDY", 21)), 0);
    ASSERT_EQ(c_->add_to_image_hierarchy("CD_DISPLAY", 0, 0), 0);
    EXPECT_EQ(top().get_number_of_children(), 2);
    EXPECT_EQ(c_->get_database_worklist().size(), 1u);
    EXPECT_EQ(c_->add_to_image_hierarchy("WL_SOMETHING", 1, 0), 0);
    EXPECT_EQ(c_->add_to_image_hierarchy("WL_STUDY_INFO", 99, 1), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', ": could not retrieve up"));
    EXPECT_EQ(c_->add_to_image_hierarchy("WL_SERIES_INFO", 999, 0), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', ": could not add series by ref 999"));

    // The Vantrel edition shows every study, all fetched at once; without
    // a DICOMDIR the images keep their archive files.
    vantrel_edition = 1;
    c_->clear_database_worklist();
    c_->set_image_hierarchy(base_tree_ref(new topnode_tree_class("R")));
    ASSERT_EQ(c_->add_to_image_hierarchy("WL_DISPLAY", 0, 0), 0);
    ASSERT_EQ(top().get_number_of_children(), 3);
    EXPECT_EQ(study_of(2, 0)->get_series_retrieved(), 1);
    EXPECT_TRUE(rq_logged(cap, 'E', "could not read dicomdir file. "));
}

TEST_P(StudyLoadingTest, the_next_study_moves_its_patient_behind_the_current_one) {
    seed_three_patients();
    c_->set_image_hierarchy(base_tree_ref(new topnode_tree_class("R")));
    for (int ref : {11, 21, 31}) ASSERT_EQ(c_->add_to_image_hierarchy("WL_STUDY_INFO", ref, 0), 0);
    c_->reset_current_patient_position();
    ASSERT_EQ(c_->add_to_image_hierarchy("WL_STUDY_INFO_NEXT", 31, 1), 0);
    auto order = [this] {
        std::string out;
        for (int32_t p = 0; p < top().get_number_of_children(); ++p)
            out += static_cast<patient_tree_class*>(top().child_at(p))->get_patient_id();
        return out;
    };
    EXPECT_EQ(order(), "P1P3P2");
    // A study of the current patient leaves the order.
    ASSERT_EQ(c_->add_to_image_hierarchy("WL_STUDY_INFO_NEXT", 12, 1), 0);
    EXPECT_EQ(order(), "P1P3P2");
    EXPECT_EQ(study_of(0, 1)->get_series_retrieved(), 1);
}

TEST_P(StudyLoadingTest, completeness_and_encoded_names) {
    seed_three_patients();
    c_->set_image_hierarchy(base_tree_ref(new topnode_tree_class("R")));
    ASSERT_EQ(top().retrieve_patient_and_study_from_multiple_study_refs(&db_, {11, 12, 21}), 0);
    EXPECT_EQ(study_of(0, 1)->get_series_retrieved(), 0);
    ASSERT_EQ(c_->check_patient_for_completeness(0), 0);
    EXPECT_EQ(study_of(0, 0)->get_series_retrieved(), 1);
    EXPECT_EQ(study_of(0, 1)->get_series_retrieved(), 1);
    EXPECT_EQ(study_of(1, 0)->get_series_retrieved(), 0);
    EXPECT_EQ(c_->check_patient_for_completeness(7), -1);

    current_user_profile() = new user_display_config_class;
    ASSERT_EQ(c_->encode_patient_names(), 0);
    auto* first = static_cast<patient_tree_class*>(top().child_at(0));
    EXPECT_STRNE(first->get_patient_birth_date(), "PATIENTP1");
    current_user_profile()->encode_patient_name = 1;
    ASSERT_EQ(c_->encode_patient_names(), 0);
    EXPECT_STREQ(first->get_patient_birth_date(), "PATIENTP1");
    EXPECT_STREQ(static_cast<patient_tree_class*>(top().child_at(1))->get_patient_birth_date(), "PATIENTP2");
    EXPECT_STREQ(first->get_patient_id(), "P1");
}

TEST_P(StudyLoadingTest, a_new_patient_is_bracketed_and_the_same_one_is_left_alone) {
    rq_all_rights rights;
    seed_three_patients();
    c_->set_image_hierarchy(base_tree_ref(new topnode_tree_class("R")));
    ASSERT_EQ(top().retrieve_patient_and_study_from_multiple_study_refs(&db_, {11, 12, 21}), 0);
    engine_->forgets = 0;
    rq_log_capture cap;
    EXPECT_EQ(c_->setup_and_display_new_patient(-1, nullptr), -1);
    EXPECT_TRUE(engine_->shows.empty());

    // A failing engine: no 1144, the position kept.
    engine_->show_result = -1;
    EXPECT_EQ(c_->setup_and_display_new_patient(1, nullptr), -1);
    EXPECT_EQ(count(new_patient_message), 1);
    EXPECT_EQ(count(patient_change_end_message), 0);
    EXPECT_EQ(c_->get_current_patient_position(), 1);

    engine_->show_result = 0;
    ASSERT_EQ(c_->set_mode(5), 0);
    ASSERT_EQ(c_->setup_and_display_new_patient(0, nullptr), 0);
    EXPECT_EQ(count(patient_change_end_message), 1);
    EXPECT_EQ(c_->get_base_mode(), 1);
    EXPECT_EQ(study_of(0, 1)->get_series_retrieved(), 1);
    // The same patient with a widget tree: nothing; with a bookmark: shown.
    c_->set_widget_hierarchy(new widget_topnode_class(1));
    ASSERT_EQ(c_->setup_and_display_new_patient(0, nullptr), 0);
    norva_ref_ptr<snapshot_navigate_data_class> bookmark(new snapshot_navigate_data_class);
    ASSERT_EQ(c_->setup_and_display_new_patient(0, bookmark.get()), 0);
    EXPECT_EQ(engine_->shows, (std::vector<std::string>{"patient", "patient", "patient with bookmark"}));
    EXPECT_EQ(count(patient_change_end_message), 2);
    // A new hierarchy (the next login's display): the views of the old
    // patients go, and its first patient is shown even at the same position.
    c_->set_image_hierarchy(base_tree_ref(new topnode_tree_class("R")));
    ASSERT_EQ(top().retrieve_patient_and_study_from_multiple_study_refs(&db_, {11, 12, 21}), 0);
    ASSERT_EQ(c_->setup_and_display_new_patient(0, nullptr), 0);
    EXPECT_EQ(count(patient_change_end_message), 3);
    EXPECT_EQ(engine_->shows.size(), 4u);
    EXPECT_EQ(engine_->forgets, 1);
}

// A logout leaves nothing of the patients shown: an empty worklist then
// brings nobody back, and a new worklist's first patient is shown afresh,
// not left as the screens were.
TEST_P(StudyLoadingTest, a_logout_forgets_every_patient_and_an_empty_worklist_brings_none_back) {
    seed_three_patients();
    worklist({11, 21});
    c_->set_image_hierarchy(base_tree_ref(new topnode_tree_class("R")));
    ASSERT_EQ(c_->add_to_image_hierarchy("WL_DISPLAY", 0, 0), 0);
    ASSERT_EQ(c_->setup_and_display_new_patient(0, nullptr), 0);
    c_->set_widget_hierarchy(new widget_topnode_class(1));
    ASSERT_EQ(c_->get_number_of_patients(), 2);
    engine_->calls.clear();
    engine_->bookmarks.clear();
    // The second patient may still be on the fetch thread.
    ASSERT_EQ(c_->forget_all_patients(), 0);
    EXPECT_EQ(c_->get_number_of_patients(), 0);
    EXPECT_FALSE(c_->get_widget_hierarchy());
    EXPECT_EQ(c_->get_current_patient_position(), -1);
    EXPECT_EQ(c_->get_current_study_position(), -1);
    EXPECT_EQ(engine_->calls, (std::vector<std::string>{"forget_all_patient_views", "set_bookmark"}));
    EXPECT_EQ(engine_->bookmarks, (std::vector<const void*>{nullptr}));

    sql("delete from norva_display_worklist");
    c_->set_image_hierarchy(base_tree_ref(new topnode_tree_class("R")));
    ASSERT_EQ(c_->add_to_image_hierarchy("WL_DISPLAY", 0, 0), 0);
    EXPECT_EQ(c_->get_number_of_patients(), 0);

    worklist({31});
    c_->set_image_hierarchy(base_tree_ref(new topnode_tree_class("R")));
    ASSERT_EQ(c_->add_to_image_hierarchy("WL_DISPLAY", 0, 0), 0);
    c_->set_widget_hierarchy(new widget_topnode_class(1));
    engine_->shows.clear();
    ASSERT_EQ(c_->setup_and_display_new_patient(0, nullptr), 0);
    EXPECT_EQ(engine_->shows, (std::vector<std::string>{"patient"}));
    patient_tree_ref current;
    ASSERT_EQ(c_->get_current_patient(current), 0);
    EXPECT_STREQ(current->get_patient_id(), "P3");
}

// A display request for other patients replaces what is shown: the new
// hierarchy shows nothing yet, so its first patient is shown although the
// old one's tree stood at the same position; the engine forgets its views
// over the old patients; 1163 tells the patient menu and counters of the
// patients loaded, and of a patient a study brings, not of a study of a
// patient loaded already.
TEST_P(StudyLoadingTest, a_new_hierarchy_shows_its_first_patient_and_announces_its_patients) {
    seed_three_patients();
    worklist({11});
    c_->set_image_hierarchy(base_tree_ref(new topnode_tree_class("R")));
    ASSERT_EQ(c_->add_to_image_hierarchy("WL_DISPLAY", 0, 0), 0);
    EXPECT_EQ(count(patients_reloaded_message), 1);
    ASSERT_EQ(c_->setup_and_display_new_patient(0, nullptr), 0);
    c_->set_widget_hierarchy(new widget_topnode_class(1));
    const int forgotten = engine_->forgotten;

    sql("delete from norva_display_worklist");
    worklist({21});
    c_->set_image_hierarchy(base_tree_ref(new topnode_tree_class("R")));
    EXPECT_EQ(c_->get_current_patient_position(), -1);
    EXPECT_FALSE(c_->get_widget_hierarchy());
    EXPECT_EQ(engine_->forgotten, forgotten + 1);
    ASSERT_EQ(c_->add_to_image_hierarchy("WL_DISPLAY", 0, 0), 0);
    EXPECT_EQ(count(patients_reloaded_message), 2);
    ASSERT_EQ(c_->setup_and_display_new_patient(0, nullptr), 0);
    EXPECT_EQ(engine_->shows, (std::vector<std::string>{"patient", "patient"}));
    patient_tree_ref shown;
    ASSERT_EQ(c_->get_current_patient(shown), 0);
    EXPECT_STREQ(shown->get_patient_id(), "P2");

    ASSERT_EQ(c_->add_to_image_hierarchy("WL_STUDY_INFO", 31, 0), 0);
    EXPECT_EQ(count(patients_reloaded_message), 3);
    ASSERT_EQ(c_->add_to_image_hierarchy("WL_STUDY_INFO", 31, 0), 0);
    EXPECT_EQ(top().get_number_of_children(), 2);
    EXPECT_EQ(count(patients_reloaded_message), 3);
}

TEST_P(StudyLoadingTest, a_study_position_is_checked_and_shown_between_its_messages) {
    seed_three_patients();
    c_->set_image_hierarchy(base_tree_ref(new topnode_tree_class("R")));
    ASSERT_EQ(top().retrieve_patient_and_study_from_multiple_study_refs(&db_, {11, 12}), 0);
    c_->reset_current_patient_position();
    rq_log_capture cap;
    EXPECT_EQ(c_->setup_and_display_new_study(0, 0, 2, 0), -1);
    EXPECT_EQ(c_->setup_and_display_new_study(0, 0, -1, 0), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', ": invalid study position"));
    // No study widget on the screen: a line, and the study is still shown.
    ASSERT_EQ(c_->setup_and_display_new_study(0, 0, 1, 0), 0);
    EXPECT_TRUE(rq_logged(cap, 'E', "no widget study for current scr format"));
    EXPECT_EQ(engine_->shows, (std::vector<std::string>{"study 0 0 1"}));
    EXPECT_EQ(count(new_study_message), 1);
    EXPECT_EQ(count(study_change_end_message), 1);
    EXPECT_EQ(c_->get_current_study_position(), 1);
}

TEST_P(StudyLoadingTest, saving_tabstops_writes_only_the_images_whose_mark_changed) {
    seed_three_patients();
    c_->set_image_hierarchy(base_tree_ref(new topnode_tree_class("R")));
    ASSERT_EQ(c_->add_to_image_hierarchy("WL_STUDY_INFO", 11, 0), 0);
    study_tree_ref study(study_of(0, 0));
    auto* series = static_cast<series_tree_class*>(study->child_at(0));
    auto* first = static_cast<image_tree_class*>(series->child_at(0));
    // A value only an outside writer leaves shows which rows were written.
    sql("update dare_object set norva_has_tabstop = 'X' where object_ref = 1002");
    first->set_tabstop(1);
    ASSERT_EQ(c_->save_tabstops(0, study), 0);
    auto stored = [this](int ref) {
        return outside_query("select norva_has_tabstop from dare_object where object_ref = " + std::to_string(ref));
    };
    EXPECT_EQ(stored(1001), "T\n");
    EXPECT_EQ(stored(1002), "X\n");
    first->set_tabstop(0);
    ASSERT_EQ(c_->save_tabstops(0, study), 0);
    EXPECT_EQ(stored(1001), "F\n");
    EXPECT_EQ(stored(1002), "X\n");
}

INSTANTIATE_TEST_SUITE_P(Databases, StudyLoadingTest, ::testing::Values("sqlite", "pg"));

}  // namespace
}  // namespace controller_test
