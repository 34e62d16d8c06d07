/*
 * Lets a user send an image, the selected images, a series or a study to destinations picked from
 * a list. Starting the mode loads the user's targets; a click on a cell records the image, its
 * series, its study and the selected images, then the window refills the list, settles the scope
 * and shows itself on that screen. OnOK maps selected rows to m_targets by index and passes them
 * to transmit_images, which finds one source title and makes the send calls. Rows and m_targets
 * must therefore keep the same order. Closing only hides the window, so the targets and the scope
 * last until the next click.
 */
#include "reports/export/transmit_study_dialog.h"

#include <cstring>

#include "archive/qsl/qsl_destinations.h"
#include "archive/qsl/qsl_objects.h"
#include "base/norva_log.h"
#include "base/odbc_stmt.h"
#include "display/controller/image_controller.h"
#include "display/widgets/widget_series.h"
#include "platform/qeb_dialect.h"
#include "port/afx/app.h"
#include "reports/export/scope_picker.h"
#include "shell/seam/display_station.h"
#include "shell/seam/message_router.h"
#include "shell/seam/string_table.h"
#include "shell/seam/user_profile.h"
#include "tools/modes/controller_mode_map.h"
#include "tools/modes/mode_dialogs.h"

// After the station's headers: the driver manager's macros would clash.
#include <sql.h>
#include <sqlext.h>

using namespace port::win;
using port::afx::CWnd;

namespace {

// "qsl_source_destination" texts are read into this much, so each is cut
// to 254 characters.
enum { k_target_text = 255 };
// Class name under which collect_targets looks up all four attributes of a destination.
const char k_destination_class[] = "qsl_source_destination";

// An empty string from the table counts as a failed load, so the fallback is used then too. The
// fallbacks in this file start with an asterisk, which makes an untranslated caption visible: if
// id 63 cannot be loaded, the button reads "*Cancel".
norva_string_class language(uint32_t id, const char* fallback, const char* name) {
    norva_string_class text;
    if (get_string_table().load_string(id, text) != 0 || !text.length()) {
        norva_log_error() << name << ": unable to load Language resource string " << id << norva_log_eol;
        text = fallback;
    }
    return text;
}

// The cell of the uid, checked: 0 with it and its screen, -1 after a line.
int verified_cell(const char* name, int32_t uid, widget_image_ref& cell, int32_t& screen) {
    image_controller_class* controller = the_image_controller();
    int32_t index = -1;
    // A zero return with an empty cell is a failure as well, so after a 0 from here callers may
    // use the cell without testing it.
    if (!controller || controller->get_widget_image_by_uid(uid, &screen, &index, cell) != 0 || !cell) {
        norva_log_error() << name << ": could not get widget image by uid " << uid << norva_log_eol;
        return -1;
    }
    // By this point cell and screen are already filled in, so on -1 they may hold values; callers
    // must go by the return code and not by the cell.
    if (controller->verify_widget_image(screen, cell) != 0) {
        norva_log_error() << name << ": widget image failed verification" << norva_log_eol;
        return -1;
    }
    return 0;
}

}  // namespace

// --- the logic half -----------------------------------------------------------------------------

norva_database_class* transmit_study_dialog_class::database() const { return controller_database(); }

// The targets are kept between starts and read again only for a different user. The base's start
// comes last, so when the list cannot be read the mode is not started at all.
int transmit_study_dialog_class::start_mode(int32_t mode) {
    static const char name[] = "transmit_study_dialog_class::start_mode";
    const norva_string_class user = current_user_name();
    if (!(user == m_user_id)) {
        m_user_id = user;
        if (collect_targets(m_user_id.text()) != 0) {
            norva_log_error() << name << ": could not load transmit target list" << norva_log_eol;
            return -1;
        }
    }
    return controller_mode_dialog_class::start_mode(mode);
}

