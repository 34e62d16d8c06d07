// Object store tests: the schema freshly loaded and the seeded dictionary
// loaded into this process (once; it is never reloaded). Tests of other
// dictionaries run in a process of their own (rq_in_own_process).
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "archive/qdz_attribute.h"
#include "archive/qdz_object.h"
#include "archive/qdz_status.h"
#include "platform/qeb_cache.h"
#include "tests/support/schema_fixture.h"

class rq_archive_db_test : public rq_schema_db_test {
protected:
    void SetUp() override {
        rq_schema_db_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_EQ(qdz_initialize_attribute_list(&db_), 0);
        ASSERT_GE(qdz_max_attribute_ref(), 0);
    }
};

// Tests of cached archive tables on a database fixture: every cache of the
// process forgotten at the start and after each change made by hand.
template <class Base>
class rq_cached_tables_test : public Base {
protected:
    void SetUp() override {
        Base::SetUp();
        if (this->IsSkipped() || this->HasFatalFailure()) return;
        qeb_clear_domain_local_cache();
    }
    void sql(const std::string& text) {
        ASSERT_EQ(this->run_sql(text), 0) << text;
        qeb_clear_domain_local_cache();
    }
};

inline int32_t rq_ref(const char* cls, const char* name) {
    int32_t ref = qdz_find_attribute_ref(cls, name);
    EXPECT_GE(ref, 0) << cls << "." << name;
    return ref;
}

// Runs the body in a fresh run of this test program (a re-executed death
// test), connected to the driver's database with the schema lock held and the
// schema reloaded before and after; its failures fail the calling test.
inline void rq_in_own_process(const char* driver, const std::function<void(norva_database_class&)>& body) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    rq_test_source source;
    std::string why;
    if (!rq_test_find_source(driver, &source, &why)) {
        std::printf("skipped on %s: %s\n", driver, why.c_str());
        return;
    }
    EXPECT_EXIT(
        {
            norva_database_class db;
            db.set_data_source(source.dsn.c_str());
            db.set_user(source.user.c_str());
            db.set_password(source.password.c_str());
            bool ok = db.connect() == 0;
            EXPECT_TRUE(ok);
            if (ok) {
                rq_test_schema_lock lock;
                EXPECT_EQ(rq_test_reload_schema(db.get_dbc()), 0);
                body(db);
                EXPECT_EQ(rq_test_reload_schema(db.get_dbc()), 0);
                db.disconnect();
            }
            std::fflush(nullptr);
            std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "")
        << "on " << driver;
}

inline int rq_run_sql(norva_database_class& db, const std::string& sql) {
    odbc_stmt_class s(db.get_dbc());
    return s.execute(sql.c_str());
}

// A dictionary row built in memory.
inline qdz_dictionary_row rq_dictionary_row(const char* cls, const char* name, const char* type, int32_t length,
                                            const char* table, const char* column, const char* constrain = "T",
                                            const char* separator = "", uint32_t tag = 0, const char* vr = "",
                                            const char* creator = "") {
    qdz_dictionary_row r;
    std::memset(&r, 0, sizeof r);
    std::snprintf(r.attribute_class, sizeof r.attribute_class, "%s", cls);
    std::snprintf(r.attribute_name, sizeof r.attribute_name, "%s", name);
    std::snprintf(r.attribute_type, sizeof r.attribute_type, "%s", type);
    r.attribute_length = length;
    r.message_index = -1;
    std::snprintf(r.database_table, sizeof r.database_table, "%s", table);
    std::snprintf(r.database_column, sizeof r.database_column, "%s", column);
    std::snprintf(r.query_constraint, sizeof r.query_constraint, "%s", constrain);
    std::snprintf(r.constraint_separator, sizeof r.constraint_separator, "%s", separator);
    r.dicom_tag = static_cast<int32_t>(tag);
    std::snprintf(r.dicom_vr, sizeof r.dicom_vr, "%s", vr);
    std::snprintf(r.dicom_creator, sizeof r.dicom_creator, "%s", creator);
    return r;
}
