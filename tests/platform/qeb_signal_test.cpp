// Signals on both databases: the record on the wire, the receivers chosen
// by name, AE, enabled text and the distributor rule, registration, and the
// sender tasks (host groups, this machine, time-outs, dropping).
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/norva_socket.h"
#include "base/norva_thread.h"
#include "platform/qeb_signal.h"
#include "platform/qeb_signal_task.h"
#include "platform/qeb_status.h"
#include "tests/platform/signal_fixture.h"
#include "tests/support/dicom_peer.h"

namespace {

// Counts the captured lines that contain needle, one per line however often it occurs there. It is
// used where the number matters, such as exactly two sender tasks for eleven hosts.
size_t count_lines(const rq_log_capture& log, const std::string& needle) {
    size_t n = 0;
    for (auto& l : log.lines())
        if (l.find(needle) != std::string::npos) ++n;
    return n;
}

// The record written straight to a receiver over one connection.
std::string written(const qeb_signal_class& signal, int* rc) {
    rq_loopback_listener receiver;
    norva_tcp_client_class client(SOCK_STREAM, 0);
    client.set_timeout(10);
    // rc is left alone here. The callers start it at -1, so a failed connection also shows up as a
    // wrong return code.
    if (client.connect(receiver.port(), "127.0.0.1") != 0) return "<no connection>";
    *rc = signal.write(client);
    client.close();
    // A connection closed without a byte still counts as one arrival with an empty text. That is
    // why a refused record is expected below as "" and not as "<nothing>".
    if (!receiver.wait_for(1)) return "<nothing>";
    return receiver.received()[0];
}

TEST(QebSignalRecord, TheWireFormIsLittleEndianAndNulDelimited) {
    qeb_signal_class signal("WL_DISPLAY", 1);
    signal.long_arg1 = 2;
    signal.long_arg2 = 3;
    signal.long_arg3 = 4;
    int rc = -1;
    const std::string bytes = written(signal, &rc);
    EXPECT_EQ(rc, QEB_OK);
    // Four 32-bit integers with the low byte first: the signal ref, then the three long arguments,
    // 16 bytes together.
    const unsigned char head[] = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0};
    // The first NUL ends the name and the other three end the string arguments, which are empty
    // here. The record is therefore 16 + 10 + 4 = 30 bytes.
    EXPECT_EQ(bytes, std::string(reinterpret_cast<const char*>(head), 16) + "WL_DISPLAY" + std::string(4, '\0'));

    // Negative numbers in two's complement; texts cut to their fields, the
    // whole text kept as the attribute.
    qeb_signal_class full(std::string(130, 'n').c_str(), -2);
    // A name of 130 characters is cut to 127 in the field.
    EXPECT_EQ(std::string(full.signal_name), std::string(127, 'n'));
    full.set_string_arg1(std::string(300, 'a').c_str());
    full.set_string_arg2(nullptr);
    EXPECT_EQ(std::string(full.string_arg1).size(), 255u);
    norva_string_class attribute;
    // The attribute still has all 300 characters although the field stopped at 255, so the two
    // must not be taken for copies of each other.
    ASSERT_EQ(full.get_string_attribute("string_arg1", attribute), 0);
    EXPECT_EQ(attribute.length(), 300);
    // A null argument leaves no attribute behind, so asking for it gives 11007 and not an empty
    // text.
    EXPECT_EQ(full.get_string_attribute("string_arg2", attribute), 11007);

