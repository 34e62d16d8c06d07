/*
 * Takes a print job through numbered calls and turns it into a PDF, with an XML record beside it,
 * in the chosen printer's output folder. The setter calls store the source word, the references,
 * the layout documents and the mode; the Print call then finds the images in the open studies,
 * renders each to a pixel array, chooses a printer row and lays the pictures out on A4 pages. The
 * source word decides what is read: "XML" uses the documents, another word the references. Printer
 * rows come from the database at construction and on refresh, and layout queries and jobs choose
 * among them by the same rule. Each way out of a job empties its documents, references and kind,
 * while the source word, mode and user stay.
 */
#include "reports/export/print_component.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/norva_log.h"
#include "display/controller/image_controller.h"
#include "platform/qeb_parameters.h"
#include "port/com/variant.h"
#include "port/components/components.h"
#include "port/core/file_modes.h"
#include "port/core/paths.h"
#include "port/afx/afx.h"
#include "port/controls/std_controls.h"
#include "reports/export/print_layout_xml.h"
#include "reports/output/bitmap_utilities.h"
#include "reports/output/image_thumbnail.h"
#include "study/patient_tree.h"
#include "study/series_tree.h"
#include "study/topnode_tree.h"

using namespace port::win;
using port::com::variant;

namespace {

// The calls by the names the print dialog's hosts know them by, for the log.
const char* print_call_name(DISPID id) {
    switch (id) {
    case PRINT_SET_CONNECTION: return "SetDbConnection";
    case PRINT_SET_LOG_FILE: return "SetLogFile";
    case PRINT_SET_LOG_LEVEL: return "SetLogLevel";
    case PRINT_SET_USER: return "SetUserId";
    case PRINT_SET_MONITOR_SIZE: return "SetMonitorSize";
    case PRINT_SET_AE_REF: return "SetAeRef";
    case PRINT_SET_SCREEN_GEOMETRY: return "SetMonitors";
    case PRINT_SET_CONFIGURATION: return "SetMode";
    case PRINT_SET_MODE: return "SetPrintSetting";
    case PRINT_ADD_OBJECT: return "AddObject";
    case PRINT_ADD_XML: return "AddObjectXml";
    case PRINT_SET_SOURCE: return "SetObjectType";
    case PRINT_PRINT: return "Print";
    case PRINT_GET_MONOCHROME_LAYOUT: return "GetFieldValues";
    case PRINT_REFRESH_PRINTERS: return "RefreshPrinters";
    case PRINT_GET_COLOUR_LAYOUT: return "GetFieldValues2";
    case PRINT_JOB_KIND: return "SetPrintScope";
    case PRINT_FONT_NAME: return "SetFontName";
    case PRINT_FONT_SIZE: return "SetFontSize";
    case PRINT_FONT_FLAG: return "SetOption09";
    case PRINT_SEPARATE_COLOUR: return "GetOption22";
    default: return "an unknown call";
    }
}

// A4 in points, with a margin and a gap between cells.
constexpr double k_page_width = 595.276, k_page_height = 841.89, k_margin = 36.0, k_gap = 8.0;

// A string held directly or by reference is read as it is; other types go through a conversion. A
// value that cannot be converted gives an empty string, which callers cannot tell from a genuinely
// empty one.
std::string text_of(const variant& v) {
    if (v.vt == VT_BSTR) return port::com::utf8_of(v.bstrVal);
    if ((v.vt & ~VT_BYREF) == VT_BSTR && v.by_ref() && v.pbstrVal) return port::com::utf8_of(*v.pbstrVal);
    variant as_text;
    if (port::com::coerce(v, VT_BSTR, &as_text) == S_OK && as_text.vt == VT_BSTR)
        return port::com::utf8_of(as_text.bstrVal);
    return std::string();
}

// Gives 0 when the value cannot be converted, so a bad reference is stored as 0 instead of being
// refused.
long number_of(const variant& v) {
    variant as_number;
    if (port::com::coerce(v, VT_I4, &as_number) == S_OK && as_number.vt == VT_I4) return as_number.lVal;
    return 0;
}

// Changes only a string passed by reference; other argument types are left alone without an error.
void write_back(variant& arg, const std::string& text) {
    if (arg.vt != (VT_BSTR | VT_BYREF) || !arg.pbstrVal) return;
    // The caller's old string is replaced here, so it must be freed first or it would leak.
    // SysFreeString accepts null.
    SysFreeString(*arg.pbstrVal);
    *arg.pbstrVal = port::com::bstr_of(text);
}

// The stream callback for cairo: an error returned here stays in the surface's status, which
// print_write_pdf reads at the end.
cairo_status_t write_to_descriptor(void* closure, const unsigned char* data, unsigned int length) {
    const int fd = *static_cast<int*>(closure);
    while (length > 0) {
        // One write may take only part of the data, so the loop goes on with what is left.
        const ssize_t done = ::write(fd, data, length);
        if (done <= 0) return CAIRO_STATUS_WRITE_ERROR;
        data += done;
        length -= static_cast<unsigned int>(done);
    }
    return CAIRO_STATUS_SUCCESS;
}

// Writes the text whole beside path and renames it onto path.
int write_file_whole(const char* name, const std::string& path, const std::string& text) {
    std::string temp;
    // The temporary file sits in the target's own folder, so the rename stays on one file system
    // and replaces the target in one step: a reader sees the old file or the whole new one.
    const int fd = port::make_local_temp_beside(path, ".part", 0600, &temp);
    if (fd < 0) {
        norva_log_error() << name << ": could not make a file beside " << path << ": " << std::strerror(errno)
                          << norva_log_eol;
        return -1;
    }
    const char* data = text.data();
    size_t left = text.size();
    bool ok = true;
    // Repeats for partial writes. An empty text skips the loop and still leaves an empty file at
    // path.
    while (ok && left > 0) {
        const ssize_t done = ::write(fd, data, left);
        ok = done > 0;
        if (ok) {
            data += done;
            left -= static_cast<size_t>(done);
        }
    }
    // The close comes first in the expression so that the descriptor is released even after a
    // failed write. Its own failure counts too, since a file system may report a write error only
    // here.
    ok = ::close(fd) == 0 && ok;
    if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
        norva_log_error() << name << ": could not write " << path << norva_log_eol;
        ::unlink(temp.c_str());
        return -1;
    }
    return 0;
}

