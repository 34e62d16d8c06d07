// Stored wizards on both databases: the readings in the order site,
// privilege level, user with the later eclipsing the earlier, the users'
// switches, saves in one transaction (a failed one keeps the stored
// wizard), the widths and rights a save checks, and long scripts.
#include "tests/tools/wizards/wizard_fixture.h"
#include "shell/seam/user_profile.h"
#include "tests/shell/seam/rights_rows.h"
#include "tests/tools/wizards/wizard_model.h"

namespace wizard_test {
namespace {

// Base of the database tests below, run once for each database named at the end of the suite. Rows
// are put in either through a store or straight by SQL, and results are read back from the tables
// and from the store, so a test can tell a change in memory from a stored one. The current user is
// SMITH throughout, whatever user name a store is read for.
class UserWizardTest : public rq_schema_db_test {
protected:
    void SetUp() override {
        rq_schema_db_test::SetUp();
        // A skip or a fatal failure in the base SetUp returns only from that function, so it has
        // to be asked for here; without the check the lines below would work on a database that
        // was not set up.
        if (IsSkipped() || HasFatalFailure()) return;
        // SMITH, of the level RADIOLOGIST, with a study selected.
        user_.reset(new rq_rights_user(&db_, [this](const std::string& s) { return run_sql(s); }, "SMITH",
                                       "RADIOLOGIST"));
        model_.install();
        // Rights are held on the selected study, so with none selected every save of a privilege
        // or site wizard would be refused.
        model_.selected = model_.study_widgets[0];
    }
    void TearDown() override {
        // The rights user holds a pointer to db_ and a callback into this fixture, so it goes
        // before the base class takes the database down. The display hooks and the current store
        // are global and would otherwise reach into the next test.
        user_.reset();
        reset_wizard_display_hooks();
        current_user_wizards().release();
        rq_schema_db_test::TearDown();
    }

    // Inserts the wizard by plain SQL, past the store, so neither widths nor rights are checked
    // and a store that was read earlier does not learn of it. The assignment is a complete insert
    // statement, as site_row and user_row build it; an empty one leaves the wizard assigned to
    // nobody. A failed ASSERT ends only this helper, and the test that called it goes on.
    void add_wizard(int id, const std::string& name, const std::string& assignment, const char* disabled = "F") {
        ASSERT_EQ(run_sql("insert into norva_display_wizards values (" + std::to_string(id) + ", " +
                          rq_sql_literal(name) + ", 'tip', 'wizard zoom 2;', 100, 1, 0, 'CT', 'DEFAULT', 'T', " +
                          rq_sql_literal(disabled) + ")"),
                  0);
        if (!assignment.empty()) ASSERT_EQ(run_sql(assignment), 0);
    }
    // Builds the statement without running it: the caller passes it to add_wizard or to run_sql.
    static std::string site_row(int id) {
        return "insert into norva_display_site_wizards values (" + std::to_string(id) + ", 'RQ7410')";
    }
    static std::string user_row(int id, const char* user) {
        return "insert into norva_display_user_wizards values (" + std::to_string(id) + ", 'RQ7410', " +
               rq_sql_literal(user) + ")";
    }
    // The rights go to user_, that is SMITH, and a save asks for the rights of the current user. A
    // store read as O'NEIL can therefore save site and privilege wizards after this call.
    void allow_all() {
        ASSERT_EQ(user_->grant(MODE_PRIVILEGE_WIZARDS), 0);
        ASSERT_EQ(user_->grant(MODE_SITE_WIZARDS), 0);
    }
    // A definition that passes all width checks, with values that differ from one another so that
    // mixed-up columns show. The blanks around MR are deliberate: the modality comes back from the
    // database without them.
    static wizard_definition_ref definition(int32_t id, int32_t level, const char* name) {
        wizard_definition_ref d(new wizard_definition);
        d->set_id(id);
        d->set_assignment_level(level);
        d->set_name(name);
        d->set_description("a tip");
        d->set_script("wizard zoom 3;");
        d->set_modality(" MR ");
        d->set_body_part("HEAD");
        d->set_group(103);
        d->set_states(2);
        d->set_bitmap(17);
        return d;
    }
    // Makes a store, current from then on, and fills it for the given user. The check is an EXPECT
    // because a function that returns a value cannot use ASSERT, so the store is returned even
    // when the reading failed.
    user_wizard_ref read(const char* user) {
        user_wizard_ref store = make_current_user_wizards();
        EXPECT_EQ(store->read_wizard_info_from_database(&db_, user), 0);
        return store;
    }
    // Packs id and level into one number, id * 10 + level, in the order the store lists them. The
    // levels are 1 for user, 2 for privilege and 3 for site, so wizard 5001 at site level gives
    // 50013.
    static std::vector<int32_t> ids(const user_wizard_ref& store) {
        wizard_definition_list list;
        store->gather_wizard_list(list);
        std::vector<int32_t> out;
        for (const wizard_definition_ref& d : list) out.push_back(d->get_id() * 10 + d->get_assignment_level());
        return out;
    }

