// The file-server client against the in-test server on loopback: its frames
// byte for byte, replies in every order and every broken form, reconnection
// and re-opening, local handles, and one request at a time across threads.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <functional>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/norva_kavro_client.h"
#include "tests/platform/support/kavro_server.h"
#include "tests/support/log_capture.h"
#include "tests/support/state_guard.h"

namespace {

// Spaces are skipped and digits taken in pairs, high one first, so "1B" gives 1 * 16 + 11 = 27.
// Input isn't checked: a lone last digit is dropped, and a character that is no hex digit gives a
// wrong byte.
std::string from_hex(const char* text) {
    std::string out;
    unsigned value = 0;
    int digits = 0;
    for (const char* p = text; *p; ++p) {
        if (*p == ' ') continue;
        // Or-ing with 0x20 folds upper case to lower: 'B' becomes 'b', and 'b' - 'a' + 10 is 11.
        value = value * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(*p)) ? *p - '0'
                                                                                                 : (*p | 0x20) - 'a' + 10);
        if (++digits == 2) {
            out += static_cast<char>(value);
            value = 0;
            digits = 0;
        }
    }
    return out;
}

// Puts the highest byte first whatever the host's byte order, so word(20) is 00 00 00 14. Going
// through uint32_t keeps the shifts well defined for negative words: word(-1) is four FF bytes.
std::string word(int32_t w) {
    const uint32_t u = static_cast<uint32_t>(w);
    return std::string{static_cast<char>(u >> 24), static_cast<char>(u >> 16), static_cast<char>(u >> 8),
                       static_cast<char>(u)};
}

// The same seed gives the same bytes in each run, so a failure can be repeated. Each 32-bit draw
// is cut to its low byte.
std::string random_bytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(gen());
    return s;
}

// Five words, 20 bytes, which is why the scripted DAST frames carry 20 as their word. Modification
// comes before access here, the reverse of their order in open_file's arguments.
std::string stat_block(int32_t size, int32_t modified, int32_t accessed) {
    return word(0) + word(0) + word(size) + word(modified) + word(accessed);
}

// What an open reports.
struct opened {
    // The -5 values are marks: a field still at -5 after an open was never written, which a start
    // value of 0 could not show.
    int32_t status = 0, handle = -1, size = -5, access = -5, modification = -5, count = 0;
    std::string bytes;
};

// Members are destroyed in reverse order of declaration, so client_ lets go before server_ and the
// directory it serves. Keep that order when adding members.
class KavroClient : public ::testing::Test {
protected:
    void SetUp() override {
        // Twenty distinct characters, so the bytes of a read tell its offset: "abcdefghij" can
        // come only from offset 10.
        small_ = "0123456789abcdefghij";
        ASSERT_TRUE(rq_write_file(dir_.file("small.dcm"), small_));
        ASSERT_EQ(std::system(("mkdir -p " + dir_.file("x")).c_str()), 0);
        ASSERT_TRUE(rq_write_file(dir_.file("x/y.dcm"), "remote y"));
        // Large enough that a read of 1500000 bytes can start at offset 50000 and still end inside
        // the file.
        big_ = random_bytes(1600000, 7);
        ASSERT_TRUE(rq_write_file(dir_.file("big.dcm"), big_));
        server_.reset(new rq_kavro_server(dir_.path()));
        ASSERT_TRUE(server_->ok());
        client_ = new norva_kavro_client_class();
        ASSERT_EQ(client_->connect("127.0.0.1", static_cast<uint16_t>(server_->port())), 0);
    }

    // count goes in as the buffer's capacity and comes back as the number of bytes received. A
    // capacity of 0 is allowed, since element 0 of an empty string is its terminator and may be
    // addressed.
    opened open(const char* path, int32_t capacity = 64, int32_t start = 0) {
        opened o;
        std::string buffer(static_cast<size_t>(capacity), '\0');
        o.count = capacity;
        o.status = client_->open_file(path, &o.handle, &o.size, &o.access, &o.modification, &buffer[0], &o.count,
                                      start);
        // A negative count would turn into a huge size_t, so it is raised to 0 first. A count
        // above the capacity is cut by substr to what the buffer holds.
        o.bytes = buffer.substr(0, static_cast<size_t>(std::max(o.count, 0)));
        return o;
    }
    // out is sized before the call because the client writes straight into it; count must not be
    // negative. After a failure out still has count bytes, so look at the status before the
    // contents.
    int32_t read(int32_t handle, int32_t offset, int32_t count, std::string* out) {
        out->assign(static_cast<size_t>(count), '\0');
        return client_->read_file(handle, offset, count, &(*out)[0]);
    }
    // The connection is usable and in step: a fresh open and read give the
    // file's bytes.
    void expect_in_step() {
        // Frames left over from an earlier exchange would be taken as the answer to this open or
        // read and give a wrong status or wrong bytes. The ASSERTs here leave this helper, not the
        // test that called it.
        opened o = open("small.dcm", 4);
        ASSERT_EQ(o.status, 0);
        EXPECT_EQ(o.bytes, "0123");
        std::string got;
        ASSERT_EQ(read(o.handle, 10, 10, &got), 0);
        EXPECT_EQ(got, "abcdefghij");
        EXPECT_EQ(client_->close_file(o.handle), 0);
    }
    std::vector<std::string> tags() {
        std::vector<std::string> t;
        for (const auto& r : server_->requests()) t.push_back(r.tag);
        return t;
    }

