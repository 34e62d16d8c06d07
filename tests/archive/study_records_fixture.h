// The study, series, object and job records and the qsl calls on both
// databases: the seeded archive (study 12 of patient 1, series 21, object
// 31), the site's AEs, services, queues and signal receivers written by
// hand and the station named "station-7"; the records' own tests also have
// the test extension library in its folder. A scripted HIS on loopback.
#pragma once
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "archive/dare_series.h"
#include "archive/dare_study.h"
#include "archive/qdz_attribute.h"
#include "dicom/toolkit/dtk_device.h"
#include "platform/qeb_dialect.h"
#include "port/sys/modules.h"
#include "tests/archive/archive_rows.h"
#include "tests/archive/extension_env.h"
#include "tests/platform/signal_fixture.h"
#include "tests/support/dicom_peer.h"
#include "tests/support/log_capture.h"

namespace study_records {

namespace wk = qdz_well_known;

inline std::string n(long v) { return std::to_string(v); }

// The site's rows and the archive's dictionary.
class SiteRecordsTest : public rq_signal_db_test {
protected:
    void SetUp() override {
        rq_signal_db_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_EQ(qdz_initialize_attribute_list(&db_), 0);
        dare_forget_ortho_implant_setting();
        dare_study_site().raw_mode = 0;
    }
    void TearDown() override {
        dtk_forget_device_caches();
        rq_signal_db_test::TearDown();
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

    // The HIS: AE 20 "HIS" on loopback at the port, the station asking to
    // tell it about read studies; its device proposes only these classes.
    void his(int port, std::initializer_list<const char*> services) {
        ae(20, "HIS");
        process_service(201, 20, "PUBLIC", "DICOM", nullptr, "127.0.0.1", port);
        sql("update dare_station set notify_read = 'T', his_ae_title = 'HIS' where station_ref = 1");
        sql("delete from dtk_device_service where device_title = 'HIS_SCU'");
        for (const char* s : services)
            sql("insert into dtk_device_service (device_title, service_title, xfer_syntax_title) values ('HIS_SCU', "
                "'" + std::string(s) + "', 'IMPLICIT_VR_LITTLE_ENDIAN')");
        dtk_forget_device_caches();
    }

    rq_archive_rows rows{[this](const std::string& s) {
        int rc = run_sql(s);
        forget_caches();
        return rc;
    }};
};

class StudyRecordsTest : public SiteRecordsTest {
protected:
    void SetUp() override {
        // Loaded before the database driver and kept, as the extension
        // tests do.
        env_.reset(new extension_env);
        port::win::LoadLibrary((env_->folder_ + "/" + DLL_NAME).c_str());
        SiteRecordsTest::SetUp();
    }
    void TearDown() override {
        SiteRecordsTest::TearDown();
        env_.reset();
    }

    std::unique_ptr<extension_env> env_;
};

// A HIS that accepts only one SOP class and answers each of the first
// `messages` N-CREATE and N-SET requests with success, keeping the commands
// and data sets it received.
class his_peer {
public:
    his_peer(const char* accepted, int messages) {
        peer_.reset(new rq_scripted_peer([this, accepted, messages](rq_peer_connection& c) {
            if (!c.read_request()) return;
            if (!c.accept(16384, [accepted](const rq_proposed_context& p) {
                    return p.abstract_syntax == accepted ? std::make_pair(0, p.transfer_syntaxes.front())
                                                         : std::make_pair(3, std::string());
                }))
                return;
            for (int i = 0; i < messages; ++i) {
                std::string command, data, v;
                int ctx = 0;
                if (!c.read_message(command, data, ctx)) return;
                commands.push_back(command);
                data_sets.push_back(data);
                const uint16_t field = rq_find_element(command, 0, 0x0100, v) ? rq_us_of(v) : 0;
                const uint16_t id = rq_find_element(command, 0, 0x0110, v) ? rq_us_of(v) : 0;
                c.send_message(ctx,
                               rq_command(rq_element_us(0, 0x0100, field | 0x8000) + rq_element_us(0, 0x0120, id) +
                                          rq_element_us(0, 0x0800, 0x0101) + rq_element_us(0, 0x0900, 0) +
                                          rq_element_ui(0, 0x1000, "1.2.826.0.1.3680043.9.7410.77")),
                               "");
            }
            c.expect_release();
        }));
    }
    int port() const { return peer_->port(); }
    void join() { peer_->join(); }
    uint16_t field(size_t i) {
        std::string v;
        return rq_find_element(commands.at(i), 0, 0x0100, v) ? rq_us_of(v) : 0;
    }

    std::vector<std::string> commands, data_sets;

private:
    std::unique_ptr<rq_scripted_peer> peer_;
};

}  // namespace study_records