    std::unique_ptr<rq_rights_user> user_;
    wizard_model model_{1, 1, 1, 1};
};

TEST_P(UserWizardTest, LaterReadingsEclipseEarlierAndSwitchesAreTheUsers) {
    add_wizard(5000, "site view", site_row(5000));
    // Wizard 5000 now has two assignments, one to the site and one to SMITH. The user's is read
    // last and must win.
    ASSERT_EQ(run_sql(user_row(5000, "SMITH")), 0);
    add_wizard(5001, "shared", site_row(5001));
    // The same shared wizard is switched off by two users, so that the later save can show it
    // touches the row of one of them only.
    ASSERT_EQ(run_sql("insert into norva_display_disabled_wizards values (5001, 'SMITH')"), 0);
    ASSERT_EQ(run_sql("insert into norva_display_disabled_wizards values (5001, 'JONES')"), 0);
    add_wizard(5002, "department", "insert into norva_display_priv_wizards values (5002, 'RQ7410', 'RADIOLOGIST')");
    add_wizard(5003, "theirs", user_row(5003, "JONES"));
    add_wizard(4000, "predefined", site_row(4000));

    rq_log_capture cap(NORVA_LOG_DEBUG | NORVA_LOG_SERVICE);
    user_wizard_ref store = read("SMITH");
    // 4000 and 5001 stay at site level (3), 5002 is found through the level RADIOLOGIST (2), and
    // 5000 ends at user level (1) after eclipsing its site reading. 5003 belongs to JONES and is
    // missing.
    EXPECT_EQ(ids(store), (std::vector<int32_t>{40003, 50001, 50013, 50022}));
    // Both names in the message are equal because it is one wizard row, reached first through its
    // site assignment and then through its user assignment.
    EXPECT_TRUE(rq_logged(cap, 'E',
                          "user_wizard_class::add_wizard_to_map: duplicate wizard id encountered. id = 5000.  The "
                          "wizard entitled 'site view' will eclipse 'site view'."));
    EXPECT_TRUE(rq_logged(cap, 'S', "user_wizard_class::read_wizard_info_from_database:(LOADING WIZARDS): TIME "));
    wizard_definition_ref shared;
    // get_wizard returns 1 when the store holds the id and 0 when it does not, unlike the database
    // calls, where 0 is success.
    ASSERT_EQ(store->get_wizard(5001, shared), 1);
    // Two switches are kept apart: get_disabled is the wizard's own column, still F here, while
    // is_disabled also counts SMITH's row in norva_display_disabled_wizards.
    EXPECT_EQ(shared->is_disabled(), 1);
    EXPECT_EQ(shared->get_disabled(), 0);
    wizard_definition_ref predefined;
    ASSERT_EQ(store->get_wizard(4000, predefined), 1);
    EXPECT_EQ(predefined->is_predefined(), 1);
    EXPECT_EQ(std::string(predefined->get_script()), "wizard zoom 2;");
    EXPECT_EQ(predefined->get_recorded_by_user(), 1);

    // Another user sees the shared wizard switched on.
    wizard_definition_ref other;
    ASSERT_EQ(read("OTHER")->get_wizard(5001, other), 1);
    EXPECT_EQ(other->is_disabled(), 0);

    // Switching it on for SMITH deletes SMITH's row only.
    store = read("SMITH");
    ASSERT_EQ(store->get_wizard(5001, shared), 1);
    shared->set_level_disabled(0);
    // The level decides where the switch goes. 5001 is a site wizard, so switching it on removes a
    // row for this user and leaves the wizard's own column alone.
    EXPECT_EQ(store->save_wizard_disabled_state(&db_, shared), 0);
    EXPECT_EQ(outside_query("select wizard_id, user_id from norva_display_disabled_wizards order by user_id"),
              "5001|JONES\n");
    shared->set_level_disabled(1);
    EXPECT_EQ(store->save_wizard_disabled_state(&db_, shared), 0);
    // Switching off puts SMITH's row back next to that of JONES, which makes two.
    EXPECT_EQ(outside_query("select count(*) from norva_display_disabled_wizards"), "2\n");

    // Switching the user's own wizard off writes its column and no row.
    wizard_definition_ref own;
    // In this store 5000 is at user level although a site assignment exists too, so the switch
    // goes to the wizard's own column.
    ASSERT_EQ(store->get_wizard(5000, own), 1);
    own->set_level_disabled(1);
    EXPECT_EQ(store->save_wizard_disabled_state(&db_, own), 0);
    EXPECT_EQ(outside_query("select disabled from norva_display_wizards where wizard_id = 5000"), "T\n");
    EXPECT_EQ(outside_query("select count(*) from norva_display_disabled_wizards where wizard_id = 5000"), "0\n");
}

TEST_P(UserWizardTest, SavesRoundTripEveryField) {
    allow_all();
    user_wizard_ref store = read("O'NEIL");
    // The first line sets the script flags. The lines after it bring the script past 300000
    // characters, still under the limit of 1048576, and hold both kinds of quotes, so a truncated
    // value or an unescaped apostrophe would show in the comparison below.
    std::string script = "#!no_edit,no_copy\n";
    while (script.size() < 300000) script += "wizard set_scope \"series\"; # O'NEIL's step\n";
    wizard_definition_ref d = definition(5000, WIZARD_LEVEL_USER, "O'NEIL's view");
    d->set_script(script.c_str());
    // Disabled and not recorded by the user are both the opposite of what add_wizard and a new
    // definition start with, so a column that was not written could not pass unnoticed.
    d->set_disabled(1);
    d->set_recorded_by_user(0);
    ASSERT_EQ(store->save_wizard_to_database(&db_, d), 0);
    ASSERT_EQ(store->save_wizard_to_database(&db_, definition(5001, WIZARD_LEVEL_PRIVILEGE, "dept")), 0);
    ASSERT_EQ(store->save_wizard_to_database(&db_, definition(5002, WIZARD_LEVEL_SITE, "site")), 0);
    EXPECT_EQ(outside_query("select wizard_id, display_station, user_id from norva_display_user_wizards"),
              "5000|RQ7410|O'NEIL\n");
    // The definition carries only the number of its level. The name RADIOLOGIST comes from the
    // current user, so a privilege wizard is stored for the level of whoever saves it.
    EXPECT_EQ(outside_query("select privilege_level from norva_display_priv_wizards"), "RADIOLOGIST\n");

    // A second store is read so that the values compared come from the tables and not from the
    // objects that were saved.
    user_wizard_ref again = read("O'NEIL");
    EXPECT_EQ(ids(again), (std::vector<int32_t>{50001, 50012, 50023}));
    wizard_definition_ref back;
    ASSERT_EQ(again->get_wizard(5000, back), 1);
    EXPECT_EQ(std::string(back->get_name()), "O'NEIL's view");
    EXPECT_EQ(std::string(back->get_description()), "a tip");
    EXPECT_EQ(std::string(back->get_script()), script);
    // The flags were never set on the definition. They follow from the line "#!no_edit,no_copy" at
    // the head of the script.
    EXPECT_EQ(back->get_script_flags(), WIZARD_NO_EDIT | WIZARD_NO_COPY);
    EXPECT_EQ(std::string(back->get_modality()), "MR");
    EXPECT_EQ(std::string(back->get_body_part()), "HEAD");
    EXPECT_EQ(back->get_group(), 103);
    EXPECT_EQ(back->get_states(), 2);
    EXPECT_EQ(back->get_bitmap(), 17);
    EXPECT_EQ(back->get_disabled(), 1);
    EXPECT_EQ(back->get_recorded_by_user(), 0);

    // Saving again replaces the rows of the id.
    back->set_name("renamed");
    // The id is already stored, so this save has to remove the old wizard row and its assignment
    // before it writes the new ones; the count of 1 below shows that the assignment did not
    // double.
    ASSERT_EQ(again->save_wizard_to_database(&db_, back), 0);
    EXPECT_EQ(outside_query("select wizard_name from norva_display_wizards where wizard_id = 5000"), "renamed\n");
    EXPECT_EQ(outside_query("select count(*) from norva_display_user_wizards"), "1\n");
    // Deleting takes the wizard row, its assignment and the entry in the store, so the id is gone
    // from all three afterwards.
    ASSERT_EQ(again->delete_wizard_from_database(&db_, 5000), 0);
    EXPECT_EQ(again->get_wizard(5000, back), 0);
    EXPECT_EQ(outside_query("select count(*) from norva_display_wizards where wizard_id = 5000"), "0\n");
    EXPECT_EQ(outside_query("select count(*) from norva_display_user_wizards"), "0\n");
}

TEST_P(UserWizardTest, AFailedSaveKeepsTheStoredWizard) {
    allow_all();
    add_wizard(5000, "original", site_row(5000));
    // The store is read while only the site assignment exists. It holds 5000 at site level and
    // cannot foresee the user row added next.
    user_wizard_ref store = read("SMITH");
    // A row the store does not know about makes the new assignment row fail.
    ASSERT_EQ(run_sql(user_row(5000, "SMITH")), 0);
    rq_log_capture cap;
    // The replacement moves 5000 from the site to SMITH, and its new user row collides with the
    // one just inserted. By then the save has work behind it on other tables, and only rolling
    // back the whole transaction brings the old name and the site row back.
    EXPECT_EQ(store->save_wizard_to_database(&db_, definition(5000, WIZARD_LEVEL_USER, "replacement")), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "could not execute SQL to add to norva_display_user_wizards"));
    EXPECT_TRUE(rq_logged(cap, 'E', "could not save wizard 5000, the stored one is kept"));
    EXPECT_EQ(outside_query("select wizard_name from norva_display_wizards"), "original\n");
    EXPECT_EQ(outside_query("select wizard_id from norva_display_site_wizards"), "5000\n");
    wizard_definition_ref kept;
    // The store must follow the tables: had it taken the new definition before the commit, it
    // would now show a user wizard named "replacement" that was never stored.
    ASSERT_EQ(store->get_wizard(5000, kept), 1);
    EXPECT_EQ(std::string(kept->get_name()), "original");
    EXPECT_EQ(kept->get_assignment_level(), WIZARD_LEVEL_SITE);
}

TEST_P(UserWizardTest, SavesRefuseWhatCannotBeReadBackOrIsNotTheUsers) {
    user_wizard_ref store = read("SMITH");
    rq_log_capture cap;
    // One character past the limit, the shortest script that has to be refused.
    const std::string long_script(WIZARD_SCRIPT_LIMIT + 1, 'x');
    // Each row spoils one field, and what is the word by which the log message names that field.
    // The script row captures by reference, so long_script must outlive the table.
    struct row {
        const char* what;
        std::function<void(wizard_definition&)> change;
    } rows[] = {
        {"name", [](wizard_definition& d) { d.set_name(std::string(33, 'n').c_str()); }},
        {"description", [](wizard_definition& d) { d.set_description(std::string(129, 'd').c_str()); }},
        {"script", [&](wizard_definition& d) { d.set_script(long_script.c_str()); }},
        {"modality", [](wizard_definition& d) { d.set_modality(std::string(17, 'M').c_str()); }},
        {"body part", [](wizard_definition& d) { d.set_body_part(std::string(17, 'B').c_str()); }},
    };
    for (const row& r : rows) {
        // A new definition for each row keeps the other fields valid. It is at user level, which
        // needs no right, so the refusal can only come from the width. One log capture serves all
        // rows, which is why the expected message includes the name of the field.
        wizard_definition_ref d = definition(5000, WIZARD_LEVEL_USER, "ok");
        r.change(*d);
        EXPECT_EQ(store->save_wizard_to_database(&db_, d), -1) << r.what;
        EXPECT_TRUE(rq_logged(cap, 'E', std::string(": the ") + r.what + " of wizard 5000 is longer than")) << r.what;
    }
    // A privilege or site wizard needs the right of mode 109 or 110 on the
    // selected study; without a study there is none.
    ASSERT_EQ(user_->grant(MODE_PRIVILEGE_WIZARDS), 0);
    // The right was just granted, yet the save fails, because there is no study to hold it on.
    model_.selected = widget_study_ref();
    EXPECT_EQ(store->save_wizard_to_database(&db_, definition(5001, WIZARD_LEVEL_PRIVILEGE, "dept")), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "may not change privilege wizards: no study to hold the right on"));
    model_.selected = model_.study_widgets[0];
    // With the study back, the privilege right alone does not open the site level: the two rights
    // are asked for separately.
    EXPECT_EQ(store->save_wizard_to_database(&db_, definition(5001, WIZARD_LEVEL_SITE, "site")), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "user \"SMITH\" may not change site wizards: not granted (SITE_WIZARDS, mode 110)"));
    EXPECT_EQ(store->save_wizard_to_database(&db_, definition(5002, WIZARD_LEVEL_PRIVILEGE, "dept")), 0);
    // Only the last save was allowed. Any other id here would mean that a refused save had left a
    // row behind.
    EXPECT_EQ(outside_query("select wizard_id from norva_display_wizards"), "5002\n");

    // Deleting an id the store does not hold touches no table.
    add_wizard(6000, "elsewhere", site_row(6000));
    // 6000 was inserted after the store was read, so the store does not hold it. The call returns
    // 0, as for a deletion that was done, and the site row counted below is still there.
    EXPECT_EQ(store->delete_wizard_from_database(&db_, 6000), 0);
    EXPECT_EQ(outside_query("select count(*) from norva_display_site_wizards"), "1\n");
}

