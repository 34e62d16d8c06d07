/*
 * Keeps one report as XML text and shows it as an HTML page in a hosted browser control, with a
 * column of edit boxes above the page while it is being edited. Hosts drive it by dispatch id
 * through on_invoke. Drawing goes through show, which folds typed text back into document_, runs
 * the chosen stylesheet, places the child windows, writes the page to a file and points the
 * browser at it. The edit boxes are temporary and belong to the document's TEXT values by position
 * alone, so typed text must be taken or dropped before the report is replaced.
 */
#include "reports/sr/sr_viewer.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <mutex>
#include <vector>

#include "base/norva_log.h"
#include "port/com/variant.h"
#include "port/components/components.h"
#include "port/controls/std_controls.h"
#include "port/core/file_modes.h"
#include "port/core/paths.h"
#include "port/ui/ui.h"
#include "reports/sr/sr_study_rows.h"
#include "reports/sr/xml_dom.h"
#include "shell/seam/display_station.h"

using namespace port::win;
using port::com::variant;

namespace {

// The viewer's members, as its hosts' wrappers call them.
enum : DISPID {
    // on_invoke switches on these numbers alone, so they are a contract with the callers:
    // renumbering one breaks its hosts without a compile error.
    read_only_xsl = 0x68030000,
    editable_xsl = 0x68030001,
    document = 0x68030004,
    ae_title = 0x68030005,
    user_id = 0x68030007,
    // The bounds are hexadecimal, so the range from ...08 to ...11 covers ten ids, not four.
    settings_first = 0x68030008,  // monitor, log, font, language, connection: kept, unused
    settings_last = 0x68030011,
    display = 0x60030012,
    edit = 0x60030013,
    new_report = 0x60030014,
    set_study_ref = 0x60030018,
    insert_image = 0x60030019,
    reset = 0x6003001a,
    clear = 0x6003001b,
};

// The class id the structured-report dialog's template names.
const char k_template_clsid[] = "{218DE9AD-1167-482A-9E4D-9C18C6190BC5}";
const char k_template_progid[] = "norva_sr_viewer.sr_viewer_template";
const char k_window_class[] = "rq_sr_viewer";
// Height of one edit row, margin included: layout starts each box 2 below the top of its row and
// makes it 40 high.
const int k_edit_height = 44;

// Escapes for element content only: quotes pass through, so the result does not fit inside an
// attribute value. The text "A&B" grows from three characters to seven. Null gives an empty
// string.
std::string escaped(const char* text) {
    std::string out;
    for (const char* p = text ? text : ""; *p; ++p) {
        switch (*p) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        default: out += *p;
        }
    }
    return out;
}

// Dispatch object and window in one. The window keeps a bare pointer back to the object in
// GWLP_USERDATA, and either of the two may go first: the destructor clears that pointer, and
// WM_DESTROY clears the handles kept here.
class sr_viewer : public port::com::dispatch, public port::com::windowed_control {
public:
    ~sr_viewer() override {
        if (window_ && IsWindow(window_)) {
            // The back pointer goes first, so the WM_DESTROY that DestroyWindow sends finds no
            // object and does not touch members in the middle of destruction.
            SetWindowLongPtr(window_, GWLP_USERDATA, 0);
            DestroyWindow(window_);
        }
        // page_ has a name only once write_page has run; the copy of the document beside it shares
        // that name, so both are removed together.
        if (!page_.empty()) {
            ::unlink(page_.c_str());
            ::unlink((page_ + ".xml").c_str());
        }
    }
    HWND create_window(HWND parent, const RECT& rect, UINT id) override;
    static LRESULT proc(HWND h, UINT m, WPARAM w, LPARAM l);

protected:
    HRESULT on_invoke(DISPID id, WORD kind, variant* args, size_t count, variant* result, EXCEPINFO* ex) override;

private:
    enum shown { nothing, read_only, editable };
    void show(shown how);
    void layout();
    // Destroys the boxes without reading them. Call take_edits first wherever the typed text has
    // to survive.
    void drop_edits();
    // The edit boxes' texts back into the document.
    void take_edits();
    // Returns 0, or -1 when there is no report or a DOM step fails. The image reaches document_
    // only after every step has worked, so a half-built item is never kept.
    int add_image(const std::string& sop_class, const std::string& sop_instance, const std::string& jpeg);
    // Returns 0 with document_ replaced, or -1 with the old report and its edit boxes left as they
    // were.
    int start_new_report();
    bool write_page(const std::string& html);

