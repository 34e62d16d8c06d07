// Messages leaving the process and their ids: the producer against a
// loopback receiver, the message-id library beside the program (and a copy
// lacking an entry point), the internal UIDs with their blocks in uid.txt
// (also shared by two processes), the adapter part, the clock seam, and the
// exception message.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/qvy_ids.h"
#include "platform/qvy_object.h"
#include "platform/qvy_producer.h"
#include "platform/qvy_status.h"
#include "platform/qvy_uid.h"
#include "port/core/clock.h"
#include "port/core/paths.h"
#include "port/sys/adapter.h"
#include "port/sys/host.h"
#include "tests/platform/support/loopback_listener.h"
#include "tests/support/dicom_peer.h"
#include "tests/support/log_capture.h"
#include "tests/support/state_guard.h"

namespace {

std::string text_attribute(const qvy_object_class& o, const char* name) {
    norva_string_class v;
    return o.get_string_attribute(name, v) == QVY_OK ? v.str() : "<none>";
}

// Milliseconds of a local calendar time.
int64_t local_ms(int year, int month, int day, int hour, int minute, int second) {
    struct tm t {};
    // struct tm counts years from 1900 and months from 0.
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // -1 leaves it to mktime to find out whether summer time applies, so the same wall clock time
    // results in whatever zone the test runs.
    t.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&t)) * 1000;
}

// The test's message-id libraries lie in a folder beside the program.
std::string module_path(const char* name) {
    char program[4096];
    // readlink does not end the text with a NUL, so the string is built from the returned length.
    ssize_t n = ::readlink("/proc/self/exe", program, sizeof program - 1);
    std::string folder = n > 0 ? std::string(program, static_cast<size_t>(n)) : std::string(".");
    // If readlink failed, the text is "." and has no slash. rfind then gives npos, and substr
    // keeps the whole ".".
    folder = folder.substr(0, folder.rfind('/'));
    return folder + "/platform_modules/" + name;
}

// One network interface as the text of the files that describe it: the folder's name, its index
// and its hardware address.
struct fake_interface {
    const char* name;
    const char* ifindex;
    const char* address;
};

// A root folder of its own, no uid.txt, no id library unless a test loads
// one, one network interface with a known address, and a fresh run.
class QvyIdsTest : public ::testing::Test {
protected:
    void SetUp() override {
        port::set_root_folder(root_.path());
        // The address is read as three 16-bit numbers: 0x0011 = 17, 0x2233 = 8755 and 0x4455 =
        // 17493. They are the adapter part of the ids expected below.
        interfaces({{"eth0", "2", "00:11:22:33:44:55"}});
        fresh_run("qvyid32_absent.dll");
    }
    void TearDown() override {
        // The overrides are undone here, while the temporary folders they point to still exist.
        // Those are members and go later, with the fixture.
        fresh_run(nullptr);
        port::set_net_class_folder_for_test(nullptr);
        port::set_root_folder("");
    }

    // What a new start of the program begins with.
    static void fresh_run(const char* library) {
        // This forgets the numbers held in memory but leaves uid.txt alone. The next id therefore
        // starts a new block from the file, as after a real restart.
        qvy_reset_internal_uids_for_test();
        qvy_reset_message_id_library_for_test(library);
    }

    void interfaces(const std::vector<fake_interface>& list) {
        // Each call builds a new folder, so no interface of an earlier list remains.
        net_.reset(new rq_temp_dir);
        for (const fake_interface& i : list) {
            std::string folder = net_->path() + "/" + i.name;
            ::mkdir(folder.c_str(), 0700);
            rq_write_file(folder + "/ifindex", std::string(i.ifindex) + "\n");
            // Type 1 is how Linux marks an Ethernet interface.
            rq_write_file(folder + "/type", "1\n");
            rq_write_file(folder + "/address", std::string(i.address) + "\n");
        }
        port::set_net_class_folder_for_test(net_->path().c_str());
    }