    // Lengths of the name and the three arguments, with the code write must return. Sixteen bytes
    // of integers and four NULs make 20, so 20 + 127 + 255 + 109 = 511 still fits. The last row
    // reaches the same 511 with a name of one character, which shows that the sum decides and not
    // a single field.
    struct row {
        size_t name, arg1, arg2, arg3;
        int rc;
    };
    // 491 characters make 511 bytes; 492 would make 512.
    for (const row& r : {row{127, 255, 109, 0, QEB_OK}, row{127, 255, 109, 1, QEB_STEP_FAILED},
                         row{1, 255, 235, 0, QEB_OK}}) {
        qeb_signal_class s(std::string(r.name, 'N').c_str(), 7);
        s.set_string_arg1(std::string(r.arg1, 'a').c_str());
        s.set_string_arg2(std::string(r.arg2, 'b').c_str());
        s.set_string_arg3(std::string(r.arg3, 'c').c_str());
        rq_log_capture log;
        int result = -1;
        const std::string out = written(s, &result);
        EXPECT_EQ(result, r.rc) << r.arg3;
        if (r.rc == QEB_OK) {
            rq_signal_record record;
            ASSERT_TRUE(rq_parse_signal_record(out, &record));
            EXPECT_EQ(out.size(), 20 + r.name + r.arg1 + r.arg2 + r.arg3);
            // The second argument has neighbours on both sides in the record, so finding it whole
            // shows that the NULs separate the texts in the right places.
            EXPECT_EQ(record.string_arg2, std::string(r.arg2, 'b'));
        } else {
            // The size is checked before anything is sent: the receiver sees no partial record,
            // only a connection without bytes.
            EXPECT_EQ(out, "");
            EXPECT_TRUE(rq_logged(log, 'E', "qeb_signal_class::write: unable to marshal signal in to 512 bytes, "
                                            "signal name is \"" + std::string(127, 'N') + "\", signal ref is 7"));
        }
    }
}

// The parameter is the name of the database, so each TEST_P below runs once on sqlite and once on
// pg.
class QebSignalTest : public rq_signal_db_test {};

TEST_P(QebSignalTest, TargetsByNameWithTheDistributorRule) {
    // The arguments are the service ref, the AE ref and the address. Separate loopback addresses
    // make the receivers separate hosts for the sender.
    rq_loopback_listener& a = receiver(2001, 11, "127.0.0.2");
    rq_loopback_listener& b = receiver(2002, 12, "127.0.0.3");
    rq_loopback_listener& distributor = receiver(2003, 13, "127.0.0.4");
    target("STUDY_READ", 1000, 2001);
    target("STUDY_READ", 1000, 2002);
    // The distributor is registered under another name only. Whatever reaches it below must come
    // from the setting and not from a match by name.
    target("OTHER", 1001, 2003);
    qeb_signal_sender_class sender(&db_);

    // Without a distributor: every target of the name, in any case.
    qeb_signal_class plain("study_read", 5);
    EXPECT_EQ(sender.send(plain, 0), QEB_OK);
    // Sending only queues the signal and a task thread delivers it, so the test waits for the
    // arrival before it changes the setting.
    ASSERT_TRUE(a.wait_for(1) && b.wait_for(1));

    ini("QEB_SIGNAL", "DEFAULT_DISTRIBUTOR_SERVICE", "2003");
    // With service 2003 as distributor the signal goes there alone. The receivers a and b stay at
    // one record, which the final counts confirm.
    EXPECT_EQ(sender.send(plain, 0), QEB_OK);
    ASSERT_TRUE(distributor.wait_for(1));
    qeb_signal_class relayed("STUDY_READ", 6);
    // This attribute, accepted in mixed case, marks a signal that the distributor itself passes
    // on. It goes to the registered targets; sent by the normal rule it would return to the
    // distributor and go round for ever.
    relayed.set_string_attribute("SOURCE_TYPE", "signal_Distributor");
    EXPECT_EQ(sender.send(relayed, 0), QEB_OK);
    ASSERT_TRUE(a.wait_for(2) && b.wait_for(2));

    // A setting that is no number: no distributor, one line.
    ini("QEB_SIGNAL", "DEFAULT_DISTRIBUTOR_SERVICE", "main");
    rq_log_capture log;
    EXPECT_EQ(sender.send(plain, 0), QEB_OK);
    ASSERT_TRUE(a.wait_for(3) && b.wait_for(3));
    EXPECT_TRUE(rq_logged(log, 'I', "freshen_signal_targets: distributor service \"main\" is not a service number"));
    // A name nobody registered reaches no one.
    qeb_signal_class unknown("NOBODY", 1);
    // Having no target is a success for a send by name, unlike the send to an unknown service
    // further down.
    EXPECT_EQ(sender.send(unknown, 0), QEB_OK);

    // Once the sender tasks are stopped no further signal can leave, so the counts that follow are
    // final.
    qeb_signal_sender_shutdown();
    EXPECT_EQ(distributor.count(), 1u);
    // The three records are ref 5 without a distributor, ref 6 relayed, and ref 5 again under the
    // unusable setting.
    EXPECT_EQ(a.count(), 3u);
    EXPECT_EQ(b.count(), 3u);
    rq_signal_record record;
    // The second arrival must be the relayed signal with ref 6. A ref of 5 would mean that the
    // send meant for the distributor had come here too.
    ASSERT_TRUE(rq_parse_signal_record(a.received()[1], &record));
    EXPECT_EQ(record.signal_ref, 6);
}

