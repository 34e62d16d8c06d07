// Messages and their text form: the order and replacement of attributes,
// the writer's exact text, every row of the parser's table with its log
// line, binary values through a file, the nesting bound, and malformed
// texts that keep what came before the fault.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "base/norva_file.h"
#include "base/norva_socket.h"
#include "platform/qvy_object.h"
#include "platform/qvy_status.h"
#include "tests/support/log_capture.h"
#include "tests/support/state_guard.h"

namespace {

std::string text_of(const qvy_object_class& o) {
    norva_string_class text;
    o.to_text(text);
    return text.str();
}

std::string string_of(const qvy_object_class& o, const char* name) {
    norva_string_class v;
    return o.get_string_attribute(name, v) == QVY_OK ? v.str() : "<none>";
}

TEST(QvyObject, NamesKeepCaseBlindOrderAndASecondSetReplaces) {
    qvy_object_class o;
    o.set_string_attribute("Beta", "b");
    o.set_string_attribute("alpha", "a");
    o.set_string_attribute("gamma", "g");
    EXPECT_EQ(text_of(o), "alpha = 'a';\nBeta = 'b';\ngamma = 'g';\n");
    o.set_string_attribute("ALPHA", "A2");
    EXPECT_EQ(text_of(o), "alpha = 'A2';\nBeta = 'b';\ngamma = 'g';\n");

    // A text becomes a number under the same name; lookups go by kind.
    o.set_integer_attribute("beta", -7);
    int32_t n = 0;
    EXPECT_EQ(o.get_integer_attribute("BETA", n), QVY_OK);
    EXPECT_EQ(n, -7);
    norva_string_class untouched = "kept";
    EXPECT_EQ(o.get_string_attribute("beta", untouched), QVY_NOT_FOUND);
    EXPECT_STREQ(untouched.text(), "kept");
    EXPECT_EQ(o.get_integer_attribute("delta", n), QVY_NOT_FOUND);
    EXPECT_EQ(o.attribute_count(), 3);
}

TEST(QvyObject, TheWriterQuotesRoundsAndLaysOutSequencesExactly) {
    qvy_object_class o;
    o.set_string_attribute("s", "It's");
    o.set_real_attribute("r", 0.1234567);
    o.set_integer_attribute("i", static_cast<int16_t>(-3));
    EXPECT_EQ(text_of(o), "i = -3;\nr = 0.123457;\ns = 'It''s';\n");
    qvy_object_class back;
    ASSERT_EQ(back.parse_text(text_of(o).c_str()), QVY_OK);
    EXPECT_EQ(string_of(back, "s"), "It's");
    EXPECT_EQ(text_of(back), text_of(o));

    qvy_object_class seq, first, second;
    first.set_integer_attribute("a", 1);
    second.set_string_attribute("b", "x");
    ASSERT_EQ(seq.add_sequence_item("seq", first), QVY_OK);
    ASSERT_EQ(seq.add_sequence_item("seq", second), QVY_OK);
    const std::string seven = "seq =\n(\n   a = 1;\n),\n(\n   b = 'x';\n);\n";
    EXPECT_EQ(text_of(seq), seven);
    qvy_object_class again;
    ASSERT_EQ(again.parse_text(seven.c_str()), QVY_OK);
    EXPECT_EQ(text_of(again), seven);

    // Items are shared: a later change of an item shows in the sequence.
    second.set_string_attribute("b", "y");
    EXPECT_NE(text_of(seq).find("b = 'y';"), std::string::npos);
    // copy_from rebuilds sequences: the copy no longer follows the item.
    qvy_object_class copy;
    ASSERT_EQ(copy.copy_from(seq), QVY_OK);
    second.set_string_attribute("b", "z");
    EXPECT_NE(text_of(copy).find("b = 'y';"), std::string::npos);
    EXPECT_NE(text_of(seq).find("b = 'z';"), std::string::npos);

    // An empty sequence is not set; adding an item to a text is refused.
    rq_log_capture log;
    EXPECT_EQ(copy.set_sequence_attribute("empty", qvy_sequence_class()), QVY_OK);
    EXPECT_TRUE(rq_logged(log, 'D', "ignoring request to set empty sequence attribute, attribute name is \"empty\""));
    copy.set_string_attribute("text", "t");
    EXPECT_EQ(copy.add_sequence_item("TEXT", first), QVY_NOT_FOUND);
    EXPECT_EQ(string_of(copy, "text"), "t");
}

TEST(QvyObject, EveryRowOfTheParseTable) {
    struct row {
        const char* text;
        int result;
        const char* expected;  // the text form of what was kept
        const char* line;      // a log line the parse must write
    };
    const row rows[] = {
        {"a = -12; b = .5; c = 1e3; d = 'x';", QVY_OK, "a = -12;\nb = 0.5;\nc = 1000;\nd = 'x';\n", nullptr},
        {"a = 1.;", QVY_OK, "a = 1;\n", nullptr},
        {"a = B(3)xyz;", QVY_OK, "a = B(3)xyz;\n", nullptr},
        {"a = B();", QVY_OK, "a = B(0);\n", nullptr},
        {"a = B(2);;;", QVY_OK, "a = B(2);;;\n", nullptr},
        {"a = 1 b = 2;", QVY_PARSE_ERROR, "a = 1;\n",
         "qvy_ascii_parser_class::parse_attribute: parse error, expecting ';'"},
        {"a = 1", QVY_PARSE_ERROR, "",
         "qvy_ascii_parser_class::parse_value: parse error, expecting string, integer, real or '('"},
        {"a = 1; )", QVY_PARSE_ERROR, "a = 1;\n", "qvy_ascii_parser_class::parse: tokens remaining at end of input"},
        {"a = ;", QVY_PARSE_ERROR, "",
         "qvy_ascii_parser_class::parse_value: parse error, expecting string, integer, real or '('"},
        {"a = +;", QVY_PARSE_ERROR, "",
         "qvy_ascii_parser_class::parse_value: parse error, expecting string, integer, real or '('"},
        // The faults the text itself cannot express.
        {"x = 1; a = B(10)xyz;", QVY_PARSE_ERROR, "x = 1;\n", "binary count of B(10) is beyond the end of the text"},
        {"x = 1; a = 2147483648;", QVY_PARSE_ERROR, "x = 1;\n", "integer 2147483648 does not fit 32 bits"},
        {"a = -2147483648;", QVY_OK, "a = -2147483648;\n", nullptr},
        {"x = 1; a = 1e999;", QVY_PARSE_ERROR, "x = 1;\n", "real 1e999 is out of range"},
        {"a = (x = 1;;", QVY_PARSE_ERROR, "", "qvy_ascii_parser_class::parse_item: parse error, expecting ')'"},
        {"a = (x = 1;), 5;", QVY_PARSE_ERROR, "", "qvy_ascii_parser_class::parse_item: parse error, expecting '('"},
        {"a 1;", QVY_PARSE_ERROR, "", "qvy_ascii_parser_class::parse_attribute: parse error, expecting '='"},
        {"# a comment\na = 'two\nlines'; # and another\n", QVY_OK, "a = 'two\nlines';\n", nullptr},
    };
    for (const row& r : rows) {
        rq_log_capture log;
        qvy_object_class o;
        EXPECT_EQ(o.parse_text(r.text), r.result) << r.text;
        EXPECT_EQ(text_of(o), r.expected) << r.text;
        if (r.line) {
            EXPECT_TRUE(rq_logged(log, 'E', r.line)) << r.text << "\n" << log.text();
        } else {
            EXPECT_EQ(r.result, QVY_OK) << "a failing row names its line: " << r.text;
        }
    }
    // The token the parser did not expect is named.
    rq_log_capture log;
    qvy_object_class o;
    EXPECT_EQ(o.parse_text("a = 1 b = 2;"), QVY_PARSE_ERROR);
    EXPECT_TRUE(rq_logged(log, 'E', "qvy_ascii_parser_class::match: unexpected token \"b\""));
}

TEST(QvyObject, BinaryValuesKeepTheirNulsThroughAFile) {
    rq_temp_dir dir;
    const std::string path = dir.file("message.txt");
    const char bytes[] = {'a', 0, 'b', 0, ';', '\'', 'c'};
    norva_ref_ptr<qvy_binary_struct> value(new qvy_binary_struct);
    ASSERT_EQ(value->set_data(bytes, sizeof bytes), QVY_OK);
    qvy_object_class o;
    o.set_binary_attribute("blob", value.get());
    o.set_string_attribute("after", "z");
    {
        norva_file_class out;
        ASSERT_EQ(out.open(path.c_str(), port::crt_o_wronly | port::crt_o_creat | port::crt_o_trunc, 0600), 0);
        ASSERT_EQ(o.send(out), QVY_OK);
    }
    const std::string expected = std::string("after = 'z';\nblob = B(7)") + std::string(bytes, sizeof bytes) + ";\n";
    EXPECT_EQ(rq_read_file(path), expected);

    norva_file_class in;
    ASSERT_EQ(in.open(path.c_str(), port::crt_o_rdonly, 0), 0);
    qvy_object_class back;
    ASSERT_EQ(back.read(in), QVY_OK);
    norva_ref_ptr<qvy_binary_struct> read;
    ASSERT_EQ(back.get_binary_attribute("blob", read), QVY_OK);
    ASSERT_EQ(read->size, 7);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(read->data.get()), 7), std::string(bytes, sizeof bytes));
    EXPECT_EQ(string_of(back, "after"), "z");
}

