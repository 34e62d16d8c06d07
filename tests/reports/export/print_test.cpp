// Printing: the layout XML of an image (its values, its children, escaping
// checked by xmllint), the component's reading of it, and jobs printed as
// PDF files that poppler and qpdf read, the page's picture against dcm2pnm's
// rendering of the same file through the thumbnails' grey table.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/qeb_parameters.h"
#include "port/core/paths.h"
#include "reports/export/print_component.h"
#include "reports/export/print_layout_xml.h"
#include "reports/export/template_chooser_component.h"
#include "reports/export/wysiwyg_print_dialog.h"
#include "reports/output/image_thumbnail.h"
#include "markup/captions/caption_arrows.h"
#include "tests/display/widgets/cell_setup_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/require_tool.h"

namespace print_test {
namespace {

using namespace cell_test;

// The page count pdfinfo reports; -1 when it reports none.
int pages_of(const std::string& pdf) {
    std::string out;
    if (rq_run("pdfinfo '" + pdf + "'", &out) != 0) return -1;
    const size_t at = out.find("Pages:");
    // "Pages:" is six characters, so atoi starts just behind the colon and skips the padding;
    // "Pages:   2" gives 2.
    return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + 6);
}

// Whether a grey level is dcm2pnm's display value v through the grey
// table, within one palette index (a level step is one or two levels).
bool near_level(int got, uint8_t v) {
    // The caller gives a level read from a picture and the reference value at the same spot. The
    // value goes through the mapping to a palette index, and the levels at that index and its two
    // neighbours are tried in turn, each with one level of slack.
    uint8_t mapping[256];
    thumbnail_grey_mapping(mapping);
    for (int d = -1; d <= 1; ++d) {
        // The neighbours are held within 10 to 245. With mapping[v] at 10, the three tries are 10,
        // 10 and 11, so an index below the range is never looked up.
        const int index = std::min(245, std::max(10, mapping[v] + d));
        if (std::abs(got - thumbnail_grey_level(index)) <= 1) return true;
    }
    return false;
}

// Returns an empty string when xmllint accepts the text, otherwise its messages, so a test can
// compare with "" and still print the reason. A file that cannot be written gives "unwritable",
// which keeps that failure from passing as a well-formed document.
std::string xmllint_faults(const std::string& folder, const std::string& text) {
    const std::string path = folder + "/layout.xml";
    if (!rq_write_file(path, text)) return "unwritable";
    std::string out;
    return rq_run("xmllint --noout '" + path + "' 2>&1", &out) == 0 ? std::string() : out;
}

TEST(print_layout, rotations_spacings_and_algorithm_names) {
    // The wanted values are whole degrees from 0 to 359. The angle is rounded first, halves away
    // from zero, then wrapped: -90.6 becomes -91 and so 269, 359.6 becomes 360 and so 0, and -0.5
    // becomes -1 and so 359. NAN must give 0, as it has no whole number to convert to.
    const struct {
        double angle;
        int32_t want;
    } turns[] = {{-0.4, 0}, {-90.6, 269}, {359.6, 0}, {0.5, 1}, {-0.5, 359}, {719.4, 359}, {90.0, 90}, {NAN, 0}};
    for (const auto& t : turns) EXPECT_EQ(print_smooth_rotation(t.angle), t.want) << t.angle;
    char text[32];
    // The second argument is the unit of the spacing: 3 multiplies by 25.4 (0.01 gives 0.254), 2
    // by 10 (0.05 gives 0.5) and 1 leaves it alone. Printing with %g compares six significant
    // digits, so a rounding error in the last bits of the product does not matter.
    std::snprintf(text, sizeof text, "%g", print_spacing_in_mm(0.01, 3));
    EXPECT_STREQ(text, "0.254");
    EXPECT_DOUBLE_EQ(print_spacing_in_mm(0.05, 2), 0.5);
    EXPECT_DOUBLE_EQ(print_spacing_in_mm(0.7, 1), 0.7);
    const char* names[] = {"GENERAL_REPLICATION", "GENERAL_AVERAGING_REPLICATION", "GENERAL_BILINEAR", "GENERAL_BELL",
                           "GENERAL_CUBIC_BSPLINE", "GENERAL_CUBIC_SINC1", "GENERAL_CUBIC_SINC2"};
    // The index into this list is the algorithm number, so the order of the names matters. The
    // numbers on either side of it, 7 and -1, must give an empty name.
    for (int32_t i = 0; i < 7; ++i) EXPECT_STREQ(print_magnify_algorithm_name(i), names[i]);
    EXPECT_STREQ(print_magnify_algorithm_name(7), "");
    EXPECT_STREQ(print_magnify_algorithm_name(-1), "");
}

TEST(print_layout, attributes_in_order_children_only_with_markup_and_escaped_values) {
    RQ_REQUIRE_COMMANDS("xmllint");
    rq_temp_dir dir;
    controller_xml_print_image_element_class e;
    // A new element without children closes itself with "/>". The whole text is compared, so a
    // changed default, a renamed attribute or another order fails here.
    EXPECT_STREQ(e.create_xml().text(),
                 "<IMAGE_ELEMENT sop_instance_uid=\"\" template_location=\"\" frame_number=\"0\" window_center=\"128\" "
                 "window_width=\"256\" invert=\"F\" magnify=\"F\" magnify_algorithm=\"\" roam_x=\"\" roam_y=\"\" "
                 "roam_height=\"\" roam_width=\"\" rotation=\"0\" smooth_rotation=\"0\" auto_rotated=\"F\" "
                 "show_demographics=\"F\" has_markup=\"F\" is_colour=\"F\" bits_stored=\"8\" pixel_spacing_x=\"\" "
                 "pixel_spacing_y=\"\" image_width=\"\" image_type=\"\" series_uid=\"\" image_height=\"\"/>");
    // A hostile value stays one attribute of a well-formed document.
    e.sop_instance_uid = "1.2\" evil=\"<x>&amp;";
    e.series_uid = "</IMAGE_ELEMENT><ROOT>";
    norva_ref_ptr<xml_print_markup_element> rectangle(new xml_print_markup_element("RECTANGLE", 3, "a<b"));
    // Parameters are counted from 0 in the array but from 1 in the XML: param[0] comes out as
    // param1 and param[7] as param8, as the searches below expect.
    rectangle->param[0] = 10;
    rectangle->param[7] = "2";
    e.markup_elements.push_back(rectangle);
    // create_xml gives the bare element, so the test adds the ROOT element that both xmllint and
    // the reader are given.
    const std::string text = std::string("<ROOT>") + e.create_xml().text() + "</ROOT>";
    EXPECT_EQ(xmllint_faults(dir.path(), text), "");
    EXPECT_NE(text.find("<MARKUP_ELEMENT markup_type=\"RECTANGLE\" frame_number=\"3\" markup_text=\"a&lt;b\" "
                        "param1=\"10\""),
              std::string::npos);
    EXPECT_NE(text.find("param8=\"2\""), std::string::npos);
    EXPECT_NE(text.find(" /> </IMAGE_ELEMENT> </ROOT>"), std::string::npos) << text;
    // Statistics come only with markup shown.
    e.has_markup = "T";
    e.statistics = new xml_print_markup_statistics;
    e.statistics->show_average = "F";
    const std::string marked = std::string("<ROOT>") + e.create_xml().text() + "</ROOT>";
    EXPECT_NE(marked.find("<MARKUP_STATISTICS_ELEMENT show_area=\"T\" show_perimeter=\"T\" show_average=\"F\" "
                          "show_standard_dev=\"T\" show_number_of_pixels=\"T\" /> "),
              std::string::npos);
    EXPECT_EQ(xmllint_faults(dir.path(), marked), "");
    // The text just written goes back through the reader. The UID must return with its quotes and
    // angle brackets unescaped, and its literal "&amp;" must still be "&amp;", which holds only if
    // the ampersand was escaped on writing and unescaped once on reading.
    std::vector<print_layout_entry> read;
    ASSERT_EQ(print_layout_read(marked, read), 0);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].sop_instance_uid, "1.2\" evil=\"<x>&amp;");
    // The rectangle whose param8 is "2" comes back as the collimation and not as a plain
    // annotation; its param1 of 10 is the first collimation value.
    EXPECT_TRUE(read[0].has_collimation);
    EXPECT_EQ(read[0].collimation[0], 10);
}

