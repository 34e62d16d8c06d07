// Remote files over the in-test file server: the same bytes as the local
// copy however they are read, the six read cases with their requests and
// lines, seeks, settings and refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/norva_file.h"
#include "platform/norva_kavro_file.h"
#include "tests/platform/support/kavro_server.h"
#include "tests/support/log_capture.h"

namespace {

// The generator is seeded, so a given size and seed give the same bytes on every run and a failed
// comparison can be repeated. The cast keeps the low byte of each generated word.
std::string random_bytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(gen());
    return s;
}

// The read cases logged while it lives (the category is audit-only otherwise).
class case_lines {
public:
    // The capture is a member, so it exists before the level is raised and outlives the destructor
    // body that puts the level back. The level belongs to the log category, not to this object:
    // two of these alive at once would clash, because the first to go lowers it for the other.
    case_lines() : cap_(7) { norva_log_parse_level("kavro_file_log.info"); }
    ~case_lines() { norva_log_parse_level("kavro_file_log.audit"); }
    // The case numbers logged, in order.
    std::string cases() const {
        // One digit is added per logged case, not per read. A read that passes through several
        // steps adds several digits, so "234" can be a single read.
        std::string out;
        for (const auto& l : cap_.lines()) {
            size_t at = l.find("norva_kavro_file_class::read: (");
            // 31 is the length of the text searched for, so this takes the one character after the
            // opening parenthesis. Changing the log text means changing both.
            if (at != std::string::npos) out += l.substr(at + 31, 1);
        }
        return out;
    }
    const rq_log_capture& capture() const { return cap_; }

private:
    rq_log_capture cap_;
};

// Each test starts with its own directory, server and connected client. The server hands out
// img.dcm from the directory, and bytes_ keeps the same content in memory as the reference for
// what remote reads must return.
class KavroFile : public ::testing::Test {
protected:
    // A little over five default buffers of 131072 bytes and not a multiple of them, so a fetch
    // near the end of the file has to be shorter than a full one.
    static constexpr size_t file_size = 700000;

    void SetUp() override {
        bytes_ = random_bytes(file_size, 11);
        ASSERT_TRUE(rq_write_file(dir_.file("img.dcm"), bytes_));
        server_.reset(new rq_kavro_server(dir_.path()));
        // A fatal failure in SetUp keeps the test body from running, so the tests can use the
        // client without checking it again.
        ASSERT_TRUE(server_->ok());
        client_ = new norva_kavro_client_class();
        ASSERT_EQ(client_->connect("127.0.0.1", static_cast<uint16_t>(server_->port())), 0);
    }
    // A negative argument leaves that setting at the file's own default, while 0 is passed on as a
    // real value. The settings go in before the open because the open request carries them, and a
    // start offset set later is ignored. The open is checked with EXPECT, since ASSERT cannot be
    // used in a function that returns a value.
    norva_ref_ptr<norva_kavro_file_class> opened(int32_t buffer_size = -1, int32_t start = -1) {
        norva_ref_ptr<norva_kavro_file_class> f(new norva_kavro_file_class(client_.get()));
        if (buffer_size >= 0) f->tickle(KAVRO_OPTION_BUFFER_SIZE, buffer_size);
        if (start >= 0) f->tickle(KAVRO_OPTION_START_OFFSET, start);
        EXPECT_EQ(f->open("img.dcm", port::crt_o_rdonly, 0), 0);
        return f;
    }
    // The (offset, count) of every read request since the last call.
    std::vector<std::pair<int32_t, int32_t>> reads() {
        std::vector<std::pair<int32_t, int32_t>> out;
        for (const auto& r : server_->requests())
            if (r.tag == "RRED") out.emplace_back(r.words[0], r.words[1]);
        // This drops requests of other kinds too. A bare call to reads() therefore serves as a
        // reset, for example to forget the open before counting what the reads send.
        server_->clear_requests();
        return out;
    }
    // A failure (-1) and the end of the file (0) both come back as an empty string. Tests that
    // must tell them apart call the file's read directly. With n at 0, &out[0] is still valid, as
    // it points at the string's terminator.
    std::string read(norva_file_class& f, int32_t n) {
        std::string out(static_cast<size_t>(n), '\0');
        const int32_t got = f.read(&out[0], n);
        out.resize(got > 0 ? static_cast<size_t>(got) : 0);
        return out;
    }

