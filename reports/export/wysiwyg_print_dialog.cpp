/*
 * Composes a print page by dragging images from screen cells onto a template chooser control. A
 * press on a cell selects it, builds a payload of descriptive text and a bitmap, and runs the
 * drag; the chooser answers through events. m_image_map holds the UIDs of the images on the page,
 * and update_widget_before_display shows or hides a cell's marker by it. The map is read from the
 * chooser's layout when the mode starts, follows the added and removed events, and is emptied by
 * stop_mode. The chooser window may be absent, so its calls are guarded by m_hWnd.
 */
#include "reports/export/wysiwyg_print_dialog.h"

#include <strings.h>

#include <cstring>
#include <string>

#include "base/norva_log.h"
#include "base/odbc_stmt.h"
#include "display/canvas/image_canvas.h"
#include "display/controller/image_controller.h"
#include "display/engine/screen_format_engine.h"
#include "platform/qeb_parameters.h"
#include "port/afx/ole.h"
#include "port/gdi/gdi.h"
#include "reports/export/print_layout_xml.h"
#include "reports/export/scope_picker.h"
#include "reports/output/bitmap_utilities.h"
#include "reports/output/image_thumbnail.h"
#include "shell/seam/display_station.h"
#include "shell/seam/message_router.h"
#include "shell/seam/shell_messages.h"
#include "shell/seam/string_table.h"
#include "study/shown_markup_filter.h"
#include "tools/modes/controller_mode_map.h"
#include "tools/modes/mode_dialogs.h"
#include "tools/wrappers/station_environment.h"

using namespace port::win;

namespace {

// Serves both as the dialog's name and as the name for its keys in the controller-mode map, so the
// two cannot drift apart.
const char k_dialog_name[] = "wysiwyg_print_dialog_class";
// k_picture_side is asked for as both width and height of the dragged picture. k_refresh_form is
// compared with the first word of an update message, and k_marker must be the same number for
// showing and hiding.
enum : int32_t { k_picture_side = 512, k_implants_shown_state = 2251, k_marker = 8, k_refresh_form = 7 };

}  // namespace

// --- the payload ------------------------------------------------------------------------

wysiwyg_drag_payload::~wysiwyg_drag_payload() {
    // Frees only what was not taken: take_text and take_dib empty the member, so a block handed to
    // a data source is not freed a second time.
    if (text_block) GlobalFree(text_block);
    if (dib_block) GlobalFree(dib_block);
}

// Passes ownership to the caller and leaves an empty handle behind. A second call returns that
// empty handle.
HGLOBAL wysiwyg_drag_payload::take_text() {
    const HGLOBAL h = text_block;
    text_block = HGLOBAL();
    return h;
}

HGLOBAL wysiwyg_drag_payload::take_dib() {
    const HGLOBAL h = dib_block;
    dib_block = HGLOBAL();
    return h;
}