TEST(print_layout, the_reader_refuses_what_is_no_layout) {
    rq_log_capture log;
    // Besides broken XML, the list holds well-formed texts that must fail as well: a ROOT without
    // images, an image element without a sop_instance_uid, and a document with a DOCTYPE that
    // declares an entity.
    const char* refused[] = {"", "<ROOT>", "<ROOT></ROOT>", "<ROOT><IMAGE_ELEMENT/></ROOT>",
                             "<!DOCTYPE x [<!ENTITY a \"b\">]><ROOT/>", "<ROOT><IMAGE_ELEMENT sop_instance_uid=\"1\">",
                             "plain text"};
    for (const char* text : refused) {
        std::vector<print_layout_entry> out;
        EXPECT_EQ(print_layout_read(text, out), -1) << text;
        // A refused text must leave the caller's list empty, so a job cannot go on with the
        // elements read before the error.
        EXPECT_TRUE(out.empty()) << text;
    }
    // Two documents one after the other read as two elements, in order.
    std::vector<print_layout_entry> two;
    ASSERT_EQ(print_layout_read("<ROOT><IMAGE_ELEMENT sop_instance_uid=\"1\" roam_x=\"5\" roam_y=\"6\" "
                                "roam_width=\"10\" roam_height=\"12\" rotation=\"2\"/></ROOT>"
                                "<ROOT><IMAGE_ELEMENT sop_instance_uid=\"2\" roam_x=\"\"/></ROOT>",
                                two),
              0);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].sop_instance_uid, "1");
    EXPECT_TRUE(two[0].has_roam);
    EXPECT_EQ(two[0].rotation, 2);
    EXPECT_EQ(two[1].sop_instance_uid, "2");
    // An attribute that is present but empty counts as not given: roam_x="" alone yields no roam
    // rectangle.
    EXPECT_FALSE(two[1].has_roam);
}

TEST(print_layout, layouts_and_the_choice_of_printer) {
    // The first number is the columns and the second the rows. Spaces and a capital X are
    // accepted, while a zero, a 9 or a third number is refused.
    const struct {
        const char* text;
        bool ok;
        int32_t c, r;
    } layouts[] = {{"1x1", true, 1, 1}, {" 2 x 3 ", true, 2, 3}, {"4X2", true, 4, 2}, {"0x1", false, 0, 0},
                   {"9x1", false, 0, 0}, {"2x2x2", false, 0, 0}, {"", false, 0, 0}, {"x", false, 0, 0}};
    for (const auto& l : layouts) {
        int32_t c = 0, r = 0;
        EXPECT_EQ(print_parse_layout(l.text, c, r), l.ok) << l.text;
        // Both accepted numbers are single digits, so columns times ten plus rows compares the
        // pair in one go: " 2 x 3 " must give 23, and swapped values would give 32.
        if (l.ok) EXPECT_EQ(c * 10 + r, l.c * 10 + l.r) << l.text;
    }
    std::vector<print_printer_row> rows(3);
    rows[0].printer = "A", rows[0].modality = "DEFAULT", rows[0].colour = false;
    rows[1].printer = "B", rows[1].modality = "mr", rows[1].colour = false;
    rows[2].printer = "C", rows[2].modality = "DEFAULT", rows[2].colour = true;
    // The row for the modality wins, compared without regard to case ("mr" serves "MR"). A
    // modality without a row of its own falls back to DEFAULT, and the colour flag has to match in
    // both cases.
    EXPECT_EQ(print_choose_printer(rows, "MR", false)->printer, "B");
    EXPECT_EQ(print_choose_printer(rows, "CT", false)->printer, "A");
    EXPECT_EQ(print_choose_printer(rows, "", true)->printer, "C");
    // The last row is the only colour one. Without it a colour request gets a null pointer and not
    // a monochrome printer, so a caller has to check the result before using it.
    rows.pop_back();
    EXPECT_EQ(print_choose_printer(rows, "CT", true), nullptr);
}

// The page writer alone: pages in order, files whole, nothing at the path
// when the folder refuses.
TEST(print_pdf, pages_of_cells_in_order_and_no_half_written_file) {
    RQ_REQUIRE_COMMANDS("pdfinfo", "qpdf");
    rq_temp_dir dir;
    std::vector<print_picture> pictures(5);
    for (size_t i = 0; i < pictures.size(); ++i) {
        pictures[i].width = 20;
        pictures[i].height = 10;
        pictures[i].pixels.assign(static_cast<size_t>(pictures[i].width) * 10, 0x404040u * (i + 1));
    }
    std::vector<print_placement> at;
    const std::string path = dir.path() + "/five.pdf";
    ASSERT_EQ(print_write_pdf(path, 2, 2, pictures, &at), 0);
    // Two columns by two rows hold four pictures, so the fifth needs a second page.
    EXPECT_EQ(pages_of(path), 2);
    std::string out;
    ASSERT_EQ(rq_run("qpdf --check '" + path + "' 2>&1", &out), 0) << out;
    ASSERT_EQ(at.size(), 5u);
    // Row by row, then the next page.
    EXPECT_EQ(at[0].page, 1);
    // The placements come in the order of the pictures. The first two share a row, the third
    // starts the next one with a larger y, so y grows down the page, and the fifth is back at the
    // first column on page 2.
    EXPECT_LT(at[0].x, at[1].x);
    EXPECT_DOUBLE_EQ(at[0].y, at[1].y);
    EXPECT_LT(at[1].y, at[2].y);
    EXPECT_EQ(at[4].page, 2);
    EXPECT_DOUBLE_EQ(at[4].x, at[0].x);
    rq_log_capture log;
    EXPECT_EQ(print_write_pdf(dir.path() + "/no/such/folder/x.pdf", 1, 1, pictures), -1);
    EXPECT_EQ(print_write_pdf(dir.path() + "/empty.pdf", 1, 1, {}), -1);
    EXPECT_NE(rq_run("ls '" + dir.path() + "/empty.pdf' '" + dir.path() + "/empty.pdf.part' 2>/dev/null"), 0);
}