    rq_temp_dir dir_;
    std::string small_, big_;
    std::unique_ptr<rq_kavro_server> server_;
    norva_ref_ptr<norva_kavro_client_class> client_;
};

TEST_F(KavroClient, every_request_is_the_frame_of_its_table_in_one_write) {
    // Four different bytes, so a handle sent in the wrong byte order would show in the RRED and
    // RCLS frames.
    server_->force_handle(0x01020304);
    struct step {
        const char* what;
        std::function<void()> run;
        std::string frame;
    };
    // Filled by the first step and used by the RRED and RCLS steps through their reference
    // captures, so the order of the table matters.
    int32_t handle = 0;
    const std::vector<step> steps = {
        {"ROSR x/y.dcm from 0, 131072 bytes",
         [&] {
             // The frame length counts itself: 4 bytes of length, 4 of tag, three words (offset,
             // capacity, path length) and 7 of path make 27, hex 1B. The capacity 131072 is 00 02
             // 00 00.
             opened o = open("x/y.dcm", 131072);
             ASSERT_EQ(o.status, 0);
             EXPECT_EQ(o.bytes, "remote y");
             EXPECT_EQ(o.size, 8);
             handle = o.handle;
         },
         from_hex("00 00 00 1B 52 4F 53 52 00 00 00 00 00 02 00 00 00 00 00 07") + "x/y.dcm"},
        {"ROSR of an empty path", [&] { EXPECT_EQ(open("", 16, 9).status, 2); },
         from_hex("00 00 00 14 52 4F 53 52 00 00 00 09 00 00 00 10 00 00 00 00")},
        {"RRED", [&] {
             // "remote y" has 8 bytes, so 5 bytes from offset 3 run exactly to its end.
             std::string got;
             EXPECT_EQ(read(handle, 3, 5, &got), 0);
             EXPECT_EQ(got, "ote y");
         },
         from_hex("00 00 00 14 52 52 45 44 00 00 00 03 00 00 00 05 01 02 03 04")},
        {"RCLS", [&] { EXPECT_EQ(client_->close_file(handle), 0); },
         from_hex("00 00 00 0C 52 43 4C 53 01 02 03 04")},
    };
    // The request list is cleared and the write counter noted before each step, so the checks see
    // that step's traffic alone. A header and path sent separately would make the difference 2.
    for (const step& s : steps) {
        server_->clear_requests();
        const int64_t writes = client_->socket_write_count();
        s.run();
        const auto requests = server_->requests();
        // ASSERT rather than EXPECT, because requests[0] below must exist.
        ASSERT_EQ(requests.size(), 1u) << s.what;
        EXPECT_EQ(requests[0].frame, s.frame) << s.what;
        EXPECT_EQ(client_->socket_write_count() - writes, 1) << s.what;
    }

    // A file re-opened on a new connection: ROPN with the path, then RRED
    // with the handle the server gave this time; the caller's handle stays.
    server_->force_handle(0);
    opened y = open("x/y.dcm");
    ASSERT_EQ(y.status, 0);
    const int32_t caller_handle = y.handle;
    server_->stop();
    ASSERT_TRUE(server_->start());
    // Differs from the handle the caller holds, so the RRED frame below shows which of the two
    // goes on the wire.
    server_->force_handle(0x0A0B0C0D);
    EXPECT_EQ(open("small.dcm").status, 0);  // reconnects once
    // Cleared after the reconnecting open, so that its own ROSR isn't counted among the two
    // requests expected from the read.
    server_->clear_requests();
    std::string got;
    ASSERT_EQ(read(caller_handle, 0, 6, &got), 0);
    EXPECT_EQ(got, "remote");
    const auto requests = server_->requests();
    ASSERT_EQ(requests.size(), 2u);
    // ROPN carries one word, the path length, before the path: 4 + 4 + 4 + 7 = 19 bytes, hex 13.
    EXPECT_EQ(requests[0].frame, from_hex("00 00 00 13 52 4F 50 4E 00 00 00 07") + "x/y.dcm");
    // Offset 0, count 6, then the new handle 0A 0B 0C 0D. Sending the caller's old handle here
    // would name a file this connection never opened.
    EXPECT_EQ(requests[1].frame, from_hex("00 00 00 14 52 52 45 44 00 00 00 00 00 00 00 06 0A 0B 0C 0D"));
}

