// The canned annotation texts on both databases, read back by the
// databases' own clients.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/controller/interface_controller.h"
#include "tests/support/schema_fixture.h"
#include "tools/markup/display_markup.h"
#include "tools/markup/markup_text_list.h"

namespace {

// Each test stores texts through markup_text_list_class and then compares them with what rows()
// reads through outside_query, so a wrong statement cannot be hidden by the list's own copy in
// memory.
class MarkupTextListTest : public rq_schema_db_test {
protected:
    // The user goes into the SQL literal as given, so callers must pass it with apostrophes
    // already doubled, as the default does. Rows come back as short_text|ordinal, one per line.
    // Modality is not filtered: texts of one user under two modalities would appear mixed.
    std::string rows(const std::string& user = "O''Brien") {
        return outside_query("select short_text, ordinal from norva_display_markup_text where user_id = '" + user +
                             "' order by ordinal");
    }
};

TEST_P(MarkupTextListTest, ApostrophesRoundTripAndOrdinalsFollowTheGreatest) {
    markup_text_list_class list("O'Brien", "C'T", &db_);
    ASSERT_EQ(list.create_markup_text_list(), 0);
    // 77 is a marker: the size call fails on a list that holds nothing yet and must leave its
    // argument alone. get_textlist differs, returning 0 while also leaving the caller's vector as
    // it was.
    int32_t size = 77;
    EXPECT_EQ(list.get_textlist_size(size), -1);
    EXPECT_EQ(size, 77);
    std::vector<norva_string_class> out{"kept"};
    EXPECT_EQ(list.get_textlist(out), 0);
    ASSERT_EQ(out.size(), 1u);

    ASSERT_EQ(list.add_to_markup_text_list("it's"), 0);
    ASSERT_EQ(list.add_to_markup_text_list("Liver"), 0);
    EXPECT_EQ(rows(), "it's|1\nLiver|2\n");
    {
        rq_log_capture log;
        // Duplicates are matched without regard to case and still return 0, so a caller can tell a
        // refused duplicate from a stored text by the log but not by the return code.
        EXPECT_EQ(list.add_to_markup_text_list("LIVER"), 0);
        EXPECT_TRUE(rq_logged(log, 'E',
                              "markup_text_list_class::add_to_markup_text_list: string already in list.  Return "
                              "gracefully"));
    }
    EXPECT_EQ(rows(), "it's|1\nLiver|2\n");

    // A second list object (another station) sees the same texts; deleting
    // in another letter case removes the stored row.
    markup_text_list_class other("O'Brien", "C'T", &db_);
    ASSERT_EQ(other.delete_from_markup_text_list("LIVER"), 0);
    EXPECT_EQ(rows(), "it's|1\n");
    // Liver held ordinal 2 and is gone, so the greatest left is 1 and Spleen gets 1 + 1 = 2.
    // Counting every text ever added would give 3.
    ASSERT_EQ(list.add_to_markup_text_list("Spleen"), 0);
    EXPECT_EQ(rows(), "it's|1\nSpleen|2\n");
    EXPECT_EQ(outside_query("select count(distinct uid_number) from norva_display_markup_text"), "2\n");

    // Spleen was added through the first object, so this one loads again before its texts are
    // compared.
    ASSERT_EQ(other.create_markup_text_list(), 0);
    ASSERT_EQ(other.get_textlist(out), 0);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_STREQ(out[0].text(), "it's");
    norva_string_class item;
    // Item numbers start at 1: with two texts, 2 is the last, while 0 and 3 both fail, each with
    // its own message.
    ASSERT_EQ(other.get_textlist_item(item, 2), 0);
    EXPECT_STREQ(item.text(), "Spleen");
    rq_log_capture log;
    EXPECT_EQ(other.get_textlist_item(item, 0), -1);
    EXPECT_TRUE(rq_logged(log, 'E', "markup_text_list::get_textlist_item: could not find list item"));
    EXPECT_EQ(other.get_textlist_item(item, 3), -1);
    EXPECT_TRUE(rq_logged(log, 'E', "markup_text_list::get_textlist_item: index out of range"));
    // Other users and modalities keep lists of their own.
    markup_text_list_class ct("O'Brien", "CT", &db_);
    // A user and modality without rows load as an empty list with 0, not as an error.
    ASSERT_EQ(ct.create_markup_text_list(), 0);
    EXPECT_TRUE(ct.texts.empty());
}

TEST_P(MarkupTextListTest, RefusedTextsAndFailedStatementsWriteNothing) {
    markup_text_list_class list("O'Brien", "CT", &db_);
    // 32 characters is the longest text accepted; the same text with one more, 33, is refused with
    // -1.
    const std::string longest(32, 'a');
    ASSERT_EQ(list.add_to_markup_text_list(longest.c_str()), 0);
    ASSERT_EQ(list.create_markup_text_list(), 0);
    ASSERT_EQ(list.texts.size(), 1u);
    EXPECT_EQ(std::string(list.texts[0].text()), longest);
    EXPECT_EQ(list.add_to_markup_text_list((longest + "b").c_str()), -1);

    refuse_inserts("norva_display_markup_text", "new.short_text = 'bad'");
    rq_log_capture log;
    EXPECT_EQ(list.add_to_markup_text_list("bad"), -1);
    // The text in memory must not run ahead of the table: after the refused insert both still hold
    // just the first text.
    EXPECT_EQ(list.texts.size(), 1u);
    EXPECT_EQ(rows(), longest + "|1\n");

    // An absent text: 0 and no statement.
    EXPECT_EQ(list.delete_from_markup_text_list("absent"), 0);
    EXPECT_TRUE(rq_logged(log, 'E',
                          "markup_text_list_class::delete_from_markup_text_list: string currently not in list"));
    EXPECT_FALSE(log.contains("delete from"));

    markup_text_list_class nobody("", "CT", &db_);
    EXPECT_EQ(nobody.create_markup_text_list(), -1);
    EXPECT_TRUE(rq_logged(log, 'E', "markup_text_list_class::create_markup_text_list: string(s) zero length "));
    // The table is gone from here on, so this step has to stay last. The delete names a stored
    // text because an absent one returns 0 before any statement is sent.
    ASSERT_EQ(run_sql("drop table norva_display_markup_text"), 0);
    EXPECT_EQ(list.add_to_markup_text_list("new"), -1);
    EXPECT_EQ(list.delete_from_markup_text_list(longest.c_str()), -1);
}

TEST_P(MarkupTextListTest, TheEngineKeepsOneListAndSwitchesItsUser) {
    display_markup_ref engine(new display_markup_class);
    norva_ref_ptr<markup_text_list_class> held;
    {
        rq_log_capture log;
        EXPECT_EQ(engine->get_markup_text_list(held), -1);
        EXPECT_TRUE(rq_logged(log, 'E', "display_markup_class::get_markup_text_list: markup text list NULL "));
    }
    // The engine is given no database as an argument, so the shared services must point to this
    // one before the list is set. The pointer is cleared at the end so that it does not outlast
    // the fixture.
    study_get_services().database = &db_;
    markup_text_list_class("O'Brien", "MR", &db_).add_to_markup_text_list("Knee");
    std::vector<norva_string_class> out;
    ASSERT_EQ(engine->set_markup_text_list("O'Brien", "MR", out), 0);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_STREQ(out[0].text(), "Knee");
    ASSERT_EQ(engine->get_markup_text_list(held), 0);
    ASSERT_EQ(engine->set_markup_text_list("smith", "MR", out), 0);
    norva_ref_ptr<markup_text_list_class> again;
    ASSERT_EQ(engine->get_markup_text_list(again), 0);
    // The engine changes the user of its one list object instead of replacing it, so a reference
    // taken for O'Brien now shows smith's list as well.
    EXPECT_EQ(held.get(), again.get());
    EXPECT_STREQ(again->get_user_id().text(), "smith");
    EXPECT_EQ(out.size(), 1u);  // smith has none: the caller's list is left
    study_get_services().database = nullptr;
}

TEST_P(MarkupTextListTest, TheControllerLoadsTheUsersTextsIntoTheEngine) {
    study_get_services().database = &db_;
    ASSERT_EQ(markup_text_list_class("O'Brien", "MR", &db_).add_to_markup_text_list("Knee"), 0);
    install_display_markup();
    {
        // The inner block ends the controller's life before the shared companions, factory and
        // engine are reset below.
        norva_ref_ptr<interface_controller_class> controller(new interface_controller_class);
        ASSERT_TRUE(the_markup_engine());
        study_get_services().database = &db_;  // the controller's start set its own
        controller->set_user_id("O'Brien");
        ASSERT_EQ(controller->set_annotate_list(0, "MR"), 0);
        norva_ref_ptr<markup_text_list_class> list;
        ASSERT_EQ(the_display_markup()->get_markup_text_list(list), 0);
        ASSERT_EQ(list->texts.size(), 1u);
        EXPECT_STREQ(list->texts[0].text(), "Knee");
        rq_log_capture log;
        EXPECT_EQ(controller->set_annotate_list(0, ""), -1);
        EXPECT_TRUE(rq_logged(log, 'E', "image_controller_class::set_annotate_list: could not set annotated list"));
    }
    // These are shared beyond this test; left set, they would carry this engine and database into
    // the next one.
    get_controller_companions() = controller_companions();
    get_controller_factories().display_markup = nullptr;
    the_display_markup().release();
    study_get_services().database = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Databases, MarkupTextListTest, ::testing::Values("sqlite", "pg"));

}  // namespace
