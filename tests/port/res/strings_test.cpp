// Strings, the version block, accelerator tables, and what a module without
// resources or with a bundle of another format gives.
#include <cstring>
#include <vector>

#include "tests/port/res/res_fixture.h"

namespace res_test {
namespace {

class strings_test : public res_fixture {};

TEST_F(strings_test, load_string_copies_whole_characters_within_max) {
    // max counts the terminator and the result does not. The 27 characters of string 1 fit exactly
    // into 28, and 10 leaves room for 9. For string 2 a max of 5 leaves 4 bytes, which would cut
    // the two-byte character in half, so 3 are copied; 6 takes all 5.
    struct row {
        UINT id;
        int max;
        int result;
        const char* written;
    } rows[] = {
        {1, 100, 27, "Window level with a dynamic"},
        {1, 28, 27, "Window level with a dynamic"},
        {1, 10, 9, "Window le"},
        {1, 1, 0, ""},
        {2, 5, 3, "Caf"},  // the next character takes two bytes: it is left out whole
        {2, 6, 5, "Caf\xC3\xA9"},
        {3, 10, 0, ""},
        {4, 100, 28, "Two\nlines and a \\ back-slash"},
    };
    for (const row& r : rows) {
        char buffer[128];
        // The fill makes any byte written by LoadString visible. The buffer is larger than every
        // max in the table, so a write beyond max would land inside it.
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(LoadString(module_, r.id, buffer, r.max), r.result) << r.id << " max " << r.max;
        EXPECT_STREQ(buffer, r.written) << r.id << " max " << r.max;
        // For "Caf" the terminator is at index 3, so index 4 must still be "x".
        EXPECT_EQ(buffer[std::strlen(r.written) + 1], 'x') << "wrote past the terminator";
    }
}

TEST_F(strings_test, a_missing_id_gives_0_and_leaves_the_buffer_untouched) {
    char buffer[16];
    std::memset(buffer, 'x', sizeof buffer);
    SetLastError(0);
    EXPECT_EQ(LoadString(module_, 35, buffer, sizeof buffer), 0);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
    // An unknown id does not even write a terminator. That sets it apart from the empty string 3
    // above, which also returns 0 but leaves "" in the buffer.
    for (char c : buffer) EXPECT_EQ(c, 'x');
    EXPECT_FALSE(port::res::string(module_, 35));
}

TEST_F(strings_test, the_whole_text_form_gives_every_character) {
    EXPECT_EQ(port::res::string(module_, 1).value_or("?"), "Window level with a dynamic");
    EXPECT_EQ(port::res::string(module_, 2).value_or("?"), "Caf\xC3\xA9 au lait");
}

TEST_F(strings_test, version_block_values) {
    // value_or turns an absent value into "?", so the test fails with a readable message instead
    // of reading an empty optional.
    EXPECT_EQ(port::res::version_value(module_, "FileVersion").value_or("?"), "3.1.4.1");
    EXPECT_EQ(port::res::version_value(module_, "ProductName").value_or("?"), "Port test module");
    SetLastError(0);
    EXPECT_FALSE(port::res::version_value(module_, "LegalCopyright"));
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
}

TEST_F(strings_test, accelerator_tables_are_shared_and_readable) {
    HACCEL table = LoadAccelerators(module_, 172);
    ASSERT_TRUE(table);
    EXPECT_EQ(LoadAccelerators(module_, 172), table);
    // With a null buffer CopyAcceleratorTable returns the number of entries, which is how a caller
    // learns how much room to provide.
    ASSERT_EQ(CopyAcceleratorTable(table, nullptr, 0), 2);
    ACCEL entries[2] = {};
    ASSERT_EQ(CopyAcceleratorTable(table, entries, 2), 2);
    EXPECT_EQ(entries[0].fVirt, FVIRTKEY | FSHIFT);
    EXPECT_EQ(entries[0].key, 0x25);  // VK_LEFT
    EXPECT_EQ(entries[0].cmd, 33808);
    EXPECT_EQ(entries[1].fVirt, FVIRTKEY);
    EXPECT_EQ(entries[1].key, 0x71);  // VK_F2
    EXPECT_EQ(entries[1].cmd, 33797);
    HACCEL other = LoadAccelerators(module_, 136);
    ACCEL a{};
    ASSERT_EQ(CopyAcceleratorTable(other, &a, 1), 1);
    EXPECT_EQ(a.fVirt, FVIRTKEY | FCONTROL);
    // With FVIRTKEY the key is a virtual-key code, not a character. The codes for letters equal
    // the capital letters, so this entry is Ctrl+A.
    EXPECT_EQ(a.key, 'A');
    EXPECT_EQ(a.cmd, 32800);
    SetLastError(0);
    EXPECT_FALSE(LoadAccelerators(module_, 999));
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
}

// Every loader on a module with no bundle (the test program) gives null.
TEST(res_without_bundle, every_loader_gives_null_with_1813) {
    // This holds only while no bundle is registered for the test program, so tests that register
    // one have to remove it again.
    HMODULE program = GetModuleHandle(nullptr);
    char buffer[8] = "keep";
    COLORMAP map{0x00FFFF00, 0};
    // Every loader is brought down to one signature and a bool for "got something", so that a
    // single loop can check them all.
    struct call {
        const char* what;
        bool (*run)(HMODULE, char*, COLORMAP*);
    } calls[] = {
        {"LoadString", [](HMODULE m, char* b, COLORMAP*) { return LoadString(m, 1, b, 8) != 0; }},
        {"string", [](HMODULE m, char*, COLORMAP*) { return port::res::string(m, 1).has_value(); }},
        {"LoadImage", [](HMODULE m, char*, COLORMAP*) { return bool(LoadImage(m, 300, IMAGE_BITMAP, 0, 0, 0)); }},
        {"LoadBitmap", [](HMODULE m, char*, COLORMAP*) { return bool(LoadBitmap(m, 300)); }},
        {"LoadIcon", [](HMODULE m, char*, COLORMAP*) { return bool(LoadIcon(m, 400)); }},
        {"LoadCursor", [](HMODULE m, char*, COLORMAP*) { return bool(LoadCursor(m, 500)); }},
        {"CreateMappedBitmap",
         [](HMODULE m, char*, COLORMAP* c) { return bool(CreateMappedBitmap(m, 300, 0, c, 1)); }},
        {"LoadAccelerators", [](HMODULE m, char*, COLORMAP*) { return bool(LoadAccelerators(m, 172)); }},
        {"dialog_template", [](HMODULE m, char*, COLORMAP*) { return port::res::dialog_template(m, 142) != nullptr; }},
        {"version_value", [](HMODULE m, char*, COLORMAP*) { return port::res::version_value(m, "FileVersion").has_value(); }},
    };
    for (const call& c : calls) {
        SetLastError(0);
        EXPECT_FALSE(c.run(program, buffer, &map)) << c.what;
        // A module without a bundle reports that the resource type is not found, whereas an
        // unknown id in a module with a bundle reports the name.
        EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND) << c.what;
    }
    EXPECT_STREQ(buffer, "keep");
}

std::vector<unsigned char> one_string_bundle(uint32_t version, const char* text) {
    // The one entry has kind 4, a string, and id 7, which the test below reads back with
    // port::res::string.
    return bundle_bytes({{4, 7, "", text}}, version);
}

TEST(res_bundle_format, a_bundle_of_another_format_version_is_refused_with_a_log_line) {
    HMODULE program = GetModuleHandle(nullptr);
    std::vector<unsigned char> other = one_string_bundle(2, "other");
    {
        port_log_capture log;
        EXPECT_FALSE(port::res::register_bundle_for(program, other.data(), other.size(), "qm58_elsewhere"));
        EXPECT_EQ(log.count("qm58_elsewhere: bundle format 2, not 1; it has no resources"), 1);
    }
    // The refused bundle leaves nothing behind: the program still answers as a module without
    // resources, and the next registration succeeds.
    EXPECT_FALSE(port::res::string(program, 7));
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);

    std::vector<unsigned char> same = one_string_bundle(1, "seven");
    ASSERT_TRUE(port::res::register_bundle_for(program, same.data(), same.size(), "qm58_here"));
    EXPECT_EQ(port::res::string(program, 7).value_or("?"), "seven");
    std::vector<unsigned char> second = one_string_bundle(1, "second");
    // A module holds one bundle at a time. The second is refused and the first keeps answering, so
    // this call must not replace it.
    EXPECT_FALSE(port::res::register_bundle_for(program, second.data(), second.size(), "second"));
    EXPECT_EQ(port::res::string(program, 7).value_or("?"), "seven");
    // A bundle is removed by the address of its bytes, so the vector must not be changed or freed
    // while it is registered.
    port::res::unregister_bundle(same.data());
    EXPECT_FALSE(port::res::string(program, 7));
}

}  // namespace
}  // namespace res_test