// The job's printer and layout, asked of the user for "ADVANCED".
class print_settings_dialog : public port::afx::CDialog {
public:
    // Starts from the settings chosen automatically. Only OnOK writes printer and layout back, so
    // after a cancel they still hold these starting values.
    print_settings_dialog(std::vector<std::string> printers, std::string printer, std::string layout)
        : CDialog(PRINT_SETTINGS_TEMPLATE), printers_(std::move(printers)), printer(std::move(printer)),
          layout(std::move(layout)) {}
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        if (port::afx::CWnd* list = GetDlgItem(1002)) {
            for (const std::string& p : printers_) {
                // The selection uses the index the list returns, not a loop counter, because a
                // sorting list may put the text elsewhere than at the end.
                const LRESULT at = port::win::SendMessage(list->m_hWnd, CB_ADDSTRING, 0,
                                                          reinterpret_cast<LPARAM>(p.c_str()));
                if (p == printer) port::win::SendMessage(list->m_hWnd, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
            }
        }
        SetDlgItemText(1004, layout.c_str());
        return TRUE;
    }
    // Both controls are read before the base class ends the dialog.
    void OnOK() override {
        port::afx::CString text;
        if (port::afx::CWnd* list = GetDlgItem(1002)) {
            list->GetWindowText(text);
            // An empty printer text keeps the earlier choice. The layout below is taken even when
            // empty; print() then finds it unreadable and keeps the row's numbers.
            if (text.GetLength() > 0) printer = text.GetString();
        }
        if (port::afx::CWnd* edit = GetDlgItem(1004)) {
            edit->GetWindowText(text);
            layout = text.GetString();
        }
        CDialog::OnOK();
    }

private:
    std::vector<std::string> printers_;

public:
    // Input and result at once: set by the constructor, read by print() after the dialog returns
    // IDOK.
    std::string printer, layout;
};

}  // namespace

// Accepts 1 to 8 columns and rows, as in "3 x 4" or "2X3". On false both outputs are untouched,
// and print() relies on this to keep the printer's own layout.
bool print_parse_layout(const std::string& text, int32_t& columns, int32_t& rows) {
    int c = 0, r = 0;
    char x = 0, rest = 0;
    // The fourth conversion is there to catch trailing text: "3 x 4" converts three items and
    // passes, "3 x 4 b" converts four and fails. The blank before it lets trailing spaces through.
    if (std::sscanf(text.c_str(), " %d %c %d %c", &c, &x, &r, &rest) != 3 || (x != 'x' && x != 'X') || c < 1 ||
        c > 8 || r < 1 || r > 8)
        return false;
    columns = c;
    rows = r;
    return true;
}

