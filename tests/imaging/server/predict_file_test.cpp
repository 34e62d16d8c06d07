#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "imaging/server/norva_predict_file.h"
#include "platform/norva_kavro_file.h"
#include "tests/platform/support/kavro_server.h"
#include "tests/support/log_capture.h"

namespace {

// A local file that records each read it is asked for. Unless told it is
// local, it stands for a file the system does not read ahead (a remote one),
// which the workers read ahead.
class counting_file_class : public norva_file_class {
public:
    bool system_reads_ahead() override { return local && norva_file_class::system_reads_ahead(); }
    int32_t will_need(int64_t position, int64_t length) override {
        if (!local)
            return NORVA_IO_NOT_SUPPORTED;
        {
            std::lock_guard<std::mutex> g(lock);
            asks.emplace_back(position, length);
        }
        return norva_file_class::will_need(position, length);
    }
    int32_t read(void* buffer, int32_t n) override {
        int64_t at = norva_file_class::lseek(0, SEEK_CUR);
        {
            std::lock_guard<std::mutex> g(lock);
            reads.emplace_back(at, n);
        }
        return norva_file_class::read(buffer, n);
    }
    std::vector<std::pair<int64_t, int32_t>> taken() {
        std::lock_guard<std::mutex> g(lock);
        return reads;
    }
    void forget() {
        std::lock_guard<std::mutex> g(lock);
        reads.clear();
    }
    std::mutex lock;
    std::vector<std::pair<int64_t, int32_t>> reads;
    std::vector<std::pair<int64_t, int64_t>> asks;
    bool local = false;
};

uint8_t byte_at(int64_t i) { return static_cast<uint8_t>((i * 7 + (i >> 8)) & 0xFF); }

class PredictFile : public ::testing::Test {
protected:
    void make(int64_t size, int32_t close_on_exit = 0, bool local = false) {
        path_ = dir_.file("data.bin");
        FILE* f = std::fopen(path_.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::vector<uint8_t> chunk(1 << 20);
        for (int64_t at = 0; at < size; at += static_cast<int64_t>(chunk.size())) {
            size_t n = static_cast<size_t>(std::min<int64_t>(size - at, static_cast<int64_t>(chunk.size())));
            for (size_t i = 0; i < n; ++i)
                chunk[i] = byte_at(at + static_cast<int64_t>(i));
            ASSERT_EQ(std::fwrite(chunk.data(), 1, n, f), n);
        }
        std::fclose(f);
        under_ = new counting_file_class();
        under_->local = local;
        ASSERT_EQ(under_->open(path_.c_str(), port::crt_o_rdonly, 0), 0);
        file_.reset(new norva_predict_file_class(under_.get(), close_on_exit));
    }
    // Waits until the worker has stored this many bytes.
    void wait_stored(int32_t bytes) {
        for (int i = 0; i < 2000 && file_->results().total_size() < bytes; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_EQ(file_->results().total_size(), bytes);
    }
    void expect_bytes(const std::vector<uint8_t>& got, int64_t from, int32_t n) {
        for (int32_t i = 0; i < n; ++i)
            ASSERT_EQ(got[static_cast<size_t>(i)], byte_at(from + i)) << from + i;
    }

    rq_temp_dir dir_;
    std::string path_;
    norva_ref_ptr<counting_file_class> under_;
    std::unique_ptr<norva_predict_file_class> file_;
};

TEST_F(PredictFile, StoredReadIsServedWithoutTheWorker) {
    make(4096);
    file_->predict(1000, 500);
    wait_stored(500);
    under_->forget();
    std::vector<uint8_t> got(200);
    ASSERT_EQ(file_->lseek(1100, SEEK_SET), 1100);
    EXPECT_EQ(file_->read(got.data(), 200), 200);
    expect_bytes(got, 1100, 200);
    EXPECT_TRUE(under_->taken().empty());
    EXPECT_EQ(file_->lseek(0, SEEK_CUR), 1300);
}

TEST_F(PredictFile, MissingTailIsTheOnlyPartRead) {
    make(4096);
    file_->predict(0, 100);
    wait_stored(100);
    under_->forget();
    std::vector<uint8_t> got(100);
    file_->lseek(50, SEEK_SET);
    EXPECT_EQ(file_->read(got.data(), 100), 100);
    expect_bytes(got, 50, 100);
    auto reads = under_->taken();
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0], std::make_pair(int64_t{100}, int32_t{50}));
    // The tail went straight into the caller's buffer: nothing more is kept.
    EXPECT_EQ(file_->results().total_size(), 100);
}

TEST_F(PredictFile, ReadsOverTheCapBypassTheResults) {
    make(20000000 + 10);
    std::vector<uint8_t> got(20000000);
    EXPECT_EQ(file_->read(got.data(), 20000000), 20000000);
    expect_bytes(got, 0, 1000);
    EXPECT_EQ(got[19999999], byte_at(19999999));
    EXPECT_EQ(file_->results().total_size(), 0);
    auto reads = under_->taken();
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].second, 20000000);
}