int transmit_study_dialog_class::collect_targets(const char* user_id) {
    static const char name[] = "transmit_study_dialog_class::collect_targets";
    // Cleared before anything can fail: after a -1 the list is empty and never holds another
    // user's destinations.
    m_targets.clear();
    qsl_database_handle_class handle(database(), 0);
    norva_list_class* list = nullptr;
    // Both the code and the pointer are tested, since the calls below need a real list. From here
    // on each way out has to free it.
    int rc = qsl_alloc_object_list(&list);
    if (rc != 0 || !list) {
        norva_log_error() << name << ": failed to allocate worklist, code is " << rc << norva_log_eol;
        return -1;
    }
    rc = qsl_get_user_destinations(&handle, user_id, list);
    if (rc != 0) {
        norva_log_error() << name << ": failed to get user destinations, code is " << rc << norva_log_eol;
        qsl_free_object_list(list);
        return -1;
    }
    qdz_object_class* object = nullptr;
    qsl_alloc_object(&object);
    // Each pass takes the head of the list into the same holder object, so the targets come out in
    // the archive's order and the loop ends when nothing more can be removed. Without a holder the
    // loop does not run.
    while (object && qsl_remove_first_object_from_object_list(list, object) == 0) {
        // Declared inside the loop so that both texts start empty on each pass; a value from the
        // previous destination cannot carry over into this one.
        char alias[k_target_text] = "", title[k_target_text] = "";
        int32_t length = 0, service_ref = 0, ae_ref = 0;
        qsl_get_object_string_attribute(object, k_destination_class, "alias", alias, sizeof alias, &length);
        qsl_get_object_string_attribute(object, k_destination_class, "ae_title", title, sizeof title, &length);
        qsl_get_object_long_attribute(object, k_destination_class, "service_ref", &service_ref, &length);
        const int got_ae = qsl_get_object_long_attribute(object, k_destination_class, "ae_ref", &ae_ref, &length);
        // A fresh target for each row: the vector and later the chosen list share it by reference,
        // so one object must not be reused for several rows.
        transmit_target_ref target(new transmit_target);
        target->alias = alias;
        target->ae_title = title;
        target->service_ref = service_ref;
        target->ae_ref = ae_ref;
        m_targets.push_back(target);
        if (got_ae != 0) break;
    }
    // One holder served all passes, so it is freed once, after the loop and apart from the list.
    if (object) qsl_free_object(object);
    qsl_free_object_list(list);
    norva_log_info() << name << ": " << static_cast<int32_t>(m_targets.size()) << " destinations for user "
                     << (user_id ? user_id : "") << norva_log_eol;
    return 0;
}

// Climbs from the cell to its image, then to the series and the study, and returns 1 whether or
// not it succeeds. Callers see how far it came by which references are set.
int transmit_study_dialog_class::image_left_up(int32_t, int32_t, int32_t uid) {
    static const char name[] = "transmit_study_dialog_class::image_left_up";
    image_controller_class* controller = the_image_controller();
    widget_image_ref cell;
    int32_t screen = 0;
    // The three references are dropped before the first check, so a click that fails half way
    // leaves the upper levels empty and never pairs a new image with the series or study of an
    // earlier one.
    m_image = image_tree_ref();
    m_series = series_tree_ref();
    m_study = study_tree_ref();
    if (verified_cell(name, uid, cell, screen) != 0) return 1;
    m_click_screen = screen;
    image_tree_ref image;
    if (cell->get_associated_image(image) != 0 || !image) {
        norva_log_error() << name << ": can't gather this screen image (no qdz image)" << norva_log_eol;
        return 1;
    }
    m_image = image;
    if (get_series_parent(m_image, m_series) != 0 || !m_series) {
        norva_log_error() << name << ": could not get parent of image tree" << norva_log_eol;
        return 1;
    }
    if (get_study_parent(m_series, m_study) != 0 || !m_study) {
        norva_log_error() << name << ": could not get parent of series tree" << norva_log_eol;
        return 1;
    }
    m_selected_images.clear();
    // The controller needs no null test here, because verified_cell has already failed without
    // one. A failure to gather is logged and the click still counts, as the other scopes do not
    // need the selected images.
    if (controller->gather_all_selected_images(screen, m_selected_images) != 0)
        norva_log_error() << name << ": could not gather all selected  images" << norva_log_eol;
    return 1;
}

