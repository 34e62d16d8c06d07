/*
 * Gives each test a freshly loaded schema and empty process-wide caches. The lock is taken before
 * the reload and, unless the test gave it up early, released only after the base fixture's
 * teardown. The caches are emptied at both ends, so no test sees entries from another's tables.
 */
#include "tests/dicom/support/toolkit_fixture.h"

#include "base/odbc_stmt.h"
#include "dicom/toolkit/dtk_device.h"
#include "dicom/toolkit/dtk_query_parser.h"

void rq_toolkit_db_test::SetUp() {
    rq_test_db_fixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    lock_.reset(new rq_test_schema_lock);
    ASSERT_EQ(rq_test_reload_schema(db_.get_dbc()), 0);
    dtk_forget_device_caches();
    dtk_forget_default_vocabulary();
}

void rq_toolkit_db_test::TearDown() {
    dtk_forget_device_caches();
    dtk_forget_default_vocabulary();
    rq_test_db_fixture::TearDown();
    lock_.reset();
}

void rq_toolkit_db_test::load_vocabulary() {
    ASSERT_EQ(dtk_load_default_columns(&db_), 0);
    ASSERT_EQ(dtk_load_default_tables(&db_), 0);
}

int rq_toolkit_db_test::run_sql(const std::string& sql) {
    odbc_stmt_class s(db_.get_dbc());
    return s.execute(sql.c_str());
}

void rq_toolkit_db_test::warm_caches_and_unlock() {
    load_vocabulary();
    // The callback does nothing; the walk is made for the device cache it fills.
    ASSERT_EQ(dtk_for_each_device_service(&handle_, "DEMO_STATION", [](const dtk_service_record&) {}), 0);
    // Room for the 64 characters a UID may have and the closing zero.
    char uid[65];
    ASSERT_EQ(dtk_get_uid_value(&handle_, "VERIFICATION", uid, sizeof uid), 0);
    lock_.reset();
}
