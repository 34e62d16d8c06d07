// The report records: their first values, the referenced-object ordinals,
// the dump for the error log and the checks of stored names.
#include <gtest/gtest.h>

#include <string>

#include "reports/reports/sr_records.h"

namespace {

// Checks the report records purely in memory, with no database or files. The cases build records
// by hand, link them to one another and compare keys, reference counts and texts. The counting
// helper serves the dump case, which looks for the begin and end markers of nested records. The
// last case runs a table of texts through the name check and the format check.
int count_of(const std::string& text, const std::string& needle) {
    int n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

TEST(sr_records, a_new_object_has_no_keys_and_a_zero_placeholder_byte) {
    norva_ref_ptr<sr_object_class> o(new sr_object_class);
    EXPECT_EQ(o->report_ref, -1);
    EXPECT_EQ(o->study_ref, -1);
    EXPECT_EQ(o->config_ref, -1);
    EXPECT_EQ(o->is_new, 1);
    EXPECT_EQ(o->in_cache, 0);
    // Asserted rather than expected, because the next two lines read through the buffer.
    ASSERT_TRUE(o->content);
    EXPECT_EQ(o->content->size(), 1);
    EXPECT_EQ(o->content->data()[0], 0);
}

TEST(sr_records, referenced_objects_are_numbered_and_nested_in_the_dump) {
    norva_ref_ptr<sr_object_class> report(new sr_object_class);
    report->report_ref = 7;
    report->study_ref = 3;
    report->name = "00000007.xml";
    norva_ref_ptr<sr_config_class> config(new sr_config_class);
    config->password = "hidden-word";
    report->config = config;
    norva_ref_ptr<sr_object_class> first(new sr_object_class), second(new sr_object_class);
    report->add_referenced_object(first.get());
    report->add_referenced_object(second.get());
    // The numbers follow the order of the add calls and start at 1.
    EXPECT_STREQ(first->description.text(), "Object #1");
    EXPECT_STREQ(second->description.text(), "Object #2");

    norva_string_class dump;
    report->describe(dump);
    const std::string text = dump.text();
    // The report and its two pictures open once each, while the end marker turns up five times, so
    // a reader of the dump cannot pair the two markers off.
    EXPECT_EQ(count_of(text, "\n<<<<< Begin object >>>>>"), 3);
    EXPECT_EQ(count_of(text, "\n<<<<<  End object  >>>>>"), 5);
    // The last end marker finishes exactly at the end of the text.
    EXPECT_EQ(text.rfind("\n<<<<<  End object  >>>>>"), text.size() - std::string("\n<<<<<  End object  >>>>>").size());
    EXPECT_EQ(text.find("\n<<<<< Begin object >>>>>\nreport_ref=7\nstudy_ref=3\nconfig_ref=-1\ndescription=\n"
                        "name=00000007.xml\npath=\nid=\nformat="),
              0u);
    EXPECT_EQ(text.find("hidden-word"), std::string::npos);
}

TEST(sr_records, copy_keys_and_location) {
    norva_ref_ptr<sr_object_class> report(new sr_object_class), picture(new sr_object_class);
    norva_ref_ptr<sr_config_class> config(new sr_config_class);
    config->access_type = "ftp://";
    config->host = "srv";
    config->base_path = "reports/";
    report->config = config;
    report->config_ref = 4;
    report->study_ref = 5;
    report->report_ref = 6;
    report->path = "c:\\sr\\cache\\";
    picture->init_referenced_object(*report);
    EXPECT_EQ(picture->config.get(), config.get());
    // Three holders share the one configuration: the local pointer, the report and the picture.
    EXPECT_EQ(config->ref_count(), 3);
    EXPECT_EQ(picture->config_ref, 4);
    EXPECT_EQ(picture->study_ref, 5);
    EXPECT_EQ(picture->report_ref, 6);
    EXPECT_STREQ(picture->path.c_str(), "c:\\sr\\cache\\");
    norva_string_class location;
    config->get_base_location(location);
    // The parts are joined as they are, with no separator added, so a base path without a leading
    // slash runs straight into the host.
    EXPECT_STREQ(location.text(), "ftp://srvreports/");
}

TEST(sr_records, stored_names_and_formats) {
    struct row {
        const char* text;
        bool name_ok;
        bool format_ok;
    } rows[] = {
        {"00000001.xml", true, false},
        {"0000abcD.JPG", true, false},
        {"00000001.abcdefghijklmnop", true, false},
        {"00000001.abcdefghijklmnopq", false, false},
        {"0000001.xml", false, false},
        {"00000001.", false, false},
        {"00000001.x/y", false, false},
        {"../../0001.xml", false, false},
        {"0000000g.xml", false, false},
        {"xml", false, true},
        {"jpg2", false, true},
        {"", false, false},
        {"x.y", false, false},
        {"abcdefghijklmnopq", false, false},
    };
    // The rows fix a name as eight hex digits, a dot and an ending of at most 16 characters: a to
    // p is 16 and passes, a to q is 17 and fails. A format on its own obeys the same limit.
    for (const row& r : rows) {
        EXPECT_EQ(sr_valid_object_name(r.text), r.name_ok) << r.text;
        EXPECT_EQ(sr_valid_format(r.text), r.format_ok) << r.text;
    }
    EXPECT_FALSE(sr_valid_object_name(nullptr));
}

}  // namespace