// Looks up the source once, then walks the targets and, inside each, the objects of the scope:
// three selected images and two targets make six send calls. A return of -1 comes only before the
// first send. A return of 0 means that each target was tried, not that each send was accepted;
// refused ones are found in the log.
int transmit_study_dialog_class::transmit_images(norva_database_class* db, const char* user_id,
                                                 const transmit_target_list& chosen) {
    static const char name[] = "transmit_study_dialog_class::transmit_images";
    if (!m_image) {
        norva_log_error() << name << ": no clicked image" << norva_log_eol;
        return -1;
    }
    qsl_database_handle_class handle(db, 0);
    norva_string_class station_title;
    // The station's title is used only in the log line of a failed send; the source given to the
    // archive is the cache location's title, read below.
    get_display_station().site().get_ae_title(station_title);
    const int32_t station_ref = get_controller_companions().ae_ref;
    const int32_t image_ref = static_cast<int32_t>(m_image->get_image_object_ref());
    int32_t location_ref = 0, volume_ref = 0, cache_ae_ref = 0;
    char visible = 0, path[1024] = "";
    // Asked for the clicked image alone, whatever the scope. The resulting cache_ae_ref decides
    // the source of each send, also for the selected images, the series and the study.
    if (qsl_find_best_cache_location(&handle, station_ref, image_ref, &location_ref, &volume_ref, &cache_ae_ref,
                                     &visible, path, sizeof path) != 0) {
        norva_log_error() << name << ": could not find the best cache location." << norva_log_eol;
        return -1;
    }
    // The source is the cache location's AE, read by its ref as a bound
    // value.
    char source[128] = "";
    {
        norva_string_class text("select ae_title from qeb_ae where ae_ref=");
        // The helper adds the parameter marker in the form the connected database wants; the 1 is
        // the position and has to agree with the index given to bindparm.
        qeb_append_bind_marker(db, text, 1);
        odbc_stmt_class stmt(db->get_dbc());
        // ODBC reads a bound parameter through its address when the statement is executed, so key
        // and key_length must stay alive and unchanged until execute_prepared returns.
        SQLINTEGER key = cache_ae_ref;
        odbc_len key_length = 4;
        if (stmt.prepare(text) != 0 ||
            stmt.bindparm(1, SQL_PARAM_INPUT, SQL_C_LONG, &key, 4, &key_length, SQL_INTEGER) != 0 ||
            stmt.execute_prepared() != 0) {
            norva_log_error() << name << ": could not execute SQL to get ae_title based on ae_ref from qeb_ae"
                              << norva_log_eol;
            return -1;
        }
        // The column is bound before the fetch because the fetch is what writes into source. The
        // size given includes the terminator, which leaves room for 127 characters.
        if (stmt.bind(1, source, sizeof source) != 0) {
            norva_log_error() << name << ": could not bind ae_title" << norva_log_eol;
            stmt.close();
            return -1;
        }
        if (stmt.fetch() != 0) {
            norva_log_error() << name << ": could not fetch query results (querying for ae_title)" << norva_log_eol;
            stmt.close();
            return -1;
        }
        if (stmt.close() != 0) {
            norva_log_error() << name << ": could not close stmt qeb_ae lookup" << norva_log_eol;
            return -1;
        }
    }
    // Titles are stored padded on some databases.
    for (size_t n = std::strlen(source); n > 0 && source[n - 1] == ' '; --n) source[n - 1] = 0;
    const char* user = user_id ? user_id : "";
    // Relies on the scopes being numbered without gaps from 0 (image) to 3 (study).
    // TRANSMIT_SCOPE_NONE, being -1, is turned away here, which is why the switch below has no
    // default.
    if (m_transmit_scope < TRANSMIT_SCOPE_IMAGE || m_transmit_scope > TRANSMIT_SCOPE_STUDY) {
        norva_log_error() << name << ": invalid scope" << norva_log_eol;
        return -1;
    }
    for (const transmit_target_ref& target : chosen) {
        if (!target) continue;
        const char* destination = target->ae_title.text();
        // Logs a refused send and nothing more, so the loops go on with the next object or target.
        // It captures by reference and must not outlive this pass, since destination points into
        // the current target.
        auto failed = [&](const char* what, const char* ref_name, long ref) {
            norva_log_error() << name << ": could not transmit " << what << ". user_id=" << user << " " << ref_name
                              << "=" << ref << " ae_ref=" << station_ref << " priority=" << 1
                              << " source=" << station_title << " destination=" << destination << norva_log_eol;
        };
        // The scope decides which call is made and which kind of ref goes with it: an image, a
        // series and a study each have their own number, and the call must match it.
        switch (m_transmit_scope) {
            case TRANSMIT_SCOPE_IMAGE:
                if (qsl_send_object(&handle, user, image_ref, station_ref, 1, source, destination) != 0)
                    failed("image", "image_ref", image_ref);
                break;
            case TRANSMIT_SCOPE_SELECTED:
                // The images gathered at the click, in that order. The clicked image is sent in
                // this scope only if it is among them.
                for (const image_tree_ref& image : m_selected_images) {
                    if (!image) continue;
                    const int32_t ref = static_cast<int32_t>(image->get_image_object_ref());
                    if (qsl_send_object(&handle, user, ref, station_ref, 1, source, destination) != 0)
                        failed("image", "image_ref", ref);
                }
                break;
            case TRANSMIT_SCOPE_SERIES: {
                const int32_t ref = m_series ? static_cast<int32_t>(m_series->get_series_ref()) : 0;
                if (qsl_send_series(&handle, user, ref, station_ref, 1, source, destination) != 0)
                    failed("series", "series_ref", ref);
                break;
            }
            case TRANSMIT_SCOPE_STUDY: {
                const int32_t ref = m_study ? static_cast<int32_t>(m_study->get_study_ref()) : 0;
                if (qsl_send_study(&handle, user, ref, station_ref, 1, source, destination) != 0)
                    failed("study", "study_ref", ref);
                break;
            }
        }
    }
    return 0;
}

