// The study, series, object and job records on both databases: the seeded
// archive (study 12 of patient 1, series 21, object 31), the site's AEs,
// services, queues and signal receivers written by hand, the station named
// "station-7" and the test extension library in its folder.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "archive/dare_series.h"
#include "archive/dare_study.h"
#include "archive/qdz_attribute.h"
#include "platform/qeb_dialect.h"
#include "port/sys/modules.h"
#include "tests/archive/archive_rows.h"
#include "tests/archive/extension_env.h"
#include "tests/platform/signal_fixture.h"
#include "tests/support/log_capture.h"

namespace study_records {

namespace wk = qdz_well_known;

inline std::string n(long v) { return std::to_string(v); }

class StudyRecordsTest : public rq_signal_db_test {
protected:
    void SetUp() override {
        // Loaded before the database driver and kept, as the extension
        // tests do.
        env_.reset(new extension_env);
        port::win::LoadLibrary((env_->folder_ + "/" + DLL_NAME).c_str());
        rq_signal_db_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_EQ(qdz_initialize_attribute_list(&db_), 0);
        dare_forget_ortho_implant_setting();
        dare_study_site().raw_mode = 0;
    }
    void TearDown() override {
        rq_signal_db_test::TearDown();
        env_.reset();
    }

    void ae(int ref, const std::string& title) {
        sql("insert into qeb_ae (ae_ref, ae_title, parent_ae_ref) values (" + n(ref) + ", " + rq_sql_literal(title) +
            ", 0)");
    }
    // A service of the AE, run by a process of that title unless null.
    void process_service(int ref, int ae_ref, const char* type, const char* protocol, const char* process,
                         const std::string& host = "archive-host", int port = 104) {
        sql("insert into qeb_service (service_ref, ae_ref, type, protocol, host, port, connect_timeout, "
            "read_timeout) values (" + n(ref) + ", " + n(ae_ref) + ", '" + type + "', '" + protocol + "', '" + host +
            "', " + n(port) + ", 10, 30)");
        if (!process) return;
        sql("insert into qeb_process (process_ref, process_title) values (" + n(ref) + ", '" + process + "')");
        sql("insert into qeb_implements (process_ref, service_ref) values (" + n(ref) + ", " + n(ref) + ")");
    }
    void queue(int ref, const char* title, int service_ref) {
        sql("insert into qeb_queue (queue_ref, queue_title, alias, service_ref) values (" + n(ref) + ", '" + title +
            "', '', " + n(service_ref) + ")");
    }
    // The station (AE 1) sends from its "QDZ_SCU" queue 101 and holds study
    // 12 in its cache; "DEST" (AE 5) is a DICOM peer.
    void site() {
        process_service(11, 1, "PUBLIC", "QUEUE", "QDZ_SCU", "station-7");
        queue(101, "QDZ_SCU", 11);
        destination(5, "DEST");
    }
    void destination(int ae_ref, const std::string& title) {
        ae(ae_ref, title);
        process_service(ae_ref * 10 + 1, ae_ref, "PUBLIC", "DICOM", nullptr, "dest-host");
    }
    // The jobs as "type|destination|object_type|object_ref|status|queue_ref" lines by job_ref.
    std::string jobs() {
        return outside_query("select type, destination, object_type, object_ref, status, queue_ref from qeb_job "
                             "order by job_ref");
    }
    std::string count(const std::string& table, const std::string& where = "") {
        return outside_query("select count(*) from " + table + (where.empty() ? "" : " where " + where));
    }

    std::unique_ptr<extension_env> env_;
    rq_archive_rows rows{[this](const std::string& s) {
        int rc = run_sql(s);
        forget_caches();
        return rc;
    }};
};

}  // namespace study_records
