// Statements built from the dictionary, run on both databases.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "base/odbc_stmt.h"
#include "tests/archive/archive_fixture.h"

namespace {

// Checks the SQL that qdz_object_class builds from its attribute dictionary, and the rows that SQL
// reads and writes on a real database. A query object carries the constraining values, while a
// second object, usually called target, receives the fetched columns. build_select shows the
// statement text and its parameters; execute_and_bind_attribute_classes runs the same kind of
// statement and ties the target's attributes to the result, so each stmt.fetch() refills them. The
// insert and update tests write through an object and read the row back with outside_query.
// Expected column lists are derived from the dictionary, so they follow it when it grows.
class QdzSqlTest : public rq_archive_db_test {
protected:
    // Runs the select and collects one LONG attribute of every fetched row.
    std::vector<long> fetch_all(qdz_object_class& query, const char* const* classes, int32_t ref,
                                const char* extra = nullptr) {
        std::vector<long> out;
        odbc_stmt_class stmt(db_.get_dbc());
        // One object receives all rows: fetch refills the attributes bound here, so a value has to
        // be taken out before the next fetch.
        qdz_object_class target;
        // An ASSERT cannot stand here because it returns without a value and this function returns
        // a vector. A failed execute is recorded and the code carries on.
        EXPECT_EQ(target.execute_and_bind_attribute_classes(stmt, query, classes, extra), 0);
        while (stmt.fetch() == 0) out.push_back(target.get_long_attribute(ref));
        // The value tests pass no order by, so the database may return rows in any order; sorting
        // makes the result comparable with a fixed list.
        std::sort(out.begin(), out.end());
        return out;
    }

    // The columns of the classes in reference order, as the select lists them.
    static std::string columns_of(const char* const* classes) {
        std::string out;
        // Walking the references from 0 up to and including the maximum fixes the order, so the
        // order of names in classes has no influence on the result.
        for (int32_t r = 0; r <= qdz_max_attribute_ref(); ++r) {
            const qdz_object_attribute_class* d = qdz_attribute_definition(r);
            bool chosen = false;
            for (const char* const* c = classes; *c; ++c) chosen = chosen || std::string(*c) == d->get_attribute_class();
            // An attribute with an empty table name exists in the dictionary but has no column, so
            // it must not appear in a select list.
            if (!chosen || !d->get_database_table()[0]) continue;
            if (!out.empty()) out += ", ";
            out += std::string(d->get_database_table()) + "." + d->get_database_column();
        }
        return out;
    }

