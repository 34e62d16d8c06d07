// The picture import: the bitmap reader's checks and row order, the kind
// read from a file's bytes, and whole imports of a bitmap and a JPEG sent to
// a storescp that files each object into the archive before it answers, the
// new rows read back with the database's own client.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "display/controller/display_archive_store.h"
#include "port/core/paths.h"
#include "reports/export/import_image_dialog.h"
#include "tests/study/study_nodes_fixture.h"
#include "tests/study/study_rows.h"
#include "tests/support/dicom_peer.h"
#include "tests/support/log_capture.h"
#include "tests/support/require_tool.h"

namespace {

// Writes the low byte first, as BMP headers store numbers, whatever the host's byte order. It
// overwrites bytes in place, so the string must already reach past them.
void put16(std::string& s, size_t at, uint32_t v) {
    s[at] = static_cast<char>(v & 0xff);
    s[at + 1] = static_cast<char>(v >> 8 & 0xff);
}
void put32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i) & 0xff);
}

// Pixel (x, y), y from the top, as R, G, B.
uint8_t sample(int x, int y, int c) { return static_cast<uint8_t>(40 * x + 7 * y + 90 * c + 1); }
// Rows from the top, three bytes a pixel and no padding: the form import_bitmap_rows must produce,
// and also the body of a binary PPM. A 3 x 2 picture gives 18 bytes.
std::string expected_rgb(int width, int height) {
    std::string out;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) out += static_cast<char>(sample(x, y, c));
    return out;
}

// The defaults describe a good 3 x 2 file, and a test changes just the fields it is about. The
// refused table fills them by position, so the order of the members matters there.
struct bitmap_spec {
    int32_t width = 3;
    int32_t height = 2;  // negative: top-down
    uint16_t bits = 24;
    uint32_t compression = 0;
    uint32_t info_size = 40;
    uint32_t offset = 54;
    int cut = 0;  // bytes taken off the end
    const char* magic = "BM";
};
// The file's bytes: a stride of width x 3 rounded up to 4, padding 0xEE.
std::string bitmap(const bitmap_spec& b) {
    const int32_t rows = b.height < 0 ? -b.height : b.height;
    // For a width of 3 the 9 bytes become 12, and for 5 the 15 become 16; both widths therefore
    // have padding that the reader must skip.
    const uint32_t stride = (static_cast<uint32_t>(b.width) * 3 + 3) & ~3u;
    // 54 bytes are the 14-byte file header followed by the 40-byte info header.
    std::string s(54, '\0');
    s[0] = b.magic[0];
    s[1] = b.magic[1];
    put32(s, 10, b.offset);
    put32(s, 14, b.info_size);
    put32(s, 18, static_cast<uint32_t>(b.width));
    put32(s, 22, static_cast<uint32_t>(b.height));
    put16(s, 26, 1);
    // Only the stated depth changes with the spec; the rows below are written as 24-bit samples
    // regardless, so a wrong depth has to be refused from the header.
    put16(s, 28, b.bits);
    put32(s, 30, b.compression);
    // The header's own image size lies: the reader never uses it.
    put32(s, 34, 1);
    // Larger dimensions leave the file at its 54 header bytes, so the specs 70000 wide or 30000
    // high claim rows that are not there.
    if (b.width > 0 && b.width <= 128 && rows <= 128) {
        // The rows lie at the offset stated unless it is a hostile one.
        s.resize(b.offset >= 54 && b.offset <= 1024 ? b.offset : 54, '\0');
        for (int32_t r = 0; r < rows; ++r) {
            // Maps the file's row to the picture's: with height 2, stored row 0 is picture row 1,
            // while with height -2 it is row 0.
            const int32_t y = b.height < 0 ? r : rows - 1 - r;
            std::string row;
            // BMP stores blue, green, red, so the channels are taken as 2, 1, 0. A reader that
            // forgets to swap them fails against expected_rgb.
            for (int32_t x = 0; x < b.width; ++x)
                row += {static_cast<char>(sample(x, y, 2)), static_cast<char>(sample(x, y, 1)),
                        static_cast<char>(sample(x, y, 0))};
            // The filler is not zero, so padding taken for pixels shows up as wrong samples.
            row.resize(stride, '\xee');
            s += row;
        }
    }
    // The cut comes before the size field is written, so a shortened file still states its true
    // length and must be refused for its missing rows instead.
    s.resize(s.size() - static_cast<size_t>(b.cut));
    put32(s, 2, static_cast<uint32_t>(s.size()));
    return s;
}

