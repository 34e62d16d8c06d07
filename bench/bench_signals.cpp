// Signals through the sender (target cache, service lookup, sender task) to
// a loopback receiver against the bare connect, write and close of the same
// record (a floor the sender cannot go under), both kept within the
// receiver's backlog so that no handshake is dropped and waited out; and a
// 200-attribute message written and parsed against copying its text (and
// against copying the message itself).
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "base/norva_log.h"
#include "base/odbc_stmt.h"
#include "tests/support/bench_database.h"
#include "platform/qeb_cache.h"
#include "platform/qeb_signal.h"
#include "platform/qeb_signal_task.h"
#include "platform/qvy_object.h"
#include "platform/qvy_status.h"
#include "tests/platform/support/loopback_listener.h"

namespace {

const int k_signals = 1000;
// Bare connections made ahead of what the receiver has read.
const int k_ahead = 64;

struct signal_site {
    bench_database_class database{"signals", NORVA_LOG_ERROR};
    rq_loopback_listener receiver{"127.0.0.2"};
    bool ok = false;

    signal_site() {
        if (!database.ok || !receiver.ok()) return;
        const std::string rows[] = {
            "insert into qeb_ae (ae_ref, ae_title) values (11, 'BENCH')",
            "insert into qeb_service (service_ref, ae_ref, type, protocol, host, port) values (2001, 11, 'PUBLIC', "
            "'SIGNAL', '127.0.0.2', " + std::to_string(receiver.port()) + ")",
            "insert into qeb_signal (signal_ref, signal_name) values (1000, 'STUDY_READ')",
            "insert into qeb_signal_target (signal_ref, service_ref, enabled) values (1000, 2001, 'T')",
        };
        for (const std::string& r : rows) {
            odbc_stmt_class stmt(database.db.get_dbc());
            if (stmt.execute(r.c_str()) != 0) return;
        }
        ok = true;
    }
};

signal_site& site() {
    static signal_site s;
    return s;
}

void BM_signals_through_send(benchmark::State& state) {
    signal_site& s = site();
    if (!s.ok) return state.SkipWithError("no database or receiver");
    qeb_signal_sender_class sender(&s.database.db);
    qeb_signal_class signal("STUDY_READ", 7);
    signal.set_string_arg1("1.2.826.0.1.3680043.2.1125.1");
    for (auto _ : state) {
        const size_t before = s.receiver.count();
        for (int i = 0; i < k_signals; ++i) {
            // Paced as the floor is: a signal whose handshake the receiver's
            // full backlog dropped would wait a second for its retry.
            if (i >= k_ahead && !s.receiver.wait_for(before + i - k_ahead + 1, 60000))
                return state.SkipWithError("not delivered");
            if (sender.send(signal, 30) != 0) return state.SkipWithError("send failed");
        }
        if (!s.receiver.wait_for(before + k_signals, 60000)) return state.SkipWithError("not delivered");
    }
    qeb_signal_sender_shutdown();
}
BENCHMARK(BM_signals_through_send)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_bare_connect_write_close(benchmark::State& state) {
    signal_site& s = site();
    if (!s.ok) return state.SkipWithError("no database or receiver");
    qeb_signal_class signal("STUDY_READ", 7);
    signal.set_string_arg1("1.2.826.0.1.3680043.2.1125.1");
    unsigned char record[QEB_SIGNAL_RECORD_LIMIT];
    const int32_t size = signal.marshal(record);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(s.receiver.port()));
    inet_pton(AF_INET, "127.0.0.2", &a.sin_addr);
    for (auto _ : state) {
        const size_t before = s.receiver.count();
        for (int i = 0; i < k_signals; ++i) {
            // The listener's backlog is 128: stay well inside it.
            if (i >= k_ahead && !s.receiver.wait_for(before + i - k_ahead + 1, 60000))
                return state.SkipWithError("not delivered");
            int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
                ::send(fd, record, static_cast<size_t>(size), MSG_NOSIGNAL) != size) {
                ::close(fd);
                return state.SkipWithError("bare send failed");
            }
            ::close(fd);
        }
        if (!s.receiver.wait_for(before + k_signals, 60000)) return state.SkipWithError("not delivered");
    }
}
BENCHMARK(BM_bare_connect_write_close)->Unit(benchmark::kMillisecond)->UseRealTime();

// Texts, integers and reals, 200 in all, named as the site's messages are.
void fill(qvy_object_class& message) {
    for (int i = 0; i < 200; ++i) {
        const std::string name = "attribute_" + std::to_string(i);
        switch (i % 3) {
            case 0: message.set_string_attribute(name.c_str(), ("value of " + name + " with 'quotes'").c_str()); break;
            case 1: message.set_integer_attribute(name.c_str(), i * 1000 - 7); break;
            default: message.set_real_attribute(name.c_str(), i / 7.0); break;
        }
    }
}

void BM_message_write_and_parse(benchmark::State& state) {
    qvy_object_class message;
    fill(message);
    for (auto _ : state) {
        norva_string_class text;
        message.to_text(text);
        qvy_object_class back;
        if (back.parse_text(text.text(), text.length()) != QVY_OK) return state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(back.attribute_count());
    }
}
BENCHMARK(BM_message_write_and_parse);

void BM_message_text_copy(benchmark::State& state) {
    qvy_object_class message;
    fill(message);
    norva_string_class text;
    message.to_text(text);
    for (auto _ : state) {
        norva_string_class copy;
        copy.assign(text.text(), text.length());
        benchmark::DoNotOptimize(copy.text());
    }
    state.counters["bytes"] = text.length();
}
BENCHMARK(BM_message_text_copy);

// The same message copied attribute by attribute, without its text.
void BM_message_copy_from(benchmark::State& state) {
    qvy_object_class message;
    fill(message);
    for (auto _ : state) {
        qvy_object_class copy;
        copy.copy_from(message);
        benchmark::DoNotOptimize(copy.attribute_count());
    }
}
BENCHMARK(BM_message_copy_from);

}  // namespace