// --- the window -----------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(transmit_study_dialog_class_nt, port::afx::CDialog)
    ON_BN_CLICKED(TRANSMIT_ID_REFRESH, &transmit_study_dialog_class_nt::OnRefresh)
    ON_BN_CLICKED(TRANSMIT_ID_IMAGE, &transmit_study_dialog_class_nt::OnScopeClicked)
    ON_BN_CLICKED(TRANSMIT_ID_SELECTED, &transmit_study_dialog_class_nt::OnScopeClicked)
    ON_BN_CLICKED(TRANSMIT_ID_SERIES, &transmit_study_dialog_class_nt::OnScopeClicked)
    ON_BN_CLICKED(TRANSMIT_ID_STUDY, &transmit_study_dialog_class_nt::OnScopeClicked)
    ON_CONTROL(port::win::LBN_SELCHANGE, TRANSMIT_ID_DESTINATIONS, &transmit_study_dialog_class_nt::OnDestinationSelChange)
END_MESSAGE_MAP()

transmit_study_dialog_class_nt::transmit_study_dialog_class_nt() {
    add_message_handler(update_form_message, [this](shell_word* w, int count) -> LRESULT {
        // The count is tested before the first word is read. Other first words are ignored but
        // still answered with 1.
        if (count >= 1 && w[0] == 5) OnRefresh();
        return 1;
    });
    add_message_handler(format_change_start_message, [this](shell_word*, int) -> LRESULT {
        OnDisplayRebuild();
        return 1;
    });
}

void transmit_study_dialog_class_nt::DoDataExchange(port::afx::CDataExchange* dx) {
    transmit_study_dialog_class::DoDataExchange(dx);
    DDX_Control(dx, TRANSMIT_ID_DESTINATIONS, m_destination_list);
    // DDX_Radio stores the position of the checked button within its group, and -1 when none is
    // checked. Both have to match transmit_scope, so the template must keep the group in the order
    // image, selected images, series, study: checking the third button gives 2,
    // TRANSMIT_SCOPE_SERIES.
    DDX_Radio(dx, TRANSMIT_ID_IMAGE, m_transmit_scope);
}