// Reads through the reader as the import does, the rows into a buffer of
// exactly their size: "" when refused.
std::string read_bitmap(const std::string& file) {
    import_bitmap_layout layout;
    // The header check gets at most the first 54 bytes plus the length of the whole file, which it
    // needs to tell whether the stated rows fit.
    if (import_bitmap_header("test", reinterpret_cast<const uint8_t*>(file.data()), std::min<size_t>(file.size(), 54),
                             file.size(), layout) != 0)
        return "";
    // This copy relies on the header check having accepted the layout: the offset plus stride x
    // rows must lie within the file, or the iterators would run past its end.
    std::vector<uint8_t> rows(file.begin() + layout.pixel_offset,
                              file.begin() + layout.pixel_offset + static_cast<size_t>(layout.stride) * layout.rows);
    std::string out(static_cast<size_t>(layout.columns) * layout.rows * 3, '\0');
    import_bitmap_rows(layout, rows.data(), reinterpret_cast<uint8_t*>(&out[0]));
    return out;
}

TEST(import_bitmap, rows_of_either_order_and_the_refused_headers) {
    // The default file is 54 + 2 x 12 = 78 bytes long.
    EXPECT_EQ(read_bitmap(bitmap({})), expected_rgb(3, 2));
    bitmap_spec top_down;
    top_down.height = -2;
    EXPECT_EQ(read_bitmap(bitmap(top_down)), expected_rgb(3, 2));
    bitmap_spec wide;
    wide.width = 5;
    wide.height = 3;
    wide.offset = 60;  // a gap before the rows
    EXPECT_EQ(read_bitmap(bitmap(wide)), expected_rgb(5, 3));

    // Two different lines are expected: one for a header that states an unsupported form, the
    // other for a supported form whose rows do not lie in the file. A cut of 1 leaves 77 of the 78
    // bytes needed; a height of 30000 would need 54 + 12 x 30000 = 360054.
    struct row {
        const char* what;
        bitmap_spec spec;
        const char* line;
    } refused[] = {
        {"8 bits", {3, 2, 8}, "this image format is not supported."},
        {"32 bits", {3, 2, 32}, "this image format is not supported."},
        {"compressed", {3, 2, 24, 1}, "this image format is not supported."},
        {"small info header", {3, 2, 24, 0, 12}, "this image format is not supported."},
        {"no signature", {3, 2, 24, 0, 40, 54, 0, "XY"}, "this image format is not supported."},
        {"width 70000", {70000, 2}, "this image format is not supported."},
        {"height 0", {3, 0}, "this image format is not supported."},
        {"rows past the end", {3, 2, 24, 0, 40, 54, 1}, "error reading file."},
        {"offset past the end", {3, 2, 24, 0, 40, 4000}, "error reading file."},
        {"offset inside the headers", {3, 2, 24, 0, 40, 20}, "error reading file."},
        {"height 30000 in a small file", {3, 30000}, "error reading file."},
    };
    for (const row& r : refused) {
        // The capture is made anew for each row, so a line logged for an earlier spec cannot
        // satisfy this one.
        rq_log_capture log;
        EXPECT_EQ(read_bitmap(bitmap(r.spec)), "") << r.what;
        EXPECT_TRUE(rq_logged(log, 'E', std::string("test: ") + r.line)) << r.what << "\n" << log.text();
    }
    rq_log_capture log;
    // Thirty bytes end inside the info header. The file size passed is 1000, so the refusal has to
    // come from the bytes at hand and not from the stated length.
    const std::string headers = bitmap({}).substr(0, 30);
    import_bitmap_layout layout;
    EXPECT_EQ(import_bitmap_header("test", reinterpret_cast<const uint8_t*>(headers.data()), headers.size(), 1000,
                                   layout),
              -1);
    EXPECT_TRUE(rq_logged(log, 'E', "test: could not read bitmap info header"));
}