    // UTF-8 text as the host gave it. While edit boxes are open, document_ lags behind them until
    // take_edits runs.
    std::string read_only_xsl_, editable_xsl_, document_;
    // Any negative value counts as no study chosen.
    long study_ref_ = -1;
    // The mode of the last show, which add_image uses to redraw the report the same way.
    shown shown_ = nothing;
    HWND window_{};
    HWND browser_window_{};
    port::com::ref<port::com::dispatch> browser_;
    // Box i holds the i-th text_value that the TEXT item query finds, in the order that query
    // returns them.
    std::vector<HWND> edits_;
    // Empty until the first page is written, then the same path is overwritten for the rest of the
    // viewer's life.
    std::string page_;
};

// A case that breaks out of the switch ends as DISP_E_MEMBERNOTFOUND, which is how reading a
// stylesheet or a setting is refused. The methods, unlike the properties, do not look at kind.
HRESULT sr_viewer::on_invoke(DISPID id, WORD kind, variant* args, size_t count, variant* result, EXCEPINFO* ex) {
    // Converts argument i to UTF-8 text. The output is assigned last, so a missing or
    // unconvertible argument returns its error and leaves the output alone.
    auto text_arg = [&](size_t i, std::string& out) -> HRESULT {
        if (count <= i) return DISP_E_BADPARAMCOUNT;
        variant v;
        HRESULT hr = port::com::coerce(args[i], VT_BSTR, &v);
        if (FAILED(hr)) return hr;
        out = port::com::utf8_of(v.bstrVal);
        return S_OK;
    };
    std::string text;
    switch (id) {
    case read_only_xsl:
    case editable_xsl:
        if (!(kind & DISPATCH_PROPERTYPUT)) break;
        if (HRESULT hr = text_arg(0, text); FAILED(hr)) return hr;
        (id == read_only_xsl ? read_only_xsl_ : editable_xsl_) = text;
        return S_OK;
    case document:
        if (kind & DISPATCH_PROPERTYPUT) {
            if (HRESULT hr = text_arg(0, text); FAILED(hr)) return hr;
            // The old boxes must go before the text changes: show begins with take_edits, which
            // would otherwise write the old report's typed text into the new report by position.
            drop_edits();
            document_ = text;
            // A new text is not drawn until display or edit is called; only an empty one changes
            // the page at once.
            if (document_.empty()) show(nothing);
            return S_OK;
        }
        if (!(kind & DISPATCH_PROPERTYGET)) break;
        // Folds in what has been typed so far, so the host reads the current text. The boxes stay
        // open.
        take_edits();
        if (result) *result = variant::text(document_);
        return S_OK;
    case display:
        show(read_only);
        return S_OK;
    case edit:
        show(editable);
        return S_OK;
    case new_report:
        if (start_new_report() != 0) return port::com::fail(ex, "no report could be started for the study", E_FAIL);
        show(editable);
        return S_OK;
    case set_study_ref: {
        if (count < 1) return DISP_E_BADPARAMCOUNT;
        variant v;
        if (HRESULT hr = port::com::coerce(args[0], VT_I4, &v); FAILED(hr)) return hr;
        study_ref_ = v.lVal;
        return S_OK;
    }
    // A failed insertion is told by the result, -1 rather than 0, while the call itself still
    // returns S_OK. Only missing or unconvertible arguments fail the call.
    case insert_image: {
        std::string sop_class, sop_instance, jpeg;
        if (HRESULT hr = text_arg(0, sop_class); FAILED(hr)) return hr;
        if (HRESULT hr = text_arg(1, sop_instance); FAILED(hr)) return hr;
        if (HRESULT hr = text_arg(2, jpeg); FAILED(hr)) return hr;
        const int rc = add_image(sop_class, sop_instance, jpeg);
        if (result) *result = variant::i4(rc);
        return S_OK;
    }
    // Discards what was typed since the last take_edits. The document and the page already shown
    // are not touched.
    case reset:
        drop_edits();
        return S_OK;
    case clear:
        drop_edits();
        document_.clear();
        show(nothing);
        return S_OK;
    default:
        // These properties can be set but not read: a put needs exactly one argument, whose value
        // is not stored.
        if (id == ae_title || id == user_id || (id >= settings_first && id <= settings_last)) {
            if (kind & DISPATCH_PROPERTYPUT) return count == 1 ? S_OK : DISP_E_BADPARAMCOUNT;
        }
        break;
    }
    return DISP_E_MEMBERNOTFOUND;
}