// A message read from a peer: long ones arrive whole in linear time, and
// one past the limit (a peer that never stops sending) is refused.
TEST(QvyObject, ReadsFromAPeerStopAtTheMessageLimit) {
    rq_state_guard guard({"PORT_QVY_MESSAGE_LIMIT"});
    unsetenv("PORT_QVY_MESSAGE_LIMIT");
    // The peer writes the text, then again and again while endless, until
    // the reader goes.
    auto read_from_peer = [](const std::string& text, bool endless, qvy_object_class& out) {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        std::thread peer([&text, endless, fd = fds[1]]() mutable {
            do {
                for (size_t at = 0; at < text.size();) {
                    const ssize_t n = ::send(fd, text.data() + at, text.size() - at, MSG_NOSIGNAL);
                    if (n <= 0) {
                        endless = false;
                        break;
                    }
                    at += static_cast<size_t>(n);
                }
            } while (endless);
            ::close(fd);
        });
        norva_ip_class connection;
        connection.set_descriptor(fds[0]);
        connection.set_timeout(10);
        const int rc = out.read(connection);
        connection.close();
        peer.join();
        return rc;
    };
    const std::string long_text = "a = '" + std::string(4 << 20, 'x') + "';";
    qvy_object_class whole;
    ASSERT_EQ(read_from_peer(long_text, false, whole), QVY_OK);
    EXPECT_EQ(string_of(whole, "a").size(), size_t{4 << 20});

    setenv("PORT_QVY_MESSAGE_LIMIT", "1048576", 1);
    for (bool endless : {false, true}) {
        rq_log_capture cap;
        qvy_object_class refused;
        EXPECT_EQ(read_from_peer(endless ? std::string(4096, 'y') : long_text, endless, refused), QVY_PARSE_ERROR);
        EXPECT_EQ(refused.attribute_count(), 0);
        EXPECT_TRUE(rq_logged(cap, 'E', "qvy_object_class::read: message longer than 1048576 bytes refused"))
            << cap.text();
    }
}