TEST_F(KavroClient, a_long_path_leaves_in_two_writes_and_reads_back) {
    std::string name;
    while (name.size() < 1490) name += "abcdefghi/";
    // The path is built from 149 nested directories of nine letters, 1490 characters with the
    // slashes. That makes the path long while each single name stays short enough for the file
    // system.
    ASSERT_EQ(std::system(("mkdir -p " + dir_.file(name)).c_str()), 0);
    name += "long.dcm";
    ASSERT_TRUE(rq_write_file(dir_.file(name), "long"));
    const int64_t writes = client_->socket_write_count();
    opened o = open(name.c_str());
    ASSERT_EQ(o.status, 0);
    EXPECT_EQ(o.bytes, "long");
    // The header words fill the buffer, the path goes straight out.
    EXPECT_EQ(client_->socket_write_count() - writes, 2);
    // The path is 1490 + 8 = 1498 characters, so the length word is 20 + 1498 = 1518. The 64 is
    // the default capacity of open().
    EXPECT_EQ(server_->requests().back().frame, word(20 + static_cast<int32_t>(name.size())) + "ROSR" + word(0) + word(64) +
                                                     word(static_cast<int32_t>(name.size())) + name);
}

TEST_F(KavroClient, large_reads_come_in_pieces_and_arrive_whole) {
    // With capacity 0 the open carries no data but still reports the size, so the reads below
    // fetch the contents.
    opened o = open("big.dcm", 0);
    ASSERT_EQ(o.status, 0);
    EXPECT_EQ(o.size, 1600000);
    EXPECT_EQ(o.count, 0);
    server_->set_data_piece(1500000);
    rq_log_capture cap(7);
    std::string got;
    // The client splits this into 560000 + 560000 + 380000 bytes, and the pieces must join without
    // a gap or overlap.
    ASSERT_EQ(read(o.handle, 50000, 1500000, &got), 0);
    // Compared inside EXPECT_TRUE so that a mismatch doesn't print megabytes of binary data.
    EXPECT_TRUE(got == big_.substr(50000, 1500000));
    EXPECT_TRUE(rq_logged(cap, 'D',
                          "norva_kavro_client_class::connect_receive: Breaking 1500000-byte request into multiple "
                          "560000-byte requests."))
        << cap.text();
    // Several data frames make one read too.
    server_->set_data_piece(4096);
    // At 4096 bytes a frame this takes 25 frames: 24 full ones for 98304 bytes and a last one of
    // 1696.
    ASSERT_EQ(read(o.handle, 1, 100000, &got), 0);
    EXPECT_TRUE(got == big_.substr(1, 100000));
}

