// litehtml's document container over port/gdi.
#include "port/components/html_view.h"

#include <litehtml/litehtml.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "port/core/port_log.h"
#include "port/res/bundle.h"

extern "C" {
#include <jpeglib.h>
}

namespace port {
namespace components {

using namespace win;

namespace {

// The station's own defaults for the elements a page uses: blocks, tables,
// lists, headings, links; pictures inline.
const char master_css[] = R"css(
html, address, blockquote, body, dd, div, dl, dt, fieldset, form, frame, frameset, h1, h2, h3, h4, h5, h6,
noframes, ol, p, ul, center, dir, hr, menu, pre, header, footer, section, article, nav, aside, main,
figure, figcaption, li { display: block; }
head, script, style, title, meta, link, base, noscript, template { display: none; }
body { margin: 8px; }
li { display: list-item; }
table { display: table; border-collapse: separate; border-spacing: 2px; }
thead { display: table-header-group; vertical-align: middle; }
tbody { display: table-row-group; vertical-align: middle; }
tfoot { display: table-footer-group; vertical-align: middle; }
tr { display: table-row; vertical-align: inherit; }
td, th { display: table-cell; vertical-align: inherit; padding: 1px; }
th { font-weight: bold; text-align: center; }
caption { display: table-caption; text-align: center; }
col { display: table-column; }
colgroup { display: table-column-group; }
table[border] td, table[border] th { border: 1px solid gray; }
table[border] { border: 1px outset gray; }
h1 { font-size: 2em; margin: .67em 0; font-weight: bold; }
h2 { font-size: 1.5em; margin: .75em 0; font-weight: bold; }
h3 { font-size: 1.17em; margin: .83em 0; font-weight: bold; }
h4, p, blockquote, ul, ol, dl, menu, dir { margin: 1.12em 0; }
h4 { font-weight: bold; }
h5 { font-size: .83em; margin: 1.5em 0; font-weight: bold; }
h6 { font-size: .75em; margin: 1.67em 0; font-weight: bold; }
b, strong { font-weight: bold; }
i, em, cite, var, address { font-style: italic; }
pre, tt, code, kbd, samp { font-family: monospace; }
pre { white-space: pre; }
big { font-size: 1.17em; }
small, sub, sup { font-size: .83em; }
sub { vertical-align: sub; }
sup { vertical-align: super; }
s, strike, del { text-decoration: line-through; }
u, ins { text-decoration: underline; }
ol, ul, dir, menu, dd { margin-left: 40px; }
ol { list-style-type: decimal; }
ul { list-style-type: disc; }
ol ul, ul ol, ul ul, ol ol { margin-top: 0; margin-bottom: 0; }
center { text-align: center; }
hr { border: 1px inset gray; margin: .5em auto; }
a:link, a:visited { color: #0000ee; text-decoration: underline; cursor: pointer; }
img { display: inline-block; }
br { display: block; }
)css";

// A decoded picture, composed over white: the page has no transparency.
struct picture {
    int w = 0, h = 0;
    std::vector<uint32_t> pixels;  // 0x00RRGGBB, rows top first
    HBITMAP bitmap = HBITMAP();
};

struct jpeg_failure {
    jpeg_error_mgr mgr;
    std::jmp_buf back;
};

void jpeg_failed(j_common_ptr c) { std::longjmp(reinterpret_cast<jpeg_failure*>(c->err)->back, 1); }
void jpeg_quiet(j_common_ptr, int) {}

// The largest picture taken, either way: a page is no place for more.
constexpr int max_picture_side = 8192;

bool jpeg_decode(const std::string& bytes, picture* out) {
    jpeg_decompress_struct d;
    jpeg_failure failure;
    d.err = jpeg_std_error(&failure.mgr);
    failure.mgr.error_exit = jpeg_failed;
    failure.mgr.emit_message = jpeg_quiet;
    if (setjmp(failure.back)) {
        jpeg_destroy_decompress(&d);
        return false;
    }
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
    if (jpeg_read_header(&d, TRUE) != JPEG_HEADER_OK || d.image_width > max_picture_side ||
        d.image_height > max_picture_side) {
        jpeg_destroy_decompress(&d);
        return false;
    }
    d.out_color_space = JCS_RGB;
    jpeg_start_decompress(&d);
    out->w = static_cast<int>(d.output_width);
    out->h = static_cast<int>(d.output_height);
    out->pixels.assign(static_cast<size_t>(out->w) * out->h, 0);
    std::vector<unsigned char> row(static_cast<size_t>(out->w) * 3);
    while (d.output_scanline < d.output_height) {
        const int y = static_cast<int>(d.output_scanline);
        unsigned char* p = row.data();
        jpeg_read_scanlines(&d, &p, 1);
        for (int x = 0; x < out->w; ++x)
            out->pixels[static_cast<size_t>(y) * out->w + x] =
                (uint32_t{row[3 * x]} << 16) | (uint32_t{row[3 * x + 1]} << 8) | row[3 * x + 2];
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return true;
}

bool png_decode(const std::string& bytes, picture* out) {
    std::string why;
    std::vector<uint32_t> argb;
    if (!res::png_decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &out->w, &out->h, &argb, &why))
        return false;
    out->pixels.resize(argb.size());
    for (size_t i = 0; i < argb.size(); ++i) {
        const uint32_t a = argb[i] >> 24;
        uint32_t v = 0;
        for (int shift : {16, 8, 0}) {
            const uint32_t c = (argb[i] >> shift) & 0xFF;
            v |= ((c * a + 255 * (255 - a) + 127) / 255) << shift;
        }
        out->pixels[i] = v;
    }
    return true;
}

struct font {
    HFONT handle;
    bool underline, strike;
    int ascent, height;
};

COLORREF colour(const litehtml::web_color& c) { return RGB(c.red, c.green, c.blue); }

bool is_void(const std::string& tag) {
    static const std::set<std::string> v = {"area", "base", "br",   "col",   "embed",  "hr",    "img",
                                            "input", "link", "meta", "param", "source", "track", "wbr"};
    return v.count(tag) != 0;
}

}  // namespace

int html_nesting(const std::string& html, int limit) {
    int depth = 0, deepest = 0;
    size_t at = 0;
    while ((at = html.find('<', at)) != std::string::npos && deepest <= limit) {
        if (html.compare(at, 4, "<!--") == 0) {
            size_t end = html.find("-->", at + 4);
            at = end == std::string::npos ? html.size() : end + 3;
            continue;
        }
        const size_t end = html.find('>', at);
        if (end == std::string::npos) break;
        size_t i = at + 1;
        const bool closing = i < end && html[i] == '/';
        if (closing) ++i;
        std::string tag;
        while (i < end && std::isalnum(static_cast<unsigned char>(html[i])))
            tag += static_cast<char>(std::tolower(static_cast<unsigned char>(html[i++])));
        if (tag.empty() || html[at + 1] == '!' || html[at + 1] == '?') {
            at = end + 1;
            continue;
        }
        if (closing) {
            depth = std::max(0, depth - 1);
        } else if (!is_void(tag) && html[end - 1] != '/') {
            deepest = std::max(deepest, ++depth);
            // What a script or style holds is no markup.
            if (tag == "script" || tag == "style") {
                size_t close = html.find("</" + tag, end);
                at = close == std::string::npos ? html.size() : close;
                continue;
            }
        }
        at = end + 1;
    }
    return deepest;
}

std::string html_view::resolve(const std::string& href, const std::string& base) {
    if (href.find("://") != std::string::npos || base.empty()) return href;
    const size_t scheme = base.find("://");
    if (scheme == std::string::npos) return href;
    const size_t path = base.find('/', scheme + 3);
    const std::string origin = base.substr(0, path);
    if (!href.empty() && href[0] == '/') return origin + href;
    std::string folder = path == std::string::npos ? "/" : base.substr(path);
    const size_t cut = folder.find_first_of("?#");
    if (cut != std::string::npos) folder.resize(cut);
    folder.resize(folder.rfind('/') + 1);
    std::string rest = href;
    while (rest.compare(0, 2, "./") == 0) rest.erase(0, 2);
    return origin + folder + rest;
}

struct html_view::parts final : public litehtml::document_container {
    litehtml::context context;
    litehtml::document::ptr document;
    std::string base_url, caption, clicked;
    std::vector<std::string> wanted;
    std::map<std::string, picture> pictures;
    HDC measure = HDC();
    HDC target = HDC();
    RECT paint_clip{};
    int width = 0;