TEST_P(QebSignalTest, OnlyTextsBeginningWithUpperCaseFDisableATarget) {
    struct row {
        const char* enabled;
        bool receives;
    };
    // Only the first character counts and only as a capital: "Fxx" disables, while "f" and the
    // empty text leave the target enabled.
    const row rows[] = {{"F", false}, {"Fxx", false}, {"T", true}, {"f", true}, {"", true}};
    std::vector<rq_loopback_listener*> listeners;
    int n = 0;
    for (const row& r : rows) {
        // Row n gets service 2001 + n at 127.0.0.(2 + n), so the last row is service 2005 at
        // 127.0.0.6. Listeners and rows share their index in the loops below.
        listeners.push_back(&receiver(2001 + n, 11, "127.0.0." + std::to_string(2 + n)));
        target("WL_CLEARED", 1000, 2001 + n, r.enabled);
        ++n;
    }
    qeb_signal_class signal("WL_CLEARED", 1);
    ASSERT_EQ(qeb_signal_sender_class(&db_).send(signal, 0), QEB_OK);
    for (size_t i = 0; i < listeners.size(); ++i) {
        // Waiting for a disabled target would only use up the time-out. Its silence is checked
        // after the shutdown instead.
        if (rows[i].receives) {
            EXPECT_TRUE(listeners[i]->wait_for(1)) << rows[i].enabled;
        }
    }
    qeb_signal_sender_shutdown();
    for (size_t i = 0; i < listeners.size(); ++i)
        EXPECT_EQ(listeners[i]->count(), rows[i].receives ? 1u : 0u) << "enabled \"" << rows[i].enabled << "\"";
}

TEST_P(QebSignalTest, SendsToAnAeOnlyReachItsTargets) {
    rq_loopback_listener& own = receiver(2001, 11, "127.0.0.2");
    rq_loopback_listener& other = receiver(2002, 12, "127.0.0.3");
    target("REFRESH_WORKSTATION", 1000, 2001);
    target("REFRESH_WORKSTATION", 1000, 2002);
    qeb_signal_class signal("REFRESH_WORKSTATION", 3);
    // Both services are targets of this name, but only service 2002 belongs to AE 12.
    ASSERT_EQ(qeb_signal_sender_class(&db_).send_to_ae(signal, 12, 0), QEB_OK);
    ASSERT_TRUE(other.wait_for(1));
    qeb_signal_sender_shutdown();
    EXPECT_EQ(own.count(), 0u);

    // An unknown service or queue is the caller's to hear of.
    qeb_signal_sender_class sender(&db_);
    // A send by name without targets succeeds, but a service named outright has to exist.
    EXPECT_EQ(sender.send_to_service(signal, 999, 0), QEB_NOT_FOUND);
    rq_log_capture log;
    // The queue is first resolved to its service. That lookup fails here, and its code appears in
    // the log line as well as in the result.
    EXPECT_EQ(sender.send_to_queue(signal, 77, 0), QEB_NOT_FOUND);
    EXPECT_TRUE(rq_logged(log, 'E', "qeb_signal_sender_class::send_to_queue: failed to find service_ref for queue_ref 77, "
                                    "code is 20003"));
}