    // Adds patients 2 to 6 with one study each, 101 to 105, beside the fixture's study 12. The
    // names are chosen in near pairs: A_B and AXB differ only where an unescaped underscore would
    // match both, and DOEX shares just the DOE prefix with DOE^JANE. The doubled quote is SQL
    // notation, so the stored name is O'BRIEN1.
    void add_studies() {
        for (const char* sql : {
                 "insert into patient (patient_ref, patient_name) values (2, 'DOE^JANE')",
                 "insert into patient (patient_ref, patient_name) values (3, 'O''BRIEN1')",
                 "insert into patient (patient_ref, patient_name) values (4, 'A_B')",
                 "insert into patient (patient_ref, patient_name) values (5, 'AXB')",
                 "insert into patient (patient_ref, patient_name) values (6, 'DOEX')",
                 "insert into dare_study (study_ref, patient_ref, modality, study_date) values (101, 2, 'MR', '20240201')",
                 "insert into dare_study (study_ref, patient_ref, modality, study_date) values (102, 3, 'US', '20240301')",
                 "insert into dare_study (study_ref, patient_ref, modality, study_date) values (103, 4, 'CT', '20231231')",
                 "insert into dare_study (study_ref, patient_ref, modality, study_date) values (104, 5, 'MR', '20250101')",
                 "insert into dare_study (study_ref, patient_ref, modality, study_date) values (105, 6, 'XA', '20250101')",
             })
            ASSERT_EQ(run_sql(sql), 0) << sql;
    }
};

// Compares the whole statement first, then runs it. Both values must appear as question marks in
// the text, and the join condition has to precede them.
TEST_P(QdzSqlTest, StudyAndSeriesAreJoinedAndConstrainedByBoundValues) {
    // Class lists are plain arrays ended by a nullptr; readers such as columns_of stop at that
    // entry, so it must not be left out.
    const char* const classes[] = {"study", "series", nullptr};
    qdz_object_class query(classes), target;
    query.set_attribute(qdz_well_known::series.series_uid, "1.2.3");
    query.set_attribute(qdz_well_known::study.study_ref, 12L);
    qdz_select_statement select;
    ASSERT_EQ(target.build_select(query, classes, nullptr, select), 0);
    // The reversed order only tells the reader what to expect: columns_of sorts by reference, so
    // this list and classes give the same text.
    const char* const series_first[] = {"series", "study", nullptr};
    EXPECT_EQ(std::string(select.text.text()),
              "select " + columns_of(series_first) +
                  " from dare_study, dare_series where dare_study.study_ref = dare_series.study_ref and "
                  "dare_series.series_uid = ? and dare_study.study_ref = ?");
    // Shows that series columns really lead the list. If a study column came first, the left side
    // would be 0; otherwise the first dare_study sits two characters after the start of its comma
    // and blank.
    EXPECT_EQ(columns_of(series_first).find("dare_study"), columns_of(series_first).find(", dare_study.") + 2);

    odbc_stmt_class stmt(db_.get_dbc());
    ASSERT_EQ(target.execute_and_bind_attribute_classes(stmt, query, classes, nullptr), 0);
    ASSERT_EQ(stmt.fetch(), 0);
    EXPECT_EQ(target.get_long_attribute(qdz_well_known::series.series_ref), 21);
    EXPECT_STREQ(target.get_string_attribute(qdz_well_known::study.study_uid), "1.2.826.0.1.3680043.9.7410.12");
    EXPECT_STREQ(target.get_string_attribute(qdz_well_known::study.study_description), "DEMO CT");
    // NULL columns are absent.
    EXPECT_EQ(target.find_attribute(qdz_well_known::study.study_comments)->get_length(), -1);
    // A LONG without a value reads as -1, so a NULL group_ref cannot be mistaken for a stored 0.
    EXPECT_EQ(target.get_long_attribute(qdz_well_known::study.group_ref), -1);
    // 100 is the ODBC code for no more data, so the two constraints together select exactly one
    // row.
    EXPECT_EQ(stmt.fetch(), 100);
}

// Each case checks the same value three ways: the condition text, the bound parameters and the
// studies found. A pattern that looks right but matches the wrong rows therefore still fails.
TEST_P(QdzSqlTest, ValueConditionsBindEveryValue) {
    add_studies();
    const int32_t modality = qdz_well_known::study.modality, date = qdz_well_known::study.study_date,
                  name = qdz_well_known::patient.patient_name, ref = qdz_well_known::study.study_ref;
    struct {
        int32_t attribute;
        const char* value;
        // Compared to the end of the statement, including the blank that follows the closing
        // parenthesis of a list of alternatives.
        const char* condition;
        // The texts after translation: * becomes %, ? becomes _, and a literal underscore is
        // escaped, so A_* is bound as A\_% and finds 103 but not AXB. Without a wildcard the value
        // stays as it is and is compared with =. In \M* the leading backslash belongs to the value
        // and is doubled for the like, so no modality matches.
        std::vector<std::string> parameters;
        // The date limits are inclusive: 20240301- still finds study 102 of that very day. Blank
        // or empty alternatives drop out, so MR followed by a backslash searches for MR alone.
        std::vector<long> studies;
    } cases[] = {
        {modality, "CT\\MR", "(dare_study.modality = ? or dare_study.modality = ? ) ", {"CT", "MR"}, {12, 101, 103, 104}},
        {modality, "MR\\", "(dare_study.modality = ? ) ", {"MR"}, {101, 104}},
        {modality, "\\M*", "(dare_study.modality like ? escape '\\' ) ", {"\\\\M%"}, {}},
        {modality, "CT", "dare_study.modality = ?", {"CT"}, {12, 103}},
        {modality, " \\CT", "(dare_study.modality = ? ) ", {"CT"}, {12, 103}},
        {modality, "' or '1'='1", "dare_study.modality = ?", {"' or '1'='1"}, {}},
        {date, "20240101-20240215", "dare_study.study_date >= ? and dare_study.study_date <= ?",
         {"20240101", "20240215"}, {12, 101}},
        {date, "-20240115", "dare_study.study_date <= ?", {"20240115"}, {12, 103}},
        {date, "  -20240115", "dare_study.study_date <= ?", {"20240115"}, {12, 103}},
        {date, "20240301-", "dare_study.study_date >= ?", {"20240301"}, {102, 104, 105}},
        {date, "20231231", "dare_study.study_date = ?", {"20231231"}, {103}},
        {name, "DOE*", "patient.patient_name like ?", {"DOE%"}, {12, 101, 105}},
        {name, "O'BRIEN?", "patient.patient_name like ?", {"O'BRIEN_"}, {102}},
        {name, "A_*", "patient.patient_name like ? escape '\\'", {"A\\_%"}, {103}},
        {name, "A_B", "patient.patient_name = ?", {"A_B"}, {103}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        qdz_object_class query(qdz_classes_patient_study), target;
        query.set_attribute(c.attribute, c.value);
        query.set_attribute(ref, 0L);  // a LONG 0 never constrains
        qdz_select_statement select;
        ASSERT_EQ(target.build_select(query, qdz_classes_patient_study, nullptr, select), 0);
        const std::string text = select.text.text();
        // The join is written before any value condition, so whatever follows this text is the
        // condition under test.
        const std::string joined = " where patient.patient_ref = dare_study.patient_ref and ";
        ASSERT_NE(text.find(joined), std::string::npos) << text;
        EXPECT_EQ(text.substr(text.find(joined) + joined.size()), c.condition);
        // Values must not leak into the text. O'BRIEN? contains a question mark itself, yet the
        // statement may hold just the one placeholder.
        EXPECT_EQ(std::count(text.begin(), text.end(), '?'), static_cast<long>(select.parameters.size()));
        std::vector<std::string> bound;
        for (auto& p : select.parameters) bound.push_back(p->get_text());
        EXPECT_EQ(bound, c.parameters);
        // Runs the same query object again with a fresh target, which also shows that building the
        // statement left the query usable.
        EXPECT_EQ(fetch_all(query, qdz_classes_patient_study, ref), c.studies);
    }
}

// Two classes may have no key in common. Patient and object are linked only through study and
// series, so those tables have to enter the from clause although nobody asked for their columns;
// without them the result would be a cross product.
TEST_P(QdzSqlTest, RolesBetweenUsedRolesAreJoinedToo) {
    struct {
        // Left without a terminator here; the loop appends the nullptr before data() is handed on
        // as a class list.
        std::vector<const char*> classes;
        const char* from;
    } cases[] = {
        {{"patient", "object"},
         " from patient, dare_study, dare_series, dare_object where patient.patient_ref = dare_study.patient_ref and "
         "dare_study.study_ref = dare_series.study_ref and dare_series.series_ref = dare_object.series_ref"},
        {{"ae", "series"},
         " from dare_study, dare_study_location, qeb_ae, dare_series where dare_study.study_ref = "
         "dare_study_location.study_ref and dare_study_location.ae_ref = qeb_ae.ae_ref and dare_study.study_ref = "
         "dare_series.study_ref"},
        {{"object_detail"}, " from dare_object_detail"},
    };
    for (auto& c : cases) {
        c.classes.push_back(nullptr);
        qdz_object_class query(c.classes.data()), target;
        qdz_select_statement select;
        ASSERT_EQ(target.build_select(query, c.classes.data(), nullptr, select), 0);
        const std::string text = select.text.text();
        // Cuts off the select list and compares the rest to the end. For object_detail alone this
        // proves that neither a join nor a where is added.
        EXPECT_EQ(text.substr(text.find(" from ")), c.from);
        odbc_stmt_class stmt(db_.get_dbc());
        ASSERT_EQ(target.execute_and_bind_attribute_classes(stmt, query, c.classes.data(), nullptr), 0);
        EXPECT_EQ(stmt.fetch(), 0) << text;
    }
}

// Names the record classes without setting a value, so nothing but the joins limits the rows. A
// dictionary column that the tables lack would make the execute fail.
TEST_P(QdzSqlTest, EveryMappedColumnIsSelectable) {
    const char* const records[] = {"patient", "study", "study_location", "ae", "series", "object", "object_detail",
                                   nullptr};
    qdz_object_class query(records), target;
    odbc_stmt_class stmt(db_.get_dbc());
    ASSERT_EQ(target.execute_and_bind_attribute_classes(stmt, query, records, nullptr), 0);
    ASSERT_EQ(stmt.fetch(), 0);
    EXPECT_EQ(target.get_long_attribute(qdz_well_known::object_detail.rows), 512);
    EXPECT_STREQ(target.get_string_attribute(qdz_well_known::ae.ae_title), "DEMO_STATION");
    EXPECT_STREQ(target.get_string_attribute(qdz_well_known::study_location.volume_type), "C");
    EXPECT_EQ(stmt.fetch(), 100);
    const char* const items[] = {"qsl_display_workitem", nullptr};
    qdz_object_class worklist(items), rows;
    worklist.set_attribute_by_name("qsl_display_workitem", "ae_ref", 1L);
    odbc_stmt_class wl(db_.get_dbc());
    // The extra text is taken over literally behind an and, so it has to begin with a condition;
    // an order by may follow it. The unqualified ae_ref works because one table is selected.
    ASSERT_EQ(rows.execute_and_bind_attribute_classes(wl, worklist, items, "ae_ref is not null order by rank"), 0);
    ASSERT_EQ(wl.fetch(), 0);
    EXPECT_EQ(rows.get_long_attribute_by_name("qsl_display_workitem", "rank"), 1);
    EXPECT_STREQ(rows.get_string_attribute_by_name("qsl_display_workitem", "patient_name"), "DOE^JOHN");
    qdz_select_statement select;
    ASSERT_EQ(rows.build_select(worklist, items, "ae_ref is not null order by rank", select), 0);
    EXPECT_NE(std::string(select.text.text())
                  .find(" from norva_display_worklist where norva_display_worklist.ae_ref = ? and ae_ref is not "
                        "null order by rank"),
              std::string::npos);
}

TEST_P(QdzSqlTest, QueriesWithoutColumnsAndTablesWithoutNamesAreRefused) {
    // The dictionary knows this class but maps none of its attributes to a column, so there is
    // nothing to select.
    const char* const nowhere[] = {"qsl_source_destination", nullptr};
    qdz_object_class query(nowhere), target;
    rq_log_capture log;
    odbc_stmt_class stmt(db_.get_dbc());
    EXPECT_EQ(target.execute_and_bind_attribute_classes(stmt, query, nowhere, nullptr), QDZ_NOT_FOUND);
    EXPECT_TRUE(rq_logged(log, 'E', ": query does not include any known database columns"));
    qdz_object_class o;
    EXPECT_EQ(o.insert_database_table(&db_, 0, ""), QDZ_NO_TABLE_NAME);
    EXPECT_EQ(o.insert_database_table(&db_, 0, nullptr), QDZ_NO_TABLE_NAME);
    // The table name is valid this time, but the object holds no values, so no column is left to
    // insert.
    EXPECT_EQ(o.insert_database_table(&db_, 0, "dare_series"), QDZ_NOT_FOUND);
    EXPECT_TRUE(rq_logged(log, 'E', ": failed to find any columns to insert into"));
    // Starting from -1 makes the 0 below meaningful: the count is written even when the update is
    // refused.
    int32_t changed = -1;
    EXPECT_EQ(o.update_database_table(&db_, query, 0, "", &changed), QDZ_NO_TABLE_NAME);
    EXPECT_EQ(changed, 0);
    // Modality alone is not enough. The key series_ref has no value in this object, and an update
    // without it would have nothing to confine it to one row.
    o.set_attribute(qdz_well_known::series.modality, "MR");
    EXPECT_EQ(o.update_database_table(&db_, query, qdz_well_known::series.series_ref, "dare_series", &changed),
              QDZ_NOT_FOUND);
    EXPECT_TRUE(rq_logged(log, 'E', ": failed to find key attribute to constrain update"));
}

// One object goes through insert, an update that changes nothing and an update that does, with the
// stored row read from outside after each step.
TEST_P(QdzSqlTest, InsertsCutOverlongTextsAndUpdatesWriteOnlyChangedColumns) {
    // Sixteen characters more than the 64 the series description may have.
    const std::string eighty(80, 'D');
    qdz_object_class series;
    series.set_attribute(qdz_well_known::series.series_ref, 500L);
    series.set_attribute(qdz_well_known::series.study_ref, 12L);
    series.set_attribute(qdz_well_known::series.series_uid, "1.2.5");
    series.set_attribute(qdz_well_known::series.series_description, eighty.c_str());
    series.set_attribute(qdz_well_known::series.modality, "O'MR");
    series.set_attribute(qdz_well_known::series.date_time_modified, 100L);
    // Belongs to another table and must be passed over by the insert instead of causing a failure.
    series.set_attribute(qdz_well_known::study.study_uid, "not in this table");
    rq_log_capture log;
    // The upper case name still finds the attributes mapped to dare_series, so table names are
    // matched without regard to letter case.
    ASSERT_EQ(series.insert_database_table(&db_, qdz_well_known::series.series_ref, "DARE_SERIES"), 0);
    EXPECT_TRUE(log.contains(": truncating \"" + eighty + "\" to max size of 64"));
    // The object itself is shortened along with the row, so it agrees afterwards with what was
    // stored.
    EXPECT_EQ(std::string(series.get_string_attribute(qdz_well_known::series.series_description)), eighty.substr(0, 64));
    EXPECT_EQ(outside_query("select series_description, modality, date_time_modified from dare_series where "
                            "series_ref = 500"),
              eighty.substr(0, 64) + "|O'MR|100\n");

    // The stored state as a select reads it.
    qdz_object_class query(qdz_classes_series), stored;
    // Update compares against this object to find the changed columns, so it has to be filled from
    // the database first. Its values outlast the closing of the statement.
    query.set_attribute(qdz_well_known::series.series_ref, 500L);
    odbc_stmt_class stmt(db_.get_dbc());
    ASSERT_EQ(stored.execute_and_bind_attribute_classes(stmt, query, qdz_classes_series, nullptr), 0);
    ASSERT_EQ(stmt.fetch(), 0);
    stmt.close();

    int32_t changed = -1;
    // Neither change counts: o'mr differs from O'MR in letter case only, and a new modification
    // time alone is no reason to write. The row therefore keeps 100 as its time.
    series.set_attribute(qdz_well_known::series.modality, "o'mr");
    series.set_attribute(qdz_well_known::series.date_time_modified, 200L);
    log.clear();
    ASSERT_EQ(series.update_database_table(&db_, stored, qdz_well_known::series.series_ref, "dare_series", &changed),
              0);
    EXPECT_EQ(changed, 0);
    EXPECT_TRUE(log.contains(": no attributes need to be updated"));
    EXPECT_FALSE(log.contains("update dare_series"));
    EXPECT_EQ(outside_query("select modality, date_time_modified from dare_series where series_ref = 500"),
              "O'MR|100\n");

    series.set_attribute(qdz_well_known::series.station_name, "CT-2");
    ASSERT_EQ(series.update_database_table(&db_, stored, qdz_well_known::series.series_ref, "dare_series", &changed),
              0);
    // The station name counts; the time of change is written along; the
    // modality differs in letter case only and stays.
    EXPECT_EQ(changed, 1);
    EXPECT_TRUE(log.contains("statement is") == false);
    EXPECT_EQ(outside_query("select modality, station_name, date_time_modified, series_uid from dare_series where "
                            "series_ref = 500"),
              "O'MR|CT-2|200|1.2.5\n");
    // The fixture's series and number 500: the updates changed the row in place and added none.
    EXPECT_EQ(outside_query("select count(*) from dare_series"), "2\n");
}

// The fetched column is wider than the dictionary says, and the table name is replaced by a
// mapping. Both must hold for reading and for writing.
TEST_P(QdzSqlTest, MappingsRedirectTablesAndOverlongFetchesStayInTheirBuffers) {
    // A kept test database may still hold the table of an earlier run.
    ASSERT_EQ(run_sql("drop table if exists series_wide"), 0);
    ASSERT_EQ(run_sql("create table series_wide (series_ref integer, study_ref integer, series_uid varchar(64), "
                      "series_description varchar(200))"),
              0);
    const std::string hundred(100, 'w');
    ASSERT_EQ(run_sql("insert into series_wide (series_ref, study_ref, series_uid, series_description) values (7, 12, "
                      "'1.2.7', '" + hundred + "')"),
              0);
    const char* const classes[] = {"series", nullptr};
    // Built without classes, since series_wide has only four columns and a full series select
    // would ask for missing ones. The attributes set below choose the columns instead.
    qdz_object_class query, target;
    query.set_attribute(qdz_well_known::series.series_ref, 7L);
    // An empty text asks for the column without constraining it; the row is found although its uid
    // is 1.2.7.
    query.set_attribute(qdz_well_known::series.series_uid, "");
    query.set_attribute(qdz_well_known::series.series_description, "");
    // The mapping is set on the target because that object builds the statement; the query keeps
    // using the dictionary's names.
    ASSERT_EQ(target.set_database_table_name_mapping("dare_series", "series_wide"), 0);
    odbc_stmt_class stmt(db_.get_dbc());
    ASSERT_EQ(target.execute_and_bind_attribute_classes(stmt, query, classes, nullptr), 0);
    ASSERT_EQ(stmt.fetch(), 0);
    qdz_object_attribute_instance_class* d = target.find_attribute(qdz_well_known::series.series_description);
    // 100 characters are stored, 64 arrive, and the length reports the shortened text rather than
    // the stored one.
    EXPECT_EQ(d->get_length(), 64);
    EXPECT_EQ(std::string(d->get_text()), hundred.substr(0, 64));
    EXPECT_STREQ(target.get_string_attribute(qdz_well_known::series.series_uid), "1.2.7");
    EXPECT_EQ(stmt.fetch(), 100);
    stmt.close();

    qdz_object_class row;
    // The copy takes the mapping along with the values: the insert below names dare_series, but
    // the row lands in series_wide.
    row.copy(target);
    row.set_attribute(qdz_well_known::series.series_ref, 8L);
    ASSERT_EQ(row.insert_database_table(&db_, 0, "dare_series"), 0);
    EXPECT_EQ(outside_query("select series_uid from series_wide where series_ref = 8"), "1.2.7\n");
    EXPECT_EQ(outside_query("select count(*) from dare_series where series_ref = 8"), "0\n");
}

// A wide column makes blocks of few rows; every row still arrives whole, and
// a node's copy of a row keeps each text at its own length, not the column's.
TEST_P(QdzSqlTest, SelectsOverManyBlocksReadEveryRowWhole) {
    const int total = 130;
    // Computes the text from the row number, so it can be rebuilt at reading time. Row 5 gives 5 %
    // 4 = 1, hence 19999 times the letter f; row 8 gives NULL.
    auto document = [](int i) -> std::string {
        if (i % 4 == 0) return "";  // NULL
        const size_t lengths[] = {1, 19999, 20000, 300};
        return std::string(lengths[i % 4], static_cast<char>('a' + i % 26));
    };
    ASSERT_EQ(run_sql("begin"), 0);
    for (int i = 0; i < total; ++i) {
        const std::string d = document(i);
        // Adding 5000 lets a fetched object_ref be turned back into i. The rotation separates NULL
        // from zero: row 8 stores 8 % 8 = 0, while row 9 stores NULL and must read as -1.
        ASSERT_EQ(run_sql("insert into dare_object (object_ref, series_ref, study_ref, sop_instance_uid, "
                          "image_document, norva_rotation) values (" + std::to_string(5000 + i) + ", 21, 12, '1.2.9." +
                          std::to_string(i) + "', " + (d.empty() ? "null" : "'" + d + "'") + ", " +
                          (i % 3 == 0 ? "null" : std::to_string(i % 8)) + ")"),
                  0);
    }
    ASSERT_EQ(run_sql("commit"), 0);
    const char* const classes[] = {"object", nullptr};
    const int32_t doc = qdz_well_known::object.image_document, ref = qdz_well_known::object.object_ref;
    qdz_object_class query(classes), row;
    query.set_attribute(qdz_well_known::object.series_ref, 21L);
    odbc_stmt_class stmt(db_.get_dbc());
    // Series 21 may hold objects of the fixture as well; the extra condition keeps them out.
    ASSERT_EQ(row.execute_and_bind_attribute_classes(stmt, query, classes, "dare_object.object_ref >= 5000"), 0);
    // Rows are ticked off by number because the select has no order by and promises no sequence.
    std::vector<bool> seen(total);
    while (stmt.fetch() == 0) {
        const int i = static_cast<int>(row.get_long_attribute(ref)) - 5000;
        // Has to stop the test before i is used as an index into seen.
        ASSERT_TRUE(i >= 0 && i < total) << i;
        SCOPED_TRACE(i);
        seen[i] = true;
        EXPECT_EQ(std::string(row.get_string_attribute(qdz_well_known::object.sop_instance_uid)),
                  "1.2.9." + std::to_string(i));
        EXPECT_EQ(row.get_long_attribute(qdz_well_known::object.norva_rotation), i % 3 == 0 ? -1 : i % 8);
        const std::string d = document(i);
        EXPECT_EQ(row.find_attribute(doc)->is_present(), !d.empty());
        EXPECT_EQ(std::string(row.get_string_attribute(doc)), d);
        // A fresh object for each row, so nothing from an earlier row can hide an attribute that
        // was not copied.
        qdz_object_class node;
        node.copy(row);
        if (d.empty()) {
            EXPECT_EQ(node.has_attribute(doc), QDZ_NOT_FOUND);
        } else {
            EXPECT_EQ(std::string(node.get_string_attribute(doc)), d);
            // Text length plus the terminator: a row with 300 characters needs 301 bytes, however
            // wide the column is.
            EXPECT_EQ(node.find_attribute(doc)->get_size(), static_cast<int32_t>(d.size() + 1));
        }
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), total);
}

// Runs each TEST_P above once per name; the fixture base receives the name as the test parameter.
INSTANTIATE_TEST_SUITE_P(Databases, QdzSqlTest, ::testing::Values("sqlite", "pg"));

}  // namespace