    // Members are destroyed in reverse order: the client is released first, then the server stops,
    // and the directory it serves goes last. Keep that order when adding members.
    rq_temp_dir dir_;
    std::string bytes_;
    std::unique_ptr<rq_kavro_server> server_;
    norva_ref_ptr<norva_kavro_client_class> client_;
};

using pairs = std::vector<std::pair<int32_t, int32_t>>;

TEST_F(KavroFile, reads_give_the_local_copys_bytes_however_they_are_made) {
    norva_ref_ptr<norva_kavro_file_class> remote = opened();
    norva_file_class local;
    ASSERT_EQ(local.open(dir_.file("img.dcm").c_str(), port::crt_o_rdonly, 0), 0);
    EXPECT_EQ(remote->get_size(), static_cast<int64_t>(file_size));

    // Sequential reads of 1,000 bytes to the end.
    std::string whole;
    // The empty piece at the end of the file ends the loop. 700000 bytes in pieces of 1,000 take
    // 700 full reads and one empty one.
    for (std::string piece; !(piece = read(*remote, 1000)).empty();) whole += piece;
    EXPECT_TRUE(whole == bytes_);
    EXPECT_EQ(read(*remote, 1000), "");
    // The remote file now stands at its end, so the local one is put there as well. The loop below
    // includes seeks relative to the current position, which can agree only if both files start
    // level.
    local.lseek(0, SEEK_END);

    // Random seeks and reads of every size, one larger than the buffer.
    std::mt19937 gen(3);
    for (int i = 0; i < 300; ++i) {
        const int32_t origin = static_cast<int32_t>(gen() % 3);
        // From the start the offset runs from 0 to 701999, from the position or the end from
        // -700000 to 1999. Targets before the beginning and past the end both come up, so clamping
        // is exercised along with plain seeks.
        const int64_t offset = static_cast<int64_t>(gen() % (file_size + 2000)) - (origin == 0 ? 0 : 700000);
        // Read 150 is set to 300000 bytes, more than two default buffers. Every tenth read
        // otherwise may take up to 139999 bytes, the rest up to 2999, and a count of 0 is
        // possible.
        const int32_t n = i == 150 ? 300000 : static_cast<int32_t>(gen() % (i % 10 == 0 ? 140000 : 3000));
        const int64_t at = local.lseek(offset, origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET);
        if (at < 0 || at > static_cast<int64_t>(file_size)) {
            // The local file may go past its end; the remote one stops there.
            local.lseek(at < 0 ? 0 : static_cast<int64_t>(file_size), SEEK_SET);
        }
        const int64_t remote_at = remote->lseek(offset, origin);
        // Seeking by 0 from the current position reports the local position without moving it,
        // after any correction made above. A mismatch stops the test at once, since later relative
        // seeks would all start from different places.
        ASSERT_EQ(remote_at, local.lseek(0, SEEK_CUR)) << i << " origin " << origin << " offset " << offset << " local " << at;
        std::string expected(static_cast<size_t>(n), '\0');
        const int32_t want = local.read(&expected[0], n);
        expected.resize(want > 0 ? static_cast<size_t>(want) : 0);
        ASSERT_TRUE(read(*remote, n) == expected) << i << " at " << remote_at << " for " << n;
    }
    EXPECT_EQ(remote->close(), 0);
    // Closing must also take the file off the client's list of open files.
    EXPECT_TRUE(client_->open_files().empty());
}