// Storing, replacing and deleting site and privilege wizards: only for a
// user whose level is granted the right of the wizard's level, checked on
// both levels a replacement touches. A refusal leaves the tables and the
// store as they were.
TEST_P(UserWizardTest, SiteAndPrivilegeWizardsChangeOnlyWithTheirLevelsRight) {
    // SAVE_NEW uses the free id 6001, the others the stored 6000. MAKE_OWN saves 6000 at user
    // level, which takes it away from the site.
    enum operation { SAVE_NEW, REPLACE, REMOVE, MAKE_OWN };
    // OTHER_LEVEL grants the right of the level not under test. BROKEN grants the proper right and
    // then makes the rights unreadable.
    enum rights { NONE, GRANTED, OTHER_LEVEL, BROKEN };
    struct row {
        int32_t level;
        operation op;
        rights r;
        int result;
    } rows[] = {
        {WIZARD_LEVEL_SITE, SAVE_NEW, NONE, -1},        {WIZARD_LEVEL_SITE, SAVE_NEW, GRANTED, 0},
        {WIZARD_LEVEL_SITE, SAVE_NEW, OTHER_LEVEL, -1}, {WIZARD_LEVEL_SITE, REPLACE, NONE, -1},
        {WIZARD_LEVEL_SITE, REPLACE, GRANTED, 0},       {WIZARD_LEVEL_SITE, REMOVE, NONE, -1},
        {WIZARD_LEVEL_SITE, REMOVE, GRANTED, 0},        {WIZARD_LEVEL_SITE, MAKE_OWN, NONE, -1},
        {WIZARD_LEVEL_SITE, MAKE_OWN, GRANTED, 0},      {WIZARD_LEVEL_PRIVILEGE, SAVE_NEW, NONE, -1},
        {WIZARD_LEVEL_PRIVILEGE, REPLACE, OTHER_LEVEL, -1}, {WIZARD_LEVEL_PRIVILEGE, REMOVE, NONE, -1},
        {WIZARD_LEVEL_PRIVILEGE, REMOVE, GRANTED, 0},
        // Last: the privileges table goes.
        {WIZARD_LEVEL_SITE, REMOVE, BROKEN, -1},
    };
    // One text for all four tables, each row marked with the letter of its table. The ordering by
    // letter and id makes two results comparable as plain strings.
    const char* const tables = "select 'w', wizard_id, wizard_name from norva_display_wizards union all select 's', "
                               "wizard_id, display_station from norva_display_site_wizards union all select 'p', "
                               "wizard_id, privilege_level from norva_display_priv_wizards union all select 'u', "
                               "wizard_id, user_id from norva_display_user_wizards order by 1, 2";
    for (const row& r : rows) {
        const bool site = r.level == WIZARD_LEVEL_SITE;
        SCOPED_TRACE(std::string(site ? "site " : "privilege ") + std::to_string(r.op) + " " + std::to_string(r.r));
        // The rows of the table share one database, so wizards and rights are cleared first;
        // otherwise a grant or a wizard from an earlier row would decide the later ones.
        for (const char* table : {"norva_display_wizards", "norva_display_site_wizards", "norva_display_priv_wizards",
                                  "norva_display_user_wizards"})
            ASSERT_EQ(run_sql(std::string("delete from ") + table), 0);
        ASSERT_EQ(user_->revoke_all(), 0);
        add_wizard(6000, "stored",
                   site ? site_row(6000) : "insert into norva_display_priv_wizards values (6000, 'RQ7410', 'RADIOLOGIST')");
        const int32_t mode = site ? MODE_SITE_WIZARDS : MODE_PRIVILEGE_WIZARDS;
        // The sum of both modes less the one under test gives the other: for the site level 109 +
        // 110 - 110 = 109, the privilege right.
        if (r.r != NONE) ASSERT_EQ(user_->grant(r.r == OTHER_LEVEL ? MODE_SITE_WIZARDS + MODE_PRIVILEGE_WIZARDS - mode
                                                                   : mode),
                                   0);
        user_wizard_ref store = read("SMITH");
        // The rights are broken only after the store has been read, so it is the deletion that
        // meets them. The grant was made before, so the refusal comes from the failed reading and
        // not from a missing right.
        if (r.r == BROKEN) ASSERT_EQ(user_->break_rights(), 0);
        // The letters s and p sort before w, so the assignment comes first: "s|6000|RQ7410" and
        // then "w|6000|stored".
        const std::string before = std::string(site ? "s|6000|RQ7410" : "p|6000|RADIOLOGIST") + "\nw|6000|stored\n";
        rq_log_capture cap;
        int result = 0;
        switch (r.op) {
            case SAVE_NEW: result = store->save_wizard_to_database(&db_, definition(6001, r.level, "new")); break;
            case REPLACE: result = store->save_wizard_to_database(&db_, definition(6000, r.level, "replaced")); break;
            case REMOVE: result = store->delete_wizard_from_database(&db_, 6000); break;
            case MAKE_OWN:
                // The new level is the user's own and needs no right. The right of the old level
                // is what counts, or anyone could take a site wizard away from everybody else.
                result = store->save_wizard_to_database(&db_, definition(6000, WIZARD_LEVEL_USER, "mine"));
                break;
        }
        EXPECT_EQ(result, r.result) << cap.text();
        wizard_definition_ref stored;
        if (r.result == 0) {
            // An allowed operation must change the tables and log no refusal; what exactly it
            // writes is checked in the tests above.
            EXPECT_NE(outside_query(tables), before);
            EXPECT_FALSE(cap.contains("may not")) << cap.text();
            continue;
        }
        EXPECT_TRUE(rq_logged(cap, 'E', std::string("user \"SMITH\" may not change ") +
                                            (site ? "site" : "privilege") + " wizards: " +
                                            (r.r == BROKEN ? "the rights cannot be read" : "not granted")))
            << cap.text();
        EXPECT_EQ(outside_query(tables), before);
        // After a refusal the store still has the old wizard at its old level, and the new id 6001
        // was not taken in.
        ASSERT_EQ(store->get_wizard(6000, stored), 1);
        EXPECT_EQ(stored->get_assignment_level(), r.level);
        EXPECT_EQ(std::string(stored->get_name()), "stored");
        EXPECT_EQ(store->get_wizard(6001, stored), 0);
    }
}