// Hostile names around the page: a link planted where the old fixed
// temporary name was leaves its target alone, and a path through "." or
// ".." is refused with nothing written.
TEST(print_pdf, temporary_files_are_made_new_and_dot_folders_refused) {
    rq_temp_dir dir;
    std::vector<print_picture> pictures(1);
    pictures[0].width = pictures[0].height = 4;
    pictures[0].pixels.assign(16, 0x808080u);
    // The file named outside holds "keep" and is the target of the planted link. It is read again
    // after each case, so a write that followed the link would show at once.
    ASSERT_EQ(rq_run("mkdir '" + dir.path() + "/sub' && printf keep > '" + dir.path() + "/outside'"), 0);
    ASSERT_EQ(::symlink((dir.path() + "/outside").c_str(), (dir.path() + "/sub/page.pdf.part").c_str()), 0);
    struct {
        const char* path;
        // The folder sub exists, so "/sub/../sub/dotdot.pdf" and "/sub/./dot.pdf" both name places
        // that could be written. Their refusal must therefore come from the dot parts in the path
        // and not from a missing folder.
        int result;
    } const cases[] = {
        {"/sub/page.pdf", 0},
        {"/sub/../sub/dotdot.pdf", -1},
        {"/sub/./dot.pdf", -1},
        {"/sub/..", -1},
    };
    rq_log_capture log;
    for (const auto& c : cases) {
        EXPECT_EQ(print_write_pdf(dir.path() + c.path, 1, 1, pictures), c.result) << c.path;
        EXPECT_EQ(rq_read_file(dir.path() + "/outside"), "keep") << c.path;
    }
    EXPECT_EQ(rq_read_file(dir.path() + "/sub/page.pdf").substr(0, 5), "%PDF-");
    // Nothing else is left beside the page: the link and the page alone.
    std::string listing;
    // With -A, ls also lists names that start with a dot, so a hidden temporary file left behind
    // would appear in the listing and fail the comparison.
    ASSERT_EQ(rq_run("ls -A '" + dir.path() + "/sub'", &listing), 0);
    EXPECT_EQ(listing, "page.pdf\npage.pdf.part\n");
}

// Fixture for the tests that need images, a database and a printer table. It puts a host with the
// fixture's parameters and image server into the study services and places the root folder in the
// temporary directory, so a printer folder such as C:\zelto\print becomes c/zelto/print below
// dir_.
class print_model_test : public cell_setup_test {
protected:
    void SetUp() override {
        cell_setup_test::SetUp();
        // A skip or a fatal failure in the base SetUp only returns from that function. Without
        // this check the lines below would use parameters_ and server_ although the base may not
        // have set them up.
        if (IsSkipped() || HasFatalFailure()) return;
        host_server_.parameters = parameters_.get();
        host_server_.server = server_.get();
        study_get_services().presentation = &host_server_;
        port::set_root_folder(dir_.path());
    }
    void TearDown() override {
        // The root folder is set through a free function and outlives the fixture, so it is
        // cleared here; otherwise a later test would resolve its paths below a directory that
        // belonged to this one.
        port::set_root_folder("");
        cell_setup_test::TearDown();
    }
    // dcm2pnm's PGM of the file at its header's window.
    std::vector<uint8_t> oracle(const std::string& path, int& w, int& h) {
        std::string log;
        const std::string out = dir_.path() + "/oracle.pgm";
        // +Ww takes the window's centre and then its width. The 40 and 400 are the values that the
        // test of the unmagnified image expects from the header, so both sides render with the
        // same window.
        EXPECT_EQ(rq_run("dcm2pnm +Ww 40 400 '" + path + "' '" + out + "' 2>&1", &log), 0) << log;
        return read_pgm(out, w, h);
    }
    // Reads a binary grey map into w, h and its pixels, row by row. A file of another kind, one
    // with a maximum other than 255 or one with too few bytes gives an empty vector, so callers
    // check for that or for the size before they index.
    static std::vector<uint8_t> read_pgm(const std::string& path, int& w, int& h) {
        const std::string s = rq_read_file(path);
        int maximum = 0, consumed = 0;
        // %n stores how many characters were read but does not count as a conversion, so a
        // complete header returns 3 and not 4.
        if (std::sscanf(s.c_str(), "P5 %d %d %d%n", &w, &h, &maximum, &consumed) != 3 || maximum != 255) return {};
        // Exactly one whitespace byte separates the header from the pixels. For "P5 64 48 255"
        // consumed is 12, so the pixels start at 13 and take 64 * 48 = 3072 bytes. Skipping more
        // whitespace here could swallow pixels whose value happens to be that of a space.
        const size_t at = static_cast<size_t>(consumed) + 1, bytes = static_cast<size_t>(w) * h;
        if (at + bytes > s.size()) return {};
        return std::vector<uint8_t>(s.begin() + at, s.begin() + at + bytes);
    }
    void set_printer(const char* layout, const char* folder = "C:\\zelto\\print") {
        odbc_stmt_class stmt(db_.get_dbc());
        // The update has no condition, so it changes every printer row, monochrome and colour
        // alike. Tests call this before they make a component or chooser, or send
        // PRINT_REFRESH_PRINTERS afterwards.
        ASSERT_EQ(qeb_execute(&db_, stmt, "update norva_print_printer set layout = ?, output_folder = ?",
                              {qeb_text_value(layout), qeb_text_value(folder)}),
                  0);
        stmt.close();
    }
    port::com::ref<print_component> component(std::vector<study_tree_ref> studies) {
        // The study list is copied into the first callback, so the caller's vector may go away.
        // The second callback captures the fixture itself, which must therefore outlive the
        // component.
        return port::com::ref<print_component>(new print_component(
            [studies](std::vector<study_tree_ref>& out) { out = studies; }, [this] { return &db_; }));
    }
    static void call(print_component& c, port::win::DISPID id, std::vector<port::com::variant> args,
                     port::com::variant* result = nullptr) {
        // The dispatch number decides the kind of call: from 0x68000000 up it is a property put,
        // below that a method. Reading a property does not fit this scheme, so the tests invoke
        // DISPATCH_PROPERTYGET directly. A failed assertion leaves only this helper, not the test
        // that called it.
        ASSERT_EQ(c.invoke(id, id >= 0x68000000 ? port::win::DISPATCH_PROPERTYPUT : port::win::DISPATCH_METHOD,
                           args.data(), args.size(), result, nullptr),
                  port::win::S_OK);
    }
    // A minimal host for the code under test: it hands out the two pointers set in SetUp without
    // owning them, offers the single screen format 0 and reports success for presets without doing
    // anything.
    struct with_server : study_presentation_host {
        query_image_parameters_class* parameters = nullptr;
        ip_image_server_class* server = nullptr;
        query_image_parameters_class* get_query_image_parameters() override { return parameters; }
        ip_image_server_class* get_image_server() override { return server; }
        void get_screen_formats(std::vector<int32_t>& out) override { out = {0}; }
        int apply_presets(const char*, const char*) override { return 0; }
    } host_server_;
};