// Puts the text form and the picture of one image into two global memory blocks. The handles in
// out are set at the very end, when both blocks are complete, so a failure never leaves half a
// payload; out.text alone may already be filled.
int wysiwyg_build_drag_payload(const char* name, int32_t screen, const image_tree_ref& image,
                               widget_image_class* cell, wysiwyg_drag_payload& out) {
    if (!image) {
        norva_log_error() << name << ": could not get associated image" << norva_log_eol;
        return -1;
    }
    xml_print_image_element_class element(screen, image, 0, cell, 0);
    out.text = element.get_root_text();
    norva_log_debug() << name << ": " << out.text << norva_log_eol;
    HBITMAP bitmap{};
    HPALETTE palette{};
    norva_ref_ptr<pixel_info_class> layout;
    int32_t size[2] = {0, 0};
    BITMAPINFOHEADER* header = nullptr;
    void* bits = nullptr;
    int32_t image_size = 0;
    // The outputs are checked along with the return code, because the size and the copies below
    // are worked out from header, bits and image_size.
    if (bitmap_from_image_tree(image, k_picture_side, k_picture_side, bitmap, palette, layout, size, header, bits,
                               image_size, 1) != 0 ||
        !bitmap || !header || !bits || image_size <= 0) {
        norva_log_error() << name << ":  Error occured create bitmap from image tree" << norva_log_eol;
        // gdi_owner does not exist yet at this point, so whatever was made before the failure is
        // released by hand.
        if (bitmap) DeleteObject(bitmap);
        if (palette) DeleteObject(palette);
        return -1;
    }
    // The bitmap and palette are this call's whatever happens below.
    struct gdi_owner {
        HBITMAP b;
        HPALETTE p;
        ~gdi_owner() {
            DeleteObject(b);
            if (p) DeleteObject(p);
        }
    } owner{bitmap, palette};
    image_controller_class* controller = the_image_controller();
    norva_ref_ptr<shown_markup_filter_base_class> filter;
    // The captions have to be drawn before the bits are copied further down, or the dragged
    // picture would lack them. Without a controller or a filter the picture goes out without
    // captions, which is not an error.
    if (controller && controller->get_shown_markup_filter(screen, filter) == 0 && filter) {
        // If the state cannot be read, the filter keeps the implant setting it has and the
        // captions are still drawn.
        int32_t implants = 0;
        if (controller->get_state(k_implants_shown_state, &implants) != 0)
            norva_log_error() << name << ": could not set implant toggle state" << norva_log_eol;
        else
            filter->set_implant_toggle(implants);
        norva_ref_ptr<caption_class> captions;
        filter->filter(image.get(), captions);
        if (captions && captions->get_number_of_captions() > 0)
            display_caption(layout.get(), captions.get(), size[0], size[1], 0, 0, size[0], size[1], 0, bitmap);
    }
    // A grey picture carries its 256-entry table; a colour one none.
    const size_t table = header->biBitCount <= 8 ? size_t{header->biClrUsed ? header->biClrUsed : 256u} * 4 : 0;
    // Bytes ahead of the pixels. With the usual 40-byte header, an 8-bit picture with biClrUsed 0
    // gives 40 + 256 * 4 = 1064, and a 24-bit one gives 40.
    const size_t head = header->biSize + table;
    // One block for header, colour table and pixels, since CF_DIB wants them one after another.
    // Clipboard formats passed by handle need movable memory, which is why it must be locked
    // before writing.
    HGLOBAL dib = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, head + static_cast<size_t>(image_size));
    if (!dib) {
        norva_log_error() << name << ": Unable to create Global memory object - big problem!!!" << norva_log_eol;
        return -1;
    }
    auto* to = static_cast<uint8_t*>(GlobalLock(dib));
    if (!to) {
        norva_log_error() << name << ": Unable to Lock global memory object - big problem!!!" << norva_log_eol;
        GlobalFree(dib);
        return -1;
    }
    // Header and table go over in a single copy, which requires the table to follow the header
    // directly in memory. The pixels then start at offset head.
    std::memcpy(to, header, head);
    std::memcpy(to + head, bits, static_cast<size_t>(image_size));
    GlobalUnlock(dib);
    const std::string& t = out.text.str();
    // One byte more than the text, because CF_TEXT marks its end with a null character.
    HGLOBAL text = GlobalAlloc(GMEM_MOVEABLE, t.size() + 1);
    // A failed allocation and a failed lock both end as a null pointer here, so one test covers
    // them; the block is then freed only if there was one.
    char* at = text ? static_cast<char*>(GlobalLock(text)) : nullptr;
    if (!at) {
        norva_log_error() << name << ": Unable to get global memory handle: " << norva_log_eol;
        if (text) GlobalFree(text);
        GlobalFree(dib);
        return -1;
    }
    std::memcpy(at, t.c_str(), t.size() + 1);
    GlobalUnlock(text);
    // From here the payload owns both blocks, and its destructor frees them unless they are taken.
    out.text_block = text;
    out.dib_block = dib;
    norva_log_info() << name << ": picture " << header->biWidth << " x " << header->biHeight << " of "
                     << header->biBitCount << " bits, header " << head << " bytes" << norva_log_eol;
    return 0;
}

// --- the image map ----------------------------------------------------------------------

bool wysiwyg_uid_less::operator()(const std::string& a, const std::string& b) const {
    // Orders the keys without regard to case, so two spellings of a UID that differ only in case
    // are one entry for lookup, insertion and erasure alike.
    return strcasecmp(a.c_str(), b.c_str()) < 0;
}