// A switch is stored by the store's level of the id, never the caller's: a
// site wizard handed in as the user's own does not go off for everyone.
TEST_P(UserWizardTest, ASwitchFollowsTheStoresLevel) {
    add_wizard(5000, "site view", site_row(5000));
    user_wizard_ref store = read("SMITH");
    // Built by hand and not fetched from the store, with the user level and both switches set.
    // Going by this object's level would write T into the column shared by all users of the site.
    wizard_definition_ref forged(new wizard_definition);
    forged->set_id(5000);
    forged->set_assignment_level(WIZARD_LEVEL_USER);
    forged->set_disabled(1);
    forged->set_user_disabled(1);
    ASSERT_EQ(store->save_wizard_disabled_state(&db_, forged), 0);
    EXPECT_EQ(outside_query("select disabled from norva_display_wizards where wizard_id = 5000"), "F\n");
    // The store knows 5000 as a site wizard, so the switch becomes a row for SMITH.
    EXPECT_EQ(outside_query("select wizard_id, user_id from norva_display_disabled_wizards"), "5000|SMITH\n");
    rq_log_capture cap;
    // An id the store does not hold has no level to go by, so the switch is refused and not stored
    // on the caller's word.
    forged->set_id(5999);
    EXPECT_EQ(store->save_wizard_disabled_state(&db_, forged), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "wizard 5999 is not among the user's wizards, not switched"));
}

