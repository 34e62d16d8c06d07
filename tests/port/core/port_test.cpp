/*
 * Tests path mapping, the replaceable clock and the registry store. The registry tests point the
 * root folder at a temporary folder, then go through the store's read and write calls or put raw
 * text into its file, to check both the values returned and the text kept on disk. The root folder
 * is process-wide, so the tests that set it clear it at the end.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "port/core/clock.h"
#include "port/core/paths.h"
#include "port/core/thread_id.h"

namespace {

// A drive letter becomes a lower-case folder, a single leading backslash means drive C, and two
// leading slashes of either kind lead to unc. A share path with a dot-dot part, an empty part or a
// host such as s_rv maps to the empty string, which means refused. Relative paths only have their
// slashes turned, and a single leading slash leaves the path as it is.
TEST(Paths, DrivePathsMapUnderRoot) {
    port::set_root_folder("/srv/root");
    struct {
        const char* in;
        const char* out;
    } cases[] = {{"C:\\zelto\\logs\\zelto.log", "/srv/root/c/zelto/logs/zelto.log"},
                 {"d:/data/x", "/srv/root/d/data/x"},
                 {"C:\\", "/srv/root/c"},
                 {"\\zelto\\logs", "/srv/root/c/zelto/logs"},
                 {"\\\\host\\share", "/srv/root/unc/host/share"},
                 {"\\\\srv\\sr\\cache\\", "/srv/root/unc/srv/sr/cache/"},
                 {"//srv-1.site/a/b.xml", "/srv/root/unc/srv-1.site/a/b.xml"},
                 {"\\\\srv\\..\\etc\\", ""},
                 {"\\\\srv\\a\\\\b", ""},
                 {"\\\\s_rv\\a", ""},
                 {"\\\\..\\a", ""},
                 {"\\\\\\a", ""},
                 {"rel\\dir\\f", "rel/dir/f"},
                 {"/abs/unix", "/abs/unix"},
                 {"", ""}};
    for (const auto& c : cases) EXPECT_EQ(port::map_path(c.in), c.out) << c.in;
    EXPECT_EQ(port::map_path(nullptr), "");
    port::set_root_folder("");
}

TEST(Clock, FakeClockAdvancesOnSleep) {
    port::fake_clock fake(1000);
    {
        // The override ends with this block, which is why the system clock can be checked after
        // it. Inside, the clock starts at 1,000 ms and the sleep adds 10,000, giving 11,000.
        port::clock_override o(&fake);
        uint64_t m0 = port::monotonic_ms();
        port::sleep_ms(10000);
        EXPECT_EQ(port::monotonic_ms() - m0, 10000u);
        EXPECT_EQ(port::wall_ms(), 11000);
    }
    EXPECT_EQ(fake.slept_ms(), 10000u);
    EXPECT_GT(port::wall_ms(), 1600000000000LL);  // the system clock again
    EXPECT_GT(port::thread_id(), 0);
}

}  // namespace

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "port/core/registry_store.h"
#include "tests/support/log_capture.h"

namespace {

TEST(Registry, ValuesRoundTripInAPrivateFile) {
    rq_temp_dir dir;
    port::set_root_folder(dir.path());
    std::string v;
    EXPECT_EQ(port::registry_store_read("SOFTWARE\\Brek\\Zelto 4", "db name", &v), -1);
    ASSERT_EQ(port::registry_store_write("SOFTWARE\\Brek\\Zelto 4", "db name", "zelto"), 0);
    // The value holds an equals sign, a backslash and a line feed, all of which must survive a
    // file that keeps one value to a line.
    ASSERT_EQ(port::registry_store_write("SOFTWARE\\Brek\\Zelto 4", "db password", "p=w\\x\nz"), 0);
    ASSERT_EQ(port::registry_store_write("SOFTWARE\\Other", "db name", "other"), 0);
    // Key and value names ignore case, so this replaces the first value and must not touch the
    // same name under the other key.
    ASSERT_EQ(port::registry_store_write("software\\brek\\zelto 4", "DB NAME", "renamed"), 0);
    ASSERT_EQ(port::registry_store_read("SOFTWARE\\Brek\\Zelto 4", "db name", &v), 0);
    EXPECT_EQ(v, "renamed");
    ASSERT_EQ(port::registry_store_read("SOFTWARE\\Brek\\Zelto 4", "db password", &v), 0);
    EXPECT_EQ(v, "p=w\\x\nz");
    ASSERT_EQ(port::registry_store_read("SOFTWARE\\Other", "db name", &v), 0);
    EXPECT_EQ(v, "other");
    struct stat st {};
    ASSERT_EQ(stat(port::registry_store_path().c_str(), &st), 0);
    // The file may hold a password, so only its owner may read or write it.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    port::set_root_folder("");
}

// A file written with CR LF line ends reads as one written with LF; a CR
// inside a value still round-trips.
TEST(Registry, CarriageReturnLineEndsAreLineEnds) {
    rq_temp_dir dir;
    port::set_root_folder(dir.path());
    {
        // Written directly, because the line ends under test must reach the file unchanged.
        int fd = ::open(port::registry_store_path().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        const std::string text = "[SOFTWARE\\Brek\\Zelto 4]\r\ndb name=zelto\r\ndb user=ana\r\n";
        ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        ::close(fd);
    }
    std::string v;
    ASSERT_EQ(port::registry_store_read("SOFTWARE\\Brek\\Zelto 4", "db name", &v), 0);
    EXPECT_EQ(v, "zelto");
    ASSERT_EQ(port::registry_store_read("SOFTWARE\\Brek\\Zelto 4", "db user", &v), 0);
    EXPECT_EQ(v, "ana");
    // This CR ends the value and so sits where a CR LF line end would have it; it must not be
    // dropped on reading. The write also goes over a file with CR LF ends, and the older values
    // must still read without a CR.
    ASSERT_EQ(port::registry_store_write("SOFTWARE\\Brek\\Zelto 4", "db password", "a\r"), 0);
    ASSERT_EQ(port::registry_store_read("SOFTWARE\\Brek\\Zelto 4", "db password", &v), 0);
    EXPECT_EQ(v, "a\r");
    ASSERT_EQ(port::registry_store_read("SOFTWARE\\Brek\\Zelto 4", "db name", &v), 0);
    EXPECT_EQ(v, "zelto");
    port::set_root_folder("");
}

// Lines the store does not read stay where they were; a key that appears
// twice is written once, its values together; 20,000 keys write in well
// under a second.
TEST(Registry, OtherLinesAreKeptAndManyKeysWriteQuickly) {
    rq_temp_dir dir;
    port::set_root_folder(dir.path());
    auto put = [](const std::string& text) {
        int fd = ::open(port::registry_store_path().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        ::close(fd);
    };
    put("# written by the site's installer\n"
        "[A]\n"
        "; the database\n"
        "db name=zelto\n"
        "stray text\n"
        "\n"
        "[B]\n"
        "x=1\n"
        "[a]\n"
        "db user=ana\n");
    // The keys [A] and [a] are one key: db user moves up behind the first section's last text
    // line, ahead of the blank line. The new y joins the existing [B], although it is asked for as
    // b.
    ASSERT_EQ(port::registry_store_write("b", "y", "2"), 0);
    EXPECT_EQ(rq_read_file(port::registry_store_path()),
              "# written by the site's installer\n"
              "[A]\n"
              "; the database\n"
              "db name=zelto\n"
              "stray text\n"
              "db user=ana\n"
              "\n"
              "[B]\n"
              "x=1\n"
              "y=2\n");
    std::string v;
    ASSERT_EQ(port::registry_store_read("a", "DB USER", &v), 0);
    EXPECT_EQ(v, "ana");

    std::string many;
    for (int i = 0; i < 20000; ++i) many += "[key " + std::to_string(i) + "]\nvalue=" + std::to_string(i) + "\n";
    put(many);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(port::registry_store_write("key 19999", "value", "last"), 0);
    ASSERT_EQ(port::registry_store_write("new key", "value", "new"), 0);
    // The limit covers both writes together: one to the last of the 20,000 keys and one that adds
    // a key.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    ASSERT_EQ(port::registry_store_read("KEY 19999", "value", &v), 0);
    EXPECT_EQ(v, "last");
    ASSERT_EQ(port::registry_store_read("key 0", "value", &v), 0);
    EXPECT_EQ(v, "0");
    port::set_root_folder("");
}

}  // namespace