// Follows the buffered range through reads of 1,000 bytes that do not divide it evenly. With the
// default 131072 bytes, 131 reads end at 131000 and leave 72 bytes, so the next read has to join
// buffered and fetched data.
TEST_F(KavroFile, small_sequential_reads_continue_half_a_buffer_at_a_time) {
    norva_ref_ptr<norva_kavro_file_class> f = opened();
    EXPECT_EQ(f->buffer_start(), 0u);
    EXPECT_EQ(f->buffer_end(), 131072u);
    reads();
    case_lines lines;
    std::string got;
    for (int i = 0; i < 131; ++i) got += read(*f, 1000);
    EXPECT_TRUE(reads().empty());
    EXPECT_EQ(lines.cases(), std::string(131, '1'));
    // The read that crosses the end takes its prefix and fetches half a
    // buffer, moving the newer half to the front.
    got += read(*f, 1000);
    // The crossing read needs 928 bytes more, yet half a buffer is requested, from the old end.
    // The range slides from 0..131072 to 65536..196608, so its length stays the same and the later
    // half of the old data is kept.
    EXPECT_EQ(reads(), (pairs{{131072, 65536}}));
    // The first 131 digits belong to the reads already checked, and what follows comes from the
    // crossing read alone.
    EXPECT_EQ(lines.cases().substr(131), "234");
    EXPECT_EQ(f->buffer_start(), 65536u);
    EXPECT_EQ(f->buffer_end(), 196608u);
    // The position is 132000, so 64 reads reach 196000 without a request. The next one finds 608
    // bytes buffered and fetches again from 196608.
    for (int i = 0; i < 64; ++i) got += read(*f, 1000);
    EXPECT_TRUE(reads().empty());
    got += read(*f, 1000);
    EXPECT_EQ(reads(), (pairs{{196608, 65536}}));
    EXPECT_TRUE(got == bytes_.substr(0, got.size()));
    EXPECT_EQ(got.size(), 197000u);
}

TEST_F(KavroFile, the_six_cases_by_where_a_read_lies) {
    // The rows form a chain: each starts with the buffer the previous one left, so they cannot be
    // reordered or removed singly. In the second row, 72 bytes of the 1,000 are buffered and 928
    // remain, less than half a buffer, so half a buffer is fetched. In the third, 608 are buffered
    // and the remaining 199392 exceed the buffer, so exactly those are requested and the buffered
    // range stays as it was.
    struct read_case {
        const char* what;
        int64_t seek;
        int32_t count;
        const char* cases;
        pairs requests;
        uint32_t start, end;  // the buffered range afterwards
    } table[] = {
        {"inside the buffer", 1000, 500, "1", {}, 0, 131072},
        {"a prefix, then a small continuation", 131000, 1000, "234", {{131072, 65536}}, 65536, 196608},
        {"a prefix, then too big for the buffer", 196000, 200000, "26", {{196608, 199392}}, 65536, 196608},
        {"beyond the buffer, fits in it", 400000, 5000, "5", {{400000, 131072}}, 400000, 531072},
        {"a prefix, then a large continuation that fits", 531000, 100000, "25", {{531072, 131072}}, 531072,
         662144},
        {"too big for the buffer", 10, 200000, "6", {{10, 200000}}, 531072, 662144},
        {"a prefix, then a small continuation up to the end", 662000, 37000, "234", {{662144, 37856}}, 568928,
         700000},
    };
    norva_ref_ptr<norva_kavro_file_class> f = opened();
    reads();
    // In the fifth row 72 bytes are buffered and 99928 remain: more than half a buffer but less
    // than a whole one, so the buffer is refilled from 531072. In the last, 144 are buffered and
    // 36856 remain. Half a buffer would run past the end, so the request is cut to 37856 bytes,
    // and the start moves up by the same amount, from 531072 to 568928.
    for (const read_case& c : table) {
        SCOPED_TRACE(c.what);
        case_lines lines;
        ASSERT_EQ(f->lseek(c.seek, 0), c.seek);
        EXPECT_TRUE(read(*f, c.count) == bytes_.substr(static_cast<size_t>(c.seek), static_cast<size_t>(c.count)));
        EXPECT_EQ(lines.cases(), c.cases);
        EXPECT_EQ(reads(), c.requests);
        EXPECT_EQ(f->buffer_start(), c.start);
        EXPECT_EQ(f->buffer_end(), c.end);
    }
    // At the end of the file, and of 0 bytes: nothing, without a request.
    ASSERT_EQ(f->lseek(0, 2), static_cast<int64_t>(file_size));
    EXPECT_EQ(read(*f, 10), "");
    ASSERT_EQ(f->lseek(5, 0), 5);
    EXPECT_EQ(read(*f, 0), "");
    EXPECT_TRUE(reads().empty());
    // Reads stop at the end.
    ASSERT_EQ(f->lseek(-4, 2), static_cast<int64_t>(file_size) - 4);
    EXPECT_TRUE(read(*f, 100) == bytes_.substr(file_size - 4));
}