TEST_F(PredictFile, ReadPastAnEndOfFileResultIsShortened) {
    make(100);
    file_->predict(50, 100);
    wait_stored(50);
    under_->forget();
    std::vector<uint8_t> got(50);
    file_->lseek(80, SEEK_SET);
    EXPECT_EQ(file_->read(got.data(), 50), 20);
    expect_bytes(got, 80, 20);
    EXPECT_EQ(file_->read(got.data(), 50), 0);
    EXPECT_TRUE(under_->taken().empty());
}

TEST_F(PredictFile, AnnouncedStoredRangeReadsNothing) {
    make(4096);
    file_->predict(0, 1000);
    wait_stored(1000);
    under_->forget();
    file_->predict(100, 800);
    file_->predict(0, 1000);
    // A forwarded request after them: each wake handles one range after it.
    EXPECT_EQ(file_->get_size(), 4096);
    EXPECT_EQ(file_->get_size(), 4096);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(under_->taken().empty());
    EXPECT_EQ(file_->results().total_size(), 1000);
}

TEST_F(PredictFile, RefusedOperationsAndAnUnmovedUnderlyingFile) {
    make(4096);
    rq_log_capture cap;
    under_->norva_file_class::lseek(10, SEEK_SET);
    uint8_t b[4] = {};
    EXPECT_EQ(file_->write(b, 4), -1);
    EXPECT_EQ(file_->truncate(0), -1);
    EXPECT_EQ(file_->lseek(0, 3), -1);
    EXPECT_EQ(file_->read(b, -4), -1);
    EXPECT_EQ(file_->lseek(-1, SEEK_SET), -1);
    EXPECT_EQ(file_->lseek(-10, SEEK_END), 4086);
    EXPECT_EQ(file_->lseek(4, SEEK_CUR), 4090);
    EXPECT_EQ(under_->norva_file_class::lseek(0, SEEK_CUR), 10);
    file_->predict(0, -5);
    EXPECT_TRUE(rq_logged(cap, 'E', "norva_predict_file_class::predict: refused a range of -5 bytes"));
}

// Ends past the largest position are refused, never computed.
TEST_F(PredictFile, PositionsWhoseEndOverflowsAreRefused) {
    make(4096);
    rq_log_capture cap;
    const int64_t near_end = INT64_MAX - 10;
    uint8_t b[100] = {};
    EXPECT_EQ(file_->results().add_result(b, near_end, 100, 0), -1);
    int64_t p = near_end, l = 100;
    EXPECT_EQ(file_->results().check_data_avail(&p, &l), 1);
    EXPECT_EQ(l, 0);
    int32_t n = 100;
    EXPECT_EQ(file_->results().get_data(b, near_end, &n), norva_predict_file_result_list_class::DATA_NOT_AVAIL);
    EXPECT_EQ(file_->lseek(near_end, SEEK_SET), near_end);
    EXPECT_EQ(file_->lseek(INT64_MAX, SEEK_CUR), -1);
    EXPECT_EQ(file_->lseek(INT64_MAX, SEEK_END), -1);
    EXPECT_EQ(file_->read(b, 100), -1);
    file_->predict(near_end, 100);
    EXPECT_TRUE(rq_logged(cap, 'E', "norva_predict_file_class::read: refused a read of 100 bytes"));
    EXPECT_TRUE(rq_logged(cap, 'E', "norva_predict_file_class::predict: refused a range of 100 bytes"));
    EXPECT_EQ(file_->results().total_size(), 0);
}