// Splits the text at each tilde into map keys, replacing the former content. "a~b~a" gives the two
// keys a and b, as duplicates fall together. "a~~b" also gives an empty key, while "a~" does not,
// because the loop ends once from reaches the end. An empty text gives an empty map.
void wysiwyg_parse_image_map(const std::string& text, wysiwyg_image_map& out) {
    out.clear();
    size_t from = 0;
    while (from < text.size()) {
        const size_t cut = text.find('~', from);
        const size_t end = cut == std::string::npos ? text.size() : cut;
        out[text.substr(from, end - from)] = 1;
        // Has to leave before the next line: npos + 1 wraps round to 0, and the scan would start
        // over for ever.
        if (cut == std::string::npos) break;
        from = cut + 1;
    }
}

// --- the dialog -------------------------------------------------------------------------

BEGIN_EVENTSINK_MAP(wysiwyg_print_dialog_class, base_controller_mode_dialog_class)
    ON_EVENT(wysiwyg_print_dialog_class, WYSIWYG_CHOOSER_ID, C_TemplateChooser::event_1, OnResizeTemplatechooser,
             C_TemplateChooser::event_1_params)
    ON_EVENT(wysiwyg_print_dialog_class, WYSIWYG_CHOOSER_ID, C_TemplateChooser::DataDropSuccess,
             OnDataDropSuccessTemplatechooser, C_TemplateChooser::DataDropSuccess_params)
    ON_EVENT(wysiwyg_print_dialog_class, WYSIWYG_CHOOSER_ID, C_TemplateChooser::event_4, OnCloseTemplatechooser,
             C_TemplateChooser::event_4_params)
    ON_EVENT(wysiwyg_print_dialog_class, WYSIWYG_CHOOSER_ID, C_TemplateChooser::event_6,
             OnImageAddedTemplatechooser, C_TemplateChooser::event_6_params)
    ON_EVENT(wysiwyg_print_dialog_class, WYSIWYG_CHOOSER_ID, C_TemplateChooser::event_7,
             OnImageRemovedTemplatechooser, C_TemplateChooser::event_7_params)
END_EVENTSINK_MAP()

wysiwyg_print_dialog_class::wysiwyg_print_dialog_class() {
    add_message_handler(cleanup_for_exit_message, [this](shell_word*, int) -> LRESULT {
        if (m_hWnd) ShowWindow(SW_HIDE);
        return 0;
    });
    // A new study leaves the dialog and its page as they are, so one page can take images from
    // several studies. A new patient, below, hides the window.
    add_message_handler(new_study_message, [](shell_word*, int) -> LRESULT { return 1; });
    add_message_handler(new_patient_message, [this](shell_word*, int) -> LRESULT {
        if (m_hWnd) ShowWindow(SW_HIDE);
        return 1;
    });
    add_message_handler(update_form_message, [this](shell_word* words, int count) { return OnUpdateForm(words, count); });
    // The drag itself is a replaceable callable, and OnImageLeftDown takes an empty one as no
    // drag. DoDragDrop does not return until the user drops or cancels; copying is the only effect
    // offered, so the source image is never treated as moved.
    run_drag = [](wysiwyg_drag_payload& payload) {
        port::afx::COleDataSource source;
        // Once cached the blocks are the data source's: it frees them.
        source.CacheGlobalData(CF_TEXT, payload.take_text());
        source.CacheGlobalData(CF_DIB, payload.take_dib());
        return source.DoDragDrop(DROPEFFECT_COPY, nullptr, nullptr);
    };
}

wysiwyg_print_dialog_class::~wysiwyg_print_dialog_class() = default;

void wysiwyg_print_dialog_class::DoDataExchange(port::afx::CDataExchange* dx) {
    base_controller_mode_dialog_class::DoDataExchange(dx);
    DDX_Control(dx, WYSIWYG_CHOOSER_ID, m_chooser);
}