    std::string uid_file() { return rq_read_file(root_.file("uid.txt")); }

    // Returns an empty text on failure. A caller that needs the reason passes rc.
    static std::string new_id(int* rc = nullptr) {
        char id[128], issuer[128];
        int r = qvy_generate_new_message_id(id, sizeof id, issuer, sizeof issuer);
        if (rc) *rc = r;
        return r == QVY_OK ? id : "";
    }

    // The running number is what follows the last dot. Without a dot, npos + 1 is 0 and the whole
    // text comes back.
    static std::string last_part(const std::string& uid) { return uid.substr(uid.rfind('.') + 1); }

    rq_state_guard guard_;
    rq_temp_dir root_;
    std::unique_ptr<rq_temp_dir> net_;
};

TEST_F(QvyIdsTest, AMessageProducedTwiceKeepsItsSourceAndNamesItsParent) {
    fresh_run(module_path("qvyid32.dll").c_str());
    rq_loopback_listener receiver;
    ASSERT_TRUE(receiver.ok());
    qvy_tcp_producer_class producer("127.0.0.1", static_cast<uint16_t>(receiver.port()), "10.0.0.1:m:s:u");
    qvy_object_class message;
    message.set_string_attribute("event_type", "STUDY_SENT");
    ASSERT_EQ(producer.produce(message), QVY_OK);
    // The first call leaves its ids in the message object. The second finds them there and turns
    // them into the parent, so both calls must use the same object.
    ASSERT_EQ(producer.produce(message), QVY_OK);
    ASSERT_TRUE(receiver.wait_for(2));
    std::vector<std::string> got = receiver.received();
    qvy_object_class first, second;
    ASSERT_EQ(first.parse_text(got[0].data(), static_cast<int32_t>(got[0].size())), QVY_OK) << got[0];
    ASSERT_EQ(second.parse_text(got[1].data(), static_cast<int32_t>(got[1].size())), QVY_OK) << got[1];

    // The library's ids and issuer are used.
    const std::string first_id = text_attribute(first, "message_id");
    // The test library's ids begin with 9.8.7, which tells them from internal ones.
    EXPECT_EQ(first_id.rfind("9.8.7.", 0), 0u) << first_id;
    EXPECT_EQ(text_attribute(first, "issuer_of_message_id"), "test issuer");
    // A message sent for the first time is its own source and has no parent.
    EXPECT_EQ(text_attribute(first, "message_source_id"), first_id);
    EXPECT_EQ(text_attribute(first, "message_parent_id"), "<none>");
    EXPECT_EQ(text_attribute(second, "message_parent_id"), first_id);
    EXPECT_EQ(text_attribute(second, "issuer_of_message_parent_id"), "test issuer");
    // The source stays the first id however often the message is sent on. Only the parent moves
    // along.
    EXPECT_EQ(text_attribute(second, "message_source_id"), first_id);
    EXPECT_NE(text_attribute(second, "message_id"), first_id);
    EXPECT_EQ(text_attribute(second, "event_type"), "STUDY_SENT");

    qvy_sequence_class trace;
    ASSERT_EQ(second.get_sequence_attribute("message_trace", trace), QVY_OK);
    // Each sending adds one entry to the trace. Entries count from 0, so item 1 is the later one.
    ASSERT_EQ(trace.count(), 2);
    qvy_object_class item(trace.item(1));
    EXPECT_EQ(text_attribute(item, "producer_name"), "10.0.0.1:m:s:u");
    EXPECT_EQ(text_attribute(item, "message_protocol"), "TCP");
    EXPECT_EQ(text_attribute(item, "host"), "127.0.0.1");
    int32_t port = 0;
    EXPECT_EQ(item.get_integer_attribute("port", port), QVY_OK);
    EXPECT_EQ(port, receiver.port());
    // The real clock runs in this test, so only the lengths can be checked.
    EXPECT_EQ(text_attribute(item, "time").size(), 9u);
    EXPECT_EQ(text_attribute(item, "date").size(), 8u);

    // Nothing listening: the message is lost with 11005.
    rq_log_capture log;
    qvy_tcp_producer_class nowhere("127.0.0.1", static_cast<uint16_t>(rq_free_port()), "p");
    EXPECT_EQ(nowhere.produce(message), QVY_READ_FAILED);
    EXPECT_TRUE(rq_logged(log, 'E', "qvy_tcp_producer_class::produce: unable to connect to host '127.0.0.1' on port "));
    // Nothing listens there either, yet the result is the parse error: the text is checked before
    // a connection is tried.
    EXPECT_EQ(nowhere.produce_text("a = ;"), QVY_PARSE_ERROR);
}

