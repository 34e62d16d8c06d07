// A page of HTML and CSS laid out by litehtml and painted through port/gdi:
// port/text's faces, fills, borders, list markers and PNG or JPEG pictures
// (any other picture an empty box). No script runs and nothing is fetched
// here: the owner fetches the pictures the page names and hands them in.
// GUI thread only.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "port/gdi/gdi.h"

namespace port {
namespace components {

class html_view {
public:
    html_view();
    ~html_view();
    html_view(const html_view&) = delete;
    html_view& operator=(const html_view&) = delete;

    // Reads the page (UTF-8); links and pictures resolve against base_url.
    // A page nesting deeper than 1000 elements is refused (false, logged)
    // and an empty page kept instead.
    bool load(const std::string& html, const std::string& base_url);
    // The absolute URLs of the pictures the page names, once each.
    std::vector<std::string> wanted_pictures() const;
    // A picture's bytes (PNG or JPEG; anything else stays an empty box).
    // Lay the page out again after the last one.
    void add_picture(const std::string& url, const std::string& bytes);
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
// How deep a page's elements nest, counted from its tags (void elements and
// unclosed ones counted as HTML5 leaves them); stops counting past limit.
int html_nesting(const std::string& html, int limit);

}  // namespace components
}  // namespace port