void sr_viewer::drop_edits() {
    for (HWND e : edits_)
        if (IsWindow(e)) DestroyWindow(e);
    edits_.clear();
}

// Runs the same query that show used to create the boxes and pairs the results by index. This
// holds only while no TEXT item is added, removed or moved between the two.
void sr_viewer::take_edits() {
    // With no boxes open, document_ stays exactly as the host set it, instead of being parsed and
    // written out anew.
    if (edits_.empty() || document_.empty()) return;
    xml_dom_document doc;
    xml_dom_node_list values;
    if (!doc.create() || !doc.loadXML(document_.c_str()) ||
        !doc.selectNodes("//content_item[value_type='TEXT']/text_value", values))
        return;
    const long n = values.length();
    // Stops at the shorter of the two lists, so neither a missing box nor a missing node is
    // indexed.
    for (long i = 0; i < n && i < static_cast<long>(edits_.size()); ++i) {
        xml_dom_element value;
        const int length = GetWindowTextLength(edits_[static_cast<size_t>(i)]);
        // One more than the text length, for the terminating null that GetWindowText writes within
        // the size it is given.
        std::vector<char> buffer(static_cast<size_t>(length) + 1, '\0');
        GetWindowText(edits_[static_cast<size_t>(i)], buffer.data(), length + 1);
        if (values.item(i, value)) value.put_text(buffer.data());
    }
    document_ = doc.xml().str();
}

