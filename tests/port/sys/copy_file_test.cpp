// Whole-file copies: bytes carried exactly, an existing target kept when
// asked, and a failed copy leaving no target behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "port/core/last_error.h"
#include "port/core/paths.h"
#include "port/core/win_types.h"
#include "port/sys/copy_file.h"
#include "tests/support/log_capture.h"

namespace {

using namespace port::win;

TEST(CopyFile, copies_exactly_and_keeps_an_existing_target_when_asked) {
    rq_temp_dir dir;
    port::set_root_folder(dir.path());
    // The pattern repeats every 251 bytes, which does not divide the usual power-of-two block
    // sizes: 4096 % 251 is 80. A block skipped or written twice therefore changes the contents.
    std::string bytes(300000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 251);
    ASSERT_TRUE(rq_write_file(dir.file("from.bin"), bytes));
    // This folder plays drive C: below the root, so "c:\\to.bin" lands in c/to.bin.
    ASSERT_EQ(::mkdir(dir.file("c").c_str(), 0700), 0);

    EXPECT_TRUE(CopyFile(dir.file("from.bin").c_str(), "c:\\to.bin", TRUE));
    EXPECT_EQ(rq_read_file(dir.file("c/to.bin")), bytes);
    struct stat st;
    ASSERT_EQ(::stat(dir.file("c/to.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    ASSERT_TRUE(rq_write_file(dir.file("c/kept.bin"), "kept"));
    EXPECT_FALSE(CopyFile(dir.file("from.bin").c_str(), "c:\\kept.bin", TRUE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(rq_read_file(dir.file("c/kept.bin")), "kept");
    EXPECT_TRUE(CopyFile(dir.file("from.bin").c_str(), "c:\\kept.bin", FALSE));
    EXPECT_EQ(rq_read_file(dir.file("c/kept.bin")), bytes);

    // A missing source, a folder as source and an empty path: the copy must fail and set some
    // error, whichever it is.
    struct row {
        std::string from, to;
    } rows[] = {{dir.file("missing.bin"), "c:\\new1.bin"}, {dir.path(), "c:\\new2.bin"}, {"", "c:\\new3.bin"}};
    for (const row& r : rows) {
        EXPECT_FALSE(CopyFile(r.from.c_str(), r.to.c_str(), TRUE)) << r.from;
        EXPECT_NE(GetLastError(), 0u) << r.from;
    }
    // grep exits with 1 when nothing matches, so 1 means that no new*.bin was left behind.
    EXPECT_EQ(rq_run("ls '" + dir.file("c") + "' | grep -q new"), 1);
    port::set_root_folder("");
}

}  // namespace