TEST_P(QebSignalTest, RegistrationKeepsOneRowEachAndNumbersFromOneThousand) {
    qeb_signal_receiver_class registry(&db_);
    ASSERT_EQ(registry.add_signal_target("ZELTO_LOGIN", 2001), QEB_OK);
    // The same name and service a second time must succeed without adding a row. The queries below
    // show each pair once.
    ASSERT_EQ(registry.add_signal_target("ZELTO_LOGIN", 2001), QEB_OK);
    // The quote must reach the database as part of the name and must not end a text inside the SQL
    // statement.
    ASSERT_EQ(registry.add_signal_target("it's", 2001), QEB_OK);
    // Numbering starts at 1000 and moves on only for a new name, so the repeated registration used
    // up no number.
    EXPECT_EQ(outside_query("select signal_ref || '|' || signal_name from qeb_signal order by signal_ref"),
              "1000|ZELTO_LOGIN\n1001|it's\n");
    EXPECT_EQ(outside_query("select signal_ref || '|' || service_ref || '|' || enabled from qeb_signal_target order "
                            "by signal_ref"),
              "1000|2001|T\n1001|2001|T\n");
    // The target is disabled behind the registry's back. Registering it again must turn the
    // existing row back to T and not add a second one.
    ASSERT_EQ(run_sql("update qeb_signal_target set enabled = 'F' where signal_ref = 1000"), 0);
    ASSERT_EQ(registry.add_signal_target("ZELTO_LOGIN", 2001), QEB_OK);
    ASSERT_EQ(registry.add_signal_target("ZELTO_LOGIN", 2002), QEB_OK);
    EXPECT_EQ(outside_query("select signal_ref || '|' || service_ref || '|' || enabled from qeb_signal_target where "
                            "signal_ref = 1000 order by service_ref"),
              "1000|2001|T\n1000|2002|T\n");
    // Every process is told to read its targets again.
    const std::string told = outside_query("select ref_count from qeb_ref_count where name = 'QEB_SIGNAL_TARGETS_REF'");
    EXPECT_NE(told, "");
    // An enabled target registered again changes nothing and tells no one.
    ASSERT_EQ(registry.add_signal_target("ZELTO_LOGIN", 2001), QEB_OK);
    // An unchanged count means that other processes keep the targets they have read and need not
    // go back to the database.
    EXPECT_EQ(outside_query("select ref_count from qeb_ref_count where name = 'QEB_SIGNAL_TARGETS_REF'"), told);

    ASSERT_EQ(run_sql("drop table qeb_signal_target"), 0);
    EXPECT_EQ(registry.add_signal_target("ZELTO_LOGIN", 2003), QEB_DATABASE_FAILURE);
    // A target list read earlier could otherwise answer the send without touching the missing
    // table.
    forget_caches();
    qeb_signal_class signal("ZELTO_LOGIN", 1);
    // A failed read leaves the cache invalid: the next send reads again.
    EXPECT_EQ(qeb_signal_sender_class(&db_).send(signal, 0), QEB_DATABASE_FAILURE);
    // Had the first failure left an empty list marked as valid, this send would find no targets
    // and return QEB_OK, as it does for an unknown name.
    EXPECT_EQ(qeb_signal_sender_class(&db_).send(signal, 0), QEB_DATABASE_FAILURE);
}