// True only when the whole page reached the file; show does not navigate otherwise.
bool sr_viewer::write_page(const std::string& html) {
    static const char name[] = "sr_viewer::write_page";
    if (page_.empty()) {
        // The counter is shared by all viewers of the process and the process id tells processes
        // apart: the first two viewers of process 4321 get report_4321_0.html and
        // report_4321_1.html.
        static std::atomic<int> next{0};
        const std::string folder = port::map_path("\\zelto\\dicom-sr\\view");
        if (folder.empty() || port::make_local_folders(folder, 0700) != 0) {
            norva_log_error() << name << ": no folder for the report page" << norva_log_eol;
            return false;
        }
        page_ = folder + "/report_" + std::to_string(::getpid()) + "_" + std::to_string(next++) + ".html";
    }
    // O_TRUNC matters because the path is reused: a shorter page would otherwise keep the tail of
    // the longer one before it. Mode 0600 leaves the file to its owner, as reports carry patient
    // data, and O_NOFOLLOW refuses a symbolic link in its place.
    const int fd = port::open_local(page_, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        norva_log_error() << name << ": could not write the report page" << norva_log_eol;
        return false;
    }
    size_t done = 0;
    // write may accept only part of the data, so the rest is offered again from where it stopped.
    // An error or a zero count ends the loop, and the size comparison below then gives false.
    while (done < html.size()) {
        const ssize_t n = ::write(fd, html.data() + done, html.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    return done == html.size();
}

// Redraws the report in the given mode. The order matters: typed text is saved, the old boxes go,
// new ones are made from the updated document, and layout runs once their number is known.
void sr_viewer::show(shown how) {
    static const char name[] = "sr_viewer::show";
    take_edits();
    drop_edits();
    shown_ = how;
    // This blank page is what gets shown for an empty document, for the mode nothing, and when
    // parsing or the transformation fails.
    std::string html = "<html><body></body></html>";
    if (how != nothing && !document_.empty()) {
        xml_dom_document doc, xsl;
        port::afx::CString page;
        const std::string& sheet = how == editable ? editable_xsl_ : read_only_xsl_;
        if (!doc.create() || !xsl.create() || !doc.loadXML(document_.c_str()) || !xsl.loadXML(sheet.c_str()) ||
            !doc.transformNode(xsl, page)) {
            norva_log_error() << name << ": the report could not be made into a page (" << document_.size()
                              << " characters)" << norva_log_eol;
        } else {
            html = sr_page_with_local_pictures(page.str());
        }
        // The boxes are children of the viewer's window, so none are made before create_window has
        // succeeded.
        if (how == editable && window_) {
            xml_dom_node_list values;
            if (doc.selectNodes("//content_item[value_type='TEXT']/text_value", values)) {
                const long n = values.length();
                for (long i = 0; i < n; ++i) {
                    xml_dom_element value;
                    if (!values.item(i, value)) continue;
                    // Position and width are placeholders, since layout places every box
                    // afterwards. The child ids start at 100, clear of the browser's id 1.
                    HWND e = CreateWindowEx(WS_EX_CLIENTEDGE, "edit", value.text().GetString(),
                                            WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL, 0, 0,
                                            10, k_edit_height, window_, static_cast<HMENU>(100 + i), HINSTANCE(),
                                            nullptr);
                    if (e) edits_.push_back(e);
                }
            }
        }
    }
    layout();
    for (size_t i = 0; i < edits_.size(); ++i) {
        // GetWindowRect answers in screen coordinates, so the logged positions are not relative to
        // the viewer.
        RECT r{};
        GetWindowRect(edits_[i], &r);
        norva_log_debug() << name << ": text box " << static_cast<int32_t>(i) << " at " << r.left << ", " << r.top
                          << " (" << r.right - r.left << " x " << r.bottom - r.top << ")" << norva_log_eol;
    }
    // browser_ is tested first, so no report is written to disk when there is no browser to show
    // it.
    if (browser_ && write_page(html)) {
        // The document beside its page, for whoever checks the one against the other.
        const int fd = port::open_local(page_ + ".xml", O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
        // A failure here is ignored: the page is already written, and the browser loads only that.
        if (fd >= 0) {
            const ssize_t n = ::write(fd, document_.data(), document_.size());
            (void)n;
            ::close(fd);
        }
        norva_log_debug() << name << ": page " << page_ << " (" << static_cast<int32_t>(how) << ", "
                          << static_cast<int32_t>(edits_.size()) << " text boxes)" << norva_log_eol;
        variant url = variant::text("file://" + page_);
        browser_->invoke(port::components::web_browser_navigate, DISPATCH_METHOD, &url, 1, nullptr, nullptr);
    }
}

// Stacks the boxes from the top and gives the browser the rest. Three boxes put the browser at y =
// 132; in a window only 100 high its height becomes 0 rather than negative.
void sr_viewer::layout() {
    if (!window_) return;
    RECT r{};
    GetClientRect(window_, &r);
    int y = 0;
    for (HWND e : edits_) {
        MoveWindow(e, 2, y + 2, r.right - 4, k_edit_height - 4, TRUE);
        y += k_edit_height;
    }
    if (browser_window_) MoveWindow(browser_window_, 0, y, r.right, r.bottom > y ? r.bottom - y : 0, TRUE);
}

int sr_viewer::add_image(const std::string& sop_class, const std::string& sop_instance, const std::string& jpeg) {
    static const char name[] = "sr_viewer::add_image";
    // Typed text must be in document_ before it is parsed below, or the redraw would build on
    // stale values.
    take_edits();
    if (document_.empty()) {
        norva_log_error() << name << ": no report to add the image to" << norva_log_eol;
        return -1;
    }
    xml_dom_document doc;
    xml_dom_element root, content;
    if (!doc.create() || !doc.loadXML(document_.c_str()) || !doc.documentElement(root)) return -1;
    // The path is relative to the root, so only a content_sequence directly below it matches, not
    // one nested in an item. A report without one gets it here.
    if (!root.selectSingleNode("content_sequence", content)) {
        if (!doc.createElement("content_sequence", content) || !root.appendChild(content)) return -1;
    }
    // Each parent is the index of an earlier row, so a row has to come after its parent. Rows 5 to
    // 7 hang from row 4, which hangs from row 3, which hangs from the new item in row 0.
    const struct {
        const char* tag;
        int parent;  // -1: the content sequence
        std::string text;
    } parts[] = {
        {"content_item", -1, ""},
        {"relationship_type", 0, "CONTAINS"},
        {"value_type", 0, "IMAGE"},
        {"referenced_sop_sequence", 0, ""},
        {"referenced_sop_item", 3, ""},
        {"referenced_sop_class_uid", 4, sop_class},
        {"referenced_sop_instance_uid", 4, sop_instance},
        {"referenced_thumbnail_path", 4, jpeg},
    };
    xml_dom_element made[sizeof parts / sizeof parts[0]];
    for (size_t i = 0; i < sizeof parts / sizeof parts[0]; ++i) {
        xml_dom_element& parent = parts[i].parent < 0 ? content : made[parts[i].parent];
        if (!doc.createElement(parts[i].tag, made[i]) || !parent.appendChild(made[i])) return -1;
        if (!parts[i].text.empty() && !made[i].put_text(parts[i].text.c_str())) return -1;
    }
    // Index 7 is the referenced_thumbnail_path row, so this number must follow any change to the
    // order of the table. The path is stored both as the element's text and as its id.
    made[7].setAttribute("id", jpeg.c_str());
    document_ = doc.xml().str();
    // show calls take_edits again with the old boxes still open. That is harmless because the new
    // item is an IMAGE: the TEXT values keep their positions and receive the same texts.
    show(shown_ == nothing ? read_only : shown_);
    return 0;
}

int sr_viewer::start_new_report() {
    static const char name[] = "sr_viewer::start_new_report";
    norva_database_class* db = get_display_station().database();
    if (!db || study_ref_ < 0) {
        norva_log_error() << name << ": no study to start a report of" << norva_log_eol;
        return -1;
    }
    norva_string_class patient_id, patient_name, study_uid, accession;
    if (sr_read_study_rows(db, static_cast<int32_t>(study_ref_), patient_id, patient_name, study_uid, accession) != 0) {
        norva_log_error() << name << ": could not read study " << static_cast<int32_t>(study_ref_) << norva_log_eol;
        return -1;
    }
    char date[16], time_of_day[16];
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    // Gives eight digits for the date and six for the time, so 14:07:09 becomes 140709; both fit
    // the buffers with their null.
    std::strftime(date, sizeof date, "%Y%m%d", &t);
    std::strftime(time_of_day, sizeof time_of_day, "%H%M%S", &t);
    // Reached only when the study could be read, so a failure above keeps the current report and
    // its edits. The boxes go now so that the following show cannot write their text into the new
    // report.
    drop_edits();
    document_ = sr_new_report_text(patient_id.text(), patient_name.text(), study_uid.text(), accession.text(), date,
                                   time_of_day);
    return 0;
}

HWND sr_viewer::create_window(HWND parent, const RECT& rect, UINT id) {
    static const char name[] = "sr_viewer::create_window";
    static std::once_flag once;
    // The window class belongs to the process, so it is registered once however many viewers are
    // created.
    std::call_once(once, [] {
        WNDCLASS wc{};
        wc.lpfnWndProc = &sr_viewer::proc;
        wc.lpszClassName = k_window_class;
        RegisterClass(&wc);
    });
    // The last argument hands this object to WM_NCCREATE, where proc stores it in the window.
    window_ = CreateWindowEx(0, k_window_class, "", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, rect.left, rect.top,
                             rect.right - rect.left, rect.bottom - rect.top, parent, static_cast<HMENU>(id),
                             HINSTANCE(), this);
    if (!window_) return HWND();
    // The browser is optional: without it the window is still returned and edit boxes still work,
    // but no page is shown.
    if (port::com::create(port::components::web_browser_progid, &browser_) == S_OK && browser_) {
        auto* windowed = dynamic_cast<port::com::windowed_control*>(browser_.get());
        RECT inside{0, 0, rect.right - rect.left, rect.bottom - rect.top};
        if (windowed) browser_window_ = windowed->create_window(window_, inside, 1);
    }
    if (!browser_window_) norva_log_error() << name << ": the report page has no browser" << norva_log_eol;
    return window_;
}

LRESULT sr_viewer::proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    // Null until WM_NCCREATE has stored the pointer, and again once the destructor has cleared it,
    // so each use below tests it.
    auto* self = reinterpret_cast<sr_viewer*>(GetWindowLongPtr(h, GWLP_USERDATA));
    switch (m) {
    case WM_NCCREATE:
        SetWindowLongPtr(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCT*>(l)->lpCreateParams));
        break;
    case WM_SIZE:
        if (self) self->layout();
        return 0;
    case WM_DESTROY:
        // Reached when the window goes before the object, for instance with its parent. Clearing
        // the handles keeps layout and the destructor off dead windows; the boxes are child
        // windows and need no destroying of their own.
        if (self) {
            self->window_ = HWND();
            self->browser_window_ = HWND();
            self->edits_.clear();
        }
        break;
    default:
        break;
    }
    return DefWindowProc(h, m, w, l);
}

}  // namespace