TEST_F(QvyIdsTest, BuffersMayBeNullOnlyWithSizeZero) {
    fresh_run(module_path("qvyid32.dll").c_str());
    char id[128];
    // A null buffer of size 0 says that the issuer is not wanted.
    EXPECT_EQ(qvy_generate_new_message_id(id, sizeof id, nullptr, 0), QVY_OK);
    EXPECT_EQ(std::string(id).rfind("9.8.7.", 0), 0u);
    rq_log_capture log;
    // A null buffer with a size contradicts itself and is refused, even though the id buffer is
    // good.
    EXPECT_EQ(qvy_generate_new_message_id(id, sizeof id, nullptr, 128), QVY_INVALID_BUFFER);
    EXPECT_TRUE(rq_logged(log, 'E', "qvy_generate_new_message_id: invalid (null) attributes"));
    EXPECT_TRUE(rq_logged(log, 'E', "qvy_generate_new_message_id: issuer buffer is null, size is 128"));
    EXPECT_EQ(qvy_generate_new_message_id_internally(nullptr, 64, nullptr, 0), QVY_INVALID_BUFFER);
    EXPECT_TRUE(rq_logged(log, 'E', "qvy_generate_new_message_id_internally: id buffer is null, size is 64"));
}

TEST_F(QvyIdsTest, ALibraryWithoutAnEntryPointFailsOnceThenIdsAreInternal) {
    fresh_run(module_path("qvyid32_no_issuer.dll").c_str());
    rq_log_capture log;
    int rc = 0;
    // The first call reports the broken library and gives no id. It does not fall back by itself;
    // the next call does.
    EXPECT_EQ(new_id(&rc), "");
    EXPECT_EQ(rc, QVY_LIBRARY_LOADED);
    EXPECT_TRUE(rq_logged(log, 'E',
                          "qvy_generate_new_message_id: unable to obtain procedure address for procedure "
                          "'qvy_get_uid_issuer_name', message ids cannot be auto generated"));
    char id[128], issuer[128];
    ASSERT_EQ(qvy_generate_new_message_id(id, sizeof id, issuer, sizeof issuer), QVY_OK);
    EXPECT_EQ(std::string(id).rfind("1.2.124.806417.17.8755.17493.", 0), 0u) << id;
    // The number is 1, so the failed call before it used up none.
    EXPECT_EQ(last_part(id), "1");
    EXPECT_NE(std::string(issuer).find(":qvy::"), std::string::npos) << issuer;

    // Without the library at all: one debug line and internal ids.
    fresh_run("qvyid32_absent.dll");
    rq_log_capture absent;
    // The run before reserved 1 to 500 in uid.txt and used just one of them. A fresh run starts at
    // 501.
    EXPECT_EQ(last_part(new_id()), "501");
    EXPECT_TRUE(rq_logged(absent, 'D',
                          "unable to load library responsible for message id generation, library is "
                          "'qvyid32_absent.dll'"));
}

