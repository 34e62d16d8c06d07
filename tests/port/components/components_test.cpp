// The in-house components: made by their names, the connection server's
// handle, and the JPEG tools checked by djpeg and Pillow.
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "port/com/picture.h"
#include "port/core/paths.h"
#include "port/testkit/image.h"
#include "tests/port/components/components_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/require_tool.h"
#include "tests/support/state_guard.h"

namespace components_test {
namespace {

using port::com::ref;
namespace pc = port::components;

TEST_F(components_fixture, every_component_is_made_by_progid_and_class_id) {
    const struct {
        const char* progid;
        const char* clsid;
        bool recording;
    } names[] = {
        {pc::db_connect_progid, pc::db_connect_clsid, false},
        {pc::jpeg_tools_progid, pc::jpeg_tools_clsid, false},
        {pc::keywords_progid, pc::keywords_clsid, true},
        {pc::histogram_progid, pc::histogram_clsid, true},
        {pc::scroll_control_progid, pc::scroll_control_clsid, false},
        {pc::xml_document_progid, pc::xml_document_clsid, false},
    };
    for (const auto& n : names) {
        for (const char* name : {n.progid, n.clsid}) {
            ref<port::com::dispatch> d;
            ASSERT_EQ(port::com::create(name, &d), S_OK) << name;
            EXPECT_EQ(pc::recording_of(d.get()) != nullptr, n.recording) << name;
        }
    }
}

TEST_F(components_fixture, the_connection_server_answers_the_configured_handle) {
    rq_temp_dir root;
    port::set_root_folder(root.path());
    rq_state_guard state({"PORT_DB_CONNECT_HANDLE"});
    ref<port::com::dispatch> d;
    ASSERT_EQ(port::com::create(pc::db_connect_progid, &d), S_OK);
    // With no setting the handle is 1 and nothing is logged. "x" is no number and 99999999999 does
    // not fit a 32-bit LONG, so both fall back to 1 with one log line. A negative number is taken
    // as it stands.
    const struct {
        const char* setting;  // null: none
        LONG handle;
        int lines;
    } cases[] = {{nullptr, 1, 0}, {"7", 7, 0}, {"-3", -3, 0}, {"x", 1, 1}, {"99999999999", 1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting ? c.setting : "(none)");
        // The setting changes while the same component lives on, so the component has to read it
        // at the call and not once when it is made.
        if (c.setting)
            setenv("PORT_DB_CONNECT_HANDLE", c.setting, 1);
        else
            unsetenv("PORT_DB_CONNECT_HANDLE");
        // A new capture for each case, so that its count holds only the lines of that case.
        port_log_capture log;
        variant r;
        ASSERT_EQ(d->invoke(pc::db_connect_get_handle, DISPATCH_METHOD, nullptr, 0, &r, nullptr), S_OK);
        EXPECT_EQ(r.vt, VT_I4);
        EXPECT_EQ(r.lVal, c.handle);
        EXPECT_EQ(log.count("db_connect.handle"), c.lines);
    }
    // One argument too many and an unknown id are refused with different codes. The component's
    // answer of a default handle is only for bad settings, not for bad calls.
    variant one = variant::i4(1);
    EXPECT_EQ(d->invoke(pc::db_connect_get_handle, DISPATCH_METHOD, &one, 1, nullptr, nullptr), DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(d->invoke(pc::db_connect_get_handle + 1, DISPATCH_METHOD, nullptr, 0, nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);
    // The root folder is set for the whole process, so it is reset before the temporary folder
    // goes.
    port::set_root_folder("");
}

TEST_F(components_fixture, a_stand_in_of_the_program_keeps_no_call_and_logs_no_text) {
    ref<port::com::dispatch> d;
    ASSERT_EQ(port::com::create(pc::histogram_progid, &d), S_OK);
    pc::recording_component* stand_in = pc::recording_of(d.get());
    ASSERT_NE(stand_in, nullptr);
    // Both passes use the same component, so the switch must act on one that already exists. The
    // calls are cleared after the switch, so the first pass cannot lend its record to the second.
    for (bool kept : {true, false}) {
        SCOPED_TRACE(kept ? "the test kit's" : "the program's");
        pc::keep_call_records(kept);
        stand_in->clear_calls();
        port_log_capture log;
        // One text and one number, because they are treated differently: with records off the text
        // must not reach the log, while the 7 still does.
        variant args[2] = {variant::text("DOE^JANE 1234"), variant::i4(7)};
        ASSERT_EQ(d->invoke(0x60030001, DISPATCH_METHOD, args, 2, nullptr, nullptr), S_OK);
        EXPECT_EQ(stand_in->calls().size(), kept ? 1u : 0u);
        EXPECT_EQ(log.count("DOE^JANE"), kept ? 1 : 0);
        // The call and its numbers are still logged for the scripts that follow a host.
        EXPECT_EQ(log.count(": 0x60030001 method ("), 1);
        EXPECT_EQ(log.count(", 7)"), 1);
    }
    // The switch is global, and other tests rely on the records being kept.
    pc::keep_call_records(true);
}

// ---- JPEG ----

struct source_picture {
    // Labels the failure trace and gives the JPEG its file name.
    const char* name;
    int bits;                   // 32, 24 or 8
    bool grey;                  // an 8-bit grey table
    bool palette_only = false;  // the bitmap's own table black, the colours in the picture's palette
    // The decoding test expects "96 64" in Pillow's answer as a literal, so a change of size here
    // needs one there too.
    int width = 96, height = 64;
};

// The colour the test draws at (x, y): smooth, as the pictures of images are.
void colour_at(const source_picture& s, int x, int y, uint8_t* rgb, uint8_t* index) {
    // Above 8 bits only the colour is written and the index stays as the caller set it. The ramps
    // run from 0 to 255 across the picture: at width 96, x = 95 gives 95 * 255 / 95 = 255. Width
    // and height must be over 1, or the division is by zero.
    if (s.bits > 8) {
        rgb[0] = static_cast<uint8_t>(x * 255 / (s.width - 1));
        rgb[1] = static_cast<uint8_t>(y * 255 / (s.height - 1));
        rgb[2] = static_cast<uint8_t>((x + y) * 255 / (s.width + s.height - 2));
        return;
    }
    *index = static_cast<uint8_t>((x * 2 + y) & 0xFF);
    // The colour depends on the index alone, so a colour table can reproduce it. Index 100 is
    // (100, 100, 100) in grey and (100, 155, 178) otherwise. At 96 x 64 the largest index is 95 *
    // 2 + 63 = 253, so it does not wrap.
    uint8_t i = *index;
    if (s.grey) rgb[0] = rgb[1] = rgb[2] = i;
    else rgb[0] = i, rgb[1] = static_cast<uint8_t>(255 - i), rgb[2] = static_cast<uint8_t>(128 + i / 2);
}

// A DIB section of the picture, and for 8 bits a palette of its colours.
HBITMAP make_bitmap(const source_picture& s, HPALETTE* palette) {
    // CreateDIBSection reads the colour table directly behind the header, so the two must lie
    // together in one block.
    struct {
        BITMAPINFOHEADER h;
        RGBQUAD colours[256];
    } info{};
    info.h = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), s.width, s.height, 1, static_cast<WORD>(s.bits), BI_RGB, 0, 0, 0, 0, 0};
    // LOGPALETTE already contains one entry, so 255 more make the 256 needed.
    std::vector<uint8_t> pal_bytes(sizeof(LOGPALETTE) + 255 * sizeof(PALETTEENTRY));
    auto* lp = reinterpret_cast<LOGPALETTE*>(pal_bytes.data());
    // The version number that the platform requires in a LOGPALETTE.
    lp->palVersion = 0x300;
    lp->palNumEntries = 256;
    for (int i = 0; i < 256; ++i) {
        uint8_t rgb[3], index = 0;
        // The colour of index i: a pixel whose index is i.
        source_picture one = s;
        // Inverts x * 2 + y: for i = 201 the point is (100, 1) and the index is 201 again. The
        // point may lie outside the picture, which does no harm because the 8-bit colours do not
        // depend on its size. Above 8 bits the index stays 0 and the table is not used.
        int x = i / 2, y = i % 2;
        colour_at(one, x, y, rgb, &index);
        // RGBQUAD stores blue first and PALETTEENTRY red first. With palette_only the bitmap's own
        // table is black, so a writer that ignored the picture's palette would produce a black
        // JPEG.
        info.colours[index] = s.palette_only ? RGBQUAD{0, 0, 0, 0} : RGBQUAD{rgb[2], rgb[1], rgb[0], 0};
        lp->palPalEntry[index] = PALETTEENTRY{rgb[0], rgb[1], rgb[2], 0};
    }
    void* bits = nullptr;
    HBITMAP b = CreateDIBSection(HDC(), reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, HANDLE(), 0);
    if (!b) return b;
    // Rows are padded to a multiple of four bytes. At 24 bits, 96 pixels are 2304 bits, which
    // gives 72 words or 288 bytes.
    size_t stride = ((static_cast<size_t>(s.width) * s.bits + 31) / 32) * 4;
    for (int y = 0; y < s.height; ++y) {
        // The positive height in the header puts the lowest row first in memory, so y = 0 is
        // written to row 63 of 64.
        uint8_t* row = static_cast<uint8_t*>(bits) + (s.height - 1 - y) * stride;  // bottom-up
        for (int x = 0; x < s.width; ++x) {
            uint8_t rgb[3], index = 0;
            colour_at(s, x, y, rgb, &index);
            // Pixels lie as blue, green, red and, at 32 bits, a zero byte. The copy takes three or
            // four of these bytes according to the depth.
            if (s.bits > 8) std::memcpy(row + s.bits / 8 * x, std::array<uint8_t, 4>{rgb[2], rgb[1], rgb[0], 0}.data(), s.bits / 8);
            else row[x] = index;
        }
    }
    *palette = s.bits == 8 ? CreatePalette(lp) : HPALETTE();
    // The bitmap and the palette pass to the caller. The palette is written only once the section
    // has been made, and is null for more than 8 bits.
    return b;
}

// A PNM file's pixels (P5 grey or P6 colour) as RGB.
bool read_pnm(const std::string& bytes, int* width, int* height, std::vector<uint8_t>* rgb) {
    std::istringstream in(bytes);
    std::string magic;
    int maxval = 0;
    in >> magic >> *width >> *height >> maxval;
    // Exactly one white-space byte ends the header. Skipping all white space would also eat first
    // pixels that happen to have values such as 0x20 or 0x0A.
    in.get();
    // A maximum of 255 means one byte per sample, which the size check and the loop below assume.
    if ((magic != "P5" && magic != "P6") || maxval != 255) return false;
    int channels = magic == "P6" ? 3 : 1;
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The length must match exactly, for example 96 * 64 * 3 = 18432 bytes in colour, so a
    // truncated decode is not compared.
    if (data.size() != static_cast<size_t>(*width) * *height * channels) return false;
    rgb->clear();
    // A grey sample is repeated three times, so the caller compares grey and colour pictures with
    // the same loop.
    for (size_t i = 0; i < data.size(); i += channels)
        for (int c = 0; c < 3; ++c) rgb->push_back(static_cast<uint8_t>(data[i + (channels == 3 ? c : 0)]));
    return true;
}

// Asks the same interpreter that the tests run later, since another Python might lack the module.
bool pillow_available() { return rq_run("/usr/bin/python3 -c 'import PIL' 2>/dev/null") == 0; }

class jpeg_test : public components_fixture {
protected:
    void SetUp() override {
        components_fixture::SetUp();
        // With this root, C:\export is the folder c/export under it. That folder is made here
        // because the component does not create missing ones: a path into C:\nowhere fails below.
        port::set_root_folder(root_.path());
        ASSERT_EQ(rq_run("mkdir -p '" + root_.path() + "/c/export'"), 0);
        ASSERT_EQ(port::com::create(pc::jpeg_tools_progid, &tools_), S_OK);
    }
    void TearDown() override {
        // Reset here, since the temporary folder is a member and is removed only after TearDown.
        port::set_root_folder("");
        components_fixture::TearDown();
    }
    // write_jpeg(path, picture, quality) through the component: its BOOL.
    bool write(const char* path, port::com::dispatch* picture, LONG quality) {
        // A file that cannot be written is not a failed call: the call still returns S_OK and the
        // boolean is false. Only calls that do not fit the method return an error code, and those
        // tests invoke the component directly.
        variant args[] = {variant::text(path), variant::object(picture), variant::i4(quality)};
        variant r;
        EXPECT_EQ(tools_->invoke(pc::jpeg_tools_write_jpeg, DISPATCH_METHOD, args, 3, &r, nullptr), S_OK);
        EXPECT_EQ(r.vt, VT_BOOL);
        // VARIANT_TRUE is -1, so the test is against 0 and not against 1.
        return r.boolVal != 0;
    }
    std::string exported(const std::string& name) const { return root_.path() + "/c/export/" + name; }
    std::string listing() const {
        std::string out;
        // The -A option also lists names that begin with a dot, so a hidden temporary file left
        // behind would show.
        rq_run("ls -A '" + root_.path() + "/c/export'", &out);
        return out;
    }