    parts() {
        context.load_master_stylesheet(master_css);
        measure = CreateCompatibleDC(HDC());
    }
    ~parts() {
        document.reset();
        for (auto& p : pictures)
            if (p.second.bitmap) DeleteObject(p.second.bitmap);
        if (measure) DeleteDC(measure);
    }

    std::string absolute(const char* src, const char* base) const {
        return resolve(src ? src : "", base && *base ? base : base_url);
    }

    litehtml::uint_ptr create_font(const char* face_name, int size, int weight, litehtml::font_style italic,
                                   unsigned int decoration, litehtml::font_metrics* fm) override {
        std::string face = face_name ? face_name : "";
        face = face.substr(0, face.find(','));
        face.erase(std::remove(face.begin(), face.end(), '\''), face.end());
        face.erase(std::remove(face.begin(), face.end(), '"'), face.end());
        while (!face.empty() && face.front() == ' ') face.erase(0, 1);
        while (!face.empty() && face.back() == ' ') face.pop_back();
        if (face == "monospace") face = "Courier New";
        else if (face == "serif") face = "Times New Roman";
        else if (face.empty() || face == "sans-serif") face = "Arial";
        HFONT h = CreateFont(-std::max(size, 1), 0, 0, 0, weight, italic == litehtml::fontStyleItalic, 0, 0,
                             DEFAULT_CHARSET, 0, 0, 0, 0, face.c_str());
        auto* f = new font{h, (decoration & litehtml::font_decoration_underline) != 0,
                           (decoration & litehtml::font_decoration_linethrough) != 0, size, size};
        HGDIOBJ old = SelectObject(measure, h);
        TEXTMETRIC tm{};
        if (GetTextMetrics(measure, &tm)) {
            f->ascent = tm.tmAscent;
            f->height = tm.tmHeight;
            if (fm) {
                fm->ascent = tm.tmAscent;
                fm->descent = tm.tmDescent;
                fm->height = tm.tmHeight;
                fm->x_height = tm.tmAscent / 2;
                fm->draw_spaces = f->underline || f->strike;
            }
        }
        SelectObject(measure, old);
        return reinterpret_cast<litehtml::uint_ptr>(f);
    }
    void delete_font(litehtml::uint_ptr h) override {
        auto* f = reinterpret_cast<font*>(h);
        if (!f) return;
        DeleteObject(f->handle);
        delete f;
    }
    int text_width(const char* text, litehtml::uint_ptr h) override {
        auto* f = reinterpret_cast<font*>(h);
        HGDIOBJ old = SelectObject(measure, f->handle);
        SIZE s{};
        GetTextExtentPoint32(measure, text, static_cast<int>(std::strlen(text)), &s);
        SelectObject(measure, old);
        return s.cx;
    }
    void draw_text(litehtml::uint_ptr hdc, const char* text, litehtml::uint_ptr h, litehtml::web_color c,
                   const litehtml::position& pos) override {
        auto* f = reinterpret_cast<font*>(h);
        HDC dc = HDC(static_cast<uint32_t>(hdc));
        HGDIOBJ old = SelectObject(dc, f->handle);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, colour(c));
        const int n = static_cast<int>(std::strlen(text));
        TextOut(dc, pos.x, pos.y, text, n);
        if (f->underline || f->strike) {
            HBRUSH b = CreateSolidBrush(colour(c));
            const int y = f->underline ? pos.y + f->ascent + 1 : pos.y + f->ascent * 2 / 3;
            RECT r{pos.x, y, pos.x + text_width(text, h), y + 1};
            FillRect(dc, &r, b);
            DeleteObject(b);
        }
        SelectObject(dc, old);
    }
    int pt_to_px(int pt) const override { return pt * 96 / 72; }
    int get_default_font_size() const override { return 16; }
    const char* get_default_font_name() const override { return "Arial"; }