BOOL wysiwyg_print_dialog_class::OnInitDialog() {
    static const char name[] = "wysiwyg_print_dialog_class::OnInitDialog";
    base_controller_mode_dialog_class::OnInitDialog();
    const station_environment_class env(0, "", true);
    // The chooser receives its connection, language and screen layout here, before a template or
    // text type is passed to it. If it is missing, that is logged and the dialog is still set up.
    if (m_chooser.m_hWnd) {
        m_chooser.SetDbConnection(env.db_connection);
        m_chooser.SetLogFile(env.log_file.text());
        m_chooser.SetLogLevel(env.log_level);
        m_chooser.SetMonitorSize(env.monitor_size.text());
        m_chooser.SetFontName(env.font_name.text());
        m_chooser.SetFontSize(env.font_size);
        m_chooser.SetLanguage(env.language.text());
        m_chooser.SetAeRef(env.ae_ref);
        m_chooser.SetMonitorsAcross(env.monitors_across);
        m_chooser.SetMonitorsDown(env.monitors_down);
    } else {
        norva_log_error() << name << ": the template chooser is not there" << norva_log_eol;
    }
    norva_string_class title;
    if (get_string_table().load_string(2585, title) != 0) {
        norva_log_error() << name << ": unable to load Language resource string" << norva_log_eol;
        title = "XXXXX";
    }
    SetWindowText(title.text());
    // Runs after the chooser has been configured above. The result is not used: without the text
    // types the dialog still opens.
    add_predefined_text_types(controller_database());
    return TRUE;
}

int wysiwyg_print_dialog_class::add_predefined_text_types(norva_database_class* db) {
    // Screen 0 will do here, as only the language is taken from the environment.
    const station_environment_class env(0, "", false);
    return add_predefined_text_types(db, env.language.text());
}

// Reads the study and patient attributes that have a message in the given language and offers each
// to the chooser. Returns 0 when the rows were read to the end, also when there were none, and -1
// on a failure.
int wysiwyg_print_dialog_class::add_predefined_text_types(norva_database_class* db, const char* language) {
    static const char name[] = "wysiwyg_print_dialog_class::add_predefined_text_types";
    if (!db) {
        norva_log_error() << name << ": could not execute SQL to get predefined text types for wysiwyg printing"
                          << norva_log_eol;
        return -1;
    }
    odbc_stmt_class stmt(db->get_dbc());
    // The language name is bound: a name holding a quote stays a name.
    const char text[] =
        "select norva_select_available_columns.attribute_class, norva_select_available_columns.attribute_name, "
        "qdz_data_dictionary.attribute_message_index from norva_select_available_columns, "
        "qdz_data_dictionary, language where norva_select_available_columns.attribute_class in('study','patient') "
        "and qdz_data_dictionary.attribute_class = norva_select_available_columns.attribute_class and "
        "qdz_data_dictionary.attribute_name = norva_select_available_columns.attribute_name and "
        "language.message_index = qdz_data_dictionary.attribute_message_index and language.language = ? "
        "order by norva_select_available_columns.attribute_class, norva_select_available_columns.attribute_name";
    if (qeb_execute(db, stmt, text, {qeb_text_value(language)}) != 0) {
        norva_log_error() << name << ": could not execute SQL to get predefined text types for wysiwyg printing"
                          << norva_log_eol;
        return -1;
    }
    // Room for 32 characters and the terminator. The buffers and message_index are bound to the
    // columns and overwritten by each fetch, so they must outlive the loop and be used before the
    // next row is read.
    char attribute_class[33] = {}, attribute_name[33] = {};
    int message_index = 0;
    if (stmt.bind(1, attribute_class, sizeof attribute_class) != 0) {
        norva_log_error() << name << ": could not bind attribute_class" << norva_log_eol;
        stmt.close();
        return -1;
    }
    if (stmt.bind(2, attribute_name, sizeof attribute_name) != 0) {
        norva_log_error() << name << ": could not bind attribute_name" << norva_log_eol;
        stmt.close();
        return -1;
    }
    if (stmt.bind(3, &message_index) != 0) {
        norva_log_error() << name << ": could not bind attribute_message_index" << norva_log_eol;
        stmt.close();
        return -1;
    }
    int rc, added = 0;
    // A 1 means that a row is in the buffers; any other value ends the loop. The last value is
    // kept, because the return below tells the end of the rows from an error, which is negative.
    while ((rc = qeb_fetch_row(name, stmt)) == 1) {
        // Rows are counted even when there is no chooser, so the logged number is that of the rows
        // read, not of the types handed over.
        if (m_chooser.m_hWnd) m_chooser.AddPredefinedTextType(attribute_class, attribute_name, message_index);
        ++added;
    }
    if (stmt.close() != 0) norva_log_error() << name << ": could not close the cursor" << norva_log_eol;
    norva_log_info() << name << ": " << added << " text types in " << language << norva_log_eol;
    return rc < 0 ? -1 : 0;
}