    rq_temp_dir root_;
    ref<port::com::dispatch> tools_;
};

TEST_F(jpeg_test, pictures_decode_close_to_their_source) {
    RQ_REQUIRE_COMMANDS("djpeg");
    RQ_REQUIRE_TOOL(pillow_available(), "/usr/bin/python3 with Pillow (python3-pil)");
    // Stands before the first bitmap is made, so that its check after the loop covers all the
    // pictures.
    port::test::gdi_object_guard guard;
    const source_picture pictures[] = {
        {"rgb24", 24, false}, {"rgb32", 32, false}, {"grey8", 8, true}, {"palette8", 8, false}, {"palette_only8", 8, false, true}};
    for (const source_picture& s : pictures) {
        SCOPED_TRACE(s.name);
        HPALETTE palette;
        HBITMAP bitmap = make_bitmap(s, &palette);
        ASSERT_TRUE(bitmap);
        std::string file = std::string(s.name) + ".jpg";
        {
            // With true the picture owns the bitmap and the palette and frees them at the end of
            // this block. The test must not delete them itself.
            ref<port::com::dispatch> picture = port::com::make_picture(bitmap, palette, true);
            ASSERT_TRUE(write(("C:\\export\\" + file).c_str(), picture.get(), 90));
        }
        std::string pnm;
        ASSERT_EQ(rq_run("djpeg -pnm '" + exported(file) + "'", &pnm), 0);
        int w = 0, h = 0;
        std::vector<uint8_t> got;
        ASSERT_TRUE(read_pnm(pnm, &w, &h, &got));
        ASSERT_EQ(w, s.width);
        ASSERT_EQ(h, s.height);
        // djpeg writes P5 for a JPEG with one component and P6 for colour, so the magic shows how
        // the file was encoded.
        EXPECT_EQ(pnm.compare(0, 2, "P5") == 0, s.grey) << "a grey picture has one component";
        double squares = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t rgb[3], index = 0;
                colour_at(s, x, y, rgb, &index);
                for (int c = 0; c < 3; ++c) {
                    double d = static_cast<double>(rgb[c]) - got[(static_cast<size_t>(y) * w + x) * 3 + c];
                    squares += d * d;
                }
            }
        // The peak signal-to-noise ratio over all samples. The floor of 1e-9 avoids dividing by
        // zero when the pictures are identical. 35 dB allows a mean squared error of about 20.6,
        // or roughly 4.5 levels per sample.
        double psnr = 10 * std::log10(255.0 * 255.0 / std::max(squares / (w * h * 3.0), 1e-9));
        EXPECT_GT(psnr, 35.0);
        std::string opened;
        // A second decoder reads the same file. Its mode L is one grey channel.
        ASSERT_EQ(rq_run("/usr/bin/python3 -c \"from PIL import Image; im = Image.open('" + exported(file) +
                             "'); print(im.format, im.size[0], im.size[1], im.mode)\"",
                         &opened),
                  0);
        EXPECT_EQ(opened, std::string("JPEG 96 64 ") + (s.grey ? "L" : "RGB") + "\n");
    }
    EXPECT_EQ(guard.leaks(), "") << "the pictures took their bitmaps and palettes with them";
    EXPECT_EQ(listing(), "grey8.jpg\npalette8.jpg\npalette_only8.jpg\nrgb24.jpg\nrgb32.jpg\n") << "no file beside them";
}

TEST_F(jpeg_test, a_file_there_is_replaced_whole) {
    // Longer than the JPEG will be. Writing over it in place without truncating would leave a tail
    // of x, which the checks of the size and of the end marker would catch.
    ASSERT_TRUE(rq_write_file(exported("a.jpg"), std::string(200000, 'x')));
    HPALETTE palette;
    source_picture s{"rgb24", 24, false};
    ref<port::com::dispatch> picture = port::com::make_picture(make_bitmap(s, &palette), palette, true);
    ASSERT_TRUE(write("C:/export/a.jpg", picture.get(), 75));
    std::string bytes = rq_read_file(exported("a.jpg"));
    ASSERT_GT(bytes.size(), 4u);
    EXPECT_LT(bytes.size(), 200000u);
    // A JPEG starts with the marker FF D8 and ends with FF D9.
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xD8");
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\xFF\xD9");
    struct stat st {};
    ASSERT_EQ(stat(exported("a.jpg").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "a picture of a patient is its user's alone";
}

// Where a path leads counts, not how it is spelt: a link planted under the
// root that leads out of it (or nowhere) is refused, one that stays under
// it is followed.
TEST_F(jpeg_test, a_link_out_of_the_root_is_refused_and_one_inside_it_followed) {
    rq_temp_dir outside;
    const std::string c = root_.path() + "/c";
    // Three links: a folder outside the root, a folder inside it, and a file outside that does not
    // exist. Opening the last one for writing would create the file out there.
    ASSERT_EQ(::symlink(outside.path().c_str(), (c + "/out").c_str()), 0);
    ASSERT_EQ(::symlink((c + "/export").c_str(), (c + "/inside").c_str()), 0);
    ASSERT_EQ(::symlink((outside.path() + "/x.jpg").c_str(), (c + "/dangling.jpg").c_str()), 0);
    HPALETTE palette;
    source_picture s{"rgb24", 24, false};
    ref<port::com::dispatch> picture = port::com::make_picture(make_bitmap(s, &palette), palette, true);
    // The outside folder is tried by its drive path and by its full host path, as both spellings
    // lead to the same place.
    for (const std::string& path : {std::string("C:\\out\\a.jpg"), c + "/out/a.jpg", std::string("C:\\dangling.jpg")}) {
        SCOPED_TRACE(path);
        port_log_capture log;
        EXPECT_FALSE(write(path.c_str(), picture.get(), 90));
        EXPECT_EQ(log.count("names no file under the root folder"), 1);
    }
    std::string listing;
    rq_run("ls -A '" + outside.path() + "'", &listing);
    EXPECT_EQ(listing, "");
    // The link leads to the export folder, so the file must turn up there under its own name.
    EXPECT_TRUE(write("C:\\inside\\b.jpg", picture.get(), 90));
    EXPECT_EQ(rq_read_file(exported("b.jpg")).substr(0, 2), "\xFF\xD8");
}

TEST_F(jpeg_test, what_cannot_be_written_answers_false_and_a_line) {
    HPALETTE palette;
    source_picture s{"rgb24", 24, false};
    ref<port::com::dispatch> picture = port::com::make_picture(make_bitmap(s, &palette), palette, true);
    // The picture does not own this bitmap, so deleting it leaves the picture with a handle to
    // nothing. This stands for a host that frees its bitmap too early.
    HBITMAP gone = CreateBitmap(8, 8, 1, 32, nullptr);
    ref<port::com::dispatch> stale = port::com::make_picture(gone, HPALETTE(), false);
    DeleteObject(gone);
    // Qualities 0 and 101 are the nearest values outside the range. The path with three steps up
    // passes export, then c, then the root itself. The one that ends in a backslash names a folder
    // and no file.
    const struct {
        const char* path;
        port::com::dispatch* picture;
        LONG quality;
        const char* line;
    } cases[] = {
        {"C:\\export\\q0.jpg", picture.get(), 0, "quality 0 is not 1 to 100"},
        {"C:\\export\\q101.jpg", picture.get(), 101, "quality 101 is not 1 to 100"},
        {"C:\\nowhere\\a.jpg", picture.get(), 90, "cannot be written"},
        {"C:\\export\\..\\..\\..\\a.jpg", picture.get(), 90, "names no file under the root folder"},
        {"..\\a.jpg", picture.get(), 90, "names no file under the root folder"},
        {"/tmp/a.jpg", picture.get(), 90, "names no file under the root folder"},
        {"C:\\export\\", picture.get(), 90, "names no file under the root folder"},
        {"C:\\export\\stale.jpg", stale.get(), 90, "is gone"},
        {"C:\\export\\none.jpg", nullptr, 90, "no picture was given"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        port_log_capture log;
        EXPECT_FALSE(write(c.path, c.picture, c.quality));
        EXPECT_EQ(log.count(c.line), 1);
    }
    EXPECT_EQ(listing(), "") << "nothing was left behind";
    // Calls that do not fit the method.
    variant two[] = {variant::text("C:\\export\\x.jpg"), variant::object(picture.get())};
    // Here the error comes back as the HRESULT, unlike the cases above, because the arguments do
    // not fit the method at all.
    EXPECT_EQ(tools_->invoke(pc::jpeg_tools_write_jpeg, DISPATCH_METHOD, two, 2, nullptr, nullptr), DISP_E_BADPARAMCOUNT);
    variant swapped[] = {variant::object(picture.get()), variant::text("x"), variant::i4(90)};
    EXPECT_EQ(tools_->invoke(pc::jpeg_tools_write_jpeg, DISPATCH_METHOD, swapped, 3, nullptr, nullptr),
              DISP_E_TYPEMISMATCH);
    EXPECT_EQ(tools_->invoke(1, DISPATCH_METHOD, nullptr, 0, nullptr, nullptr), DISP_E_MEMBERNOTFOUND);
}

}  // namespace
}  // namespace components_test
