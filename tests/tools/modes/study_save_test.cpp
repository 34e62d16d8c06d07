// The study save over the controller's screens of real widgets and a real
// database: the changed kinds the user may save are written (read back
// with the database's own client), the linked databases get one job each,
// the flags and Save buttons follow, and a refused write stops the save
// with the kinds before it kept.
#include "markup/captions/caption_text.h"
#include "platform/qeb_cache.h"
#include "shell/seam/display_station.h"
#include "tests/support/log_capture.h"
#include "tests/support/require_tool.h"
#include "tests/tools/modes/modes_fixture.h"

namespace modes_test {
namespace {

// The prompt answered by the test; the questions and failures recorded.
class scripted_save_dialog : public save_dialog_class_rq7410 {
public:
    int bring_up_modal_save_dialog(study_tree_class*, const std::vector<int32_t>& kinds) override {
        asked.push_back(kinds);
        return answer;
    }
    void tell_failure(int code) override { failures.push_back(code); }
    int answer = 1;
    std::vector<std::vector<int32_t>> asked;
    std::vector<int> failures;
};

class StudySaveTest : public modes_test {
protected:
    void SetUp() override {
        modes_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        dialogs_->save.reset();
        dialogs_->undo_redo.unregister_from_router();
        save_ = new scripted_save_dialog;
        save_->set_dialog_name("save_dialog_class");
        save_->set_database(&db_);
        ASSERT_EQ(save_->create_and_register_dialog_on_demand(MODE_DIALOG_TEMPLATE,
                                                              port::afx::CWnd::FromHandle(parent_), 1),
                  0);
        dialogs_->save.reset(save_);
        enter_tool_dialog_keys(*the_controller_mode_map(), *save_, "save_dialog_class");
        ASSERT_EQ(dialogs_->undo_redo.register_with_router(), 0);
        get_controller_hooks().set_main_toolbar_button_state = [this](int32_t s, int32_t f, int32_t v) {
            main_[{s, f}] = v;
            return 0;
        };
        ASSERT_EQ(run_sql("insert into dare_user (user_id, privilege_level) values ('rad', 'SAVE_ALL')"), 0);
        for (const char* word : {"FEATURE_46", "FEATURE_50", "FEATURE_63", "FEATURE_64", "FEATURE_65", "FEATURE_66",
                                 "FEATURE_67", "FEATURE_118", "FEATURE_150", "FEATURE_2012", "FEATURE_2010"})
            ASSERT_EQ(run_sql(std::string("insert into dare_privileges values ('SAVE_ALL', 'DISPLAY', '") + word +
                              "', 'T', 'T', 'T', 'T', 'T', 'T')"),
                      0);
        set_shell_site_services(nullptr);
        // Study 41's images as stored, and two linked databases that take
        // updates.
        run_sql("delete from dare_object where study_ref = 41");
        run_sql("delete from dare_study where study_ref = 41");
        ASSERT_EQ(run_sql("insert into dare_study (study_ref, study_uid, patient_ref) values (41, '1.41', 1)"), 0);
        series_image_list images;
        a_->gather_all_images(images);
        for (const image_tree_ref& image : images)
            ASSERT_EQ(run_sql("insert into dare_object (object_ref, series_ref, study_ref, sop_instance_uid, "
                              "image_number, norva_window_width, norva_window_center) values (" +
                              std::to_string(image->get_image_object_ref()) + ", 410, 41, '1.41." +
                              std::to_string(image->get_image_object_ref()) + "', '1', '400', '40')"),
                      0);
        // The station (AE 1) holds the study and sends from its queue.
        for (const char* row :
             {"insert into qeb_service (service_ref, ae_ref, type, protocol, host, port, connect_timeout, "
              "read_timeout) values (11, 1, 'PUBLIC', 'QUEUE', 'station-7', 104, 10, 30)",
              "insert into qeb_process (process_ref, process_title) values (11, 'QDZ_SCU')",
              "insert into qeb_implements (process_ref, service_ref) values (11, 11)",
              "insert into qeb_queue (queue_ref, queue_title, alias, service_ref) values (101, 'QDZ_SCU', '', 11)",
              "insert into dare_study_location (study_ref, ae_ref, num_objects, volume_type, protected) values (41, 1, 9, "
              "'C', 'F')"})
            ASSERT_EQ(run_sql(row), 0) << row;
        for (int ae : {7, 8}) {
            ASSERT_EQ(run_sql("insert into qeb_ae (ae_ref, ae_title, parent_ae_ref) values (" + std::to_string(ae) +
                              ", 'LINK" + std::to_string(ae) + "', 0)"),
                      0);
            ASSERT_EQ(run_sql("insert into dare_database_link (ae_ref, database_link, link_internal_queries, "
                              "link_external_queries, link_database_updates, link_prefetch) values (" +
                              std::to_string(ae) + ", 'T', 'F', 'F', 'T', 'F')"),
                      0);
        }
        qeb_clear_global_domain_cache(&db_);
    }
    void TearDown() override {
        set_shell_site_services(&rights_);
        modes_test::TearDown();
    }
    void log_in(const std::string& prompt) {
        run_sql("delete from norva_display_config where user_id = 'rad'");
        ASSERT_EQ(run_sql("insert into norva_display_config (user_id, save_auto_prompt) values ('rad', '" + prompt +
                          "')"),
                  0);
        norva_ref_ptr<user_display_config_class> profile(new user_display_config_class);
        ASSERT_EQ(profile->read_user_info_from_database(&db_, "rad"), 0);
        profile->user_id = "rad";
        current_user_profile() = profile;
        current_user_name() = "rad";
        study_get_services().current_user = "rad";
    }
    void say_new_study() {
        shell_word w[1] = {0};
        get_message_router()->send_message(new_study_message, w, 1);
    }
    int report(int32_t ref, int32_t kind) {
        shell_word w[2] = {ref, kind};
        return get_message_router()->send_message(update_save_state_message, w, 2);
    }
    // The first image of study 41 gets a new window, announced.
    image_tree_ref change_window(int32_t centre, int32_t width) {
        series_image_list images;
        a_->gather_all_images(images);
        images.front()->apply_window_level(centre, width);
        report(41, SAVE_KIND_WINDOW_LEVEL);
        return images.front();
    }
    std::string stored_window(const image_tree_ref& image) {
        return outside_query("select norva_window_width, norva_window_center from dare_object where object_ref = " +
                             std::to_string(image->get_image_object_ref()));
    }
    std::string jobs() { return outside_query("select type, object_ref from qeb_job order by job_ref"); }
    int32_t shown(int32_t screen, int32_t feature) const {
        auto it = main_.find({screen, feature});
        return it == main_.end() ? -1 : it->second;
    }