void wysiwyg_print_dialog_class::user_to_chooser() {
    // The user's id is what names the chooser's current template, so this has to run whenever
    // m_user changes.
    if (m_chooser.m_hWnd) m_chooser.SetCurrentTemplate(m_user.text());
}

// Opens the tool for any mode but 1. The order matters: the user's template is loaded, the chooser
// is reset, the window is placed and shown, and only then is the layout read for the markers.
int wysiwyg_print_dialog_class::start_mode(int32_t mode) {
    static const char name[] = "wysiwyg_print_dialog_class::start_mode";
    if (base_controller_mode_dialog_class::start_mode(mode) != 0) {
        norva_log_error() << name << ": Could not execute base_controller_mode_dialog_class::start_mode()"
                          << norva_log_eol;
        return -1;
    }
    image_controller_class* controller = the_image_controller();
    // Mode 1 is passed on to the controller as the base mode, and the dialog is not opened.
    if (mode == 1) {
        if (controller) controller->set_base_operating_mode(1);
        return 0;
    }
    // Paired with the resume message in stop_mode; image tracking stays suspended for as long as
    // the tool is in use.
    send_message_words(image_tracking_suspend_message, {0});
    norva_string_class user;
    if (controller) controller->get_user_id(user);
    // The template is set and loaded again only for another user. Without a controller the id
    // stays empty and is compared as such.
    if (std::strcmp(user.text(), m_user.text()) != 0) {
        m_user = user;
        user_to_chooser();
        if (m_chooser.m_hWnd) m_chooser.Reload();
    }
    if (m_chooser.m_hWnd) m_chooser.Reset();
    // A dialog that is already on view stays where the user put it. A hidden one opens on the
    // screen of the last pressed cell, and the chooser is told the monitor before the window
    // appears.
    if (!IsWindowVisible()) {
        const station_environment_class env(m_last_screen, "", false);
        if (m_chooser.m_hWnd) m_chooser.SetMonitorNumber(env.monitor_number);
        move_to_screen(m_last_screen);
        ShowWindow(SW_SHOW);
    }
    RECT r{};
    if (m_chooser.m_hWnd && port::win::GetWindowRect(m_chooser.m_hWnd, &r))
        norva_log_debug() << name << ": chooser at " << r.left << ", " << r.top << " (" << r.right - r.left << " x "
                          << r.bottom - r.top << ")" << norva_log_eol;
    // Read after Reload and Reset, so that the map matches the layout they leave; the widget
    // update then brings the markers into line with it.
    read_image_map();
    force_dialog_widgets_update();
    return 0;
}

int wysiwyg_print_dialog_class::set_selection_box(const widget_image_ref& cell, int16_t on) {
    // An empty cell counts as done, so callers need not test for one first.
    if (!cell || cell->select_box(on, 1) == 0) return 0;
    norva_log_error() << "wysiwyg_print_dialog_class: could not set image widget selection box " << norva_log_eol;
    return -1;
}

int wysiwyg_print_dialog_class::stop_mode() {
    static const char name[] = "wysiwyg_print_dialog_class::stop_mode";
    if (m_selected_cell) {
        if (set_selection_box(m_selected_cell, box_off) != 0) {
            norva_log_error() << name << ": could not set image widget selection box " << norva_log_eol;
            return -1;
        }
        m_selected_cell = widget_image_ref();
    }
    if (m_hWnd) ShowWindow(SW_HIDE);
    send_message_words(image_tracking_resume_message, {0});
    // Emptied before the widgets are updated: with no keys left, the update finds no match and
    // hides the markers.
    m_image_map.clear();
    force_dialog_widgets_update();
    norva_log_info() << name << ": the page's markers are gone" << norva_log_eol;
    return base_controller_mode_dialog_class::stop_mode();
}

int wysiwyg_print_dialog_class::read_image_map() {
    // Without a chooser the text is empty, which clears the map instead of keeping keys from an
    // earlier page.
    const std::string text = m_chooser.m_hWnd ? std::string(m_chooser.GetLayout().GetString()) : std::string();
    wysiwyg_parse_image_map(text, m_image_map);
    return 0;
}

