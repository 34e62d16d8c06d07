// Paths and permissions that keep the station's files to its user: station
// paths that links lead out of the root, the root without HOME, and the bits
// of what the station makes.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "port/core/file_modes.h"
#include "port/core/paths.h"
#include "tests/port/support/port_log_capture.h"
#include "tests/support/log_capture.h"
#include "tests/support/state_guard.h"

namespace {

using port_test::port_log_capture;

// A root folder holding a folder, a link that stays inside, links that lead
// out of it or nowhere, and a share's host linked out.
struct planted_root {
    rq_temp_dir root, outside;
    planted_root() {
        const std::string r = root.path();
        EXPECT_EQ(rq_run("mkdir -p '" + r + "/c/normal' '" + r + "/unc'"), 0);
        EXPECT_EQ(::symlink((r + "/c/normal").c_str(), (r + "/c/in").c_str()), 0);
        EXPECT_EQ(::symlink(outside.path().c_str(), (r + "/c/out").c_str()), 0);
        EXPECT_EQ(::symlink((outside.path() + "/planted").c_str(), (r + "/c/dangling").c_str()), 0);
        EXPECT_EQ(::symlink(outside.path().c_str(), (r + "/unc/host").c_str()), 0);
    }
};

TEST(PrivatePaths, StationPathsMustStayUnderTheRootOnceLinksAreResolved) {
    planted_root p;
    const std::string r = p.root.path();
    rq_temp_dir via;
    const std::string link_to_root = via.path() + "/root";
    ASSERT_EQ(::symlink(r.c_str(), link_to_root.c_str()), 0);
    struct {
        std::string in;
        bool accepted;
    } cases[] = {
        {"C:\\normal\\f.txt", true},
        {"C:\\normal", true},
        {"C:\\new\\deep\\f.txt", true},
        {"C:\\in\\f.txt", true},  // a link that stays under the root
        {"C:\\out\\f.txt", false},
        {"C:\\out", false},
        {"C:\\dangling", false},  // a file made through it would land outside
        {"C:\\dangling\\f.txt", false},
        {"C:\\normal\\..\\..\\..\\etc\\passwd", false},
        {"C:\\.\\normal", false},
        {"\\\\host\\share\\f.txt", false},
        {"/c/normal/f.txt", true},  // written in this machine's form under the root
        {"/c/out/f.txt", false},
    };
    // The root itself may be reached through a link: what counts is where
    // its paths lead, not how the root is spelt.
    for (const std::string& root : {r, link_to_root}) {
        port::set_root_folder(root);
        for (const auto& c : cases) {
            const std::string in = c.in[0] == '/' ? root + c.in : c.in;
            SCOPED_TRACE(root + ": " + in);
            port_log_capture log;
            const std::string mapped = port::map_path(in.c_str());
            if (c.accepted) {
                EXPECT_FALSE(mapped.empty());
                EXPECT_EQ(mapped.compare(0, root.size() + 1, root + "/"), 0);
            } else {
                EXPECT_EQ(mapped, "");
                EXPECT_EQ(log.count("port::map_path: \"" + in + "\" leads out of the root folder"), 1);
            }
        }
    }
    // Nothing made outside: a dangling link was never followed.
    std::string listing;
    rq_run("ls -A '" + p.outside.path() + "'", &listing);
    EXPECT_EQ(listing, "");
    EXPECT_EQ(port::map_path("/elsewhere/f.txt"), "/elsewhere/f.txt");  // not the station's: as it is
    port::set_root_folder("");
}

// Without RQ7410_ROOT and HOME the root is no fixed folder under the
// temporary folder: one planted there by another account, or a link to a
// victim's folder, is never used.
TEST(PrivatePaths, WithoutHomeTheRootIsAFolderOfTheProcessesOwn) {
    rq_state_guard guard({"RQ7410_ROOT", "HOME", "TMPDIR"});
    rq_temp_dir tmp, victim;
    ASSERT_EQ(::symlink(victim.path().c_str(), (tmp.path() + "/rq7410").c_str()), 0);
    port::set_root_folder("");  // forgets a root made before
    unsetenv("RQ7410_ROOT");
    unsetenv("HOME");
    setenv("TMPDIR", tmp.path().c_str(), 1);
    port_log_capture log;
    const std::string root = port::root_folder();
    EXPECT_EQ(port::root_folder(), root) << "one root for the whole run";
    ASSERT_EQ(root.compare(0, tmp.path().size() + 8, tmp.path() + "/rq7410-"), 0) << root;
    struct stat st;
    ASSERT_EQ(::lstat(root.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(log.count("port::root_folder: neither RQ7410_ROOT nor HOME is set: the root folder is " + root), 1);
    EXPECT_EQ(port::map_path("C:\\zelto\\x"), root + "/c/zelto/x");
    std::string listing;
    rq_run("ls -A '" + victim.path() + "'", &listing);
    EXPECT_EQ(listing, "");
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(port::root_folder(), "/home/someone/.rq7410");
    port::set_root_folder("");
}

TEST(FileModes, TheUsersAloneUnlessTheSiteSharesWithAGroup) {
    const port::creation_modes alone, shared{4242};
    struct {
        int32_t asked;
        unsigned file, folder, shared_file, shared_folder;
    } cases[] = {
        {0666, 0600, 0700, 0640, 0750},
        {0644, 0600, 0700, 0640, 0750},
        {0777, 0600, 0700, 0640, 0750},
        {0600, 0600, 0700, 0600, 0700},  // asked private stays private
        {0x0180, 0600, 0700, 0600, 0700},  // the run-time read and write bits
        {0x0100, 0400, 0700, 0400, 0700},  // no write bit: read-only
        {0, 0400, 0700, 0400, 0700},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        EXPECT_EQ(alone.file(c.asked), c.file);
        EXPECT_EQ(alone.folder(c.asked), c.folder);
        EXPECT_EQ(shared.file(c.asked), c.shared_file);
        EXPECT_EQ(shared.folder(c.asked), c.shared_folder);
    }

    rq_state_guard guard({"PORT_FILES_GROUP"});
    unsetenv("PORT_FILES_GROUP");
    EXPECT_EQ(port::site_creation_modes().group, -1);
    setenv("PORT_FILES_GROUP", "4242", 1);
    EXPECT_EQ(port::site_creation_modes().group, 4242);
    setenv("PORT_FILES_GROUP", "root", 1);
    EXPECT_EQ(port::site_creation_modes().group, 0);
    port_log_capture log;
    setenv("PORT_FILES_GROUP", "no-such-group-here", 1);
    EXPECT_EQ(port::site_creation_modes().group, -1);
    EXPECT_EQ(log.count("files.group \"no-such-group-here\" names no group of this system: files stay private"), 1);
}

}  // namespace
