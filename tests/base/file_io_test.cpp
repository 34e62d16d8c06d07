#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/norva_file.h"
#include "base/norva_log.h"
#include "port/core/clock.h"
#include "port/core/paths.h"
#include "tests/support/log_capture.h"
#include "tests/support/state_guard.h"

namespace {

// Debug lines of the I/O areas (their default ceiling is the error level).
struct io_log : rq_log_capture {
    io_log() : rq_log_capture(7) { norva_log_parse_level("io.debug"); }
};

// Gives each test an empty folder of its own as the root. A drive becomes a lower-case folder in
// it, so C:\forty.bin is the file c/forty.bin below dir. The root is cleared in TearDown, before
// dir itself is destroyed.
struct root_fixture : ::testing::Test {
    rq_temp_dir dir;
    void SetUp() override { port::set_root_folder(dir.path()); }
    void TearDown() override { port::set_root_folder(""); }
};

using FileTest = root_fixture;

TEST_F(FileTest, ReadStopsAtEndOfDataWithThePartialTotal) {
    io_log cap;
    ASSERT_EQ(mkdir((dir.path() + "/c").c_str(), 0755), 0);
    ASSERT_TRUE(rq_write_file(dir.path() + "/c/forty.bin", std::string(40, 'x')));
    norva_file_class f;
    ASSERT_EQ(f.open("C:\\forty.bin", port::crt_o_rdonly | port::crt_o_binary, 0), 0);
    EXPECT_EQ(f.get_size(), 40);
    char buf[100];
    // Asking for more than is left is no error: the call gives the 40 bytes there are, and the
    // next one gives 0. After the seek to 30 the same request gives the last 10.
    EXPECT_EQ(f.read(buf, 100), 40);
    EXPECT_TRUE(rq_logged(cap, 'I', "norva_io_class::read: found EOF after 40 bytes read"));
    EXPECT_EQ(f.read(buf, 100), 0);
    EXPECT_EQ(f.lseek(30, SEEK_SET), 30);
    EXPECT_EQ(f.read(buf, 100), 10);
    EXPECT_GT(f.get_last_modification(), 1600000000);
    EXPECT_EQ(f.truncate(5), -18);
    EXPECT_TRUE(rq_logged(cap, 'E', "norva_file_class::truncate: NOT supported yet, attempting to truncate file to 5"));
}

// A file opened for reading is read through a window: every mix of seeks and
// reads, small and large, across window ends and the file's end, gives the
// file's bytes as a plain file would.
TEST_F(FileTest, ReadOnlyFilesReadThroughTheWindowGiveTheFileBytes) {
    std::string bytes(700000, '\0');
    // Since 131 is odd, the first term alone repeats every 256 bytes, and a read that landed a
    // multiple of 256 away could pass unnoticed. The i / 977 term shifts the pattern as it goes
    // on, so such a slip shows.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131 + i / 977) & 0xFF);
    ASSERT_TRUE(rq_write_file(dir.file("pattern.bin"), bytes));
    struct step {
        int64_t offset;
        int32_t origin;
        int32_t count;
    };
    // The steps run on from one another. Ten bytes before the end is 699990, where a request for
    // 100 gets 10, and the next step reads nothing at 700000. The request for 262144 starts at
    // 650016 and gets the remaining 49984. The last seek, to 800000, is accepted although it lies
    // past the end, and its read gives 0.
    const std::vector<step> steps = {
        {0, SEEK_SET, 4},        {0, SEEK_CUR, 124},      {0, SEEK_CUR, 16384},   {-2, SEEK_CUR, 2},
        {0, SEEK_CUR, 40000},    {0, SEEK_CUR, 300000},   {0, SEEK_CUR, 8},       {5, SEEK_SET, 3},
        {16380, SEEK_SET, 10},   {-10, SEEK_END, 100},    {0, SEEK_CUR, 5},       {650000, SEEK_SET, 16},
        {0, SEEK_CUR, 262144},   {100, SEEK_SET, 699000}, {699990, SEEK_SET, 20}, {800000, SEEK_SET, 4},
    };
    norva_file_class f;
    ASSERT_EQ(f.open(dir.file("pattern.bin").c_str(), port::crt_o_rdonly, 0), 0);
    EXPECT_EQ(f.get_size(), static_cast<int64_t>(bytes.size()));
    // The position a plain file would have, worked out here without asking f.
    int64_t at = 0;
    std::vector<char> buffer;
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        const step& s = steps[i];
        const int64_t base = s.origin == SEEK_SET ? 0 : s.origin == SEEK_CUR ? at : static_cast<int64_t>(bytes.size());
        at = base + s.offset;
        ASSERT_EQ(f.lseek(s.offset, s.origin), at);
        // A move by 0 must report the caller's position, not how far the window has read ahead.
        ASSERT_EQ(f.lseek(0, SEEK_CUR), at);
        buffer.assign(static_cast<size_t>(s.count), '\0');
        // Past the end the difference is negative, as with 700000 - 800000, and counts as nothing
        // left.
        const int64_t left = std::max<int64_t>(0, static_cast<int64_t>(bytes.size()) - at);
        const int32_t want = static_cast<int32_t>(std::min<int64_t>(s.count, left));
        ASSERT_EQ(f.read(buffer.data(), s.count), want);
        // substr throws for a start beyond the string's end, so it is not called when no bytes are
        // wanted.
        EXPECT_EQ(std::string(buffer.data(), static_cast<size_t>(want)),
                  want ? bytes.substr(static_cast<size_t>(at), static_cast<size_t>(want)) : std::string());
        at += want;
    }
    // Positions before the start are refused and leave the position alone.
    EXPECT_EQ(f.lseek(-1, SEEK_SET), -1);
    EXPECT_EQ(f.lseek(0, SEEK_CUR), at);
    // Reopened, the file starts afresh at its new size.
    ASSERT_EQ(f.close(), 0);
    // The file shrinks from 700000 bytes to 1000, so a size or window kept from the first opening
    // would show in the checks below.
    ASSERT_TRUE(rq_write_file(dir.file("pattern.bin"), bytes.substr(0, 1000)));
    ASSERT_EQ(f.open(dir.file("pattern.bin").c_str(), port::crt_o_rdonly, 0), 0);
    EXPECT_EQ(f.get_size(), 1000);
    EXPECT_EQ(f.lseek(0, SEEK_END), 1000);
    buffer.assign(2000, '\0');
    EXPECT_EQ(f.lseek(0, SEEK_SET), 0);
    EXPECT_EQ(f.read(buffer.data(), 2000), 1000);
    EXPECT_EQ(std::string(buffer.data(), 1000), bytes.substr(0, 1000));
}

