// A test on one of the run's databases with the schema freshly loaded and
// the toolkit's process-wide caches empty. The schema lock is held for the
// whole test: other processes reload or change the same tables.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/norva_database.h"
#include "tests/support/test_database.h"

class rq_toolkit_db_test : public rq_test_db_fixture {
protected:
    void SetUp() override;
    void TearDown() override;
    // The query language's vocabulary from dtk_dictionary.
    void load_vocabulary();
    // Loads the vocabulary, the devices and the UIDs into the process's caches
    // and lets other processes at the tables again: the test then reads no
    // table.
    void warm_caches_and_unlock();
    // Runs one statement on the test's database; 0 on success.
    int run_sql(const std::string& sql);

    qsl_database_handle_class handle_{&db_, 0};
    std::unique_ptr<rq_test_schema_lock> lock_;
};