    void fill(HDC dc, const RECT& r, COLORREF c) {
        HBRUSH b = CreateSolidBrush(c);
        FillRect(dc, &r, b);
        DeleteObject(b);
    }
    void draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& m) override {
        HDC dc = HDC(static_cast<uint32_t>(hdc));
        if (!m.image.empty()) {
            draw_picture(dc, absolute(m.image.c_str(), m.baseurl), m.pos);
            return;
        }
        const RECT r{m.pos.x, m.pos.y, m.pos.x + m.pos.width, m.pos.y + m.pos.height};
        if (m.marker_type == litehtml::list_style_type_square) return fill(dc, r, colour(m.color));
        if (m.marker_type != litehtml::list_style_type_disc && m.marker_type != litehtml::list_style_type_circle) return;
        // A circle as a polygon: the stand-in draws no ellipses.
        POINT points[16];
        const double cx = m.pos.x + m.pos.width / 2.0, cy = m.pos.y + m.pos.height / 2.0;
        for (int i = 0; i < 16; ++i) {
            const double a = i * 3.14159265358979 / 8;
            points[i] = POINT{static_cast<LONG>(cx + m.pos.width / 2.0 * std::cos(a) + 0.5),
                              static_cast<LONG>(cy + m.pos.height / 2.0 * std::sin(a) + 0.5)};
        }
        HPEN pen = CreatePen(PS_SOLID, 1, colour(m.color));
        HBRUSH brush = m.marker_type == litehtml::list_style_type_disc ? CreateSolidBrush(colour(m.color))
                                                                       : HBRUSH(GetStockObject(NULL_BRUSH));
        HGDIOBJ old_pen = SelectObject(dc, pen), old_brush = SelectObject(dc, brush);
        Polygon(dc, points, 16);
        SelectObject(dc, old_pen);
        SelectObject(dc, old_brush);
        DeleteObject(pen);
        if (m.marker_type == litehtml::list_style_type_disc) DeleteObject(brush);
    }
    void load_image(const char* src, const char* baseurl, bool) override {
        const std::string url = absolute(src, baseurl);
        if (url.empty() || pictures.count(url) ||
            std::find(wanted.begin(), wanted.end(), url) != wanted.end())
            return;
        wanted.push_back(url);
    }
    void get_image_size(const char* src, const char* baseurl, litehtml::size& sz) override {
        auto it = pictures.find(absolute(src, baseurl));
        sz.width = it == pictures.end() ? 0 : it->second.w;
        sz.height = it == pictures.end() ? 0 : it->second.h;
    }
    void draw_picture(HDC dc, const std::string& url, const litehtml::position& to) {
        auto it = pictures.find(url);
        if (it == pictures.end() || it->second.pixels.empty() || to.width <= 0 || to.height <= 0) return;
        picture& p = it->second;
        if (!p.bitmap) {
            BITMAPINFO info{};
            info.bmiHeader.biSize = sizeof info.bmiHeader;
            info.bmiHeader.biWidth = p.w;
            info.bmiHeader.biHeight = -p.h;
            info.bmiHeader.biPlanes = 1;
            info.bmiHeader.biBitCount = 32;
            info.bmiHeader.biCompression = BI_RGB;
            void* bits = nullptr;
            p.bitmap = CreateDIBSection(HDC(), &info, DIB_RGB_COLORS, &bits, HANDLE(), 0);
            if (!p.bitmap || !bits) return;
            std::memcpy(bits, p.pixels.data(), p.pixels.size() * 4);
        }
        HDC source = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(source, p.bitmap);
        if (to.width == p.w && to.height == p.h) BitBlt(dc, to.x, to.y, p.w, p.h, source, 0, 0, SRCCOPY);
        else StretchBlt(dc, to.x, to.y, to.width, to.height, source, 0, 0, p.w, p.h, SRCCOPY);
        SelectObject(source, old);
        DeleteDC(source);
    }
    void draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& bg) override {
        HDC dc = HDC(static_cast<uint32_t>(hdc));
        const RECT box{bg.clip_box.x, bg.clip_box.y, bg.clip_box.x + bg.clip_box.width,
                       bg.clip_box.y + bg.clip_box.height};
        if (bg.color.alpha) fill(dc, box, colour(bg.color));
        if (bg.image.empty()) return;
        litehtml::position at(bg.position_x, bg.position_y, bg.image_size.width, bg.image_size.height);
        push_clip(box);
        draw_picture(dc, absolute(bg.image.c_str(), bg.baseurl.c_str()), at);
        pop_clip();
    }
    void draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& b, const litehtml::position& p,
                      bool) override {
        HDC dc = HDC(static_cast<uint32_t>(hdc));
        auto shown = [](const litehtml::border& e) {
            return e.width > 0 && e.style != litehtml::border_style_none && e.style != litehtml::border_style_hidden;
        };
        const int l = p.x, t = p.y, r = p.x + p.width, btm = p.y + p.height;
        if (shown(b.top)) fill(dc, RECT{l, t, r, t + b.top.width}, colour(b.top.color));
        if (shown(b.bottom)) fill(dc, RECT{l, btm - b.bottom.width, r, btm}, colour(b.bottom.color));
        if (shown(b.left)) fill(dc, RECT{l, t, l + b.left.width, btm}, colour(b.left.color));
        if (shown(b.right)) fill(dc, RECT{r - b.right.width, t, r, btm}, colour(b.right.color));
    }
    void set_caption(const char* c) override { caption = c ? c : ""; }
    void set_base_url(const char* b) override {
        if (b && *b) base_url = resolve(b, base_url);
    }
    void link(const std::shared_ptr<litehtml::document>&, const litehtml::element::ptr&) override {}
    void on_anchor_click(const char* url, const litehtml::element::ptr&) override {
        clicked = url && *url ? resolve(url, base_url) : std::string();
    }
    void set_cursor(const char*) override {}
    void transform_text(litehtml::tstring& text, litehtml::text_transform tt) override {
        if (tt == litehtml::text_transform_uppercase)
            for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        else if (tt == litehtml::text_transform_lowercase)
            for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // Outside style sheets are not fetched: a page brings its styles inline.
    void import_css(litehtml::tstring&, const litehtml::tstring&, litehtml::tstring&) override {}

    std::vector<RECT> clips;
    void apply_clip() {
        if (!target) return;
        RECT r = paint_clip;
        for (const RECT& c : clips) IntersectRect(&r, &r, &c);
        HRGN region = CreateRectRgn(r.left, r.top, std::max(r.left, r.right), std::max(r.top, r.bottom));
        SelectClipRgn(target, region);
        DeleteObject(region);
    }
    void push_clip(const RECT& r) {
        clips.push_back(r);
        apply_clip();
    }
    void pop_clip() {
        if (!clips.empty()) clips.pop_back();
        apply_clip();
    }
    void set_clip(const litehtml::position& pos, const litehtml::border_radiuses&, bool, bool) override {
        push_clip(RECT{pos.x, pos.y, pos.x + pos.width, pos.y + pos.height});
    }
    void del_clip() override { pop_clip(); }
    void get_client_rect(litehtml::position& client) const override {
        client = litehtml::position(0, 0, width, 600);
    }
    std::shared_ptr<litehtml::element> create_element(const char*, const litehtml::string_map&,
                                                      const std::shared_ptr<litehtml::document>&) override {
        return nullptr;
    }
    void get_media_features(litehtml::media_features& media) const override {
        media.type = litehtml::media_type_screen;
        media.width = width;
        media.height = 600;
        media.device_width = 1920;
        media.device_height = 1080;
        media.color = 8;
        media.monochrome = 0;
        media.color_index = 256;
        media.resolution = 96;
    }
    void get_language(litehtml::tstring& language, litehtml::tstring& culture) const override {
        language = "en";
        culture = "";
    }
};