TEST_P(QebSignalTest, ElevenHostsAtTenPerTaskMakeTwoTasks) {
    std::vector<rq_loopback_listener*> listeners;
    for (int i = 0; i < 11; ++i) listeners.push_back(&receiver(2001 + i, 11, "127.0.0." + std::to_string(2 + i)));
    qeb_signal_sender_class sender(&db_);
    rq_log_capture log;
    for (int i = 0; i < 11; ++i) {
        qeb_signal_class signal("S", i);
        ASSERT_EQ(sender.send_to_port_and_host(signal, listeners[i]->port(), listeners[i]->address().c_str(), 0),
                  QEB_OK);
    }
    for (auto* l : listeners) EXPECT_TRUE(l->wait_for(1)) << l->address();
    EXPECT_EQ(count_lines(log, "about to create a new sender task for host"), 2u);
    EXPECT_TRUE(rq_logged(log, 'D', "about to create a new sender task for host \"127.0.0.12\""));
    // The missing setting was stored, once.
    EXPECT_EQ(count_lines(log, "using default hosts per sender task 10"), 1u);
    EXPECT_EQ(outside_query("select ini_value from qeb_ini where ini_section = 'QEB_SIGNAL' and ini_key = "
                            "'QEB_SIGNAL_HOSTS_PER_TASK'"),
              "10\n");
    // The sends pass a time-out of 0, which is raised to 10.
    EXPECT_TRUE(rq_logged(log, 'D', "using a minimum timeout value of 10"));
}

TEST_P(QebSignalTest, TheSignalsAttributeSetsTheLimitOfANewTask) {
    std::vector<rq_loopback_listener*> listeners;
    for (int i = 0; i < 3; ++i) listeners.push_back(&receiver(2001 + i, 11, "127.0.0." + std::to_string(2 + i)));
    qeb_signal_sender_class sender(&db_);
    rq_log_capture log;
    for (int i = 0; i < 3; ++i) {
        qeb_signal_class signal("S", i);
        signal.set_string_attribute("QEB_SIGNAL_HOSTS_PER_TASK", "2");
        ASSERT_EQ(sender.send_to_port_and_host(signal, listeners[i]->port(), listeners[i]->address().c_str(), 30),
                  QEB_OK);
    }
    for (auto* l : listeners) EXPECT_TRUE(l->wait_for(1)) << l->address();
    EXPECT_TRUE(rq_logged(log, 'D', "Using 2 hosts per thread for host \"127.0.0.2\""));
    EXPECT_TRUE(rq_logged(log, 'D', "about to create a new sender task for host \"127.0.0.4\""));
    EXPECT_EQ(count_lines(log, "about to create a new sender task for host"), 2u);
    // The limit came with the signal, so the setting was neither needed nor stored with its
    // default, as it is in the test before.
    EXPECT_EQ(outside_query("select count(*) from qeb_ini where ini_section = 'QEB_SIGNAL'"), "0\n");
    EXPECT_TRUE(rq_logged(log, 'D', ", host \"127.0.0.3\", port " + std::to_string(listeners[1]->port()) +
                                        ", timeout 30"));
    EXPECT_FALSE(rq_logged(log, 'D', "using a minimum timeout value"));
}

TEST_P(QebSignalTest, TheOwnNameInAnyCaseGoesToTheLocalTask) {
    // This listener is not registered as a service. The signals find it by host and port alone.
    rq_loopback_listener local("127.0.0.1");
    ASSERT_TRUE(local.ok());
    qeb_signal_sender_class sender(&db_);
    rq_log_capture log;
    // Two spellings of this machine's own name and one of localhost. All three have to end up at
    // 127.0.0.1.
    for (const char* host : {"STATION-7", "Localhost", "station-7"}) {
        qeb_signal_class signal("ZELTO_DISPLAY_UP", 1);
        ASSERT_EQ(sender.send_to_port_and_host(signal, local.port(), host, 0), QEB_OK) << host;
    }
    ASSERT_TRUE(local.wait_for(3));
    EXPECT_TRUE(rq_logged(log, 'D', "mapping host name of \"STATION-7\" to \"localhost\""));
    // The local task never needs the host limit.
    EXPECT_EQ(count_lines(log, "about to create a new sender task"), 0u);
    EXPECT_EQ(names(local), std::vector<std::string>(3, "ZELTO_DISPLAY_UP"));
}