TEST_P(print_model_test, an_unmagnified_image_and_the_summary_series_rule) {
    image_values s;
    s.columns = 512;
    s.rows = 256;
    model m(write_image(dir_.path(), "wide", s), s, 9301);
    m.image->set_attribute(wk::object.sop_instance_uid, "1.2.3.own");
    m.series->set_attribute(wk::series.series_uid, "1.2.3.series");
    {
        xml_print_image_element_class e(0, m.image, 0, nullptr, 0);
        // Without magnification the roam rectangle is the whole image, given by its centre and
        // size: 512 by 256 has its centre at 256, 128.
        EXPECT_EQ(e.roam_x, "256");
        EXPECT_EQ(e.roam_y, "128");
        EXPECT_EQ(e.roam_width, "512");
        EXPECT_EQ(e.roam_height, "256");
        EXPECT_EQ(e.image_width, "512");
        EXPECT_EQ(e.image_height, "256");
        EXPECT_EQ(e.sop_instance_uid, "1.2.3.own");
        EXPECT_EQ(e.series_uid, "1.2.3.series");
        EXPECT_EQ(e.image_type, "NORMAL");
        EXPECT_EQ(e.auto_rotated, "T");
        EXPECT_EQ(e.frame_number, 0);
        // No window of its own: the presentation's, from the header.
        EXPECT_EQ(e.window_center, "40");
        EXPECT_EQ(e.window_width, "400");
        EXPECT_EQ(e.bits_stored, "12");
        EXPECT_EQ(e.pixel_spacing_x, "0.5");
        // The last nine characters are "/></ROOT>", which shows that the image element closed
        // itself and so has no children.
        EXPECT_STREQ(e.get_root_text().text() + e.get_root_text().length() - 9, "/></ROOT>");
    }
    // A summary series prints the original's UID, its own when that is empty.
    m.series->set_attribute(wk::series.series_description, "summary series");
    {
        // No original UID is set yet, so the summary series falls back to the image's own. The
        // third argument is 1 here instead of 0, and the image type turns from NORMAL to
        // LOCALIZER.
        xml_print_image_element_class e(0, m.image, 1, nullptr, 0);
        EXPECT_EQ(e.sop_instance_uid, "1.2.3.own");
        EXPECT_EQ(e.image_type, "LOCALIZER");
    }
    m.image->set_attribute(wk::object.original_sop_instance_uid, "1.2.3.original");
    {
        xml_print_image_element_class e(0, m.image, 0, nullptr, 0);
        EXPECT_EQ(e.sop_instance_uid, "1.2.3.original");
    }
    // Collimation is a rectangle child and opens the element.
    ASSERT_EQ(m.image->set_collimation(10, 20, 300, 200, 0.0f, 1, 0), 0);
    xml_print_image_element_class e(0, m.image, 0, nullptr, 0);
    ASSERT_EQ(e.markup_elements.size(), 1u);
    const std::string text = e.create_xml().text();
    EXPECT_NE(text.find("<MARKUP_ELEMENT markup_type=\"RECTANGLE\" frame_number=\"0\" markup_text=\"\" param1=\"10\" "
                        "param2=\"20\" param3=\"300\" param4=\"200\" param5=\"0\" param6=\"\" param7=\"\" "
                        "param8=\"2\""),
              std::string::npos)
        << text;
    // An element with children ends in its closing tag and one space, 17 characters in all, unlike
    // the self-closing form above.
    EXPECT_EQ(text.substr(text.size() - 17), "</IMAGE_ELEMENT> ");
}

