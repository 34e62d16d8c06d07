// The bundle generator stops the build on bad resources, naming file and line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/log_capture.h"

namespace {

// Runs the bundle generator on one broken resource per row and checks that it fails, names the
// place and writes no output. Each row gets its own numbered folder and output path, and one
// Python process works through them in order. Its messages come back as a single text, cut apart
// at the status lines, so the reading loop depends on the order of the writing loop.
struct case_row {
    // Relative to the case folder, and may include a subfolder.
    const char* file;
    const char* text;
    const char* message;  // after "<folder>/"
};

TEST(bundle_tool, errors_name_the_file_and_line) {
    const case_row rows[] = {
        {"strings.txt", "1\tone\n2 two\n", "strings.txt:2: expected \"<id><TAB><text>\""},
        {"strings.txt", "1\tone\n\n1\tagain\n", "strings.txt:3: string 1 given twice"},
        {"strings.txt", "# texts\n70000\tbig\n", "strings.txt:2: 70000 is outside 1..65535"},
        {"accelerators.txt", "172 VK_LEFT 33808 virtkey,shift\n172 VK_NOPE 1\n",
         "accelerators.txt:2: key \"VK_NOPE\" is not VK_<name>, 'c' or a number"},
        {"accelerators.txt", "172 VK_LEFT 33808 virtkey,sideways\n", "accelerators.txt:1: unknown flag \"sideways\""},
        {"version.txt", "FileVersion 1.0\n", "version.txt:1: expected \"<name><TAB><value>\""},
        {"ids.txt", "icon 10-5 32x32\n", "ids.txt:1: range 10-5 runs backwards"},
        {"ids.txt", "bitmap 10 2000x20\n", "ids.txt:1: size \"2000x20\" is not <w>x<h> within 1..1024"},
        {"ids.txt", "bitmap 10 20x20 on=cyan\n", "ids.txt:1: \"on=cyan\" is not on=<rrggbb>"},
        {"cursors.txt", "5 1 1\n", "cursors.txt:1: no cursor 5"},
        {"dialogs/a.dlg", "dialog 1 10 10\ncontrol 5 static \"a\" 1 1 1 1\ncontrol 5 static \"b\" 1 1 1 1\n",
         "dialogs/a.dlg:3: control id 5 already used at line 2"},
        {"dialogs/a.dlg", "control 5 static \"a\" 1 1 1 1\n", "dialogs/a.dlg:1: a control before any dialog"},
        {"pictures/icon.x-y.png", "", "pictures/icon.x-y.png:1: a picture is named <kind>.<id or name>[.<tag>].png"},
        {"pictures/icon.5.png", "not a png", "pictures/icon.5.png:1: not a PNG file"},
    };
    // The folder that holds scripts/make-bundle.py; without it no case can run.
    const char* top = std::getenv("RQ_TEST_SOURCE_DIR");
    ASSERT_NE(top, nullptr);
    // One interpreter runs the generator over every case folder in turn (its
    // start-up is the slow part), printing each exit status after its messages.
    rq_temp_dir dir;
    std::string script = "import runpy, sys\n";
    size_t n = sizeof rows / sizeof rows[0];
    for (size_t i = 0; i < n; ++i) {
        std::string folder = dir.file("res" + std::to_string(i));
        std::string file = folder + "/" + rows[i].file;
        // Some rows live in dialogs/ or pictures/, which must exist before the file is written.
        ASSERT_EQ(rq_run("mkdir -p \"$(dirname '" + file + "')\""), 0);
        ASSERT_TRUE(rq_write_file(file, rows[i].text));
        // The generator sees an ordinary command line and runs as the main script. Catching
        // SystemExit keeps one failure from ending the run; another exception would stop it and
        // leave later cases without a status. The exit code must be a number for the %d.
        script += "sys.argv = ['make-bundle.py', 'm', '" + folder + "', '" + dir.file("out" + std::to_string(i)) +
                  ".cpp']\n"
                  "try:\n    runpy.run_path('" + std::string(top) + "/scripts/make-bundle.py', run_name='__main__')\n"
                  "    status = 0\nexcept SystemExit as e:\n    status = e.code\n"
                  "sys.stderr.flush()\nprint('status %d' % status, file=sys.stderr, flush=True)\n";
    }
    ASSERT_TRUE(rq_write_file(dir.file("run.py"), script));
    std::string out;
    // Messages and statuses both go to stderr, so merging it into the captured output keeps them
    // in order.
    rq_run("python3 '" + dir.file("run.py") + "' 2>&1", &out);
    size_t at = 0;
    for (size_t i = 0; i < n; ++i) {
        size_t end = out.find("status ", at);
        ASSERT_NE(end, std::string::npos) << "no status for case " << i << " in: " << out;
        // What lies between the previous status line and this one belongs to case i, so no message
        // may itself contain the marker.
        std::string messages = out.substr(at, end - at);
        size_t line_end = out.find('\n', end);
        // 7 is the length of the marker, leaving just the number.
        std::string status = out.substr(end + 7, line_end - end - 7);
        at = line_end + 1;
        EXPECT_NE(status, "0") << rows[i].file;
        // The numbered folder is part of the match, so another case's message can't pass for this
        // one.
        std::string expected = dir.file("res" + std::to_string(i)) + "/" + rows[i].message;
        EXPECT_NE(messages.find(expected), std::string::npos) << "expected: " << expected << "\ngot: " << messages;
        // Bad input must not leave generated source behind for a later build step to pick up.
        EXPECT_TRUE(rq_read_file(dir.file("out" + std::to_string(i) + ".cpp")).empty()) << rows[i].file;
    }
}

}  // namespace