TEST_P(QebSignalTest, AFailedConnectionDropsOnlyItsHostAndPort) {
    rq_loopback_listener open("127.0.0.2");
    ASSERT_TRUE(open.ok());
    const int refused = rq_free_port();
    // Queued before the thread starts, so the order is certain.
    qeb_signal_sender_task* task = new qeb_signal_sender_task(10);
    ASSERT_EQ(task->add_host("127.0.0.2"), QEB_OK);
    const char* names_in_order[] = {"FIRST", "DROPPED_1", "KEPT", "DROPPED_2"};
    // The signals alternate between two ports of one host. When FIRST is refused, the two later
    // signals for the same port must go and KEPT must stay, although it stands between them.
    const int ports[] = {refused, refused, open.port(), refused};
    for (int i = 0; i < 4; ++i) {
        qeb_signal_class signal(names_in_order[i], i);
        ASSERT_EQ(task->add_pending_signal(signal, "127.0.0.2", static_cast<uint16_t>(ports[i]), 0), QEB_OK);
    }
    rq_log_capture log;
    task->start();
    // Stopping drops what is still queued, so the test waits until KEPT has arrived.
    ASSERT_TRUE(open.wait_for(1));
    qeb_signal_sender_task::stop_and_join({task});
    EXPECT_EQ(names(open), std::vector<std::string>{"KEPT"});
    EXPECT_TRUE(rq_logged(log, 'I', "qeb_signal_sender_task::main: failed connect to host \"127.0.0.2\", port " +
                                        std::to_string(refused) + ", timeout 10, code is -7"));
    // The count covers DROPPED_1 and DROPPED_2. FIRST was already taken off the list for its own
    // attempt.
    EXPECT_TRUE(rq_logged(log, 'D', "Removed 2 pending signals from signal list of host 127.0.0.2 and port " +
                                        std::to_string(refused)));
    EXPECT_TRUE(rq_logged(log, 'D', "qeb_signal_sender_task::main: sent signal \"KEPT\", signal ref is 2"));
    // The refused connection is no error of the client's own.
    EXPECT_FALSE(rq_logged(log, 'E', "norva_silent_tcp_client_class::connect"));
}