// Replies to an open, scripted: the status, whether the connection stays,
// and what the open reports.
TEST_F(KavroClient, open_replies_in_every_order_and_form) {
    // Size 10 differs from the 20 bytes of small.dcm, so a reported 10 can come only from the
    // scripted frame.
    const std::string stat = stat_block(10, 111, 222);
    // An open asks for 4 bytes in these cases. The connection stays when the exchange can be read
    // to its closing OKFD or OERR, even if the open fails. It is dropped when the frames no longer
    // add up: a length of 8 is less than the 12-byte header, and a 14-byte data frame holds 2
    // bytes while its word claims 3.
    struct reply_case {
        const char* what;
        std::string reply;
        bool close;
        int32_t status;
        bool connected;
        std::string bytes;
        int32_t size;
    } cases[] = {
        {"stat, data, handle", rq_kavro_frame("DAST", {20}, stat) + rq_kavro_frame("DATA", {4}, "abcd") +
                                   rq_kavro_frame("OKFD", {7}),
         false, 0, true, "abcd", 10},
        {"data before stat, an unknown tag between",
         rq_kavro_frame("DATA", {4}, "abcd") + rq_kavro_frame("ZZZZ", {1, 2}, "junk") +
             rq_kavro_frame("DAST", {20}, stat) + rq_kavro_frame("OKFD", {7}),
         false, 0, true, "abcd", 10},
        {"no stat: the size is left alone", rq_kavro_frame("DATA", {2}, "ab") + rq_kavro_frame("OKFD", {7}), false,
         0, true, "ab", -5},
        {"an empty data frame carries nothing",
         rq_kavro_frame("DATA", {0}) + rq_kavro_frame("DATA", {3}, "abc") + rq_kavro_frame("OKFD", {7}), false, 0,
         true, "abc", -5},
        {"a stat block of 19 bytes, the exchange read to its end",
         rq_kavro_frame("DAST", {19}, stat) + rq_kavro_frame("DATA", {4}, "abcd") + rq_kavro_frame("OKFD", {7}),
         false, 8601, true, "", -5},
        {"a stat frame too short for its block", rq_kavro_frame("DAST", {20}) + rq_kavro_frame("OKFD", {7}), false,
         8601, false, "", -5},
        {"a negative stat word", rq_kavro_frame("DAST", {-20}, stat), false, 8601, false, "", -5},
        {"the server's error", rq_kavro_frame("OERR", {7}), false, 7, true, "", -5},
        {"an error code of 0 is no success", rq_kavro_frame("OERR", {0}), false, 8601, true, "", -5},
        {"more data than asked", rq_kavro_frame("DATA", {5}, "abcde") + rq_kavro_frame("OKFD", {7}), false, 8605,
         false, "", -5},
        {"a negative data word", rq_kavro_frame("DATA", {-4}, "abcd"), false, 8601, false, "", -5},
        {"a data word past its frame", word(14) + "DATA" + word(3) + "ab", false, 1, false, "", -5},
        {"a negative frame length", word(-1) + "OKFD" + word(7), false, 8601, false, "", -5},
        {"a frame shorter than its header", word(8) + "OKFD" + word(7), false, 8601, false, "", -5},
        {"closed inside a data frame", rq_kavro_frame("DATA", {4}, "abcd").substr(0, 14), true, 1, false, "", -5},
    };
    for (const reply_case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh start: the scripted handle is free again.
        ASSERT_EQ(client_->connect("127.0.0.1", static_cast<uint16_t>(server_->port())), 0);
        // The script answers this open alone; the requests of expect_in_step below get the
        // server's real replies. Capturing c by reference works because the reply is used within
        // this turn of the loop.
        server_->script([&c](const rq_kavro_request&) { return rq_kavro_reply{c.reply, c.close}; });
        opened o = open("small.dcm", 4);
        EXPECT_EQ(o.status, c.status);
        EXPECT_EQ(client_->connected(), c.connected);
        // Bytes, handle and size are compared on success alone, so those columns are fillers in
        // the failing rows.
        if (c.status == 0) {
            EXPECT_EQ(o.bytes, c.bytes);
            EXPECT_EQ(o.handle, 7);
            EXPECT_EQ(o.size, c.size);
            // A size of 10 marks the rows whose reply had a valid stat frame. 111 and 222 differ,
            // so swapped times would be caught.
            if (c.size == 10) {
                EXPECT_EQ(o.modification, 111);
                EXPECT_EQ(o.access, 222);
            }
        }
        // After a dropped connection this also shows that the next open makes a new one by itself.
        expect_in_step();
    }
}