TEST_F(QvyIdsTest, BlocksOfFiveHundredComeFromUidTxt) {
    port::fake_clock clock(local_ms(2024, 3, 5, 9, 30, 15));
    port::clock_override use(&clock);
    const std::string id = new_id();
    // The parts are the default prefix, the adapter numbers, the date, the time and the running
    // number. The time is written as a number, so 09:30:15 becomes 93015 without its zero.
    EXPECT_EQ(id, "1.2.124.806417.17.8755.17493.20240305.93015.1");
    EXPECT_EQ(last_part(new_id()), "2");
    // The file holds the first number not yet reserved. One write covers 1 to 500, and the second
    // id did not touch it again.
    EXPECT_EQ(uid_file(), "uid_ref = 501;\n");
    struct stat s {};
    ASSERT_EQ(::stat(root_.file("uid.txt").c_str(), &s), 0);
    EXPECT_EQ(s.st_mode & 0777, 0600u);

    fresh_run("qvyid32_absent.dll");
    // The numbers 3 to 500 are lost with the restart. Gaps are accepted so that no number is given
    // out twice.
    EXPECT_EQ(last_part(new_id()), "501");
    EXPECT_EQ(uid_file(), "uid_ref = 1001;\n");

    // A used-up block is renewed from the file as it stands then.
    for (int i = 0; i < 499; ++i) new_id();
    // Number 501 and the 499 after it have used the block up to 1000. The next id must read the
    // file again and find 7000, not carry on at 1001.
    ASSERT_TRUE(rq_write_file(root_.file("uid.txt"), "uid_ref = 7000; site_prefix = '01.2.3';"));
    EXPECT_EQ(last_part(new_id()), "7000");
    // The block 7000 to 7499 is reserved, and the prefix, which is another entry of the file,
    // survives the rewriting.
    EXPECT_EQ(uid_file(), "site_prefix = '01.2.3';\nuid_ref = 7500;\n");

    // A new run takes the prefix of the file, without its leading zero.
    fresh_run("qvyid32_absent.dll");
    rq_log_capture log;
    // A UID component must not begin with a zero, so 01.2.3 is used as 1.2.3 although the log
    // shows it as written.
    EXPECT_EQ(new_id(), "1.2.3.17.8755.17493.20240305.93015.7500");
    EXPECT_TRUE(rq_logged(log, 'I', "load_site_prefix: site prefix is '01.2.3'"));
}

TEST_F(QvyIdsTest, AtMidnightTheTimePartVanishesWithItsDot) {
    port::fake_clock clock(local_ms(2024, 3, 5, 0, 0, 0));
    port::clock_override use(&clock);
    // At midnight the time as a number is 0. It is left out, and the running number follows the
    // date directly.
    EXPECT_EQ(new_id(), "1.2.124.806417.17.8755.17493.20240305.1");
}

TEST_F(QvyIdsTest, ABufferOfNTakesNMinusTwoCharacters) {
    port::fake_clock clock(local_ms(2024, 3, 5, 9, 30, 15));
    port::clock_override use(&clock);
    // The UID function is called directly here and not through the message id call, so the test
    // loads the prefix itself.
    load_site_prefix();
    char buffer[128];
    ASSERT_EQ(qvy_new_internal_uid(buffer, sizeof buffer), QVY_OK);
    // The ids that follow have the same length: the clock stands still and the running number
    // keeps a single digit.
    const int32_t n = static_cast<int32_t>(std::strlen(buffer));
    EXPECT_EQ(qvy_new_internal_uid(buffer, n + 2), QVY_OK);
    EXPECT_EQ(static_cast<int32_t>(std::strlen(buffer)), n);
    // A size of n + 1 would hold the text and its terminator but is refused. Callers have to allow
    // one byte more.
    EXPECT_EQ(qvy_new_internal_uid(buffer, n + 1), QVY_INVALID_BUFFER);
}

