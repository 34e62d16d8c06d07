// The study save over the controller's screens of real widgets and a real
// database: the changed kinds the user may save are written (read back
// with the database's own client), the linked databases get one job each,
// the flags and Save buttons follow, and a refused write stops the save
// with the kinds before it kept.
#include <regex>

#include "markup/captions/caption_rectangle.h"
#include "markup/captions/caption_text.h"
#include "platform/qeb_cache.h"
#include "shell/seam/display_station.h"
#include "tests/support/log_capture.h"
#include "tests/support/require_tool.h"
#include "tests/tools/modes/modes_fixture.h"
#include "tools/modes/study_save_dialog.h"
#include "tools/modes/save_wizard.h"
#include "tools/wizards/wizard_master.h"

namespace modes_test {
namespace {

// A 16 x 16 CT image written by dump2dcm, every sample stored as value.
bool write_flat_ct(const std::string& folder, const std::string& name, uint16_t value) {
    std::string words;
    for (int i = 0; i < 16 * 16; ++i) {
        words.push_back(static_cast<char>(value & 0xFF));
        words.push_back(static_cast<char>(value >> 8));
    }
    const std::string base = folder + "/" + name;
    const std::string text = "(0002,0010) UI =LittleEndianExplicit\n(0008,0016) UI =CTImageStorage\n"
                             "(0008,0060) CS [CT]\n(0008,0018) UI 1.2.826.0.1.3680043.2.1143.139.1\n"
                             "(0028,0002) US 1\n(0028,0004) CS [MONOCHROME2]\n(0028,0010) US 16\n"
                             "(0028,0011) US 16\n(0028,0030) DS [1\\1]\n(0028,0100) US 16\n(0028,0101) US 12\n"
                             "(0028,0102) US 11\n(0028,0103) US 0\n(0028,1052) DS [-1024]\n(0028,1053) DS [1]\n"
                             "(7fe0,0010) OW =" + base + ".raw\n";
    std::string out;
    return rq_write_file(base + ".raw", words) && rq_write_file(base + ".dump", text) &&
           rq_run("dump2dcm '" + base + ".dump' '" + base + ".dcm' 2>&1", &out) == 0;
}

// The prompt answered by the test; the questions and failures recorded.
class scripted_save_dialog : public save_dialog_class_rq7410 {
public:
    // The rows offered are recorded; the ticks are the presets unless the
    // test ticks rows itself.
    int run_prompt(save_modal_dialog_class& prompt) override {
        if (real_prompt) return save_dialog_class_rq7410::run_prompt(prompt);
        std::vector<int32_t> offered;
        for (int i = 0; i < SAVE_KIND_COUNT; ++i) {
            const int32_t kind = kinds_in_save_order()[i];
            if (!prompt.offered(kind)) continue;
            offered.push_back(kind);
            if (ticks) prompt.set_item(kind, std::count(ticks->begin(), ticks->end(), kind) ? 1 : 0, prompt.preset(kind));
            else prompt.set_item(kind, prompt.preset(kind), prompt.preset(kind));
        }
        asked.push_back(offered);
        presets.clear();
        for (int32_t kind : offered) presets.push_back(prompt.preset(kind));
        return answer ? SAVE_PROMPT_SAVE_BUTTON : port::win::IDCANCEL;
    }
    void tell_failure(int code) override { failures.push_back(code); }
    // The real progress window steps; the test's Cancel is its own button's.
    int step_markup_progress(int32_t* cancelled) override {
        port::win::PBRANGE range{};
        progress().SendDlgItemMessage(PROGRESS_BAR_CONTROL, port::win::PBM_GETRANGE, 1,
                                      reinterpret_cast<port::win::LPARAM>(&range));
        ranges.push_back(std::to_string(range.iLow) + ".." + std::to_string(range.iHigh));
        const int rc = save_dialog_class_rq7410::step_markup_progress(cancelled);
        if (static_cast<int>(ranges.size()) == cancel_at) {
            progress().SendMessage(port::win::WM_COMMAND, port::win::IDCANCEL, 0);
            *cancelled = progress().cancelled();
        }
        return rc;
    }
    std::vector<std::string> ranges;
    int cancel_at = 0;
    int answer = 1;
    bool real_prompt = false;
    const std::vector<int32_t>* ticks = nullptr;
    std::vector<std::vector<int32_t>> asked;
    std::vector<int32_t> presets;
    std::vector<int> failures;
};

class StudySaveTest : public modes_test {
protected:
    void SetUp() override {
        modes_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        dialogs_->undo_redo.unregister_from_router();
        save_ = new scripted_save_dialog;
        owned_.reset(save_);
        save_->set_dialog_name("save_dialog_class");
        save_->set_database(&db_);
        ASSERT_EQ(save_->create_and_register_dialog_on_demand(MODE_DIALOG_TEMPLATE,
                                                              port::afx::CWnd::FromHandle(parent_), 1),
                  0);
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
        owned_.reset();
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
    // The image's markup a caption with the text, announced.
    void mark(const image_tree_ref& image, const char* text) {
        const int32_t ref = static_cast<int32_t>(image->get_image_object_ref());
        if (!image->get_shared_info()) image->set_shared_info(new shared_info_class(ref));
        image->get_shared_info()->set_object_ref(ref);
        image->set_markup_list(new caption_class);
        caption_text_class* caption = new caption_text_class;
        caption->set_text_and_position(text, 5.0f, 5.0f, 0, 0);
        caption->set_owner("rad");
        image->get_markup_list()->add_a_caption(norva_ref_ptr<base_caption_item_class>(caption), 0);
        image->set_markup_changed(1);
        report(41, SAVE_KIND_MARKUP);
    }
    // The stored markup flag of each image, in gathering order.
    std::string stored_markup(const series_image_list& images) {
        std::string out;
        for (const image_tree_ref& image : images)
            out += outside_query("select coalesce(has_markup, 'F') from dare_object where object_ref = " +
                                 std::to_string(image->get_image_object_ref()));
        return out;
    }
    std::string jobs() { return outside_query("select type, object_ref from qeb_job order by job_ref"); }
    int32_t shown(int32_t screen, int32_t feature) const {
        auto it = main_.find({screen, feature});
        return it == main_.end() ? -1 : it->second;
    }

    scripted_save_dialog* save_ = nullptr;
    std::unique_ptr<save_dialog_class> owned_;
    rq_temp_dir dir_;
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

// The prompt on leaving a patient offers every kind changed, ticked by the
// presets; Save writes exactly the ticked rows (a row ticked by the user
// whose preset is off too), Cancel nothing. Without a preset on, no prompt.
TEST_P(StudySaveTest, ThePromptSavesTheTickedRows) {
    const std::vector<int32_t> window_only{SAVE_KIND_WINDOW_LEVEL}, both{SAVE_KIND_MARKUP, SAVE_KIND_WINDOW_LEVEL};
    struct row {
        const char* prompt;
        bool markup;
        const std::vector<int32_t>* ticks;
        int answer;
        int result;
        std::vector<int32_t> asked, presets;
        const char* window;
        const char* has_markup;
    } rows[] = {
        {"TTFFFFFFFF", true, &window_only, 1, 0, both, {1, 0}, "90|30\n", "F\n"},
        {"TTFFFFFFFF", true, &both, 1, 0, both, {1, 0}, "90|30\n", "T\n"},
        {"TTFFFFFFFF", true, nullptr, 1, 0, both, {1, 0}, "400|40\n", "T\n"},
        {"TTFTFFFFFF", true, nullptr, 0, 0, both, {1, 1}, "400|40\n", "F\n"},
        {"TTFFFFFFFF", false, nullptr, 1, -1, {}, {}, "400|40\n", "F\n"},
    };
    series_image_list images;
    a_->gather_all_images(images);
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.prompt) + " answer " + std::to_string(r.answer));
        log_in(r.prompt);
        run_sql("update dare_object set norva_window_width = '400', norva_window_center = '40', has_markup = 'F'");
        save_->OnCleanupForExit();
        say_new_study();
        if (r.markup) mark(images[1], "ROW-139");
        image_tree_ref image = change_window(30, 90);
        save_->answer = r.answer;
        save_->ticks = r.ticks;
        save_->asked.clear();
        save_->presets.clear();
        EXPECT_EQ(save_->configurable_prompt_to_save_study(a_.get()), r.result);
        EXPECT_EQ(save_->asked, r.asked.empty() ? std::vector<std::vector<int32_t>>{}
                                                : std::vector<std::vector<int32_t>>{r.asked});
        EXPECT_EQ(save_->presets, r.presets);
        EXPECT_EQ(stored_window(image), r.window);
        EXPECT_EQ(outside_query("select coalesce(has_markup, 'F') from dare_object where object_ref = " +
                                std::to_string(images[1]->get_image_object_ref())),
                  r.has_markup);
        // A kind left unticked keeps its flag for the next save.
        EXPECT_EQ(save_->find_state(41)->window_level, std::string(r.window) == "90|30\n" ? 0 : 1);
        displayable_image_attributes* stored = image->get_displayable_image_attributes().get();
        stored->set_initial_window_center(40);
        stored->set_initial_window_width(400);
        image->apply_window_level(40, 400);
        image->set_window_level_changed(0);
        images[1]->set_markup_changed(0);
    }
}

// The prompt itself: rows enabled by the offer and ticked by the presets;
// a click on an enabled picture toggles its tick, on a disabled one does
// nothing; Enter neither saves nor closes; Save writes the ticked rows.
TEST_P(StudySaveTest, ThePromptsPicturesToggleTheirRows) {
    log_in("TTFFFFFFFF");
    say_new_study();
    series_image_list images;
    a_->gather_all_images(images);
    mark(images[1], "CLICK-139");
    image_tree_ref image = change_window(30, 90);
    save_->real_prompt = true;
    std::string rows, after_enter;
    display_.on_dialog(SAVE_PROMPT_TEMPLATE, [&](port::win::HWND dlg) {
        using namespace port::win;
        const int32_t kinds[] = {SAVE_KIND_MARKUP, SAVE_KIND_WINDOW_LEVEL, SAVE_KIND_GEOMETRY};
        auto state = [&]() {
            std::string out;
            for (int32_t kind : kinds) {
                const save_prompt_row& row = save_prompt_rows()[save_prompt_row_of(kind)];
                out += std::to_string(kind) + (IsWindowEnabled(GetDlgItem(dlg, row.check_control)) ? " on " : " off ") +
                       std::to_string(SendMessage(GetDlgItem(dlg, row.check_control), BM_GETCHECK, 0, 0)) + ";";
            }
            return out;
        };
        rows = state();
        auto click_icon = [&](int32_t kind) {
            RECT r{};
            GetWindowRect(GetDlgItem(dlg, save_prompt_rows()[save_prompt_row_of(kind)].icon_control), &r);
            display_.input().move((r.left + r.right) / 2, (r.top + r.bottom) / 2).click(port::test::button::left);
        };
        click_icon(SAVE_KIND_WINDOW_LEVEL);
        click_icon(SAVE_KIND_MARKUP);
        click_icon(SAVE_KIND_MARKUP);
        click_icon(SAVE_KIND_GEOMETRY);
        display_.input().key(VK_RETURN);
        after_enter = state() + (IsWindowVisible(dlg) ? " shown" : " gone");
        port::test::click(dlg, SAVE_PROMPT_SAVE_BUTTON);
    });
    EXPECT_EQ(save_->configurable_prompt_to_save_study(a_.get()), 0);
    EXPECT_EQ(rows, "65 on 1;63 on 0;64 off 0;");
    EXPECT_EQ(after_enter, "65 on 1;63 on 1;64 off 0; shown");
    EXPECT_EQ(stored_window(image), "90|30\n");
    EXPECT_EQ(outside_query("select has_markup from dare_object where object_ref = " +
                            std::to_string(images[1]->get_image_object_ref())),
              "T\n");
}

// Markup of more than five images is saved under the progress window (one
// step before each image, the range one past the count); Cancel writes no
// document, shows no box and leaves the flag set, so a later save writes
// them all.
TEST_P(StudySaveTest, TheProgressWindowCancelsTheMarkupSave) {
    log_in("TTTTTTTTTT");
    series_image_list images;
    a_->gather_all_images(images);
    ASSERT_GE(images.size(), 6u);
    struct row {
        size_t marked;
        int cancel_at;
        std::vector<std::string> ranges;
        const char* stored;  // has_markup of the first six images
    } rows[] = {
        {5, 0, {}, "T\nT\nT\nT\nT\nF\n"},
        {6, 2, {"1..7", "1..7"}, "F\nF\nF\nF\nF\nF\n"},
        {6, 0, {"1..7", "1..7", "1..7", "1..7", "1..7", "1..7"}, "T\nT\nT\nT\nT\nT\n"},
    };
    const series_image_list six(images.begin(), images.begin() + 6);
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.marked) + " cancel at " + std::to_string(r.cancel_at));
        run_sql("update dare_object set has_markup = 'F'");
        run_sql("delete from qeb_job");
        save_->OnCleanupForExit();
        say_new_study();
        for (size_t i = 0; i < r.marked; ++i) mark(images[i], "MANY-139");
        save_->ranges.clear();
        save_->failures.clear();
        save_->cancel_at = r.cancel_at;
        save_->screen_number = 0;
        EXPECT_EQ(save_->start_mode(SAVE_WITHOUT_PROMPT_MODE), 0);
        EXPECT_EQ(save_->ranges, r.ranges);
        EXPECT_EQ(stored_markup(six), r.stored);
        EXPECT_TRUE(save_->failures.empty());
        EXPECT_EQ(save_->find_state(41)->markup, r.cancel_at ? 1 : 0);
        EXPECT_EQ(jobs(), r.cancel_at ? "" : "UPDATE_OBJECTS|41\nUPDATE_OBJECTS|41\n");
        if (r.cancel_at) {
            // Nothing was lost: every image is offered again.
            series_image_list again;
            ASSERT_EQ(a_->gather_all_changed_markup_lists(again), 0);
            EXPECT_EQ(again.size(), r.marked);
        }
        for (const image_tree_ref& image : images) image->set_markup_changed(0);
    }
}

