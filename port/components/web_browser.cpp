// The web browser control: a window that fetches, lays out and paints pages
// (html_view), tells its host when a page is complete and passes a right
// click to the page's sinks.
//
// Fetches run on worker threads and come back to the control's window as a
// posted message naming their navigation; a message of an earlier
// navigation is dropped, so a new Navigate cancels the one running and only
// the last completes.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "port/afx/inet.h"
#include "port/com/dispatch.h"
#include "port/components/components.h"
#include "port/components/components_internal.h"
#include "port/components/html_view.h"
#include "port/controls/std_controls.h"
#include "port/core/config.h"
#include "port/core/last_error.h"
#include "port/core/paths.h"
#include "port/core/port_log.h"
#include "port/gdi/gdi.h"
#include "port/ui/ui.h"

namespace port {
namespace components {

using namespace win;
using com::variant;

namespace {

constexpr const char* window_class = "port_web_browser";
// Worker to window: a fetch of navigation wParam ended (lParam the stage).
constexpr UINT fetched_message = WM_USER + 0x1e1;
// A link was clicked: navigate once the click is over.
constexpr UINT follow_message = WM_USER + 0x1e2;
enum : LPARAM { page_stage = 0, pictures_stage = 1 };
constexpr size_t max_pictures = 256;

// What one navigation fetched; the worker writes it before posting, the
// window reads it after.
struct fetch {
    std::atomic<bool> cancel{false};
    std::string url;
    bool ok = false;
    DWORD error = 0;
    afx::http_response page;
    std::vector<std::string> picture_urls;
    std::vector<html_picture> pictures;
};

std::string escape_html(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string status_page(const std::string& status, const std::string& url) {
    return "<html><head><title>" + escape_html(status) + "</title></head><body><h1>" + escape_html(status) +
           "</h1><p>" + escape_html(url) + "</p></body></html>";
}

std::string error_text(DWORD error) {
    switch (error) {
    case afx::ERROR_INTERNET_TIMEOUT: return "The page did not answer in time";
    case afx::ERROR_INTERNET_INVALID_URL: return "The address is not one this browser reads";
    case afx::ERROR_INTERNET_NAME_NOT_RESOLVED: return "The server's name is not known";
    case afx::ERROR_INTERNET_CANNOT_CONNECT: return "The server refused the connection";
    case afx::ERROR_INTERNET_CONNECTION_ABORTED: return "The connection was broken";
    case ERROR_FILE_TOO_LARGE: return "The page is too large";
    case ERROR_FILE_NOT_FOUND: return "The file is not there";
    case ERROR_ACCESS_DENIED: return "The file is outside the station's folder";
    default: return "The page cannot be shown";
    }
}

// A file:// URL's local file under the root folder, or empty.
std::string local_file(const std::string& url) {
    DWORD service = 0;
    afx::CString server, object;
    afx::INTERNET_PORT port_number = 0;
    if (!afx::AfxParseURL(url.c_str(), service, server, object, port_number) ||
        service != afx::AFX_INET_SERVICE_FILE || !server.IsEmpty())
        return std::string();
    std::string path = static_cast<const char*>(object);
    if (path.find("..") != std::string::npos) return std::string();
    std::string mapped = port::map_path(path.c_str());
    if (mapped.empty() || !port::resolves_under_root(mapped)) return std::string();
    return mapped;
}

// Reads a file or lists a folder as a page of links: TRUE with the page,
// or FALSE with an error number.
bool read_local(const std::string& url, afx::http_response* out, DWORD* error) {
    static const char name[] = "web_browser::read_local";
    const std::string path = local_file(url);
    if (path.empty()) {
        log_line(log_level::error, name, "\"%s\" names nothing under the root folder: refused",
                 afx::url_without_user(url).c_str());
        *error = ERROR_ACCESS_DENIED;
        return false;
    }
    // The name itself may not be a link: one planted there after the check
    // above would lead anywhere.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        const int e = errno;
        if (fd >= 0) close(fd);
        if (e == ELOOP) {
            log_line(log_level::error, name, "\"%s\" is a link: refused", afx::url_without_user(url).c_str());
            *error = ERROR_ACCESS_DENIED;
        } else {
            *error = ERROR_FILE_NOT_FOUND;
        }
        return false;
    }
    out->status = 200;
    out->final_url = url;
    if (S_ISDIR(st.st_mode)) {
        std::vector<std::string> names;
        if (DIR* d = fdopendir(fd)) {
            while (dirent* e = readdir(d))
                if (e->d_name[0] != '.') names.push_back(e->d_name);
            closedir(d);
        } else {
            close(fd);
        }
        std::sort(names.begin(), names.end());
        std::string base = url.back() == '/' ? url : url + "/";
        out->body = "<html><head><title>" + escape_html(url) + "</title></head><body><h1>" + escape_html(url) +
                    "</h1><ul>";
        for (const std::string& n : names)
            out->body += "<li><a href=\"" + escape_html(base + n) + "\">" + escape_html(n) + "</a></li>";
        out->body += "</ul></body></html>";
        out->content_type = "text/html";
        return true;
    }
    const long long cap = port::config_positive("inet.max_file_size", 64 << 20);
    if (!S_ISREG(st.st_mode) || st.st_size > cap) {
        close(fd);
        *error = S_ISREG(st.st_mode) ? ERROR_FILE_TOO_LARGE : ERROR_FILE_NOT_FOUND;
        return false;
    }
    char buffer[65536];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0 && out->body.size() <= static_cast<size_t>(cap))
        out->body.append(buffer, static_cast<size_t>(n));
    close(fd);
    const std::string lower = [&] {
        std::string l = path;
        for (char& c : l) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return l;
    }();
    auto ends = [&](const char* e) {
        return lower.size() >= std::strlen(e) && lower.compare(lower.size() - std::strlen(e), std::string::npos, e) == 0;
    };
    out->content_type = ends(".png") ? "image/png" : ends(".jpg") || ends(".jpeg") ? "image/jpeg"
                        : ends(".htm") || ends(".html")                          ? "text/html"
                                                                                 : "text/plain";
    return true;
}

bool is_file_url(const std::string& url) { return url.size() > 7 && strncasecmp(url.c_str(), "file://", 7) == 0; }

// One fetch of either kind.
bool get(const std::string& url, afx::http_response* out, DWORD* error, const std::atomic<bool>* cancel) {
    if (is_file_url(url)) return read_local(url, out, error);
    if (afx::AfxHttpGet(url.c_str(), out, cancel)) return true;
    *error = GetLastError();
    return false;
}

// The page's HTML document: its sinks hear a right click.
class html_document : public com::dispatch, public com::event_source {
public:
    html_document() : com::event_source(events_iid()) {}
    static GUID events_iid() {
        GUID g{};
        com::guid_parse(html_document_events_iid, &g);
        return g;
    }

protected:
    HRESULT on_invoke(DISPID, WORD, variant*, size_t, variant*, EXCEPINFO*) override { return DISP_E_MEMBERNOTFOUND; }
};

class web_browser : public com::dispatch, public com::event_source, public com::windowed_control {
public:
    web_browser() : document_(com::make<html_document>()) {}
    ~web_browser() override {
        if (fetch_) fetch_->cancel = true;
        if (window_ && IsWindow(window_)) {
            SetWindowLongPtr(window_, GWLP_USERDATA, 0);
            DestroyWindow(window_);
        }
    }