// The reader and the workers share the announced bytes: whoever comes first
// reads them, nobody reads them twice, the reader gets every byte, and the
// worker waits at the cap rather than dropping bytes the reader has not had.
// A local file is read by its reader alone, once, with nothing stored.
TEST_F(PredictFile, EachByteIsReadOnceWhoeverReadsIt) {
    const int32_t half = 512 * 1024;
    struct {
        int64_t size;
        int32_t frame;
        int32_t frames;
        bool one_range;
        bool local;
        // Microseconds the reader spends on each frame, the worker's chance.
        int work_us;
    } cases[] = {
        {16 * int64_t{half}, half, 16, false, false, 0},
        {16 * int64_t{half}, half, 16, false, false, 300},
        // Twice the cap: the worker must wait for the reader.
        {64 * int64_t{half}, half, 64, false, false, 0},
        {64 * int64_t{half}, half, 64, true, false, 0},
        {64 * int64_t{half}, half, 64, false, false, 200},
        // The last range runs past the file's end.
        {10 * 100000 + 37, 100000, 11, false, false, 0},
        {10 * 100000 + 37, 100000, 11, false, false, 500},
        {16 * int64_t{half}, half, 16, false, true, 300},
        {64 * int64_t{half}, half, 64, true, true, 0},
        {10 * 100000 + 37, 100000, 11, false, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << (c.local ? " local " : " ") << c.work_us);
        make(c.size, 0, c.local);
        if (c.one_range)
            file_->predict(0, c.frame * c.frames);
        else
            for (int32_t i = 0; i < c.frames; ++i)
                file_->predict(int64_t{i} * c.frame, c.frame);
        std::vector<uint8_t> got(static_cast<size_t>(c.frame));
        int64_t at = 0;
        for (int32_t i = 0; i < c.frames; ++i) {
            const int32_t want = static_cast<int32_t>(std::min<int64_t>(c.frame, c.size - at));
            ASSERT_EQ(file_->read(got.data(), c.frame), want) << i;
            for (int32_t k = 0; k < want; k += 997)
                ASSERT_EQ(got[static_cast<size_t>(k)], byte_at(at + k)) << at + k;
            ASSERT_EQ(got[static_cast<size_t>(want - 1)], byte_at(at + want - 1));
            ASSERT_LE(file_->results().total_size(), norva_predict_file_result_list_class::max_result_size);
            if (c.local)
                ASSERT_EQ(file_->results().total_size(), 0);
            at += want;
            if (c.work_us > 0)
                std::this_thread::sleep_for(std::chrono::microseconds(c.work_us));
        }
        // The file goes only once no worker reads it.
        file_.reset();
        // The reads tile the file: no gap, no overlap, none past the end.
        auto reads = under_->taken();
        std::sort(reads.begin(), reads.end());
        int64_t end = 0;
        for (const auto& r : reads) {
            ASSERT_LT(r.first, c.size) << "a read at or past the end";
            ASSERT_EQ(r.first, end) << "a byte read twice or never";
            end = std::min(c.size, r.first + r.second);
        }
        EXPECT_EQ(end, c.size);
        if (c.local) {
            // One read each, straight into the buffer; the ranges follow on
            // from the reader, so the system's own read-ahead is left to it.
            EXPECT_EQ(reads.size(), static_cast<size_t>(c.frames));
            EXPECT_TRUE(under_->asks.empty());
        }
    }
}

