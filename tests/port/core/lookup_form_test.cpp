// The lookup form in force: named by RQ_LOOKUP_FORM when the process first
// asks (each row in a fresh process), put in force by the tests and
// benchmarks; a form the processor lacks gives way to the widest it has
// below it, with a line.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "port/core/lookup_form.h"
#include "port/core/port_log.h"

namespace {

using port::lookup_form;

lookup_form widest_at_most(lookup_form form) {
    int f = static_cast<int>(form);
    while (!port::processor_runs(static_cast<lookup_form>(f))) --f;
    return static_cast<lookup_form>(f);
}

std::vector<std::string> g_lines;
void keep_line(port::log_level, const char* line) { g_lines.emplace_back(line); }
// Every line on standard error, whatever level the program's log shows.
void print_line(port::log_level, const char* line) { std::fprintf(stderr, "%s\n", line); }

TEST(LookupForm, TheEnvironmentNamesItAndALackingFormGivesWay) {
    ASSERT_TRUE(port::processor_runs(lookup_form::plain));
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct {
        const char* text;
        lookup_form wanted;
        const char* line;  // what standard error shows, as a pattern
    } rows[] = {{"plain", lookup_form::plain, ""},
                {"avx2", lookup_form::avx2, ""},
                {"vbmi", lookup_form::vbmi, ""},
                {"", lookup_form::vbmi, ""},
                {"sse", lookup_form::vbmi, "RQ_LOOKUP_FORM \"sse\" is none of plain, avx2, vbmi"}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        setenv("RQ_LOOKUP_FORM", r.text, 1);
        const lookup_form expected = widest_at_most(r.wanted);
        const std::string line = r.text[0] && expected != r.wanted
                                     ? std::string("the processor lacks the ") + port::lookup_form_name(r.wanted) +
                                           " form: " + port::lookup_form_name(expected) + " in force"
                                     : r.line;
        EXPECT_EXIT(
            {
                port::set_log_hook(print_line);
                std::exit(static_cast<int>(port::lookup_form_in_force()));
            },
            testing::ExitedWithCode(static_cast<int>(expected)), line);
    }
    unsetenv("RQ_LOOKUP_FORM");

    const lookup_form before = port::lookup_form_in_force();
    const port::log_hook old = port::set_log_hook(keep_line);
    for (lookup_form form : {lookup_form::plain, lookup_form::avx2, lookup_form::vbmi}) {
        g_lines.clear();
        const lookup_form in_force = port::force_lookup_form(form);
        EXPECT_EQ(in_force, widest_at_most(form));
        EXPECT_EQ(port::lookup_form_in_force(), in_force);
        EXPECT_EQ(g_lines.size(), in_force == form ? 0u : 1u) << port::lookup_form_name(form);
        if (in_force != form)
            EXPECT_EQ(g_lines[0], std::string("port::force_lookup_form: the processor lacks the ") +
                                      port::lookup_form_name(form) + " form: " + port::lookup_form_name(in_force) +
                                      " in force");
    }
    port::set_log_hook(old);
    port::force_lookup_form(before);
}

}  // namespace