int wysiwyg_print_dialog_class::update_widget_before_display(widget_image_ref cell, image_tree_ref image) {
    static const char name[] = "wysiwyg_print_dialog_class::update_widget_before_display";
    norva_ref_ptr<NTnorvaImageCanvas> canvas;
    if (!cell || cell->get_image_display_widget(canvas) != 0 || !canvas) {
        norva_log_error() << name << ": could not get image canvas" << norva_log_eol;
        return -1;
    }
    // With no image the UID is null and the marker is hidden. Hiding is done explicitly, since the
    // same canvas may have shown the marker for another image before.
    const char* uid = image ? image->get_image_sop_instance_uid() : nullptr;
    // An image without a UID matches no key, the empty one included.
    if (uid && *uid && m_image_map.count(uid))
        canvas->canvas_show_marker(k_marker);
    else
        canvas->canvas_hide_marker(k_marker);
    canvas->canvas_redraw_now();
    return 0;
}

int wysiwyg_print_dialog_class::wysiwyg_image_map_updated() {
    static const char name[] = "wysiwyg_print_dialog_class::wysiwyg_image_map_updated";
    screen_format_engine_controller_class* engine = the_screen_format_engine();
    // A missing engine counts as a failed refresh. It does not stop the method: the markers are
    // brought up to date in either case and the failure is reported afterwards.
    const int shown = !engine || engine->refresh_all_screens() != 0 ? -1 : 0;
    // The display draws the cells without asking the tool: the markers are
    // set on the cells as they now stand.
    force_dialog_widgets_update();
    if (shown != 0) norva_log_error() << name << ": could not refresh all screens." << norva_log_eol;
    return shown;
}

void wysiwyg_print_dialog_class::OnImageAddedTemplatechooser(const char* uid) {
    // The value is a mere mark and not a count; only the presence of the key matters. A null UID
    // is stored as the empty key, which the marker test never looks up.
    m_image_map[uid ? uid : ""] = 1;
    norva_log_info() << "wysiwyg_print_dialog_class::OnImageAddedTemplatechooser: " << (uid ? uid : "")
                     << norva_log_eol;
    wysiwyg_image_map_updated();
}

void wysiwyg_print_dialog_class::OnImageRemovedTemplatechooser(const char* uid) {
    // Erasing a key that is not there changes nothing, and the screens are refreshed all the same.
    m_image_map.erase(uid ? uid : "");
    norva_log_info() << "wysiwyg_print_dialog_class::OnImageRemovedTemplatechooser: " << (uid ? uid : "")
                     << norva_log_eol;
    wysiwyg_image_map_updated();
}

// Once the chooser has taken the image, the cell loses its box and the user's template is named to
// the chooser again.
void wysiwyg_print_dialog_class::OnDataDropSuccessTemplatechooser() {
    if (m_selected_cell) set_selection_box(m_selected_cell, box_off);
    m_selected_cell = widget_image_ref();
    user_to_chooser();
}

void wysiwyg_print_dialog_class::OnCloseTemplatechooser() {
    // Does not hide the window itself; it puts the controller back to base mode 1, as start_mode
    // does for mode 1.
    if (image_controller_class* controller = the_image_controller()) controller->set_base_operating_mode(1);
}