TEST_P(print_model_test, a_job_prints_a_pdf_whose_picture_is_dcm2pnms_and_its_xml_beside_it) {
    RQ_REQUIRE_COMMANDS("dcm2pnm", "pdfinfo", "pdftocairo", "pngtopnm", "qpdf", "xmllint");
    image_values s;
    s.columns = 64;
    s.rows = 48;
    const std::string path = write_image(dir_.path(), "ramp", s);
    model m(path, s, 9302);
    m.image->set_attribute(wk::object.sop_instance_uid, "1.2.3.9302");
    xml_print_image_element_class element(0, m.image, 0, nullptr, 0);
    auto c = component({m.study});
    ASSERT_EQ(c->printers().size(), 2u);
    // The order of the calls counts: the source comes first, then the content of the job, and
    // PRINT_PRINT last. The other tests fill their jobs in the same order.
    call(*c, PRINT_SET_SOURCE, {port::com::variant::text("XML")});
    call(*c, PRINT_ADD_XML, {port::com::variant::text(element.get_root_text().text())});
    call(*c, PRINT_JOB_KIND, {port::com::variant::text("IMAGE")});
    // Links planted at the job's guessable temporary names, in a printer
    // folder others may write to, lead nowhere the job writes.
    const std::string folder = dir_.path() + "/c/zelto/print";
    ASSERT_EQ(rq_run("mkdir -p '" + folder + "' && printf keep > '" + dir_.path() + "/outside'"), 0);
    for (const char* end : {".pdf.part", ".xml.part"}) {
        const std::string planted = folder + "/print_" + std::to_string(::getpid()) + "_1" + end;
        ASSERT_EQ(::symlink((dir_.path() + "/outside").c_str(), planted.c_str()), 0) << planted;
    }
    port::com::variant printed;
    call(*c, PRINT_PRINT, {}, &printed);
    ASSERT_EQ(printed.vt, port::win::VT_BOOL);
    ASSERT_NE(printed.boolVal, 0);
    EXPECT_EQ(rq_read_file(dir_.path() + "/outside"), "keep");
    const std::string pdf = c->last_pdf();
    // rfind with start 0 can match only at the beginning, so this checks that the PDF lies in the
    // printer's folder below the temporary root.
    ASSERT_EQ(pdf.rfind(dir_.path() + "/c/zelto/print/", 0), 0u) << pdf;
    EXPECT_EQ(pages_of(pdf), 1);
    std::string out;
    ASSERT_EQ(rq_run("qpdf --check '" + pdf + "' 2>&1", &out), 0) << out;
    // The job's XML has the name of the PDF with the last four characters, ".pdf", replaced.
    const std::string xml = pdf.substr(0, pdf.size() - 4) + ".xml";
    out.clear();
    ASSERT_EQ(rq_run("xmllint --xpath 'count(//IMAGE_ELEMENT[@sop_instance_uid=\"1.2.3.9302\"])' '" + xml + "'", &out),
              0)
        << out;
    EXPECT_EQ(out.substr(0, 1), "1");
    // At the resolution that draws a stored pixel as one pixel, the cell is
    // dcm2pnm's picture through the grey table. poppler's cairo renderer
    // samples images as they are; its own rasteriser smooths them.
    ASSERT_EQ(c->last_placements().size(), 1u);
    const print_placement p = c->last_placements()[0];
    // The scale is the size of one stored pixel in points, and a point is 1/72 inch. At a scale of
    // 8, for example, 9 dpi makes one rendered pixel 8 points wide, exactly one stored pixel.
    const double dpi = 72.0 / p.scale;
    char command[2048];
    // The resolution is passed with nine decimals because a rounding error in it adds up across
    // the page and would shift pixels far from the corner. With -singlefile the output is page.png
    // without a page number, which the second command relies on.
    std::snprintf(command, sizeof command, "pdftocairo -gray -png -r %.9f -singlefile '%s' '%s/page' && "
                  "pngtopnm '%s/page.png' > '%s/page.pgm'", dpi, pdf.c_str(),
                  dir_.path().c_str(), dir_.path().c_str(), dir_.path().c_str());
    ASSERT_EQ(rq_run(command, &out), 0) << out;
    int pw = 0, ph = 0, w = 0, h = 0;
    const std::vector<uint8_t> page = read_pgm(dir_.path() + "/page.pgm", pw, ph);
    const std::vector<uint8_t> want = oracle(path, w, h);
    ASSERT_EQ(w, 64);
    ASSERT_FALSE(page.empty());
    uint8_t mapping[256];
    thumbnail_grey_mapping(mapping);
    // The cell's corner is turned from points into rendered pixels and rounded to the nearest one.
    // Both the placement and the PNG count y from the top, so nothing has to be flipped.
    const int x0 = static_cast<int>(std::lround(p.x * dpi / 72.0)), y0 = static_cast<int>(std::lround(p.y * dpi / 72.0));
    {
        print_layout_entry whole;
        whole.sop_instance_uid = "1.2.3.9302";
        print_picture picture;
        // The picture is first compared before it goes into a PDF. If this part passes and the
        // page below does not, the fault lies in the placing or the rendering of the page and not
        // in the picture.
        ASSERT_EQ(print_render_entry(m.image, whole, picture), 0);
        ASSERT_EQ(picture.width, 64);
        int off = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                off += !near_level(static_cast<int>(picture.pixels[static_cast<size_t>(y) * w + x] & 0xFF),
                                   want[static_cast<size_t>(y) * w + x]);
        EXPECT_EQ(off, 0) << "the picture itself";
    }
    // The rounded corner can miss the renderer's own by a pixel, so the nine shifts of up to one
    // pixel are tried and the best one counts. The start value is far above the 3072 pixels that
    // could be wrong.
    int best = 1 << 30;
    std::string first;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            int off = 0;
            std::string where;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const int px = x0 + dx + x, py = y0 + dy + y;
                    // A pixel that falls outside the page counts as wrong; otherwise a shift could
                    // win by moving part of the cell off the page.
                    if (px < 0 || py < 0 || px >= pw || py >= ph) {
                        ++off;
                        continue;
                    }
                    const int got = page[static_cast<size_t>(py) * pw + px];
                    const uint8_t v = want[static_cast<size_t>(y) * w + x];
                    if (!near_level(got, v) && where.empty())
                        where = "(" + std::to_string(x) + ", " + std::to_string(y) + ") " + std::to_string(got) +
                                " for " + std::to_string(thumbnail_grey_level(mapping[v]));
                    off += !near_level(got, v);
                }
            // This has to come before best is lowered, since the test against the old value tells
            // whether this shift is the better one whose first wrong pixel is kept for the
            // message.
            if (off < best) first = where;
            best = std::min(best, off);
        }
    EXPECT_EQ(best, 0) << "pixels off by more than one level at " << dpi << " dpi, first " << first << " page "
                       << pw << " x " << ph << " cell at " << x0 << ", " << y0;
}

