/*
 * Runs a page of cells as a windowed control: images are dropped in, shown, removed and printed to
 * a PDF. A drop passes from the drag calls through cell_at to drop_on_cell, which checks the text
 * and converts the picture before changing the cell, then fires events to the host. The window
 * procedure routes mouse, key and button messages into the same methods a caller can use directly.
 * Everything rests on cells_ holding columns_ x rows_ entries in row order, which refresh_layout
 * keeps true when the printer's layout changes.
 */
#include "reports/export/template_chooser_component.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "base/norva_log.h"
#include "display/controller/image_controller.h"
#include "port/com/variant.h"
#include "port/components/components.h"
#include "port/core/file_modes.h"
#include "port/core/paths.h"
#include "port/gdi/gdi.h"
#include "port/ole/clipboard.h"
#include "port/ui/ui.h"
#include "reports/export/print_layout_xml.h"

using namespace port::win;
using port::com::variant;

namespace {

constexpr const char* k_window_class = "norva_template_chooser";
// Height kept free above the cells for the buttons. cell_rect and layout_buttons both work from
// it, so cells and buttons move together when it changes.
constexpr int32_t k_button_strip = 30;
enum : int { ID_PRINT = 1, ID_CLOSE = 2 };

int32_t le32(const uint8_t* p) {
    // Built byte by byte, so the block needs no alignment. Each byte is widened to unsigned first,
    // since shifting a high byte by 24 in a signed int could overflow.
    return static_cast<int32_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24);
}
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

}  // namespace

int chooser_picture_from_dib(const char* name, const uint8_t* bytes, size_t size, print_picture& out) {
    const char* why = nullptr;
    // This check must come first: the header, palette and row reads below do no bounds checks of
    // their own.
    if (!bytes || !port::dib_block_fits(bytes, size, &why)) {
        norva_log_error() << name << ": the dropped picture is not a bitmap that fits its block ("
                          << (why ? why : "none") << ")" << norva_log_eol;
        return -1;
    }
    const uint32_t header = static_cast<uint32_t>(le32(bytes));
    const int32_t width = le32(bytes + 4), stored_height = le32(bytes + 8);
    const uint16_t bits = le16(bytes + 14);
    const uint32_t compression = static_cast<uint32_t>(le32(bytes + 16));
    uint32_t colours = static_cast<uint32_t>(le32(bytes + 32));
    if ((bits != 8 && bits != 24 && bits != 32) || (compression != 0 && !(bits == 32 && compression == 3))) {
        norva_log_error() << name << ": a dropped picture of " << bits << " bits (compression " << compression
                          << ") is not taken" << norva_log_eol;
        return -1;
    }
    // A colour count of zero in an 8-bit DIB means the full table of 256, and the table's size has
    // to be known to find the first row.
    if (bits == 8 && colours == 0) colours = 256;
    // What lies between header and rows: four bytes for each palette colour, or the three 4-byte
    // masks that follow a 40-byte header under compression 3. Longer headers carry the masks
    // inside themselves, so nothing is added for them.
    const size_t table = bits == 8 ? size_t{colours} * 4 : (compression == 3 && header == 40 ? 12 : 0);
    // DIB rows are padded to four bytes. A 24-bit row 5 pixels wide has 15 bytes and takes up 16.
    const size_t stride = (static_cast<size_t>(width) * bits / 8 + 3) & ~size_t{3};
    const int32_t height = stored_height < 0 ? -stored_height : stored_height;
    const uint8_t* palette = bytes + header;
    const uint8_t* rows = bytes + header + table;
    print_picture p;
    p.width = width;
    p.height = height;
    p.pixels.resize(static_cast<size_t>(width) * height);
    // An index past the table takes its last colour.
    uint32_t table_colours[256] = {};
    if (bits == 8)
        for (uint32_t i = 0; i < 256; ++i) {
            const uint8_t* c = palette + 4 * size_t{std::min<uint32_t>(i, colours - 1)};
            table_colours[i] = uint32_t{c[2]} << 16 | uint32_t{c[1]} << 8 | c[0];
        }
    for (int32_t y = 0; y < height; ++y) {
        // A positive stored height means the bottom row comes first, so for 100 rows the picture's
        // row 0 is read from stored row 99. A negative height is already top-down. The result is
        // top-down either way, which paint relies on.
        const uint8_t* row = rows + stride * static_cast<size_t>(stored_height < 0 ? y : height - 1 - y);
        uint32_t* to = &p.pixels[static_cast<size_t>(y) * width];
        if (bits == 8) {
            for (int32_t x = 0; x < width; ++x) to[x] = table_colours[row[x]];
            continue;
        }
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t* c = row + static_cast<size_t>(x) * (bits / 8);
            to[x] = uint32_t{c[2]} << 16 | uint32_t{c[1]} << 8 | c[0];
        }
    }
    // The caller's picture is replaced only here, so a refused block leaves it as it was.
    out = std::move(p);
    return 0;
}

