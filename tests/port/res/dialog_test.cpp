// Dialog templates: every template of every bundle parses with unique control
// ids, the parsed form, and malformed lines refused naming module, template
// and line.
#include <dirent.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/port/res/res_fixture.h"

namespace res_test {
namespace {

using port::res::dialog_form;

// The templates of a .dlg file as the generator splits them: from one
// "dialog" line to the next, blank and "#" lines left out.
std::vector<std::string> templates_of(const std::string& path) {
    // A file that can't be opened gives no templates: the first getline fails and the list stays
    // empty, with no error raised here.
    std::ifstream in(path);
    std::vector<std::string> out;
    std::string line;
    while (std::getline(in, line)) {
        // The "\r" in the set makes an empty line of a file with CRLF endings count as blank too.
        size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#') continue;
        // The out.empty() case opens a template even when the first kept line is not a "dialog"
        // line. It keeps out.back() valid below and hands the stray line to the parser, which
        // refuses it, rather than dropping it.
        if (line.compare(first, 7, "dialog ") == 0 || out.empty()) out.emplace_back();
        // Dropped lines are not counted, so a line number from the parser is relative to the kept
        // lines of one template, not to the .dlg file.
        out.back() += line + "\n";
    }
    return out;
}

// A folder that does not exist gives an empty list. The caller needs this, since it adds
// "/dialogs" to every entry of resources without checking that it is there.
std::vector<std::string> dlg_files(const std::string& folder) {
    std::vector<std::string> files;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            // The size test comes first because size() - 4 would wrap round for a shorter name.
            if (n.size() > 4 && n.compare(n.size() - 4, 4, ".dlg") == 0) files.push_back(folder + "/" + n);
        }
        closedir(d);
    }
    return files;
}