// Replies to a read, scripted.
TEST_F(KavroClient, read_replies_in_every_order_and_form) {
    // Reads of 4 bytes. A fault before any data, followed by the end of the exchange, keeps the
    // connection; once part of the data has come, an early end, an error or an odd tag drops it. A
    // close gives 8603 inside the header (6 of 12 bytes here) and 1 inside the data (1 of 4
    // bytes).
    struct reply_case {
        const char* what;
        std::string reply;
        bool close;
        int32_t status;
        bool connected;
    } cases[] = {
        {"data in two frames", rq_kavro_frame("DATA", {2}, "ab") + rq_kavro_frame("DATA", {2}, "cd") +
                                   rq_kavro_frame("OKOK", {0}),
         false, 0, true},
        {"an empty data frame carries nothing",
         rq_kavro_frame("DATA", {0}) + rq_kavro_frame("DATA", {4}, "abcd") + rq_kavro_frame("OKOK", {0}), false, 0,
         true},
        // An answer that ends early may have more on its way: the connection
        // goes rather than hand it to the next read.
        {"done before all bytes", rq_kavro_frame("DATA", {2}, "ab") + rq_kavro_frame("OKOK", {0}), false, 8601,
         false},
        {"an unexpected tag after data",
         rq_kavro_frame("DATA", {2}, "ab") + rq_kavro_frame("OKFD", {3}) + rq_kavro_frame("DATA", {2}, "cd") +
             rq_kavro_frame("OKOK", {0}),
         false, 8601, false},
        {"the server's error after data", rq_kavro_frame("DATA", {2}, "ab") + rq_kavro_frame("OERR", {5}), false, 5,
         false},
        {"an unexpected tag before data, the exchange read to its end",
         rq_kavro_frame("OKFD", {3}) + rq_kavro_frame("DATA", {4}, "abcd") + rq_kavro_frame("OKOK", {0}), false, 8601,
         true},
        {"the server's error", rq_kavro_frame("OERR", {5}), false, 5, true},
        {"an error code of 0 is no success", rq_kavro_frame("OERR", {0}), false, 8601, true},
        {"more data than asked", rq_kavro_frame("DATA", {6}, "abcdef") + rq_kavro_frame("OKOK", {0}), false, 8605,
         false},
        {"a negative data word", rq_kavro_frame("DATA", {-1}), false, 8601, false},
        {"closed inside the header", rq_kavro_frame("DATA", {4}, "abcd").substr(0, 6), true, 8603, false},
        {"closed inside the data", rq_kavro_frame("DATA", {4}, "abcd").substr(0, 13), true, 1, false},
    };
    for (const reply_case& c : cases) {
        SCOPED_TRACE(c.what);
        opened o = open("small.dcm", 4);
        ASSERT_EQ(o.status, 0);
        server_->script([&c](const rq_kavro_request&) { return rq_kavro_reply{c.reply, c.close}; });
        std::string got;
        EXPECT_EQ(read(o.handle, 0, 4, &got), c.status);
        if (c.status == 0) {
            EXPECT_EQ(got, "abcd");
        }
        EXPECT_EQ(client_->connected(), c.connected);
        // A file of a dropped connection is opened again by its next read.
        server_->clear_requests();
        // The same handle must go on working after the failure, and offset 4 gives bytes unlike
        // the scripted "abcd".
        ASSERT_EQ(read(o.handle, 4, 4, &got), 0);
        EXPECT_EQ(got, "4567");
        // On a kept connection the server still knows the file, so RRED is enough. After a drop
        // the file has no handle on the new connection, and ROPN must come first.
        const std::vector<std::string> expected =
            c.connected ? std::vector<std::string>{"RRED"} : std::vector<std::string>{"ROPN", "RRED"};
        EXPECT_EQ(tags(), expected);
        EXPECT_EQ(client_->close_file(o.handle), 0);
        expect_in_step();
    }
}

// A read answered "done" before its data: the data that follows belongs to
// that read, never to the next one, which gets the bytes of its own offset.
TEST_F(KavroClient, a_late_answer_is_not_taken_for_the_next_read) {
    opened o = open("small.dcm", 4);
    ASSERT_EQ(o.status, 0);
    // After the first OKOK, a data frame and a second OKOK are still on their way. Together they
    // look like a complete, valid answer to a read of 4 bytes.
    server_->script([](const rq_kavro_request&) {
        return rq_kavro_reply{rq_kavro_frame("OKOK", {0}) + rq_kavro_frame("DATA", {4}, "0123") +
                                  rq_kavro_frame("OKOK", {0}),
                              false};
    });
    std::string got;
    EXPECT_EQ(read(o.handle, 0, 4, &got), 8601);
    server_->clear_requests();
    // A stale answer would give "0123" here with status 0, so the bytes and not the status would
    // show the mix-up.
    ASSERT_EQ(read(o.handle, 10, 4, &got), 0);
    EXPECT_EQ(got, "abcd");
    // ROPN shows how the late frames were got rid of: the old connection was dropped with them and
    // the file opened again.
    EXPECT_EQ(tags(), (std::vector<std::string>{"ROPN", "RRED"}));
}