template_chooser_component::template_chooser_component(std::function<norva_database_class*()> database)
    : database_(std::move(database)) {
    // paint indexes cells_ by columns_ x rows_ without a check, so the vector must have its full
    // size from the start.
    cells_.resize(static_cast<size_t>(columns_ * rows_));
}

template_chooser_component::~template_chooser_component() {
    // Drops are revoked before the window goes. Clearing the user data next makes proc see no
    // object for the messages DestroyWindow sends, so none of them reaches a control that is being
    // destroyed.
    port::revoke_drop_target(this);
    if (window_ && IsWindow(window_)) {
        SetWindowLongPtr(window_, GWLP_USERDATA, 0);
        DestroyWindow(window_);
    }
}

void template_chooser_component::refresh_layout() {
    std::vector<print_printer_row> rows;
    int32_t columns = 2, down = 2;
    // Without a database, a readable printer list or a matching printer, the 2 x 2 set above
    // stands. The chosen row points into rows, so that vector has to outlive its use.
    if (database_ && print_read_printers(database_(), rows) == 0)
        if (const print_printer_row* row = print_choose_printer(rows, "DEFAULT", false)) {
            columns = row->columns;
            down = row->rows;
        }
    if (columns == columns_ && down == rows_) return;
    // Images on cells the new layout lacks leave the page as if removed.
    const size_t keep = static_cast<size_t>(columns * down);
    // The events go out before the resize, because the UID strings they point to live in the cells
    // that the resize destroys.
    for (size_t i = keep; i < cells_.size(); ++i)
        if (!cells_[i].uid.empty()) fire_event(CHOOSER_EVENT_IMAGE_REMOVED, &cells_[i].uid);
    columns_ = columns;
    rows_ = down;
    cells_.resize(keep);
    if (window_) InvalidateRect(window_, nullptr, TRUE);
}

void template_chooser_component::fire_event(DISPID id, const std::string* uid) {
    // A handler may let the host, and with it this control, go.
    port::com::ref<dispatch> keep(this);
    // A null uid fires the event without arguments, as for resize, close and drop success.
    if (uid) {
        variant arg = variant::text(*uid);
        fire(id, &arg, 1);
    } else {
        fire(id, nullptr, 0);
    }
}