html_view::html_view() : p_(new parts) {}
html_view::~html_view() = default;

bool html_view::load(const std::string& html, const std::string& base_url) {
    static const char name[] = "html_view::load";
    p_->document.reset();
    p_->wanted.clear();
    p_->caption.clear();
    p_->base_url = base_url;
    bool ok = true;
    const std::string* text = &html;
    static const std::string empty = "<html><body></body></html>";
    if (html_nesting(html, html_nesting_limit) > html_nesting_limit) {
        log_line(log_level::error, name, "the page nests deeper than %d elements: not shown", html_nesting_limit);
        text = &empty;
        ok = false;
    }
    p_->document = litehtml::document::createFromUTF8(text->c_str(), p_.get(), &p_->context);
    return ok && p_->document != nullptr;
}

std::vector<std::string> html_view::wanted_pictures() const { return p_->wanted; }

void html_view::add_picture(const std::string& url, const std::string& bytes) {
    picture p;
    const bool png = bytes.size() > 8 && std::memcmp(bytes.data(), "\x89PNG", 4) == 0;
    const bool jpeg = bytes.size() > 3 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
                      static_cast<unsigned char>(bytes[1]) == 0xD8;
    if (!(png ? png_decode(bytes, &p) : jpeg ? jpeg_decode(bytes, &p) : false)) p = picture{};
    auto it = p_->pictures.find(url);
    if (it != p_->pictures.end() && it->second.bitmap) DeleteObject(it->second.bitmap);
    p_->pictures[url] = std::move(p);
}