// Regions copied onto images no cell shows wait for their pixels: the save
// measures them on each image's own frame before writing its document. An
// image whose frame cannot be read keeps its markup, unwritten and still
// offered, and the others are written all the same.
TEST_P(StudySaveTest, WaitingRegionsAreMeasuredBeforeTheirDocumentIsWritten) {
    RQ_REQUIRE_COMMANDS("dump2dcm");
    ASSERT_TRUE(write_flat_ct(dir_.path(), "flat", 1200));
    log_in("TTTTTTTTTT");
    say_new_study();
    series_image_list images;
    a_->gather_all_images(images);
    ASSERT_GE(images.size(), 9u);
    struct row {
        image_tree_ref image;
        const char* file;
        const char* has_markup;
        int32_t still_changed;
        int32_t still_waiting;
    } rows[] = {
        {images[7], "flat.dcm", "T\n", 0, 0},
        {images[8], "missing.dcm", "F\n", 1, 1},
    };
    std::vector<caption_rectangle_class*> regions;
    for (const row& r : rows) {
        const int32_t ref = static_cast<int32_t>(r.image->get_image_object_ref());
        const std::string path = dir_.path() + "/" + r.file;
        norva_ref_ptr<shared_info_class> info(new shared_info_class(ref));
        info->set_file_location(path.c_str(), path.c_str(), 0);
        r.image->set_shared_info(info);
        r.image->set_markup_list(new caption_class);
        caption_rectangle_class* region = new caption_rectangle_class;
        region->set_points(2, 2, 9, 7);
        region->set_statistics_valid(1);
        region->set_needs_calculation(1);
        region->set_owner("rad");
        r.image->get_markup_list()->add_a_caption(norva_ref_ptr<base_caption_item_class>(region), 0);
        r.image->set_markup_changed(1);
        regions.push_back(region);
    }
    report(41, SAVE_KIND_MARKUP);
    save_->screen_number = 0;
    rq_log_capture log;
    EXPECT_EQ(save_->start_mode(SAVE_WITHOUT_PROMPT_MODE), 0);
    EXPECT_TRUE(save_->failures.empty());
    EXPECT_TRUE(log.contains("save_dialog_class_rq7410::save_markup: Couldn't fetch data")) << log.text();
    for (size_t i = 0; i < 2; ++i) {
        const row& r = rows[i];
        SCOPED_TRACE(r.file);
        const std::string ref = std::to_string(r.image->get_image_object_ref());
        EXPECT_EQ(outside_query("select coalesce(has_markup, 'F') from dare_object where object_ref = " + ref),
                  r.has_markup);
        EXPECT_EQ(r.image->get_markup_changed(), r.still_changed);
        EXPECT_EQ(regions[i]->get_needs_calculation(), r.still_waiting);
    }
    // 1200 stored is 176 units above the intercept of -1024.
    const std::string document =
        outside_query("select xml_document from dare_object_document where object_ref = " +
                      std::to_string(rows[0].image->get_image_object_ref()));
    std::smatch average;
    ASSERT_TRUE(std::regex_search(document, average, std::regex("avg=\"([^\"]*)\""))) << document;
    EXPECT_FLOAT_EQ(std::stof(average[1].str()), 176.0f) << document;
    EXPECT_EQ(save_->find_state(41)->markup, 1);
}