// Through the import's own reader, from a file larger than one read of it.
TEST(import_bitmap, a_file_read_whole_whatever_its_size) {
    rq_temp_dir dir;
    // Both row orders give 80 x 300 bytes of pixels after the headers, and m_rows must come out as
    // 80 even when the stored height is negative.
    for (int32_t height : {80, -80}) {
        bitmap_spec spec;
        spec.width = 100;
        spec.height = height;
        ASSERT_TRUE(rq_write_file(dir.file("big.bmp"), bitmap(spec)));
        import_image_dialog_class tool;
        tool.m_file_name = dir.file("big.bmp").c_str();
        rq_log_capture log;
        ASSERT_EQ(tool.convert_bmp_to_pixel_data(), 0) << log.text();
        EXPECT_EQ(tool.m_columns, 100);
        EXPECT_EQ(tool.m_rows, 80);
        // The buffer may be longer than the samples, so its size is a lower bound and the
        // comparison takes exactly 24000 bytes.
        ASSERT_GE(tool.m_pixel_data->size(), 100u * 80 * 3);
        EXPECT_EQ(std::string(static_cast<const char*>(tool.m_pixel_data->data()), 100 * 80 * 3),
                  expected_rgb(100, 80))
            << height;
    }
}

// The two bytes FF D8 alone do not make a JPEG, and "MB" shows that the order of the signature
// counts. The empty string checks a length of zero.
TEST(import_bitmap, kind_from_the_first_bytes) {
    const struct {
        std::string bytes;
        int kind;
    } rows[] = {{"\xff\xd8\xff\xe0", IMPORT_KIND_JPEG}, {"BM\x10", IMPORT_KIND_BITMAP},
                {"\xff\xd8", IMPORT_KIND_UNKNOWN},    {"MB", IMPORT_KIND_UNKNOWN},
                {"", IMPORT_KIND_UNKNOWN},            {"GIF89a", IMPORT_KIND_UNKNOWN}};
    for (const auto& r : rows)
        EXPECT_EQ(import_image_kind_of_bytes(reinterpret_cast<const uint8_t*>(r.bytes.data()), r.bytes.size()), r.kind)
            << r.bytes;
}

using namespace study_nodes;

// The import with the screens' announcement and redisplay counted.
class counted_import : public import_image_dialog_class {
public:
    int redisplays = 0;

protected:
    // Stands in for the redisplay and reports success, so an import can finish without screens
    // while the count shows whether it got that far.
    int redisplay_current_patient() override {
        ++redisplays;
        return 0;
    }
};