TEST_F(KavroFile, without_a_buffer_every_read_goes_to_the_server) {
    norva_ref_ptr<norva_kavro_file_class> f = opened(0, 100);
    // Checked before reads() clears the list. In an open request words[0] is the start offset and
    // words[1] the number of bytes wanted with the reply.
    EXPECT_EQ(server_->requests()[0].words[1], 0);  // the open asks for no bytes
    reads();
    case_lines lines;
    // No seek comes first: the start offset of 100 is also the initial position. With a buffer of
    // 0 bytes any count is too big for it, so both reads are case 6 and ask for exactly what the
    // caller wants.
    EXPECT_TRUE(read(*f, 10) == bytes_.substr(100, 10));
    EXPECT_TRUE(read(*f, 1) == bytes_.substr(110, 1));
    EXPECT_EQ(reads(), (pairs{{100, 10}, {110, 1}}));
    EXPECT_EQ(lines.cases(), "66");
}

TEST_F(KavroFile, a_read_larger_than_the_pieces_arrives_whole) {
    server_->set_data_piece(1500000);
    rq_log_capture cap(7);
    // Three copies make 2100000 bytes, enough for a 1500000-byte read from 200000. The copies
    // repeat after 700000 bytes and not after 560000, so a piece put one request out of place
    // would show in the comparison.
    std::string big = bytes_ + bytes_ + bytes_;
    ASSERT_TRUE(rq_write_file(dir_.file("big.dcm"), big));
    norva_ref_ptr<norva_kavro_file_class> g(new norva_kavro_file_class(client_.get()));
    ASSERT_EQ(g->open("big.dcm", 0, 0), 0);
    // Past the 131072 bytes that came with the open, so no part of the large read is served from
    // the buffer.
    ASSERT_EQ(g->lseek(200000, 0), 200000);
    EXPECT_TRUE(read(*g, 1500000) == big.substr(200000, 1500000));
    EXPECT_TRUE(rq_logged(cap, 'D', ": Breaking 1500000-byte request into multiple 560000-byte requests."));
}

TEST_F(KavroFile, a_failed_fetch_returns_the_buffered_prefix) {
    norva_ref_ptr<norva_kavro_file_class> f = opened();
    // The reply stands in for a server error with code 5. A script answers one request and is then
    // used up, which is why it is set again before each failure below and the last read succeeds.
    auto refuse = [](const rq_kavro_request&) { return rq_kavro_reply{rq_kavro_frame("OERR", {5}), false}; };
    ASSERT_EQ(f->lseek(131000, 0), 131000);
    server_->script(refuse);
    rq_log_capture cap;
    // 72 bytes from the buffer, the rest refused.
    EXPECT_TRUE(read(*f, 1000) == bytes_.substr(131000, 72));
    EXPECT_TRUE(rq_logged(cap, 'E', "norva_kavro_file_class::read: Unable to read from connection"));
    // The position moves by the 72 bytes delivered, not by the 1,000 asked for, so a caller can go
    // on from there.
    EXPECT_EQ(f->lseek(0, 1), 131072);
    // Nothing buffered left: -1, the position unchanged; the buffer, moved
    // to make room, still serves what it holds.
    server_->script(refuse);
    char c;
    // Called directly, because the helper would turn -1 into an empty string.
    EXPECT_EQ(f->read(&c, 1), -1);
    EXPECT_EQ(f->lseek(0, 1), 131072);
    ASSERT_EQ(f->lseek(70000, 0), 70000);
    EXPECT_TRUE(read(*f, 100) == bytes_.substr(70000, 100));
    // A failed case-5 fetch leaves an empty buffer.
    ASSERT_EQ(f->lseek(500000, 0), 500000);
    server_->script(refuse);
    EXPECT_EQ(f->read(&c, 1), -1);
    EXPECT_EQ(f->buffer_start(), 500000u);
    EXPECT_EQ(f->buffer_end(), 500000u);
    // The range 500000..500000 must count as holding nothing: the same read now goes to the server
    // and gets the right bytes.
    EXPECT_TRUE(read(*f, 3) == bytes_.substr(500000, 3));
}

