// The menu tools over the program's controller and real widgets: the
// snapshot menu's items by mode, its commands against snapshot rows on both
// databases (days offered, names asked again, the rounds' rows unlisted),
// bookmarks as files under a root of the test's own (names kept with their
// commas, file names without, a chosen one consumed, the logout's and the
// "LAST STUDY" ones), the help and wizard menus' items. The menus are read
// instead of shown, and the questions answered by the test.
#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/display/controller/screens_fixture.h"
// After the fixture's window headers (ODBC's headers define BOOL).
#include "port/controls/menu.h"
#include "port/core/clock.h"
#include "port/components/components.h"
#include "port/core/paths.h"
#include "shell/seam/shell_messages.h"
#include "tests/support/log_capture.h"
#include "tests/support/require_tool.h"
#include "tools/dialogs/bookmark_dialog_nt.h"
#include "tools/dialogs/help_dialog.h"
#include "tools/dialogs/snapshot_dialog.h"
#include "tools/dialogs/wizard_menu_dialog.h"

namespace controller_test {
namespace {

namespace w = port::win;

// The commands of rows, separators as 0.
std::vector<uint32_t> commands(const std::vector<popup_menu_row>& rows) {
    std::vector<uint32_t> out;
    for (const popup_menu_row& r : rows) out.push_back(r.command);
    return out;
}

// "id:text" per item of a menu, "-" for a separator.
std::vector<std::string> items_of(w::HMENU menu) {
    std::vector<std::string> out;
    // A menu item's command id of 0 marks a separator here, so an item with id 100 and text "half"
    // reads "100:half" and a separator reads "-". Texts of 256 bytes or more would be cut to the
    // buffer.
    for (int i = 0; i < w::GetMenuItemCount(menu); ++i) {
        char text[256] = "";
        w::GetMenuString(menu, i, text, sizeof text, w::MF_BYPOSITION);
        const w::UINT id = w::GetMenuItemID(menu, i);
        out.push_back(id == 0 ? "-" : std::to_string(id) + ":" + text);
    }
    return out;
}

std::vector<norva_string_class> names(int n) {
    std::vector<norva_string_class> out;
    for (int i = 0; i < n; ++i) out.push_back(("s" + std::to_string(i)).c_str());
    return out;
}

// Each row gives the mode, whether a snapshot is showing, how many names are listed, and the
// commands expected from top to bottom. Showing adds 202 in the take mode but not in the show
// mode, and with no names their separator goes too.
TEST(menu_rows, the_snapshot_menu_by_mode_and_the_commands_kept_apart) {
    struct row {
        int32_t mode;
        bool showing;
        int count;
        std::vector<uint32_t> want;
    } rows[] = {
        {SNAPSHOT_SHOW_MODE, false, 0, {201}},
        {SNAPSHOT_SHOW_MODE, true, 0, {201}},
        {SNAPSHOT_TAKE_MODE, false, 0, {200, 0, 201}},
        {SNAPSHOT_TAKE_MODE, true, 0, {202, 0, 200, 0, 201}},
        {SNAPSHOT_SHOW_MODE, false, 2, {100, 101, 0, 201}},
        {SNAPSHOT_TAKE_MODE, false, 2, {100, 101, 0, 200, 0, 201}},
        {SNAPSHOT_TAKE_MODE, true, 1, {202, 0, 100, 0, 200, 0, 201}},
    };
    for (const row& r : rows)
        EXPECT_EQ(commands(snapshot_menu_rows(r.mode, r.showing, names(r.count))), r.want)
            << r.mode << " " << r.showing << " " << r.count;
    // 150 names: the first 100 on 100 to 199, never 200 to 202 twice.
    const std::vector<uint32_t> many = commands(snapshot_menu_rows(SNAPSHOT_TAKE_MODE, true, names(150)));
    // 202 and a separator, 100 names, a separator, 200, a separator and 201 make 2 + 100 + 4 = 106
    // rows. The names therefore fill indexes 2 to 101.
    ASSERT_EQ(many.size(), 106u);
    EXPECT_EQ(many[2], 100u);
    EXPECT_EQ(many[101], 199u);
    // A 101st name would take command 200, which belongs to the add item, and choosing that name
    // would then be the same as adding.
    EXPECT_EQ(std::count(many.begin(), many.end(), 200u), 1);
    EXPECT_EQ(snapshot_menu_rows(SNAPSHOT_SHOW_MODE, false, names(3))[2].text, "s2");
}

TEST(menu_rows, bookmarks_end_with_add_on_a_command_of_the_range) {
    // The counts lie on both sides of the limit of 100. With 130 bookmarks, 100 are listed, the
    // rows number 101 and the add item gets the first command plus 100. With none, the add item
    // takes the first command itself.
    for (int n : {0, 2, 100, 101, 130}) {
        std::list<bookmark_ref> listed;
        for (int i = 0; i < n; ++i)
            listed.push_back(bookmark_ref(new bookmark_class(("b" + std::to_string(i)).c_str(), 0)));
        const std::vector<popup_menu_row> rows = bookmark_menu_rows(listed);
        const uint32_t shown = static_cast<uint32_t>(std::min(n, 100));
        ASSERT_EQ(rows.size(), shown + 1) << n;
        EXPECT_EQ(rows.back().command, BOOKMARK_FIRST_COMMAND + shown) << n;
        EXPECT_LE(rows.back().command, uint32_t{BOOKMARK_LAST_COMMAND});
    }
    EXPECT_EQ(commands(help_menu_rows()), (std::vector<uint32_t>{100, 101, 102}));
}

// Two conditions decide. Ids 3999, 4013 and 5000 fall outside the range whose ends 4000 and 4012
// are kept, and 4001 and 4005 are in range but have levels 2 and 1 instead of 3. The kept ones
// stay in the order of the given list, so 4012 comes before 4000.
TEST(menu_rows, the_wizard_menu_lists_the_site_wizards_of_its_ids_in_order) {
    wizard_definition_list all;
    for (auto [id, level] : std::vector<std::pair<int32_t, int32_t>>{
             {3999, 3}, {4012, 3}, {4000, 3}, {4001, 2}, {4013, 3}, {4005, 1}, {4007, 3}, {5000, 3}}) {
        wizard_definition_ref d(new wizard_definition);
        d->set_id(id);
        d->set_assignment_level(level);
        all.push_back(d);
    }
    std::vector<int32_t> kept;
    for (const wizard_definition_ref& d : menu_wizards(all)) kept.push_back(d->get_id());
    EXPECT_EQ(kept, (std::vector<int32_t>{4012, 4000, 4007}));
}

// ---- the snapshot menu on the databases

class scripted_snapshots : public snapshot_dialog_class_nt {
public:
    // One scripted reply to the options question. A null name leaves the offered name as it was,
    // which is how a test confirms without typing.
    struct answer {
        int result;  // 1 OK, 0 Cancel
        const char* name;
        int32_t days;
    };
    // Replies are taken from the front, one per question. With none left, the options question is
    // cancelled and the overwrite question is answered with 0 for No, so a question the test did
    // not expect changes nothing.
    std::deque<answer> answers;
    std::deque<int> overwrites;
    // What each question offered.
    std::vector<std::string> offered;
    std::vector<std::string> asked_overwrite;
    std::vector<std::vector<std::string>> menus;
    // What the menu's display reports back. Setting it to FALSE makes start_mode fail.
    w::BOOL shown = w::TRUE;