// A save while a wizard is recorded becomes a "save" step of the kinds with
// a script text; replayed on the study, the step saves through the save
// mode; without a save mode it fails with its line and saves nothing.
TEST_P(StudySaveTest, ASavedStepReplaysThroughTheSaveMode) {
    norva_ref_ptr<wizard_master_class> master(new wizard_master_class);
    ASSERT_EQ(save_->register_wizard_actions(), 0);
    ASSERT_GE(master->find_registered_action("save"), 0);
    log_in("TTTTTTTTTT");
    say_new_study();
    series_image_list images;
    a_->gather_all_images(images);
    mark(images[1], "STEP-139");
    image_tree_ref image = change_window(30, 90);
    master->recording_flag = 1;
    save_->screen_number = 0;
    EXPECT_EQ(save_->start_mode(SAVE_WITHOUT_PROMPT_MODE), 0);
    master->recording_flag = 0;
    ASSERT_EQ(master->get_record_count(), 1);
    wizard_change_ref recorded;
    ASSERT_EQ(master->get_record_entry(0, recorded), 1);
    auto* step = dynamic_cast<save_wizard_class*>(recorded.get());
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->kinds(), (std::vector<int32_t>{SAVE_KIND_MARKUP, SAVE_KIND_WINDOW_LEVEL}));
    norva_string_class line;
    ASSERT_EQ(step->get_script_line(line), 0);
    EXPECT_NE(std::string(line.text()).find("\"markup\" \"window_level\";"), std::string::npos) << line.text();

    // The window changed again and replayed.
    run_sql("update dare_object set norva_window_width = '400', norva_window_center = '40'");
    displayable_image_attributes* stored = image->get_displayable_image_attributes().get();
    stored->set_initial_window_center(40);
    stored->set_initial_window_width(400);
    image->apply_window_level(40, 400);
    change_window(35, 95);
    wizard_object_lists_ref context(new wizard_object_lists);
    context->studies.push_back(a_);
    EXPECT_EQ(step->specific_apply(context), 0);
    EXPECT_EQ(stored_window(image), "95|35\n");

    change_window(20, 80);
    the_controller_mode_map().release();
    rq_log_capture log;
    EXPECT_EQ(step->specific_apply(context), -1);
    EXPECT_TRUE(log.contains("save_wizard_class::specific_apply: unable to get controller mode dialog.")) << log.text();
    EXPECT_EQ(stored_window(image), "95|35\n");
}

