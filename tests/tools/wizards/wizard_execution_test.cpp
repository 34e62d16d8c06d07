// Stored wizards run as one undo action with their end announced, steps
// that wait for or force the pending redisplay, failing steps in the two
// evaluation modes, the triggers over the two-study model on both
// databases, and a trigger's looping wizard stopped under the limits.
#include "tests/tools/wizards/wizard_data_fixture.h"

#include <chrono>

#include "display/controller/undo_redo_controller.h"
#include "display/engine/screen_format_engine.h"
#include "shell/seam/user_profile.h"

namespace wizard_test {
namespace {

// Undoing it counts.
class counted_entry : public study_undo_entry {
public:
    explicit counted_entry(int* undone) : undone_(undone) {}
    const char* get_attribute() const override { return "probe"; }
    int apply() override {
        ++*undone_;
        return 0;
    }
    int* undone_;
};

class ExecutionTest : public data_commands_test {
protected:
    ExecutionTest() : display_(seam_test::two_screens()) {}
    void SetUp() override {
        data_commands_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        create_message_router();
        ended_.reset(new seam_test::recorder("ended", &messages_, {wizard_run_ended_message}));
        ASSERT_TRUE(ended_->make());
        ASSERT_EQ(ended_->register_with_router(), 0);
        the_undo_controller() = &undo_;
        store_ = make_current_user_wizards();
        current_user_profile() = new user_display_config_class;
        model_->selected = model_->study_widgets[0];
        wizard_display_hooks& h = get_wizard_display_hooks();
        h.get_widget_study = [this](int32_t screen, int32_t format, int32_t number, widget_study_ref& out) {
            return model_->top->get_widget_study(screen, format, number, out);
        };
        h.refresh_all_screens = [this] { return redisplay("refresh"); };
        h.automate_redisplay_of_all_studies = [this] { return redisplay("all studies"); };
        h.automate_redisplay_of_current_patient = [this] { return redisplay("patient"); };
        // CT HEAD on screen 0, CT CHEST on screen 1.
        for (int t = 0; t < 2; ++t) {
            model_->each_series(t, [](int, const series_tree_ref& s) { s->set_attribute_by_name("series", "modality", "CT"); });
            model_->studies[t]->set_attribute_by_name("study", "body_part", t == 0 ? "head" : "CHEST");
        }
        probe_step<1>::on_apply = probe_step<2>::on_apply = nullptr;
    }
    void TearDown() override {
        probe_step<1>::on_apply = probe_step<2>::on_apply = nullptr;
        current_user_profile().release();
        current_user_wizards().release();
        the_undo_controller() = nullptr;
        ended_.reset();
        release_message_router();
        data_commands_test::TearDown();
    }

    int redisplay(const char* what) {
        events_.push_back(what);
        return 0;
    }
    // Action N of a redisplay level, with or without a context.
    template <int N>
    void add_action(const char* name, int16_t redisplay_level, int16_t uses_context) {
        wizard_script_details_ref d(
            new wizard_script_details_class(name, 0, 1, uses_context, 0, 0, 0, redisplay_level, 1));
        int32_t types[WIZARD_PARAMETERS] = {PARAMETER_INTEGER, 0, 0, 0, 0};
        d->set_parameter_types(types);
        int32_t allowed[WIZARD_CONTEXTS] = {};
        allowed[CONTEXT_ALL_STUDIES] = 1;
        d->set_allowed_contexts(allowed);
        master_->register_wizard_action(factory_of<probe_step<N>>(), d);
        probe_step<N>::on_apply = [this](const wizard_object_lists_ref&) {
            events_.push_back("apply " + std::to_string(N));
            return 0;
        };
    }
    wizard_definition_ref add_wizard(int32_t id, int32_t group, const char* modality, const char* body_part,
                                     const std::string& script = "") {
        wizard_definition_ref d(new wizard_definition);
        d->set_id(id);
        d->set_name(("w" + std::to_string(id)).c_str());
        d->set_group(group);
        d->set_modality(modality);
        d->set_body_part(body_part);
        d->set_script((script.empty() ? "lappend ::ran " + std::to_string(id) : script).c_str());
        store_->add_wizard_to_map(d);
        return d;
    }
    // The ids the wizards' scripts noted, emptied.
    std::string ran() {
        const char* v = Tcl_GetVar(interp(), "ran", TCL_GLOBAL_ONLY);
        const std::string out = v ? v : "";
        Tcl_UnsetVar(interp(), "ran", TCL_GLOBAL_ONLY);
        return out;
    }
    int ended() {
        const int n = static_cast<int>(messages_.size());
        messages_.clear();
        return n;
    }
    std::string events() {
        std::string out;
        for (const std::string& e : events_) out += (out.empty() ? "" : ", ") + e;
        events_.clear();
        return out;
    }
    pending_study_position_ref position(int32_t screen, int32_t widget = 0) {
        return pending_study_position_ref(new pending_study_position(screen, 1, widget));
    }