TEST_P(QebSignalTest, ATaskWhoseThreadCannotStartIsRefusedAndNeverAwaited) {
    rq_loopback_listener r("127.0.0.2");
    ASSERT_TRUE(r.ok());
    qeb_signal_sender_class sender(&db_);
    rq_log_capture log;
    // Thread starts made through norva_thread fail with EAGAIN until this is set back to 0.
    norva_thread_set_start_failure_for_test(EAGAIN);
    // The first host takes the path of the local task, the second that of a task with a host
    // limit. Both must report the failure to the caller.
    for (const char* host : {"localhost", "127.0.0.2"}) {
        qeb_signal_class signal("S", 1);
        EXPECT_EQ(sender.send_to_port_and_host(signal, r.port(), host, 0), QEB_STEP_FAILED) << host;
        EXPECT_TRUE(rq_logged(log, 'E', std::string("unable to start the sender task for host \"") + host + "\""));
    }
    // A task left unstarted holds its signals; stopping it drops them at once.
    auto* idle = new qeb_signal_sender_task(10);
    EXPECT_EQ(idle->start(), -1);
    norva_thread_set_start_failure_for_test(0);
    qeb_signal_class signal("S", 2);
    ASSERT_EQ(idle->add_pending_signal(signal, "127.0.0.2", static_cast<uint16_t>(r.port()), 0), QEB_OK);
    // Shared ownership lets the helper thread still write its result if the test gives up and
    // returns first. The value -1 means not finished.
    auto stopped = std::make_shared<std::atomic<int32_t>>(-1);
    // The stop runs on a thread of its own, because a stop that waits for ever would otherwise
    // hang the whole test program.
    std::thread stopper([idle, stopped] { *stopped = qeb_signal_sender_task::stop_and_join({idle}); });
    for (int i = 0; i < 5000 && *stopped < 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (*stopped < 0) {
        // Joining would hang as well, and destroying a joinable std::thread ends the program, so
        // the thread is let go before the test fails.
        stopper.detach();
        FAIL() << "stopping a task that never ran waits for it";
    }
    stopper.join();
    EXPECT_EQ(stopped->load(), 1);
    // The next send starts a task as usual.
    qeb_signal_class again("S", 3);
    EXPECT_EQ(sender.send_to_port_and_host(again, r.port(), "127.0.0.2", 0), QEB_OK);
    EXPECT_TRUE(r.wait_for(1));
}

TEST_P(QebSignalTest, AShutdownWithAGraceLetsTheQueuedSignalsGoFirst) {
    rq_loopback_listener r("127.0.0.2");
    ASSERT_TRUE(r.ok());
    qeb_signal_sender_class sender(&db_);
    for (int i = 0; i < 5; ++i) {
        qeb_signal_class signal("ZELTO_DISPLAY_DOWN", i);
        ASSERT_EQ(sender.send_to_port_and_host(signal, r.port(), "127.0.0.2", 0), QEB_OK);
    }
    rq_log_capture log;
    // The argument gives the queued signals time to leave before the task stops.
    qeb_signal_sender_shutdown(10000);
    // Five signals for one host share a single task, hence one task stopped.
    EXPECT_TRUE(rq_logged(log, 'I', "qeb_signal_sender_shutdown: stopped 1 sender tasks, dropped 0 pending signals"));
    ASSERT_TRUE(r.wait_for(5));
    EXPECT_EQ(names(r), std::vector<std::string>(5, "ZELTO_DISPLAY_DOWN"));
}

TEST_P(QebSignalTest, AHostLimitOfZeroAndRecordsTooLongAreRefused) {
    qeb_signal_sender_class sender(&db_);
    rq_loopback_listener r("127.0.0.2");
    ASSERT_TRUE(r.ok());
    // A text that is no number acts like 0: the new task has no room even for its first host.
    for (const char* limit : {"0", "none"}) {
        ini("QEB_SIGNAL", "QEB_SIGNAL_HOSTS_PER_TASK", limit);
        rq_log_capture log;
        qeb_signal_class signal("S", 1);
        EXPECT_EQ(sender.send_to_port_and_host(signal, r.port(), "127.0.0.2", 0), QEB_STEP_FAILED) << limit;
        EXPECT_TRUE(rq_logged(log, 'E', "failed to add the first host to the host list.")) << limit;
    }
    ini("QEB_SIGNAL", "QEB_SIGNAL_HOSTS_PER_TASK", "10");
    qeb_signal_class too_long("S", 1);
    too_long.set_string_arg1(std::string(255, 'a').c_str());
    too_long.set_string_arg2(std::string(255, 'b').c_str());
    // The record would take 20 + 1 + 255 + 255 = 531 bytes. It is refused when it is queued, so
    // the caller learns of it at once and not from the task's log.
    EXPECT_EQ(sender.send_to_port_and_host(too_long, r.port(), "127.0.0.2", 0), QEB_STEP_FAILED);
    qeb_signal_class fits("S", 2);
    EXPECT_EQ(sender.send_to_port_and_host(fits, r.port(), "127.0.0.2", 0), QEB_OK);
    ASSERT_TRUE(r.wait_for(1));
    qeb_signal_sender_shutdown();
    // Only the signal that fits has arrived. The refused one neither went out nor blocked the one
    // behind it.
    EXPECT_EQ(r.count(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Databases, QebSignalTest, ::testing::Values("sqlite", "pg"));

}  // namespace