BOOL transmit_study_dialog_class_nt::OnInitDialog() {
    static const char name[] = "transmit_study_dialog_class_nt::OnInitDialog";
    // The base comes first, since the captions below are set on controls that must already exist.
    transmit_study_dialog_class::OnInitDialog();
    rescale_to_station_font();
    const norva_string_class transmit = language(666, "*Transmit", name);
    SetWindowText(transmit.text());
    // Pairs each control with its string and its fallback. String 666 serves the window title, the
    // OK button and the group box, so the three always read alike.
    const struct {
        int id;
        uint32_t string_id;
        const char* fallback;
    } texts[] = {{IDOK, 666, "*Transmit"},
                 {TRANSMIT_ID_GROUP, 666, "*Transmit"},
                 {IDCANCEL, 63, "*Cancel"},
                 {TRANSMIT_ID_REFRESH, 1058, "*Refresh"},
                 {TRANSMIT_ID_IMAGE, 1282, "*Image"},
                 {TRANSMIT_ID_SELECTED, 1615, "*Selected Images"},
                 {TRANSMIT_ID_SERIES, 568, "*Series"},
                 {TRANSMIT_ID_STUDY, 1280, "*Study"},
                 {TRANSMIT_ID_LABEL, 154, "*Destinations"}};
    // A control missing from the template is passed over and the others still get their captions.
    for (const auto& t : texts)
        if (CWnd* control = GetDlgItem(t.id)) control->SetWindowText(language(t.string_id, t.fallback, name).text());
    return TRUE;
}

int transmit_study_dialog_class_nt::image_left_up(int32_t x, int32_t y, int32_t uid) {
    static const char name[] = "transmit_study_dialog_class_nt::image_left_up";
    // The base returns 1 even when it fails, so its result says nothing here; the cell is verified
    // again below to decide whether the dialog may open.
    transmit_study_dialog_class::image_left_up(x, y, uid);
    // Refilled on each click, which also drops the rows selected for an earlier image and disables
    // OK.
    fill_destination_list();
    widget_image_ref cell;
    int32_t screen = 0;
    if (verified_cell(name, uid, cell, screen) != 0) return 1;
    m_dialog_image = m_image;
    m_dialog_series = m_series;
    m_dialog_study = m_study;
    // The scope has to be settled before the box is drawn, because the box depends on
    // m_transmit_scope and this call may change it.
    update_scope_buttons();
    draw_box_around_image_or_series(cell);
    // Stored only after the drawing: draw_box_around_image_or_series takes m_clicked_cell as the
    // old cell, and assigning sooner would lose it.
    m_clicked_cell = cell;
    m_cell_screen = screen;
    // Moved before it is shown, so a hidden dialog comes up in its final place.
    center_on_screen(screen);
    ShowWindow(SW_SHOW);
    log_controls(name);
    return 1;
}

void transmit_study_dialog_class_nt::log_controls(const char* name) {
    // Where the dialog's controls lie, for those who drive it.
    static const int controls[] = {IDOK, TRANSMIT_ID_DESTINATIONS, TRANSMIT_ID_IMAGE, TRANSMIT_ID_SELECTED,
                                   TRANSMIT_ID_SERIES, TRANSMIT_ID_STUDY};
    for (int id : controls) {
        RECT r{};
        if (CWnd* control = GetDlgItem(id))
            if (port::win::GetWindowRect(control->m_hWnd, &r))
                norva_log_debug() << name << ": control " << id << " at " << r.left << ", " << r.top << " ("
                                  << r.right - r.left << " x " << r.bottom - r.top << ")" << norva_log_eol;
    }
    for (int i = 0; i < m_destination_list.GetCount(); ++i) {
        RECT r{};
        // A row whose rectangle cannot be had is left out. The rectangle comes in the list box's
        // client coordinates, hence the conversion before logging.
        if (m_destination_list.GetItemRect(i, &r) != LB_ERR) {
            m_destination_list.ClientToScreen(&r);
            norva_log_debug() << name << ": destination " << i << " at " << r.left << ", " << r.top << " ("
                              << r.right - r.left << " x " << r.bottom - r.top << ")" << norva_log_eol;
        }
    }
}