// Gathers into a local list and replaces out only after the last row was read, so a failure leaves
// the caller's list whole. An empty table is a success with no rows.
int print_read_printers(norva_database_class* db, std::vector<print_printer_row>& out) {
    static const char name[] = "print_read_printers";
    if (!db) {
        norva_log_error() << name << ": no database" << norva_log_eol;
        return -1;
    }
    odbc_stmt_class stmt(db->get_dbc());
    const char text[] =
        "select printer, modality, colour, layout, description, output_folder from norva_print_printer "
        "order by printer, modality, colour";
    if (qeb_execute(db, stmt, text, {}) != 0) {
        norva_log_error() << name << ": could not read the printers" << norva_log_eol;
        return -1;
    }
    // These buffers are bound once and filled again by each fetch, so they must outlive the loop,
    // and every value is copied into the row before the next fetch.
    char printer[65] = {}, modality[17] = {}, colour[2] = {}, layout[17] = {}, description[129] = {}, folder[256] = {};
    if (stmt.bind(1, printer, sizeof printer) != 0 || stmt.bind(2, modality, sizeof modality) != 0 ||
        stmt.bind(3, colour, sizeof colour) != 0 || stmt.bind(4, layout, sizeof layout) != 0 ||
        stmt.bind(5, description, sizeof description) != 0 || stmt.bind(6, folder, sizeof folder) != 0) {
        norva_log_error() << name << ": could not bind statement" << norva_log_eol;
        stmt.close();
        return -1;
    }
    std::vector<print_printer_row> rows;
    int rc;
    // 1 means a row was fetched. A negative result is a failure, told apart from the normal end
    // after the loop.
    while ((rc = qeb_fetch_row(name, stmt)) == 1) {
        print_printer_row row;
        row.printer = printer;
        row.modality = modality;
        row.colour = colour[0] == 'T' || colour[0] == 't';
        row.layout = layout;
        row.description = description;
        row.folder = folder;
        if (!print_parse_layout(row.layout, row.columns, row.rows)) {
            norva_log_error() << name << ": printer " << row.printer << " has the layout \"" << row.layout
                              << "\", which is no \"columns x rows\"; 1 x 1 stands in" << norva_log_eol;
            // A printer with an unreadable layout stays usable with one picture a page instead of
            // dropping out of the list.
            row.columns = row.rows = 1;
        }
        rows.push_back(std::move(row));
        // Blanked between rows so that a fetch which leaves this buffer untouched does not repeat
        // the previous row's description.
        std::memset(description, 0, sizeof description);
    }
    stmt.close();
    // The statement is already closed here, and rows read before the failure are dropped with the
    // local list.
    if (rc < 0) return -1;
    out = std::move(rows);
    return 0;
}

// The colour must match exactly; within that, the first row of the modality wins over the first
// "DEFAULT" row, whichever comes earlier. With rows DEFAULT and CT, "ct" gives CT and "MR" gives
// DEFAULT. The result points into rows and dies when that list changes; null means no row fits.
const print_printer_row* print_choose_printer(const std::vector<print_printer_row>& rows, const char* modality,
                                              bool colour) {
    const print_printer_row* fallback = nullptr;
    for (const print_printer_row& row : rows) {
        if (row.colour != colour) continue;
        if (modality && *modality && strcasecmp(row.modality.c_str(), modality) == 0) return &row;
        if (!fallback && strcasecmp(row.modality.c_str(), "DEFAULT") == 0) fallback = &row;
    }
    return fallback;
}

// Fills the cells row by row: picture i, counted from 0, goes to page i / per_page + 1 and slot i
// % per_page. With 2 x 3 cells, picture 7 lands on page 2, slot 1, the top right cell. Placements
// may be partly filled on failure, so they count only when 0 is returned.
int print_write_pdf(const std::string& path, int32_t columns, int32_t rows, const std::vector<print_picture>& pictures,
                    std::vector<print_placement>* placements) {
    static const char name[] = "print_write_pdf";
    if (pictures.empty() || columns < 1 || rows < 1) {
        norva_log_error() << name << ": nothing to draw" << norva_log_eol;
        return -1;
    }
    std::string temp;
    int fd = port::make_local_temp_beside(path, ".part", 0600, &temp);
    if (fd < 0) {
        norva_log_error() << name << ": could not make a file beside " << path << ": " << std::strerror(errno)
                          << norva_log_eol;
        return -1;
    }
    // The surface keeps the address of fd and writes through it until it is finished, so the
    // descriptor must stay open and in scope until then.
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(write_to_descriptor, &fd, k_page_width,
                                                                   k_page_height);
    cairo_t* cr = cairo_create(surface);
    // What the margins and gaps leave is shared out evenly. Two columns give (595.276 - 72 - 8) /
    // 2 = 257.638 points each.
    const double cell_w = (k_page_width - 2 * k_margin - (columns - 1) * k_gap) / columns;
    const double cell_h = (k_page_height - 2 * k_margin - (rows - 1) * k_gap) / rows;
    const size_t per_page = static_cast<size_t>(columns) * rows;
    if (placements) placements->clear();
    for (size_t i = 0; i < pictures.size(); ++i) {
        const print_picture& p = pictures[i];
        const size_t slot = i % per_page;
        // Ends the previous page when the first slot of a new one is reached. The last page has no
        // successor and is ended after the loop.
        if (slot == 0 && i > 0) cairo_show_page(cr);
        // A picture without enough pixels is skipped, but its slot stays blank, so the ones after
        // it keep their places. It also gets no placement.
        if (p.width <= 0 || p.height <= 0 || p.pixels.size() < static_cast<size_t>(p.width) * p.height) continue;
        // Three decimals, so that the page's numbers hold the scale exactly.
        const double scale = std::floor(std::min(cell_w / p.width, cell_h / p.height) * 1000.0) / 1000.0;
        // Rounding down keeps the picture inside its cell: 512 x 512 in a cell of 257.638 x
        // 251.297 gives 0.4908, cut to 0.490. A picture over a thousand times its cell's size
        // comes out as 0 and cannot be drawn.
        if (scale <= 0) continue;
        // The corner on a whole picture pixel from the page's corner, so that
        // a rendering at one device pixel a picture pixel samples no seams.
        const double x = std::floor((k_margin + (slot % columns) * (cell_w + k_gap) + (cell_w - p.width * scale) / 2) /
                                    scale) * scale;
        // Slot / columns is the row, slot % columns the column. Rounding down shifts the corner by
        // less than one picture pixel: at scale 0.49 a wanted y of 36.208 is 73.89 pixels, so 73
        // are taken and y becomes 35.77.
        const double y = std::floor((k_margin + (slot / columns) * (cell_h + k_gap) + (cell_h - p.height * scale) / 2) /
                                    scale) * scale;
        // The image surface wraps the picture's own memory without copying it, as rows of four
        // bytes a pixel with no padding. The cast only satisfies cairo's signature; the pixels
        // serve as a source and are not written.
        cairo_surface_t* image = cairo_image_surface_create_for_data(
            reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(p.pixels.data())), CAIRO_FORMAT_RGB24, p.width,
            p.height, p.width * 4);
        // Without the save and restore, each picture's shift and scale would add to those of the
        // one before.
        cairo_save(cr);
        cairo_translate(cr, x, y);
        cairo_scale(cr, scale, scale);
        cairo_set_source_surface(cr, image, 0, 0);
        // The filter belongs to the source pattern, so it must be set after the source. Nearest
        // keeps neighbouring pixels from being blended when the picture is scaled.
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
        cairo_rectangle(cr, 0, 0, p.width, p.height);
        cairo_fill(cr);
        cairo_restore(cr);
        cairo_surface_destroy(image);
        if (placements)
            placements->push_back({static_cast<int32_t>(i / per_page) + 1, x, y, scale, p.width, p.height});
    }
    cairo_show_page(cr);
    cairo_destroy(cr);
    // Finishing writes the rest of the document through the descriptor, so it must come before the
    // status is read and the file is closed.
    cairo_surface_finish(surface);
    const cairo_status_t status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    const bool closed = ::close(fd) == 0;
    // The temporary file takes the real name only after drawing, writing and closing all
    // succeeded; otherwise an earlier file at path stays as it was.
    if (status != CAIRO_STATUS_SUCCESS || !closed || std::rename(temp.c_str(), path.c_str()) != 0) {
        norva_log_error() << name << ": could not write " << path << ": " << cairo_status_to_string(status)
                          << norva_log_eol;
        ::unlink(temp.c_str());
        return -1;
    }
    return 0;
}

