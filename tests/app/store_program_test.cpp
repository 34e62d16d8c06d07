// rq7410_store as a user runs it: hostile names among good files are each
// named with why and passed over while the good ones are stored, a name
// with a leading dash is a file, "--" ends the options; eight stores at
// once of eight patients leave every row naming a cache file that holds
// its own instance; files in syntaxes the station cannot decode are stored
// and named. Files made by dump2dcm, read back by dcmdump.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/dicom/support/dcmtk_support.h"
#include "tests/app/station_fixture.h"
#include "tests/support/require_tool.h"

namespace {

struct instance {
    std::string file, patient, sop;
};

class store_program : public shell_test::station_db_test {
protected:
    void SetUp() override {
        station_db_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        RQ_REQUIRE_COMMANDS("dump2dcm", "dcmdump");
    }

    // DICOM files of the patients' own study and series (one per
    // patient), one dump2dcm each.
    void make_files(const std::vector<instance>& files) {
        std::string script;
        for (const instance& f : files) {
            const std::string study = "1.2.826.0.1.3680043.2.7410.5." + f.patient.substr(2);
            const std::string dump = f.file + ".dump";
            ASSERT_TRUE(rq_write_file(dump, "(0008,0016) UI [1.2.840.10008.5.1.4.1.1.7]\n(0008,0018) UI [" + f.sop +
                                                "]\n(0008,0060) CS [OT]\n(0010,0010) PN [" + f.patient +
                                                "^TEST]\n(0010,0020) LO [" + f.patient + "]\n(0020,000d) UI [" +
                                                study + "]\n(0020,000e) UI [" + study + ".1]\n(0020,0013) IS [1]\n"));
            script += "dump2dcm -q " + dcmtk::quote(dump) + " " + dcmtk::quote(f.file) + " && rm " +
                      dcmtk::quote(dump) + " && ";
        }
        std::string out;
        ASSERT_EQ(rq_run(script + "true 2>&1", &out), 0) << out;
    }