void register_sr_viewer() {
    auto make = []() { return port::com::ref<port::com::dispatch>(new sr_viewer); };
    port::com::register_factory(port::components::sr_viewer_progid, port::components::sr_viewer_clsid, make);
    port::com::register_factory(k_template_progid, k_template_clsid, make);
}

std::string sr_new_report_text(const char* patient_id, const char* patient_name, const char* study_uid,
                               const char* accession, const char* date, const char* time) {
    auto leaf = [](const char* tag, const char* text) {
        return std::string("<") + tag + ">" + escaped(text) + "</" + tag + ">";
    };
    // The single content_item has value type TEXT and an empty text_value, which is what show's
    // query matches, so a new report opens with one empty edit box. The root's own value_type does
    // not count, as the root is not a content_item.
    return "<structured_report sop_class_uid=\"1.2.840.10008.5.1.4.1.1.88.11\">" +
           leaf("sop_class_uid", "1.2.840.10008.5.1.4.1.1.88.11") + leaf("sop_instance_uid", "0") +
           leaf("study_date", date) + leaf("content_date", date) + leaf("content_time", time) +
           leaf("accession_number", accession) + leaf("modality", "SR") + leaf("patient_name", patient_name) +
           leaf("patient_id", patient_id) + leaf("study_instance_uid", study_uid) + leaf("series_instance_uid", "0") +
           leaf("series_number", "1") + leaf("instance_number", "1") + leaf("value_type", "CONTAINER") +
           "<concept_name_code_sequence><concept_name_code_item>" + leaf("code_value", "121070") +
           leaf("coding_scheme_designator", "DCM") + leaf("code_meaning", "Findings") +
           "</concept_name_code_item></concept_name_code_sequence>" + leaf("continuity_of_content", "SEPARATE") +
           leaf("completion_flag", "PARTIAL") + leaf("verification_flag", "UNVERIFIED") +
           "<content_sequence><content_item>" + leaf("relationship_type", "CONTAINS") + leaf("value_type", "TEXT") +
           "<concept_name_code_sequence><concept_name_code_item>" + leaf("code_value", "121071") +
           leaf("coding_scheme_designator", "DCM") + leaf("code_meaning", "Finding") +
           "</concept_name_code_item></concept_name_code_sequence>" + leaf("text_value", "") +
           "</content_item></content_sequence></structured_report>";
}