// Works in a fixed order: blacken outside the collimation, cut out the roam area, mirror, then
// turn. Collimation and roam are both given in the whole picture's coordinates, so they must come
// before the turn. The picture and out must be different objects, since out is resized while the
// source is still being read.
int print_cut_and_turn(const print_picture& picture, const print_layout_entry& entry, print_picture& out) {
    static const char name[] = "print_cut_and_turn";
    const int32_t w = picture.width, h = picture.height;
    if (w <= 0 || h <= 0 || picture.pixels.size() < static_cast<size_t>(w) * h) {
        norva_log_error() << name << ": no picture for " << entry.sop_instance_uid << norva_log_eol;
        return -1;
    }
    // A copy only when the collimation blackens part of it.
    std::vector<uint32_t> collimated;
    if (entry.has_collimation) {
        collimated = picture.pixels;
        // The two corners may come in either order, and the edges themselves are kept: with x
        // values 20 and 10, columns 10 to 20 keep their pixels.
        const int32_t x1 = std::min(entry.collimation[0], entry.collimation[2]),
                      x2 = std::max(entry.collimation[0], entry.collimation[2]),
                      y1 = std::min(entry.collimation[1], entry.collimation[3]),
                      y2 = std::max(entry.collimation[1], entry.collimation[3]);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                if (x < x1 || x > x2 || y < y1 || y > y2) collimated[static_cast<size_t>(y) * w + x] = 0;
    }
    const std::vector<uint32_t>& whole = entry.has_collimation ? collimated : picture.pixels;
    // Values from a document: kept to the picture before they are rounded.
    auto within = [](double v, int32_t low, int32_t high) {
        // Written as a negation so that a NaN also ends at the low limit; a plain "less than"
        // would let it through to the rounding.
        if (!(v >= low)) return low;
        if (v > high) return high;
        return static_cast<int32_t>(std::lround(v));
    };
    int32_t cx = 0, cy = 0, cw = w, ch = h;
    if (entry.has_roam) {
        // The size is settled first because the corner's limits depend on it. The roam point is
        // the centre: in a picture 512 wide, a width of 200 around x = 50 would start at -50, so
        // the cut starts at 0 and keeps its full width.
        cw = within(entry.roam_width, 1, w);
        ch = within(entry.roam_height, 1, h);
        cx = within(entry.roam_x - entry.roam_width / 2, 0, w - cw);
        cy = within(entry.roam_y - entry.roam_height / 2, 0, h - ch);
    }
    // Codes 0 to 7 are valid; others count as upright. The low two bits are the quarter turns
    // clockwise and 4 adds a mirroring, so 5 is mirrored, then turned once.
    const int32_t code = entry.rotation >= 0 && entry.rotation <= 7 ? entry.rotation : 0;
    const bool flip = code >= 4;
    const int32_t turns = code & 3;
    const bool swap = turns % 2 == 1;
    // An odd number of quarter turns exchanges width and height.
    out.width = swap ? ch : cw;
    out.height = swap ? cw : ch;
    if (turns == 0 && !flip) {
        // Upright: the cut's rows as they are.
        out.pixels.resize(static_cast<size_t>(cw) * ch);
        for (int32_t y = 0; y < ch; ++y)
            std::copy_n(whole.begin() + static_cast<ptrdiff_t>(cy + y) * w + cx, cw,
                        out.pixels.begin() + static_cast<ptrdiff_t>(y) * cw);
        return 0;
    }
    out.pixels.assign(static_cast<size_t>(out.width) * out.height, 0);
    for (int32_t y = 0; y < ch; ++y)
        for (int32_t x = 0; x < cw; ++x) {
            // The mirroring, left to right, comes before the turn. For a cut of 3 x 2 and one
            // turn, the top left pixel goes to (1, 0), the top right corner of a 2 x 3 result;
            // mirrored first, it goes to (1, 2), the bottom right.
            int32_t u = flip ? cw - 1 - x : x, v = y, ox = u, oy = v;
            switch (turns) {
            case 1: ox = ch - 1 - v; oy = u; break;
            case 2: ox = cw - 1 - u; oy = ch - 1 - v; break;
            case 3: ox = v; oy = cw - 1 - u; break;
            default: break;
            }
            out.pixels[static_cast<size_t>(oy) * out.width + ox] = whole[static_cast<size_t>(cy + y) * w + cx + x];
        }
    return 0;
}