TEST_F(KavroFile, seeks_stay_within_the_file) {
    norva_ref_ptr<norva_kavro_file_class> f = opened();
    const int64_t size = static_cast<int64_t>(file_size);
    // Results are clamped to 0..size rather than refused. From 3, a step of 700000 gives 700003
    // and ends at 700000; from the end, -700001 gives -1 and ends at 0. The row with origin 9
    // shows that an unknown origin is no error: it answers the size, as an offset of 7 from the
    // end does.
    struct seek_case {
        int64_t from, offset;
        int32_t origin;
        int64_t expect;
    } table[] = {
        {4, -10, 1, 0},    {4, 10, 1, 14},      {0, 10, 2, size},       {0, -10, 2, size - 10},
        {0, 5, 0, 5},      {9, -5, 0, 0},       {0, size + 1, 0, size}, {0, -size - 1, 2, 0},
        {3, size, 1, size}, {0, 7, 9, size},
    };
    for (const seek_case& s : table) {
        ASSERT_EQ(f->lseek(s.from, 0), s.from);
        EXPECT_EQ(f->lseek(s.offset, s.origin), s.expect) << s.from << " " << s.offset << " " << s.origin;
    }
}

TEST_F(KavroFile, refusals_and_not_open_answers) {
    norva_kavro_file_class f(client_.get());
    char c = 0;
    // The same calls run twice on one file object, first closed and then open. The lambdas refer
    // to f and c, so both must outlive the table. In the open column -2 marks an answer that is
    // not compared here, because file times differ from run to run.
    struct call {
        const char* name;
        std::function<int64_t()> run;
        int64_t closed;  // the answer while not open
        int64_t open;    // and while open
        const char* open_line;
    } calls[] = {
        {"read", [&] { return f.read(&c, 1); }, -1, 1, nullptr},
        {"actual_read", [&] { return f.actual_read(&c, 1); }, -1, 1, nullptr},
        {"write", [&] { return f.write(&c, 1); }, -1, -1, ": Writes not allowed"},
        {"actual_write", [&] { return f.actual_write(&c, 1); }, -1, -1, ": Writes not allowed"},
        {"truncate", [&] { return f.truncate(0); }, -1, -1, ": Illegal operation on KAVRO file"},
        {"enable_nbio", [&] { return f.enable_nbio(); }, -1, 0, nullptr},
        {"disable_nbio", [&] { return f.disable_nbio(); }, -1, 0, nullptr},
        {"get_size", [&] { return f.get_size(); }, -1, static_cast<int64_t>(file_size), nullptr},
        {"get_last_access", [&] { return f.get_last_access(); }, 0, -2, nullptr},
        {"get_last_modification", [&] { return f.get_last_modification(); }, -1, -2, nullptr},
        {"lseek", [&] { return f.lseek(0, 0); }, -1, 0, nullptr},
    };
    for (const call& k : calls) {
        rq_log_capture cap;
        EXPECT_EQ(k.run(), k.closed) << k.name;
        EXPECT_TRUE(rq_logged(cap, 'E', std::string("norva_kavro_file_class::") + k.name + ": File not open"))
            << k.name << cap.text();
    }
    {
        rq_log_capture cap;
        // Closing a file that is not open is logged as an error but still answers 0, unlike most
        // calls in the table.
        EXPECT_EQ(f.close(), 0);
        EXPECT_TRUE(rq_logged(cap, 'E', "norva_kavro_file_class::close: File not open"));
    }
    ASSERT_EQ(f.open("img.dcm", port::crt_o_rdonly, 0), 0);
    for (const call& k : calls) {
        rq_log_capture cap;
        const int64_t got = k.run();
        if (k.open != -2) EXPECT_EQ(got, k.open) << k.name;
        if (k.open_line)
            EXPECT_TRUE(rq_logged(cap, 'E', std::string("norva_kavro_file_class::") + k.name + k.open_line)) << k.name;
        // The two read calls move the position by a byte. Going back to 0 lets each call start
        // from the same place.
        f.lseek(0, 0);
    }
    // The times are the server's, passed on as they came.
    EXPECT_GT(f.get_last_modification(), 0);
    EXPECT_GT(f.get_last_access(), 0);
    rq_log_capture cap;
    EXPECT_EQ(f.open("img.dcm", port::crt_o_rdonly, 0), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "norva_kavro_file_class::open: File ALREADY open"));
}