TEST(dialog_templates, every_template_of_every_bundle_parses) {
    const char* top = std::getenv("RQ_TEST_SOURCE_DIR");
    // This has to stop the test, as building a std::string from a null pointer is undefined.
    ASSERT_NE(top, nullptr);
    std::vector<std::string> folders = {std::string(top) + "/tests/port/res/module/dialogs"};
    if (DIR* d = opendir((std::string(top) + "/resources").c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') folders.push_back(std::string(top) + "/resources/" + e->d_name + "/dialogs");
        closedir(d);
    }
    int parsed = 0;
    for (const std::string& folder : folders) {
        for (const std::string& file : dlg_files(folder)) {
            for (const std::string& text : templates_of(file)) {
                dialog_form form;
                int line = 0;
                std::string why;
                // EXPECT rather than ASSERT, so one run reports every broken template with its
                // file and line.
                EXPECT_TRUE(port::res::dialog_parse(text, &form, &line, &why)) << file << " line " << line << ": " << why;
                ++parsed;
            }
        }
    }
    // Without this floor a wrong source folder would leave the loops with nothing to do and the
    // test would pass.
    EXPECT_GE(parsed, 2);
}

class dialog_module_test : public res_fixture {};

TEST_F(dialog_module_test, templates_parse_once_into_the_platform_bits) {
    std::vector<UINT> ids = port::res::dialog_ids(module_);
    // The comparison is ordered, so the ids must come out as 142, then 232.
    ASSERT_EQ(ids, (std::vector<UINT>{142, 232}));
    auto d142 = port::res::dialog_template(module_, 142);
    ASSERT_TRUE(d142);
    EXPECT_EQ(port::res::dialog_template(module_, 142), d142);  // parsed once
    EXPECT_EQ(d142->w, 440);
    EXPECT_EQ(d142->h, 339);
    // The bits are written as numbers, which keeps the check independent of the style constants
    // that port/ defines.
    EXPECT_EQ(d142->style, 0x80000000u | 0x00C00000u | 0x00080000u | 0x00040000u | 0x2000u);
    EXPECT_EQ(d142->font_face, "MS Sans Serif");
    EXPECT_EQ(d142->font_size, 8);
    EXPECT_EQ(d142->caption, "");
    ASSERT_EQ(d142->controls.size(), 2u);
    EXPECT_EQ(d142->controls[0].clsid, "{30B9FF81-7EB2-4A74-BD50-714331429A1B}");
    EXPECT_EQ(d142->controls[0].class_name, "activex");
    EXPECT_EQ(d142->controls[1].text, "Loading report...");
    EXPECT_EQ(d142->controls[1].style, 0x1u);  // SS_CENTER
    EXPECT_EQ(d142->controls[1].x, 166);
    EXPECT_EQ(d142->controls[1].h, 18);

    auto d232 = port::res::dialog_template(module_, 232);
    ASSERT_TRUE(d232);
    EXPECT_EQ(d232->caption, "Say \"when\" \\ now");
    EXPECT_EQ(d232->exstyle, 0x400u);
    EXPECT_EQ(d232->style, 0x80000000u | 0x00C00000u | 0x00080000u | 0x80u);
    ASSERT_EQ(d232->controls.size(), 5u);
    EXPECT_EQ(d232->controls[0].id, -1);
    // Two controls of one template may both have the id -1. The rule that ids are unique, tested
    // below with id 1, does not apply to it.
    EXPECT_EQ(d232->controls[1].id, -1);
    EXPECT_EQ(d232->controls[1].style, 0x2u);  // SS_RIGHT
    EXPECT_EQ(d232->controls[2].style, 0x1u | 0x00010000u);  // BS_DEFPUSHBUTTON, WS_TABSTOP
    EXPECT_EQ(d232->controls[3].style, 0x00010000u | 0x8000u);
    EXPECT_EQ(d232->controls[4].style, 0x80u | 0x00010000u);  // ES_AUTOHSCROLL
    EXPECT_EQ(d232->controls[4].exstyle, 0x200u);

    // Cleared first, so that the code read afterwards can only come from this lookup.
    SetLastError(0);
    EXPECT_FALSE(port::res::dialog_template(module_, 143));
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
}

TEST(dialog_templates, malformed_templates_fail_naming_module_template_and_line) {
    const std::string head = "dialog 10 100 50 style=popup\n";
    struct row {
        const char* text;
        int line;
        const char* why;
    } rows[] = {
        {"control 1 static \"a\" 1 2 3 4\n", 1, "a control before the dialog line"},
        {"dialog 10 100\n", 1, "the height is not a number"},
        {"dialog 10 0 50\n", 1, "the width is not a number"},
        {"dialog 10 100 50 style=popup,wobbly\n", 1, "unknown style \"wobbly\""},
        {"dialog 10 100 50 font=\"Face\"\n", 1, "font=\"<face>\",<size 1..144> is expected"},
        {"dialog 10 100 50 caption=\"open\n", 1, "a quoted text does not end"},
        {"dialog 10 100 50 caption=\"a\\qb\"\n", 1, "only \\\" and \\\\ are escapes"},
        {"dialog 10 100 50 colour=red\n", 1, "unknown setting \"colour\""},
        {"dialog 10 100 50 style=popup style=child\n", 1, "\"style\" given twice"},
        {"@\ncontrol 1 static \"a\" 1 2 3 4\n", 1, "a line starts with \"dialog\" or \"control\""},
        {"+control 1 static \"a\" 1 2 3 4\ncontrol 1 button \"b\" 1 2 3 4\n", 3, "control id 1 is used twice"},
        {"+control 1 static a 1 2 3 4\n", 2, "a quoted text or a {clsid} is expected after the class"},
        {"+control 1 static \"a\" 1 2 3\n", 2, "the height is not a number"},
        {"+control 1 static \"a\" 1 2 3 -4\n", 2, "the height is not a number"},
        {"+control 1 static \"a\" 1 2 3 4 style=icon,defpushbutton\n", 2, "unknown style \"defpushbutton\""},
        {"+control 1 activex {30B9FF81 1 2 3 4\n", 2, "a {clsid} does not end"},
        {"+control x static \"a\" 1 2 3 4\n", 2, "the control id is not a number"},
        {"+control 1 static \"a\"1 2 3 4\n", 2, "no space after a token"},
        {"+dialog 11 10 10\n", 2, "a second dialog line"},
        {"\n\n", 2, "no dialog line"},
    };
    std::vector<bundle_part> parts;
    uint32_t id = 100;
    for (const row& r : rows) {
        std::string text = r.text[0] == '+' ? head + (r.text + 1) : r.text;
        // Kind 5 is the entry kind dialog_template reads. The ids run from 100 in row order, so
        // the 20 rows take 100 to 119.
        parts.push_back({5, id++, "", text});
    }
    std::vector<unsigned char> bytes = bundle_bytes(parts);
    HMODULE program = GetModuleHandle(nullptr);
    // Registering succeeds although every template in the bundle is malformed; the faults show
    // only when a template is asked for.
    ASSERT_TRUE(port::res::register_bundle_for(program, bytes.data(), bytes.size(), "broken_dialogs"));
    // Ids are not stored in the rows, so this loop has to walk them in the same order as the one
    // that built the parts.
    id = 100;
    for (const row& r : rows) {
        port_log_capture log;
        SetLastError(0);
        EXPECT_FALSE(port::res::dialog_template(program, id)) << r.text;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA) << r.text;
        std::string expected = "module broken_dialogs dialog " + std::to_string(id) + " line " + std::to_string(r.line) +
                               ": " + r.why;
        EXPECT_EQ(log.count(expected), 1) << r.text << "\nexpected: " << expected << "\nlogged: "
                                          << (port_log_capture::lines().empty() ? "" : port_log_capture::lines()[0]);
        ++id;
    }
    // The bundle hangs on the test program itself, so leaving it registered would break tests that
    // need the program to have none. The loop above uses only EXPECT, so a failing row still gets
    // here.
    port::res::unregister_bundle(bytes.data());
}

}  // namespace
}  // namespace res_test