// Lets the station make the bitmap, draws the annotations into it, copies it out as top-down RGB
// and hands it to print_cut_and_turn. Bitmap and palette are released here on both the failing and
// the normal way.
int print_render_entry(const image_tree_ref& image, const print_layout_entry& entry, print_picture& out) {
    static const char name[] = "print_render_entry";
    HBITMAP bitmap;
    HPALETTE palette;
    norva_ref_ptr<pixel_info_class> layout;
    int32_t size[2] = {0, 0};
    BITMAPINFOHEADER* header = nullptr;
    void* bits = nullptr;
    int32_t image_size = 0;
    if (bitmap_from_image_tree(image, -1, -1, bitmap, palette, layout, size, header, bits, image_size, 1) != 0 ||
        !bitmap || !header || !bits) {
        norva_log_error() << name << ": Error occured create bitmap from image tree for "
                          << entry.sop_instance_uid << norva_log_eol;
        if (bitmap) DeleteObject(bitmap);
        if (palette) DeleteObject(palette);
        return -1;
    }
    const int32_t w = size[0], h = size[1];
    // The annotations the screen shows, drawn over the picture at its size.
    const norva_ref_ptr<caption_class>& captions = image->get_markup_list();
    // The annotations go into the bitmap before its pixels are read, so they are cut and turned
    // along with the image. If drawing them fails, the error is logged and the picture is still
    // printed.
    if (entry.has_markup && captions && captions->get_number_of_captions() > 0 &&
        display_caption(layout.get(), captions.get(), w, h, 0, 0, w, h, 0, bitmap) != 0)
        norva_log_error() << name << ": the annotations of " << entry.sop_instance_uid << " could not be drawn"
                          << norva_log_eol;
    const bool grey = header->biBitCount == 8;
    // Bitmap rows are padded to a multiple of four bytes: a width of 5 takes 8 bytes in grey and
    // 16 in colour, where the pixels themselves fill 15.
    const int32_t stride = grey ? (w + 3) & ~3 : (3 * w + 3) & ~3;
    // The whole picture upright, then cut, collimated and turned.
    std::vector<uint32_t> whole(static_cast<size_t>(w) * h);
    for (int32_t y = 0; y < h; ++y) {
        // The bitmap's rows are stored bottom up, so the picture's top row is the last one in
        // memory.
        const uint8_t* row = static_cast<const uint8_t*>(bits) + static_cast<size_t>(stride) * (h - 1 - y);
        for (int32_t x = 0; x < w; ++x) {
            uint32_t r, g, b;
            if (grey) {
                r = g = b = thumbnail_grey_level(row[x]);
            } else {
                // Colour pixels are stored as blue, green, red.
                b = row[3 * x];
                g = row[3 * x + 1];
                r = row[3 * x + 2];
            }
            whole[static_cast<size_t>(y) * w + x] = (r << 16) | (g << 8) | b;
        }
    }
    // The bitmap may go only now, when the loop has finished reading its pixels.
    DeleteObject(bitmap);
    if (palette) DeleteObject(palette);
    print_picture picture;
    picture.width = w;
    picture.height = h;
    picture.pixels = std::move(whole);
    return print_cut_and_turn(picture, entry, out);
}

// Reads the printers at once, so the database function must be ready when the component is made.
// If the read fails, the object still exists with an empty list, and jobs find no printer until a
// refresh succeeds.
print_component::print_component(study_source source, std::function<norva_database_class*()> database)
    : source_(std::move(source)), database_(std::move(database)) {
    refresh_printers();
}