// Runs imports against a test database and a local storescp. A test loads a study into the tool,
// starts the service if it expects to send, and calls import_file; what arrived is then checked
// from the received file, the database and the study tree.
class ImportImageTest : public StudyNodesTest {
protected:
    void SetUp() override {
        StudyNodesTest::SetUp();
        // A skip or fatal failure in the base SetUp returns from that function alone, so it is
        // checked here before the database is used.
        if (IsSkipped() || HasFatalFailure()) return;
        port::set_root_folder(root_.path());
        // Study 40 has one series, number 7, whose last image is number 7. A new series should
        // therefore get number 8, and an appended image number 8 in series 7. Study 41 has no
        // series at all.
        rows.study(40, 1, "1.2.7410.40", "20240101", "A40");
        rows.series(401, 40, "CT", "7", "Head");
        rows.image(4011, 401, 40, "1");
        rows.image(4017, 401, 40, "7");
        rows.study(41, 1, "1.2.7410.41");
        tool.m_station.db = &db_;
        tool.m_station.ae_ref = 1;
        tool.m_station.ae_title = "DEMO_STATION";
    }
    void TearDown() override {
        // The filing thread uses the fixture's database and folder, so it is joined before the
        // base class tears down. Destroying a thread that is still joinable would end the process.
        stop_filing();
        norva_ref_list_clear<norva_string_class>(regroup);
        port::set_root_folder("");
        StudyNodesTest::TearDown();
    }
    study_tree_ref loaded(long study_ref) {
        study_tree_ref st;
        EXPECT_EQ(top->retrieve_patient_and_study_for_study_ref(&db_, st, study_ref), 0);
        // Failures here are non-fatal, so the study is returned even when loading went wrong and
        // the test carries on with it.
        EXPECT_EQ(st->get_ready(&db_, 1, regroup), 0);
        return st;
    }
    // The site's public service: a storescp that hands each object to the
    // station's own archive store and answers only once it is filed.
    void start_service() {
        received = dir.file("in");
        ASSERT_EQ(::mkdir(received.c_str(), 0700), 0);
        // Opening a FIFO blocks until the other end is opened too, so the pair works as a
        // handshake: "filed" carries a path to the thread and "done" carries the answer back.
        ASSERT_EQ(::mkfifo(dir.file("filed").c_str(), 0600), 0);
        ASSERT_EQ(::mkfifo(dir.file("done").c_str(), 0600), 0);
        // The hook writes the path it was given and then waits in read until the thread has
        // answered.
        ASSERT_TRUE(rq_write_file(dir.file("hook.sh"), "printf '%s\\n' \"$1\" > '" + dir.file("filed") +
                                                           "'; read answer < '" + dir.file("done") + "'\n"));
        // One object is handled per turn: read a path, file it, answer. The answer is written
        // whatever store_file returns, so a failed filing does not leave the hook waiting; it
        // shows up later as missing rows.
        filer = std::thread([this] {
            for (;;) {
                std::string path = rq_read_file(dir.file("filed"));
                while (!path.empty() && path.back() == '\n') path.pop_back();
                // stop_filing sends this word in place of a path. No answer follows, since no hook
                // is waiting for one.
                if (path == "stop") return;
                display_archive_store(&db_).store_file(path.c_str());
                rq_write_file(dir.file("done"), "ok\n");
            }
        });
        const int port = rq_free_port();
        // -xs makes storescp wait for the command given with -xcr, and #p and #f are replaced by
        // the folder and the name of the received file.
        ASSERT_TRUE(scp.start({"storescp", "-od", received, "-xs", "-xcr", "sh " + dir.file("hook.sh") + " #p/#f",
                               std::to_string(port)},
                              dir.path(), dir.file("scp.log")));
        ASSERT_TRUE(rq_wait_for_port(port));
        sql("insert into qeb_ae (ae_ref, ae_title, parent_ae_ref) values (9, 'STORESCP', 0)");
        sql("insert into qeb_service (service_ref, ae_ref, type, protocol, host, port, connect_timeout, "
            "read_timeout) values (9, 9, 'PUBLIC', 'DICOM', '127.0.0.1', " + std::to_string(port) + ", 5, 5)");
        // The service rows were written with plain SQL, so cached lookups are dropped before the
        // import searches for a service.
        qeb_clear_domain_local_cache();
    }
    void stop_filing() {
        // Tests that did not start the service have no thread, and opening the FIFO for writing
        // would then fail or block.
        if (!filer.joinable()) return;
        rq_write_file(dir.file("filed"), "stop\n");
        filer.join();
    }
    // The one object storescp received last, by its instance UID.
    std::string received_file(const norva_string_class& sop_uid) {
        std::string listing;
        rq_run("ls '" + received + "'", &listing);
        // The stored name holds more than the UID, so the UID is searched for and the match
        // widened to its whole line. In "CT.1.2\nSC.1.3\n" the UID 1.3 is found at 10, the line
        // break before it at 6, and the name is the 6 characters from 7.
        size_t at = listing.find(sop_uid.c_str());
        if (at == std::string::npos) return "";
        const size_t start = listing.rfind('\n', at);
        return received + "/" + listing.substr(start == std::string::npos ? 0 : start + 1,
                                               listing.find('\n', at) - (start == std::string::npos ? 0 : start + 1));
    }
    // dcm2pnm's picture of a file: its samples after the PNM header.
    std::string rendered(const std::string& file) {
        const std::string out = dir.file("rendered.ppm");
        EXPECT_EQ(rq_run("dcm2pnm '" + file + "' '" + out + "'"), 0) << file;
        const std::string ppm = rq_read_file(out);
        size_t at = 0;
        // Skips four fields: the magic, width, height and maximum value. For "P6\n5 3\n255\n" the
        // position moves to 3, 5, 7 and then 11, where the samples begin.
        for (int fields = 0; fields < 4 && at < ppm.size(); ++fields) at = ppm.find_first_of(" \n", at) + 1;
        return ppm.substr(at);
    }
    std::string temporary_files() {
        std::string left;
        // If the folder does not exist, ls prints its error to /dev/null and the listing is empty,
        // which counts as no files left.
        rq_run("ls -A '" + port::root_folder() + "/tmp' 2>/dev/null", &left);
        return left;
    }