    HWND create_window(HWND parent, const RECT& rect, UINT id) override;
    static LRESULT proc(HWND h, UINT m, WPARAM w, LPARAM l);

protected:
    HRESULT on_invoke(DISPID id, WORD kind, variant* args, size_t count, variant* result, EXCEPINFO* ex) override;

private:
    void navigate(const std::string& url);
    void fetched(WPARAM navigation, LPARAM stage);
    void show(const std::string& html);
    void complete();
    void relayout();
    void scroll_to(int y);
    void paint();

    HWND window_;
    com::ref<html_document> document_;
    html_view view_;
    std::shared_ptr<fetch> fetch_;
    WPARAM navigation_ = 0;
    std::string url_, link_;
    int scroll_ = 0;
};

HRESULT web_browser::on_invoke(DISPID id, WORD kind, variant* args, size_t count, variant* result, EXCEPINFO* ex) {
    static const char name[] = "web_browser::invoke";
    switch (id) {
    case web_browser_navigate: {
        if (!(kind & DISPATCH_METHOD)) break;
        if (count < 1) return DISP_E_BADPARAMCOUNT;
        variant url;
        HRESULT hr = com::coerce(args[0], VT_BSTR, &url);
        if (FAILED(hr)) return hr;
        if (!window_ || !IsWindow(window_)) {
            log_line(log_level::error, name, "Navigate before the control has a window");
            return com::fail(ex, "the browser has no window", E_UNEXPECTED);
        }
        navigate(com::utf8_of(url.bstrVal));
        return S_OK;
    }
    case web_browser_document:
        if (!(kind & DISPATCH_PROPERTYGET)) break;
        *result = variant::object(document_.get());
        return S_OK;
    case web_browser_location_url:
        if (!(kind & DISPATCH_PROPERTYGET)) break;
        *result = variant::text(url_);
        return S_OK;
    default:
        break;
    }
    return DISP_E_MEMBERNOTFOUND;
}

void web_browser::navigate(const std::string& url) {
    static const char name[] = "web_browser::navigate";
    if (fetch_) fetch_->cancel = true;
    fetch_ = std::make_shared<fetch>();
    fetch_->url = url;
    url_ = url;
    // Numbered across every browser of the process: a message meant for a
    // window gone never matches a later window that got its handle.
    static std::atomic<WPARAM> next_navigation{0};
    const WPARAM navigation = navigation_ = ++next_navigation;
    log_line(log_level::debug, name, "navigating to \"%s\"", afx::url_without_user(url).c_str());
    std::shared_ptr<fetch> job = fetch_;
    HWND window = window_;
    if (is_file_url(url)) {
        // Local files are read at once; the page still completes later, as
        // a fetched one does.
        job->ok = read_local(url, &job->page, &job->error);
        PostMessage(window, fetched_message, navigation, page_stage);
        return;
    }
    std::thread([job, window, navigation] {
        job->ok = get(job->url, &job->page, &job->error, &job->cancel);
        if (!job->cancel) PostMessage(window, fetched_message, navigation, page_stage);
    }).detach();
}

void web_browser::fetched(WPARAM navigation, LPARAM stage) {
    static const char name[] = "web_browser::fetched";
    if (navigation != navigation_ || !fetch_) return;  // an earlier navigation's
    std::shared_ptr<fetch> job = fetch_;
    if (stage == pictures_stage) {
        for (size_t i = 0; i < job->picture_urls.size(); ++i)
            view_.add_picture(job->picture_urls[i], std::move(job->pictures[i]));
        relayout();
        complete();
        return;
    }
    const std::string shown = afx::url_without_user(job->url);
    if (!job->ok) {
        log_line(log_level::error, name, "\"%s\" cannot be shown: %s (%lu)", shown.c_str(),
                 error_text(job->error).c_str(), static_cast<unsigned long>(job->error));
        show(status_page(error_text(job->error), shown));
        complete();
        return;
    }
    if (job->page.status >= 400) {
        log_line(log_level::error, name, "\"%s\" answered HTTP %ld", shown.c_str(), job->page.status);
        show(status_page("HTTP " + std::to_string(job->page.status), shown));
        complete();
        return;
    }
    const std::string base = job->page.final_url.empty() ? job->url : job->page.final_url;
    const std::string& type = job->page.content_type;
    if (type.compare(0, 6, "image/") == 0) {
        view_.load("<html><body><img src=\"" + escape_html(base) + "\"></body></html>", base);
    } else if (type.empty() || type.find("html") != std::string::npos || type.find("xml") != std::string::npos) {
        view_.load(job->page.body, base);
    } else {
        view_.load("<html><body><pre>" + escape_html(job->page.body) + "</pre></body></html>", base);
    }
    scroll_ = 0;
    relayout();
    job->picture_urls = view_.wanted_pictures();
    // A page from elsewhere sees nothing of this machine's files.
    if (!is_file_url(job->url)) {
        const auto local = std::remove_if(job->picture_urls.begin(), job->picture_urls.end(), is_file_url);
        if (local != job->picture_urls.end())
            log_line(log_level::error, name, "\"%s\" names %zu local pictures: a remote page shows none",
                     shown.c_str(), static_cast<size_t>(job->picture_urls.end() - local));
        job->picture_urls.erase(local, job->picture_urls.end());
    }
    // A page of thousands of pictures shows the first ones; the rest stay
    // empty boxes rather than holding the page back.
    if (job->picture_urls.size() > max_pictures) {
        log_line(log_level::info, name, "\"%s\" names %zu pictures: the first %zu are fetched", shown.c_str(),
                 job->picture_urls.size(), max_pictures);
        job->picture_urls.resize(max_pictures);
    }
    if (job->picture_urls.empty()) {
        complete();
        return;
    }
    HWND window = window_;
    // Fetched and decoded here, so that the GUI thread only takes them in;
    // the page's budget of pixels is kept as they come.
    long long pixels_left = page_limits::from_config().pixels;
    std::thread([job, window, navigation, shown, pixels_left]() mutable {
        static const char name[] = "web_browser::fetch_pictures";
        job->pictures.resize(job->picture_urls.size());
        for (size_t i = 0; i < job->picture_urls.size() && !job->cancel; ++i) {
            afx::http_response r;
            DWORD error = 0;
            std::string why;
            if (get(job->picture_urls[i], &r, &error, &job->cancel) && r.status < 400 &&
                !html_picture_decode(r.body, &pixels_left, &job->pictures[i], &why))
                log_line(log_level::info, name, "a picture of \"%s\" is not shown: %s", shown.c_str(), why.c_str());
        }
        if (!job->cancel) PostMessage(window, fetched_message, navigation, pictures_stage);
    }).detach();
}

void web_browser::show(const std::string& html) {
    view_.load(html, std::string());
    scroll_ = 0;
    relayout();
}

void web_browser::complete() {
    fetch_.reset();
    // A new document for each page: sinks advised on the last one stay with it.
    document_ = com::make<html_document>();
    com::ref<dispatch> keep(this);
    variant url = variant::text(url_);
    // As the platform's browser does, the event names the browser whose
    // page completed; its Document is the page's.
    variant args[2] = {variant::object(this), variant::ref_variant(&url)};
    fire(web_browser_document_complete, args, 2);
}

void web_browser::relayout() {
    if (!window_) return;
    RECT client;
    GetClientRect(window_, &client);
    int width = client.right - client.left;
    const int height = view_.layout(std::max(width, 1));
    SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, std::max(height - 1, 0),
                  static_cast<UINT>(std::max<LONG>(client.bottom - client.top, 1)), scroll_, 0};
    SetScrollInfo(window_, SB_VERT, &si, TRUE);
    // The bar may have taken some of the width: lay out again to what is left.
    RECT now;
    GetClientRect(window_, &now);
    if (now.right - now.left != width) view_.layout(std::max<int>(now.right - now.left, 1));
    scroll_to(scroll_);
    InvalidateRect(window_, nullptr, FALSE);
}

void web_browser::scroll_to(int y) {
    RECT client;
    GetClientRect(window_, &client);
    const int top = std::max(0, view_.height() - static_cast<int>(client.bottom - client.top));
    scroll_ = std::clamp(y, 0, top);
    SCROLLINFO si{sizeof si, SIF_POS, 0, 0, 0, scroll_, 0};
    SetScrollInfo(window_, SB_VERT, &si, TRUE);
    InvalidateRect(window_, nullptr, FALSE);
}

void web_browser::paint() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window_, &ps);
    if (dc) view_.paint(dc, ps.rcPaint, scroll_);
    EndPaint(window_, &ps);
}