// A failed read keeps the earlier printers and colour setting. A successful one replaces both,
// including a colour setting the host made, and ends the life of row pointers taken from the old
// list.
int print_component::refresh_printers() {
    std::vector<print_printer_row> rows;
    if (print_read_printers(database_ ? database_() : nullptr, rows) != 0) return -1;
    printers_ = std::move(rows);
    // Colour images count apart only where a colour printer is set up.
    separate_colour_ = std::any_of(printers_.begin(), printers_.end(),
                                   [](const print_printer_row& r) { return r.colour; });
    return 0;
}

// Clears only what belongs to one job; source word, mode and user carry over to the next.
void print_component::reset_job() {
    documents_.clear();
    objects_.clear();
    job_kind_.clear();
}

// Reads the modality from the third argument and writes layout, printer and description into the
// next three, for instance "2 x 3" for two columns and three rows. With fewer than six arguments
// nothing is written.
void print_component::answer_layout(variant* args, size_t count, bool colour) {
    static const char name[] = "print_component::answer_layout";
    if (count < 6) return;
    const std::string modality = text_of(args[2]);
    const print_printer_row* row = print_choose_printer(printers_, modality.c_str(), colour);
    if (!row) {
        norva_log_error() << name << ": no printer for " << (colour ? "colour" : "monochrome") << " images of "
                          << modality << norva_log_eol;
        // The texts are blanked so that the caller does not take its old values for an answer.
        write_back(args[3], "");
        write_back(args[4], "");
        write_back(args[5], "");
        return;
    }
    write_back(args[3], std::to_string(row->columns) + " x " + std::to_string(row->rows));
    write_back(args[4], row->printer);
    write_back(args[5], row->description);
}

// Setters called with too few arguments change nothing and still answer S_OK; only an unknown
// number is refused. Calls that answer a value write through result, which must then point to a
// variant.
HRESULT print_component::on_invoke(DISPID id, WORD kind, variant* args, size_t count, variant* result, EXCEPINFO*) {
    static const char name[] = "print_component::on_invoke";
    const bool put = (kind & DISPATCH_PROPERTYPUT) != 0;
    norva_log_debug() << name << ": " << print_call_name(id) << norva_log_eol;
    switch (id) {
    // These settings have no effect on the output here, but answering S_OK lets a host that sends
    // them carry on.
    case PRINT_SET_CONNECTION:
    case PRINT_SET_LOG_FILE:
    case PRINT_SET_LOG_LEVEL:
    case PRINT_SET_MONITOR_SIZE:
    case PRINT_SET_AE_REF:
    case PRINT_FONT_NAME:
    case PRINT_FONT_SIZE:
    case PRINT_FONT_FLAG: return S_OK;
    case PRINT_SET_USER:
        if (count >= 1) user_ = text_of(args[0]);
        return S_OK;
    case PRINT_SET_SCREEN_GEOMETRY:
        // The three values are taken together or not at all.
        if (count >= 3) {
            across_ = static_cast<int32_t>(number_of(args[0]));
            down_ = static_cast<int32_t>(number_of(args[1]));
            screen_ = static_cast<int32_t>(number_of(args[2]));
        }
        return S_OK;
    case PRINT_SET_CONFIGURATION:
        if (count >= 1) configuration_ = text_of(args[0]);
        return S_OK;
    case PRINT_SET_MODE:
        if (count >= 1) mode_ = text_of(args[0]);
        return S_OK;
    case PRINT_SET_SOURCE:
        if (count >= 1) source_word_ = text_of(args[0]);
        return S_OK;
    case PRINT_ADD_OBJECT:
        // References pile up in the order they were added, and the pictures are printed in that
        // order.
        if (count >= 2) objects_.emplace_back(number_of(args[0]), text_of(args[1]));
        return S_OK;
    case PRINT_ADD_XML:
        if (count >= 1) documents_.push_back(text_of(args[0]));
        return S_OK;
    case PRINT_JOB_KIND:
        // One number serves both ways: a put with a value stores it, another kind of call reads it
        // back.
        if (put && count >= 1) job_kind_ = text_of(args[0]);
        else *result = variant::text(job_kind_);
        return S_OK;
    case PRINT_SEPARATE_COLOUR:
        if (put && count >= 1) {
            variant b;
            // A value that cannot be converted counts as false. True may arrive as -1, hence the
            // comparison with 0.
            separate_colour_ = port::com::coerce(args[0], VT_BOOL, &b) == S_OK && b.boolVal != 0;
        } else {
            *result = variant::boolean(separate_colour_);
        }
        return S_OK;
    case PRINT_GET_MONOCHROME_LAYOUT:
    case PRINT_GET_COLOUR_LAYOUT:
        // The answer is true even when no printer fits; the caller sees that from the blank texts.
        answer_layout(args, count, id == PRINT_GET_COLOUR_LAYOUT);
        *result = variant::boolean(true);
        return S_OK;
    case PRINT_REFRESH_PRINTERS:
        refresh_printers();
        return S_OK;
    // A failed job shows in the returned boolean, while the call itself still succeeds.
    case PRINT_PRINT: *result = variant::boolean(print()); return S_OK;
    default:
        norva_log_error() << name << ": no member " << static_cast<long>(id) << norva_log_eol;
        return DISP_E_MEMBERNOTFOUND;
    }
}