int template_chooser_component::drop_on_cell(int32_t index, const uint8_t* text, size_t text_size,
                                             const uint8_t* dib, size_t dib_size) {
    static const char name[] = "template_chooser::drop_on_cell";
    if (index < 0 || static_cast<size_t>(index) >= cells_.size()) {
        norva_log_error() << name << ": no cell " << index << " on the page" << norva_log_eol;
        return -1;
    }
    std::vector<print_layout_entry> entries;
    // The text block may run on past its terminator or have none, so the length is the first zero
    // byte or the block's size, whichever comes first.
    const std::string element = text ? std::string(reinterpret_cast<const char*>(text), strnlen(reinterpret_cast<const char*>(text), text_size)) : std::string();
    // The element must describe exactly one image, because the cell takes its UID from the single
    // entry.
    if (element.empty() || print_layout_read(element, entries) != 0 || entries.size() != 1) {
        norva_log_error() << name << ": the dropped text is not one image element" << norva_log_eol;
        return -1;
    }
    print_picture picture;
    // This is the last check that can refuse the drop. Until it passes the cell is untouched, so a
    // failed drop leaves the earlier image, the selection and the host's view as they were.
    if (chooser_picture_from_dib(name, dib, dib_size, picture) != 0) return -1;
    cell& c = cells_[static_cast<size_t>(index)];
    const std::string before = c.uid;
    c.uid = entries.front().sop_instance_uid;
    c.element = element;
    c.picture = std::move(picture);
    selected_ = index;
    norva_log_info() << name << ": image " << c.uid << " in cell " << index << " (" << c.picture.width << " x "
                     << c.picture.height << ")" << norva_log_eol;
    if (window_) InvalidateRect(window_, nullptr, TRUE);
    // A copy, because a handler may refresh the layout or empty the cell, and c may then refer to
    // nothing.
    const std::string uid = c.uid;
    // Replacing image A with B reports A removed and then B added. Dropping A on itself reports no
    // removal, but still fires added and drop success.
    if (!before.empty() && before != uid) fire_event(CHOOSER_EVENT_IMAGE_REMOVED, &before);
    fire_event(CHOOSER_EVENT_IMAGE_ADDED, &uid);
    fire_event(CHOOSER_EVENT_DROP_SUCCESS, nullptr);
    return 0;
}

int template_chooser_component::remove_from_cell(int32_t index) {
    static const char name[] = "template_chooser::remove_from_cell";
    // The mouse and Delete handlers pass on whatever index they have, including -1 for no cell,
    // and rely on this check to refuse it.
    if (index < 0 || static_cast<size_t>(index) >= cells_.size() || cells_[static_cast<size_t>(index)].uid.empty()) {
        norva_log_error() << name << ": no image in cell " << index << norva_log_eol;
        return -1;
    }
    cell& c = cells_[static_cast<size_t>(index)];
    // Copied before the cell is cleared, since the log line and the event still need it.
    const std::string uid = c.uid;
    c = cell();
    norva_log_info() << name << ": image " << uid << " left cell " << index << norva_log_eol;
    if (window_) InvalidateRect(window_, nullptr, TRUE);
    fire_event(CHOOSER_EVENT_IMAGE_REMOVED, &uid);
    return 0;
}

// Empty cells leave no gap in the list: A, empty, B gives "A~B". An image placed in two cells is
// listed twice.
std::string template_chooser_component::page_uids() const {
    std::string out;
    bool first = true;
    for (const cell& c : cells_) {
        if (c.uid.empty()) continue;
        if (!first) out += '~';
        out += c.uid;
        first = false;
    }
    return out;
}

const std::string& template_chooser_component::cell_uid(int32_t index) const {
    // A static empty string, so that an index off the page still returns a reference that stays
    // valid. For a real cell the reference points into cells_ and lasts no longer than that entry.
    static const std::string none;
    return index < 0 || static_cast<size_t>(index) >= cells_.size() ? none : cells_[static_cast<size_t>(index)].uid;
}

// Null for an unknown or empty cell. Otherwise the pointer leads into cells_, so it must not be
// kept across a layout change.
const print_picture* template_chooser_component::cell_picture(int32_t index) const {
    if (index < 0 || static_cast<size_t>(index) >= cells_.size() || cells_[static_cast<size_t>(index)].uid.empty())
        return nullptr;
    return &cells_[static_cast<size_t>(index)].picture;
}