// Copies the page in one pass, where at is the first character not yet copied. An opening quote
// without a closing one ends the search, and the rest is copied unchanged.
std::string sr_page_with_local_pictures(const std::string& html) {
    std::string out;
    size_t at = 0;
    for (;;) {
        const size_t src = html.find("src=\"", at);
        if (src == std::string::npos) break;
        // Skips the five characters of src=" so that from is the first character of the value.
        const size_t from = src + 5;
        const size_t end = html.find('"', from);
        if (end == std::string::npos) break;
        out.append(html, at, from - at);
        const std::string value = html.substr(from, end - from);
        // The stylesheets write station paths with forward slashes: a page
        // names no other rooted path.
        const bool station =
            !value.empty() && (value[0] == '\\' || value[0] == '/' || (value.size() > 2 && value[1] == ':'));
        if (!station) {
            out += value;
            // at stays on the closing quote, which the next append copies along with the text
            // after it.
            at = end;
            continue;
        }
        std::string written = value;
        // Only a value that starts with a slash is rewritten: /zelto/a.jpg becomes \zelto\a.jpg
        // before it is mapped. Drive paths go to map_path as they are.
        if (written[0] == '/')
            for (char& c : written)
                if (c == '/') c = '\\';
        const std::string local = port::map_path(written.c_str());
        // A path that cannot be mapped leaves an empty source instead of the station path.
        out += local.empty() ? std::string() : "file://" + local;
        at = end;
    }
    out.append(html, at, std::string::npos);
    return out;
}
