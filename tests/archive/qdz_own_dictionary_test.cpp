// Dictionaries other than the seeded one. The list loads once per process,
// so each case runs in a fresh process of its own.
#include <gtest/gtest.h>

#include "base/odbc_stmt.h"
#include "dicom/toolkit/dtk_ddo.h"
#include "platform/qeb_dialect.h"
#include "tests/archive/archive_fixture.h"

namespace {

// Changes or replaces the dictionary rows, loads the attribute list from them, and checks which
// attributes result and which statements are built. Some cases edit the table and load it through
// qdz_initialize_attribute_list, others pass an array of rows straight to load_attribute_rows with
// a chosen database type. The list, the qdz_well_known references and the table role names belong
// to the process, so the rows must be in place before the load and no case can share a process
// with another. Cases that work on the database loop over these drivers themselves.
const char* const kDrivers[] = {"sqlite", "pg"};

// Counts lines and not occurrences, so a line that holds the text twice counts once. An expected
// count of 1 also proves that a message is not repeated, which a plain search of the log would not
// show.
int count_lines(const rq_log_capture& log, const std::string& text) {
    int n = 0;
    for (const std::string& line : log.lines())
        if (line.find(text) != std::string::npos) ++n;
    return n;
}

// The values are pasted into the statement as they stand, so callers write them as SQL, with
// quotes and NULL, and give all eleven in the order of the columns.
std::string row(const std::string& values) {
    return "insert into qdz_data_dictionary (attribute_class, attribute_name, attribute_type, attribute_length, "
           "database_table, database_column, db_query_constraint, db_constraint_seperator, dicom_tag, dicom_vr, "
           "dicom_creator) values (" +
           values + ")";
}

TEST(QdzOwnDictionary, BadRowsAreSkippedWithALineEachAndConflictsAreReported) {
    for (const char* driver : kDrivers) {
        rq_in_own_process(driver, [](norva_database_class& db) {
            // Three of the nine rows are accepted: lower_long, zz_elsewhere and the alt row. The
            // last two of these only cause conflict messages. Refused are the duplicate, the
            // unknown type, the two with a NULL class or type, and the two whose table or column
            // is not a plain name.
            const char* extra[] = {
                "'Study', 'STUDY_UID', 'STRING', 64, 'dare_study', 'other_column', 'T', '', 0, '', ''",
                "'study', 'int_row', 'INTEGER', 4, 'dare_study', 'int_row', 'T', '', 0, '', ''",
                "'study', 'lower_long', 'long', 1, 'dare_study', 'lower_long', 'T', '', 0, '', ''",
                "'study', 'zz_elsewhere', 'STRING', 8, 'dare_study_location', 'zz', 'F', '', 0, '', ''",
                "'alt', 'x', 'LONG', 1, 'study', 'x', 'F', '', 0, '', ''",
                "NULL, 'no_class', 'STRING', 8, 'dare_study', 'c', 'F', '', 0, '', ''",
                "'study', 'no_type', NULL, 8, 'dare_study', 'c', 'F', '', 0, '', ''",
                "'study', 'bad_table', 'STRING', 8, 'dare_study; drop table qeb_ini', 'c', 'F', '', 0, '', ''",
                "'study', 'bad_column', 'STRING', 8, 'dare_study', 'a b', 'F', '', 0, '', ''",
            };
            for (const char* values : extra) ASSERT_EQ(rq_run_sql(db, row(values)), 0) << values;
            // Takes away a row that qdz_well_known refers to, so that the load has to cope with a
            // missing one.
            ASSERT_EQ(rq_run_sql(db, "delete from qdz_data_dictionary where attribute_class = 'series' and "
                                     "attribute_name = 'station_name'"),
                      0);
            // Counted after the inserts and the delete but before the load, so the expected total
            // does not depend on how many rows the seed has.
            odbc_stmt_class count(db.get_dbc());
            int rows = 0;
            ASSERT_EQ(count.execute("select count(*) from qdz_data_dictionary"), 0);
            ASSERT_EQ(count.bind(1, &rows), 0);
            ASSERT_EQ(count.fetch(), 0);
            count.close();

            rq_log_capture log;
            ASSERT_EQ(qdz_initialize_attribute_list(&db), 0);
            const std::string load = "qdz_object_attribute_class::initialize_attribute_list";
            // Nine added rows: six are refused, the duplicate among them.
            EXPECT_EQ(qdz_max_attribute_ref() + 1, rows - 6);
            EXPECT_EQ(count_lines(log, load + ": found duplicate attribute ( Study, STUDY_UID ), ignoring second "
                                              "instance"),
                      1);
            // The first row wins: the column is still study_uid and not the other_column of the
            // duplicate, which was matched although its names are in upper case.
            EXPECT_STREQ(qdz_object_attribute_class("study", "study_uid").get_database_column(), "study_uid");
            EXPECT_EQ(count_lines(log, load + ": unsupported attribute type of \"INTEGER\""), 1);
            EXPECT_EQ(qdz_find_attribute_ref("study", "int_row"), -1);
            EXPECT_EQ(qdz_object_attribute_class("study", "lower_long").get_attribute_type(), QDZ_LONG);
            // The zz_elsewhere row puts a second table under the class study. This is reported
            // once, and the load still returns 0.
            EXPECT_EQ(count_lines(log, load + ": attribute_class \"study\" is split over multiple database "
                                              "tables...NOT supported"),
                      1);
            // The alt row brings in a table named "study" beside "dare_study". Only one can fill
            // the role, and the check below shows that "study" is the one kept.
            EXPECT_TRUE(rq_logged(log, 'E', load + ": found study_table name of \"study\" and \"dare_study\", only "
                                                   "one is supported"));
            EXPECT_STREQ(qdz_table_role_name(QDZ_ROLE_STUDY), "study");
            EXPECT_EQ(count_lines(log, "has no class, name or type, ignoring it"), 2);
            EXPECT_EQ(count_lines(log, ": unsupported database name \"dare_study; drop table qeb_ini.c\""), 1);
            EXPECT_EQ(count_lines(log, ": unsupported database name \"dare_study.a b\""), 1);
            EXPECT_EQ(qdz_find_attribute_ref("study", "bad_table"), -1);
            // A well-known attribute without a row gets -1, the same as an unknown name, while the
            // others of its class are still resolved.
            EXPECT_EQ(qdz_well_known::series.station_name, -1);
            EXPECT_GE(qdz_well_known::series.series_uid, 0);
        });
    }
}

TEST(QdzOwnDictionary, AFailedLoadLeavesTheListUnloadedAndIsTriedAgain) {
    for (const char* driver : kDrivers) {
        rq_in_own_process(driver, [](norva_database_class& db) {
            // Dropping the table makes the load fail at its query, before any attribute exists.
            ASSERT_EQ(rq_run_sql(db, "drop table qdz_data_dictionary"), 0);
            rq_log_capture log;
            EXPECT_EQ(qdz_initialize_attribute_list(&db), QDZ_DATABASE_FAILURE);
            EXPECT_EQ(qdz_max_attribute_ref(), -1);
            EXPECT_EQ(qdz_well_known::study.study_uid, -1);
            EXPECT_STREQ(qdz_table_role_name(QDZ_ROLE_STUDY), "");
            EXPECT_EQ(qdz_object_database_type(), QEB_DATABASE_TYPE_UNKNOWN);
            // With no list loaded, a class name matches no attributes, so the object is simply
            // empty.
            qdz_object_class object(qdz_classes_study);
            EXPECT_EQ(object.attribute_count(), 0);
            ASSERT_EQ(rq_test_reload_schema(db.get_dbc()), 0);
            // The same call succeeds once the table is back, so a failure must not mark the list
            // as loaded. Both drivers then report the ACCESS type.
            EXPECT_EQ(qdz_initialize_attribute_list(&db), 0);
            EXPECT_GE(qdz_well_known::study.study_uid, 0);
            EXPECT_EQ(qdz_object_database_type(), QEB_DATABASE_TYPE_ACCESS);
        });
    }
}

TEST(QdzOwnDictionary, RowsNamingMissingTablesOrColumnsFailOnlyTheStatementsThatTouchThem) {
    for (const char* driver : kDrivers) {
        rq_in_own_process(driver, [driver](norva_database_class& db) {
            // Neither this table nor the column in the next row exists in the database. The load
            // accepts both all the same, as it does not compare rows with the schema, and the
            // errors come only when a statement uses them.
            ASSERT_EQ(rq_run_sql(db, row("'ghost', 'ghost_ref', 'LONG', 1, 'ghost_table', 'ghost_ref', 'T', '', 0, "
                                         "'', ''")),
                      0);
            ASSERT_EQ(rq_run_sql(db, row("'series', 'zz_missing', 'STRING', 16, 'dare_series', 'no_such_column', "
                                         "'F', '', 0, '', ''")),
                      0);
            ASSERT_EQ(qdz_initialize_attribute_list(&db), 0);
            const char* const ghost[] = {"ghost", nullptr};
            rq_log_capture log;
            {
                // The query object supplies the constraints and the target receives the columns.
                // This query has no content, so the statement has no where clause. Each block
                // closes its statement before the next one starts.
                qdz_object_class query(ghost), target;
                odbc_stmt_class stmt(db.get_dbc());
                EXPECT_EQ(target.execute_and_bind_attribute_classes(stmt, query, ghost, nullptr),
                          QDZ_DATABASE_FAILURE);
                EXPECT_TRUE(log.contains("statement is \"select ghost_table.ghost_ref from ghost_table\""));
                EXPECT_TRUE(log.contains("ghost_table")) << log.text();
            }
            {
                // A select on a class names all of its columns, so one bad row makes every select
                // on series fail, whatever the query asks for.
                qdz_object_class query(qdz_classes_series), target;
                odbc_stmt_class stmt(db.get_dbc());
                EXPECT_EQ(target.execute_and_bind_attribute_classes(stmt, query, qdz_classes_series, nullptr),
                          QDZ_DATABASE_FAILURE);
                EXPECT_TRUE(log.contains("no_such_column"));
            }
            {
                qdz_object_class query(qdz_classes_study), target;
                query.set_attribute(qdz_well_known::study.study_ref, 12L);
                odbc_stmt_class stmt(db.get_dbc());
                ASSERT_EQ(target.execute_and_bind_attribute_classes(stmt, query, qdz_classes_study, nullptr), 0);
                // The execute has bound the columns to the values in target, so the fetch fills
                // target directly and nothing needs to be copied out.
                ASSERT_EQ(stmt.fetch(), 0);
                EXPECT_EQ(target.get_long_attribute(qdz_well_known::study.study_ref), 12);
            }
            const int32_t missing = qdz_find_attribute_ref("series", "zz_missing");
            qdz_object_class series;
            series.set_attribute(qdz_well_known::series.series_ref, 900L);
            series.set_attribute(qdz_well_known::series.study_ref, 12L);
            series.set_attribute(missing, "x");
            EXPECT_EQ(series.insert_database_table(&db, qdz_well_known::series.series_ref, "dare_series"),
                      QDZ_DATABASE_FAILURE);
            // Asks the database by driver and not through db, to show that the failed insert left
            // no row behind. The answer is text with a newline after each row.
            EXPECT_EQ(rq_schema_db_test::rq_outside_query(driver, "select count(*) from dare_series where "
                                                                  "series_ref = 900"),
                      "0\n");
            series.remove_attribute(missing);
            EXPECT_EQ(series.insert_database_table(&db, qdz_well_known::series.series_ref, "dare_series"), 0);
            qdz_object_class stored;
            // Stands for the record as it is now in the table. The updates below are given both
            // objects, and what differs between them is what has to be written.
            stored.copy(series);
            // stored has no value for this attribute, so the update has to write it, and it fails
            // on the missing column.
            series.set_attribute(missing, "y");
            int32_t changed = -1;
            EXPECT_EQ(series.update_database_table(&db, stored, qdz_well_known::series.series_ref, "dare_series",
                                                   &changed),
                      QDZ_DATABASE_FAILURE);
            series.set_attribute(qdz_well_known::series.modality, "MR");
            // With the bad attribute gone, modality is the only difference from stored, and so
            // changed ends at 1.
            series.remove_attribute(missing);
            EXPECT_EQ(series.update_database_table(&db, stored, qdz_well_known::series.series_ref, "dare_series",
                                                   &changed),
                      0);
            EXPECT_EQ(changed, 1);
            EXPECT_EQ(rq_schema_db_test::rq_outside_query(driver, "select modality from dare_series where "
                                                                  "series_ref = 900"),
                      "MR\n");
        });
    }
}

TEST(QdzOwnDictionary, OracleMarkersAreNumberedInOrder) {
    rq_in_own_process("sqlite", [](norva_database_class&) {
        // Nothing is executed here, only built, so a sqlite process will do for the Oracle form of
        // the text.
        const qdz_dictionary_row rows[] = {
            rq_dictionary_row("study", "study_ref", "LONG", 1, "dare_study", "study_ref"),
            rq_dictionary_row("study", "study_uid", "STRING", 64, "dare_study", "study_uid"),
            rq_dictionary_row("series", "series_uid", "STRING", 64, "dare_series", "series_uid"),
            rq_dictionary_row("series", "study_ref", "LONG", 1, "dare_series", "study_ref"),
        };
        ASSERT_EQ(qdz_object_attribute_class::load_attribute_rows(rows, 4, QEB_DATABASE_TYPE_ORACLE), 0);
        const char* const classes[] = {"study", "series", nullptr};
        qdz_object_class query(classes), target;
        query.set_attribute(qdz_well_known::series.series_uid, "1.2.3");
        query.set_attribute(qdz_well_known::study.study_ref, 12L);
        qdz_select_statement select;
        ASSERT_EQ(target.build_select(query, classes, nullptr, select), 0);
        // Columns and constraints come out by class and name, series before study, whatever the
        // order of the rows or the class list. The from list puts study first instead. Markers
        // count up in the order of the constraints, and the parameters must follow the same order,
        // or :1 would receive the study_ref.
        EXPECT_STREQ(select.text.text(),
                     "select dare_series.series_uid, dare_series.study_ref, dare_study.study_ref, "
                     "dare_study.study_uid from dare_study, dare_series where dare_study.study_ref = "
                     "dare_series.study_ref and dare_series.series_uid = :1 and dare_study.study_ref = :2");
        // Stops the case here if the count is wrong, as the lines below index the vector without a
        // check.
        ASSERT_EQ(select.parameters.size(), 2u);
        EXPECT_STREQ(select.parameters[0]->get_text(), "1.2.3");
        EXPECT_EQ(select.parameters[1]->get_long(), 12);
    });
}

TEST(QdzOwnDictionary, LocationDetailsWithAnAeAreJoinedThroughTheStudy) {
    rq_in_own_process("sqlite", [](norva_database_class&) {
        // There is no row for study_ref in sl_detail or study_location, yet the expected joins use
        // it. The join conditions therefore do not depend on the dictionary listing their columns.
        const qdz_dictionary_row rows[] = {
            rq_dictionary_row("ae", "ae_ref", "LONG", 1, "qeb_ae", "ae_ref"),
            rq_dictionary_row("sl_detail", "ae_ref", "LONG", 1, "dare_sl_detail", "ae_ref"),
            rq_dictionary_row("study", "study_ref", "LONG", 1, "dare_study", "study_ref"),
            rq_dictionary_row("study_location", "ae_ref", "LONG", 1, "dare_study_location", "ae_ref"),
            rq_dictionary_row("study", "number", "LONG", 1, "dare_study", "number", "F", "", 0x00200013, "cs"),
        };
        ASSERT_EQ(qdz_object_attribute_class::load_attribute_rows(rows, 5, QEB_DATABASE_TYPE_ACCESS), 0);
        // Neither case asks for study, but it is added because the other tables join through its
        // study_ref. In the first case study_location is added as well, since qeb_ae is reached
        // through its ae_ref and not through the one in sl_detail.
        struct {
            std::vector<const char*> classes;
            const char* from;
        } cases[] = {
            {{"sl_detail", "ae"},
             " from dare_study, dare_study_location, dare_sl_detail, qeb_ae where dare_study.study_ref = "
             "dare_study_location.study_ref and dare_study.study_ref = dare_sl_detail.study_ref and "
             "dare_study_location.ae_ref = qeb_ae.ae_ref"},
            {{"sl_detail", "study_location"},
             " from dare_study, dare_study_location, dare_sl_detail where dare_study.study_ref = "
             "dare_study_location.study_ref and dare_study.study_ref = dare_sl_detail.study_ref"},
        };
        for (auto& c : cases) {
            // Class lists end with a null pointer. It is added before data() is taken, because
            // push_back can move the storage.
            c.classes.push_back(nullptr);
            qdz_object_class query(c.classes.data()), target;
            qdz_select_statement select;
            ASSERT_EQ(target.build_select(query, c.classes.data(), nullptr, select), 0);
            const std::string text = select.text.text();
            // Compares from the from clause onwards, so the case does not depend on the selected
            // columns.
            EXPECT_EQ(text.substr(text.find(" from ")), c.from);
        }
        // A code without a creator is written also when it is 0.
        qdz_object_class o;
        // The suffix makes this an exact match for the long overload, although a literal zero
        // could also become a null text pointer.
        o.set_attribute_by_name("study", "number", 0L);
        dtk_ddo_class ddo;
        ASSERT_EQ(o.save_attribute_classes(ddo), 0);
        norva_string_class text;
        ASSERT_EQ(ddo.get_string(0x00200013, text), 0);
        EXPECT_STREQ(text.text(), "0");
    });
}

}  // namespace