    // Records the offer before any reply is applied, as "name/editable/days/rond", so
    // "half/0/11/0" is the fixed name "half" with 11 days. On Cancel the name, flags and days are
    // left untouched.
    int get_snapshot_options(norva_string_class& name, int32_t editable, int32_t& flags, int32_t& days,
                             int32_t rond) override {
        offered.push_back(std::string(name.c_str()) + "/" + std::to_string(editable) + "/" + std::to_string(days) +
                          "/" + std::to_string(rond));
        if (answers.empty()) return 0;
        const answer a = answers.front();
        answers.pop_front();
        if (a.result != 1) return 0;
        if (a.name) name = a.name;
        flags = SNAPSHOT_CONTENT_WINDOWS;
        days = a.days;
        return 1;
    }
    int ask_overwrite(const char* name) override {
        asked_overwrite.push_back(name);
        const int a = overwrites.empty() ? 0 : overwrites.front();
        if (!overwrites.empty()) overwrites.pop_front();
        return a;
    }

protected:
    // Reads the items at the moment the menu would pop up, so nothing waits for a user. The test
    // then sends the chosen command itself.
    w::BOOL track_menu(w::HMENU menu) override {
        menus.push_back(items_of(menu));
        return shown;
    }
};

class SnapshotMenuTest : public screens_test {
protected:
    void SetUp() override {
        screens_test::SetUp();
        // A skip or fatal failure in the base SetUp returns from that function alone, so it has to
        // be checked here before the scene is built on a fixture that is not ready.
        if (IsSkipped() || HasFatalFailure()) return;
        build_scene(STUDY_MODE_TWO_SCREENS);
        // The controller is reached through a global. It is set before the menu window is created
        // and cleared in TearDown before the base fixture is torn down, so it does not outlive its
        // controller.
        the_image_controller() = c_.get();
        c_->set_user_id("smith");
        menu_.reset(new scripted_snapshots);
        ASSERT_EQ(menu_->create_and_register_dialog_on_demand(141, port::afx::CWnd::FromHandle(parent_), 1), 0);
    }
    void TearDown() override {
        // TearDown also runs after SetUp has returned early, so the menu may be null or have no
        // window. The window is destroyed before the object that handles its messages is released.
        if (menu_ && menu_->m_hWnd) menu_->DestroyWindow();
        menu_.reset();
        the_image_controller() = nullptr;
        screens_test::TearDown();
    }
    // Name, rond flag and whole days left of each row of the user (the
    // display's clock stands still).
    std::string rows() {
        const long long now = static_cast<long long>(port::wall_ms() / 1000);
        std::istringstream in(outside_query("select snapshot_name, rond_flag, expire_time from norva_display_snapshot "
                                            "where user_id = 'smith' order by snapshot_name"));
        std::string line, out;
        while (std::getline(in, line)) {
            // The expiry time is the last column, so searching from the right finds its bar even
            // if a name contained one.
            const size_t bar = line.rfind('|');
            const long long left = std::stoll(line.substr(bar + 1)) - now;
            // Rounds down on both sides of zero, where plain division would turn one second past
            // into day 0. For 10.5 days left, 907200 / 86400 gives 10; for 3 days past, -1 -
            // 259199 / 86400 gives -3.
            const long long days = left >= 0 ? left / 86400 : -1 - (-left - 1) / 86400;
            out += line.substr(0, bar) + "|" + std::to_string(days) + "\n";
        }
        return out;
    }
    // Writes a row straight to the table, past the menu, whose own list does not learn of it until
    // it is loaded again. A negative days_ahead makes a snapshot that has already expired.
    void store(const char* name, char rond, double days_ahead) {
        snapshot_ref s(new snapshot_class(name));
        s->set_rond_flag(rond);
        ASSERT_EQ(s->take_patient_snapshot(0), 0);
        s->set_expire_time(static_cast<int64_t>(port::wall_ms() / 1000 + days_ahead * 86400));
        ASSERT_EQ(s->save_snapshot_to_database(&db_), 0);
    }
    std::unique_ptr<scripted_snapshots> menu_;
};

TEST_P(SnapshotMenuTest, adding_asks_again_for_a_listed_name_in_any_case) {
    // Added with 30 days offered; the rounds' row is never listed.
    store("rounds", 'T', 5);
    ASSERT_EQ(menu_->start_mode(SNAPSHOT_TAKE_MODE), 0);
    EXPECT_EQ(menu_->menus.back(), (std::vector<std::string>{"200:XXXXX", "-", "201:* Snapshot Manager"}));
    menu_->answers = {{1, "Chest", 30}};
    EXPECT_EQ(menu_->handle_snapshot_selection(SNAPSHOT_ADD_COMMAND), 0);
    // The new snapshot is offered with no name, an editable name field and 30 days.
    EXPECT_EQ(menu_->offered, (std::vector<std::string>{"/1/30/0"}));
    EXPECT_EQ(rows(), "Chest|F|30\nrounds|T|5\n");

    // "chest": asked; No gives the options again with the name typed, and
    // Cancel then adds nothing.
    menu_->offered.clear();
    // Two replies are needed because No leads back to the options. The second offer must carry the
    // typed name and its 7 days, not the 30 of a fresh start.
    menu_->answers = {{1, "chest", 7}, {0, nullptr, 0}};
    menu_->overwrites = {0};
    EXPECT_EQ(menu_->handle_snapshot_selection(SNAPSHOT_ADD_COMMAND), 0);
    // The question quotes the name as typed, not the stored "Chest" it matches.
    EXPECT_EQ(menu_->asked_overwrite, (std::vector<std::string>{"chest"}));
    EXPECT_EQ(menu_->offered, (std::vector<std::string>{"/1/30/0", "chest/1/7/0"}));
    EXPECT_EQ(rows(), "Chest|F|30\nrounds|T|5\n");
    // Yes replaces it: one entry of the name, listed last.
    menu_->answers = {{1, "CHEST", 12}};
    menu_->overwrites = {1};
    EXPECT_EQ(menu_->handle_snapshot_selection(SNAPSHOT_ADD_COMMAND), 0);
    // The stored spelling follows the new one, and the rounds' row stays out of the list and
    // unchanged in the table.
    ASSERT_EQ(menu_->get_snapshot_names().size(), 1u);
    EXPECT_STREQ(menu_->get_snapshot_names()[0].c_str(), "CHEST");
    EXPECT_EQ(rows(), "CHEST|F|12\nrounds|T|5\n");
}

TEST_P(SnapshotMenuTest, days_offered_showing_and_update_current) {
    store("half", 'F', 10.5);
    store("old", 'F', -3);
    ASSERT_EQ(menu_->start_mode(SNAPSHOT_SHOW_MODE), 0);
    EXPECT_EQ(menu_->menus.back(), (std::vector<std::string>{"100:half", "101:old", "-", "201:* Snapshot Manager"}));
    // Overwriting offers the days left: 10.5 as 11, a past time as 1.
    menu_->start_mode(SNAPSHOT_TAKE_MODE);
    // The first reply cancels for "half", the second confirms for "old" with its name kept and 20
    // days. So "half" keeps its 10 whole days and "old" moves from the past to 20.
    menu_->answers = {{0, nullptr, 0}, {1, nullptr, 20}};
    EXPECT_EQ(menu_->handle_snapshot_selection(100), 0);
    EXPECT_EQ(menu_->handle_snapshot_selection(101), 0);
    EXPECT_EQ(menu_->offered, (std::vector<std::string>{"half/0/11/0", "old/0/1/0"}));
    EXPECT_EQ(rows(), "half|F|10\nold|F|20\n");

    // Shown in mode 116: current for the engine, "Update Current" first in 117.
    menu_->start_mode(SNAPSHOT_SHOW_MODE);
    const auto& listed = menu_->get_snapshot_names();
    // The command is 100 plus the index in the current list, so the index is looked up instead of
    // assuming an order. A name not found would give the list's size, which the next check catches
    // before it is used as a command.
    const uint32_t half = static_cast<uint32_t>(std::find(listed.begin(), listed.end(), norva_string_class("half")) -
                                                listed.begin());
    ASSERT_LT(half, listed.size());
    EXPECT_EQ(menu_->handle_snapshot_selection(100 + half), 0);
    EXPECT_EQ(engine_->calls.back(), "set_bookmark");
    EXPECT_STREQ(snapshot_dialog_class::current_snapshot_name().c_str(), "half");
    menu_->start_mode(SNAPSHOT_TAKE_MODE);
    EXPECT_EQ(menu_->menus.back().front(), "202:* Update Current");
    EXPECT_EQ(menu_->menus.back()[1], "-");
    menu_->offered.clear();
    menu_->answers = {{1, nullptr, 3}};
    // Updating works on the shown snapshot, so its name is offered as not editable, with the 10.5
    // days left rounded up to 11.
    EXPECT_EQ(menu_->handle_snapshot_selection(SNAPSHOT_UPDATE_COMMAND), 0);
    EXPECT_EQ(menu_->offered, (std::vector<std::string>{"half/0/11/0"}));
    EXPECT_EQ(rows(), "half|F|3\nold|F|20\n");

    // Without a shown snapshot, no update; an unknown command or name fails.
    get_controller_companions().screen_format_engine->set_current_snapshot("");
    rq_log_capture cap;
    EXPECT_EQ(menu_->handle_snapshot_selection(SNAPSHOT_UPDATE_COMMAND), -1);
    // 150 lies within the range of name commands but past the two names listed, while 203 is just
    // past the last fixed command, 202.
    EXPECT_EQ(menu_->handle_snapshot_selection(150), -1);
    EXPECT_EQ(menu_->handle_snapshot_selection(203), -1);
    EXPECT_TRUE(cap.contains("Could not get snapshot name"));
    // A menu that cannot be shown fails the start.
    menu_->shown = w::FALSE;
    EXPECT_EQ(menu_->start_mode(SNAPSHOT_SHOW_MODE), -1);
}

TEST_P(SnapshotMenuTest, the_list_follows_the_update_form_of_kind_3_alone) {
    ASSERT_EQ(menu_->start_mode(SNAPSHOT_SHOW_MODE), 0);
    // Stored after the list was loaded, so the menu still shows no names. Kinds 2, 0 and 6 must
    // leave it that way.
    store("later", 'F', 2);
    for (int32_t kind : {2, 0, 6}) menu_->OnUpdateForm(kind);
    EXPECT_TRUE(menu_->get_snapshot_names().empty());
    EXPECT_EQ(items_of(menu_->menu().GetSafeHmenu()), (std::vector<std::string>{"201:* Snapshot Manager"}));
    shell_word words[2] = {3, 0};
    // The message carries a pointer to the words and their count. SendMessage returns after the
    // handler is done, so an array on the stack is enough.
    w::SendMessage(menu_->m_hWnd, update_form_message, reinterpret_cast<w::WPARAM>(words), 2);
    ASSERT_EQ(menu_->get_snapshot_names().size(), 1u);
    EXPECT_EQ(items_of(menu_->menu().GetSafeHmenu()),
              (std::vector<std::string>{"100:later", "-", "201:* Snapshot Manager"}));
}

// A control in the snapshot manager's place that raises what a test asks.
class raising_control : public port::com::dispatch,
                        public port::com::event_source,
                        public port::com::windowed_control {
public:
    // The control is created by the factory inside the tool, so the test has no pointer to it and
    // gets the latest one made from here.
    static raising_control*& last() {
        static raising_control* made = nullptr;
        return made;
    }
    raising_control() { last() = this; }
    ~raising_control() override {
        // Clears the pointer if it is still this control's, so that an older control destroyed
        // late does not wipe out a newer one.
        if (last() == this) last() = nullptr;
    }
    // A plain static window stands for the control's window. For a child window, the menu argument
    // of CreateWindowEx carries the child's id.
    w::HWND create_window(w::HWND parent, const w::RECT& r, w::UINT id) override {
        return w::CreateWindowEx(0, "static", "", w::WS_CHILD | w::WS_VISIBLE, r.left, r.top, r.right - r.left,
                                 r.bottom - r.top, parent, static_cast<w::HMENU>(id), w::HINSTANCE(), nullptr);
    }

protected:
    // Accepts whatever the host invokes on the control without doing anything, so hosting it
    // succeeds.
    w::HRESULT on_invoke(w::DISPID, w::WORD, port::com::variant*, size_t, port::com::variant*,
                         w::EXCEPINFO*) override {
        return w::S_OK;
    }
};

// The manager window hides on its control's event 1; after 2 or 3 (a
// snapshot renamed or deleted in the control) the tool's names are the
// table's again.
TEST_P(SnapshotMenuTest, the_manager_hides_on_1_and_the_names_follow_2_and_3) {
    namespace pc = port::components;
    // The factory registry is shared by the whole process. The destructor registers the usual
    // components again on every way out, including the early return of a failed ASSERT, so later
    // tests do not get the raising control.
    struct stand_ins_back {
        ~stand_ins_back() { pc::register_components(); }
    } back;
    port::com::register_factory(pc::snapshot_manager_progid, pc::snapshot_manager_clsid,
                                [] { return port::com::ref<port::com::dispatch>(new raising_control); });
    store("first", 'F', 2);
    ASSERT_EQ(menu_->load_snapshot_names(), 0);
    ASSERT_EQ(menu_->open_snapshot_manager(), 0);
    ASSERT_TRUE(menu_->manager_window());
    ASSERT_TRUE(raising_control::last());
    EXPECT_TRUE(w::IsWindowVisible(menu_->manager_window()->m_hWnd));

    // The table is changed behind the tool's back, so the new name can reach the list only through
    // the event's reload.
    ASSERT_EQ(run_sql("update norva_display_snapshot set snapshot_name = 'renamed' where user_id = 'smith'"), 0);
    EXPECT_EQ(raising_control::last()->fire(2, nullptr, 0), w::S_OK);
    ASSERT_EQ(menu_->get_snapshot_names().size(), 1u);
    EXPECT_STREQ(menu_->get_snapshot_names()[0].c_str(), "renamed");
    ASSERT_EQ(run_sql("delete from norva_display_snapshot where user_id = 'smith'"), 0);
    EXPECT_EQ(raising_control::last()->fire(3, nullptr, 0), w::S_OK);
    EXPECT_TRUE(menu_->get_snapshot_names().empty());
    // Events 2 and 3 reload the names but leave the window open; event 1 is what hides it.
    EXPECT_TRUE(w::IsWindowVisible(menu_->manager_window()->m_hWnd));

    EXPECT_EQ(raising_control::last()->fire(1, nullptr, 0), w::S_OK);
    EXPECT_FALSE(w::IsWindowVisible(menu_->manager_window()->m_hWnd));
}

// Every test of the fixture runs once per database. The help menu's test further down is included
// too, since gtest expands the parameters after all tests are registered.
INSTANTIATE_TEST_SUITE_P(Databases, SnapshotMenuTest, ::testing::Values("sqlite", "pg"));

// ---- bookmarks under a root of the test's own

class scripted_bookmarks : public bookmark_dialog_class_nt {
public:
    // The name to answer with; null stands for Cancel. The proposed name is saved first, because
    // the answer overwrites the same argument.
    const char* typed = nullptr;
    std::string proposed;
    std::vector<std::vector<std::string>> menus;

protected:
    int ask_bookmark_name(norva_string_class& name) override {
        proposed = name.c_str();
        if (!typed) return 0;
        name = typed;
        return 1;
    }
    w::BOOL track_menu(w::HMENU menu) override {
        menus.push_back(items_of(menu));
        return w::TRUE;
    }
};

class BookmarkMenuTest : public screens_test {
protected:
    void SetUp() override {
        screens_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        build_scene(STUDY_MODE_TWO_SCREENS);
        // The apostrophe and the caret show how a name is proposed: "O'NEIL^ANN" becomes
        // "ONEIL,ANN".
        patient_->set_attribute(wk::patient.patient_name, "O'NEIL^ANN");
        the_image_controller() = c_.get();
        c_->set_user_id("smith");
        // The root is moved to the test's own folder before the menu window exists, so that
        // bookmarks are not looked for or written elsewhere.
        port::set_root_folder(root_.path());
        menu_.reset(new scripted_bookmarks);
        ASSERT_EQ(menu_->create_and_register_dialog_on_demand(141, port::afx::CWnd::FromHandle(parent_), 1), 0);
    }
    void TearDown() override {
        if (menu_ && menu_->m_hWnd) menu_->DestroyWindow();
        menu_.reset();
        port::set_root_folder("");
        the_image_controller() = nullptr;
        screens_test::TearDown();
    }
    std::string folder() { return root_.path() + "/zelto/bookmarks/smith/"; }
    std::vector<std::string> files() {
        std::vector<std::string> out;
        // Directory order is unspecified, hence the sort. The iterator throws if the folder does
        // not exist, so the folder must have been made before this is called.
        for (const auto& e : std::filesystem::directory_iterator(folder())) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    rq_temp_dir root_;
    std::unique_ptr<scripted_bookmarks> menu_;
};

TEST_P(BookmarkMenuTest, added_listed_by_name_written_without_the_comma_and_consumed_when_shown) {
    RQ_REQUIRE_COMMANDS("xmllint");
    // A new user: the three folders, a menu of "Add bookmark" alone, and a
    // hostile file beside it skipped.
    std::filesystem::create_directories(folder());
    std::ofstream(folder() + "junk.bmk") << "<snapshot><patient";
    ASSERT_EQ(menu_->start_mode(BOOKMARK_MODE), 0);
    EXPECT_EQ(menu_->menus.back(), (std::vector<std::string>{"100:*Add bookmark"}));
    menu_->typed = "Chest, prior";
    // With no bookmarks listed, the add item has command 100. After one is added it moves to 101,
    // and 100 then means that bookmark.
    menu_->OnBookmarkCommand(100u);
    EXPECT_EQ(menu_->proposed, "ONEIL,ANN");
    std::string out;
    // The path is quoted because the file name has a space. Errors are merged into the output so
    // that a failure shows what xmllint said.
    EXPECT_EQ(rq_run("xmllint --noout '" + folder() + "Chest prior.bmk' 2>&1", &out), 0) << out;
    // The same file name under another name: one entry, one file.
    menu_->typed = "Chest prior";
    // "Chest, prior" and "Chest prior" both give the file "Chest prior.bmk", so the second must
    // replace the first in the list as well, or two entries would share one file.
    menu_->OnBookmarkCommand(101u);
    EXPECT_EQ(items_of(menu_->menu().GetSafeHmenu()),
              (std::vector<std::string>{"100:Chest prior", "101:*Add bookmark"}));
    EXPECT_EQ(files(), (std::vector<std::string>{"Chest prior.bmk", "junk.bmk"}));
    // Chosen: shown, then gone from the menu and the folder.
    const size_t told = engine_->calls.size();
    menu_->OnBookmarkCommand(100u);
    EXPECT_GT(engine_->calls.size(), told);
    EXPECT_EQ(items_of(menu_->menu().GetSafeHmenu()), (std::vector<std::string>{"100:*Add bookmark"}));
    EXPECT_EQ(files(), (std::vector<std::string>{"junk.bmk"}));
    // Cancel writes nothing; a name of nothing kept is refused.
    menu_->typed = nullptr;
    menu_->OnBookmarkCommand(100u);
    // No character of this name may stay in a file name, so nothing is left to name the file by.
    // The list is empty again, which makes 100 the add command.
    menu_->typed = "?*/..";
    menu_->OnBookmarkCommand(100u);
    EXPECT_EQ(files(), (std::vector<std::string>{"junk.bmk"}));
}

TEST_P(BookmarkMenuTest, logout_and_last_study_bookmarks) {
    // The message word holds the address of the bookmark's name, here a string literal that stays
    // valid throughout.
    shell_word words[1] = {reinterpret_cast<shell_word>("Last log in")};
    w::SendMessage(menu_->m_hWnd, logout_message, reinterpret_cast<w::WPARAM>(words), 1);
    EXPECT_EQ(files(), (std::vector<std::string>{"Last log in.bmk"}));
    // Old "LAST STUDY" files go at a change of another study while none was
    // made in this run, the user's own so named too.
    std::filesystem::copy_file(folder() + "Last log in.bmk", folder() + "LAST STUDY OLD.bmk");
    std::filesystem::copy_file(folder() + "Last log in.bmk", folder() + "LAST STUDY mine.bmk");
    // The copies were made directly in the folder, so the login signal is sent to have them read.
    // The count of 3 is the logout's bookmark and the two copies.
    menu_->OnZeltoLoginSignal();
    EXPECT_EQ(menu_->get_count(), 3);
    EXPECT_EQ(menu_->OnStudyStatusChange(987654), 0);
    EXPECT_EQ(files(), (std::vector<std::string>{"Last log in.bmk"}));
    // The selected study read: one "LAST STUDY" bookmark, replaced by the next.
    study_tree_ref selected;
    ASSERT_EQ(c_->get_selected_study_tree_for_screen(0, selected), 0);
    selected->set_attribute(wk::study.status, "READ");
    EXPECT_EQ(menu_->OnStudyStatusChange(selected->get_study_ref()), 0);
    // The same study reported twice gives the same name, so there is still one file. Its file name
    // drops the comma that the bookmark's own name keeps.
    EXPECT_EQ(menu_->OnStudyStatusChange(selected->get_study_ref()), 0);
    EXPECT_EQ(files(), (std::vector<std::string>{"LAST STUDY ONEILANN.bmk", "Last log in.bmk"}));
    EXPECT_STREQ(menu_->last_study_name().c_str(), "LAST STUDY ONEIL,ANN");
    // A new status, not read: no bookmark made, the one kept.
    selected->set_attribute(wk::study.status, "NEW");
    EXPECT_EQ(menu_->OnStudyStatusChange(selected->get_study_ref()), 0);
    EXPECT_EQ(files().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Databases, BookmarkMenuTest, ::testing::Values("sqlite", "pg"));

// ---- the help menu

class scripted_help : public help_dialog_class_nt {
public:
    std::vector<std::string> items;
    w::BOOL shown = w::TRUE;

protected:
    w::BOOL track_menu(w::HMENU menu) override {
        items = items_of(menu);
        return shown;
    }
};

// Uses the snapshot fixture for its parent window and global controller; the snapshot menu itself
// plays no part.
TEST_P(SnapshotMenuTest, the_help_menu_has_three_items_and_fails_when_not_shown) {
    scripted_help help;
    ASSERT_EQ(help.create_and_register_dialog_on_demand(141, port::afx::CWnd::FromHandle(parent_), 1), 0);
    EXPECT_EQ(help.start_mode(HELP_MODE), 0);
    EXPECT_EQ(help.items, (std::vector<std::string>{"100:*Context Help", "101:*Help Contents", "102:*About"}));
    help.shown = w::FALSE;
    EXPECT_EQ(help.start_mode(HELP_MODE), -1);
    rq_log_capture cap;
    // 103 is one past the last help item, so it has to be logged as unknown.
    help.OnHelpCommand(103);
    EXPECT_TRUE(cap.contains("Unrecognized menu item id was found"));
    // The help object is local, so its window is destroyed here, before the object goes out of
    // scope.
    help.DestroyWindow();
}

}  // namespace
}  // namespace controller_test