// The two sources deliver differently. Layout documents carry a cut and turn for each image, so
// those are rendered here straight into pictures_ and out stays empty. References only fill out,
// and print() renders them whole. The modality is that of the last image matched.
void print_component::gather_images(std::vector<image_tree_ref>& out, std::string& modality, bool& colour) {
    static const char name[] = "print_component::gather_images";
    std::vector<study_tree_ref> studies;
    if (source_) source_(studies);
    // Visits the images of each study series by series, scouts before the others. It cannot be
    // stopped early, so callers pass over what they no longer need.
    auto each_image = [&studies](const std::function<void(const study_tree_ref&, const series_tree_ref&,
                                                          const image_tree_ref&)>& take) {
        for (const study_tree_ref& study : studies) {
            if (!study) continue;
            series_tree_ref series;
            if (study->get_first_series(series) != 0) continue;
            while (series) {
                series_image_list images, scouts;
                series->gather_all_scout_images(scouts);
                series->gather_all_images(images);
                for (const image_tree_ref& i : scouts) take(study, series, i);
                for (const image_tree_ref& i : images) take(study, series, i);
                series_tree_ref next;
                if (study->get_next_series(series, next) != 0) break;
                series = next;
            }
        }
    };
    if (strcasecmp(source_word_.c_str(), "XML") == 0) {
        for (const std::string& document : documents_) {
            std::vector<print_layout_entry> entries;
            // An unreadable document is left out and the rest of the job goes on.
            if (print_layout_read(document, entries) != 0) continue;
            for (const print_layout_entry& e : entries) {
                image_tree_ref found;
                each_image([&](const study_tree_ref& study, const series_tree_ref&, const image_tree_ref& i) {
                    // Once an image is found the rest of the walk does nothing, so the first match
                    // in walk order stays.
                    if (found) return;
                    if (e.sop_instance_uid == i->get_image_sop_instance_uid() && i->get_frame_number() <= e.frame_number) {
                        found = i;
                        modality = study->get_modality();
                    }
                });
                if (!found) {
                    norva_log_error() << name << ": the station holds no image " << e.sop_instance_uid
                                      << norva_log_eol;
                    continue;
                }
                print_picture p;
                if (print_render_entry(found, e, p) != 0) continue;
                // The grey interpretations, MONOCHROME1 and MONOCHROME2, share this beginning;
                // others, such as RGB, count as colour. One colour image makes the whole job a
                // colour job.
                colour |= std::strncmp(found->get_image_photometric_interpretation(), "MONO", 4) != 0;
                pictures_.push_back(std::move(p));
            }
        }
        return;
    }
    // Saved settings: archive references of objects, series or studies.
    for (const auto& object : objects_) {
        // The whole walk runs again for each reference, so an image covered by two references is
        // printed twice.
        each_image([&](const study_tree_ref& study, const series_tree_ref& series, const image_tree_ref& i) {
            // A source word other than OBJECT or SERIES is matched against the study reference.
            const bool match = strcasecmp(source_word_.c_str(), "OBJECT") == 0   ? i->get_image_object_ref() == object.first
                               : strcasecmp(source_word_.c_str(), "SERIES") == 0 ? series->get_series_ref() == object.first
                                                                                  : study->get_study_ref() == object.first;
            // Localizer images are left out here, although the walk visits them; a layout document
            // can still name one.
            if (match && i->get_localizer() == 0) {
                out.push_back(i);
                modality = study->get_modality();
            }
        });
    }
}