TEST(QvyObject, NestingStopsAtSixteenLevelsBothWays) {
    // Seventeen objects, each the single item of its parent's "n".
    qvy_object_class levels[17];
    for (int i = 0; i < 17; ++i) levels[i].set_integer_attribute("v", i);
    levels[16].set_string_attribute("w", "deepest");
    for (int i = 15; i >= 0; --i) levels[i].add_sequence_item("n", levels[i + 1]);
    rq_log_capture log;
    std::string text = text_of(levels[0]);
    // Depth 16 holds the two attributes of levels[16]: one line each.
    size_t lines = 0;
    for (auto& l : log.lines())
        if (l.find("maximum number of iterations has been reached, cannot complete printing of object") !=
            std::string::npos)
            ++lines;
    EXPECT_EQ(lines, 2u);
    EXPECT_EQ(text.find("v = 16;"), std::string::npos);
    EXPECT_EQ(text.find("deepest"), std::string::npos);
    EXPECT_NE(text.find("v = 15;"), std::string::npos);
    // What the writer left is read back whole.
    qvy_object_class back;
    ASSERT_EQ(back.parse_text(text.c_str()), QVY_OK);
    EXPECT_EQ(text_of(back), text);

    // A text that nests an attribute sixteen levels deep is refused.
    std::string deep;
    for (int i = 0; i < 16; ++i) deep += "n = (";
    deep += "v = 1;";
    for (int i = 0; i < 16; ++i) deep += ");";
    rq_log_capture refused;
    qvy_object_class o;
    EXPECT_EQ(o.parse_text(deep.c_str()), QVY_PARSE_ERROR);
    EXPECT_TRUE(rq_logged(refused, 'E', "parse error, nesting of 16 levels or more"));
}

TEST(QvyObject, NumbersIgnoreTheLocale) {
    // A locale whose decimal mark is a comma, made for the test.
    rq_temp_dir dir;
    rq_state_guard guard({"LOCPATH"});
    ASSERT_EQ(rq_run("localedef -i de_DE -f UTF-8 '" + dir.path() + "/de_DE.UTF-8' >/dev/null 2>&1"), 0)
        << "localedef and the locales package are needed";
    setenv("LOCPATH", dir.path().c_str(), 1);
    ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr);
    ASSERT_EQ(std::localeconv()->decimal_point[0], ',');
    qvy_object_class o;
    o.set_real_attribute("r", 2.5);
    std::string text = text_of(o);
    qvy_object_class back;
    int rc = back.parse_text("q = 0.25;");
    double q = 0;
    back.get_real_attribute("q", q);
    std::setlocale(LC_NUMERIC, "C");
    EXPECT_EQ(text, "r = 2.5;\n");
    EXPECT_EQ(rc, QVY_OK);
    EXPECT_EQ(q, 0.25);
}

}  // namespace
