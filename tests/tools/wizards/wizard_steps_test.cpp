// The general wizard steps on the real station commands over the two-study
// model, on both databases: the step-type table, script lines written and
// read back, the lists of values, what applying each step does to the image
// controller, the series descriptions and script buttons read from the
// database, markup with its undo entry, and nested wizards.
#include "tests/tools/wizards/wizard_data_fixture.h"

#include "display/controller/interface_controller.h"
#include "display/controller/undo_redo_controller.h"
#include "display/layout/screen_format.h"
#include "imaging/presentation/presentation_values.h"
#include "markup/captions/caption_list.h"
#include "shell/seam/message_router.h"
#include "tools/wizards/wizard_context_steps.h"
#include "tools/wizards/wizard_script_steps.h"
#include "tools/wizards/wizard_state_steps.h"
#include "tools/wizards/wizard_step_table.h"

namespace wizard_test {
namespace {

// Answers 0 to the mode button and toolbar calls and leaves everything else to the base class, so
// the states, scope and user id that the tests set and read back go through
// interface_controller_class's own code.
class steps_controller : public interface_controller_class {
public:
    int release_mode_button(int32_t) override { return 0; }
    int enable_toolbars(int32_t) override { return 0; }
};

// Publishes its own controller, undo list and wizard store through the program's global accessors,
// so steps find them the way they would in a running station. Whatever SetUp publishes must be
// withdrawn in TearDown, since the globals outlive each test.
class StepsTest : public data_commands_test {
protected:
    StepsTest() : display_(seam_test::two_screens()) {}
    // The base fixture goes first because db_, master_ and model_ are used from here on. The
    // station then needs its screens and database before the actions are registered and a test
    // parses its first line.
    void SetUp() override {
        data_commands_test::SetUp();
        // A skip or fatal failure inside the base SetUp only returns from that function, so it has
        // to be checked again here. GoogleTest still calls TearDown after this return, which means
        // TearDown can meet members that were never set.
        if (IsSkipped() || HasFatalFailure()) return;
        create_message_router();
        // Two screens side by side, the second starting at x = 1280 where the first ends. The
        // screen tests rely on there being exactly two.
        ASSERT_EQ(get_display_station().set_screens({{0, 0, 1280, 1024}, {1280, 0, 1280, 1024}}), 0);
        get_display_station().set_database(&db_);
        controller_.reset(new steps_controller);
        // The global holds a plain pointer while controller_ keeps ownership, so the global must
        // not be used once controller_ is reset.
        the_image_controller() = controller_.get();
        the_undo_controller() = &undo_;
        study_get_services().undo = &undo_;
        store_ = make_current_user_wizards();
        // Parsing a "wizard ..." line needs the actions registered on this master, so this comes
        // before any call of parsed().
        ASSERT_EQ(register_general_wizard_actions(master_.get()), 0);
        // Both caches are static and would carry over from the previous test, perhaps one run on
        // the other database. They are emptied here and again in TearDown.
        set_series_hanging_protocol_wizard_class::forget_cached_descriptions();
        select_script_wizard_class::forget_cached_buttons();
        // The series description step takes its modality from the selected study, so one has to be
        // selected; SeriesDescriptionsByModality clears the selection to reach the failure.
        model_->selected = model_->study_widgets[0];
    }
    // Undoes SetUp roughly backwards: first the caches and the store, then the global pointers,
    // then the objects they pointed to, and the base fixture last because its database and master
    // serve all of them.
    void TearDown() override {
        set_series_hanging_protocol_wizard_class::forget_cached_descriptions();
        select_script_wizard_class::forget_cached_buttons();
        current_user_wizards().release();
        study_get_services().undo = nullptr;
        the_undo_controller() = nullptr;
        // Cleared before controller_.reset() so that the global never points to a destroyed
        // controller.
        the_image_controller() = nullptr;
        controller_.reset();
        get_display_station().set_database(nullptr);
        release_message_router();
        data_commands_test::TearDown();
    }
    // The step one script line makes (run kind parse keeps it).
    wizard_change_ref parsed(const std::string& line) {
        // Without this, entry 0 could be the step of an earlier line, as the record list keeps
        // what was parsed before.
        master_->clear_record_list();
        // EXPECT rather than ASSERT, because GoogleTest's ASSERT macros return without a value and
        // cannot be used in a function that returns one. The script line and the last error go
        // into the failure text.
        EXPECT_EQ(master_->try_and_parse(line.c_str()), 0) << line << ": " << last_error();
        wizard_change_ref step;
        master_->get_record_entry(0, step);
        return step;
    }
    // A missing step or a failed write gives "(none)", so a comparison fails with readable text
    // instead of dereferencing a null step.
    std::string line_of(const wizard_change_ref& step) {
        norva_string_class line;
        if (!step || step->get_script_line(line) != 0) return "(none)";
        return line.str();
    }
    // Joins the values of one parameter as "script=number" separated by blanks, in the order the
    // step lists them, so one string comparison checks words, numbers and order. An entry with an
    // empty script text shows as "=10". The return code is dropped, so tests that expect -1 call
    // get_parameter_values_list themselves.
    std::string scripts_of(wizard_change_base_class& step, int32_t index) {
        wizard_parameter_value_list list;
        step.get_parameter_values_list(index, list);
        std::string out;
        for (const auto& item : list) out += (out.empty() ? "" : " ") + item->script_text.str() + "=" + std::to_string(item->value);
        return out;
    }
    // Screens count from 0 here, while script lines count them from 1 and use 0 for all. The -1
    // start value keeps a call that writes nothing from looking like state 0.
    int32_t state(int32_t key, int32_t screen) {
        int32_t v = -1;
        controller_->get_state(key, screen, &v);
        return v;
    }
    // Puts a wizard straight into the current user's store, where a nested "wizard" step finds it
    // by name and a test can fetch it by id. The id is also the number that the recursion message
    // prints.
    wizard_definition_ref add_wizard(int32_t id, const char* name, const std::string& script, int32_t states = 1) {
        wizard_definition_ref d(new wizard_definition);
        d->set_id(id);
        d->set_name(name);
        d->set_group(WIZARD_GROUP_TOOLBAR);
        d->set_states(states);
        d->set_script(script.c_str());
        store_->add_wizard_to_map(d);
        return d;
    }