    port::test::display display_;
    std::unique_ptr<seam_test::recorder> ended_;
    std::vector<std::string> messages_, events_;
    undo_redo_controller_class undo_;
    user_wizard_ref store_;
};

TEST_P(ExecutionTest, a_wizard_is_one_undo_action_and_announces_its_end) {
    int undone = 0;
    master_->register_wizard_action(factory_of<probe_step<1>>(), make_details("one", 3, 0));
    probe_step<1>::on_apply = [&](const wizard_object_lists_ref&) {
        the_undo_controller()->add_entry_to_current_action(study_undo_entry_ref(new counted_entry(&undone)));
        return 0;
    };
    wizard_definition_ref w = add_wizard(5000, 100, "", "", "wizard one 1 0 x\nwizard one 2 0 x");
    EXPECT_EQ(master_->execute_wizard(w, RUN_WIZARD), 0);
    EXPECT_EQ(ended(), 1);
    EXPECT_EQ(undo_.is_action_in_progress(), 0);
    ASSERT_EQ(undo_.undo(), 0);
    EXPECT_EQ(undone, 2);
    EXPECT_EQ(undo_.can_undo(), 0);

    // A failing script: its line, -1, and still the end.
    rq_log_capture cap(NORVA_LOG_DEBUG);
    w->set_script("set a 1\nnosuch\n");
    EXPECT_EQ(master_->execute_wizard(w, RUN_WIZARD), -1);
    EXPECT_EQ(ended(), 1);
    EXPECT_TRUE(rq_logged(cap, 'E',
                          "wizard_master_base_class::execute_wizard: Error running wizard script. wizard_id=5000, "
                          "wizard_name='w5000', reason for error='invalid command name \"nosuch\"', error occurs on "
                          "script line #2"))
        << cap.text();
    EXPECT_TRUE(rq_logged(cap, 'D', "wizard_master_base_class::execute_wizard: Finished execution of wizard 'w5000' (id=5000)"));

    // A disabled wizard runs nothing; the end is still announced.
    w->set_script("lappend ::ran 5000");
    w->set_disabled(1);
    EXPECT_EQ(master_->execute_wizard(w, RUN_WIZARD), 0);
    EXPECT_EQ(ran(), "");
    EXPECT_EQ(ended(), 1);
    EXPECT_EQ(master_->execute_wizard(wizard_definition_ref(), RUN_WIZARD), -1);

    // Without the interpreter nothing runs and nothing is announced.
    w->set_disabled(0);
    master_->delete_interpreter();
    EXPECT_EQ(master_->execute_wizard(w, RUN_WIZARD), -1);
    EXPECT_EQ(ended(), 0);
    EXPECT_TRUE(rq_logged(cap, 'E',
                          "wizard_master_base_class::execute_wizard: interpreter creation failed, dll may be missing "));
}

TEST_P(ExecutionTest, the_display_leaving_stops_the_script_and_closes_the_action) {
    add_action<1>("one", 0, 0);
    probe_step<1>::on_apply = [&](const wizard_object_lists_ref&) {
        events_.push_back("apply 1");
        return -1;
    };
    add_action<2>("two", 0, 0);
    // Mode 0: a failing step lets the script go on.
    wizard_definition_ref w = add_wizard(5000, 100, "", "", "wizard one 1\nwizard two 1\nlappend ::ran done");
    rq_log_capture cap(NORVA_LOG_DEBUG);
    EXPECT_EQ(master_->execute_wizard(w, RUN_WIZARD), 0);
    EXPECT_EQ(events(), "apply 1, apply 2");
    EXPECT_EQ(ran(), "done");
    EXPECT_TRUE(rq_logged(cap, 'E',
                          "wizard_master_base_class::execute_single_wizard_change: couldn't apply wizard "
                          "action...continuing"));
    EXPECT_EQ(ended(), 1);

    // Mode 2: it stops there; no end, no finish line, the action closed
    // and the tokens gone.
    w->set_script("get_studies all\nprobe exiting\nwizard one 1\nwizard two 1\nlappend ::ran done");
    EXPECT_EQ(master_->execute_wizard(w, RUN_WIZARD), -1);
    EXPECT_EQ(events(), "apply 1");
    EXPECT_EQ(ran(), "");
    EXPECT_EQ(ended(), 0);
    EXPECT_EQ(undo_.is_action_in_progress(), 0);
    EXPECT_EQ(table_size(), 0);
    EXPECT_TRUE(rq_logged(cap, 'E',
                          "wizard_master_base_class::execute_single_wizard_change: couldn't apply wizard action... "
                          "stopping script evaluation"));
}

// A wizard run inside a script, as the set-up wizards of a study that a step
// shows: its clean-up drops the tokens it made and keeps the script's, which
// the script uses after it; the outermost run's clean-up empties the table.
TEST_P(ExecutionTest, a_wizard_run_inside_a_script_keeps_the_scripts_tokens) {
    add_action<1>("show", 0, 0);
    probe_step<1>::on_apply = [this](const wizard_object_lists_ref&) {
        return master_->trigger_study_setup_automation(model_->studies[0]);
    };
    add_action<2>("count", 0, 0);
    probe_step<2>::on_apply = [this](const wizard_object_lists_ref&) {
        events_.push_back("tokens " + std::to_string(table_size()));
        return 0;
    };
    add_wizard(60, 200, "CT", "DEFAULT", "lappend ::ran [llength [get_images all]]");
    const std::string script =
        "set t [lindex [get_studies all] 0]\nwizard show 1\nwizard count 1\nlappend ::ran [llength [get_series $t]]";
    wizard_definition_ref outer = add_wizard(5000, 100, "", "", script);
    EXPECT_EQ(master_->execute_wizard(outer, RUN_WIZARD), 0) << last_error();
    // The set-up wizard saw eight images; the two study tokens stayed; the
    // token made before it still names the first study's two series.
    EXPECT_EQ(ran(), "8 2");
    EXPECT_EQ(events(), "tokens 2");
    EXPECT_EQ(table_size(), 0);

    // The same under a script run directly, whose tokens stay after it:
    // its two studies' and the two series' it asked for at the end.
    norva_string_class result;
    ASSERT_EQ(master_->run_script(script.c_str(), result, RUN_DIRECT, nullptr, 0), 0) << result.str();
    EXPECT_EQ(ran(), "8 2");
    EXPECT_EQ(events(), "tokens 2");
    EXPECT_EQ(table_size(), 4);
}

TEST_P(ExecutionTest, steps_wait_for_the_redisplay_they_allow) {
    add_action<1>("level1", 1, 0);
    add_action<2>("level3", 3, 0);
    // Levels 1, 3, 1 without contexts: the patient is shown again before
    // the third step, all screens refreshed at the end.
    wizard_definition_ref w = add_wizard(5000, 100, "", "", "wizard level1 1; wizard level3 1; wizard level1 1");
    EXPECT_EQ(master_->execute_wizard(w, RUN_WIZARD), 0);
    EXPECT_EQ(events(), "apply 1, apply 2, patient, apply 1, refresh");

    // A step with a context while all studies wait to be shown again: that
    // first, then the context refreshed, then the step.
    add_action<3>("level2", 2, 0);
    master_->register_wizard_action(factory_of<probe_step<4>>(), make_details("context", 1, 1, {CONTEXT_ALL_STUDIES}));
    probe_step<4>::on_apply = [this](const wizard_object_lists_ref&) {
        events_.push_back("apply 4");
        return 0;
    };
    model_->selected.release();
    w->set_script("wizard level2 1; wizard context {13} 1");
    rq_log_capture cap(NORVA_LOG_DEBUG);
    // Without a study to refresh the context from, the step stops the
    // script; the redisplay asked for still ends the run.
    EXPECT_EQ(master_->execute_wizard(w, RUN_WIZARD), -1);
    EXPECT_EQ(events(), "apply 3, all studies, all studies");
    EXPECT_TRUE(rq_logged(cap, 'D',
                          "wizard_master_base_class::execute_single_wizard_change:can't update old context should "
                          "only happen w/ empty hanging protocol image"));
    model_->selected = model_->study_widgets[1];
    EXPECT_EQ(master_->execute_wizard(w, RUN_WIZARD), 0);
    // One application per study; the step asked for no redisplay itself.
    EXPECT_EQ(events(), "apply 3, all studies, apply 4, apply 4");
    probe_step<4>::on_apply = nullptr;

    // A redisplay that fails stops the step.
    get_wizard_display_hooks().automate_redisplay_of_all_studies = [] { return -1; };
    EXPECT_EQ(master_->execute_wizard(w, RUN_WIZARD), -1);
    EXPECT_TRUE(rq_logged(cap, 'E',
                          "wizard_master_base_class::execute_single_wizard_change:don't know what happened while "
                          "trying to redisplay post wizard"));
}

TEST_P(ExecutionTest, first_time_and_study_viewed_wizards) {
    add_wizard(12, 102, "CT", "DEFAULT");
    add_wizard(11, 102, "ct", "default");
    add_wizard(13, 102, "CT", "HEAD");
    add_wizard(14, 102, "MR", "DEFAULT");
    add_wizard(15, 102, "CT", "DEFAULT")->set_disabled(1);
    add_wizard(30, 103, "CT", "CHEST");
    EXPECT_EQ(master_->add_first_time_viewed(position(0)), 0);
    EXPECT_EQ(master_->add_first_time_viewed(position(1)), 0);
    EXPECT_EQ(master_->add_study_viewed(position(1)), 0);
    EXPECT_EQ(master_->trigger_study_viewed_automation(), 0);
    // Ascending ids; HEAD only for the head study; the disabled one ends
    // without running, twice.
    EXPECT_EQ(ran(), "11 12 13 11 12 30");
    EXPECT_EQ(ended(), 8);
    EXPECT_EQ(master_->get_pending_count(), 0);

    current_user_profile()->body_part_disabled = 1;
    master_->add_first_time_viewed(position(1));
    master_->trigger_study_viewed_automation();
    EXPECT_EQ(ran(), "11 12 13");
    current_user_profile()->body_part_disabled = 0;

    // Positions shown while the study-viewed wizards run: first-time ones
    // wait for the next trigger, the others are not kept.
    add_action<1>("show", 0, 0);
    probe_step<1>::on_apply = [this](const wizard_object_lists_ref&) {
        master_->add_first_time_viewed(position(0));
        master_->add_study_viewed(position(0));
        return 0;
    };
    add_wizard(31, 103, "CT", "DEFAULT", "wizard show 1");
    master_->add_study_viewed(position(0));
    master_->trigger_study_viewed_automation();
    EXPECT_EQ(master_->get_pending_count(), 1);
    EXPECT_EQ(ran(), "");
    master_->trigger_study_viewed_automation();
    EXPECT_EQ(ran(), "11 12 13");
    EXPECT_EQ(master_->get_pending_count(), 0);

    // A position that names no study widget; the lists emptied.
    rq_log_capture cap(NORVA_LOG_DEBUG);
    master_->add_first_time_viewed(position(0, 5));
    master_->trigger_study_viewed_automation();
    EXPECT_TRUE(rq_logged(cap, 'E',
                          " wizard_master_base_class::trigger_study_viewed_automation: could not get widget study. "
                          "screen=0, screen format=1, widget number=5"));
    master_->add_first_time_viewed(position(0));
    master_->add_study_viewed(position(0));
    EXPECT_EQ(master_->clear_viewed_lists(), 0);
    EXPECT_EQ(master_->get_pending_count(), 0);
}

TEST_P(ExecutionTest, patient_viewed_jog_keys_and_study_setup) {
    add_wizard(40, 101, "CT", "HEAD");
    add_wizard(41, 101, "CT", "CHEST");
    add_wizard(50, 106, "MR", "KNEE");
    add_wizard(51, 105, "CT", "DEFAULT");
    add_action<1>("step", 0, 0);
    add_wizard(60, 200, "CT", "DEFAULT", "wizard step 1; lappend ::ran 60");
    add_wizard(61, 200, "CT", "CHEST");

    EXPECT_EQ(master_->trigger_patient_viewed_automation(), 0);
    EXPECT_EQ(ran(), "40");
    EXPECT_EQ(master_->trigger_jog_shuttle_automation(model_->study_widgets[1], 2), 0);
    EXPECT_EQ(ran(), "50");
    EXPECT_EQ(master_->trigger_jog_shuttle_automation(model_->study_widgets[1], 4), 0);
    EXPECT_EQ(ran(), "");
    // Set-up wizards run as kind 3: their steps change nothing.
    EXPECT_EQ(master_->trigger_study_setup_automation(model_->studies[0]), 0);
    EXPECT_EQ(ran(), "60");
    EXPECT_EQ(events(), "");

    rq_log_capture cap(NORVA_LOG_DEBUG);
    model_->selected.release();
    EXPECT_EQ(master_->trigger_patient_viewed_automation(), -1);
    EXPECT_TRUE(rq_logged(cap, 'E',
                          " wizard_master_base_class::trigger_patient_viewed_automation: by now the first widget "
                          "study should be valid !! "));
    EXPECT_EQ(master_->trigger_study_setup_automation(study_tree_ref()), -1);
    EXPECT_EQ(master_->trigger_automation_using_study(widget_study_ref(), 101), -1);
    current_user_wizards().release();
    EXPECT_EQ(master_->trigger_automation_using_study(model_->study_widgets[0], 101), -1);
    EXPECT_TRUE(rq_logged(cap, 'E',
                          " wizard_master_base_class::trigger_automation_using_study: couldn't gather all wizards "));
}

// A site wizard that loops or waits on the patient-viewed trigger is stopped
// under the limits with its line; the next wizard of the group still runs,
// and so does the next trigger.
TEST_P(ExecutionTest, a_looping_or_waiting_trigger_wizard_is_stopped_and_the_rest_run) {
    wizard_script_limits limits = master_->get_script_limits();
    limits.commands = 5000;
    limits.milliseconds = 200;
    master_->set_script_limits(limits);
    add_wizard(40, 101, "CT", "HEAD", "while 1 {incr i}");
    add_wizard(41, 101, "CT", "HEAD", "vwait forever");
    add_wizard(42, 101, "CT", "HEAD");
    rq_log_capture cap;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(master_->trigger_patient_viewed_automation(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(ran(), "42");
    EXPECT_EQ(ended(), 3);
    EXPECT_EQ(undo_.is_action_in_progress(), 0);
    EXPECT_TRUE(rq_logged(cap, 'E',
                          "wizard_master_base_class::execute_wizard: Error running wizard script. wizard_id=40, "
                          "wizard_name='w40', reason for error='wizard script stopped: it ran more than 5000 "
                          "commands'"));
    EXPECT_TRUE(rq_logged(cap, 'E',
                          "wizard_master_base_class::execute_wizard: Error running wizard script. wizard_id=41, "
                          "wizard_name='w41', reason for error='wizard script stopped: it ran longer than 200 ms'"));
    EXPECT_EQ(master_->trigger_patient_viewed_automation(), 0);
    EXPECT_EQ(ran(), "42");
}

// What start-up hands over: without an engine the redisplays refuse, and
// the controller's and the engine's triggers and state recording reach the
// program's master.
TEST_P(ExecutionTest, start_up_hands_the_triggers_to_the_master) {
    const wizard_display_hooks model_hooks = get_wizard_display_hooks();
    reset_wizard_display_hooks();
    rq_log_capture cap(NORVA_LOG_DEBUG);
    EXPECT_EQ(get_wizard_display_hooks().refresh_all_screens(), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "SFEC::refresh_all_screens: no screen format engine"));
    study_tree_ref second;
    ASSERT_EQ(get_wizard_display_hooks().get_patient_study_by_position(model_->patient, 1, second), 0);
    EXPECT_EQ(second.get(), model_->studies[1].get());
    get_wizard_display_hooks() = model_hooks;
    use_wizard_master_hooks();
    add_wizard(69, 101, "CT", "HEAD");
    add_wizard(70, 102, "CT", "DEFAULT");
    add_wizard(71, 200, "CT", "DEFAULT");
    master_->add_first_time_viewed(position(1));
    controller_hooks& c = get_controller_hooks();
    EXPECT_EQ(c.trigger_patient_viewed_automation(), 0);
    EXPECT_EQ(c.trigger_study_viewed_automation(), 0);
    EXPECT_EQ(get_engine_study_hooks().trigger_study_setup_automation(model_->studies[1]), 0);
    EXPECT_EQ(ran(), "69 70 71");

    // A state set while recording: a step of the action registered for it,
    // none while no action of that name is.
    add_action<1>("set_state", 1, 0);
    EXPECT_EQ(c.record_state_step(2024, -1, 2), 0);
    EXPECT_EQ(master_->get_record_count(), 0);
    master_->recording_flag = 1;
    EXPECT_EQ(c.record_state_step(2024, -1, 2), 0);
    EXPECT_EQ(c.record_state_step(2097, 1, 1), 0);
    master_->recording_flag = 0;
    ASSERT_EQ(master_->get_record_count(), 1);
    wizard_change_ref step;
    master_->get_record_entry(0, step);
    EXPECT_EQ(step->get_action_id(), master_->find_registered_action("set_state"));
    EXPECT_EQ(step->parameters[0].integer_value, 2024);
    EXPECT_EQ(step->parameters[1].integer_value, 2);
    get_controller_hooks() = controller_hooks();
    get_engine_study_hooks() = engine_study_hooks();
}

INSTANTIATE_TEST_SUITE_P(Databases, ExecutionTest, ::testing::Values("sqlite", "pg"));

}  // namespace
}  // namespace wizard_test