int template_chooser_component::print_page() {
    static const char name[] = "template_chooser::print_page";
    // Gathers the filled cells to refuse an empty page and to give the count in the log. The
    // writer gets the separate page vector, which has an entry for every cell.
    std::vector<print_picture> pictures;
    for (const cell& c : cells_)
        if (!c.uid.empty()) pictures.push_back(c.picture);
    if (pictures.empty()) {
        norva_log_error() << name << ": the page holds no image" << norva_log_eol;
        return -1;
    }
    std::vector<print_printer_row> rows;
    const print_printer_row* row = nullptr;
    if (database_ && print_read_printers(database_(), rows) == 0) row = print_choose_printer(rows, "DEFAULT", false);
    const std::string folder = row ? port::map_path(row->folder.c_str()) : std::string();
    // An empty folder name covers a missing database, a failed printer read and no matching
    // printer alike. The folder is created if needed, open to its owner alone.
    if (folder.empty() || port::make_local_folders(folder, 0700) != 0) {
        norva_log_error() << name << ": no printer folder to write the page to" << norva_log_eol;
        return -1;
    }
    // Empty cells stay empty on paper: their places are kept.
    std::vector<print_picture> page;
    for (const cell& c : cells_) page.push_back(c.uid.empty() ? print_picture() : c.picture);
    char stem[64];
    // Process id and a running count keep names apart between processes and between pages of one
    // control, as in page_1234_1.pdf and then page_1234_2.pdf. The count goes up even when the
    // write then fails.
    std::snprintf(stem, sizeof stem, "/page_%d_%d.pdf", static_cast<int>(::getpid()), ++pages_);
    std::vector<print_placement> placements;
    if (print_write_pdf(folder + stem, columns_, rows_, page, &placements) != 0) return -1;
    // Set after a successful write, so last_pdf and last_placements keep describing the last page
    // that was really written.
    last_pdf_ = folder + stem;
    last_placements_ = placements;
    norva_log_info() << name << ": page of " << pictures.size() << " images on " << columns_ << " x " << rows_
                     << " to " << last_pdf_ << norva_log_eol;
    for (const print_placement& p : placements)
        norva_log_info() << name << ": cell at " << p.x << ", " << p.y << " scale " << p.scale << " of " << p.width
                         << " x " << p.height << norva_log_eol;
    return 0;
}

HRESULT template_chooser_component::on_invoke(DISPID id, WORD kind, variant* args, size_t count, variant* result,
                                              EXCEPINFO* ex) {
    static const char name[] = "template_chooser::on_invoke";
    // Plain properties are tables of id and member, so a new one needs a row here and not a case
    // of its own. Ids found in neither table go on to the switch.
    struct number {
        DISPID id;
        int32_t* value;
    } numbers[] = {{CHOOSER_MONITOR_NUMBER, &monitor_}, {CHOOSER_MONITORS_DOWN, &down_},
                   {CHOOSER_MONITORS_ACROSS, &across_}, {CHOOSER_FONT_SIZE, &font_size_},
                   {CHOOSER_CONNECTION, &connection_},   {CHOOSER_AE_REF, &ae_ref_},
                   {CHOOSER_LOG_LEVEL, &log_level_}};
    struct text {
        DISPID id;
        std::string* value;
    } texts[] = {{CHOOSER_MONITOR_SIZE, &monitor_size_}, {CHOOSER_FONT_NAME, &font_name_},
                 {CHOOSER_LANGUAGE, &language_},         {CHOOSER_USER, &user_},
                 {CHOOSER_LOG_FILE, &log_file_}};
    for (const number& n : numbers) {
        if (n.id != id) continue;
        if (kind & DISPATCH_PROPERTYPUT) {
            variant v;
            if (count != 1) return DISP_E_BADPARAMCOUNT;
            // Converted into a temporary first, so a value that cannot become a number leaves the
            // property unchanged.
            const HRESULT hr = port::com::coerce(args[0], VT_I4, &v);
            if (FAILED(hr)) return hr;
            *n.value = v.lVal;
            return S_OK;
        }
        if (result) *result = variant::i4(*n.value);
        return S_OK;
    }
    for (const text& t : texts) {
        if (t.id != id) continue;
        if (kind & DISPATCH_PROPERTYPUT) {
            variant v;
            if (count != 1) return DISP_E_BADPARAMCOUNT;
            const HRESULT hr = port::com::coerce(args[0], VT_BSTR, &v);
            if (FAILED(hr)) return hr;
            *t.value = port::com::utf8_of(v.bstrVal);
            return S_OK;
        }
        if (result) *result = variant::text(*t.value);
        return S_OK;
    }
    switch (id) {
    case CHOOSER_PAGE_UIDS:
        if (result) *result = variant::text(page_uids());
        return S_OK;
    // Carries no user itself. It logs the stored user_, so the host has to put CHOOSER_USER before
    // calling it.
    case CHOOSER_USER_CHANGED:
        norva_log_info() << name << ": the page is now composed for " << user_ << norva_log_eol;
        return S_OK;
    case CHOOSER_REFRESH:
        refresh_layout();
        return S_OK;
    case CHOOSER_ADD_TEXT_TYPE: {
        if (count != 3) return DISP_E_BADPARAMCOUNT;
        // All three arguments are converted before anything is stored, so a bad one adds no
        // partial entry. Entries are appended in call order, and repeats are kept.
        variant cls, attribute, index;
        if (FAILED(port::com::coerce(args[0], VT_BSTR, &cls)) ||
            FAILED(port::com::coerce(args[1], VT_BSTR, &attribute)) ||
            FAILED(port::com::coerce(args[2], VT_I4, &index)))
            return port::com::fail(ex, "a text type is a class, a name and a message number", DISP_E_TYPEMISMATCH);
        text_types_.push_back({port::com::utf8_of(cls.bstrVal), port::com::utf8_of(attribute.bstrVal), index.lVal});
        return S_OK;
    }
    default:
        return DISP_E_MEMBERNOTFOUND;
    }
}