TEST_P(print_model_test, layouts_from_the_table_pages_in_order_and_the_bad_jobs) {
    RQ_REQUIRE_COMMANDS("pdfinfo");
    image_values s;
    s.columns = 32;
    s.rows = 32;
    const std::string path = write_image(dir_.path(), "small", s);
    model m(path, s, 9303);
    m.series->set_attribute(wk::series.series_ref, 555L);
    // Four more images join the one the model made, with the references 9304 to 9307. All five
    // show the same file and differ only by reference and, further down, by the UID that the
    // layout elements name.
    for (int i = 1; i < 5; ++i) {
        qdz_object_class row;
        row.set_attribute(wk::object.object_ref, static_cast<long>(9303 + i));
        row.set_attribute(wk::object_detail.columns, 32L);
        row.set_attribute(wk::object_detail.rows, 32L);
        image_tree_ref more(new image_tree_class(row));
        m.series->add_child_to_tail(more);
        more->get_shared_info()->set_paths(path.c_str(), path.c_str(), 0);
    }
    series_image_list images;
    ASSERT_EQ(m.series->gather_all_images(images), 0);
    ASSERT_EQ(images.size(), 5u);
    for (size_t i = 0; i < images.size(); ++i)
        images[i]->set_attribute(wk::object.sop_instance_uid, ("1.2.5." + std::to_string(i)).c_str());
    set_printer("2x2");
    auto c = component({m.study});
    call(*c, PRINT_SET_SOURCE, {port::com::variant::text("XML")});
    for (const image_tree_ref& image : images) {
        xml_print_image_element_class e(0, image, 0, nullptr, 0);
        call(*c, PRINT_ADD_XML, {port::com::variant::text(e.get_root_text().text())});
    }
    ASSERT_TRUE(c->print());
    EXPECT_EQ(pages_of(c->last_pdf()), 2);
    // Saved settings: the series by its reference prints the same five.
    call(*c, PRINT_SET_SOURCE, {port::com::variant::text("SERIES")});
    call(*c, PRINT_ADD_OBJECT, {port::com::variant::i4(m.series->get_series_ref()), port::com::variant::text("CT")});
    ASSERT_TRUE(c->print());
    // Five and not ten: the placements belong to the last job alone, and nothing is left in it
    // from the XML job before.
    EXPECT_EQ(c->last_placements().size(), 5u);
    // The layout texts come back by reference, from the table.
    {
        port::win::BSTR texts[3];
        // The callee gets the address of each string and may put another one in its place. The
        // test therefore frees what the array holds after the call, and the strings stay the
        // caller's to free.
        for (port::win::BSTR& t : texts) t = port::com::bstr_of(std::string(80, ' '));
        port::com::variant ignored;
        call(*c, PRINT_GET_MONOCHROME_LAYOUT,
             {port::com::variant::text("u"), port::com::variant::text("st"), port::com::variant::text("CT"),
              port::com::variant::ref_bstr(&texts[0]), port::com::variant::ref_bstr(&texts[1]),
              port::com::variant::ref_bstr(&texts[2])},
             &ignored);
        EXPECT_EQ(port::com::utf8_of(texts[0]), "2 x 2");
        EXPECT_EQ(port::com::utf8_of(texts[1]), "PDF");
        EXPECT_EQ(port::com::utf8_of(texts[2]), "One image a page");
        for (port::win::BSTR t : texts) port::win::SysFreeString(t);
    }
    // Colour images count apart while the table has a colour printer.
    port::com::variant separate;
    ASSERT_EQ(c->invoke(PRINT_SEPARATE_COLOUR, port::win::DISPATCH_PROPERTYGET, nullptr, 0, &separate, nullptr),
              port::win::S_OK);
    EXPECT_NE(separate.boolVal, 0);
    {
        odbc_stmt_class stmt(db_.get_dbc());
        ASSERT_EQ(qeb_execute(&db_, stmt, "delete from norva_print_printer where colour = 'T'", {}), 0);
        stmt.close();
    }
    // The table has lost its colour rows, and the component is told to read it again before the
    // property is asked for a second time.
    call(*c, PRINT_REFRESH_PRINTERS, {});
    ASSERT_EQ(c->invoke(PRINT_SEPARATE_COLOUR, port::win::DISPATCH_PROPERTYGET, nullptr, 0, &separate, nullptr),
              port::win::S_OK);
    EXPECT_EQ(separate.boolVal, 0);
    // Bad jobs: FALSE with a line, and no new file.
    const std::string before = c->last_pdf();
    const struct {
        const char* what;
        const char* source;
        std::string document;
        const char* folder;
        const char* line;
    } bad[] = {
        {"an image the station does not hold", "XML", "<ROOT><IMAGE_ELEMENT sop_instance_uid=\"9.9\"/></ROOT>",
         "C:\\zelto\\print", "the station holds no image 9.9"},
        {"hostile XML", "XML", "<ROOT><IMAGE_ELEMENT sop_instance_uid=\"1.2.5.0\"", "C:\\zelto\\print",
         "the job's layout is no document"},
        {"a folder outside the root", "XML", "", "C:\\..\\..\\etc", "nothing of the job"},
        {"an empty job", "STUDY", "", "C:\\zelto\\print", "nothing of the job"},
    };
    for (const auto& b : bad) {
        // A new capture for each case keeps a line logged by an earlier job from satisfying this
        // one; two of the cases expect the same words.
        rq_log_capture log;
        call(*c, PRINT_SET_SOURCE, {port::com::variant::text(b.source)});
        // An empty document is not added at all, so such a job reaches PRINT_PRINT with a source
        // but no content.
        if (!b.document.empty()) call(*c, PRINT_ADD_XML, {port::com::variant::text(b.document)});
        port::com::variant printed;
        call(*c, PRINT_PRINT, {}, &printed);
        EXPECT_EQ(printed.boolVal, 0) << b.what;
        EXPECT_TRUE(log.contains(b.line)) << b.what << "\n" << log.text();
        // A failed job must not touch the last PDF's path, which still names the one from the
        // series job.
        EXPECT_EQ(c->last_pdf(), before) << b.what;
    }
    // A printer whose folder cannot be made prints nothing.
    set_printer("1x1", "C:\\zelto\\print\\small.pdf\\x");
    // A plain file now stands where the printer's output path needs a folder, so the folder x
    // below it cannot be made.
    ASSERT_EQ(rq_write_file(dir_.path() + "/c/zelto/print/small.pdf", "a file"), true);
    call(*c, PRINT_REFRESH_PRINTERS, {});
    rq_log_capture log;
    // The series is the one that printed five pictures above, so only the printer's folder can be
    // the reason for the refusal. The last job, after the table is emptied, uses it again for the
    // same purpose.
    call(*c, PRINT_SET_SOURCE, {port::com::variant::text("SERIES")});
    call(*c, PRINT_ADD_OBJECT, {port::com::variant::i4(m.series->get_series_ref()), port::com::variant::text("CT")});
    EXPECT_FALSE(c->print());
    EXPECT_TRUE(log.contains("has no folder it may write to")) << log.text();
    // The table read again without rows: no printer, nothing printed.
    {
        odbc_stmt_class stmt(db_.get_dbc());
        ASSERT_EQ(qeb_execute(&db_, stmt, "delete from norva_print_printer", {}), 0);
        stmt.close();
    }
    call(*c, PRINT_REFRESH_PRINTERS, {});
    EXPECT_TRUE(c->printers().empty());
    call(*c, PRINT_SET_SOURCE, {port::com::variant::text("SERIES")});
    call(*c, PRINT_ADD_OBJECT, {port::com::variant::i4(m.series->get_series_ref()), port::com::variant::text("CT")});
    EXPECT_FALSE(c->print());
}