// Two users alike in their first 32 characters read their own wizards.
TEST_P(UserWizardTest, UsersAlikeInTheirFirst32CharactersKeepTheirOwnWizards) {
    // The two names differ only from the 33rd character on, so cutting or comparing them at 32
    // would make them one user.
    const std::string stem(32, 'u');
    add_wizard(5000, "first's", user_row(5000, (stem + "first").c_str()));
    add_wizard(5001, "second's", user_row(5001, (stem + "second").c_str()));
    EXPECT_EQ(ids(read((stem + "first").c_str())), (std::vector<int32_t>{50001}));
    EXPECT_EQ(ids(read((stem + "second").c_str())), (std::vector<int32_t>{50011}));
    // The bare stem is a user of its own without wizards. A comparison by the first 32 characters
    // would find both wizards here.
    EXPECT_EQ(ids(read(stem.c_str())), (std::vector<int32_t>{}));
}

TEST_P(UserWizardTest, AnOverlongStoredScriptIsSkipped) {
    add_wizard(5000, "fine", site_row(5000));
    // Written by SQL because the store would refuse to save a script this long. Only the three
    // columns that matter are given.
    ASSERT_EQ(run_sql("insert into norva_display_wizards (wizard_id, wizard_name, wizard_script) values (5001, "
                      "'too long', '" +
                      std::string(WIZARD_SCRIPT_LIMIT + 10, 's') + "')"),
              0);
    ASSERT_EQ(run_sql(site_row(5001)), 0);
    rq_log_capture cap;
    // The skipped wizard does not fail the reading: read expects 0 from the store, and the other
    // wizard is still listed.
    EXPECT_EQ(ids(read("SMITH")), (std::vector<int32_t>{50003}));
    EXPECT_TRUE(rq_logged(cap, 'E', "the script of wizard 5001 is longer than 1048576 characters, wizard skipped"));
}