int32_t template_chooser_component::cell_at(int32_t x, int32_t y) const {
    for (int32_t i = 0; i < columns_ * rows_; ++i) {
        const RECT r = cell_rect(i);
        // Right and bottom edges are exclusive. A point in the button strip or in the margin
        // between two cells belongs to no cell and gives -1.
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return i;
    }
    return -1;
}

RECT template_chooser_component::cell_rect(int32_t index) const {
    // Without a window the page counts as 400 x 400, so cells can still be located.
    RECT client{0, 0, 400, 400};
    if (window_) GetClientRect(window_, &client);
    const int32_t width = client.right, height = std::max<int32_t>(0, client.bottom - k_button_strip);
    // Whole-pixel division, so a remainder stays blank at the right and bottom. For 400 x 400 and
    // 2 x 2, cells are 200 wide and (400 - 30) / 2 = 185 high; cell 3 then spans 202 to 398 across
    // and 217 to 398 down, after the 2-pixel margin on each side.
    const int32_t w = width / std::max(columns_, 1), h = height / std::max(rows_, 1);
    const int32_t col = index % columns_, row = index / columns_, top = k_button_strip;
    return RECT{col * w + 2, top + row * h + 2, col * w + w - 2, top + row * h + h - 2};
}

DROPEFFECT template_chooser_component::drag_enter(HWND, port::drag_data& data, DWORD, POINT at) {
    // Offers a copy only when both blocks drop_on_cell needs are present and the pointer is over a
    // cell. drag_over repeats the test as the pointer moves, so the answer changes between cell
    // and margin.
    return data.available(CF_TEXT) && data.available(CF_DIB) && cell_at(at.x, at.y) >= 0 ? DROPEFFECT_COPY
                                                                                          : DROPEFFECT_NONE;
}

DROPEFFECT template_chooser_component::drag_over(HWND h, port::drag_data& data, DWORD keys, POINT at) {
    return drag_enter(h, data, keys, at);
}

BOOL template_chooser_component::drop(HWND, port::drag_data& data, DROPEFFECT, POINT at) {
    std::vector<uint8_t> text, dib;
    auto read = [&data](UINT format, std::vector<uint8_t>& out) {
        // The bytes are copied into our own vector inside the callback, so nothing later depends
        // on the block staying readable.
        const HGLOBAL block = data.copy(format);
        return block && port::global_read(block, [&out](const uint8_t* bytes, size_t size) {
                   out.assign(bytes, bytes + size);
               });
    };
    if (!read(CF_TEXT, text) || !read(CF_DIB, dib)) {
        norva_log_error() << "template_chooser::drop: a drop without text and picture" << norva_log_eol;
        return FALSE;
    }
    // Index -1 for a point outside the cells is left to drop_on_cell, which logs and refuses it.
    return drop_on_cell(cell_at(at.x, at.y), text.data(), text.size(), dib.data(), dib.size()) == 0 ? TRUE : FALSE;
}