INSTANTIATE_TEST_SUITE_P(Databases, StudySaveTest, ::testing::Values("sqlite", "pg"));

}  // namespace
}  // namespace modes_test

namespace modes_test {
namespace {

// The step's slots by script text: names of the list set a slot (whatever
// their case), other texts leave it, indexes outside the seven fail; kinds
// without a script text never enter a recorded step.
TEST(SaveWizardStep, SlotsFollowTheScriptTexts) {
    struct row {
        int32_t index;
        const char* text;
        int set_result;
        int valid;
        int32_t slot;  // after the set, from 64 before
    } rows[] = {
        {0, "markup", 0, 1, SAVE_KIND_MARKUP},
        {6, "WINDOW_LEVEL", 0, 1, SAVE_KIND_WINDOW_LEVEL},
        {3, "image_reorder", 0, 1, SAVE_KIND_IMAGE_ORDER},
        {2, "", 0, 1, 0},
        {1, "implants", 0, 0, SAVE_KIND_GEOMETRY},
        {1, "user_calibration", 0, 0, SAVE_KIND_GEOMETRY},
        {4, "markup; drop", 0, 0, SAVE_KIND_GEOMETRY},
        {7, "markup", -1, 1, -1},
        {-1, "markup", -1, 1, -1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.index) + " " + r.text);
        save_wizard_class step(std::vector<int32_t>(SAVE_WIZARD_SLOTS, SAVE_KIND_GEOMETRY));
        EXPECT_EQ(step.set_parameter_by_script_value(r.index, r.text), r.set_result);
        EXPECT_EQ(step.is_valid_script_value(r.index, r.text), r.valid);
        norva_string_class script;
        EXPECT_EQ(step.get_parameter_script_value(r.index, script), r.slot < 0 ? -1 : 0);
        if (r.slot >= 0) EXPECT_EQ(step.slots[r.index], r.slot);
    }
    EXPECT_EQ(std::string(save_prompt_cut("ABCDEFGHIJKLMNOPQRSTU", 20).text()), "ABCDEFGHIJKLMNOPQRST");
    EXPECT_EQ(std::string(save_prompt_cut("\xc3\xa9" "BCDEFGHIJKLMNOPQRST\xc3\xa9", 20).text()),
              "\xc3\xa9" "BCDEFGHIJKLMNOPQRST");
    EXPECT_EQ(std::string(save_prompt_cut("short", 20).text()), "short");
    const std::vector<int32_t> all{65, 63, 64, 150, 66, 67, 46, 50, 118};
    EXPECT_EQ(save_wizard_recordable(all), (std::vector<int32_t>{65, 63, 64, 66, 67, 46, 50}));
    save_wizard_class recorded(save_wizard_recordable(all));
    EXPECT_EQ(recorded.kinds(), (std::vector<int32_t>{65, 63, 64, 66, 67, 46, 50}));
    save_wizard_class calibration({SAVE_KIND_USER_CALIBRATION});
    norva_wide_string_class shown;
    EXPECT_EQ(calibration.get_parameter_display_value(0, shown), -1);
    wizard_parameter_value_list values;
    EXPECT_EQ(recorded.get_parameter_values_list(3, values), 0);
    std::string scripts;
    for (const wizard_parameter_value_item_ref& v : values) scripts += std::string(v->script_text.text()) + ",";
    EXPECT_EQ(scripts, ",hidden_images,markup,tabs,summary_series,image_reorder,window_level,geometry,");
}

}  // namespace
}  // namespace modes_test