TEST_F(KavroFile, settings_opens_and_closes) {
    norva_kavro_file_class f(client_.get());
    // A refused value must leave the setting alone: the size stays at its default of 131072.
    EXPECT_EQ(f.tickle(KAVRO_OPTION_BUFFER_SIZE, -5), -1);
    EXPECT_EQ(f.buffer_size(), 131072);
    EXPECT_EQ(f.tickle(99, 1), -1);
    EXPECT_EQ(f.tickle(KAVRO_OPTION_START_OFFSET, 600000), 0);
    {
        rq_log_capture cap;
        // Asking for write access does not fail the open; it is only noted in the log. From 600000
        // there are 100000 bytes left, less than the default buffer, so the buffered range ends
        // with the file.
        ASSERT_EQ(f.open("img.dcm", port::crt_o_rdwr, 0), 0);
        EXPECT_TRUE(rq_logged(cap, 'D', "norva_kavro_file_class::open: Warning file will be readonly despite flags 2"));
        EXPECT_TRUE(rq_logged(cap, 'D', "norva_kavro_file_class::open: file \"img.dcm\" has been opened, size 700000"
                                        ", time modified "));
        EXPECT_TRUE(rq_logged(cap, 'D', ", buffered up 100000 bytes starting at offset 600000, last byte buffered "
                                        "starts at offset 699999"));
    }
    EXPECT_EQ(f.buffer_start(), 600000u);
    EXPECT_EQ(f.buffer_end(), 700000u);
    EXPECT_TRUE(read(f, 5) == bytes_.substr(600000, 5));
    // While open the start offset is ignored; a smaller buffer trims the range.
    EXPECT_EQ(f.tickle(KAVRO_OPTION_START_OFFSET, 0), 0);
    EXPECT_EQ(f.lseek(0, 1), 600005);
    // The range shrinks from its end: it starts at 600000, so 1000 bytes leave 600000..601000. The
    // position, 600005, is still inside, and the next read takes the 995 bytes up to the new end.
    EXPECT_EQ(f.tickle(KAVRO_OPTION_BUFFER_SIZE, 1000), 0);
    EXPECT_EQ(f.buffer_end(), 601000u);
    EXPECT_TRUE(read(f, 995) == bytes_.substr(600005, 995));

    // A refused close leaves the file open; close keeps the position for
    // the next open, actual_close goes back to 0.
    server_->script([](const rq_kavro_request&) { return rq_kavro_reply{rq_kavro_frame("OERR", {4}), false}; });
    {
        rq_log_capture cap;
        // The server's error code is returned as it came, not turned into -1.
        EXPECT_EQ(f.close(), 4);
        EXPECT_TRUE(rq_logged(cap, 'E', "norva_kavro_file_class::close: Unable to close on connection"));
    }
    EXPECT_NE(f.handle(), -1);
    EXPECT_EQ(f.close(), 0);
    EXPECT_EQ(f.handle(), -1);
    server_->clear_requests();
    // Append mode does not affect the request, which still starts at the kept position of 601000.
    // The move to the end of the file follows the open.
    ASSERT_EQ(f.open("img.dcm", port::crt_o_append, 0), 0);
    EXPECT_EQ(server_->requests()[0].words[0], 601000);  // the start offset: where it was left
    EXPECT_EQ(f.lseek(0, 1), static_cast<int64_t>(file_size));  // append: at the end
    EXPECT_EQ(f.actual_close(), 0);
    server_->clear_requests();
    ASSERT_EQ(f.open("img.dcm", 0, 0), 0);
    EXPECT_EQ(server_->requests()[0].words[0], 0);

    // A failed open leaves the file closed.
    norva_kavro_file_class g(client_.get());
    rq_log_capture cap;
    EXPECT_EQ(g.open("missing.dcm", 0, 0), 2);
    EXPECT_TRUE(rq_logged(cap, 'E', "norva_kavro_file_class::open: Error opening path missing.dcm"));
    EXPECT_EQ(g.handle(), -1);
}