TEST_P(print_model_test, shown_annotations_are_drawn_on_the_printed_picture_and_collimation_blackens_outside) {
    image_values s;
    s.columns = 64;
    s.rows = 48;
    model m(write_image(dir_.path(), "marked", s), s, 9304);
    norva_ref_ptr<caption_class> list(new caption_class);
    caption_line_arrow_class* arrow = new caption_line_arrow_class();
    arrow->set_points(5, 24, 60, 24);
    list->add_a_caption(arrow, -1);
    m.image->set_markup_list(list);
    // The image already carries the arrow, but has_markup is not set in this entry, so the picture
    // comes out without it and serves as the baseline.
    print_layout_entry plain;
    plain.sop_instance_uid = "1";
    print_picture without, with, cut;
    ASSERT_EQ(print_render_entry(m.image, plain, without), 0);
    // The copy differs from the plain entry in has_markup alone, so any pixel that changes comes
    // from drawing the annotations.
    print_layout_entry marked = plain;
    marked.has_markup = true;
    ASSERT_EQ(print_render_entry(m.image, marked, with), 0);
    ASSERT_EQ(with.pixels.size(), without.pixels.size());
    int changed = 0, on_the_line = 0;
    for (int32_t y = 0; y < 48; ++y)
        for (int32_t x = 0; x < 64; ++x) {
            const bool differs = with.pixels[y * 64 + x] != without.pixels[y * 64 + x];
            changed += differs;
            // The arrow runs level along row 24, so rows 20 to 28 leave room for its head and the
            // width of its line. If changed is equal to this count, no pixel outside that band was
            // touched.
            on_the_line += differs && std::abs(y - 24) <= 4;
        }
    EXPECT_GT(changed, 8) << "the arrow crosses dark pixels of the ramp";
    EXPECT_EQ(changed, on_the_line) << "the arrow alone changes the picture";
    // Collimation, a roam rectangle and a quarter turn.
    print_layout_entry turned = plain;
    turned.has_collimation = true;
    // The box is left, top, right and bottom, not a width and a height: columns 10 to 40 and rows
    // 5 to 30 stay visible, edges included.
    const int32_t box[4] = {10, 5, 40, 30};
    std::copy(box, box + 4, turned.collimation);
    turned.has_roam = true;
    // The roam rectangle is given by its centre, so 24, 20 with a size of 40 by 30 starts at 24 -
    // 20 = 4 and 20 - 15 = 5. The quarter turn then swaps the sides to 30 by 40.
    turned.roam_x = 24, turned.roam_y = 20, turned.roam_width = 40, turned.roam_height = 30;
    turned.rotation = 1;
    ASSERT_EQ(print_render_entry(m.image, turned, cut), 0);
    ASSERT_EQ(cut.width, 30);
    ASSERT_EQ(cut.height, 40);
    // Output (ox, oy) of a clockwise quarter turn is source (oy, 29 - ox) of
    // the 40 x 30 cut at (4, 5).
    for (int32_t oy = 0; oy < 40; ++oy)
        for (int32_t ox = 0; ox < 30; ++ox) {
            // Output (0, 0) comes from source (4, 34), outside the collimation, and must be black.
            // Output (29, 6) comes from (10, 5), the box's first corner, and must keep its pixel.
            const int32_t sx = 4 + oy, sy = 5 + 29 - ox;
            const bool inside = sx >= 10 && sx <= 40 && sy >= 5 && sy <= 30;
            const uint32_t want = inside ? without.pixels[sy * 64 + sx] : 0u;
            ASSERT_EQ(cut.pixels[oy * 30 + ox], want) << ox << ", " << oy;
        }
}

// Printer properties ("ADVANCED"): the job's printer and layout are asked
// first; Cancel prints nothing.
TEST_P(print_model_test, printer_properties_ask_the_layout_and_cancel_prints_nothing) {
    image_values s;
    s.columns = 32;
    s.rows = 32;
    model m(write_image(dir_.path(), "asked", s), s, 9305);
    m.series->set_attribute(wk::series.series_ref, 556L);
    auto c = component({m.study});
    const struct {
        bool ok;
        const char* layout;
        size_t placed;
    } cases[] = {{true, "2 x 1", 1}, {false, "", 0}};
    for (const auto& k : cases) {
        std::string seen;
        // The handler must be in place before print() runs the dialog. It captures seen and k by
        // reference, both of which live for one pass of the loop, so each pass registers its own.
        display_->display.on_dialog(PRINT_SETTINGS_TEMPLATE, [&](port::win::HWND dlg) {
            char text[64] = {};
            port::win::GetDlgItemText(dlg, 1004, text, sizeof text);
            seen = text;
            port::win::SetDlgItemText(dlg, 1004, k.layout);
            // The button is posted and not sent, so it is handled from the message queue after
            // this handler has returned.
            port::win::PostMessage(dlg, port::win::WM_COMMAND, k.ok ? port::win::IDOK : port::win::IDCANCEL, 0);
        });
        call(*c, PRINT_SET_MODE, {port::com::variant::text("ADVANCED")});
        call(*c, PRINT_SET_SOURCE, {port::com::variant::text("SERIES")});
        call(*c, PRINT_ADD_OBJECT, {port::com::variant::i4(556), port::com::variant::text("CT")});
        const std::string before = c->last_pdf();
        rq_log_capture log;
        EXPECT_EQ(c->print(), k.ok) << k.layout;
        // Checked in the cancelled case too, where it proves that the dialog did open and that the
        // job was not refused for another reason before it.
        EXPECT_EQ(seen, "1 x 1") << "the dialog offers the table's layout";
        if (k.ok) {
            ASSERT_EQ(c->last_placements().size(), k.placed);
            // Two columns: the picture fills half the page's width.
            EXPECT_LT(c->last_placements()[0].scale * 32, 595.276 / 2);
            EXPECT_TRUE(log.contains("on 2 x 1 to")) << log.text();
        } else {
            // Cancelling leaves the PDF of the first pass as the last one.
            EXPECT_EQ(c->last_pdf(), before);
            EXPECT_TRUE(log.contains("the job's settings were cancelled")) << log.text();
        }
    }
}