// A pipe opened for reading has no positions: it is read as it comes.
TEST_F(FileTest, ReadOnlyPipesAreReadAsTheyCome) {
    const std::string path = dir.file("pipe");
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    // Opening a FIFO for reading waits for a writer and the other way round, so the two opens need
    // separate threads.
    std::thread writer([&] {
        const int fd = ::open(path.c_str(), O_WRONLY);
        if (fd < 0) return;
        const std::string text(50000, 'p');
        ssize_t done = 0;
        // One write may take only part of the text, so it goes on from what was done.
        while (done < static_cast<ssize_t>(text.size())) {
            const ssize_t n = ::write(fd, text.data() + done, text.size() - static_cast<size_t>(done));
            if (n <= 0) break;
            done += n;
        }
        ::close(fd);
    });
    norva_file_class f;
    ASSERT_EQ(f.open(path.c_str(), port::crt_o_rdonly, 0), 0);
    EXPECT_EQ(f.lseek(0, SEEK_CUR), -1);
    std::vector<char> buffer(60000);
    // The data may come in several pieces. The read collects them until the writer closes its end,
    // and so gives 50000 of the 60000 asked for.
    EXPECT_EQ(f.read(buffer.data(), 60000), 50000);
    EXPECT_EQ(std::string(buffer.data(), 50000), std::string(50000, 'p'));
    // Joined after the read, because a writer facing a full pipe could not finish until someone
    // empties it.
    writer.join();
}