TEST_F(KavroFile, more_buffered_than_the_file_holds_is_trimmed) {
    server_->script([](const rq_kavro_request&) {
        // The stat reply gives a file size of 10, while the data frame after it carries 20 bytes.
        // The strings with zero bytes are built with explicit lengths, as a plain literal would
        // end at the first zero.
        std::string stat = rq_kavro_frame("DAST", {20}, std::string(8, '\0') + std::string("\0\0\0\x0a", 4) +
                                                            std::string(8, '\0'));
        return rq_kavro_reply{stat + rq_kavro_frame("DATA", {20}, std::string(20, 'z')) + rq_kavro_frame("OKFD", {3}),
                              false};
    });
    norva_kavro_file_class f(client_.get());
    rq_log_capture cap;
    // The mismatch is logged as an error, yet the open succeeds. The buffered end is cut from 20
    // to 10, so a read of 100 gets 10 bytes.
    ASSERT_EQ(f.open("img.dcm", 0, 0), 0);
    EXPECT_TRUE(rq_logged(cap, 'E', "norva_kavro_file_class::open: internal error in program logic, contact service"));
    EXPECT_EQ(f.buffer_end(), 10u);
    EXPECT_EQ(read(f, 100), std::string(10, 'z'));
}

TEST_F(KavroFile, the_plain_read_fills_the_whole_buffer) {
    norva_ref_ptr<norva_kavro_file_class> f = opened(1000);
    reads();
    std::string out(400, '\0');
    ASSERT_EQ(f->lseek(100, 0), 100);
    EXPECT_EQ(f->actual_read(&out[0], 400), 400);  // buffered
    EXPECT_TRUE(out == bytes_.substr(100, 400));
    ASSERT_EQ(f->lseek(5000, 0), 5000);
    // 5000 is outside the buffered 0..1000, so a full buffer is requested although only 400 bytes
    // are wanted. The position ends at 5400.
    EXPECT_EQ(f->actual_read(&out[0], 400), 400);
    EXPECT_EQ(reads(), (pairs{{5000, 1000}}));
    EXPECT_EQ(f->buffer_start(), 5000u);
    EXPECT_EQ(f->buffer_end(), 6000u);
    std::string big(3000, '\0');
    // More than the buffer can hold, so the request covers the whole read from 5400, including the
    // 600 bytes up to 6000 that are already buffered. Here read would take those as a prefix
    // first.
    EXPECT_EQ(f->actual_read(&big[0], 3000), 3000);
    EXPECT_EQ(reads(), (pairs{{5400, 3000}}));
    EXPECT_TRUE(big == bytes_.substr(5400, 3000));
    // A failed fetch: -1, the position and an empty buffer.
    server_->script([](const rq_kavro_request&) { return rq_kavro_reply{rq_kavro_frame("OERR", {5}), false}; });
    EXPECT_EQ(f->actual_read(&out[0], 10), -1);
    EXPECT_EQ(f->lseek(0, 1), 8400);
    // The empty buffer ends at 0 here, whereas a failed refill in read leaves it empty at the
    // position.
    EXPECT_EQ(f->buffer_end(), 0u);
}

}  // namespace