void wysiwyg_print_dialog_class::OnResizeTemplatechooser() {
    RECT dialog{}, chooser{};
    if (!m_hWnd || !m_chooser.m_hWnd || !port::win::GetWindowRect(m_hWnd, &dialog) ||
        !port::win::GetWindowRect(m_chooser.m_hWnd, &chooser))
        return;
    // Fits the dialog round the chooser, with 16 pixels more in width and 20 in height, and keeps
    // its top left corner. A chooser of 800 x 600 gives a dialog of 816 x 620.
    SetWindowPos(nullptr, dialog.left, dialog.top, chooser.right - chooser.left + 16, chooser.bottom - chooser.top + 20,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT wysiwyg_print_dialog_class::OnUpdateForm(shell_word* words, int count) {
    // The count is tested before the first word is read; other words are ignored.
    if (count >= 1 && words[0] == k_refresh_form && m_chooser.m_hWnd) m_chooser.Reset();
    return 0;
}

// Runs the whole drag within the press: the cell is found and checked, selected, turned into a
// payload and dragged. It returns -1 when the cell has no image or the payload cannot be built,
// and 1 otherwise, also for presses that are ignored or fail earlier.
int wysiwyg_print_dialog_class::OnImageLeftDown(int32_t uid, int32_t, int32_t) {
    static const char name[] = "wysiwyg_print_dialog_class::OnImageLeftDown";
    if (!active) return 1;
    image_controller_class* controller = the_image_controller();
    int32_t screen = -1, index = -1;
    widget_image_ref cell;
    if (!controller || controller->get_widget_image_by_uid(uid, &screen, &index, cell) != 0 || !cell) {
        norva_log_error() << name << ": could not get widget image by uid " << uid << norva_log_eol;
        return 1;
    }
    if (controller->verify_widget_image(screen, cell) != 0) {
        norva_log_error() << name << ": widget image failed verification" << norva_log_eol;
        return 1;
    }
    image_tree_ref image;
    cell->get_associated_image(image);
    // The number itself is not used afterwards. The call serves as a check: an image for which no
    // study can be found is not dragged.
    long study_ref = 0;
    if (!image || controller->get_study_ref_from_image(image, study_ref) != 0) {
        norva_log_error() << name << ": could not get study_ref from widget image" << norva_log_eol;
        if (!image) {
            norva_log_error() << name << ": could not get associated image" << norva_log_eol;
            m_dragged_image = image_tree_ref();
            return -1;
        }
        return 1;
    }
    // The former cell loses its box only if it is another one, so pressing the same cell again
    // does not switch its box off and on.
    if (m_selected_cell && m_selected_cell != cell) set_selection_box(m_selected_cell, box_off);
    set_selection_box(cell, box_on);
    // The selection and the dragged image are stored before the drag begins, because the drop
    // event may arrive while the drag is still running, and its handler clears the box through
    // m_selected_cell.
    m_selected_cell = cell;
    m_last_screen = screen;
    m_dragged_image = image;
    norva_ref_ptr<NTnorvaImageCanvas> canvas;
    if (cell->get_image_display_widget(canvas) != 0 || !canvas) {
        norva_log_error() << name << ": could not get image_control" << norva_log_eol;
        return 1;
    }
    wysiwyg_drag_payload payload;
    // On failure the cell stays selected, with its box on, although no drag took place.
    if (wysiwyg_build_drag_payload(name, screen, image, cell.get(), payload) != 0) return -1;
    // The payload lives until this method returns, and its destructor then frees any block the
    // drag did not take, as when run_drag is empty.
    const DROPEFFECT effect = run_drag ? run_drag(payload) : DROPEFFECT_NONE;
    norva_log_info() << name << ": drag of " << image->get_image_sop_instance_uid() << " ended with effect "
                     << effect << norva_log_eol;
    return 1;
}

namespace {
class station_wysiwyg_print_dialog final : public wysiwyg_print_dialog_class {
protected:
    // The window owns the object, which therefore has to come from new and goes away with the
    // window's last message.
    void PostNcDestroy() override { delete this; }
};
}  // namespace

int make_wysiwyg_print_dialog(port::afx::CWnd* parent) {
    static const char name[] = "make_wysiwyg_print_dialog";
    // Looked up before the dialog is made, so that a missing map ends the call with nothing to
    // undo.
    const norva_ref_ptr<controller_mode_map_class>& map = the_controller_mode_map();
    if (!map) {
        norva_log_error() << name << ": no controller-mode map" << norva_log_eol;
        return -1;
    }
    auto* dialog = new station_wysiwyg_print_dialog;
    dialog->set_dialog_name(k_dialog_name);
    if (dialog->create_and_register_dialog_on_demand(WYSIWYG_PRINT_TEMPLATE, parent, 1) != 0) {
        norva_log_error() << name << ": could not prepare the page composer" << norva_log_eol;
        delete dialog;
        return -1;
    }
    // Takes the finished dialog off the router again, so that being made at start-up does not by
    // itself leave it listening to messages.
    dialog->unregister_from_router();
    // The keys are entered last, so the map never leads to a dialog whose creation failed.
    enter_tool_dialog_keys(*map, *dialog, k_dialog_name);
    return 0;
}