// The page composer's drag and page: a grey image's payload (its element
// and a DIB with the 256-entry table), the chooser taking it into the cell
// dropped on and refusing hostile drops, and the page printed with the
// picture as dropped.
TEST_P(print_model_test, a_dragged_image_fills_the_choosers_cell_and_prints_as_dropped) {
    RQ_REQUIRE_COMMANDS("pdftocairo", "pngtopnm", "qpdf");
    image_values s;
    s.columns = 64;
    s.rows = 48;
    model m(write_image(dir_.path(), "dragged", s), s, 9310);
    m.image->set_attribute(wk::object.sop_instance_uid, "1.2.3.9310");
    wysiwyg_drag_payload payload;
    ASSERT_EQ(wysiwyg_build_drag_payload("test", 0, m.image, nullptr, payload), 0);
    EXPECT_EQ(payload.text, xml_print_image_element_class(0, m.image, 0, nullptr, 0).get_root_text());
    std::vector<uint8_t> dib, text;
    ASSERT_TRUE(port::global_read(payload.dib_block, [&](const uint8_t* b, size_t n) { dib.assign(b, b + n); }));
    ASSERT_TRUE(port::global_read(payload.text_block, [&](const uint8_t* b, size_t n) { text.assign(b, b + n); }));
    ASSERT_GE(dib.size(), 1064u);
    port::win::BITMAPINFOHEADER h{};
    std::memcpy(&h, dib.data(), sizeof h);
    ASSERT_EQ(h.biBitCount, 8);
    // Rows of a DIB are padded to a multiple of four bytes: 64 pixels take 64 bytes, 65 would take
    // 68.
    const size_t stride = (static_cast<size_t>(h.biWidth) + 3) & ~size_t{3};
    // The sign of biHeight gives only the order of the rows, positive for bottom-up, so the size
    // is worked out from its absolute value.
    const int32_t height = std::abs(h.biHeight);
    EXPECT_EQ(dib.size(), 1064u + stride * height) << "a 40-byte header, 256 colours, then the rows";
    // Going through c_str() cuts the copied bytes at the first terminator, so a block larger than
    // the string still compares equal.
    EXPECT_EQ(std::string(text.begin(), text.end()).c_str(), payload.text.str());
    {
        // The tool's own drag: the data source takes both blocks and frees
        // them itself; nothing is left over nor freed twice.
        const uint32_t blocks = port::global_block_count();
        wysiwyg_drag_payload dragged;
        ASSERT_EQ(wysiwyg_build_drag_payload("test", 0, m.image, nullptr, dragged), 0);
        // The count is compared with the one taken just before, because blocks made earlier, such
        // as those of the first payload, may still be held.
        EXPECT_EQ(port::global_block_count(), blocks + 2);
        wysiwyg_print_dialog_class tool;
        EXPECT_EQ(tool.run_drag(dragged), port::win::DROPEFFECT_NONE);
        // run_drag clears both handles in the caller's payload, which marks that it no longer has
        // anything to free; the count below shows that the blocks are gone although no target took
        // the drop.
        EXPECT_FALSE(dragged.text_block);
        EXPECT_FALSE(dragged.dib_block);
        EXPECT_EQ(port::global_block_count(), blocks);
    }

    set_printer("2x1");
    port::com::ref<template_chooser_component> chooser(new template_chooser_component([this] { return &db_; }));
    // The layout has to be read before anything is dropped: "2x1" makes two columns and one row,
    // so 0 and 1 are the valid cells.
    chooser->refresh_layout();
    ASSERT_EQ(chooser->columns(), 2);
    const std::string element = payload.text.str();
    const auto* t = reinterpret_cast<const uint8_t*>(element.c_str());
    // The header still announces the full height while half the rows are there, so the chooser
    // must compare the size with the header instead of believing it. The other block, 20 bytes,
    // ends inside the 40-byte header.
    std::vector<uint8_t> short_dib(dib.begin(), dib.begin() + 1064 + stride * (height / 2));
    std::vector<uint8_t> no_header(dib.begin(), dib.begin() + 20);
    const std::string other = "<ROOT><PAGE/></ROOT>";
    const struct {
        int32_t cell;
        const uint8_t* text;
        size_t text_size;
        // Cells -1 and 2 lie just outside the two cells and come with good data. The remaining
        // drops go to the valid cell 0, so they can fail only because of their text or their
        // picture.
        const std::vector<uint8_t>* dib;
    } hostile[] = {
        {-1, t, element.size() + 1, &dib},
        {2, t, element.size() + 1, &dib},
        {0, reinterpret_cast<const uint8_t*>(other.c_str()), other.size() + 1, &dib},
        {0, nullptr, 0, &dib},
        {0, t, element.size() + 1, &short_dib},
        {0, t, element.size() + 1, &no_header},
    };
    {
        rq_log_capture log;
        for (const auto& c : hostile)
            EXPECT_EQ(chooser->drop_on_cell(c.cell, c.text, c.text_size, c.dib->data(), c.dib->size()), -1)
                << c.cell << " " << c.dib->size();
        // None of the refused drops may leave an image in a cell, and a page without images is not
        // printed.
        EXPECT_EQ(chooser->page_uids(), "");
        EXPECT_EQ(chooser->print_page(), -1);
    }
    ASSERT_EQ(chooser->drop_on_cell(1, t, element.size() + 1, dib.data(), dib.size()), 0);
    EXPECT_EQ(chooser->page_uids(), "1.2.3.9310");
    EXPECT_EQ(chooser->cell_uid(1), "1.2.3.9310");
    // The DIB as the oracle: bottom-up rows of palette indices.
    auto grey_at = [&](int32_t x, int32_t y) {
        // In a bottom-up DIB the top row is stored last, so row y is found at height - 1 - y; a
        // negative height stores the rows from the top.
        const uint8_t index = dib[1064 + stride * static_cast<size_t>(h.biHeight > 0 ? height - 1 - y : y) + x];
        // The colour table follows the 40-byte header with four bytes for each entry, so index 10
        // starts at byte 80. The entries are grey, so the first byte stands for the level.
        return dib[40 + 4 * size_t{index}];
    };
    ASSERT_EQ(chooser->print_page(), 0);
    const std::string pdf = chooser->last_pdf();
    std::string out;
    ASSERT_EQ(rq_run("qpdf --check '" + pdf + "' 2>&1", &out), 0) << out;
    // The image sits in the second cell and the first is empty; an empty cell gets no placement.
    ASSERT_EQ(chooser->last_placements().size(), 1u);
    const print_placement p = chooser->last_placements()[0];
    EXPECT_EQ(p.width, h.biWidth);
    const double dpi = 72.0 / p.scale;
    char command[2048];
    std::snprintf(command, sizeof command, "pdftocairo -gray -png -r %.9f -singlefile '%s' '%s/page' && "
                  "pngtopnm '%s/page.png' > '%s/page.pgm'", dpi, pdf.c_str(), dir_.path().c_str(),
                  dir_.path().c_str(), dir_.path().c_str());
    ASSERT_EQ(rq_run(command, &out), 0) << out;
    int pw = 0, ph = 0;
    const std::vector<uint8_t> page = read_pgm(dir_.path() + "/page.pgm", pw, ph);
    ASSERT_FALSE(page.empty());
    const int x0 = static_cast<int>(std::lround(p.x * dpi / 72.0)), y0 = static_cast<int>(std::lround(p.y * dpi / 72.0));
    int off = 0;
    // Here the cell is read at its rounded corner without trying neighbouring positions, and a
    // pixel may differ by one level from the dropped DIB's.
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < h.biWidth; ++x)
            off += std::abs(int{page[static_cast<size_t>(y0 + y) * pw + x0 + x]} - int{grey_at(x, y)}) > 1;
    EXPECT_EQ(off, 0);
    // Removing the image empties the page.
    EXPECT_EQ(chooser->remove_from_cell(1), 0);
    // The cell is already empty after the first removal, so a second one reports -1 and changes
    // nothing.
    EXPECT_EQ(chooser->remove_from_cell(1), -1);
    EXPECT_EQ(chooser->page_uids(), "");
}

// The TEST_P cases run once with each of the two names as their parameter; the plain TEST cases
// above run once.
INSTANTIATE_TEST_SUITE_P(Databases, print_model_test, ::testing::Values("sqlite", "pg"));

}  // namespace
}  // namespace print_test