int html_view::layout(int width) {
    p_->width = std::max(width, 1);
    if (!p_->document) return 0;
    p_->document->render(p_->width);
    return p_->document->height();
}

int html_view::height() const { return p_->document ? p_->document->height() : 0; }

void html_view::paint(HDC dc, const RECT& clip, int scroll_y) {
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    FillRect(dc, &clip, white);
    DeleteObject(white);
    if (!p_->document) return;
    const int saved = SaveDC(dc);
    p_->target = dc;
    p_->paint_clip = clip;
    p_->clips.clear();
    p_->apply_clip();
    litehtml::position page(clip.left, clip.top, clip.right - clip.left, clip.bottom - clip.top);
    p_->document->draw(static_cast<litehtml::uint_ptr>(dc.id()), 0, -scroll_y, &page);
    p_->target = HDC();
    RestoreDC(dc, saved);
}

std::string html_view::click(int x, int y) {
    p_->clicked.clear();
    if (!p_->document) return std::string();
    litehtml::position::vector redraw;
    p_->document->on_mouse_over(x, y, x, y, redraw);
    p_->document->on_lbutton_down(x, y, x, y, redraw);
    p_->document->on_lbutton_up(x, y, x, y, redraw);
    return p_->clicked;
}

std::string html_view::title() const { return p_->caption; }

}  // namespace components
}  // namespace port