// A local file's announced range that does not go on from the last is asked
// of the system (its start only); ranges that follow on are left to the
// system's read-ahead. The reader gets its bytes either way.
TEST_F(PredictFile, LocalFileAsksTheSystemOnlyWhereRangesJump) {
    const int32_t frame = 600000;
    make(8 * int64_t{frame} + 11, 0, true);
    struct {
        int64_t at;
        int32_t length;
        bool asked;
    } ranges[] = {
        // The first range goes on from the reader's position, which is 0.
        {0, frame, false},
        {frame, frame, false},
        {6 * int64_t{frame}, 2 * frame + 11, true},
        {3 * int64_t{frame}, frame, true},
        {4 * int64_t{frame}, frame, false},
        // Past the end: only a hint, never a read.
        {8 * int64_t{frame} + 100, frame, true},
    };
    std::vector<std::pair<int64_t, int64_t>> expected;
    for (const auto& r : ranges) {
        file_->predict(r.at, r.length);
        if (r.asked)
            expected.emplace_back(r.at, std::min(r.length, 1 << 20));
    }
    EXPECT_EQ(under_->asks, expected);
    std::vector<uint8_t> got(static_cast<size_t>(2 * frame + 11));
    for (const auto& r : ranges) {
        if (r.at >= 8 * int64_t{frame})
            continue;
        ASSERT_EQ(file_->lseek(r.at, SEEK_SET), r.at);
        ASSERT_EQ(file_->read(got.data(), r.length), r.length);
        expect_bytes(got, r.at, r.length);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(file_->results().total_size(), 0);
    EXPECT_EQ(under_->taken().size(), 5u);
}

// Closing or dropping the file while announced ranges are being read stops
// the reading at once: no read of a closed file, and a file handed over to
// close on exit is closed.
TEST_F(PredictFile, ClosingWhileReadingAheadStopsTheWorker) {
    struct {
        bool by_close;
        int32_t close_on_exit;
        bool local;
    } cases[] = {{true, 0, false}, {false, 0, false}, {false, 1, false}, {true, 0, true}, {false, 1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.by_close << c.close_on_exit << c.local);
        for (int round = 0; round < 5; ++round) {
            rq_log_capture cap(3);
            make(2 << 20, c.close_on_exit, c.local);
            for (int i = 0; i < 16; ++i)
                file_->predict(int64_t{i} << 17, 1 << 17);
            // Rounds stop before, during and after the reading ahead.
            std::this_thread::sleep_for(std::chrono::microseconds(round * 300));
            if (c.by_close) {
                EXPECT_EQ(file_->close(), 0);
                const size_t reads = under_->taken().size();
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                EXPECT_EQ(under_->taken().size(), reads);
            }
            file_.reset();
            EXPECT_EQ(under_->descriptor() == -1, c.by_close || c.close_on_exit == 1);
            EXPECT_FALSE(rq_logged(cap, 'E', "norva_predict_file")) << cap.text();
        }
    }
}

// Several files read ahead at once through the process's few workers, their
// readers on threads of their own, some dropping their file half-way.
TEST(PredictFilePool, ManyFilesAtOnceGetTheirOwnBytes) {
    rq_temp_dir dir;
    const std::string path = dir.file("shared.bin");
    const int32_t frame = 256 * 1024, frames = 12;
    {
        std::vector<uint8_t> bytes(static_cast<size_t>(frame) * frames);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = byte_at(static_cast<int64_t>(i));
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
        std::fclose(f);
    }
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 6; ++t) {
        readers.emplace_back([&, t] {
            std::vector<uint8_t> got(static_cast<size_t>(frame));
            for (int round = 0; round < 4; ++round) {
                norva_ref_ptr<counting_file_class> under(new counting_file_class());
                // Every third reader's file is local, read by the reader alone.
                under->local = t % 3 == 2;
                if (under->open(path.c_str(), port::crt_o_rdonly, 0) != 0) {
                    ++wrong;
                    return;
                }
                norva_predict_file_class file(under.get(), 0);
                // Every other reader starts from the back, against the announced order.
                const bool backwards = t % 2 == 1;
                for (int i = 0; i < frames; ++i)
                    file.predict(int64_t{i} * frame, frame);
                const int last = round == 3 ? frames / 2 : frames;
                for (int i = 0; i < last; ++i) {
                    const int64_t at = int64_t{backwards ? frames - 1 - i : i} * frame;
                    file.lseek(at, SEEK_SET);
                    if (file.read(got.data(), frame) != frame || got[0] != byte_at(at) ||
                        got[static_cast<size_t>(frame - 1)] != byte_at(at + frame - 1))
                        ++wrong;
                }
            }
        });
    }
    for (std::thread& r : readers)
        r.join();
    EXPECT_EQ(wrong.load(), 0);
}