// Each TEST_P above runs once with "sqlite" and once with "pg". The plain TEST below uses no
// database and runs once.
INSTANTIATE_TEST_SUITE_P(Databases, UserWizardTest, ::testing::Values("sqlite", "pg"));

TEST(WizardDefinition, ScriptFlagsAndGroups) {
    // Flags count only in a "#!" at the very start of the script, and that head ends at the first
    // line break or semicolon. "#!no_disable;wizard zoom 1;" gives 2, while "#!\nno_edit" gives 0
    // because the head is already over when the word comes.
    struct row {
        const char* script;
        int32_t flags;
    } rows[] = {
        {"#!no_edit,no_copy\nwizard zoom 1;", 5},
        {"#!no_disable;wizard zoom 1;", 2},
        {"# no_edit\n", 0},
        {"#!\nno_edit", 0},
        {"wizard zoom 1; #!no_edit", 0},
        {"#!", 0},
        {"", 0},
    };
    for (const row& r : rows) {
        wizard_definition d;
        d.set_script(r.script);
        EXPECT_EQ(d.get_script_flags(), r.flags) << r.script;
    }
    wizard_definition d;
    EXPECT_EQ(d.get_assignment_level(), WIZARD_LEVEL_USER);
    EXPECT_EQ(d.get_group(), WIZARD_GROUP_TOOLBAR);
    EXPECT_EQ(d.get_recorded_by_user(), 1);
    EXPECT_EQ(d.is_button_group(), 1);
    d.set_group(WIZARD_GROUP_STUDY_SETUP);
    // Being listed and being a button group are separate: the study setup group is listed without
    // being a button group, and the toolbar group is a button group.
    EXPECT_EQ(d.is_button_group(), 0);
    EXPECT_EQ(d.is_listed_group(), 1);
    d.set_group(WIZARD_GROUP_UNLISTED);
    EXPECT_EQ(d.is_listed_group(), 0);
    // The switch of a site wizard is the user's; its own column still counts.
    d.set_assignment_level(WIZARD_LEVEL_SITE);
    // set_level_disabled chooses the switch by the level set just before: at site level it sets
    // the user's switch and leaves the wizard's own at 0. The order matters, as the definition
    // starts at user level.
    d.set_level_disabled(1);
    EXPECT_EQ(d.get_user_disabled(), 1);
    EXPECT_EQ(d.get_disabled(), 0);
    EXPECT_EQ(d.is_disabled(), 1);
}

}  // namespace
}  // namespace wizard_test