HWND template_chooser_component::create_window(HWND parent, const RECT& rect, UINT id) {
    static const char name[] = "template_chooser::create_window";
    static std::once_flag once;
    // The window class is registered once for the process and shared by all choosers.
    std::call_once(once, [] {
        WNDCLASS wc{};
        wc.lpfnWndProc = &template_chooser_component::proc;
        wc.lpszClassName = k_window_class;
        RegisterClass(&wc);
    });
    // Passing this lets proc attach the object at WM_NCCREATE. Messages sent during this call
    // arrive while window_ is still unset, which is why layout_buttons tests it.
    window_ = CreateWindowEx(0, k_window_class, "", WS_CHILD | WS_VISIBLE, rect.left, rect.top,
                             rect.right - rect.left, rect.bottom - rect.top, parent, static_cast<HMENU>(id),
                             HINSTANCE(), this);
    if (!window_) {
        norva_log_error() << name << ": the page window could not be made" << norva_log_eol;
        return HWND();
    }
    // Both buttons start at a token size; layout_buttons gives them their real place. Their ids
    // come back in WM_COMMAND.
    print_button_ = CreateWindowEx(0, "button", "Print", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 0, 0, 10, 10,
                                   window_, static_cast<HMENU>(ID_PRINT), HINSTANCE(), nullptr);
    close_button_ = CreateWindowEx(0, "button", "Close", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 0, 0, 10, 10,
                                   window_, static_cast<HMENU>(ID_CLOSE), HINSTANCE(), nullptr);
    layout_buttons();
    if (!port::register_drop_target(window_, this))
        norva_log_error() << name << ": the page takes no drops" << norva_log_eol;
    // Comes last, when the window exists, so a layout other than 2 x 2 also gets the page
    // repainted.
    refresh_layout();
    return window_;
}

void template_chooser_component::layout_buttons() {
    RECT client{};
    if (!window_ || !GetClientRect(window_, &client)) return;
    // The buttons above the page, where a dialog taller than its screen
    // still shows them.
    const int32_t y = 3, h = k_button_strip - 6;
    // Measured from the right edge: Print ends 90 pixels from it, Close starts at 85 and ends at
    // 5, leaving a 5-pixel gap between them.
    if (print_button_) MoveWindow(print_button_, client.right - 170, y, 80, h, TRUE);
    if (close_button_) MoveWindow(close_button_, client.right - 85, y, 80, h, TRUE);
    RECT r{};
    // Where the page's parts lie, for those who drive it.
    for (int32_t i = 0; i < columns_ * rows_; ++i) {
        r = cell_rect(i);
        POINT a{r.left, r.top};
        ClientToScreen(window_, &a);
        norva_log_debug() << "template_chooser::layout: cell " << i << " at " << a.x << ", " << a.y << " ("
                          << r.right - r.left << " x " << r.bottom - r.top << ")" << norva_log_eol;
    }
    for (HWND b : {print_button_, close_button_})
        if (b && GetWindowRect(b, &r))
            norva_log_debug() << "template_chooser::layout: button " << (b == print_button_ ? "print" : "close")
                              << " at " << r.left << ", " << r.top << " (" << r.right - r.left << " x "
                              << r.bottom - r.top << ")" << norva_log_eol;
}