// Only a regular file open for reading only is read ahead by the system and
// takes asks for its bytes; the asks never change what is read.
TEST_F(FileTest, SystemReadsAheadOnlyRegularFilesOpenForReading) {
    const std::string path = dir.file("ahead.bin");
    const std::string bytes(300000, 'a');
    {
        FILE* out = std::fopen(path.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), out), bytes.size());
        std::fclose(out);
    }
    struct {
        const char* what;
        std::string path;
        int32_t flags;
        bool ahead;
    } cases[] = {
        {"read only", path, port::crt_o_rdonly, true},
        {"read and write", path, port::crt_o_rdwr, false},
        {"not open", "", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        norva_file_class f;
        // The row without a path leaves f closed, so the calls below also run on an object with no
        // descriptor.
        if (!c.path.empty()) ASSERT_EQ(f.open(c.path.c_str(), c.flags, 0), 0);
        EXPECT_EQ(f.system_reads_ahead(), c.ahead);
        const int32_t want = c.ahead ? 0 : NORVA_IO_NOT_SUPPORTED;
        EXPECT_EQ(f.will_need(100000, 150000), want);
        // Past the end is only a hint too.
        EXPECT_EQ(f.will_need(1 << 30, 4096), want);
        // Nothing to ask for.
        EXPECT_EQ(f.will_need(0, 0), NORVA_IO_NOT_SUPPORTED);
        EXPECT_EQ(f.will_need(-1, 10), NORVA_IO_NOT_SUPPORTED);
        // Neither the earlier asks nor the one past the end may move the position: a single read
        // still gives the whole file from its first byte.
        if (c.ahead) {
            std::vector<char> got(bytes.size());
            EXPECT_EQ(f.read(got.data(), static_cast<int32_t>(got.size())), static_cast<int32_t>(bytes.size()));
            EXPECT_EQ(std::string(got.data(), got.size()), bytes);
        }
    }
}

