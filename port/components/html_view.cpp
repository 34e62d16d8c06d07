// litehtml's document container over port/gdi.
#include "port/components/html_view.h"

#include <gumbo.h>
#include <litehtml/litehtml.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "port/core/config.h"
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

// A picture of the page and, once painted, its bitmap (the pixels then go).
struct picture {
    // w and h stay set after the pixels have moved into the bitmap: get_image_size, draw_picture
    // and the pixel budget still read them.
    html_picture decoded;
    HBITMAP bitmap = HBITMAP();
};

// mgr must stay the first member: libjpeg hands back a pointer to it, which jpeg_failed casts to
// the whole struct to reach the jump buffer.
struct jpeg_failure {
    jpeg_error_mgr mgr;
    std::jmp_buf back;
};

// libjpeg requires that error_exit does not return, and its own version ends the process. This one
// jumps back to the setjmp in jpeg_decode.
void jpeg_failed(j_common_ptr c) { std::longjmp(reinterpret_cast<jpeg_failure*>(c->err)->back, 1); }
void jpeg_quiet(j_common_ptr, int) {}

// The largest picture taken, either way: a page is no place for more.
constexpr int max_picture_side = 8192;

// Whether w x h pixels fit in what is left, which they then take.
bool take_pixels(long long w, long long h, long long* left, std::string* why) {
    // The sides come as long long, so the product of two int sides cannot overflow. With 16777216
    // pixels left, a 4096 x 4096 picture takes them all and a following 1 x 1 is refused; a
    // refusal leaves the budget as it was.
    if (w * h > *left) {
        *why = "a picture of " + std::to_string(w) + " x " + std::to_string(h) + " passes the " +
               std::to_string(*left) + " pixels left to the page";
        return false;
    }
    *left -= w * h;
    return true;
}

bool jpeg_decode(const std::string& bytes, long long* left, html_picture* out, std::string* why) {
    jpeg_decompress_struct d;
    jpeg_failure failure;
    d.err = jpeg_std_error(&failure.mgr);
    failure.mgr.error_exit = jpeg_failed;
    failure.mgr.emit_message = jpeg_quiet;
    // setjmp returns 0 the first time and decoding goes on. A fatal libjpeg error in a later call
    // comes back here with 1. The error manager is set up before this, since the calls below
    // report through it.
    if (setjmp(failure.back)) {
        jpeg_destroy_decompress(&d);
        *why = "the JPEG picture is damaged";
        return false;
    }
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
    // The header alone gives the size, so the limits are tested before memory for pixels is
    // reserved. take_pixels comes last in the condition: a picture refused for its sides is not
    // charged.
    if (jpeg_read_header(&d, TRUE) != JPEG_HEADER_OK || d.image_width > max_picture_side ||
        d.image_height > max_picture_side || !take_pixels(d.image_width, d.image_height, left, why)) {
        // take_pixels has already given its own reason when the budget was the cause.
        if (why->empty()) *why = "the JPEG picture is damaged or above 8192 pixels a side";
        jpeg_destroy_decompress(&d);
        return false;
    }
    // The output format has to be chosen between reading the header and starting to decompress.
    // RGB makes a grey JPEG deliver three bytes a pixel too, as the row buffer expects.
    d.out_color_space = JCS_RGB;
    jpeg_start_decompress(&d);
    out->w = static_cast<int>(d.output_width);
    out->h = static_cast<int>(d.output_height);
    out->pixels.assign(static_cast<size_t>(out->w) * out->h, 0);
    std::vector<unsigned char> row(static_cast<size_t>(out->w) * 3);
    while (d.output_scanline < d.output_height) {
        // jpeg_read_scanlines advances output_scanline, so the row number is taken before the
        // call.
        const int y = static_cast<int>(d.output_scanline);
        unsigned char* p = row.data();
        jpeg_read_scanlines(&d, &p, 1);
        // Three bytes become one 0x00RRGGBB value: 0x12, 0x34, 0x56 give 0x123456.
        for (int x = 0; x < out->w; ++x)
            out->pixels[static_cast<size_t>(y) * out->w + x] =
                (uint32_t{row[3 * x]} << 16) | (uint32_t{row[3 * x + 1]} << 8) | row[3 * x + 2];
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return true;
}

// The size a PNG's header states: the signature, then IHDR's width and height.
bool png_size(const std::string& bytes, long long* w, long long* h) {
    // 8 bytes of signature, 4 of chunk length and 4 of chunk type put the width at 16 and the
    // height at 20, so 24 bytes are needed.
    if (bytes.size() < 24 || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0) return false;
    auto be32 = [&](size_t at) {
        long long v = 0;
        // High byte first: 00 00 01 00 gives 256. The cast to unsigned char keeps bytes from 0x80
        // up from being extended with their sign.
        for (size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
        return v;
    };
    *w = be32(16);
    *h = be32(20);
    return true;
}

bool png_decode(const std::string& bytes, long long* left, html_picture* out, std::string* why) {
    long long w = 0, h = 0;
    if (!png_size(bytes, &w, &h)) {
        *why = "the PNG picture has no header";
        return false;
    }
    if (w <= max_picture_side && h <= max_picture_side && !take_pixels(w, h, left, why)) return false;
    std::vector<uint32_t> argb;
    if (!res::png_decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &out->w, &out->h, &argb, why)) {
        // The pixels were taken before decoding; a picture that fails gives them back. The
        // condition is the one under which they were taken.
        if (w <= max_picture_side && h <= max_picture_side) *left += w * h;
        return false;
    }
    out->pixels.resize(argb.size());
    for (size_t i = 0; i < argb.size(); ++i) {
        const uint32_t a = argb[i] >> 24;
        uint32_t v = 0;
        for (int shift : {16, 8, 0}) {
            const uint32_t c = (argb[i] >> shift) & 0xFF;
            // Blends the colour over white, with 127 added to round to the nearest. Black at alpha
            // 128 gives (0 + 255 * 127 + 127) / 255 = 127, and at alpha 0 the result is 255, plain
            // white.
            v |= ((c * a + 255 * (255 - a) + 127) / 255) << shift;
        }
        out->pixels[i] = v;
    }
    return true;
}

// What create_font returns to litehtml as an opaque number. ascent and height begin as the size
// asked for and are replaced by the real metrics when these can be read.
struct font {
    HFONT handle;
    bool underline, strike;
    int ascent, height;
};

COLORREF colour(const litehtml::web_color& c) { return RGB(c.red, c.green, c.blue); }

// These elements have no end tag, so html_nesting must not count them as open.
bool is_void(const std::string& tag) {
    static const std::set<std::string> v = {"area", "base", "br",   "col",   "embed",  "hr",    "img",
                                            "input", "link", "meta", "param", "source", "track", "wbr"};
    return v.count(tag) != 0;
}

}  // namespace