// Gathers and renders, chooses the printer, asks the user in ADVANCED mode, then writes the PDF
// and its record. Each failure resets the job before returning false, so the next job does not
// inherit its objects.
bool print_component::print() {
    static const char name[] = "print_component::Print";
    // Must come before gather_images, which appends to this list for layout documents.
    pictures_.clear();
    std::vector<image_tree_ref> images;
    std::string modality;
    bool colour = false;
    gather_images(images, modality, colour);
    // Has work only for jobs by reference. An image that cannot be rendered is dropped and the
    // others are printed.
    for (const image_tree_ref& image : images) {
        print_layout_entry whole;
        whole.sop_instance_uid = image->get_image_sop_instance_uid();
        print_picture p;
        if (print_render_entry(image, whole, p) != 0) continue;
        colour |= std::strncmp(image->get_image_photometric_interpretation(), "MONO", 4) != 0;
        pictures_.push_back(std::move(p));
    }
    const std::string job = source_word_ + " " + job_kind_;
    if (pictures_.empty()) {
        norva_log_error() << name << ": nothing of the job (" << job << ") could be drawn" << norva_log_eol;
        reset_job();
        return false;
    }
    // A colour printer is sought only when colour is kept separate; otherwise colour images go to
    // a monochrome row too.
    const print_printer_row* chosen = print_choose_printer(printers_, modality.c_str(), colour && separate_colour_);
    if (!chosen) {
        norva_log_error() << name << ": no printer for the job's " << modality << " images" << norva_log_eol;
        reset_job();
        pictures_.clear();
        return false;
    }
    // A copy, so that the user's choices hold for this job alone and printers_ stays as read.
    // Since row points at the copy, later changes to job_row are seen through it.
    print_printer_row job_row = *chosen;
    const print_printer_row* row = &job_row;
    // Printer properties: the user picks the printer and the layout first.
    if (strcasecmp(mode_.c_str(), "ADVANCED") == 0) {
        std::vector<std::string> names;
        // A printer has a row for each modality and colour it serves, but is offered once.
        for (const print_printer_row& r : printers_)
            if (std::find(names.begin(), names.end(), r.printer) == names.end()) names.push_back(r.printer);
        print_settings_dialog settings(names, row->printer, std::to_string(row->columns) + " x " +
                                                                std::to_string(row->rows));
        if (settings.DoModal() != IDOK) {
            norva_log_info() << name << ": the job's settings were cancelled; nothing printed" << norva_log_eol;
            reset_job();
            pictures_.clear();
            return false;
        }
        for (const print_printer_row& r : printers_)
            if (r.printer == settings.printer && r.colour == row->colour &&
                (strcasecmp(r.modality.c_str(), modality.c_str()) == 0 || r.modality == "DEFAULT"))
                job_row = r;
        // Written straight into the job's row; an unreadable text leaves the numbers already
        // there.
        if (!print_parse_layout(settings.layout, job_row.columns, job_row.rows))
            norva_log_error() << name << ": the layout \"" << settings.layout << "\" is no \"columns x rows\"; "
                              << job_row.columns << " x " << job_row.rows << " stays" << norva_log_eol;
    }
    const std::string folder = port::map_path(row->folder.c_str());
    // Missing folders are made for the owner only, as the files hold patient images.
    if (folder.empty() || port::make_local_folders(folder, 0700) != 0) {
        norva_log_error() << name << ": the printer " << row->printer << " has no folder it may write to"
                          << norva_log_eol;
        reset_job();
        pictures_.clear();
        return false;
    }
    char stem[64];
    // The process number and a running count name the job, and the PDF and its record share the
    // stem so that they can be paired, as in print_4711_2.pdf and print_4711_2.xml.
    std::snprintf(stem, sizeof stem, "/print_%d_%d", static_cast<int>(::getpid()), ++jobs_);
    const std::string pdf = folder + stem + ".pdf";
    std::vector<print_placement> placements;
    if (print_write_pdf(pdf, row->columns, row->rows, pictures_, &placements) != 0) {
        reset_job();
        pictures_.clear();
        return false;
    }
    std::string xml = "<JOB source=\"";
    norva_string_class escaped;
    print_xml_append_escaped(escaped, source_word_.c_str());
    xml += escaped.text();
    xml += "\">";
    // The documents are XML already and go in as they came; only the source word, an attribute
    // value, is escaped. A job by reference leaves the element empty.
    for (const std::string& d : documents_) xml += d;
    xml += "</JOB>\n";
    // The PDF is already in place, so a record that cannot be written is logged and does not fail
    // the job.
    write_file_whole(name, folder + stem + ".xml", xml);
    // Set only after a successful write, so after a failed job these still describe the last good
    // one.
    last_pdf_ = pdf;
    last_placements_ = placements;
    norva_log_info() << name << ": " << pictures_.size() << " images (" << job << ") on " << row->columns << " x "
                     << row->rows << " to " << pdf << norva_log_eol;
    for (const print_placement& p : placements)
        norva_log_info() << name << ": page " << p.page << " cell at " << p.x << ", " << p.y << " scale " << p.scale
                         << " of " << p.width << " x " << p.height << norva_log_eol;
    reset_job();
    pictures_.clear();
    return true;
}

// Registers a factory that makes a new component at each request, bound to the studies of the
// running image controller.
void register_print_component() {
    port::com::register_factory(port::components::print_progid, port::components::print_clsid, []() {
        auto source = [](std::vector<study_tree_ref>& out) {
            // The controller is asked at each gathering, not at registration, so a job sees the
            // patients open at that moment. With no controller or no patient the list stays empty
            // and the job finds nothing to draw.
            image_controller_class* controller = the_image_controller();
            patient_tree_ref patient;
            if (!controller || controller->get_first_patient(patient) != 0) return;
            auto* top = dynamic_cast<topnode_tree_class*>(controller->get_image_hierarchy().get());
            while (patient) {
                std::vector<study_tree_ref> studies;
                patient->gather_all_studies(studies);
                out.insert(out.end(), studies.begin(), studies.end());
                patient_tree_ref next;
                // Going on to the next patient needs the top node; without it only the first
                // patient's studies are offered.
                if (!top || top->get_next_patient(patient, next) != 0) break;
                patient = next;
            }
        };
        return port::com::ref<port::com::dispatch>(new print_component(source, [] { return controller_database(); }));
    });
}