TEST_F(FileTest, WriteCreatesAppendsAndKeepsWhatWasWritten) {
    const int32_t create = port::crt_o_wronly | port::crt_o_creat | port::crt_o_trunc | port::crt_o_binary;
    const int32_t mode = port::crt_s_iread | port::crt_s_iwrite;
    {
        norva_file_class f;
        // A missing folder is not created by opening a file in it. The failed open leaves the
        // object closed, so the next line can use it again.
        ASSERT_EQ(f.open(dir.file("nofolder/new.dat").c_str(), create, mode), -5);
        ASSERT_EQ(f.open((dir.path() + "\\new.dat").c_str(), create, mode), 0);
        // write_string reports success as 0, while write gives the number of bytes written.
        EXPECT_EQ(f.write_string("hello "), 0);
    }
    struct stat st;
    ASSERT_EQ(stat(dir.file("new.dat").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    {
        norva_file_class f;
        // Opened without the create and truncate flags, so "world" has to land behind the "hello "
        // already there.
        ASSERT_EQ(f.open(dir.file("new.dat").c_str(), port::crt_o_wronly | port::crt_o_append, 0), 0);
        EXPECT_EQ(f.write("world", 5), 5);
        EXPECT_EQ(f.close(), 0);
        EXPECT_EQ(f.descriptor(), -1);
    }
    EXPECT_EQ(rq_read_file(dir.file("new.dat")), "hello world");

    io_log cap;
    norva_file_class full;
    // Linux refuses every write to this device with ENOSPC, which is errno 28, so a full disk can
    // be tested without filling one.
    ASSERT_EQ(full.open("/dev/full", port::crt_o_wronly, 0), 0);
    EXPECT_EQ(full.write("abc", 3), -4);
    EXPECT_TRUE(rq_logged(cap, 'E', "norva_io_class::write: fatal error writing, errno is 28, "));
}

// A group this process may hand files to: as root any, else one of its own
// (a supplementary one when it has one, so that the hand-over shows).
long a_group_of_ours() {
    if (::geteuid() == 0) return 65534;
    gid_t groups[64];
    // With more than 64 groups the call fails with -1, the loop does not run and the effective
    // group is used.
    const int n = ::getgroups(64, groups);
    for (int i = 0; i < n; ++i)
        if (groups[i] != ::getegid()) return static_cast<long>(groups[i]);
    return static_cast<long>(::getegid());
}

// What the station makes holds patient data: its user's alone whatever the
// umask and the mode the code asks for, or shared with the site's group
// (port.conf's files.group) for reading only; never others'.
TEST_F(FileTest, NewFilesAndFoldersAreTheUsersAloneOrTheSitesGroups) {
    rq_state_guard guard({"PORT_FILES_GROUP"});
    const std::string group = std::to_string(a_group_of_ours());
    // The mask can only be read by setting it, and it belongs to the whole process, so the old one
    // is kept and put back at the end.
    const mode_t before = ::umask(0);
    // A umask of 077 would cut 0640 to 0600 and 0750 to 0700, so the last shared row passes only
    // if the permissions do not depend on the mask. A group name that does not exist leaves
    // everything to the user alone.
    struct {
        const char* what;
        mode_t umask_bits;
        const char* group;
        unsigned file, folder;
    } cases[] = {
        {"umask 022", 022, nullptr, 0600, 0700},
        {"umask 000", 0, nullptr, 0600, 0700},
        {"shared, umask 000", 0, group.c_str(), 0640, 0750},
        {"shared, umask 077", 077, group.c_str(), 0640, 0750},
        {"unknown group", 0, "no-such-group-here", 0600, 0700},
    };
    const int32_t create = port::crt_o_wronly | port::crt_o_creat | port::crt_o_trunc | port::crt_o_binary;
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ::umask(c.umask_bits);
        if (c.group)
            setenv("PORT_FILES_GROUP", c.group, 1);
        else
            unsetenv("PORT_FILES_GROUP");
        // A new top folder for each row, with two more missing levels below it, so that the modes
        // of the ancestors made on the way are checked too.
        const std::string top = dir.file("case" + std::to_string(index++)), deep = top + "/a/b";
        norva_dir_class d;
        ASSERT_EQ(d.create(deep.c_str(), 0777), 0);
        norva_file_class f, secret, replaced;
        ASSERT_EQ(f.open((deep + "/everybody.dcm").c_str(), create, 0666), 0);
        ASSERT_EQ(secret.open((deep + "/secret").c_str(), create, port::crt_s_iread | port::crt_s_iwrite), 0);
        // Made readable by others first, so the replacement has to take that away: 0644 becomes
        // 0600, or 0640 when shared with the group.
        ASSERT_TRUE(rq_write_file(deep + "/old.dcm", "old"));
        ASSERT_EQ(::chmod((deep + "/old.dcm").c_str(), 0644), 0);
        ASSERT_EQ(replaced.open_replacing((deep + "/old.dcm").c_str(), 0666), 0);
        const bool shared = c.file == 0640;
        struct {
            std::string path;
            unsigned mode;
        } made[] = {{top, c.folder},
                    {top + "/a", c.folder},
                    {deep, c.folder},
                    {deep + "/everybody.dcm", c.file},
                    {deep + "/secret", 0600},  // asked for the owner alone: so whatever the site
                    {deep + "/old.dcm", c.file}};
        for (const auto& m : made) {
            struct stat st;
            ASSERT_EQ(::stat(m.path.c_str(), &st), 0) << m.path;
            // The mask 07777 takes in the set-user, set-group and sticky bits, so none of them may
            // be set either.
            EXPECT_EQ(st.st_mode & 07777, m.mode) << m.path;
            if (shared) EXPECT_EQ(std::to_string(st.st_gid), group) << m.path;
        }
    }
    ::umask(before);
}

// A file with one name is replaced by a new one (with its permissions, as
// far as the station gives them) and its readers keep the old bytes;
// through a symbolic link or one of several names the one file is written.
TEST_F(FileTest, OpenReplacingLeavesReadersTheOldFileAndWritesLinksThrough) {
    // The file object is gone when this returns, so the checks that follow look at a file nobody
    // is still writing through it.
    auto replace = [](const std::string& path, int32_t mode) {
        norva_file_class f;
        return f.open_replacing(path.c_str(), mode) == 0 && f.write_string("new") == 0 ? 0 : -1;
    };
    const std::string one = dir.file("one"), target = dir.file("target"), link = dir.file("link"),
                      first = dir.file("first"), second = dir.file("second");
    ASSERT_TRUE(rq_write_file(one, "old bytes"));
    ASSERT_EQ(chmod(one.c_str(), 0640), 0);
    norva_file_class reader;
    // Opened before the replacement and read after it: the descriptor stays with the old file even
    // when the name leads to a new one.
    ASSERT_EQ(reader.open(one.c_str(), port::crt_o_rdonly, 0), 0);
    ASSERT_EQ(replace(one, 0666), 0);
    char old_bytes[9] = {};
    EXPECT_EQ(reader.read(old_bytes, 9), 9);
    EXPECT_EQ(std::string(old_bytes, 9), "old bytes");
    EXPECT_EQ(rq_read_file(one), "new");
    struct stat st;
    ASSERT_EQ(stat(one.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // the group's read goes with no group setting

    ASSERT_TRUE(rq_write_file(target, "old bytes"));
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    ASSERT_TRUE(rq_write_file(first, "old bytes"));
    // A second name for the same file. Putting a new file under the first name would leave the old
    // bytes under the second.
    ASSERT_EQ(::link(first.c_str(), second.c_str()), 0);
    ASSERT_EQ(replace(link, 0666), 0);
    ASSERT_EQ(replace(first, 0666), 0);
    EXPECT_EQ(rq_read_file(target), "new");
    EXPECT_EQ(rq_read_file(second), "new");
    // lstat looks at the link itself, where stat would follow it and could not tell whether the
    // link was replaced by a file.
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    ASSERT_EQ(replace(dir.file("fresh"), port::crt_s_iread | port::crt_s_iwrite), 0);
    ASSERT_EQ(stat(dir.file("fresh").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // As with open, the folder must already exist.
    EXPECT_EQ(replace(dir.file("nofolder/x"), 0666), -1);
}

TEST_F(FileTest, OpenFailuresAreLoggedByKind) {
    io_log cap;
    norva_file_class f;
    EXPECT_EQ(f.open(dir.file("missing").c_str(), port::crt_o_rdonly, 0), -5);
    EXPECT_EQ(f.last_error(), ENOENT);
    EXPECT_TRUE(rq_logged(cap, 'D', "norva_file_class::open: errno is 2, No such file or directory"));
    EXPECT_FALSE(rq_logged(cap, 'E', "norva_file_class::open"));  // callers probe for files

    ASSERT_TRUE(rq_write_file(dir.file("there"), "x"));
    EXPECT_EQ(f.open(dir.file("there").c_str(), port::crt_o_wronly | port::crt_o_creat | port::crt_o_excl, 0), -5);
    // An existing file is reported as 183, not as Linux's own EEXIST number, though the logged
    // text is still the system's "File exists".
    EXPECT_EQ(f.last_error(), 183);
    EXPECT_TRUE(rq_logged(cap, 'E', "norva_file_class::open: errno is 183, File exists"));
    EXPECT_EQ(f.open(dir.file("there/below").c_str(), port::crt_o_rdonly, 0), -5);  // a file as a folder
    EXPECT_TRUE(rq_logged(cap, 'E', "norva_file_class::open: errno is 20, Not a directory"));

    ASSERT_EQ(f.open(dir.file("there").c_str(), port::crt_o_rdonly, 0), 0);
    // Opening an object twice gives -1, apart from the -5 for a path that cannot be opened.
    EXPECT_EQ(f.open(dir.file("there").c_str(), port::crt_o_rdonly, 0), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "norva_file_class::open: File is already open, cannot reopen"));
}

// An image file opens only as a regular file, never waiting: a FIFO with
// no writer, a folder and a missing file are refused at once with a line
// naming the path; a regular one reads by position as any read-only file.
TEST_F(FileTest, OpenRegularRefusesAtOnceWhatIsNoRegularFile) {
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0700), 0);
    struct {
        const char* name;
        const char* line;
    } rows[] = {{"fifo", " is not a regular file"},
                {"folder", " is not a regular file"},
                {"missing", ": errno is 2, No such file or directory"}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // No debug level is needed here: open_regular logs a missing file as an error, where open
        // keeps it to a debug line.
        rq_log_capture cap;
        norva_file_class f;
        // A waiting open of the FIFO would not return until a writer came, so the time limit shows
        // that the refusal is immediate.
        const uint64_t start = port::monotonic_ms();
        EXPECT_EQ(f.open_regular(dir.file(r.name).c_str()), -5);
        EXPECT_LT(port::monotonic_ms() - start, 2000u);
        EXPECT_TRUE(rq_logged(cap, 'E', "norva_file_class::open_regular: " + dir.file(r.name) + r.line));
        EXPECT_EQ(f.descriptor(), -1);
    }
    ASSERT_TRUE(rq_write_file(dir.file("image"), "0123456789"));
    norva_file_class f;
    ASSERT_EQ(f.open_regular(dir.file("image").c_str()), 0);
    EXPECT_EQ(f.open_regular(dir.file("image").c_str()), -1);
    // The descriptor handed on must be a blocking one, whatever was needed to open without
    // waiting.
    EXPECT_EQ(fcntl(f.descriptor(), F_GETFL) & O_NONBLOCK, 0);
    EXPECT_TRUE(f.system_reads_ahead());
    char buffer[4] = {};
    EXPECT_EQ(f.lseek(6, SEEK_SET), 6);
    EXPECT_EQ(f.read(buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "6789");
}

TEST(IoErrorText, TableFromTenThousandElseTheLibraryText) {
    // The rows cover the table's edges: 10067 has a name but no description, and 10999 is above
    // ten thousand but has no entry, so it gets the unknown-error text. Below that the system's
    // text is used, with 183 read as EEXIST.
    struct {
        int32_t number;
        std::string text;
    } cases[] = {{10054, "WSAECONNRESET - Connection reset by peer"},
                 {11004, "WSANO_DATA - No data record of requested type"},
                 {10067, "WSAEPROCLIM - "},
                 {10035, "WSAEWOULDBLOCK - Socket marked as non-blocking"},
                 {2, std::strerror(ENOENT)},
                 {183, std::strerror(EEXIST)},
                 {10999, "Unknown error 10999"}};
    for (const auto& c : cases) {
        EXPECT_EQ(norva_io_strerror(c.number), c.text) << c.number;
    }
}

// An I/O object whose raw transfers follow a script: a count, or -1 with an errno.
class scripted_io : public norva_io_class {
public:
    struct step {
        int32_t result;
        int error;
    };
    explicit scripted_io(std::vector<step> s) : steps(std::move(s)) {}
    // Reading and writing take their results from the same script, so one table row can test both
    // directions.
    int32_t read_bytes(void* buffer, int32_t n) override { return next(n); }
    int32_t write_bytes(const void* data, int32_t n) override { return next(n); }
    std::vector<step> steps;
    size_t at = 0;

private:
    // Plays the next step and sets errno for it. A count is cut to the n bytes asked for, while -1
    // is below any such n and passes unchanged. A script that has run out gives 0.
    int32_t next(int32_t n) {
        if (at >= steps.size()) return 0;
        step s = steps[at++];
        errno = s.error;
        return s.result < n ? s.result : n;
    }
};

// A pipe end that is ready for the direction, or never ready (an empty pipe
// for reading, a full one for writing).
struct wait_pipe {
    int fds[2];
    // Both ends stay open for the object's lifetime, because an empty pipe whose write end is
    // closed would count as ready for reading. An empty pipe already has room, so a ready one for
    // writing needs no preparation.
    wait_pipe(bool writing, bool ready) {
        EXPECT_EQ(pipe2(fds, O_NONBLOCK), 0);
        if (!writing && ready) {
            EXPECT_EQ(::write(fds[1], "r", 1), 1);
        }
        if (writing && !ready) {
            char block[4096] = {};
            // Ends when the full pipe refuses more, which relies on O_NONBLOCK: a blocking write
            // would hang here.
            while (::write(fds[1], block, sizeof block) > 0) {
            }
        }
    }
    int end(bool writing) const { return writing ? fds[1] : fds[0]; }
    ~wait_pipe() {
        ::close(fds[0]);
        ::close(fds[1]);
    }
};

// Retries with their pauses run on the fake clock; the readiness waits look
// at a pipe that is never or always ready.
TEST(IoLoop, RetriesBackOffAndStopWithThePartialTotal) {
    const scripted_io::step again{-1, EAGAIN}, fatal{-1, ENOSPC};
    // The first soft error costs no pause, the second 400 ms, and each one after that twice the
    // pause before. Three errors make 400 + 800 = 1200 ms. Nine make seven pauses, 50800 ms in
    // all, and the ninth ends the call with -3 for reading or -4 for writing. Once bytes have
    // moved, their count is returned instead of the error, so 10 bytes followed by ENOSPC give 10.
    struct {
        const char* name;
        std::vector<scripted_io::step> script;
        int32_t timeout;
        bool ready;
        int32_t read_result, write_result;
        uint64_t slept;
    } cases[] = {
        {"deadline passes", {again, again, again}, 5, false, -2, -2, 400},
        {"partial then deadline", {{10, 0}, again, again}, 5, false, 10, 10, 400},
        {"soft errors pass", {again, again, again, {100, 0}}, 0, true, 100, 100, 400 + 800},
        {"too many soft errors", std::vector<scripted_io::step>(9, again), 0, true, -3, -4,
         100 * (4 + 8 + 16 + 32 + 64 + 128 + 256)},
        {"partial then fatal", {{10, 0}, fatal}, 0, true, 10, 10, 0},
        {"fatal at once", {fatal}, 0, true, -3, -4, 0},
        {"interrupted is soft", {{-1, EINTR}, {100, 0}}, 0, true, 100, 100, 0},
    };
    char buf[100];
    for (const auto& c : cases) {
        for (int writing = 0; writing < 2; ++writing) {
            // A new pipe, clock and script for each direction, since a run uses up the script and
            // moves the clock on.
            wait_pipe p(writing, c.ready);
            port::fake_clock fake;
            // Declared after the clock it points to, so it is destroyed first.
            port::clock_override o(&fake);
            scripted_io io(c.script);
            io.set_descriptor(p.end(writing));
            // The timeout is in seconds, and 0 sets no deadline: the row with nine soft errors
            // pauses for over 50 seconds and still ends by their number, not by time.
            io.set_timeout(c.timeout);
            int32_t r = writing ? io.write(buf, 100) : io.read(buf, 100);
            EXPECT_EQ(r, writing ? c.write_result : c.read_result) << c.name << (writing ? " (write)" : " (read)");
            EXPECT_EQ(fake.slept_ms(), c.slept) << c.name;
        }
    }
}

TEST(IoLoop, TimeoutLogsTheWaitAndTheDeadline) {
    io_log cap;
    // An empty pipe never becomes ready for reading, so the wait can only expire.
    wait_pipe p(false, false);
    port::fake_clock fake;
    port::clock_override o(&fake);
    scripted_io io({{-1, EAGAIN}, {-1, EAGAIN}});
    io.set_descriptor(p.end(false));
    io.set_timeout(5);
    char buf[8];
    EXPECT_EQ(io.read(buf, 8), -2);
    std::string fd = std::to_string(p.end(false));
    EXPECT_TRUE(rq_logged(cap, 'D', ": will wait a maximum of 5 seconds for fd " + fd + " to be ready for reading"));
    EXPECT_TRUE(rq_logged(cap, 'D', ": wait expired before fd " + fd + " was ready"));
    EXPECT_TRUE(rq_logged(cap, 'D', "norva_io_class::check_and_reset_alarm: io timed out, on fd " + fd));
}

using DirTest = root_fixture;

TEST_F(DirTest, ListsEveryEntryThenReportsTheEnd) {
    norva_dir_class d;
    norva_string_class name;
    // Before any open the answer is -13. After the last entry it is -14, and stays so when asked
    // again.
    EXPECT_EQ(d.next(name), -13);
    ASSERT_TRUE(rq_write_file(dir.file("a.txt"), "1"));
    ASSERT_TRUE(rq_write_file(dir.file("noext"), "22"));
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
    // The folder may be named with or without a separator at its end, of either kind.
    for (std::string path : {dir.path(), dir.path() + "\\", dir.path() + "/"}) {
        ASSERT_EQ(d.open(path.c_str()), 0) << path;
        // A folder gives its entries in no fixed order, so they are compared as a set.
        std::set<std::string> names;
        int32_t r;
        while ((r = d.next(name)) == 0) names.insert(name.str());
        EXPECT_EQ(r, -14);
        EXPECT_EQ(d.next(name), -14);
        EXPECT_EQ(names, (std::set<std::string>{".", "..", "a.txt", "noext", "sub"})) << path;
    }
    io_log cap;
    // The same object listed a folder before. The failed open must drop that state, so next
    // reports -13 again and not the -14 of a finished listing.
    EXPECT_EQ(d.open("C:\\nowhere"), -13);
    EXPECT_FALSE(d.is_open());
    EXPECT_TRUE(rq_logged(cap, 'D', "norva_dir_class::open: find first failed, path is \"C:\\nowhere\\*.*\""));
    EXPECT_EQ(d.next(name), -13);
}

TEST_F(DirTest, CreateMakesMissingAncestorsAndReportsFailure) {
    io_log cap;
    norva_dir_class d;
    // Both kinds of separator are accepted in one path, and the mode of 0 draws a log line but
    // does not stop the call.
    EXPECT_EQ(d.create("C:\\images\\2024/03", 0), 0);
    EXPECT_TRUE(rq_logged(cap, 'D', ": Mode is zero when making C:\\images\\2024/03, watch out for compatability"));
    struct stat st;
    // Even the folder for drive C: was missing, so it is made along with the others.
    ASSERT_EQ(stat((dir.path() + "/c/images/2024/03").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(d.create("C:\\images\\2024\\03\\", 0755), 0);  // already there

    ASSERT_TRUE(rq_write_file(dir.file("plain"), "x"));
    // Something already there counts as success only when it is a folder; a plain file at the
    // path, or on the way to it, makes the call fail.
    EXPECT_EQ(d.create(dir.file("plain").c_str(), 0755), -1);
    EXPECT_EQ(d.create(dir.file("plain/below").c_str(), 0755), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "norva_dir_class::create: could not create directory " + dir.file("plain/below")));
}

}  // namespace
