// The data commands on a model of two studies shown on two screens, the
// object store's dictionary read from each database.
#include "tools/wizards/wizard_data_commands.h"

#include "tests/tools/wizards/wizard_data_fixture.h"

namespace wizard_test {
namespace {

// Runs the data commands as Tcl scripts against the fixture's model and compares result text,
// return code, last error and token table size. Tokens made by one command feed the next through
// Tcl variables, so the evals within a test build on each other in order. SetUp makes a new master
// and model for each test, which therefore starts with no tokens. The lookup test calls the C++
// function behind the tokens directly, and the last test only parses.
class DataCommandsTest : public data_commands_test {};

TEST_P(DataCommandsTest, tokens_name_nodes_once_and_hold_them) {
    // The model holds references of its own, so the count before any token exists is the baseline.
    const int32_t held = model_->studies[0]->ref_count();
    const std::string first = eval("get_studies all");
    EXPECT_EQ(eval("get_studies all"), first);
    EXPECT_EQ(table_size(), 2);
    // The table holds one reference per node however often it is asked for: two calls of
    // get_studies all add 1, not 2.
    EXPECT_EQ(model_->studies[0]->ref_count(), held + 1);
    EXPECT_EQ(first.substr(0, 2), "MT");
    // Study widget 0 of screen 1 shows study 1.
    EXPECT_EQ(eval("get_studies WT,1,0"), eval("lindex [get_studies all] 1"));
    // 2 studies with 2 series of 2 images each make 8.
    EXPECT_EQ(eval("llength [get_images all]"), "8");
    EXPECT_EQ(eval("llength [get_images WE,1,0,1]"), "2");
    EXPECT_EQ(eval("llength [get_patients selected]"), "1");

    int rc = 0;
    // One widget token, which is not in the table, and one real study token: the command fails,
    // yet the study token is still removed.
    eval("destroy_token WI,0,0,0,0 [lindex [get_studies all] 0]", &rc);
    EXPECT_EQ(rc, TCL_ERROR);
    EXPECT_EQ(last_error(), "Encountered unrecognized token(s): WI,0,0,0,0 ");
    // Two studies, eight images and one patient, less the destroyed study, leave 10. The widget
    // token queries added nothing, as their nodes already had tokens.
    EXPECT_EQ(table_size(), 2 + 8 + 1 - 1);
    EXPECT_EQ(eval("destroy_token ALL", &rc), "");
    EXPECT_EQ(rc, TCL_OK);
    EXPECT_EQ(table_size(), 0);
    // Emptying the table gives back its references, so the count returns to the baseline.
    EXPECT_EQ(model_->studies[0]->ref_count(), held);
}

TEST_P(DataCommandsTest, nested_sources_keep_their_order) {
    eval("set t [get_studies all]; set e1 [get_series [lindex $t 1]]");
    // Two series of study 0, then the second series of study 1, then both series of study 1: five
    // tokens with one of them twice. Duplicates must stay, in the order of the sources.
    const std::string expected = eval("concat [get_series [lindex $t 0]] [lindex $e1 1] $e1");
    EXPECT_EQ(eval("get_series [list [lindex $t 0] [list [lindex $e1 1] [lindex $t 1]]]"), expected);
    std::vector<norva_string_class> leaves;
    // Covers the edge cases of flattening: "d,e," loses its trailing comma but keeps the inner
    // one, {} gives an empty leaf, and {{f}} loses only its outer braces.
    Tcl_Obj* list = Tcl_NewStringObj("a {b {c d,e,}} {} {{f}}", -1);
    // A new Tcl object has a count of 0, so the test takes a reference to keep it alive through
    // the call; the decrement afterwards frees it.
    Tcl_IncrRefCount(list);
    unwind_nested_tcl_list(interp(), list, leaves);
    Tcl_DecrRefCount(list);
    std::string joined;
    for (const norva_string_class& s : leaves) joined += s.str() + "|";
    EXPECT_EQ(joined, "a|b|c|d,e||{f}|");
    // Sources that fail stop the command and hand out nothing.
    int rc = 0;
    EXPECT_EQ(eval("get_images all MP1", &rc), "");
    EXPECT_EQ(rc, TCL_ERROR);
    EXPECT_EQ(last_error(), "Invalid token.  token=MP1");
}

TEST_P(DataCommandsTest, info_reads_and_writes_attributes) {
    eval("set i [lindex [get_images all] 0]");
    int rc = 0;
    // An attribute without a value reads as empty text and is no error.
    EXPECT_EQ(eval("get_info image_rows $i", &rc), "");
    EXPECT_EQ(rc, TCL_OK);
    EXPECT_EQ(eval("put_info image_rows $i 512; get_info image_rows $i"), "512");
    EXPECT_EQ(eval("put_info image_rows $i abc", &rc), "expected integer but got \"abc\"");
    EXPECT_EQ(rc, TCL_ERROR);
    // The rejected "abc" must leave the earlier 512 in place.
    EXPECT_EQ(eval("get_info image_rows $i"), "512");
    // Widget tokens reach the same nodes: cell 0 of screen 0 shows s0e0i0.
    EXPECT_EQ(eval("get_info image_rows WI,0,0,0,0"), "512");
    // A series widget token without its series index is enough for a study attribute. The next
    // check goes the other way: a study widget token reaches the study's first series.
    EXPECT_EQ(eval("put_info study_uid WE,1,0 1.2.3; get_info study_uid [lindex [get_studies all] 1]"), "1.2.3");
    EXPECT_EQ(eval("put_info series_description WT,0,0 first; get_info series_description WE,0,0,0"), "first");

    eval("get_info study_uid [get_patients selected]", &rc);
    EXPECT_EQ(rc, TCL_ERROR);
    const std::string info = error_info();
    const size_t patient = info.find("Patient tokens are only valid for patient specific operations.");
    EXPECT_NE(patient, std::string::npos) << info;
    // The specific cause has to come before the general message in the error trace.
    EXPECT_GT(info.find("Could not get required dicom tree object"), patient) << info;

    // The prefix is not accepted for number_of_monitors; names must be given in full.
    const std::string names = eval("get_info number_of", &rc);
    EXPECT_EQ(rc, TCL_ERROR);
    // Searching backwards from position 0 can match only at the very start of the text.
    EXPECT_EQ(names.rfind("bad subcommand \"number_of\": must be number_of_monitors, version, screen_formats,", 0),
              0u);
    EXPECT_NE(names.find(", patient_sex, or patient_uid"), std::string::npos);
    // Adding or removing a subcommand means changing this count.
    EXPECT_EQ(info_subcommand_count, 131);
    eval("put_info number_of_monitors 3", &rc);
    EXPECT_EQ(rc, TCL_ERROR);
    EXPECT_EQ(last_error(), "The given subcommand is invalid for the put_info operation:  number_of_monitors");
    EXPECT_EQ(eval("get_info", &rc), "wrong # args: should be \"get_info subcommand [target_token]\"");
    EXPECT_EQ(eval("get_info image_rows", &rc), "wrong # args: should be \"get_info image_rows target_token\"");
    EXPECT_EQ(eval("put_info image_rows $i", &rc),
              "wrong # args: should be \"put_info image_rows target_token new_value\"");
}

TEST_P(DataCommandsTest, station_values) {
    EXPECT_EQ(eval("get_info number_of_monitors"), "2");
    EXPECT_EQ(eval("get_info study_position"), "1");
    EXPECT_EQ(eval("get_info study_count"), "2");
    EXPECT_EQ(eval("llength [get_info screen_formats]"), "2");
    EXPECT_EQ(eval("get_info app_window"), "0");
    int rc = 0;
    // Unlike number_of_monitors, version is accepted by put_info; only the return code is checked
    // here.
    eval("put_info version anything", &rc);
    EXPECT_EQ(rc, TCL_OK);
    // From here on there is no current patient. Positions and counts then answer 0, while
    // get_patients selected fails.
    get_wizard_display_hooks().get_current_patient = [](patient_tree_ref&) { return -1; };
    EXPECT_EQ(eval("get_info patient_position"), "0");
    EXPECT_EQ(eval("get_info study_count"), "0");
    eval("get_patients selected", &rc);
    EXPECT_EQ(rc, TCL_ERROR);
    EXPECT_EQ(last_error(), "Could not get current patient");
    eval("get_patients some", &rc);
    EXPECT_EQ(last_error(), "Unrecognized source token.  Valid tokens are 'all' and 'selected'");
}

TEST_P(DataCommandsTest, lookups_report_what_failed) {
    // The level is the kind of node wanted: 0 image, 1 series, 2 study, 3 patient. Level 7 is none
    // of these and tests the refusal.
    const struct {
        const char* token;
        int32_t level;
        const char* message;
    } cases[] = {
        {"WT,0,5", 2, "Failed to get a valid widget study for the given widget token: WT,0,5"},
        {"WI,0,0,0,7", 0, "Failed to get a valid image for the given widget token: WI,0,0,0,7"},
        {"MT99999999", 2, "No hash entry found for token: MT99999999"},
        {"XE,51,0,0", 1, "Failed to get a valid series for the given widget token: XE,51,0,0"},
        {"nothing", 0, "Cannot get a base tree type from the given token: nothing"},
        {"WE,0,0,0", 7, "Unrecognized desired_type given a series token"},
        {"MP1", 3, "No hash entry found for token: MP1"},
    };
    for (const auto& c : cases) {
        base_tree_ref node;
        master_->set_last_error("");
        EXPECT_EQ(get_base_tree_from_token(interp(), c.token, c.level, node), -1) << c.token;
        std::string info = error_info();
        EXPECT_NE(info.find(c.message), std::string::npos) << c.token << ": " << info;
        // Ends this case's error trace, so that the next case's messages do not pile up on it.
        Tcl_ResetResult(interp());
    }
    // Up and down the tree from a series widget token.
    base_tree_ref node;
    // Going down takes the first child: the second series of study 1 gives its image 0. Going up
    // to level 3 reaches the patient.
    ASSERT_EQ(get_base_tree_from_token(interp(), "WE,1,0,1", 0, node), 0);
    EXPECT_EQ(model_->names[node.get()], "s1e1i0");
    ASSERT_EQ(get_base_tree_from_token(interp(), "WE,1,0,1", 3, node), 0);
    EXPECT_EQ(node.get(), model_->patient.get());
    // A series without images.
    model_->studies[0]->child_at(1)->remove_all_children();
    // This widget shows the series just emptied, so the way down finds no first image.
    EXPECT_EQ(get_base_tree_from_token(interp(), "WE,0,0,1", 0, node), -1);
    EXPECT_EQ(last_error(), "Error getting first image from series.");
}

TEST_P(DataCommandsTest, parsing_runs_nothing) {
    norva_string_class result;
    // Run directly, an unknown subcommand or missing arguments would be errors. Under RUN_PARSE
    // the script still returns 0 with an empty result, so the commands must not check or act on
    // their arguments there.
    EXPECT_EQ(master_->run_script("get_info nosuch; put_info x; get_images; destroy_token bogus; get_patients", result,
                                  RUN_PARSE, nullptr, 0),
              0);
    EXPECT_EQ(result.str(), "");
}

INSTANTIATE_TEST_SUITE_P(Databases, DataCommandsTest, ::testing::Values("sqlite", "pg"));

}  // namespace
}  // namespace wizard_test
