// Signal tests on both databases: services and targets written as rows,
// receivers on loopback addresses, the station named "station-7", and the
// sender tasks ended after each test so the next one starts without any.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/qeb_cache.h"
#include "platform/qeb_signal_task.h"
#include "port/sys/host.h"
#include "tests/platform/support/loopback_listener.h"
#include "tests/support/schema_fixture.h"

class rq_signal_db_test : public rq_schema_db_test {
protected:
    void SetUp() override {
        rq_schema_db_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        port::set_host_name_for_test("station-7");
        forget_caches();
    }
    void TearDown() override {
        qeb_signal_sender_shutdown();
        port::set_host_name_for_test(nullptr);
        rq_schema_db_test::TearDown();
    }

    // What other programs changed: every process cache is read again.
    static void forget_caches() {
        qeb_clear_domain_local_cache();
        qeb_clear_domain_local_cache("QEB_SIGNAL_TARGETS_REF");
    }

    void sql(const std::string& text) {
        ASSERT_EQ(run_sql(text), 0) << text;
        forget_caches();
    }

    // A service of an AE at a host and port (the AE row made when missing).
    void service(int service_ref, int ae_ref, const std::string& host, int port) {
        if (outside_query("select count(*) from qeb_ae where ae_ref = " + std::to_string(ae_ref)) == "0\n")
            sql("insert into qeb_ae (ae_ref, ae_title) values (" + std::to_string(ae_ref) + ", 'AE" +
                std::to_string(ae_ref) + "')");
        sql("insert into qeb_service (service_ref, ae_ref, type, protocol, host, port) values (" +
            std::to_string(service_ref) + ", " + std::to_string(ae_ref) + ", 'PUBLIC', 'SIGNAL', '" + host + "', " +
            std::to_string(port) + ")");
    }
    // A receiver on its own loopback address, and its service.
    rq_loopback_listener& receiver(int service_ref, int ae_ref, const std::string& address) {
        receivers_.emplace_back(new rq_loopback_listener(address));
        rq_loopback_listener& r = *receivers_.back();
        EXPECT_TRUE(r.ok()) << address;
        service(service_ref, ae_ref, address, r.port());
        return r;
    }
    // The signal name (made with its ref when missing) delivered to a service.
    void target(const std::string& name, int signal_ref, int service_ref, const std::string& enabled = "T") {
        if (outside_query("select count(*) from qeb_signal where signal_ref = " + std::to_string(signal_ref)) == "0\n")
            sql("insert into qeb_signal (signal_ref, signal_name) values (" + std::to_string(signal_ref) + ", '" +
                name + "')");
        sql("insert into qeb_signal_target (signal_ref, service_ref, enabled) values (" + std::to_string(signal_ref) +
            ", " + std::to_string(service_ref) + ", '" + enabled + "')");
    }
    void ini(const std::string& section, const std::string& key, const std::string& value) {
        sql("delete from qeb_ini where ini_section = '" + section + "' and ini_key = '" + key + "'");
        sql("insert into qeb_ini (ini_section, ini_key, ini_value) values ('" + section + "', '" + key + "', '" +
            value + "')");
    }

    // The names of the records each ended connection carried.
    static std::vector<std::string> names(rq_loopback_listener& r) {
        std::vector<std::string> out;
        for (const std::string& bytes : r.received()) {
            rq_signal_record record;
            out.push_back(rq_parse_signal_record(bytes, &record) ? record.name : "<malformed>");
        }
        return out;
    }

    std::vector<std::unique_ptr<rq_loopback_listener>> receivers_;
};