// Servers that stop answering, stop inside a frame, lie about a length or
// send frames without end: each request returns within the time-out and a
// second, the connection dropped, the lock free for the next reader, and an
// honest server's bytes still come right.
TEST_F(KavroClient, hostile_servers_hold_no_request_past_its_bounds) {
    rq_state_guard guard({"PORT_KAVRO_TIMEOUT"});
    // Set before the connect below, so the connection used by the cases is made with the
    // one-second limit in force.
    setenv("PORT_KAVRO_TIMEOUT", "1", 1);
    // The number comes back in the expected log lines as "ae 5".
    client_->set_ae_ref(5);
    ASSERT_EQ(client_->connect("127.0.0.1", static_cast<uint16_t>(server_->port())), 0);
    // Repeats a frame n times. The 10000 used below is far past the 64 frames without data that
    // the client puts up with.
    auto times = [](const std::string& frame, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += frame;
        return out;
    };
    // 12 bytes of header and 20 of block. Cut to 20 bytes, as one case does, it stops 8 bytes into
    // the block.
    const std::string stat = rq_kavro_frame("DAST", {20}, stat_block(10, 1, 2));
    // A format for snprintf: the %s takes the name of the method that failed, while the port is
    // already filled in.
    const std::string server = "norva_kavro_client_class::%s: the file server of ae 5 at 127.0.0.1 port " +
                               std::to_string(server_->port()) + " ";
    struct hostile_case {
        const char* what;
        bool in_open;  // else in a read
        std::string reply;
        int32_t status;
        const char* line;  // after the server's name
    } cases[] = {
        {"no reply to an open", true, "", 8603, "did not answer within 1 s, request ROSR"},
        {"no reply to a read", false, "", 8603, "did not answer within 1 s, request RRED"},
        {"stopped inside an open's stat frame", true, stat.substr(0, 20), 8603,
         "did not answer within 1 s, request ROSR"},
        {"stopped inside a read's data", false, rq_kavro_frame("DATA", {4}, "abcd").substr(0, 14), 8603,
         "did not answer within 1 s, request RRED"},
        {"a frame of 2^30 bytes announced, 12 sent", true, word(1 << 30) + "OKFD" + word(7), 8601,
         "sent more bytes than the request asked for, request ROSR"},
        {"a data frame of 2^30 bytes announced", false, word(1 << 30) + "DATA" + word(4) + "abcd", 8601,
         "sent more bytes than the request asked for, request RRED"},
        {"endless empty data frames to an open", true, times(rq_kavro_frame("DATA", {0}), 10000), 8601,
         "sent more than 64 frames without data, request ROSR"},
        {"endless empty data frames to a read", false, times(rq_kavro_frame("DATA", {0}), 10000), 8601,
         "sent more than 64 frames without data, request RRED"},
        {"endless stat frames", true, times(stat, 10000), 8601, "sent more than 64 frames without data, request ROSR"},
        {"endless unknown tags to an open", true, times(rq_kavro_frame("ZZZZ", {1}), 10000), 8601,
         "sent more than 64 frames without data, request ROSR"},
        {"endless unknown tags to a read", false, times(rq_kavro_frame("ZZZZ", {1}), 10000), 8601,
         "sent more than 64 frames without data, request RRED"},
    };
    for (const hostile_case& c : cases) {
        SCOPED_TRACE(c.what);
        // Opened before the failure, so its later read has to open the file again on a new
        // connection.
        opened other = open("x/y.dcm", 4);
        ASSERT_EQ(other.status, 0);
        opened target = open("small.dcm", 4);
        ASSERT_EQ(target.status, 0);
        server_->script([&c](const rq_kavro_request&) { return rq_kavro_reply{c.reply, false}; });
        // Created after the opens, so the captured text belongs to the request under test.
        rq_log_capture cap;
        const auto start = std::chrono::steady_clock::now();
        std::string got;
        EXPECT_EQ(c.in_open ? open("big.dcm", 64).status : read(target.handle, 0, 4, &got), c.status);
        // One second of time-out and one of slack. The floods must stop at the frame limit well
        // before this, as a server that keeps sending would never run into a time-out.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        EXPECT_FALSE(client_->connected());
        char expected[200];
        std::snprintf(expected, sizeof expected, server.c_str(), c.in_open ? "open_file" : "read_file");
        EXPECT_TRUE(rq_logged(cap, 'E', std::string(expected) + c.line + "; connection dropped")) << cap.text();
        // Another thread's read of another file goes through.
        std::string other_bytes;
        int32_t other_status = -1;
        // If the failed request had kept the lock, this thread would wait for it and the join
        // would never return. A read from the test's own thread might not show that.
        std::thread([&] { other_status = read(other.handle, 2, 6, &other_bytes); }).join();
        EXPECT_EQ(other_status, 0);
        EXPECT_EQ(other_bytes, "mote y");
        EXPECT_EQ(client_->close_file(other.handle), 0);
        EXPECT_EQ(client_->close_file(target.handle), 0);
        for (const auto& f : client_->open_files()) client_->close_file(f->local_handle);
        expect_in_step();
    }
}