page_limits page_limits::from_config() {
    page_limits l;
    // litehtml takes about a second for each: 50,000 words, 5,000 elements,
    // 20,000 table cells, a million boxes laid out.
    l.page_bytes = config_positive("html.max_page_bytes", 256 << 10);
    l.elements = config_positive("html.max_elements", 5000);
    l.grid_cells = config_positive("html.max_table_cells", 20000);
    l.layout_steps = config_positive("html.max_layout_steps", 1000000);
    // The default is 16777216 pixels, which is 64 MiB at four bytes each, shared by the pictures
    // of one page.
    l.pixels = config_positive("html.max_picture_pixels", 4096 * 4096);
    return l;
}

bool html_picture_decode(const std::string& bytes, long long* pixels_left, html_picture* out, std::string* why) {
    *out = html_picture{};
    // jpeg_decode looks at whether why is empty to decide if it must give a reason, so an old text
    // must not remain.
    why->clear();
    // The first bytes decide the format; the picture's address and declared type play no part.
    const bool png = bytes.size() > 8 && std::memcmp(bytes.data(), "\x89PNG", 4) == 0;
    const bool jpeg = bytes.size() > 3 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
                      static_cast<unsigned char>(bytes[1]) == 0xD8;
    const bool ok = png ? png_decode(bytes, pixels_left, out, why)
                  : jpeg ? jpeg_decode(bytes, pixels_left, out, why)
                         : (*why = "the picture is neither PNG nor JPEG", false);
    // A decoder may fail with the size or some rows already written. Callers then get an empty 0 x
    // 0 picture.
    if (!ok) *out = html_picture{};
    return ok;
}

namespace {

// Whether opening tag closes the open element open first, as HTML closes an
// unclosed cell, row, item or paragraph; and where the search for one stops.
bool implied_close(const std::string& tag, const std::string& open) {
    // row is true for whatever a new tr ends: an open tr and also an open cell inside it.
    const bool cell = open == "td" || open == "th", row = cell || open == "tr";
    if (tag == "td" || tag == "th") return cell;
    if (tag == "tr") return row;
    if (tag == "tbody" || tag == "thead" || tag == "tfoot")
        return row || open == "tbody" || open == "thead" || open == "tfoot";
    if (tag == "li") return open == "li";
    if (tag == "dt" || tag == "dd") return open == "dt" || open == "dd";
    if (tag == "option") return open == "option";
    return tag == "p" && open == "p";
}
bool closes_any(const std::string& tag) {
    // The same tags as implied_close answers for; a tag added there must be added here, or
    // html_nesting will not search for what it closes.
    return tag == "td" || tag == "th" || tag == "tr" || tag == "tbody" || tag == "thead" || tag == "tfoot" ||
           tag == "li" || tag == "dt" || tag == "dd" || tag == "option" || tag == "p";
}
bool scope_of(const std::string& tag, const std::string& open) {
    // A new li inside a nested ul stops at that ul and leaves the outer li open. A table, html or
    // body stops the search for every tag.
    if (open == "table" || open == "html" || open == "body") return true;
    if (tag == "li") return open == "ul" || open == "ol";
    if (tag == "dt" || tag == "dd") return open == "dl";
    if (tag == "option") return open == "select" || open == "datalist";
    if (tag == "p") return open == "td" || open == "th" || open == "button" || open == "li";
    return false;
}

}  // namespace