    // Members are destroyed in reverse order, so the process and the thread object go before the
    // folders they work in.
    rq_temp_dir root_;
    rq_temp_dir dir;
    rq_study_rows rows{[this](const std::string& s) { return run_sql(s); }};
    topnode_tree_ref top{new topnode_tree_class("R")};
    norva_list_class regroup;
    counted_import tool;
    rq_process scp;
    std::thread filer;
    std::string received;
};

// A bitmap into a new series, then a JPEG named ".JPG" appended to it: each
// reaches the service as a Secondary Capture image of the study and
// patient, is filed and read back into the study, and leaves no temporary
// file.
TEST_P(ImportImageTest, bitmap_into_a_new_series_then_a_jpeg_appended) {
    RQ_REQUIRE_COMMANDS("storescp", "dcmdump", "dcm2pnm", "cjpeg", "djpeg", "dciodvfy");
    start_service();
    // An ASSERT inside start_service leaves that helper only, so the test has to stop itself.
    if (HasFatalFailure()) return;
    bitmap_spec spec;
    spec.width = 5;
    spec.height = 3;
    ASSERT_TRUE(rq_write_file(dir.file("pic.bmp"), bitmap(spec)));
    tool.m_active_study = loaded(40);
    const int series_before = tool.m_active_study->get_number_of_children();
    rq_log_capture log;
    ASSERT_EQ(tool.import_file(dir.file("pic.bmp").c_str()), 0) << log.text();
    EXPECT_EQ(tool.redisplays, 1);
    // Kept apart from the tool's field, since the second import is checked against the series made
    // by the first.
    const norva_string_class series_uid = tool.m_series_instance_uid;
    const std::string first = received_file(tool.m_sop_instance_uid);
    ASSERT_FALSE(first.empty());
    std::string dump;
    rq_run("dcmdump '" + first + "'", &dump);
    // The study, patient and accession values must come from the loaded study, and series number 8
    // follows its series 7. Rows 3 and columns 5 are the bitmap's height and width, so swapping
    // them would be noticed.
    for (const std::string& wanted :
         {std::string("(0008,0016) UI =SecondaryCaptureImageStorage"), std::string("(0008,0008) CS [DERIVED\\SECONDARY]"),
          std::string("(0008,0060) CS [OT]"), std::string("(0020,000d) UI [1.2.7410.40]"),
          std::string("(0010,0020) LO [DEMO0001]"), std::string("(0008,0050) SH [A40]"),
          std::string("(0020,0011) IS [8]"), std::string("(0020,0013) IS [1]"),
          std::string("(0008,103e) LO [Visible light images]"), std::string("(0028,0004) CS [RGB]"),
          std::string("(0028,0002) US 3"), std::string("(0028,0006) US 0"), std::string("(0028,0010) US 3"),
          std::string("(0028,0011) US 5"), std::string("(0028,0100) US 8"), std::string("(0028,0101) US 8"),
          std::string("(0028,0102) US 7"), "(0020,000e) UI [" + std::string(series_uid.c_str()) + "]"})
        EXPECT_NE(dump.find(wanted), std::string::npos) << wanted << "\n" << dump;
    std::string verdict;
    rq_run("dciodvfy '" + first + "' 2>&1", &verdict);
    // Warnings from dciodvfy are let through; its stderr is merged into the output so that errors
    // are found there too.
    EXPECT_EQ(verdict.find("Error"), std::string::npos) << verdict;
    // The samples must match exactly, which covers row order, channel order and padding from the
    // bitmap through to the stored object.
    EXPECT_EQ(rendered(first), expected_rgb(5, 3));
    // The query names the series by its UID and is run again after the second import, where the
    // ordering by image number makes the two-line answer stable.
    const std::string new_series =
        "select s.series_number, s.series_description, o.image_number from dare_series s join dare_object o on "
        "o.series_ref = s.series_ref where s.study_ref = 40 and s.series_uid = '" +
        std::string(series_uid.c_str()) + "' order by o.image_number";
    EXPECT_EQ(outside_query(new_series), "8|Visible light images|1\n");
    EXPECT_EQ(tool.m_active_study->get_number_of_children(), series_before + 1);
    series_tree_ref last;
    ASSERT_EQ(tool.m_active_study->get_last_series(last), 0);
    EXPECT_STREQ(last->get_series_uid(), series_uid.c_str());
    EXPECT_EQ(last->get_number_of_children(), 1);
    // Set up as shown images are: its pixels' place is known.
    image_tree_ref shown;
    ASSERT_EQ(last->get_first_image(shown), 0);
    EXPECT_TRUE(shown->get_shared_info());
    EXPECT_EQ(temporary_files(), "");

    // The next import appends: instance 2 of the same series, the JPEG's
    // kind read from its bytes whatever its name says.
    ASSERT_TRUE(rq_write_file(dir.file("pic.ppm"), "P6\n5 3\n255\n" + expected_rgb(5, 3)));
    ASSERT_EQ(rq_run("cjpeg -quality 95 -outfile '" + dir.file("pic.JPG") + "' '" + dir.file("pic.ppm") + "'"), 0);
    // JPEG is lossy, so the stored object is compared with djpeg's decoding of the same file and
    // not with the original samples.
    ASSERT_EQ(rq_run("djpeg -pnm -outfile '" + dir.file("decoded.ppm") + "' '" + dir.file("pic.JPG") + "'"), 0);
    tool.m_append_to_last_series = 1;
    // Set wrongly on purpose: import_file must replace it with the kind found in the bytes.
    tool.m_file_kind = IMPORT_KIND_BITMAP;
    ASSERT_EQ(tool.import_file(dir.file("pic.JPG").c_str()), 0) << log.text();
    EXPECT_EQ(tool.m_file_kind, IMPORT_KIND_JPEG);
    const std::string second = received_file(tool.m_sop_instance_uid);
    ASSERT_FALSE(second.empty());
    dump.clear();
    rq_run("dcmdump '" + second + "'", &dump);
    for (const std::string& wanted : {std::string("(0020,0011) IS [8]"), std::string("(0020,0013) IS [2]"),
                                      "(0020,000e) UI [" + std::string(series_uid.c_str()) + "]"})
        EXPECT_NE(dump.find(wanted), std::string::npos) << wanted << "\n" << dump;
    const std::string decoded = rq_read_file(dir.file("decoded.ppm"));
    // The last 5 x 3 x 3 = 45 bytes of djpeg's output are the samples, so its header need not be
    // parsed.
    EXPECT_EQ(rendered(second), decoded.substr(decoded.size() - 5 * 3 * 3));
    EXPECT_EQ(outside_query(new_series), "8|Visible light images|1\n8|Visible light images|2\n");
    // This is the series node fetched after the first import, so a count of 2 shows the new image
    // joined the tree already in use.
    EXPECT_EQ(last->get_number_of_children(), 2);
    image_tree_ref appended;
    ASSERT_EQ(last->get_last_image(appended), 0);
    EXPECT_STREQ(appended->get_image_sop_instance_uid(), tool.m_sop_instance_uid.c_str());
    EXPECT_TRUE(appended->get_shared_info());
    EXPECT_EQ(tool.redisplays, 2);
    EXPECT_EQ(temporary_files(), "");
}