// A file from the file server is no file the system reads ahead: the workers
// read its announced frames while the reader works, each byte once.
TEST(PredictFileRemote, FramesAreReadAheadWhileTheReaderWorks) {
    rq_temp_dir dir;
    const int32_t frame = 300000, frames = 6;
    {
        std::vector<uint8_t> bytes(static_cast<size_t>(frame) * frames + 5);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = byte_at(static_cast<int64_t>(i));
        FILE* f = std::fopen(dir.file("remote.bin").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
        std::fclose(f);
    }
    rq_kavro_server server(dir.path());
    norva_ref_ptr<norva_kavro_client_class> client(new norva_kavro_client_class());
    ASSERT_EQ(client->connect("127.0.0.1", static_cast<uint16_t>(server.port())), 0);
    norva_ref_ptr<norva_kavro_file_class> under(new norva_kavro_file_class(client.get()));
    ASSERT_EQ(under->open("remote.bin", port::crt_o_rdonly, 0), 0);
    EXPECT_FALSE(under->system_reads_ahead());
    EXPECT_EQ(under->will_need(0, frame), NORVA_IO_NOT_SUPPORTED);
    norva_predict_file_class file(under.get(), 1);
    for (int i = 0; i < frames; ++i)
        file.predict(int64_t{i} * frame, frame);
    std::vector<uint8_t> got(static_cast<size_t>(frame));
    for (int i = 0; i < frames; ++i) {
        ASSERT_EQ(file.read(got.data(), frame), frame) << i;
        for (int32_t k = 0; k < frame; k += 4999)
            ASSERT_EQ(got[static_cast<size_t>(k)], byte_at(int64_t{i} * frame + k)) << i;
        ASSERT_EQ(got[static_cast<size_t>(frame - 1)], byte_at(int64_t{i + 1} * frame - 1));
        // The reader's work on the frame. A reader back at once after
        // announcing reads its first frame itself; once it is seen to go
        // away between reads, the workers read the frames still to come.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const int64_t next = int64_t{i + 1} * frame;
        for (int wait = 0; i > 0 && wait < 2000 && file.results().stored_from(next) < frame * (frames - 1 - i); ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (i > 0)
            ASSERT_EQ(file.results().stored_from(next), frame * (frames - 1 - i)) << i;
    }
    // Past the last frame: the 5 bytes left, then nothing.
    EXPECT_EQ(file.read(got.data(), frame), 5);
    EXPECT_EQ(got[4], byte_at(int64_t{frames} * frame + 4));
    EXPECT_EQ(file.read(got.data(), frame), 0);
}

// Dropped results leave their blocks for the next results of any file.
TEST(PredictResultList, DroppedBlocksAreTakenAgain) {
    const size_t odd = 777777;
    size_t capacity = 0;
    norva_buffer_ptr<uint8_t[]> block = norva_predict_file_result_list_class::take_block(odd, &capacity);
    ASSERT_TRUE(block);
    ASSERT_GE(capacity, odd);
    const uint8_t* kept = block.get();
    {
        norva_predict_file_result_list_class list;
        ASSERT_EQ(list.add_result(std::move(block), capacity, 0, static_cast<int32_t>(odd), 0), 0);
    }
    // Far smaller results take no kept block: it would waste most of it.
    size_t small_capacity = 0;
    norva_buffer_ptr<uint8_t[]> small = norva_predict_file_result_list_class::take_block(1000, &small_capacity);
    // (Other reads in this process may have left small blocks kept: only
    // the large one must not be handed out.)
    EXPECT_GE(small_capacity, 1000u);
    EXPECT_LT(small_capacity, odd / 2);
    EXPECT_NE(small.get(), kept);
    norva_buffer_ptr<uint8_t[]> again = norva_predict_file_result_list_class::take_block(odd, &capacity);
    EXPECT_EQ(again.get(), kept);
}

TEST(PredictFileStart, TakesThePositionOfAnOpenFile) {
    rq_temp_dir dir;
    std::string path = dir.file("x.bin");
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fputs("0123456789", f);
    std::fclose(f);
    norva_ref_ptr<norva_file_class> under(new norva_file_class());
    ASSERT_EQ(under->open(path.c_str(), port::crt_o_rdonly, 0), 0);
    under->lseek(4, SEEK_SET);
    norva_predict_file_class file(under.get(), 1);
    char got[3] = {};
    EXPECT_EQ(file.read(got, 3), 3);
    EXPECT_EQ(std::string(got, 3), "456");
}

TEST(PredictResultList, CapDropsTheLowestPositionsFirst) {
    norva_predict_file_result_list_class list;
    const int32_t six = 6 << 20;
    std::vector<uint8_t> bytes(static_cast<size_t>(six), 1);
    ASSERT_EQ(list.add_result(bytes.data(), 3 * int64_t{six}, six, 0), 0);
    ASSERT_EQ(list.add_result(bytes.data(), 0, six, 0), 0);
    ASSERT_EQ(list.add_result(bytes.data(), int64_t{six}, six, 0), 0);
    EXPECT_EQ(list.total_size(), 2 * six);
    int64_t p = 0, l = six;
    EXPECT_EQ(list.check_data_avail(&p, &l), 1);
    p = six;
    l = six;
    EXPECT_EQ(list.check_data_avail(&p, &l), 0);
    std::vector<uint8_t> huge(static_cast<size_t>(norva_predict_file_result_list_class::max_result_size) + 1);
    EXPECT_EQ(list.add_result(huge.data(), 0, static_cast<int32_t>(huge.size()), 0), -1);
}

TEST(PredictResultList, HolesAndServedReads) {
    norva_predict_file_result_list_class list;
    std::vector<uint8_t> a(100, 0xA), b(100, 0xB);
    ASSERT_EQ(list.add_result(b.data(), 300, 100, 1), 0);
    ASSERT_EQ(list.add_result(a.data(), 100, 100, 0), 0);
    struct {
        int64_t p, l;
        int avail;
        int64_t hole_p, hole_l;
    } cases[] = {
        {120, 50, 0, 170, 0},   {0, 50, 1, 0, 50},     {50, 100, 1, 50, 50},
        {150, 100, 1, 200, 50}, {150, 300, 1, 200, 100}, {350, 20, 0, 370, 0},
    };
    for (const auto& c : cases) {
        int64_t p = c.p, l = c.l;
        EXPECT_EQ(list.check_data_avail(&p, &l), c.avail) << c.p << " " << c.l;
        if (c.avail) {
            EXPECT_EQ(p, c.hole_p) << c.p;
            EXPECT_EQ(l, c.hole_l) << c.p;
        }
    }
    uint8_t out[200] = {};
    int32_t n = 50;
    EXPECT_EQ(list.get_data(out, 150, &n), 0);
    EXPECT_EQ(n, 50);
    EXPECT_EQ(out[49], 0xA);
    n = 100;
    EXPECT_EQ(list.get_data(out, 150, &n), norva_predict_file_result_list_class::DATA_NOT_AVAIL);
    n = 200;
    EXPECT_EQ(list.get_data(out, 350, &n), 0);
    EXPECT_EQ(n, 50);
    n = 10;
    EXPECT_EQ(list.get_data(out, 500, &n), 0);
    EXPECT_EQ(n, 0);
}

}  // namespace