// Row i must be m_targets[i], as OnOK relies on it; a sorting style on the list box would break
// that. Before the window exists there is nothing to fill, and the call returns.
void transmit_study_dialog_class_nt::fill_destination_list() {
    if (!m_destination_list.m_hWnd) return;
    m_destination_list.ResetContent();
    for (const transmit_target_ref& target : m_targets) m_destination_list.AddString(target->alias.text());
    // Emptying a list box by message sends no selection-change notification, so
    // OnDestinationSelChange would not run by itself and OK has to be disabled here.
    if (CWnd* ok = GetDlgItem(IDOK)) ok->EnableWindow(FALSE);
}

void transmit_study_dialog_class_nt::update_scope_buttons() {
    // The scopes and the button ids are listed in the same order: image, series, study, selected.
    // This is not the numeric order of transmit_scope, where selected is 1, and the flags passed
    // below follow the list, not the numbers.
    static const scope_picker picker{TRANSMIT_SCOPE_IMAGE, TRANSMIT_SCOPE_SERIES, TRANSMIT_SCOPE_STUDY,
                                     TRANSMIT_SCOPE_SELECTED, TRANSMIT_SCOPE_NONE, TRANSMIT_ID_IMAGE,
                                     TRANSMIT_ID_SERIES,     TRANSMIT_ID_STUDY,   TRANSMIT_ID_SELECTED};
    m_transmit_scope = offer_scopes(*this, picker, m_transmit_scope,
                                    {bool(m_dialog_image), bool(m_dialog_series), bool(m_dialog_study),
                                     !m_selected_images.empty()});
    // Moves the scope just returned into the radio buttons, so that they show what will be sent.
    UpdateData(FALSE);
}

void transmit_study_dialog_class_nt::draw_box_around_image_or_series(const widget_image_ref& cell) {
    // For the selected images and the study both flags are false. The old cell is always
    // m_clicked_cell, so callers must update that member after this call.
    box_scope_cell("transmit_study_dialog_class_nt::draw_box_around_image_or_series", m_clicked_cell, cell,
                   m_transmit_scope == TRANSMIT_SCOPE_IMAGE, m_transmit_scope == TRANSMIT_SCOPE_SERIES);
}