TEST_F(QvyIdsTest, TheAdapterPartSkipsZeroAddressesAndMayBeMissing) {
    port::fake_clock clock(local_ms(2024, 3, 5, 9, 30, 15));
    port::clock_override use(&clock);
    struct row {
        std::vector<fake_interface> list;
        const char* adapter;
    };
    // 02:00:00:00:00:01 gives 0x0200 = 512, 0 and 1, taken from the second interface because the
    // first is all zero. When no other address exists, the zeros are used.
    const row rows[] = {
        {{{"eth0", "2", "00:00:00:00:00:00"}, {"eth1", "3", "02:00:00:00:00:01"}}, "512.0.1"},
        {{{"eth0", "2", "00:00:00:00:00:00"}}, "0.0.0"},
    };
    for (const row& r : rows) {
        fresh_run("qvyid32_absent.dll");
        interfaces(r.list);
        norva_string_class adapter;
        get_node_addy(adapter);
        EXPECT_STREQ(adapter.text(), r.adapter);
        EXPECT_EQ(new_id().rfind(std::string("1.2.124.806417.") + r.adapter + ".20240305.", 0), 0u) << r.adapter;
    }
    fresh_run("qvyid32_absent.dll");
    interfaces({});
    // Without an interface the adapter part is missing together with its dots, and the date
    // follows the prefix.
    EXPECT_EQ(new_id().rfind("1.2.124.806417.20240305.93015.", 0), 0u);
}

TEST_F(QvyIdsTest, TwoProcessesSharingUidTxtNeverShareANumber) {
    // The pipe holds both children back until the second one exists, so that they ask for their
    // blocks at the same time.
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    std::vector<pid_t> children;
    for (int c = 0; c < 2; ++c) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // With its own copy of the writing end closed, a child reads end of file and leaves
            // with 3 if the parent goes away without opening the gate.
            close(gate[1]);
            char go;
            if (read(gate[0], &go, 1) != 1) _exit(3);
            std::ofstream out(root_.file("numbers" + std::to_string(c)));
            // 600 ids are more than one block of 500, so each child has to go back to the shared
            // file while the other is working with it.
            for (int i = 0; i < 600; ++i) {
                std::string id = new_id();
                if (id.empty()) _exit(4);
                out << last_part(id) << "\n";
            }
            // _exit does not flush the stream, so it is closed by hand. A normal return would run
            // on through the test program and remove the folder the parent still uses.
            out.close();
            _exit(0);
        }
        children.push_back(pid);
    }
    close(gate[0]);
    // One byte for each child, as each reads exactly one.
    ASSERT_EQ(write(gate[1], "gg", 2), 2);
    close(gate[1]);
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    std::set<std::string> numbers;
    size_t total = 0;
    for (int c = 0; c < 2; ++c) {
        std::ifstream in(root_.file("numbers" + std::to_string(c)));
        std::string n;
        while (in >> n) {
            numbers.insert(n);
            ++total;
        }
    }
    EXPECT_EQ(total, 1200u);
    // The set drops duplicates, so the same size as the total proves that no number was given out
    // twice.
    EXPECT_EQ(numbers.size(), 1200u);
    // Two children with two blocks each reserve 4 * 500 = 2000 numbers, so the next free one is
    // 2001.
    EXPECT_EQ(uid_file(), "uid_ref = 2001;\n");
}

TEST_F(QvyIdsTest, AnUnreadableUidTxtGivesItsCodeAndNoId) {
    struct row {
        const char* what;
        bool folder;
        const char* content;
        int code;
    };
    const row rows[] = {
        {"malformed", false, "uid_ref = ;", QVY_PARSE_ERROR},
        // A folder in its place cannot be opened for writing.
        {"a folder", true, "", -5},
    };
    for (const row& r : rows) {
        fresh_run("qvyid32_absent.dll");
        const std::string path = root_.file("uid.txt");
        // The earlier row leaves a file and this one may need a folder, so whatever stands at the
        // path is removed first.
        rq_run("rm -rf '" + path + "'");
        if (r.folder)
            ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
        else
            ASSERT_TRUE(rq_write_file(path, r.content));
        rq_log_capture log;
        // The buffers start with a text, so that the empty id below proves that the call cleared
        // it on failure.
        char id[128] = "x", issuer[128] = "x";
        EXPECT_EQ(qvy_generate_new_message_id(id, sizeof id, issuer, sizeof issuer), r.code) << r.what;
        EXPECT_STREQ(id, "") << r.what;
        EXPECT_TRUE(rq_logged(log, 'E', "qvy_generate_new_message_id_internally: error obtaining message id, code is " +
                                            std::to_string(r.code)))
            << r.what;
        // A message then leaves without ids.
        qvy_object_class message;
        EXPECT_EQ(qvy_set_message_ids(message), QVY_OK);
        EXPECT_EQ(text_attribute(message, "message_id"), "");
        EXPECT_EQ(text_attribute(message, "message_source_id"), "");
    }
}