HWND web_browser::create_window(HWND parent, const RECT& rect, UINT id) {
    static std::once_flag once;
    std::call_once(once, [] {
        WNDCLASS wc{};
        wc.lpfnWndProc = &web_browser::proc;
        wc.lpszClassName = window_class;
        RegisterClass(&wc);
    });
    window_ = CreateWindowEx(0, window_class, "", WS_CHILD | WS_VISIBLE, rect.left, rect.top, rect.right - rect.left,
                             rect.bottom - rect.top, parent, static_cast<HMENU>(id), HINSTANCE(), this);
    return window_;
}

LRESULT web_browser::proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    auto* self = reinterpret_cast<web_browser*>(GetWindowLongPtr(h, GWLP_USERDATA));
    switch (m) {
    case WM_NCCREATE:
        SetWindowLongPtr(h, GWLP_USERDATA,
                         reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCT*>(l)->lpCreateParams));
        break;
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT:
        if (!self) break;
        self->paint();
        return 0;
    case WM_SIZE:
        if (self) self->relayout();
        return 0;
    case WM_VSCROLL: {
        if (!self) break;
        RECT client;
        GetClientRect(h, &client);
        const int page = std::max<int>(client.bottom - client.top - 20, 20);
        SCROLLINFO si{sizeof si, SIF_TRACKPOS, 0, 0, 0, 0, 0};
        switch (LOWORD(w)) {
        case SB_LINEUP: self->scroll_to(self->scroll_ - 20); break;
        case SB_LINEDOWN: self->scroll_to(self->scroll_ + 20); break;
        case SB_PAGEUP: self->scroll_to(self->scroll_ - page); break;
        case SB_PAGEDOWN: self->scroll_to(self->scroll_ + page); break;
        case SB_TOP: self->scroll_to(0); break;
        case SB_BOTTOM: self->scroll_to(self->view_.height()); break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION:
            if (GetScrollInfo(h, SB_VERT, &si)) self->scroll_to(si.nTrackPos);
            break;
        default: break;
        }
        return 0;
    }
    case WM_MOUSEWHEEL:
        if (!self) break;
        self->scroll_to(self->scroll_ - static_cast<int16_t>(HIWORD(w)) / WHEEL_DELTA * 60);
        return 0;
    case WM_LBUTTONUP: {
        if (!self) break;
        std::string link = self->view_.click(GET_X_LPARAM(l), GET_Y_LPARAM(l) + self->scroll_);
        if (!link.empty()) {
            // Followed after the click, not inside the page's own handler.
            self->link_ = link;
            PostMessage(h, follow_message, 0, 0);
        }
        return 0;
    }
    case follow_message:
        if (self && !self->link_.empty()) {
            std::string link = std::exchange(self->link_, std::string());
            // A remote page links to no local file.
            if (is_file_url(link) && !is_file_url(self->url_)) {
                log_line(log_level::error, "web_browser::follow", "a remote page's link to \"%s\" is not followed",
                         afx::url_without_user(link).c_str());
                return 0;
            }
            self->navigate(link);
        }
        return 0;
    case WM_RBUTTONUP:
        // The page's sinks decide; the control has no menu of its own.
        if (self) {
            com::ref<dispatch> keep(self);
            com::ref<html_document> document = self->document_;
            document->fire(html_document_on_context_menu, nullptr, 0);
        }
        return 0;
    case WM_CONTEXTMENU:
        return 0;
    case fetched_message:
        if (self) self->fetched(w, l);
        return 0;
    case WM_NCDESTROY:
        if (self) {
            if (self->fetch_) self->fetch_->cancel = true;
            self->window_ = HWND();
        }
        break;
    default:
        break;
    }
    return DefWindowProc(h, m, w, l);
}

}  // namespace

com::ref<com::dispatch> make_web_browser() { return com::make<web_browser>(); }

}  // namespace components
}  // namespace port