TEST_F(KavroClient, closes_answer_by_their_replies) {
    opened o = open("small.dcm");
    ASSERT_EQ(o.status, 0);
    // A handle the client doesn't know gives 8604, for closes and reads alike.
    EXPECT_EQ(client_->close_file(o.handle + 1000), 8604);
    std::string got;
    EXPECT_EQ(read(o.handle + 1000, 0, 1, &got), 8604);
    server_->script([](const rq_kavro_request&) { return rq_kavro_reply{rq_kavro_frame("OERR", {4}), false}; });
    // The server's own error code is handed to the caller unchanged.
    EXPECT_EQ(client_->close_file(o.handle), 4);
    EXPECT_EQ(client_->open_files().size(), 1u);  // still open: may be closed again
    server_->script([](const rq_kavro_request&) {
        return rq_kavro_reply{rq_kavro_frame("ABCD", {0}) + rq_kavro_frame("OKDF", {0}), false};
    });
    // An unexpected tag fails the close but the file stays listed. A forgotten handle would give
    // 8604, so the 0 on the next close shows that the entry was kept.
    EXPECT_EQ(client_->close_file(o.handle), 8601);
    EXPECT_EQ(client_->close_file(o.handle), 0);
    EXPECT_TRUE(client_->open_files().empty());

    // A file whose connection went is forgotten without a request.
    o = open("small.dcm");
    server_->stop();
    ASSERT_TRUE(server_->start());
    EXPECT_EQ(open("x/y.dcm").status, 0);  // finds the connection gone, makes a new one
    server_->clear_requests();
    EXPECT_EQ(client_->close_file(o.handle), 0);
    EXPECT_TRUE(server_->requests().empty());
    // What remains is x/y.dcm, opened just above; the entry of o went although nothing was sent
    // for it.
    EXPECT_EQ(client_->open_files().size(), 1u);
}

TEST_F(KavroClient, a_lost_server_is_reconnected_once_or_reported) {
    opened first = open("small.dcm", 4);
    ASSERT_EQ(first.status, 0);
    server_->stop();
    {
        rq_log_capture cap;
        // A failed reconnection gives 8605 to opens and reads alike. The failed open leaves no
        // entry, as the count of 3 further down shows.
        EXPECT_EQ(open("small.dcm").status, 8605);
        EXPECT_TRUE(rq_logged(cap, 'E', "norva_kavro_client_class::open_file: Reconnection to server failed"))
            << cap.text();
        EXPECT_TRUE(rq_logged(cap, 'E', "norva_kavro_client_class::make_connection: Unable to open TCP connection "
                                        "to 127.0.0.1 port " + std::to_string(server_->port()) + ", code is -7"));
        std::string got;
        EXPECT_EQ(read(first.handle, 0, 4, &got), 8605);
    }
    ASSERT_TRUE(server_->start());
    const int before = server_->connections();
    opened again = open("x/y.dcm");
    ASSERT_EQ(again.status, 0);
    EXPECT_EQ(again.bytes, "remote y");
    // Exactly one new connection: the open neither gave up nor tried again after it had succeeded.
    EXPECT_EQ(server_->connections(), before + 1);
    std::string got;
    // The handle outlived both the stop and the failed read, and the file is opened again on the
    // connection made for x/y.dcm.
    ASSERT_EQ(read(first.handle, 0, 4, &got), 0);
    EXPECT_EQ(got, "0123");

    // A server that closed the connection: the open notices, reconnects and
    // succeeds; connecting elsewhere forgets every open file.
    server_->stop();
    ASSERT_TRUE(server_->start());
    EXPECT_EQ(open("small.dcm").status, 0);
    // first, again and the open just above; none of them was closed, and reconnecting keeps them
    // listed.
    EXPECT_EQ(client_->open_files().size(), 3u);
    EXPECT_EQ(client_->connect("127.0.0.1", static_cast<uint16_t>(server_->port())), 0);
    EXPECT_TRUE(client_->open_files().empty());
    // 8604 rather than 8605: the connection is fine, but the handle is no longer known.
    EXPECT_EQ(read(first.handle, 0, 4, &got), 8604);
}