TEST_F(QvyIdsTest, ExceptionMessagesAndSourceIds) {
    port::ipv4_sources fixed{[](const std::string&, port::ipv4_list& out) {
                                 out = {0x0A010203};
                                 return 0;
                             },
                             [](port::ipv4_list& out) { return -1; }};
    port::set_host_name_for_test("ws-07");
    port::set_ipv4_sources_for_test(&fixed);
    norva_string_class source;
    EXPECT_STREQ(qvy_get_source_id(source, "a", "b", "").text(), "10.1.2.3:a:b:");
    port::ipv4_sources none{[](const std::string&, port::ipv4_list&) { return -1; },
                            [](port::ipv4_list&) { return -1; }};
    port::set_ipv4_sources_for_test(&none);
    // When both sources fail, the loopback address stands in for the machine's own.
    EXPECT_STREQ(qvy_get_source_id(source, "qvy", "", "").text(), "127.0.0.1:qvy::");
    // The override points at local objects of this test and has to be undone before they go out of
    // scope.
    port::set_ipv4_sources_for_test(nullptr);
    port::set_host_name_for_test(nullptr);

    struct row {
        int32_t level;
        const char* text;
    };
    for (const row& r : {row{1, "critical"}, row{2, "serious"}, row{3, "warning"}, row{0, "unknown"}}) {
        qvy_exception_class e("src", "comp", "DISK", r.level, "", "J1", "I1");
        EXPECT_EQ(text_attribute(e, "exception_level"), r.text);
        // An empty message text is not stored at all.
        EXPECT_EQ(text_attribute(e, "message"), "<none>");
        EXPECT_EQ(text_attribute(e, "message_job_id"), "J1");
        EXPECT_EQ(text_attribute(e, "issuer_of_message_job_id"), "I1");
        EXPECT_EQ(text_attribute(e, "message_type"), "exception");
    }
    qvy_exception_class generated("src", "comp", "DISK", 2, "full", "J1", nullptr);
    EXPECT_EQ(text_attribute(generated, "message"), "full");
    // With a null issuer the given job id J1 is not kept and a generated one takes its place. It
    // ends in 1, so the exceptions built before it drew no number.
    EXPECT_EQ(last_part(text_attribute(generated, "message_job_id")), "1");
    EXPECT_EQ(text_attribute(generated, "time").size(), 9u);
    EXPECT_EQ(text_attribute(generated, "date").size(), 8u);

    qvy_exception_class::set_source_info(generated, 42, "C:\\src\\platform\\events.cpp", "Mar  5 2024", "09:30:15",
                                         "qdz.dll", "4.0");
    // Only the file name after the last backslash is kept. The next call shows that a name without
    // a folder stays as it is.
    EXPECT_EQ(text_attribute(generated, "source_file"), "events.cpp");
    qvy_exception_class::set_source_info(generated, 42, "events.cpp", "", "", "", "");
    EXPECT_EQ(text_attribute(generated, "source_file"), "events.cpp");
    int32_t line = 0;
    EXPECT_EQ(generated.get_integer_attribute("source_line", line), QVY_OK);
    EXPECT_EQ(line, 42);
}

}  // namespace