    // Declared first, so it is destroyed last and outlives the controller, undo list and store
    // declared below it.
    port::test::display display_;
    std::unique_ptr<steps_controller> controller_;
    undo_redo_controller_class undo_;
    user_wizard_ref store_;
};

// Registration order is part of what is checked: the names are joined in the order the master
// returns them, each followed by a blank, which is why the expected text ends with one.
TEST_P(StepsTest, TheElevenActionsAreRegisteredInTableOrder) {
    std::vector<norva_string_class> names;
    master_->get_registered_action_names(names);
    std::string all;
    for (const auto& n : names) all += n.str() + " ";
    EXPECT_EQ(all, "select_script set_state set_state_screen set_screen_format set_scope set_study_mode "
                   "set_series_mode set_series_hanging_protocol limit_window_level markup wizard ");
    wizard_script_details_ref d;
    ASSERT_EQ(master_->get_script_details(master_->find_registered_action("set_series_hanging_protocol"), d), 0);
    EXPECT_EQ(d->get_parameter_count(), -1);
    // No parameters declared: the step itself answers a string for each.
    for (int32_t i = 0; i < WIZARD_PARAMETERS; ++i) {
        EXPECT_EQ(d->get_parameter_type(i), PARAMETER_UNSET) << i;
        EXPECT_EQ(d->get_parameter_name_id(i), 0) << i;
    }
    // Asks the step object instead of the script details. Index 19 is the last of its twenty
    // description slots.
    EXPECT_EQ(set_series_hanging_protocol_wizard_class().get_parameter_type(19), PARAMETER_STRING);
    // Adding the answers checks several contexts at once: with answers of 0 or 1, a sum of 3 means
    // that 0, 1 and 4 are each allowed, and the sum of 0 on the next line means that 2 and 10 are
    // both refused.
    EXPECT_EQ(d->is_context_allowed(0) + d->is_context_allowed(1) + d->is_context_allowed(4), 3);
    EXPECT_EQ(d->is_context_allowed(2) + d->is_context_allowed(10), 0);
    ASSERT_EQ(master_->get_script_details(master_->find_registered_action("wizard"), d), 0);
    EXPECT_EQ(d->get_action_state_flags(), ACTION_STATE_RUNS_WIZARD);
    ASSERT_EQ(master_->get_script_details(master_->find_registered_action("markup"), d), 0);
    EXPECT_EQ(d->get_listed(), 0);
    EXPECT_EQ(d->mode_number, 1);
}

// A step as the record panel and the editor list it: its name and its
// parameters' names in the language library's words.
TEST_P(StepsTest, StepsShowTheirNamesAndParametersInWords) {
    // Each expected text is the action name, a colon, and the parameter names in index order, so a
    // swapped pair of names fails as well as a wrong word.
    const struct {
        const char* line;
        const char* shown;
    } cases[] = {
        {"wizard select_script \"Report\";", "Script: Name"},
        {"wizard set_state \"markup\" \"user\";", "Set State: Identifier, State"},
        {"wizard set_state_screen \"markup\" \"all\" \"all\";", "Set State on Screen: Identifier, State, Screen"},
        {"wizard set_scope \"study\";", "Set Scope: Scope"},
        {"wizard limit_window_level { 13 } \"-100\" \"300\";", "Limit window level: Minimum, Maximum"},
    };
    for (const auto& c : cases) {
        wizard_change_ref step = parsed(c.line);
        ASSERT_TRUE(step) << c.line;
        norva_wide_string_class text;
        ASSERT_EQ(step->get_action_display_name(text), 0);
        std::string shown = std::string(text.c_str()) + ":";
        for (int32_t i = 0; i < step->get_parameter_count(); ++i) {
            ASSERT_EQ(step->get_parameter_name(i, text), 0);
            // The first name follows a blank and later ones a comma and a blank: "Set State:"
            // grows to "Set State: Identifier" and then to "Set State: Identifier, State". The
            // text variable is free for reuse because its words are already copied into the
            // result.
            shown += std::string(i ? ", " : " ") + text.c_str();
        }
        EXPECT_EQ(shown, c.shown);
    }
}

// Each line read by the station's wizard command writes itself back.
TEST_P(StepsTest, ScriptLinesReplayAsWritten) {
    // The lines are spelled exactly as the writer spells them, with quoted values and the context
    // number in braces, because the comparison is character by character. The braces appear only
    // on the lines that carry a context, and that number has to survive the round trip too.
    const char* const lines[] = {
        "wizard set_state \"markup\" \"user\";",
        "wizard set_state \"pixel_value\" \"true\";",
        "wizard set_state \"navigation\" \"tab\";",
        "wizard set_state_screen \"demographics\" \"true\" \"2\";",
        "wizard set_state_screen \"markup\" \"all\" \"all\";",
        "wizard set_scope \"study\";",
        "wizard set_study_mode \"two_screens\";",
        "wizard set_series_mode \"AA\" \"1\";",
        "wizard set_series_hanging_protocol { 5 } \"AP\" \"LL\";",
        "wizard limit_window_level { 13 } \"-100\" \"300\";",
        "wizard select_script \"Report\";",
    };
    for (const char* line : lines) EXPECT_EQ(line_of(parsed(line)), line);
    // By number as well as by name.
    EXPECT_EQ(line_of(parsed("wizard set_state 2024 2;")), "wizard set_state \"markup\" \"user\";");
}

TEST_P(StepsTest, ValuesFollowTheIdentifierAndTheScreens) {
    set_state_wizard_class step;
    EXPECT_EQ(scripts_of(step, 0), "demographics=2011 rep_interp=2194 navigation=2164 pixel_value=2226 "
                                   "implants=2251 markup=2024 virtual_screen=2097");
    // The state list depends on the identifier, so parameter 0 must be set before parameter 1 is
    // listed or set. The same index gives two values for pixel_value and three for navigation.
    ASSERT_EQ(step.set_parameter_by_script_value(0, "pixel_value"), 0);
    EXPECT_EQ(scripts_of(step, 1), "false=0 true=1");
    ASSERT_EQ(step.set_parameter_by_script_value(0, "navigation"), 0);
    EXPECT_EQ(scripts_of(step, 1), "page=0 image=1 tab=2");
    // "true" was a valid state while pixel_value was chosen; navigation offers only page, image
    // and tab, so the same word is now refused.
    EXPECT_EQ(step.set_parameter_by_script_value(1, "true"), -1);
    set_state_screen_wizard_class screen;
    EXPECT_EQ(scripts_of(screen, 0), "virtual_screen=2097 markup=2024 demographics=2011");
    // The list is "all" as 0 followed by one entry for each screen, counted from 1, which makes
    // three entries for the fixture's two screens.
    EXPECT_EQ(scripts_of(screen, 2), "all=0 1=1 2=2");
    wizard_parameter_value_list none;
    // Identifier, state and screen take indexes 0 to 2, so 3 is the first one out of range.
    EXPECT_EQ(screen.get_parameter_values_list(3, none), -1);
}

// The first two lines name the same identifier and state, once in words and once in numbers, and
// must compare equal. The third differs only in its state, and the fourth is another type of step,
// which must answer 0 rather than be read as a set_state step.
TEST_P(StepsTest, SameChangeComparesIdentifierAndState) {
    auto a = parsed("wizard set_state \"demographics\" \"true\";");
    auto b = parsed("wizard set_state 2011 1;");
    auto c = parsed("wizard set_state \"demographics\" \"false\";");
    auto d = parsed("wizard set_scope \"image\";");
    // The comparison is called on the concrete class, so the parsed reference is cast down. The
    // pointer owns nothing; it stays valid because a holds the step until the test ends.
    auto* first = dynamic_cast<set_state_wizard_class*>(a.get());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->is_same_change(b.get()), 1);
    EXPECT_EQ(first->is_same_change(c.get()), 0);
    EXPECT_EQ(first->is_same_change(d.get()), 0);
}

// Screen value 2 is the second screen alone, 0 both.
TEST_P(StepsTest, StatesReachTheirScreens) {
    // Script screen 2 is controller screen 1, so the state there becomes 1 while screen 0 keeps
    // its 0.
    ASSERT_EQ(parsed("wizard set_state_screen \"demographics\" \"true\" \"2\";")->apply(), 0);
    EXPECT_EQ(state(2011, 0), 0);
    EXPECT_EQ(state(2011, 1), 1);
    ASSERT_EQ(parsed("wizard set_state_screen \"markup\" \"user\" \"all\";")->apply(), 0);
    EXPECT_EQ(state(2024, 0), 2);
    EXPECT_EQ(state(2024, 1), 2);
    // The step without a screen must clear the state that the first line set on screen 1 alone,
    // which shows that it reaches both screens.
    ASSERT_EQ(parsed("wizard set_state \"demographics\" \"false\";")->apply(), 0);
    EXPECT_EQ(state(2011, 0) + state(2011, 1), 0);
}

TEST_P(StepsTest, AScopeOutsideTheThreeLeavesTheScope) {
    ASSERT_EQ(parsed("wizard set_scope \"series\";")->apply(), 0);
    // Starts at a value that is no scope, so the check for 1 can only pass if the controller
    // really wrote the scope.
    int32_t scope = -1;
    controller_->get_global_scope(&scope);
    EXPECT_EQ(scope, 1);
    set_scope_wizard_class bad;
    // Sets the number directly, past the lookup of script words, so that the range check in
    // specific_apply is what has to refuse it. Valid scopes are 0 to 2, and 3 is the first value
    // beyond them.
    bad.parameters[0].set_integer(3);
    rq_log_capture log;
    EXPECT_EQ(bad.specific_apply(nullptr), -1);
    controller_->get_global_scope(&scope);
    EXPECT_EQ(scope, 1);
}

TEST_P(StepsTest, FormatNamesWithOrWithoutTheirSlashes) {
    screen_format_class* formats = new screen_format_class;
    formats->read_all_screen_formats_from_database(&db_);
    // Steps look format names up in the station's list, so it must be filled and published first.
    // The pointer to its first entry is used until the end of the test, which is why the list is
    // withdrawn only on the last line.
    set_station_screen_formats(formats);
    ASSERT_GT(formats->format_count, 0);
    const screen_format_entry* first = norva_ref_list_element<screen_format_entry>(formats->formats.first());
    // The name is tried as stored and with its trailing slashes removed: "abc//" would be tried as
    // "abc//" and as "abc". Both must lead to the same format index.
    std::string full = first->format_name.str(), bare = full;
    while (!bare.empty() && bare.back() == '/') bare.pop_back();
    set_screen_format_wizard_class step;
    for (const std::string& text : {full, bare}) {
        EXPECT_EQ(step.is_valid_script_value(0, text.c_str()), 1) << text;
        // Overwrites the index before each pass. Otherwise the second spelling could pass on the
        // value that the first one left behind.
        step.parameters[0].set_integer(-7);
        EXPECT_EQ(step.set_parameter_by_script_value(0, text.c_str()), 0) << text;
        EXPECT_EQ(step.parameters[0].integer_value, first->format_index);
    }
    rq_log_capture log;
    // The second text adds one character to a real name, so matching only its beginning is not
    // enough. The last two have nothing left once slashes are ignored, and must not match a format
    // by accident.
    for (const std::string& text : {std::string("9x9:nothing"), bare + "x", std::string(""), std::string("/")}) {
        EXPECT_EQ(step.is_valid_script_value(0, text.c_str()), 0) << text;
        EXPECT_EQ(step.set_parameter_by_script_value(0, text.c_str()), -1) << text;
    }
    EXPECT_TRUE(log.contains("Could not get screen format index from the format string.")) << log.text();
    set_station_screen_formats(nullptr);
}

// An MR study without rows: the nine sequences and an empty one, 1 to 10;
// the site's rows come first, with the modality bound.
TEST_P(StepsTest, SeriesDescriptionsByModality) {
    // The built-in sequences are offered only when the modality has no rows of its own, so any MR
    // rows are removed first.
    ASSERT_EQ(run_sql("delete from norva_site_series_description where modality = 'MR'"), 0);
    set_series_hanging_protocol_wizard_class step;
    for (const char* modality : {"MR", "O'X"}) {
        // The modality is read from the selected study's series, so every series of study 0 is
        // changed and not only the first.
        model_->each_series(0, [&](int, const series_tree_ref& s) { s->set_attribute_by_name("series", "modality", modality); });
        set_series_hanging_protocol_wizard_class::forget_cached_descriptions();
        const std::string got = scripts_of(step, 0);
        if (std::string(modality) == "MR")
            EXPECT_EQ(got, "PD AXIAL=1 PD CORONAL=2 PD SAGITTAL=3 T1 AXIAL=4 T1 CORONAL=5 T1 SAGITTAL=6 T2 AXIAL=7 "
                           "T2 CORONAL=8 T2 SAGITTAL=9 =10");
        else
            EXPECT_EQ(got, "=1");
    }
    // The doubled quote is SQL's way of writing O'X inside a literal. The step's own query must
    // find this row with the single quote in its modality value.
    ASSERT_EQ(run_sql("insert into norva_site_series_description (modality, series_description) values "
                              "('O''X', 'SCOUT')"), 0);
    // Cached for the modality until it changes.
    EXPECT_EQ(scripts_of(step, 0), "=1");
    set_series_hanging_protocol_wizard_class::forget_cached_descriptions();
    // Rows are numbered from 1 and the empty description follows them, so SCOUT takes 1 and moves
    // the empty entry from 1 to 2.
    EXPECT_EQ(scripts_of(step, 0), "SCOUT=1 =2");
    // With nothing selected there is no modality to look up, and the call has to fail with -1 and
    // a log line rather than return an empty list as if it had succeeded.
    model_->selected = widget_study_ref();
    rq_log_capture log;
    wizard_parameter_value_list list;
    EXPECT_EQ(step.get_parameter_values_list(0, list), -1);
    EXPECT_TRUE(log.contains("could not get currently selected study"));
}

TEST_P(StepsTest, DescriptionSlotsAreCutOnACharacterAndCounted) {
    std::vector<norva_string_class> texts;
    // Texts d0 to d21 are two more than the step has slots, so d20 and d21 are dropped and d19 is
    // the last one kept.
    for (int i = 0; i < 22; ++i) texts.push_back(("d" + std::to_string(i)).c_str());
    // The é takes bytes 62 and 63, counted from 0. Cutting the text after 63 bytes would keep only
    // the first half of it and leave broken UTF-8, so the slot must go back to the 62 letters
    // before it.
    texts[1] = (std::string(62, 'a') + "\xc3\xa9" + "tail").c_str();
    rq_log_capture log;
    set_series_hanging_protocol_wizard_class step(texts);
    EXPECT_TRUE(log.contains("22 descriptions, the first 20 kept")) << log.text();
    EXPECT_EQ(std::string(step.slot(1)), std::string(62, 'a'));
    EXPECT_EQ(std::string(step.slot(19)), "d19");
    norva_string_class out;
    // Index 20 is the first past the slots and -1 lies below them. Both ends must be refused, by
    // the reading call and the writing call alike.
    EXPECT_EQ(step.get_parameter_script_value(20, out), -1);
    EXPECT_EQ(step.set_parameter_by_script_value(-1, "x"), -1);
}

TEST_P(StepsTest, WindowLevelLimitsAndTheirRemoval) {
    std::vector<image_tree_ref> images;
    // Takes the first image of each series in study 0 and gives it its own attributes object,
    // because the limits are stored there and the checks below dereference it.
    model_->each_series(0, [&](int, const series_tree_ref& s) {
        image_tree_ref image;
        s->get_image_by_position(image, 0);
        image->set_displayable_image_attributes(new displayable_image_attributes(-1, -1, -1, -1, -1.0f, -1.0f, 0, 0));
        images.push_back(image);
    });
    // specific_apply works on the images listed in this record, not on the selection, so the
    // record has to be filled before the step runs.
    wizard_object_lists_ref record(new wizard_object_lists);
    record->images = images;
    // The order matters: the first case sets -100 to 300, so the second, 0 to 0, has real limits
    // to remove. The third shows that 50 to 50 is not stored as it stands: the range reads back as
    // 0 and 0 with -1 as the answer.
    const struct {
        int32_t low, high, want_low, want_high;
    } cases[] = {{-100, 300, -100, 300}, {0, 0, 0, 0}, {50, 50, 0, 0}};
    for (const auto& c : cases) {
        limit_window_level_wizard_class step(c.low, c.high);
        ASSERT_EQ(step.specific_apply(record), 0);
        for (const image_tree_ref& image : images) {
            int32_t low = 0, high = 0;
            // Equal ends are no limits at all.
            EXPECT_EQ(image->get_displayable_image_attributes()->get_value_range(low, high),
                      c.want_low == c.want_high ? -1 : 0);
            EXPECT_EQ(low, c.want_low);
            EXPECT_EQ(high, c.want_high);
        }
    }
}

// A recorded markup step's line, read back and applied on another image in
// a stored wizard's run: a caption of the same XML and one undo entry.
TEST_P(StepsTest, ARecordedMarkupStepReplaysOnAnotherImage) {
    // The suffix holds braces, a dollar sign and square brackets, all special to Tcl. Written into
    // the script without quoting, $c would be read as a variable and [d] as a command, so these
    // characters test the quoting of the line.
    const char xml[] = "<caliper start=\"10,20\" end=\"60,20\" suffix=\"a {b} $c [d]\"/>";
    wizard_change_ref recorded(new markup_wizard_class(xml, 1601));
    // This context makes the step act on the image last clicked when the wizard runs, not on the
    // image it was recorded on. It is written as the "{ 1 }" that the next check looks for.
    recorded->set_context_parameters(wizard_context_parameters(CONTEXT_CLICKED_IMAGE));
    const std::string line = line_of(recorded);
    EXPECT_EQ(line.rfind("wizard markup { 1 } ", 0), 0u) << line;
    // Both hooks are replaced so that the run is granted mode access and the screen refresh does
    // nothing.
    get_wizard_display_hooks().check_mode_access_for_study = [](int32_t, study_tree_class*) { return 1; };
    get_wizard_display_hooks().refresh_all_screens = [] { return 0; };
    const widget_image_ref cell = model_->cell(1, 0, 0);
    const image_tree_ref image = model_->shown[cell.get()];
    // Must come before the run, since the clicked cell decides which image receives the caption.
    ASSERT_EQ(master_->update_last_clicked_state(cell), 0);
    wizard_definition_ref wizard = add_wizard(4103, "marked", line);
    // Goes the whole way: the stored script is evaluated, the line is parsed into a markup step,
    // and that step is applied. The test opens no undo action itself, so the single entry checked
    // below has to come from the run.
    ASSERT_EQ(master_->execute_wizard(wizard, RUN_WIZARD), 0) << last_error();
    ASSERT_TRUE(image->get_markup_list());
    ASSERT_EQ(image->get_markup_list()->get_number_of_captions(), 1);
    const caption_entry& entry = image->get_markup_list()->entries.front();
    ASSERT_TRUE(entry.item);
    EXPECT_STREQ(entry.item->get_xml_type_name(), "caliper");
    norva_list_class attributes;
    entry.item->write_xml_attributes(attributes);
    std::string written;
    // The list is walked by its links and ends at its sentinel, which is not an entry. The names
    // and values are copied into a string here because the list is cleared right after the loop.
    for (norva_listable_class* n = attributes.first(); n && n != attributes.sentinel(); n = n->next())
        if (auto* a = norva_ref_list_element<norva_name_value_class>(n)) written += a->name.str() + "=" + a->value.str() + " ";
    norva_ref_list_clear<norva_name_value_class>(attributes);
    EXPECT_NE(written.find("start=10,20 end=60,20 "), std::string::npos) << written;
    EXPECT_NE(written.find("suffix=a {b} $c [d] "), std::string::npos) << written;
    // One undo has to take the caption away and leave nothing more to undo; a second entry for the
    // same run would show in can_undo().
    ASSERT_EQ(undo_.undo(), 0);
    EXPECT_EQ(image->get_markup_list()->get_number_of_captions(), 0);
    EXPECT_EQ(undo_.can_undo(), 0) << "one undo entry for the run";
}

// Calls specific_apply directly, without a wizard run. The record must therefore name both the
// image that gets the caption and its study.
TEST_P(StepsTest, MarkupAddsTheUsersCaptionAsOneUndoStep) {
    image_tree_ref image;
    series_tree_ref series;
    model_->studies[1]->get_series_by_position(series, 0);
    series->get_image_by_position(image, 0);
    wizard_object_lists_ref record(new wizard_object_lists);
    record->images = {image};
    record->studies = {model_->studies[1]};
    rq_log_capture log;
    // Two different failures: this text is well-formed XML whose tag is no caption type, while the
    // next is cut off and does not parse. Each has its own log line, and neither may leave a
    // caption behind.
    markup_wizard_class unknown("<nothing x=\"1\"/>", 0);
    EXPECT_EQ(unknown.specific_apply(record), -1);
    EXPECT_TRUE(log.contains("error allocating caption from wizard markup XML. tag=nothing"));
    markup_wizard_class broken("<caliper", 0);
    EXPECT_EQ(broken.specific_apply(record), -1);
    EXPECT_TRUE(log.contains("error parsing wizard markup XML."));
    // The image may have no markup list at all yet, so a missing list and an empty one both count
    // as unchanged.
    EXPECT_FALSE(image->get_markup_list() && image->get_markup_list()->get_number_of_captions() > 0);
    const char xml[] = "<caliper point1=\"10,20\" point2=\"60,20\"/>";
    markup_wizard_class step(xml, 1601);
    // With no wizard run around it, the test has to open and close the undo action itself, so that
    // the caption is recorded as one entry that a single undo() removes.
    undo_.begin_action();
    ASSERT_EQ(step.specific_apply(record), 0) << log.text();
    undo_.end_action();
    ASSERT_TRUE(image->get_markup_list());
    ASSERT_EQ(image->get_markup_list()->get_number_of_captions(), 1);
    EXPECT_EQ(image->get_markup_changed(), 1);
    ASSERT_EQ(undo_.undo(), 0);
    EXPECT_EQ(image->get_markup_list()->get_number_of_captions(), 0);
}

// A names B, B names A: the inner call of A fails with the recursion line,
// A's own run is not refused by its own entry.
TEST_P(StepsTest, NestedWizardsNeverRecurse) {
    add_wizard(4101, "alpha", "set ::ran_a 1; wizard wizard \"beta\";");
    add_wizard(4102, "beta", "set ::ran_b 1; wizard wizard \"alpha\";");
    wizard_definition_ref alpha;
    // get_wizard answers 1 when it finds the id, unlike most calls here, where 0 means success.
    ASSERT_EQ(store_->get_wizard(4101, alpha), 1);
    rq_log_capture log;
    // The return value is left unchecked. The proof is in what follows: ran_b shows that the chain
    // got from alpha into beta, and the log line shows that the second call of alpha, #4101, was
    // refused there.
    master_->execute_wizard(alpha, RUN_WIZARD);
    EXPECT_STREQ(Tcl_GetVar(interp(), "ran_b", TCL_GLOBAL_ONLY), "1");
    EXPECT_TRUE(log.contains("Recursive wizard chain found.  wizard #4101, ending wizard execution.")) << log.text();
    // A name no wizard has: number 0, kept and offered back, runs nothing.
    wizard_wizard_class step;
    // An unknown name is accepted rather than refused, so a script that mentions a missing wizard
    // can still be read. Applying number 0 then returns 0 without an error.
    EXPECT_EQ(step.set_parameter_by_script_value(0, "gamma"), 0);
    EXPECT_EQ(step.parameters[0].integer_value, 0);
    EXPECT_EQ(scripts_of(step, 0), "alpha=4101 beta=4102 gamma=0");
    EXPECT_EQ(step.specific_apply(nullptr), 0);
    // Names are matched without regard to case: "BETA" finds beta and stores 4102, replacing the 0
    // left by the unknown name.
    EXPECT_EQ(step.set_parameter_by_script_value(0, "BETA"), 0);
    EXPECT_EQ(step.parameters[0].integer_value, 4102);
}

TEST_P(StepsTest, ScriptButtonsPerUserInNameOrder) {
    // Zeta is inserted before Alpha, so the expected order can only come from sorting by name. The
    // o'brien row checks a user name that contains a quote.
    for (const char* row : {"insert into norva_select_user_toolbar values ('ann', 'Zeta')",
                            "insert into norva_select_user_toolbar values ('ann', 'Alpha')",
                            "insert into norva_select_user_toolbar values ('o''brien', 'Mid')"})
        ASSERT_EQ(run_sql(row), 0);
    select_script_wizard_class step;
    const struct {
        const char* user;
        const char* want;
    } cases[] = {{"ann", "Alpha=0 Zeta=1"}, {"nobody", ""}, {"o'brien", "Mid=0"}, {"ann", "Alpha=0 Zeta=1"}};
    for (const auto& c : cases) {
        controller_->set_user_id(c.user);
        EXPECT_EQ(scripts_of(step, 0), c.want) << c.user;
    }
    // The same user's list is kept: a new row shows after another user.
    ASSERT_EQ(run_sql("insert into norva_select_user_toolbar values ('ann', 'Beta')"), 0);
    EXPECT_EQ(scripts_of(step, 0), "Alpha=0 Zeta=1");
    controller_->set_user_id("nobody");
    // Called only for its effect: reading the list for another user replaces the one kept for ann,
    // so her next read goes to the database and finds Beta between the other two.
    scripts_of(step, 0);
    controller_->set_user_id("ann");
    EXPECT_EQ(scripts_of(step, 0), "Alpha=0 Beta=1 Zeta=2");
    wizard_parameter_value_list list;
    // The step has one parameter, so index 1 is already out of range.
    EXPECT_EQ(step.get_parameter_values_list(1, list), -1);
}

// Runs every test above once for each database name, so SQL and expected texts have to hold on
// both.
INSTANTIATE_TEST_SUITE_P(Databases, StepsTest, ::testing::Values("sqlite", "pg"));

}  // namespace
}  // namespace wizard_test