// Failures before and after the file is written: nothing sent or filed,
// no temporary file, the line of the step that failed.
TEST_P(ImportImageTest, refused_pictures_studies_and_services) {
    bitmap_spec eight;
    eight.bits = 8;
    ASSERT_TRUE(rq_write_file(dir.file("eight.bmp"), bitmap(eight)));
    bitmap_spec hostile;
    // 2147483648 becomes negative in a signed 32-bit variable, so the range check must not be
    // fooled by the sign.
    hostile.offset = 1u << 31;
    ASSERT_TRUE(rq_write_file(dir.file("hostile.bmp"), bitmap(hostile)));
    ASSERT_TRUE(rq_write_file(dir.file("text.bmp"), "not a picture"));
    ASSERT_TRUE(rq_write_file(dir.file("ok.bmp"), bitmap({})));
    tool.m_active_study = loaded(40);
    // Counted before the imports and compared afterwards, to show that no object was filed by a
    // failing case.
    const std::string objects = outside_query("select count(*) from dare_object");
    const struct {
        const char* what;
        std::string file;
        int append;
        const char* line;
    } cases[] = {
        {"8 bits", dir.file("eight.bmp"), 0,
         "import_image_dialog_class::convert_bmp_to_pixel_data: this image format is not supported."},
        {"offset past the end", dir.file("hostile.bmp"), 0,
         "import_image_dialog_class::convert_bmp_to_pixel_data: error reading file."},
        {"neither kind", dir.file("text.bmp"), 0,
         "import_image_dialog_class::write_image_to_new_series: SERIOUS problem, we don't know what kind of file "
         "this is."},
        {"missing file", dir.file("none.bmp"), 0,
         "import_image_dialog_class::write_image_to_new_series: SERIOUS problem"},
        {"no service", dir.file("ok.bmp"), 0,
         "import_image_dialog_class::write_image_to_new_series: failed to find an appropriate public DICOM service"},
        {"refused peer", dir.file("ok.bmp"), 0,
         "import_image_dialog_class::write_image_to_new_series: failed to request association with public DICOM "
         "service"},
        {"neither kind, appended", dir.file("text.bmp"), 1,
         "import_image_dialog_class::write_image_to_new_series: SERIOUS problem"},
    };
    // With no public service left, the "no service" case must fail at the lookup. The cases depend
    // on their order: "refused peer" adds a service that stays for the case after it, and the
    // appended case comes last because its numbers are checked after the loop.
    sql("delete from qeb_service where type = 'PUBLIC' and protocol = 'DICOM'");
    qeb_clear_domain_local_cache();
    for (const auto& c : cases) {
        if (std::string(c.what) == "refused peer") {
            // A closed loopback port: the association is refused.
            sql("insert into qeb_ae (ae_ref, ae_title, parent_ae_ref) values (9, 'NOBODY', 0)");
            // The port was free a moment ago and nothing is started on it, so the import finds a
            // service but cannot connect.
            sql("insert into qeb_service (service_ref, ae_ref, type, protocol, host, port, connect_timeout, "
                "read_timeout) values (9, 9, 'PUBLIC', 'DICOM', '127.0.0.1', " + std::to_string(rq_free_port()) +
                ", 5, 5)");
            qeb_clear_domain_local_cache();
        }
        tool.m_append_to_last_series = c.append;
        rq_log_capture log;
        EXPECT_EQ(tool.import_file(c.file.c_str()), -1) << c.what;
        EXPECT_TRUE(rq_logged(log, 'E', c.line)) << c.what << "\n" << log.text();
        EXPECT_TRUE(rq_logged(log, 'E', "import_image_dialog_class_nt::OnOK: could not write image to currently "
                                        "selected series."))
            << c.what;
        EXPECT_EQ(temporary_files(), "") << c.what;
    }
    EXPECT_EQ(tool.redisplays, 0);
    EXPECT_EQ(outside_query("select count(*) from dare_object"), objects);
    // Appending after image 7 targets image 8 of series 7, its description kept.
    EXPECT_EQ(tool.m_instance_number, 8);
    EXPECT_EQ(tool.m_series_number, 7);
    EXPECT_EQ(tool.m_series_description, "Head");

    // A study without series has no last series to follow.
    tool.m_active_study = loaded(41);
    // Both modes need the last series, but they fail in different places: a new series needs it
    // for its number in create_new_series, while appending looks for it earlier, in OnOK.
    for (int append : {0, 1}) {
        tool.m_append_to_last_series = append;
        rq_log_capture log;
        EXPECT_EQ(tool.import_file(dir.file("ok.bmp").c_str()), -1);
        EXPECT_TRUE(rq_logged(log, 'E', append ? "import_image_dialog_class_nt::OnOK: could not get last series"
                                               : "import_image_dialog_class::create_new_series: could not get last"))
            << log.text();
    }
    // An empty reference stands for no study being active, which must end in a logged error and
    // -1.
    tool.m_active_study = study_tree_ref();
    rq_log_capture log;
    tool.m_append_to_last_series = 0;
    EXPECT_EQ(tool.import_file(dir.file("ok.bmp").c_str()), -1);
    EXPECT_TRUE(rq_logged(log, 'E', "import_image_dialog_class::create_new_series: m_active_study is NULL."));
}

// Runs the TEST_P cases above once with each of the two database names as parameter; the plain
// import_bitmap tests are not repeated.
INSTANTIATE_TEST_SUITE_P(Databases, ImportImageTest, ::testing::Values("sqlite", "pg"));

}  // namespace