// Estimates the depth by scanning the text, without building a tree. The stack grows by at most
// one element a tag and the loop ends once the limit is passed, so a result of limit + 1 means
// "deeper than the limit", not the true depth.
int html_nesting(const std::string& html, int limit) {
    std::vector<std::string> open;
    size_t deepest = 0;
    size_t at = 0;
    while ((at = html.find('<', at)) != std::string::npos && deepest <= static_cast<size_t>(limit)) {
        if (html.compare(at, 4, "<!--") == 0) {
            size_t end = html.find("-->", at + 4);
            // An unclosed comment swallows the rest of the page.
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
        // A '<' without a name after it, a document type or a processing instruction opens no
        // element.
        if (tag.empty() || html[at + 1] == '!' || html[at + 1] == '?') {
            at = end + 1;
            continue;
        }
        if (closing) {
            // An end tag closes the nearest open element of its name and what was left open inside
            // it: with html, body, div, b open, </div> leaves html, body. Without a match nothing
            // changes.
            for (size_t k = open.size(); k-- > 0;)
                if (open[k] == tag) {
                    open.resize(k);
                    break;
                }
        } else if (!is_void(tag) && html[end - 1] != '/') {
            if (closes_any(tag)) {
                // The search goes outwards and keeps the outermost match before the scope ends.
                // With table, tr, td, b open, a new tr matches td (cut 2) and then tr (cut 1) and
                // stops at table; only table stays open and the new tr is pushed on it.
                size_t cut = open.size();
                for (size_t k = open.size(); k-- > 0 && !scope_of(tag, open[k]);)
                    if (implied_close(tag, open[k])) cut = k;
                open.resize(cut);
            }
            open.push_back(tag);
            deepest = std::max(deepest, open.size());
            // What a script or style holds is no markup.
            if (tag == "script" || tag == "style") {
                // The scan resumes at the end tag itself, which the next round handles like any
                // other and takes the element off the stack.
                size_t close = html.find("</" + tag, end);
                at = close == std::string::npos ? html.size() : close;
                continue;
            }
        }
        at = end + 1;
    }
    return static_cast<int>(deepest);
}

namespace {

// The spans HTML allows a cell.
constexpr int max_colspan = 1000, max_rowspan = 65534;

// A cell's span as HTML reads it (leading digits, else 1), clamped to what
// HTML allows before litehtml's grid, which keeps a cell per column, sees it.
int span_of(const char* value, int most) {
    while (*value == ' ' || *value == '\t' || *value == '\n' || *value == '\r' || *value == '\f') ++value;
    long long v = 0;
    bool any = false;
    for (; *value >= '0' && *value <= '9'; ++value) {
        any = true;
        // Clamping at each digit keeps v small however long the number is: "99999999999" as a
        // colspan stays at 1000. "12px" gives 12, while "0", "-3" and "abc" give 1.
        v = std::min<long long>(v * 10 + (*value - '0'), most);
    }
    return any && v > 0 ? static_cast<int>(v) : 1;
}

// The text of these elements is not decoded by an HTML reader, so escaping it on the way out would
// change it: a '<' in a script would come back as "&lt;".
bool raw_text_tag(GumboTag t) {
    return t == GUMBO_TAG_STYLE || t == GUMBO_TAG_SCRIPT || t == GUMBO_TAG_XMP || t == GUMBO_TAG_IFRAME ||
           t == GUMBO_TAG_NOEMBED || t == GUMBO_TAG_NOFRAMES || t == GUMBO_TAG_PLAINTEXT;
}

// Attribute values are written between double quotes, so there the quote must be escaped and the
// angle brackets may stay. The text a<b & "c" becomes a&lt;b &amp; "c" as content and a<b &amp;
// &quot;c&quot; as a value.
void escape_into(std::string* out, const char* text, bool attribute) {
    for (const char* c = text; *c; ++c) {
        switch (*c) {
        case '&': *out += "&amp;"; break;
        case '<': *out += attribute ? "<" : "&lt;"; break;
        case '>': *out += attribute ? ">" : "&gt;"; break;
        case '"': *out += attribute ? "&quot;" : "\""; break;
        default: *out += *c;
        }
    }
}

std::string tag_name(const GumboElement& e) {
    if (e.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(e.tag);
    GumboStringPiece piece = e.original_tag;
    // Narrows the piece from the whole tag to its name. It can come back with no text, and the
    // empty name then makes check_page_once leave the element out.
    gumbo_tag_from_original_text(&piece);
    std::string n(piece.data ? piece.data : "", piece.data ? piece.length : 0);
    for (char& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return n;
}

// One table's grid as litehtml builds it: a row per tr, as many columns as
// the widest row reaches with the rows the spans above cover.
struct grid_count {
    // rows counts the tr elements begun, so the current row is rows - 1. col is the next column to
    // try in that row, and width is the furthest column reached in any row. rows * width is
    // charged when the table closes.
    long long rows = 0, width = 0, col = 0;
    std::vector<long long> covered_until;  // per column: the first row no span above covers
};

}  // namespace

namespace {

// Reads the page with gumbo and writes the tree back as tidy HTML, counting elements and table
// cells on the way. Comments, the document type and unusable attribute names are left out, and
// spans are clamped. It stops at the first limit passed; html is then empty and why says which
// one.
page_check check_page_once(const std::string& html, const page_limits& limits) {
    page_check out;
    GumboOutput* parsed = gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size());
    if (!parsed) {
        out.why = "the page cannot be read";
        return out;
    }
    std::string& text = out.html;
    text.reserve(html.size() + 64);
    std::vector<grid_count> tables;
    // The walk keeps its own stack: a page nests as deep as the reader allows.
    struct frame {
        // next is the child to visit next. A node stays on the stack until its children are done,
        // and its end tag is written then.
        const GumboNode* node;
        unsigned next;
    };
    std::vector<frame> stack{{parsed->document, 0}};
    bool plaintext = false;
    auto close_table = [&] {
        // A table of 3 rows whose widest reaches column 4 adds 12, also where its shorter rows
        // have no cells.
        out.grid_cells += tables.back().rows * tables.back().width;
        tables.pop_back();
    };
    while (!stack.empty() && out.why.empty()) {
        // f refers into the vector, and the push_back further down may move it. Hence f.next is
        // advanced before that, and n is a copy of the pointer.
        frame& f = stack.back();
        const GumboNode* n = f.node;
        const GumboVector* children = n->type == GUMBO_NODE_DOCUMENT ? &n->v.document.children : &n->v.element.children;
        if (f.next < children->length) {
            const GumboNode* c = static_cast<const GumboNode*>(children->data[f.next++]);
            switch (c->type) {
            case GUMBO_NODE_ELEMENT:
            case GUMBO_NODE_TEMPLATE: {
                const GumboElement& e = c->v.element;
                const std::string name = tag_name(e);
                // The element is not pushed, so its children are left out with it.
                if (name.empty()) break;
                // The break leaves the switch alone; the outer loop then ends because why is set,
                // and the code after it still frees the tree.
                if (++out.elements > limits.elements) {
                    out.why = "the page has more than " + std::to_string(limits.elements) + " elements";
                    break;
                }
                text += '<';
                text += name;
                const bool cell = e.tag == GUMBO_TAG_TD || e.tag == GUMBO_TAG_TH;
                int colspan = 1, rowspan = 1;
                for (unsigned i = 0; i < e.attributes.length; ++i) {
                    const auto* a = static_cast<const GumboAttribute*>(e.attributes.data[i]);
                    std::string value = a->value;
                    const bool col = std::strcmp(a->name, "colspan") == 0, row = std::strcmp(a->name, "rowspan") == 0;
                    // Spans mean something on cells alone.
                    if ((col || row) && !cell) continue;
                    // The clamped number replaces the text, so litehtml reads what the grid below
                    // counts: colspan="5000" is written as "1000".
                    if (col) value = std::to_string(colspan = span_of(a->value, max_colspan));
                    if (row) value = std::to_string(rowspan = span_of(a->value, max_rowspan));
                    // The reader accepts names holding quotes or brackets, but written back they
                    // would end the tag early or read as something else. Such an attribute is
                    // dropped.
                    bool plain = *a->name != 0;
                    for (const char* k = a->name; *k; ++k)
                        if (*k == '"' || *k == '\'' || *k == '<' || *k == '>' || *k == '/' || *k == '=' ||
                            std::isspace(static_cast<unsigned char>(*k)))
                            plain = false;
                    if (!plain) continue;
                    text += ' ';
                    text += a->name;
                    text += "=\"";
                    escape_into(&text, value.c_str(), true);
                    text += '"';
                }
                text += '>';
                plaintext = plaintext || (e.tag == GUMBO_TAG_PLAINTEXT && e.tag_namespace == GUMBO_NAMESPACE_HTML);
                // Nested tables make this a stack: rows and cells count for the innermost table
                // open. An entry goes at its end tag, or after the walk when none was written.
                if (e.tag == GUMBO_TAG_TABLE) tables.emplace_back();
                if (e.tag == GUMBO_TAG_TR && !tables.empty()) {
                    ++tables.back().rows;
                    tables.back().col = 0;
                }
                if (cell && !tables.empty() && c->parent && c->parent->type == GUMBO_NODE_ELEMENT &&
                    c->parent->v.element.tag == GUMBO_TAG_TR) {
                    grid_count& g = tables.back();
                    const long long row = g.rows - 1;
                    // Skips the columns that a cell from a row above still covers. If row 0 holds
                    // a cell with rowspan 2 and a plain one, covered_until is 2, 1; in row 1 the
                    // first cell passes column 0 (2 > 1) and lands in column 1.
                    while (g.col < static_cast<long long>(g.covered_until.size()) && g.covered_until[g.col] > row)
                        ++g.col;
                    const long long end = g.col + colspan;
                    // Tested before the vector grows, so spans cannot make it larger than the
                    // limit. With 20000 allowed, twenty cells of colspan 1000 fit in a first row
                    // and the next cell is refused.
                    if (end * std::max<long long>(g.rows, 1) > limits.grid_cells) {
                        out.why = "a table of the page holds more than " + std::to_string(limits.grid_cells) + " cells";
                        break;
                    }
                    if (static_cast<long long>(g.covered_until.size()) < end) g.covered_until.resize(end, 0);
                    // The cell covers its own row and the rowspan - 1 rows after it, so the first
                    // free row is row + rowspan.
                    for (long long k = g.col; k < end; ++k) g.covered_until[k] = row + rowspan;
                    g.col = end;
                    g.width = std::max(g.width, end);
                }
                // Void elements have no children and no end tag.
                if (e.tag == GUMBO_TAG_AREA || e.tag == GUMBO_TAG_BASE || e.tag == GUMBO_TAG_BR ||
                    e.tag == GUMBO_TAG_COL || e.tag == GUMBO_TAG_EMBED || e.tag == GUMBO_TAG_HR ||
                    e.tag == GUMBO_TAG_IMG || e.tag == GUMBO_TAG_INPUT || e.tag == GUMBO_TAG_LINK ||
                    e.tag == GUMBO_TAG_META || e.tag == GUMBO_TAG_PARAM || e.tag == GUMBO_TAG_SOURCE ||
                    e.tag == GUMBO_TAG_TRACK || e.tag == GUMBO_TAG_WBR)
                    break;
                // The reader drops one line end after these tags: keep the page's own.
                if ((e.tag == GUMBO_TAG_PRE || e.tag == GUMBO_TAG_TEXTAREA || e.tag == GUMBO_TAG_LISTING) &&
                    e.children.length > 0) {
                    // For a pre holding two line ends and then x, the reader keeps one line end
                    // and x. Writing one more in front makes the next reading give the same text
                    // again.
                    const auto* first = static_cast<const GumboNode*>(e.children.data[0]);
                    if ((first->type == GUMBO_NODE_TEXT || first->type == GUMBO_NODE_WHITESPACE) &&
                        first->v.text.text[0] == '\n')
                        text += '\n';
                }
                stack.push_back({c, 0});
                break;
            }
            case GUMBO_NODE_TEXT:
            case GUMBO_NODE_WHITESPACE:
            case GUMBO_NODE_CDATA:
                // Raw text goes back as it came, in its own HTML element alone:
                // in SVG or MathML, text the reader decoded is text again.
                if (n->type == GUMBO_NODE_ELEMENT && n->v.element.tag_namespace == GUMBO_NAMESPACE_HTML &&
                    raw_text_tag(n->v.element.tag))
                    text += c->v.text.text;
                else
                    escape_into(&text, c->v.text.text, false);
                break;
            default:  // comments and the document type say nothing to the layout
                break;
            }
            continue;
        }
        // After plaintext, everything to the end is its text, end tags too.
        if (n->type != GUMBO_NODE_DOCUMENT && !plaintext) {
            text += "</";
            text += tag_name(n->v.element);
            text += '>';
            if (n->v.element.tag == GUMBO_TAG_TABLE && !tables.empty()) close_table();
        }
        stack.pop_back();
    }
    while (!tables.empty()) close_table();
    // The nodes belong to gumbo's output and the walk points into it, so it is freed after the
    // walk. out.html holds copies.
    gumbo_destroy_output(&kGumboDefaultOptions, parsed);
    // The test inside the walk bounds a single table; this one bounds their sum. Two tables of
    // 12000 cells pass one by one and are refused together under a limit of 20000.
    if (out.why.empty() && out.grid_cells > limits.grid_cells)
        out.why = "the tables of the page hold more than " + std::to_string(limits.grid_cells) + " cells";
    if (!out.why.empty()) text.clear();
    return out;
}

}  // namespace

// What is written back may read as another tree (an element the reader
// nested where it would not nest it again): the page is written back until
// it reads back to itself, so the bounds hold for what the layout reads.
page_check check_page(const std::string& html, const page_limits& limits) {
    page_check out = check_page_once(html, limits);
    for (int round = 0; round < 4 && out.why.empty(); ++round) {
        page_check again = check_page_once(out.html, limits);
        // Either the text came back unchanged, and these counts describe what litehtml will read,
        // or this reading passed a limit and its reason is the answer.
        if (again.html == out.html || !again.why.empty()) return again;
        out = std::move(again);
    }
    // Reached after four further readings that each changed the text. The page is refused, because
    // its counts would not hold for the next reading.
    if (out.why.empty()) {
        out.why = "the page does not read back to itself";
        out.html.clear();
    }
    return out;
}

std::string html_view::resolve(const std::string& href, const std::string& base) {
    if (href.find("://") != std::string::npos || base.empty()) return href;
    const size_t scheme = base.find("://");
    if (scheme == std::string::npos) return href;
    // The search starts past "://", so its slashes are not taken for the path. A base without a
    // path gives npos; the whole base is then the origin and "/" the folder.
    const size_t path = base.find('/', scheme + 3);
    const std::string origin = base.substr(0, path);
    if (!href.empty() && href[0] == '/') return origin + href;
    std::string folder = path == std::string::npos ? "/" : base.substr(path);
    // The query goes before the last slash is looked for, since it may hold slashes of its own.
    const size_t cut = folder.find_first_of("?#");
    if (cut != std::string::npos) folder.resize(cut);
    folder.resize(folder.rfind('/') + 1);
    std::string rest = href;
    while (rest.compare(0, 2, "./") == 0) rest.erase(0, 2);
    return origin + folder + rest;
}

// litehtml calls this object while it builds, lays out, paints and handles clicks; html_view sets
// the state for each step and reads the outcome. Building fills wanted and caption, a click fills
// clicked, and painting uses target, paint_clip and clips.
struct html_view::parts final : public litehtml::document_container {
    litehtml::context context;
    litehtml::document::ptr document;
    std::string base_url, caption, clicked;
    std::vector<std::string> wanted;
    std::map<std::string, picture> pictures;
    std::string refused;
    long long pixels_left = 0;
    HDC measure = HDC();
    HDC target = HDC();
    RECT paint_clip{};
    int width = 0;

    parts() {
        context.load_master_stylesheet(master_css);
        measure = CreateCompatibleDC(HDC());
    }
    ~parts() {
        // The document goes first: as it is destroyed it hands its fonts back through delete_font,
        // for which this object must still be whole.
        document.reset();
        for (auto& p : pictures)
            if (p.second.bitmap) DeleteObject(p.second.bitmap);
        if (measure) DeleteDC(measure);
    }

    std::string absolute(const char* src, const char* base) const {
        // An address from a source with a base of its own is resolved against that, otherwise
        // against the page's.
        return resolve(src ? src : "", base && *base ? base : base_url);
    }

    litehtml::uint_ptr create_font(const char* face_name, int size, int weight, litehtml::font_style italic,
                                   unsigned int decoration, litehtml::font_metrics* fm) override {
        std::string face = face_name ? face_name : "";
        // Of a list of families the first is used: "'Segoe UI', Arial" becomes Segoe UI once the
        // quotes and outer blanks are gone.
        face = face.substr(0, face.find(','));
        face.erase(std::remove(face.begin(), face.end(), '\''), face.end());
        face.erase(std::remove(face.begin(), face.end(), '"'), face.end());
        while (!face.empty() && face.front() == ' ') face.erase(0, 1);
        while (!face.empty() && face.back() == ' ') face.pop_back();
        if (face == "monospace") face = "Courier New";
        else if (face == "serif") face = "Times New Roman";
        else if (face.empty() || face == "sans-serif") face = "Arial";
        // A negative height asks for the size of the characters rather than of the line cell. Size
        // 0 would mean a default height, hence at least 1.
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
                // Blanks are drawn as text when the font is underlined or struck out, so that the
                // line runs on between words.
                fm->draw_spaces = f->underline || f->strike;
            }
        }
        // The old font goes back into the DC, so that delete_font later deletes one that is not
        // selected.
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
        // The number is the id of the DC given to paint(), which passes it through litehtml; the
        // handle is rebuilt from it.
        HDC dc = HDC(static_cast<uint32_t>(hdc));
        HGDIOBJ old = SelectObject(dc, f->handle);
        // The background is painted already and must show between the letters.
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, colour(c));
        const int n = static_cast<int>(std::strlen(text));
        TextOut(dc, pos.x, pos.y, text, n);
        if (f->underline || f->strike) {
            HBRUSH b = CreateSolidBrush(colour(c));
            // pos.y + ascent is the baseline. With an ascent of 12 an underline lies 13 pixels
            // below the top of the text, and a strike-out 8.
            const int y = f->underline ? pos.y + f->ascent + 1 : pos.y + f->ascent * 2 / 3;
            RECT r{pos.x, y, pos.x + text_width(text, h), y + 1};
            FillRect(dc, &r, b);
            DeleteObject(b);
        }
        SelectObject(dc, old);
    }
    // At 96 pixels and 72 points an inch, 12 points give 16 pixels; the division drops the rest,
    // so 10 points give 13.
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
            // Sixteen steps of an eighth of pi go once round.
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
        // The circle's brush is a stock object, which is not ours to delete. Pen and brush are out
        // of the DC by now, as deleting needs.
        if (m.marker_type == litehtml::list_style_type_disc) DeleteObject(brush);
    }
    void load_image(const char* src, const char* baseurl, bool) override {
        const std::string url = absolute(src, baseurl);
        // Nothing is fetched here. The address is noted once, the caller reads it through
        // wanted_pictures() and hands the bytes to add_picture().
        if (url.empty() || pictures.count(url) ||
            std::find(wanted.begin(), wanted.end(), url) != wanted.end())
            return;
        wanted.push_back(url);
    }
    void get_image_size(const char* src, const char* baseurl, litehtml::size& sz) override {
        auto it = pictures.find(absolute(src, baseurl));
        // A picture not there yet measures 0 x 0, so the page has to be laid out again after it
        // arrives to make room for it.
        sz.width = it == pictures.end() ? 0 : it->second.decoded.w;
        sz.height = it == pictures.end() ? 0 : it->second.decoded.h;
    }
    void draw_picture(HDC dc, const std::string& url, const litehtml::position& to) {
        auto it = pictures.find(url);
        if (it == pictures.end() || to.width <= 0 || to.height <= 0) return;
        html_picture& p = it->second.decoded;
        // The bitmap is made at the first painting, so a picture that is not painted costs no GDI
        // object.
        if (!it->second.bitmap) {
            // A picture that could not be decoded is stored empty and paints nothing.
            if (p.pixels.empty()) return;
            BITMAPINFO info{};
            info.bmiHeader.biSize = sizeof info.bmiHeader;
            info.bmiHeader.biWidth = p.w;
            // A negative height makes the first row the top one, as in pixels. With 32 bits a
            // pixel the rows have no padding, so one memcpy fills the bitmap.
            info.bmiHeader.biHeight = -p.h;
            info.bmiHeader.biPlanes = 1;
            info.bmiHeader.biBitCount = 32;
            info.bmiHeader.biCompression = BI_RGB;
            void* bits = nullptr;
            it->second.bitmap = CreateDIBSection(HDC(), &info, DIB_RGB_COLORS, &bits, HANDLE(), 0);
            if (!it->second.bitmap || !bits) return;
            std::memcpy(bits, p.pixels.data(), p.pixels.size() * 4);
            // The bitmap holds them now: a picture is kept once.
            p.pixels = std::vector<uint32_t>();
        }
        HDC source = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(source, it->second.bitmap);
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
        // The picture may be larger than the box it decorates; the clip keeps it inside.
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
        // The edges are plain bars inside the box, whatever line style the page asked for. Left
        // and right are painted last and so take the corners.
        const int l = p.x, t = p.y, r = p.x + p.width, btm = p.y + p.height;
        if (shown(b.top)) fill(dc, RECT{l, t, r, t + b.top.width}, colour(b.top.color));
        if (shown(b.bottom)) fill(dc, RECT{l, btm - b.bottom.width, r, btm}, colour(b.bottom.color));
        if (shown(b.left)) fill(dc, RECT{l, t, l + b.left.width, btm}, colour(b.left.color));
        if (shown(b.right)) fill(dc, RECT{r - b.right.width, t, r, btm}, colour(b.right.color));
    }
    void set_caption(const char* c) override { caption = c ? c : ""; }
    void set_base_url(const char* b) override {
        // A relative base is resolved against the one in force; an empty one leaves that
        // unchanged.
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
        // litehtml may set clips while nothing is being painted; they are then recorded without
        // touching a DC.
        if (!target) return;
        RECT r = paint_clip;
        // The region is rebuilt from paint()'s clip and the whole stack each time, so after a pop
        // the outer clip is in force again.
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
        // Only the width follows layout(); the height is a fixed 600, the same as
        // get_media_features reports.
        client = litehtml::position(0, 0, width, 600);
    }
    std::shared_ptr<litehtml::element> create_element(const char*, const litehtml::string_map&,
                                                      const std::shared_ptr<litehtml::document>&) override {
        // Null leaves the element to litehtml, which makes its own kind for the tag.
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

namespace {

// The boxes a layout lays out, each as often as litehtml lays it out: a
// table lays each cell out about three times (its least and its widest
// width, then its own), so what cells hold within cells multiplies. Stops
// counting past limit.
long long layout_steps(const litehtml::element::ptr& el, long long limit) {
    // A cell with one box inside counts 1 + 3 * 1 = 4, and a cell holding just that cell 1 + 3 * 4
    // = 13, so the count roughly triples with each level of cells.
    long long inside = 0;
    const int n = static_cast<int>(el->get_children_count());
    for (int i = 0; i < n && inside <= limit; ++i) inside += layout_steps(el->get_child(i), limit);
    const litehtml::style_display d = el->get_display();
    const bool refits = d == litehtml::display_table_cell || d == litehtml::display_table_caption;
    // Capping at limit + 1 still tells the caller that the limit was passed and keeps the repeated
    // tripling from overflowing.
    return std::min(limit + 1, 1 + (refits ? 3 : 1) * inside);
}

// Longer than this, a layout is told in the log.
constexpr long long slow_layout_ms = 500;

}  // namespace

// Replaces the page. True means it will be shown; false means a short notice with the reason took
// its place, which lays out and paints like any page. Pictures, base address and pixel budget
// start afresh in both cases.
bool html_view::load(const std::string& html, const std::string& base_url) {
    static const char name[] = "html_view::load";
    p_->document.reset();
    p_->wanted.clear();
    p_->caption.clear();
    p_->refused.clear();
    for (auto& p : p_->pictures)
        if (p.second.bitmap) DeleteObject(p.second.bitmap);
    p_->pictures.clear();
    p_->base_url = base_url;
    const page_limits limits = page_limits::from_config();
    p_->pixels_left = limits.pixels;
    std::string why;
    page_check checked;
    // The checks run from cheap to costly, and each guards the next: the size before the text
    // scan, the depth before the parser, the element and cell counts before litehtml, and the
    // layout estimate before a layout is run.
    if (static_cast<long long>(html.size()) > limits.page_bytes) {
        why = "the page's " + std::to_string(html.size()) + " bytes pass the " + std::to_string(limits.page_bytes) +
              " a page may have";
    } else if (html_nesting(html, html_nesting_limit) > html_nesting_limit) {
        why = "the page nests deeper than " + std::to_string(html_nesting_limit) + " elements";
    } else {
        checked = check_page(html, limits);
        why = checked.why;
    }
    if (why.empty()) {
        // litehtml gets the text written back by check_page, not the original, since the counts
        // hold for that text.
        p_->document = litehtml::document::createFromUTF8(checked.html.c_str(), p_.get(), &p_->context);
        if (!p_->document) why = "the page cannot be read";
        else if (layout_steps(p_->document->root(), limits.layout_steps) > limits.layout_steps)
            why = "the page takes more than " + std::to_string(limits.layout_steps) + " steps to lay out";
    }
    if (why.empty()) return true;
    log_line(log_level::error, name, "%s: not shown", why.c_str());
    p_->refused = why;
    // The refused page may have been built by now. Dropping its wanted list keeps its pictures
    // from being asked for.
    p_->document.reset();
    p_->wanted.clear();
    std::string page = "<html><body><p>This page is not shown: ";
    escape_into(&page, why.c_str(), false);
    page += ".</p></body></html>";
    p_->document = litehtml::document::createFromUTF8(page.c_str(), p_.get(), &p_->context);
    return false;
}

std::string html_view::refusal() const { return p_->refused; }

std::vector<std::string> html_view::wanted_pictures() const { return p_->wanted; }

void html_view::add_picture(const std::string& url, const std::string& bytes) {
    static const char name[] = "html_view::add_picture";
    html_picture decoded;
    std::string why;
    // Decoding charges a copy of the budget; the real charge is made by the overload below, or the
    // picture would count twice.
    long long left = p_->pixels_left;
    if (!html_picture_decode(bytes, &left, &decoded, &why))
        log_line(log_level::info, name, "a picture of the page is not shown: %s", why.c_str());
    // A failed picture is stored too, empty, so load_image finds its address known and does not
    // ask for it again.
    add_picture(url, std::move(decoded));
}

void html_view::add_picture(const std::string& url, html_picture decoded) {
    static const char name[] = "html_view::add_picture";
    auto it = p_->pictures.find(url);
    if (it != p_->pictures.end()) {
        // A picture replaced under the same address returns its pixels first, so a new one of
        // equal size fits even when the budget was used up.
        p_->pixels_left += static_cast<long long>(it->second.decoded.w) * it->second.decoded.h;
        if (it->second.bitmap) DeleteObject(it->second.bitmap);
        p_->pictures.erase(it);
    }
    std::string why;
    if (!take_pixels(decoded.w, decoded.h, &p_->pixels_left, &why)) {
        log_line(log_level::error, name, "a picture of the page is not shown: %s", why.c_str());
        // The entry is still made, as 0 x 0, and takes nothing from the budget.
        decoded = html_picture{};
    }
    p_->pictures[url].decoded = std::move(decoded);
}

int html_view::layout(int width) {
    static const char name[] = "html_view::layout";
    // The width is stored before rendering because litehtml asks for it through get_client_rect
    // and get_media_features.
    p_->width = std::max(width, 1);
    if (!p_->document) return 0;
    const auto start = std::chrono::steady_clock::now();
    p_->document->render(p_->width);
    const long long ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    if (ms > slow_layout_ms) log_line(log_level::info, name, "laying the page out %d wide took %lld ms", p_->width, ms);
    return p_->document->height();
}

int html_view::height() const { return p_->document ? p_->document->height() : 0; }

void html_view::paint(HDC dc, const RECT& clip, int scroll_y) {
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    FillRect(dc, &clip, white);
    DeleteObject(white);
    if (!p_->document) return;
    // The callbacks change the clip region, text colour and background mode; RestoreDC puts the
    // caller's settings back.
    const int saved = SaveDC(dc);
    p_->target = dc;
    p_->paint_clip = clip;
    // A clip left over from an earlier painting would cut this one, so the stack starts empty and
    // apply_clip sets the caller's rectangle alone.
    p_->clips.clear();
    p_->apply_clip();
    litehtml::position page(clip.left, clip.top, clip.right - clip.left, clip.bottom - clip.top);
    // The page is shifted up by the scroll position: with scroll_y 100, what lies 100 pixels down
    // the page is drawn at y 0 of the DC.
    p_->document->draw(static_cast<litehtml::uint_ptr>(dc.id()), 0, -scroll_y, &page);
    // Cleared while the DC is still valid, so that a later clip callback does not reach for it.
    p_->target = HDC();
    RestoreDC(dc, saved);
}

std::string html_view::click(int x, int y) {
    p_->clicked.clear();
    if (!p_->document) return std::string();
    litehtml::position::vector redraw;
    // litehtml finds the element under the pointer in the move, and press and release then act on
    // it, so the order matters. A link hit this way calls on_anchor_click, which sets clicked;
    // otherwise the result is empty. x and y are positions on the page, with the scroll already
    // added.
    p_->document->on_mouse_over(x, y, x, y, redraw);
    p_->document->on_lbutton_down(x, y, x, y, redraw);
    p_->document->on_lbutton_up(x, y, x, y, redraw);
    return p_->clicked;
}

std::string html_view::title() const { return p_->caption; }

}  // namespace components
}  // namespace port