void template_chooser_component::paint() {
    PAINTSTRUCT ps{};
    HDC dc = BeginPaint(window_, &ps);
    if (!dc) return;
    RECT client{};
    GetClientRect(window_, &client);
    FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    for (int32_t i = 0; i < columns_ * rows_; ++i) {
        const RECT r = cell_rect(i);
        HBRUSH frame = CreateSolidBrush(i == selected_ ? RGB(0, 0, 200) : RGB(128, 128, 128));
        FrameRect(dc, &r, frame);
        DeleteObject(frame);
        const cell& c = cells_[static_cast<size_t>(i)];
        // The frame above is drawn for empty cells too, so the whole grid stays visible as drop
        // targets.
        if (c.uid.empty() || c.picture.width <= 0 || c.picture.height <= 0) continue;
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = c.picture.width;
        // Negative height asks for a top-down bitmap, the row order of print_picture. At 32 bits
        // the rows have no padding, so one memcpy fills it.
        info.bmiHeader.biHeight = -c.picture.height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, HANDLE(), 0);
        if (!bitmap || !bits) continue;
        std::memcpy(bits, c.picture.pixels.data(), c.picture.pixels.size() * 4);
        HDC source = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(source, bitmap);
        // Fitted into the cell inside its frame, keeping the aspect.
        const int32_t w = r.right - r.left - 2, h = r.bottom - r.top - 2;
        // The smaller ratio wins so that both sides fit. A 512 x 512 picture in a 194 x 179 space
        // is scaled by 179 / 512 to 179 x 179, then shifted right by (194 - 179) / 2 = 7 to centre
        // it.
        const double scale = std::min(double(w) / c.picture.width, double(h) / c.picture.height);
        const int32_t dw = static_cast<int32_t>(c.picture.width * scale), dh = static_cast<int32_t>(c.picture.height * scale);
        SetStretchBltMode(dc, COLORONCOLOR);
        StretchBlt(dc, r.left + 1 + (w - dw) / 2, r.top + 1 + (h - dh) / 2, dw, dh, source, 0, 0, c.picture.width,
                   c.picture.height, SRCCOPY);
        // The bitmap has to be deselected before it is deleted, as GDI does not delete one still
        // selected into a device context.
        SelectObject(source, old);
        DeleteDC(source);
        DeleteObject(bitmap);
    }
    EndPaint(window_, &ps);
}

LRESULT template_chooser_component::proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    // Null until WM_NCCREATE has stored the object, and again once the destructor has cleared it,
    // so each case tests it before use.
    auto* self = reinterpret_cast<template_chooser_component*>(GetWindowLongPtr(h, GWLP_USERDATA));
    // Sign-extended from 16 bits, because client coordinates turn negative left of or above the
    // window.
    const int32_t x = static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(l)));
    const int32_t y = static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(l)));
    switch (m) {
    case WM_NCCREATE:
        SetWindowLongPtr(h, GWLP_USERDATA,
                         reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCT*>(l)->lpCreateParams));
        break;
    case WM_PAINT:
        if (self) {
            self->paint();
            return 0;
        }
        break;
    case WM_SIZE:
        if (self) {
            self->layout_buttons();
            InvalidateRect(h, nullptr, TRUE);
            // Fired last, since a handler may release the control; self is not touched afterwards.
            self->fire_event(CHOOSER_EVENT_RESIZE, nullptr);
        }
        return 0;
    case WM_LBUTTONDOWN:
        if (self) {
            // A click outside the cells clears the selection with -1. Taking the focus is what
            // brings later key presses, and so Delete, to this window.
            self->selected_ = self->cell_at(x, y);
            SetFocus(h);
            InvalidateRect(h, nullptr, TRUE);
        }
        return 0;
    case WM_RBUTTONUP:
        if (self) self->remove_from_cell(self->cell_at(x, y));
        return 0;
    case WM_KEYDOWN:
        if (self && w == VK_DELETE) self->remove_from_cell(self->selected_);
        return 0;
    case WM_COMMAND:
        if (!self) break;
        if (LOWORD(w) == ID_PRINT) self->print_page();
        if (LOWORD(w) == ID_CLOSE) self->fire_event(CHOOSER_EVENT_CLOSE, nullptr);
        return 0;
    case WM_NCDESTROY:
        if (self) {
            // The window may be destroyed by its parent before the control goes. Clearing the
            // handles then keeps the destructor and later repaints from using a dead window.
            port::revoke_drop_target(self);
            self->window_ = self->print_button_ = self->close_button_ = HWND();
        }
        break;
    default:
        break;
    }
    return DefWindowProc(h, m, w, l);
}

void register_template_chooser_component() {
    port::com::register_factory(port::components::template_chooser_progid, port::components::template_chooser_clsid,
                                []() {
                                    // The control gets a function and not the database itself, so
                                    // the controller is asked again at each layout refresh and
                                    // print.
                                    return port::com::ref<port::com::dispatch>(
                                        new template_chooser_component([] { return controller_database(); }));
                                });
}
