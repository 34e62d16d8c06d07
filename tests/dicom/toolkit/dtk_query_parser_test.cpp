// The query language: lexer, vocabulary from dtk_dictionary on both
// databases, and the parser with its refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/norva_database.h"
#include "dicom/toolkit/dtk_query_parser.h"
#include "port/core/clock.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_database.h"
#include "tests/dicom/support/toolkit_fixture.h"

namespace {

// Turns the token stream into strings that compare easily: the code alone, or code and text joined
// by a colon, as in "257:a". The end token 0 is pushed before the loop stops, so each expected
// list finishes with "0" and a missing end shows up as a difference.
std::vector<std::string> lex(const char* text) {
    dtk_lexer_class lexer(text);
    std::vector<std::string> out;
    // The bound keeps a lexer that never returns 0 from hanging the test; the longest case here
    // needs far fewer than 40 tokens.
    for (int i = 0; i < 40; ++i) {
        norva_ref_ptr<dtk_token_class> t = lexer.next_token();
        std::string s = std::to_string(t->code);
        if (!t->text.empty()) s += ":" + t->text.str();
        out.push_back(s);
        if (t->code == 0) break;
    }
    return out;
}

TEST(DtkLexer, TokensOfTheLanguage) {
    struct lex_case {
        const char* text;
        std::vector<std::string> tokens;
    };
    // Codes below 256 are the character itself: 44 is the comma, 45 the minus, 10 the newline.
    // Blanks and tabs vanish but a newline does not. Keywords match in any case and carry no text,
    // while names keep their spelling. "1.5" is three tokens, 258:1, 46 and 258:5. A doubled quote
    // ends one string and starts another; a backslash keeps the quote inside and stays in the
    // text. The bytes of the last case come out as signed values: 0xC3 is 195 - 256 = -61.
    const lex_case cases[] = {
        {"SELECT Patient_ID,x-1 FROM", {"272", "257:Patient_ID", "44", "257:x-1", "268", "0"}},
        {"a>=b <= c<d >e", {"257:a", "256", "257:b", "259", "257:c", "60", "257:d", "62", "257:e", "0"}},
        {"-3 1.5", {"45", "258:3", "258:1", "46", "258:5", "0"}},
        {"'it''s'", {"260:it", "260:s", "0"}},
        {"\"a'b\"", {"260:a", "257:b", "0"}},
        {"'a\\'b' matches like", {"260:a\\'b", "270", "270", "0"}},
        {"'never closed", {"0"}},
        {"select\npatient_id", {"272", "10", "257:patient_id", "0"}},
        {"\t  today yesterday ALL distinct Unique", {"273", "276", "261", "267", "274", "0"}},
        {"\xC3\xA9", {"-61", "-87", "0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(lex(c.text), c.tokens);
    }
}

// Flattens the tree into one line so that a case can state its whole result. The quantifier prints
// as its token code: 261 for all, which is also what a statement without one gets, 267 for
// distinct and 274 for unique.
std::string describe(const dtk_select_stmt_class& s) {
    std::string out = "q" + std::to_string(s.quantifier) + " sel[";
    DTK_FOR_EACH(dtk_column_class, c, s.select_list) { out += c->name.str() + ","; }
    out += "] from[";
    DTK_FOR_EACH(dtk_table_class, t, s.table_list) { out += t->name.str() + ","; }
    out += "] where[";
    // The operator is not printed. It shows in the value instead, because ranges are already
    // folded into the text: >= gives "20240229-" and <= gives "-1200".
    DTK_FOR_EACH(dtk_condition_class, c, s.condition_list) {
        out += c->column->name.str() + "=" + c->value->text.str() + ",";
    }
    out += "] order[";
    DTK_FOR_EACH(dtk_order_item_class, o, s.order_list) {
        out += o->column->name.str() + (o->direction == DTK_TOKEN_DESC ? " desc," : " asc,");
    }
    out += "]";
    if (!s.into_name.empty()) out += " into " + s.into_name.str();
    return out;
}

class DtkParserTest : public rq_toolkit_db_test {
protected:
    void SetUp() override {
        rq_toolkit_db_test::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be tested here before the vocabulary is loaded.
        if (IsSkipped() || HasFatalFailure()) return;
        load_vocabulary();
    }
};

TEST_P(DtkParserTest, VocabularyComesFromTheDictionaryTable) {
    ASSERT_NE(dtk_default_columns(), nullptr);
    ASSERT_NE(dtk_default_tables(), nullptr);
    std::string tables;
    DTK_FOR_EACH(dtk_table_class, t, *dtk_default_tables()) { tables += t->name.str() + " "; }
    // Both the order and the trailing blank count, since the loop adds a space after each name.
    EXPECT_EQ(tables, "patient study series image ");
    // The empty text is enough because only the lookups are used; parse_statement is not called.
    dtk_parser_class p("");
    rq_log_capture log;
    // Lookups ignore case: the upper case name finds the column, and "Series" below finds the
    // table stored as "series". The search must match the whole name, so "patients" does not find
    // "patient".
    dtk_column_class* c = p.search_for_column("STUDY_UID");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->table_name.str(), "study");
    EXPECT_TRUE(c->vr == "ui");
    EXPECT_EQ(c->tag, 0x0020000D);
    EXPECT_EQ(p.search_for_column("bogus"), nullptr);
    EXPECT_EQ(p.search_for_table("Series")->name.str(), "series");
    EXPECT_EQ(p.search_for_table("patients"), nullptr);
    EXPECT_TRUE(log.contains("dtk_parser_class::search_for_column: did not find column \"bogus\""));
    EXPECT_TRUE(log.contains("dtk_parse_class::search_for_table: did not find table \"patients\""));
}

TEST_P(DtkParserTest, AcceptedStatementsAndTheirTrees) {
    // 2024-03-01 12:00 UTC: seven days back crosses the leap day.
    port::fake_clock clock(1709294400000LL);
    // Must be in place before the parser runs, because today and yesterday are already turned into
    // dates in the tree it returns. With this clock today is 20240301 and yesterday is 20240229.
    port::clock_override use(&clock);
    struct parse_case {
        const char* text;
        const char* tree;
    };
    // Going back 7 days from 20240301 passes 29 February and lands on 20240223. An empty select
    // list and a missing from are both accepted, tables keep the order in which they were written,
    // and an order item without a direction is ascending.
    const parse_case cases[] = {
        {"SELECT Patient_ID FROM Patient", "q261 sel[patient_id,] from[patient,] where[] order[]"},
        {"select from patient", "q261 sel[] from[patient,] where[] order[]"},
        {"select patient_id", "q261 sel[patient_id,] from[] where[] order[]"},
        {"select distinct patient_id, study_uid, series_uid, modality from series, study, patient "
         "where study_uid = '1.2.3'",
         "q267 sel[patient_id,study_uid,series_uid,modality,] from[series,study,patient,] where[study_uid=1.2.3,] "
         "order[]"},
        {"select patient_id from patient where patient_name like 'SMITH*'",
         "q261 sel[patient_id,] from[patient,] where[patient_name=SMITH*,] order[]"},
        {"select study_uid from study where study_date between today - 7 and today",
         "q261 sel[study_uid,] from[study,] where[study_date=20240223-20240301,] order[]"},
        {"select study_uid from study where study_date >= yesterday and study_time <= '1200'",
         "q261 sel[study_uid,] from[study,] where[study_date=20240229-,study_time=-1200,] order[]"},
        {"select study_uid from study where study_date = today + 1",
         "q261 sel[study_uid,] from[study,] where[study_date=20240302,] order[]"},
        {"select unique patient_name, study_date from study order by patient_name desc, study_date into t1",
         "q274 sel[patient_name,study_date,] from[study,] where[] order[patient_name desc,study_date asc,] into t1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        dtk_parser_class p(c.text);
        norva_ref_ptr<dtk_select_stmt_class> s = p.parse_statement();
        // Fatal, since describe dereferences the statement on the next line.
        ASSERT_TRUE(s);
        EXPECT_EQ(describe(*s), c.tree);
    }
}

TEST_P(DtkParserTest, RefusedStatementsNeverLoseTheirConditions) {
    struct refuse_case {
        const char* text;
        const char* log;
    };
    // Each text must be refused as a whole; running just the part that was understood would drop a
    // condition and match too many rows. With "or", for example, the first condition parses and
    // the rest is left over, which is an error. A newline is a token of its own, so a where on the
    // second line is left over too. Unquoted 20240101 is a number token and not a value, and >=
    // needs a date or time column.
    const refuse_case cases[] = {
        {"patient_id from patient", "does not begin with select"},
        {"select patient_id, bogus, patient_name from patient", "did not find column \"bogus\""},
        {"select patient_id from patients", "did not find table \"patients\""},
        {"select patient_id from patient where bogus = 'x'", "did not find column \"bogus\""},
        {"select patient_id from patient\nwhere patient_id = '1'", "unexpected text after the statement"},
        {"select\npatient_id from patient", "unexpected text after the statement"},
        {"select patient_id from patient where patient_name >= 'A'", "no date or time"},
        {"select patient_id from study where study_date = 20240101", "condition without a value"},
        {"select patient_id from study where study_date between '1' '2'", "condition without a value"},
        {"select patient_id from study where study_date = today -", "condition without a value"},
        {"select patient_id from study where study_date < '2024'", "without a known operator"},
        {"select patient_id from patient where patient_id = 'A' or patient_id = 'B'",
         "unexpected text after the statement"},
        {"select patient_id from patient where patient_id = 'A' and", "missing column in a condition"},
        {"select patient_name from patient order by patient_id", "order by a column that is not selected"},
        {"select patient_name from patient order patient_name", "order without by"},
        {"select patient_name from patient into", "into without a name"},
        {"select patient_name from patient where patient_name = 'A", "condition without a value"},
        {"select patient_name from patient 'A", "string not closed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A new capture for each case, so a message logged by an earlier statement cannot satisfy
        // this one.
        rq_log_capture log;
        dtk_parser_class p(c.text);
        EXPECT_FALSE(p.parse_statement());
        EXPECT_TRUE(log.contains(c.log)) << log.text();
    }
}

// The vocabulary is read from a database table, so every parser test runs once on each driver.
INSTANTIATE_TEST_SUITE_P(Drivers, DtkParserTest, ::testing::Values("sqlite", "pg"));

}  // namespace