    scripted_save_dialog* save_ = nullptr;
    std::map<std::pair<int32_t, int32_t>, int32_t> main_;
};

// Save without prompt writes what the presets offer; the prompt writes what
// it offered when the user says Save, nothing on Cancel. Each save that
// wrote tells both linked databases, and the flag and Save button clear.
TEST_P(StudySaveTest, SavesWriteTheOfferedKindsAndTellTheLinkedDatabases) {
    struct row {
        const char* prompt;
        int32_t mode;
        int answer;
        const char* window;  // as stored after the save
        size_t questions;
        const char* jobs;
    } rows[] = {
        {"TFFTFFFFFF", SAVE_WITHOUT_PROMPT_MODE, 1, "90|30\n", 0, "UPDATE_OBJECTS|41\nUPDATE_OBJECTS|41\n"},
        // The window-level preset off: the quick save leaves it alone.
        {"TFFFFFFFFF", SAVE_WITHOUT_PROMPT_MODE, 1, "400|40\n", 0, ""},
        // The prompt offers it all the same, and Save writes it.
        {"TFFFFFFFFF", SAVE_WITH_PROMPT_MODE, 1, "90|30\n", 1, "UPDATE_OBJECTS|41\nUPDATE_OBJECTS|41\n"},
        {"TFFTFFFFFF", SAVE_WITH_PROMPT_MODE, 0, "400|40\n", 1, ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.prompt) + " mode " + std::to_string(r.mode) + " answer " + std::to_string(r.answer));
        log_in(r.prompt);
        run_sql("delete from qeb_job");
        run_sql("update dare_object set norva_window_width = '400', norva_window_center = '40'");
        save_->OnCleanupForExit();
        say_new_study();
        image_tree_ref image = change_window(30, 90);
        ASSERT_EQ(save_->find_state(41)->window_level, 1);
        save_->answer = r.answer;
        save_->asked.clear();
        save_->screen_number = 0;
        EXPECT_EQ(save_->start_mode(r.mode), 0);
        EXPECT_EQ(stored_window(image), r.window);
        EXPECT_EQ(jobs(), r.jobs);
        EXPECT_EQ(save_->asked.size(), r.questions);
        const bool written = std::string(r.window) != "400|40\n";
        EXPECT_EQ(save_->find_state(41)->window_level, written ? 0 : 1);
        if (written) EXPECT_EQ(shown(0, SAVE_FEATURE), 0);
        EXPECT_TRUE(save_->failures.empty());
        // Back as stored, for the next row.
        displayable_image_attributes* stored = image->get_displayable_image_attributes().get();
        stored->set_initial_window_center(40);
        stored->set_initial_window_width(400);
        image->apply_window_level(40, 400);
        image->set_window_level_changed(0);
    }
}

// A refused write stops the save: the markup written before it stays
// written (a well-formed document holding the text), the box tells the
// code, the linked databases are still told, and the window's flag stays.
TEST_P(StudySaveTest, ARefusedWriteKeepsTheFlagAndTellsTheUser) {
    RQ_REQUIRE_COMMANDS("xmllint");
    log_in("TTTTTTTTTT");
    refuse_updates("dare_object", "new.norva_window_width = '90'");
    say_new_study();
    series_image_list images;
    a_->gather_all_images(images);
    image_tree_ref marked = images[1];
    const int32_t marked_ref = static_cast<int32_t>(marked->get_image_object_ref());
    if (!marked->get_shared_info()) marked->set_shared_info(new shared_info_class(marked_ref));
    marked->get_shared_info()->set_object_ref(marked_ref);
    marked->set_markup_list(new caption_class);
    caption_text_class* text = new caption_text_class;
    text->set_text_and_position("KEPT-139", 5.0f, 5.0f, 0, 0);
    text->set_owner("rad");
    marked->get_markup_list()->add_a_caption(norva_ref_ptr<base_caption_item_class>(text), 0);
    marked->set_markup_changed(1);
    report(41, SAVE_KIND_MARKUP);
    image_tree_ref image = change_window(30, 90);
    save_->screen_number = 0;
    rq_log_capture log;
    EXPECT_EQ(save_->start_mode(SAVE_WITHOUT_PROMPT_MODE), 0);
    EXPECT_EQ(save_->failures, std::vector<int>{-1});
    EXPECT_TRUE(log.contains("save_dialog_class_rq7410::save_kind: saving Window level of study 41 failed with -1"))
        << log.text();
    EXPECT_EQ(stored_window(image), "400|40\n");
    EXPECT_EQ(save_->find_state(41)->window_level, 1);
    EXPECT_EQ(jobs(), "UPDATE_OBJECTS|41\nUPDATE_OBJECTS|41\n");
    EXPECT_EQ(save_->find_state(41)->markup, 0);
    EXPECT_EQ(outside_query("select has_markup from dare_object where object_ref = " + std::to_string(marked_ref)),
              "T\n");
    rq_temp_dir scratch;
    const std::string file = scratch.file("document.xml");
    rq_write_file(file, outside_query("select xml_document from dare_object_document where object_ref = " +
                                      std::to_string(marked_ref)));
    std::string formatted;
    ASSERT_EQ(rq_run("xmllint --format '" + file + "'", &formatted), 0);
    EXPECT_NE(formatted.find("KEPT-139"), std::string::npos) << formatted;
}

INSTANTIATE_TEST_SUITE_P(Databases, StudySaveTest, ::testing::Values("sqlite", "pg"));

}  // namespace
}  // namespace modes_test