void transmit_study_dialog_class_nt::center_on_screen(int32_t screen) {
    screen_rectangle s;
    if (!m_hWnd || get_display_station().get_screen(screen, s) != 0) return;
    RECT r{};
    GetWindowRect(&r);
    const int w = r.right - r.left, h = r.bottom - r.top;
    // Centres by halving the room left over and then moves 2 pixels left. On a screen at left 1000
    // and 1200 wide, a dialog 400 wide goes to 1000 + 400 - 2 = 1398. The zero sizes are ignored
    // because of SWP_NOSIZE, and SWP_NOACTIVATE leaves the focus where it is.
    set_window_pos_in_screen_coordinates(nullptr, s.left + (s.width - w) / 2 - 2, s.top + (s.height - h) / 2, 0, 0,
                                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void transmit_study_dialog_class_nt::OnScopeClicked() {
    // The clicked button is read into m_transmit_scope first; update_scope_buttons writes the
    // member back to the buttons and would otherwise undo the click.
    UpdateData(TRUE);
    update_scope_buttons();
    draw_box_around_image_or_series(m_clicked_cell);
    UpdateData(FALSE);
    // A change of scope can also change whether OK is allowed, so the same test is run as for a
    // change of selection.
    OnDestinationSelChange();
}

void transmit_study_dialog_class_nt::OnDestinationSelChange() {
    // A count above zero is asked for because a list box reports an error as a negative number,
    // which must not pass for a selection.
    const bool any = m_destination_list.m_hWnd && m_destination_list.GetSelCount() > 0;
    const bool scoped = m_transmit_scope >= TRANSMIT_SCOPE_IMAGE && m_transmit_scope <= TRANSMIT_SCOPE_STUDY;
    if (CWnd* ok = GetDlgItem(IDOK)) ok->EnableWindow(any && scoped ? TRUE : FALSE);
}

void transmit_study_dialog_class_nt::OnRefresh() {
    static const char name[] = "transmit_study_dialog_class_nt::OnRefresh";
    // Unlike start_mode this reads the targets even when the user is the same, so changes in his
    // destinations show up without a new login.
    m_user_id = current_user_name();
    if (collect_targets(m_user_id.text()) != 0) {
        norva_log_error() << name << ": could not load transmit target list" << norva_log_eol;
        return;
    }
    fill_destination_list();
}

// Does not call the base, and hides the window instead of ending the dialog, since the same window
// serves the next click. It is hidden whether or not the transmission worked; failures go to the
// log.
void transmit_study_dialog_class_nt::OnOK() {
    static const char name[] = "transmit_study_dialog_class_nt::OnOK";
    UpdateData(TRUE);
    transmit_target_list chosen;
    const int count = m_destination_list.m_hWnd ? m_destination_list.GetCount() : 0;
    // Both limits are needed: after a failed refresh m_targets is empty while the old rows still
    // stand, and the second test keeps the index inside the vector.
    for (int i = 0; i < count && i < static_cast<int>(m_targets.size()); ++i)
        if (m_destination_list.GetSel(i) > 0) chosen.push_back(m_targets[static_cast<size_t>(i)]);
    {
        port::afx::CWaitCursor wait;
        if (transmit_images(database(), m_user_id.text(), chosen) != 0)
            norva_log_error() << name << ": could not transmit study" << norva_log_eol;
        else
            norva_log_info() << name << ": scope " << m_transmit_scope << " to " << static_cast<int32_t>(chosen.size())
                             << " destinations" << norva_log_eol;
    }
    // An empty new cell with m_clicked_cell as the old one: nothing is to be boxed any more.
    draw_box_around_image_or_series(widget_image_ref());
    ShowWindow(SW_HIDE);
}

void transmit_study_dialog_class_nt::OnCancel() {
    // The box call needs the old cell from m_clicked_cell, so the member is emptied only after it.
    draw_box_around_image_or_series(widget_image_ref());
    m_clicked_cell = widget_image_ref();
    ShowWindow(SW_HIDE);
}

// Does the same clearing as OnCancel before the base stops the mode. The window test allows for a
// stop when there is no window.
int transmit_study_dialog_class_nt::stop_mode() {
    draw_box_around_image_or_series(widget_image_ref());
    m_clicked_cell = widget_image_ref();
    if (m_hWnd) ShowWindow(SW_HIDE);
    return transmit_study_dialog_class::stop_mode();
}

// Lets go of the clicked cell as a format change begins, so that no later redraw works on a cell
// of the former layout. The dialog itself is not hidden.
void transmit_study_dialog_class_nt::OnDisplayRebuild() {
    draw_box_around_image_or_series(widget_image_ref());
    m_clicked_cell = widget_image_ref();
}

namespace {
class station_transmit_study_dialog final : public transmit_study_dialog_class_nt {
protected:
    // The window owns the object: it must be created with new, and it deletes itself on its last
    // message, after which no pointer to it may be used.
    void PostNcDestroy() override { delete this; }
};
}  // namespace

int make_transmit_study_dialog(port::afx::CWnd* parent) {
    // Made now (hidden), so that it goes with the main window; the mode's
    // start registers it with the router.
    return make_tool_dialog("make_transmit_study_dialog", "could not prepare the study transmission",
                            new station_transmit_study_dialog, "transmit_study_dialog_class_nt", TRANSMIT_TEMPLATE,
                            parent);
}
