// The statements a stretch of a test runs, as the database itself saw them:
// on PostgreSQL the server's log with log_statement set for the test's
// connection, on SQLite the trace file the driver writes for the traced
// source of the same database file. The code under test runs on database().
#pragma once
#include <gtest/gtest.h>
#include <strings.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/odbc_stmt.h"
#include "tests/support/test_database.h"

class rq_statement_log {
public:
    // driver: "sqlite" or "pg"; db: the test's connection to it.
    rq_statement_log(const std::string& driver, norva_database_class& db) : pg_(driver == "pg"), db_(&db) {
        if (pg_) {
            const char* tmp = std::getenv("RQ_TEST_TMP");
            file_ = std::string(tmp ? tmp : "/tmp") + "/pg/main/server.log";
            odbc_stmt_class set(db.get_dbc());
            EXPECT_EQ(set.execute("set log_statement = 'all'"), 0);
            odbc_stmt_class pid(db.get_dbc());
            int value = 0;
            EXPECT_EQ(pid.execute("select pg_backend_pid()"), 0);
            EXPECT_EQ(pid.bind(1, &value), 0);
            EXPECT_EQ(pid.fetch(), 0);
            pid.close();
            marker_ = " [" + std::to_string(value) + "] LOG:  ";
        } else {
            rq_test_source source;
            std::string why;
            EXPECT_TRUE(rq_test_find_source("sqlite_trace", &source, &why)) << why;
            traced_.set_data_source(source.dsn.c_str());
            traced_.set_user(source.user.c_str());
            traced_.set_password(source.password.c_str());
            EXPECT_EQ(traced_.connect(), 0);
            db_ = &traced_;
            file_ = rq_test_sqlite_trace_file();
        }
        start();
    }
    ~rq_statement_log() {
        if (pg_) {
            odbc_stmt_class reset(db_->get_dbc());
            reset.execute("reset log_statement");
        } else {
            traced_.disconnect();
        }
    }
    rq_statement_log(const rq_statement_log&) = delete;
    rq_statement_log& operator=(const rq_statement_log&) = delete;

    norva_database_class* database() { return db_; }

    // Counting starts here.
    void start() { offset_ = size(); }

    // Each statement's text since start(), on one line.
    std::vector<std::string> statements() {
        std::ifstream in(file_, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(offset_));
        std::vector<std::string> out;
        std::string line, pending;
        while (std::getline(in, line)) {
            if (pg_) {
                // "LOG:  statement: ..." or, prepared, "LOG:  execute <name>: ...".
                const size_t at = line.find(marker_);
                if (at == std::string::npos) continue;
                std::string rest = line.substr(at + marker_.size());
                if (rest.compare(0, 11, "statement: ") == 0) {
                    out.push_back(rest.substr(11));
                } else if (rest.compare(0, 8, "execute ") == 0) {
                    const size_t colon = rest.find(": ");
                    if (colon != std::string::npos) out.push_back(rest.substr(colon + 2));
                }
            } else if (line.compare(0, 8, "-- took ") == 0) {
                if (!pending.empty()) out.push_back(pending);
                pending.clear();
            } else if (line.compare(0, 3, "-- ") == 0) {
                pending.clear();
            } else {
                pending += pending.empty() ? line : " " + line;
            }
        }
        return out;
    }

    // The statements since start() that begin with the words (case ignored).
    std::vector<std::string> beginning(const std::string& words) {
        std::vector<std::string> out;
        for (const std::string& s : statements())
            if (strncasecmp(s.c_str(), words.c_str(), words.size()) == 0) out.push_back(s);
        return out;
    }

private:
    std::streamoff size() {
        std::ifstream in(file_, std::ios::binary | std::ios::ate);
        return in ? static_cast<std::streamoff>(in.tellg()) : 0;
    }

    bool pg_;
    norva_database_class* db_;
    norva_database_class traced_;
    std::string file_;
    std::string marker_;
    std::streamoff offset_ = 0;
};