TEST_F(KavroClient, local_handles_are_unique_and_kept_descending) {
    server_->force_handle(42);
    // Declarators are evaluated left to right, so a is opened first and gets 42. b is offered 42
    // as well, finds it taken and moves up to 43.
    opened a = open("small.dcm"), b = open("x/y.dcm");
    ASSERT_EQ(a.status, 0);
    ASSERT_EQ(b.status, 0);
    EXPECT_EQ(a.handle, 42);
    EXPECT_EQ(b.handle, 43);
    server_->force_handle(40);
    opened c = open("small.dcm");
    EXPECT_EQ(c.handle, 40);
    server_->force_handle(43);
    opened d = open("small.dcm");
    // 43 is held by b, so the search goes one up to 44. The unused 41 is not considered, as it
    // lies below the offered handle.
    EXPECT_EQ(d.handle, 44);
    // -1 is never a local handle: a remote file keeps it for "not open".
    server_->force_handle(-1);
    opened e = open("small.dcm");
    EXPECT_EQ(e.handle, 0);
    std::vector<int32_t> order;
    for (const auto& f : client_->open_files()) order.push_back(f->local_handle);
    // Opened as 42, 43, 40, 44, 0 but listed from high to low, so the order comes from the handles
    // and not from the time of opening.
    EXPECT_EQ(order, (std::vector<int32_t>{44, 43, 42, 40, 0}));
}

TEST_F(KavroClient, internal_operations_need_the_class_lock) {
    rq_log_capture cap;
    int32_t words[3] = {12, 0, 0};
    char bytes[4] = {};
    norva_kavro_open_file_class entry("small.dcm", 1);
    int32_t handle = 0, size = 0, access = 0, modification = 0, count = 0;
    // Called without the lock, these return -1. The int32_t and char buffers pick different
    // overloads of send and receive, and both must refuse.
    EXPECT_EQ(client_->make_connection(), -1);
    EXPECT_EQ(client_->connect_send(words, 12), -1);
    EXPECT_EQ(client_->connect_send(bytes, 4), -1);
    EXPECT_EQ(client_->connect_receive(words, 12), -1);
    EXPECT_EQ(client_->connect_receive(bytes, 4), -1);
    EXPECT_EQ(client_->connect_wrap_out(), -1);
    EXPECT_EQ(client_->connect_wrap_in(), -1);
    EXPECT_EQ(client_->open_file_internal(entry), -1);
    EXPECT_EQ(client_->open_file_w("small.dcm", &handle, &size, &access, &modification, bytes, &count, 0), -1);
    // Nine calls but seven lines, since both overloads of send and of receive log under one name.
    for (const char* line : {"norva_kavro_client_class::make_connection: Class not locked",
                             "norva_kavro_client_class::connect_send: Class not locked",
                             "norva_kavro_client_class::connect_receive: Class not locked",
                             "norva_kavro_client_class::connect_wrap_out: Class not locked",
                             "norva_kavro_client_class::connect_wrap_in: Class not locked",
                             "norva_kavro_client_class::open_file_internal: Class not locked",
                             "norva_kavro_client_class::open_file_w: Class not locked"})
        EXPECT_TRUE(rq_logged(cap, 'E', line)) << line;
    // Dropping writes its line and goes on.
    client_->drop_connection();
    EXPECT_TRUE(rq_logged(cap, 'E', "norva_kavro_client_class::drop_connection: Class not locked"));
    EXPECT_FALSE(client_->connected());
    // The connection is gone by now, so this open must make a new one and take the lock by itself.
    expect_in_step();
}

TEST_F(KavroClient, threads_share_the_connection_one_request_at_a_time) {
    // A read of 5000 bytes then needs two frames, 3000 and 2000, which gives another thread's
    // request a chance to slip in between if the lock failed to cover the whole exchange.
    server_->set_data_piece(3000);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // t is copied because the loop goes on changing it. The rest is captured by reference and
        // outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            opened o = open("big.dcm", 1000, t * 1000);
            if (o.status != 0 || o.bytes != big_.substr(static_cast<size_t>(t) * 1000, 1000)) ++wrong;
            std::string got;
            for (int i = 0; i < 20; ++i) {
                // t * 20 + i gives each read its own number from 0 to 159, so no two share an
                // offset and swapped answers would show. The last read starts at 159 * 7001 =
                // 1113159, well inside the file.
                const int32_t at = (t * 20 + i) * 7001;
                got.assign(5000, '\0');
                if (client_->read_file(o.handle, at, 5000, &got[0]) != 0 || got != big_.substr(static_cast<size_t>(at), 5000))
                    ++wrong;
            }
            if (client_->close_file(o.handle) != 0) ++wrong;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
    // The connection from SetUp served all eight threads; a drop and reconnection on the way would
    // raise the count.
    EXPECT_EQ(server_->connections(), 1);
    EXPECT_TRUE(client_->open_files().empty());
}

}  // namespace
