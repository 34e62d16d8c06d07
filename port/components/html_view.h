// A page of HTML and CSS laid out by litehtml and painted through port/gdi:
// port/text's faces, fills, borders, list markers and PNG or JPEG pictures
// (any other picture an empty box). No script runs and nothing is fetched
// here: the owner fetches the pictures the page names and hands them in.
// A page is read within bounds (port.conf's html.* keys, `page_limits`): its
// size, its tables' grids, the work its layout takes and the pixels of its
// pictures; a page past them is refused with a line and a short page saying
// so shown instead, so that no page holds the GUI thread for long.
// GUI thread only, but for html_picture_decode.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "port/gdi/gdi.h"

namespace port {
namespace components {

// What a page may take; each from port.conf (the key named), else its default.
struct page_limits {
    long long page_bytes;    // html.max_page_bytes: the page's text
    long long elements;      // html.max_elements: its elements
    long long grid_cells;    // html.max_table_cells: the cells of its tables' grids
    long long layout_steps;  // html.max_layout_steps: the boxes its layout lays out, re-layouts counted
    long long pixels;        // html.max_picture_pixels: all its decoded pictures
    static page_limits from_config();
};

// A picture decoded for a page: 0x00RRGGBB over white, rows top first.
struct html_picture {
    int w = 0, h = 0;
    std::vector<uint32_t> pixels;
};

// Decodes PNG or JPEG bytes on any thread. The size is read from the header
// first: a picture whose pixels do not fit in *pixels_left is refused before
// decoding (why says so), one that fits lowers it. False for anything else.
bool html_picture_decode(const std::string& bytes, long long* pixels_left, html_picture* out, std::string* why);

// A page as the HTML reader reads it, written back for litehtml with the
// spans of its cells clamped as HTML clamps them (colspan 1000, rowspan
// 65534) and spans off cells dropped, its elements and its tables' grid
// cells counted. why is set (and html empty) when they pass the limits.
struct page_check {
    std::string html, why;
    long long elements = 0, grid_cells = 0;
};
page_check check_page(const std::string& html, const page_limits& limits);

class html_view {
public:
    html_view();
    ~html_view();
    html_view(const html_view&) = delete;
    html_view& operator=(const html_view&) = delete;

    // Reads the page (UTF-8); links and pictures resolve against base_url.
    // A page nesting deeper than 1000 elements, or past page_limits, is
    // refused (false, logged) and a short page telling why kept instead.
    bool load(const std::string& html, const std::string& base_url);
    // Why the last load refused its page, or empty.
    std::string refusal() const;
    // The absolute URLs of the pictures the page names, once each.
    std::vector<std::string> wanted_pictures() const;
    // A picture's bytes (PNG or JPEG; anything else stays an empty box), or
    // the picture decoded; one past what is left of the page's pixels stays
    // an empty box, with a line. Lay the page out again after the last one.
    void add_picture(const std::string& url, const std::string& bytes);
    void add_picture(const std::string& url, html_picture picture);
    // Lays the page out width pixels wide: its height.
    int layout(int width);
    int height() const;
    // Paints the part of the page under clip (client coordinates) with the
    // page scrolled down by scroll_y pixels; the background white.
    void paint(win::HDC dc, const win::RECT& clip, int scroll_y);
    // A click at a point of the page (page coordinates): the absolute URL
    // of the link under it, or empty.
    std::string click(int x, int y);
    // The page's title, empty without one.
    std::string title() const;
    // The URL of href against base (absolute URLs stay as they are).
    static std::string resolve(const std::string& href, const std::string& base);

    struct parts;

private:
    std::unique_ptr<parts> p_;
};

// The element nesting the HTML reader allows, as the XML reader allows.
constexpr int html_nesting_limit = 1000;
// How deep a page's elements nest, counted from its tags (void elements, and
// the cells, rows, items and paragraphs a tag closes unclosed, as HTML5
// leaves them); stops counting past limit.
int html_nesting(const std::string& html, int limit);

}  // namespace components
}  // namespace port