    // One run of the store to its end, in the folder, with the root folder:
    // its status (-1 when it outlived the cap and was killed) and what it
    // said.
    struct run {
        pid_t pid = -1;
        std::string output;
    };
    run start(const std::string& folder, std::vector<std::string> args) {
        run r;
        r.output = root_.file("store-" + std::to_string(++runs_) + ".txt");
        std::fflush(nullptr);
        r.pid = fork();
        if (r.pid != 0) return r;
        setenv("RQ7410_ROOT", root_.path().c_str(), 1);
        if (chdir(folder.c_str()) != 0) _exit(97);
        if (!freopen(r.output.c_str(), "w", stdout) || dup2(fileno(stdout), 2) < 0) _exit(98);
        std::vector<char*> argv{const_cast<char*>(RQ7410_STORE_PROGRAM)};
        for (std::string& a : args) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        execv(RQ7410_STORE_PROGRAM, argv.data());
        _exit(99);
    }
    static int finish(const run& r, std::chrono::seconds cap = std::chrono::seconds(60)) {
        const auto end = std::chrono::steady_clock::now() + cap;
        int raw = 0;
        while (waitpid(r.pid, &raw, WNOHANG) != r.pid) {
            if (std::chrono::steady_clock::now() > end) {
                kill(r.pid, SIGKILL);
                waitpid(r.pid, &raw, 0);
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    }

    std::string cache() const { return root_.path() + "/c/zelto/cache"; }

    // Each stored row (patient, instance) with what its cache file holds,
    // as dcmdump reads it: "PATIENT SOP" each.
    void rows_and_files(std::multiset<std::string>& rows, std::multiset<std::string>& files) {
        std::istringstream listed(outside_query(
            "select patient.patient_id, dare_object.sop_instance_uid, voz_location.location_ref from voz_location, "
            "dare_object, dare_study, patient where voz_location.object_ref = dare_object.object_ref and "
            "dare_object.study_ref = dare_study.study_ref and dare_study.patient_ref = patient.patient_ref"));
        std::string line, paths;
        std::vector<std::string> expected;
        while (std::getline(listed, line)) {
            std::istringstream parts(line);
            std::string patient, sop, location;
            std::getline(parts, patient, '|');
            std::getline(parts, sop, '|');
            std::getline(parts, location, '|');
            char name[16];
            std::snprintf(name, sizeof name, "%08lx", std::stol(location));
            rows.insert(patient + " " + sop);
            paths += " " + dcmtk::quote(cache() + "/" + name + ".dcm");
        }
        std::string dumped;
        rq_run("dcmdump -q +F +P 0010,0020 +P 0008,0018" + paths + " 2>&1", &dumped);
        // Per file: its header line, then its values.
        std::istringstream in(dumped);
        std::string sop, patient;
        bool open = false;
        auto value = [](const std::string& l) { return l.substr(l.find('[') + 1, l.find(']') - l.find('[') - 1); };
        auto flush = [&] {
            if (open) files.insert(patient + " " + sop);
            sop.clear();
            patient.clear();
        };
        while (std::getline(in, line)) {
            if (line.rfind("# dcmdump", 0) == 0) {
                flush();
                open = true;
            }
            if (line.rfind("(0008,0018)", 0) == 0) sop = value(line);
            if (line.rfind("(0010,0020)", 0) == 0) patient = value(line);
        }
        flush();
    }

    rq_temp_dir dir_;
    int runs_ = 0;
};

// Hostile names among good files: each named with why, the good ones
// stored, the run ending with 0 and the worklist and login written; the
// same names alone store nothing and end with 1. A FIFO is never waited on.
TEST_P(store_program, names_what_it_cannot_store_and_stores_the_rest) {
    const std::string d = dir_.path();
    ASSERT_EQ(mkdir((d + "/tree").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((d + "/elsewhere").c_str(), 0700), 0);
    make_files({{d + "/good.dcm", "CC1", "1.2.826.0.1.3680043.2.7410.6.1"},
                {d + "/elsewhere/-leading-dash.dcm", "CC1", "1.2.826.0.1.3680043.2.7410.6.2"},
                {d + "/elsewhere/--user", "CC1", "1.2.826.0.1.3680043.2.7410.6.3"},
                {d + "/tree/inside.dcm", "CC1", "1.2.826.0.1.3680043.2.7410.6.4"},
                {d + "/locked.dcm", "CC1", "1.2.826.0.1.3680043.2.7410.6.5"}});
    ASSERT_EQ(chmod((d + "/locked.dcm").c_str(), 0), 0);
    // A regular file whose every read fails.
    ASSERT_EQ(symlink("/proc/self/mem", (d + "/unreadable.dcm").c_str()), 0);
    ASSERT_EQ(mkfifo((d + "/fifo.dcm").c_str(), 0600), 0);
    ASSERT_EQ(symlink("nowhere.dcm", (d + "/dangling.dcm").c_str()), 0);
    ASSERT_EQ(symlink("loop-b.dcm", (d + "/loop-a.dcm").c_str()), 0);
    ASSERT_EQ(symlink("loop-a.dcm", (d + "/loop-b.dcm").c_str()), 0);
    ASSERT_EQ(symlink("/dev/zero", (d + "/zero.dcm").c_str()), 0);
    ASSERT_EQ(symlink(".", (d + "/tree/again").c_str()), 0);
    ASSERT_TRUE(rq_write_file(d + "/notes.txt", "not an image\n"));
    struct hostile {
        const char* name;
        const char* reason;
    };
    const std::vector<hostile> bad = {
        {"../fifo.dcm", "a FIFO, not a regular file"},
        {"../dangling.dcm", "a symbolic link to nothing"},
        {"../loop-a.dcm", "cannot be opened: Too many levels of symbolic links"},
        {"../zero.dcm", "a character device, not a regular file"},
        {"../unreadable.dcm", "cannot be read: Input/output error"},
        {"../locked.dcm", "cannot be opened: Permission denied"},
        {"../notes.txt", "not a DICOM file"},
        {"../missing.dcm", "cannot be opened: No such file or directory"},
        {"../tree/again", "a folder met before"},
    };
    // Named relative to the caller's folder: what the names mean there.
    // A name with a leading dash is a file; after "--", even "--user" is.
    std::vector<std::string> args = {"--user", "carol", "../good.dcm", "-leading-dash.dcm", "../tree"};
    std::vector<std::string> only_bad;
    for (const hostile& h : bad)
        if (std::string(h.name) != "../tree/again") only_bad.push_back(h.name);
    args.insert(args.end(), only_bad.begin(), only_bad.end());
    args.insert(args.end(), {"--", "--user"});
    const auto started = std::chrono::steady_clock::now();
    const run r = start(d + "/elsewhere", args);
    const int status = finish(r);
    const std::string said = rq_read_file(r.output);
    EXPECT_EQ(status, 0) << said;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30)) << "waited on the FIFO";
    for (const hostile& h : bad) {
        // Root reads a file of mode 000 all the same.
        if (std::string(h.name) == "../locked.dcm" && geteuid() == 0) continue;
        EXPECT_NE(said.find("rq7410_store: " + std::string(h.name) + " not stored: " + h.reason), std::string::npos)
            << h.name << "\n" << said;
    }
    const int not_stored = geteuid() == 0 ? 8 : 9;
    EXPECT_NE(said.find("rq7410_store: " + std::to_string(13 - not_stored) + " files stored for carol, " +
                        std::to_string(not_stored) + " not stored"),
              std::string::npos)
        << said;
    EXPECT_EQ(outside_query("select sop_instance_uid from dare_object where sop_instance_uid like "
                            "'1.2.826.0.1.3680043.2.7410.6.%' and sop_instance_uid <> "
                            "'1.2.826.0.1.3680043.2.7410.6.5' order by sop_instance_uid"),
              "1.2.826.0.1.3680043.2.7410.6.1\n1.2.826.0.1.3680043.2.7410.6.2\n"
              "1.2.826.0.1.3680043.2.7410.6.3\n1.2.826.0.1.3680043.2.7410.6.4\n");
    EXPECT_EQ(outside_query("select user_id from dare_user_history"), "carol\n");
    EXPECT_EQ(outside_query("select count(*) from norva_display_worklist, dare_study where "
                            "norva_display_worklist.study_ref = dare_study.study_ref and dare_study.study_uid = "
                            "'1.2.826.0.1.3680043.2.7410.5.1'"),
              "1\n");
    std::multiset<std::string> rows, files;
    rows_and_files(rows, files);
    EXPECT_EQ(rows, files);

    // Nothing storable: each named, status 1, no login.
    only_bad.erase(std::remove(only_bad.begin(), only_bad.end(), "../locked.dcm"), only_bad.end());
    const run alone = start(d + "/elsewhere", only_bad);
    EXPECT_EQ(finish(alone), 1) << rq_read_file(alone.output);
    const std::string refused = rq_read_file(alone.output);
    EXPECT_NE(refused.find("../fifo.dcm not stored: a FIFO"), std::string::npos) << refused;
    EXPECT_NE(refused.find("no file stored"), std::string::npos) << refused;
    EXPECT_EQ(outside_query("select count(*) from dare_user_history"), "1\n");

    // Stored again: in the archive already, so 0 with nothing new.
    const run again = start(d, {"good.dcm"});
    EXPECT_EQ(finish(again), 0) << rq_read_file(again.output);
    EXPECT_NE(rq_read_file(again.output).find("0 files stored for radiologist, 1 stored before"), std::string::npos)
        << rq_read_file(again.output);
}

// Files whose pixels the station cannot decode (JPEG-LS by dcmcjpls, JPEG
// 2000 by gdcmconv) are stored all the same and each named with its
// transfer syntax; a native and an RLE file beside them are not named. One
// stored again is named again: its cell still cannot show it.
TEST_P(store_program, names_the_stored_files_whose_pixels_it_cannot_decode) {
    RQ_REQUIRE_COMMANDS("dcmcjpls", "dcmcrle", "gdcmconv");
    const std::string d = dir_.path();
    const struct {
        const char* name;
        const char* command;  // from the native file, or none
        const char* line;     // what the store says of it, or none
    } files[] = {
        {"native.dcm", nullptr, nullptr},
        {"rle.dcm", "dcmcrle", nullptr},
        {"ls.dcm", "dcmcjpls", "JPEG-LS (1.2.840.10008.1.2.4.80)"},
        {"j2k.dcm", "gdcmconv --j2k", "JPEG 2000 (1.2.840.10008.1.2.4.90)"},
    };
    // 16 x 16: gdcmconv's JPEG 2000 encoder fails on 8 x 8.
    std::string script, pixels;
    for (int i = 0; i < 256; ++i) pixels.push_back(static_cast<char>(i));
    ASSERT_TRUE(rq_write_file(d + "/pixels.raw", pixels));
    int n = 0;
    for (const auto& f : files) {
        const std::string dump = d + "/" + f.name + ".dump", native = d + "/" + f.name + ".native";
        ASSERT_TRUE(rq_write_file(
            dump, "(0002,0010) UI =LittleEndianExplicit\n(0008,0016) UI [1.2.840.10008.5.1.4.1.1.7]\n"
                  "(0008,0018) UI [1.2.826.0.1.3680043.2.7410.8." + std::to_string(++n) +
                      "]\n(0008,0060) CS [OT]\n(0010,0010) PN [CD1^TEST]\n(0010,0020) LO [CD1]\n"
                      "(0020,000d) UI [1.2.826.0.1.3680043.2.7410.8]\n(0020,000e) UI [1.2.826.0.1.3680043.2.7410.8.0]\n"
                      "(0028,0002) US 1\n(0028,0004) CS [MONOCHROME2]\n(0028,0010) US 16\n(0028,0011) US 16\n"
                      "(0028,0100) US 8\n(0028,0101) US 8\n(0028,0102) US 7\n(0028,0103) US 0\n"
                      "(7fe0,0010) OB =" + d + "/pixels.raw\n"));
        script += "dump2dcm -q " + dcmtk::quote(dump) + " " + dcmtk::quote(f.command ? native : d + "/" + f.name) +
                  " && ";
        if (f.command)
            script += std::string(f.command) + " " + dcmtk::quote(native) + " " + dcmtk::quote(d + "/" + f.name) +
                      " && rm " + dcmtk::quote(native) + " && ";
        script += "rm " + dcmtk::quote(dump) + " && ";
    }
    std::string made;
    ASSERT_EQ(rq_run(script + "rm " + dcmtk::quote(d + "/pixels.raw") + " 2>&1", &made), 0) << made;

    const run r = start(d, {"native.dcm", "rle.dcm", "ls.dcm", "j2k.dcm"});
    const int status = finish(r);
    const std::string said = rq_read_file(r.output);
    EXPECT_EQ(status, 0) << said;
    EXPECT_NE(said.find("rq7410_store: 4 files stored for radiologist\n"), std::string::npos) << said;
    for (const auto& f : files) {
        const std::string line =
            "rq7410_store: " + std::string(f.name) + " stored, but the station cannot show its pixels: ";
        if (f.line)
            EXPECT_NE(said.find(line + f.line + "\n"), std::string::npos) << said;
        else
            EXPECT_EQ(said.find(line), std::string::npos) << said;
    }
    EXPECT_EQ(outside_query("select count(*) from dare_object where sop_instance_uid like "
                            "'1.2.826.0.1.3680043.2.7410.8.%'"),
              "4\n");
    std::multiset<std::string> rows, cached;
    rows_and_files(rows, cached);
    EXPECT_EQ(rows, cached);

    const run again = start(d, {"ls.dcm"});
    EXPECT_EQ(finish(again), 0);
    EXPECT_NE(rq_read_file(again.output).find("ls.dcm stored, but the station cannot show its pixels: JPEG-LS"),
              std::string::npos)
        << rq_read_file(again.output);
}

// A command line that names no file, or a user that is not a name or longer
// than a login records: refused before anything is stored, in words that
// name the failure.
TEST_P(store_program, refuses_a_command_line_without_files_or_user) {
    make_files({{dir_.path() + "/good.dcm", "CC9", "1.2.826.0.1.3680043.2.7410.9.1"}});
    const std::string objects = outside_query("select count(*) from dare_object");
    const std::vector<std::vector<std::string>> lines = {
        {}, {"--"}, {"--user", "carol"}, {"--user"}, {"--user", "-leading-dash.dcm"}, {"--user", ""},
        {"--user", std::string(65, 'u'), "good.dcm"}};
    for (const auto& line : lines) {
        const run r = start(dir_.path(), line);
        EXPECT_EQ(finish(r), 2) << rq_read_file(r.output);
        EXPECT_NE(rq_read_file(r.output).find("usage: rq7410_store"), std::string::npos);
        if (line.size() == 3)
            EXPECT_NE(rq_read_file(r.output).find("a user id is at most 64 characters"), std::string::npos)
                << rq_read_file(r.output);
    }
    EXPECT_EQ(outside_query("select count(*) from dare_user_history"), "0\n");
    EXPECT_EQ(outside_query("select count(*) from dare_object"), objects) << "nothing stored";
    // At the limit the login is recorded.
    const run limit = start(dir_.path(), {"--user", std::string(64, 'u'), "good.dcm"});
    EXPECT_EQ(finish(limit), 0) << rq_read_file(limit.output);
    EXPECT_EQ(outside_query("select count(*) from dare_user_history where user_id = '" + std::string(64, 'u') + "'"),
              "1\n");
}

// Eight stores at once, one patient each: every patient's instances are
// stored once, and every row's cache file holds the row's own instance.
TEST_P(store_program, eight_stores_at_once_keep_each_row_with_its_own_file) {
    const int stores = 8, per_store = 3;
    std::vector<instance> all;
    for (int s = 0; s < stores; ++s) {
        const std::string folder = dir_.file("p" + std::to_string(s));
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        for (int i = 0; i < per_store; ++i)
            all.push_back({folder + "/" + std::to_string(i) + ".dcm", "CC" + std::to_string(s),
                           "1.2.826.0.1.3680043.2.7410.7." + std::to_string(s) + "." + std::to_string(i)});
    }
    make_files(all);
    std::vector<run> runs;
    for (int s = 0; s < stores; ++s) runs.push_back(start(dir_.path(), {"p" + std::to_string(s)}));
    for (const run& r : runs) {
        EXPECT_EQ(finish(r), 0) << rq_read_file(r.output);
        EXPECT_NE(rq_read_file(r.output).find(std::to_string(per_store) + " files stored"), std::string::npos)
            << rq_read_file(r.output);
    }
    std::multiset<std::string> rows, files, expected;
    for (const instance& i : all) expected.insert(i.patient + " " + i.sop);
    rows_and_files(rows, files);
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(files, expected);
    EXPECT_EQ(outside_query("select count(*), count(distinct patient_id) from patient where patient_id like 'CC%'"),
              "8|8\n");
    EXPECT_EQ(outside_query("select count(*) from norva_display_worklist"), "9\n");
    // No copy is left beside the stored files.
    std::string left;
    rq_run("ls -A " + dcmtk::quote(cache()) + " | grep -v '^[0-9a-f]\\{8\\}\\.dcm$'", &left);
    EXPECT_EQ(left, "");
}

INSTANTIATE_TEST_SUITE_P(Databases, store_program, ::testing::Values("sqlite", "pg"));

}  // namespace
