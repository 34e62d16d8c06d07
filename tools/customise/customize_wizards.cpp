/*
 * Lists the current user's wizards on a sheet page and lets the user add, edit, remove, copy,
 * switch, import and export them. populate_wizard_list is the hub: it reads the user's rights for
 * the selected study, sorts the store's wizards and makes one row each, with the wizard's id as
 * item data. Handlers go from the selected row through that id back to the store, and those acting
 * on a selected wizard test its rights again. A change is stored first, then announced to the
 * toolbars and other pages with busy set, and then shown in the list.
 */
#include "tools/customise/customize_wizards.h"

#include <algorithm>
#include <cstdio>
#include <vector>
#include <cstring>
#include <fstream>
#include <sstream>

#include "base/norva_log.h"
#include "port/afx/common_dialogs.h"
#include "port/controls/image_list.h"
#include "port/controls/list_view.h"
#include "resources/zeltog32/zeltog32.h"
#include "shell/seam/display_station.h"
#include "shell/seam/message_box.h"
#include "shell/seam/message_router.h"
#include "shell/seam/shell_messages.h"
#include "shell/seam/string_table.h"
#include "tools/customise/customize_sheet.h"
#include "tools/customise/customize_user.h"
#include "tools/main_window/main_window_base.h"
#include "tools/toolbars/button_details.h"
#include "tools/wizard_windows/record_wizard_dialog.h"
#include "tools/wizard_windows/wizard_editor_dialog.h"
#include "tools/wizards/wizard_display.h"
#include "tools/wizards/wizard_master_base.h"

using namespace port::win;

namespace {

// The caller's name goes into the log line, so a missing string can be traced to the method that
// wanted it. Any nonzero result from the string table gives the fallback instead.
norva_string_class page_text(const char* name, uint32_t id, const char* fallback) {
    norva_string_class out;
    if (get_string_table().load_string(id, out) != 0) {
        norva_log_error() << name << ": unable to load Language resource string" << norva_log_eol;
        return norva_string_class(fallback);
    }
    return out;
}

// Gives the string id of a level's name for the list. A level not named here gets 677, the same
// text an unknown group gets.
uint32_t level_text(int32_t level) {
    switch (level) {
        case WIZARD_LEVEL_USER: return 684;
        case WIZARD_LEVEL_PRIVILEGE: return 2194;
        case WIZARD_LEVEL_SITE: return 645;
        default: return 677;
    }
}

uint32_t group_text(int32_t group) {
    switch (group) {
        case 100: return 881;
        case 101: return 3590;
        case 102: return 3645;
        case 103: return 3644;
        // These four groups have consecutive string ids, so group 106 gives 6029 + 106 - 104 =
        // 6031.
        case 104: case 105: case 106: case 107: return static_cast<uint32_t>(6029 + group - 104);
        case WIZARD_GROUP_STUDY_SETUP: return 1280;
        default: return 677;
    }
}

// The comparison goes by character code, so capitals sort before small letters: "Zoom" comes
// before "angio".
int by_name(const wizard_definition& a, const wizard_definition& b) {
    return std::strcmp(a.get_name(), b.get_name());
}

// The wizard page ends a recording that runs before it starts another one
// afresh (the recording window hears the message).
void start_new_recording(wizard_master_base_class& master) {
    if (master.recording_flag == 1)
        if (message_router_class* router = get_message_router()) router->send_message(WM_STOP_WIZARD_RECORDING, 0, 0);
    // Runs with or without a router: a missing router only means that the stop message is not
    // sent.
    master.start_recording();
}

const COLORREF k_cyan = RGB(0, 255, 255);

// Callback for the list's SortItems, which passes the item data of two rows, here wizard ids, and
// not their positions. A wizard the store no longer gives goes behind one that it does.
int compare_rows(LPARAM a, LPARAM b, LPARAM column) {
    user_wizard_class* store = current_user_wizards().get();
    wizard_definition_ref wa, wb;
    const bool has_a = store && store->get_wizard(static_cast<int32_t>(a), wa) == 1;
    const bool has_b = store && store->get_wizard(static_cast<int32_t>(b), wb) == 1;
    if (!has_a) return 1;
    if (!has_b) return -1;
    return compare_wizards_by_column(*wa, *wb, static_cast<int32_t>(column));
}

}  // namespace

// Decides which buttons a wizard allows. The kind and level of the wizard grant rights first and
// the script flags are applied last, so a flag takes away what a level has given, whoever the user
// is.
wizard_row_rights wizard_rights_for(const wizard_definition& w, int32_t privilege_right, int32_t system_right) {
    wizard_row_rights r;
    const int32_t flags = w.get_script_flags();
    const int32_t level = w.get_assignment_level();
    // Site wizards ask for the system right, all other levels for the privilege right. For a
    // user's own wizard the result has no effect, because the tests below settle that level
    // without it.
    const bool level_right = level == WIZARD_LEVEL_SITE ? system_right == 1 : privilege_right == 1;
    // A wizard that is on may be switched by anyone, since that can be done for one user alone.
    // Once it is off on its own row, a wizard above user level needs the level's right to come
    // back: a site wizard with get_disabled() 1 and system_right 0 gives false here, and with
    // get_disabled() 0 gives true.
    r.disable = !(flags & WIZARD_NO_DISABLE) &&
                !(w.get_disabled() && level != WIZARD_LEVEL_USER && !level_right);
    const bool recorded = w.get_recorded_by_user() == 1;
    // Tested before the level, so a predefined wizard needs the system right for editing and
    // removal even at user level. Having been recorded by the user opens copying only.
    if (w.is_predefined()) {
        r.edit = r.remove = system_right == 1;
        r.copy = system_right == 1 || recorded;
    } else if (level == WIZARD_LEVEL_USER) {
        r.edit = r.remove = r.copy = true;
    } else if (level == WIZARD_LEVEL_PRIVILEGE || level == WIZARD_LEVEL_SITE) {
        r.edit = r.remove = level_right;
        r.copy = level_right || recorded;
    }
    if (flags & WIZARD_NO_EDIT) r.edit = false;
    if (flags & WIZARD_NO_COPY) r.copy = false;
    // Worked out after the flags, so either flag blocks the export too. With system_right 1 and
    // only WIZARD_NO_COPY set, a site wizard can still be edited but not exported.
    r.export_ = r.edit && r.copy && system_right == 1;
    return r;
}

// Column numbers are those set up in initialize_wizard_list, so a column moved there must move
// here as well. Level and group compare by their stored numbers, not by the texts shown. Column 0
// and unknown columns leave d at 0 and sort by name.
int compare_wizards_by_column(const wizard_definition& a, const wizard_definition& b, int32_t column) {
    int d = 0;
    switch (column) {
        case 1: d = a.is_disabled() - b.is_disabled(); break;
        case 2: d = a.get_assignment_level() - b.get_assignment_level(); break;
        case 3: d = a.get_group() - b.get_group(); break;
        case 4: d = std::strcmp(a.get_modality(), b.get_modality()); break;
        case 5: d = std::strcmp(a.get_body_part(), b.get_body_part()); break;
        case 6: d = std::strcmp(a.get_description(), b.get_description()); break;
        default: break;
    }
    // Equal values fall back to the name, so wizards of one group, for instance, stand in name
    // order.
    return d != 0 ? d : by_name(a, b);
}

// Turns CR LF line ends into LF and leaves a lone CR alone. "a\r\nb" becomes "a\nb"; in "\r\r\n"
// only the second CR stands before the LF, so "\r\n" remains.
std::string wizard_script_from_file_bytes(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i)
        if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')) out += bytes[i];
    return out;
}

// Reads the file as bytes and returns 0, or -1 after logging. The caller's string is assigned only
// at the very end, so on failure it keeps what it had. A null path is opened as an empty name,
// which fails like any file that is not there.
int read_wizard_file(const char* path, std::string& out) {
    static const char name[] = "read_wizard_file";
    std::ifstream in(path ? path : "", std::ios::binary);
    if (!in) {
        norva_log_error() << name << ": could not open " << (path ? path : "") << norva_log_eol;
        return -1;
    }
    std::string bytes;
    char piece[65536];
    // The last, short read fails but still delivers bytes, which gcount reports. A file of 70000
    // bytes comes as 65536, then 4464 with the stream already failed, then 0, which ends the loop.
    // Testing read alone would lose the tail.
    while (in.read(piece, sizeof piece) || in.gcount() > 0) {
        bytes.append(piece, static_cast<size_t>(in.gcount()));
        // Checked after each piece, so an oversized file is given up early instead of being loaded
        // whole. A file of exactly the limit passes.
        if (bytes.size() > static_cast<size_t>(CUSTOMIZE_WIZARDS_IMPORT_LIMIT)) {
            norva_log_error() << name << ": " << path << " is larger than " << CUSTOMIZE_WIZARDS_IMPORT_LIMIT
                              << " bytes" << norva_log_eol;
            return -1;
        }
    }
    // Reaching the end of the file also sets the fail state, so only bad() tells a true read error
    // from a normal end.
    if (in.bad()) {
        norva_log_error() << name << ": could not read " << path << norva_log_eol;
        return -1;
    }
    out = bytes;
    return 0;
}

// Writes to a ".part" file next to the target and renames it once it is complete. A write that
// fails halfway therefore leaves an existing target as it was, and the partial file is removed.
int write_wizard_file(const char* path, const std::string& script) {
    static const char name[] = "write_wizard_file";
    const std::string target = path ? path : "";
    const std::string beside = target + ".part";
    {
        std::ofstream out(beside, std::ios::binary | std::ios::trunc);
        out.write(script.data(), static_cast<std::streamsize>(script.size()));
        // Closing flushes the buffered bytes, and that may be the moment a full disk shows. The
        // stream must therefore be tested after the close and not before it.
        out.close();
        if (!out) {
            norva_log_error() << name << ": could not write " << beside << norva_log_eol;
            std::remove(beside.c_str());
            return -1;
        }
    }
    if (std::rename(beside.c_str(), target.c_str()) != 0) {
        norva_log_error() << name << ": could not rename " << beside << " to " << target << norva_log_eol;
        std::remove(beside.c_str());
        return -1;
    }
    return 0;
}

BEGIN_MESSAGE_MAP(CCustomizeWizards, port::afx::CPropertyPage)
    ON_BN_CLICKED(CUSTOMIZE_WIZARDS_ADD, &CCustomizeWizards::OnNewWizard)
    ON_BN_CLICKED(CUSTOMIZE_WIZARDS_EDIT, &CCustomizeWizards::OnEditWizard)
    ON_BN_CLICKED(CUSTOMIZE_WIZARDS_DELETE, &CCustomizeWizards::OnDeleteWizard)
    ON_BN_CLICKED(CUSTOMIZE_WIZARDS_DISABLE, &CCustomizeWizards::OnDisableWizard)
    ON_BN_CLICKED(CUSTOMIZE_WIZARDS_COPY, &CCustomizeWizards::OnCopyWizard)
    ON_BN_CLICKED(CUSTOMIZE_WIZARDS_IMPORT, &CCustomizeWizards::OnImportWizard)
    ON_BN_CLICKED(CUSTOMIZE_WIZARDS_EXPORT, &CCustomizeWizards::OnExportWizard)
    ON_NOTIFY(LVN_ITEMCHANGED, CUSTOMIZE_WIZARDS_LIST, &CCustomizeWizards::OnItemchangedListWizards)
    ON_NOTIFY(LVN_COLUMNCLICK, CUSTOMIZE_WIZARDS_LIST, &CCustomizeWizards::OnColumnclickListWizards)
END_MESSAGE_MAP()

CCustomizeWizards::CCustomizeWizards()
    : CPropertyPage(CUSTOMIZE_WIZARDS_PAGE_TEMPLATE),
      faces_(new button_face_text(100, 100, GetSysColor(COLOR_BTNFACE), RGB(0, 0, 0), "Arial")) {}

CCustomizeWizards::~CCustomizeWizards() = default;

// Only remembers the values. OnInitDialog applies them to the controls, so they must be set before
// the page's window is made; open_editor passes them on to the editor later.
void CCustomizeWizards::set_font_and_scale(HFONT font, float scale) {
    font_ = font;
    scale_ = scale;
}

// With no list given here, deleting and switching a wizard work on the global button details
// instead.
void CCustomizeWizards::set_button_details(button_details_list* list, int32_t size) {
    buttons_ = list;
    button_size_ = size;
}

// The order matters: the list control is attached before columns are added, and the columns exist
// before rows fill them. The buttons are set last, for no selected wizard.
BOOL CCustomizeWizards::OnInitDialog() {
    static const char name[] = "CCustomizeWizards::OnInitDialog";
    CPropertyPage::OnInitDialog();
    SetWindowText(page_text(name, 891, "*Wizards").c_str());
    const struct {
        int id;
        uint32_t text;
        const char* fallback;
    } texts[] = {{CUSTOMIZE_WIZARDS_FRAME, 4761, "*Customize Wizards"}, {CUSTOMIZE_WIZARDS_ADD, 12, "*Add"},
                 {CUSTOMIZE_WIZARDS_EDIT, 172, "*Edit"},   {CUSTOMIZE_WIZARDS_DELETE, 718, "*Remove"},
                 {CUSTOMIZE_WIZARDS_COPY, 108, "*Copy"},   {CUSTOMIZE_WIZARDS_DISABLE, 963, "*Disable"},
                 {CUSTOMIZE_WIZARDS_IMPORT, 286, "*Import"}, {CUSTOMIZE_WIZARDS_EXPORT, 221, "*Export"}};
    for (const auto& t : texts)
        if (port::afx::CWnd* w = GetDlgItem(t.id)) w->SetWindowText(page_text(name, t.text, t.fallback).c_str());
    // Without a font the controls stay as the template laid them out and text pictures keep the
    // Arial given in the constructor. With one, the pictures take its face name so that they match
    // the page.
    if (font_) {
        rescale_children(this, font_, scale_);
        LOGFONT face{};
        if (GetObject(font_, sizeof face, &face) > 0) faces_->set_font_name(face.lfFaceName);
    }
    // Until this line list_ has no window, and populate_wizard_list and sort_by make no use of the
    // control in that state.
    list_.SubclassDlgItem(CUSTOMIZE_WIZARDS_LIST, this);
    initialize_wizard_list();
    populate_wizard_list(-1);
    update_buttons_for_wizard(nullptr);
    return TRUE;
}

// The order of this table fixes the column numbers that compare_wizards_by_column and
// add_wizard_to_list rely on. A heading that cannot be loaded is logged and its column still
// inserted, so the numbers do not shift.
void CCustomizeWizards::initialize_wizard_list() {
    static const char name[] = "CCustomizeWizards::initialize_wizard_list";
    const struct {
        uint32_t text;
        int width;
    } columns[] = {{2571, 200}, {2962, 100}, {3588, 100}, {3589, 100}, {364, 100}, {53, 100}, {150, 400}};
    for (int c = 0; c < 7; ++c) {
        norva_string_class heading;
        if (get_string_table().load_string(columns[c].text, heading) != 0)
            norva_log_error() << name << ": unable to load Language resource string" << norva_log_eol;
        list_.InsertColumn(c, heading.c_str(), LVCFMT_LEFT, columns[c].width);
    }
    // The same system colour is handed to the row pictures, so they blend into the list.
    list_.SetBkColor(GetSysColor(COLOR_BTNFACE));
    list_.SetExtendedStyle(list_.GetExtendedStyle() | LVS_EX_FULLROWSELECT);
}

// Rebuilds the list from the store and selects the row of select_id, or none when it is negative.
// Returns 0 also when it does nothing, while busy or before the window exists; -1 means the store
// gave no wizards, and the list is then left empty.
int CCustomizeWizards::populate_wizard_list(int32_t select_id) {
    static const char name[] = "CCustomizeWizards::populate_wizard_list";
    if (busy || !list_.m_hWnd) return 0;
    list_.DeleteAllItems();
    fill_texts_.clear();
    // Both rights start at 0 on every fill and are granted only by the access check. A missing
    // study, or a hook that is not set, thus leaves the user with the fewest rights.
    privilege_right = system_right = 0;
    widget_study_ref widget;
    study_tree_ref study;
    wizard_display_hooks& hooks = get_wizard_display_hooks();
    if (hooks.get_currently_selected_study && hooks.get_currently_selected_study(0, widget) == 0 && widget)
        widget->get_associated_study(study);
    if (!study) {
        norva_log_error() << name << ": current study is invalid somehow..." << norva_log_eol;
    } else if (hooks.check_mode_access_for_study) {
        privilege_right = hooks.check_mode_access_for_study(MODE_PRIVILEGE_WIZARDS, study.get()) == 1;
        system_right = hooks.check_mode_access_for_study(MODE_SITE_WIZARDS, study.get()) == 1;
    }
    user_wizard_class* store = current_user_wizards().get();
    wizard_definition_list wizards;
    if (!store || store->gather_wizard_list(wizards) != 0) {
        norva_log_error() << name << ": get_all_wizards failed" << norva_log_eol;
        return -1;
    }
    // Put in order before the rows are made: the list's own sort of a
    // full page costs more than the fill.
    std::vector<wizard_definition_ref> rows;
    for (const wizard_definition_ref& w : wizards)
        if (w->is_listed_group()) rows.push_back(w);
    const int32_t column = sort_column;
    // Stable, so wizards equal in both column and name keep the order in which the store gave
    // them.
    std::stable_sort(rows.begin(), rows.end(), [column](const wizard_definition_ref& a, const wizard_definition_ref& b) {
        return compare_wizards_by_column(*a, *b, column) < 0;
    });
    // The pictures outlive a fill: each is drawn once (a text face costs a
    // fitting of the name), and the list starts afresh once those of
    // wizards gone outnumber the rows.
    if (!images_.GetSafeHandle() || static_cast<size_t>(images_.GetImageCount()) > 2 * rows.size() + 5) {
        // The control lets go of the picture list before it is destroyed, and the index is cleared
        // with it because its numbers point into the old list. With 10 rows the limit is 25
        // pictures: the 26th makes the next fill start over.
        list_.SetImageList(nullptr, LVSIL_SMALL);
        images_.DeleteImageList();
        row_image_index_.clear();
        if (images_.Create(CUSTOMIZE_WIZARDS_ROW_IMAGE, CUSTOMIZE_WIZARDS_ROW_IMAGE, ILC_COLOR16, 5, 5))
            list_.SetImageList(&images_, LVSIL_SMALL);
    }
    // Each row is appended at the end, so the sorted order of the vector becomes the order on the
    // page.
    for (const wizard_definition_ref& w : rows) add_wizard_to_list(*w);
    if (select_id >= 0) select_wizard_row(select_id);
    norva_log_info() << name << ": " << rows.size() << " wizards listed, sorted by column " << column << norva_log_eol;
    // Import depends on the system right and not on a selected wizard, so it is switched here and
    // not in update_buttons_for_wizard.
    if (port::afx::CWnd* import = GetDlgItem(CUSTOMIZE_WIZARDS_IMPORT)) import->EnableWindow(system_right ? TRUE : FALSE);
    return 0;
}

// Appends one row: finds or draws its picture, fills the cells and attaches the wizard's id. With
// no picture list, or no picture drawn, the row is still added, with image -1.
void CCustomizeWizards::add_wizard_to_list(const wizard_definition& w) {
    static const char name[] = "CCustomizeWizards::add_wizard_to_list";
    // The first character keeps the two kinds of key apart: bitmap 12 gives "#12", while a text
    // wizard that is itself named "#12" gives "T#12".
    const std::string key = w.get_bitmap() >= 1 ? "#" + std::to_string(w.get_bitmap()) : std::string("T") + w.get_name();
    auto known = row_image_index_.find(key);
    int image = known != row_image_index_.end() ? known->second : -1;
    if (known == row_image_index_.end() && images_.GetSafeHandle()) {
        HBITMAP picture;
        if (w.get_bitmap() >= 1) {
            picture = get_scaled_mapped_bitmap(w.get_bitmap(), CUSTOMIZE_WIZARDS_ROW_IMAGE, CUSTOMIZE_WIZARDS_ROW_IMAGE,
                                               k_cyan, GetSysColor(COLOR_BTNFACE));
        } else {
            faces_->set_size(CUSTOMIZE_WIZARDS_ROW_IMAGE, CUSTOMIZE_WIZARDS_ROW_IMAGE);
            faces_->set_text(w.get_name());
            picture = faces_->get_bitmap();
        }
        if (picture) {
            image = images_.Add(picture, RGB(0, 0, 0));
            // The image list holds its own copy after Add, so the bitmap is freed at once; keeping
            // it would leak one for each picture. A failed Add is not remembered, so the next row
            // with this key tries again.
            DeleteObject(picture);
            if (image >= 0) row_image_index_.emplace(key, image);
        }
    }
    const int row = list_.InsertItem(list_.GetItemCount(), w.get_name(), image);
    if (row < 0) return;
    const bool group_toolbar = w.get_group() == WIZARD_GROUP_TOOLBAR;
    // Each text once a fill: a page of hundreds of wizards repeats a few.
    const auto text = [&](uint32_t id) -> std::string {
        auto it = fill_texts_.find(id);
        if (it == fill_texts_.end()) it = fill_texts_.emplace(id, page_text(name, id, "").c_str()).first;
        return it->second;
    };
    // These are columns 1 to 6, since column 0 is the name already inserted; hence the c + 1
    // below. Modality and body part stay blank for wizards of the toolbar group.
    const std::string cells[6] = {text(w.is_disabled() ? 964 : 2962),
                                  text(level_text(w.get_assignment_level())),
                                  text(group_text(w.get_group())),
                                  group_toolbar ? "" : w.get_modality(),
                                  group_toolbar ? "" : w.get_body_part(),
                                  w.get_description()};
    for (int c = 0; c < 6; ++c) list_.SetItemText(row, c + 1, cells[c].c_str());
    // Sorting moves rows about, so a position cannot stand for a wizard. The handlers,
    // compare_rows and find_wizard_row all use this id.
    list_.SetItemData(row, static_cast<DWORD_PTR>(w.get_id()));
    norva_log_debug() << name << ": row " << row << " \"" << w.get_name() << "\" (wizard " << w.get_id() << ")"
                      << norva_log_eol;
}

// The column is kept even without a window, because the next fill sorts by it. The order is the
// same on every click, so a second click on a heading does not reverse it.
void CCustomizeWizards::sort_by(int32_t column) {
    sort_column = column;
    if (list_.m_hWnd) list_.SortItems(compare_rows, static_cast<DWORD_PTR>(column));
}

// The first selected row, or -1 when nothing is selected or the list has no window yet.
int CCustomizeWizards::get_selected_index() const {
    return list_.m_hWnd ? list_.GetNextItem(-1, LVNI_SELECTED) : -1;
}

// Searches by the id in the item data and returns the row as it stands now. The number is good
// only until the next sort, deletion or fill.
int CCustomizeWizards::find_wizard_row(int32_t id) const {
    for (int i = 0; i < list_.GetItemCount(); ++i)
        if (static_cast<int32_t>(list_.GetItemData(i)) == id) return i;
    return -1;
}

int CCustomizeWizards::select_wizard_row(int32_t id) {
    const int row = find_wizard_row(id);
    if (row < 0) return -1;
    // The list view reports the changed state with LVN_ITEMCHANGED, so OnItemchangedListWizards
    // sets the buttons for the new selection.
    list_.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    return row;
}

// Looks the selected wizard up in the store afresh. The reference is empty when no row is selected
// or the store does not know the id, so callers must test it before use. The name is the calling
// method's, for the log.
wizard_definition_ref CCustomizeWizards::selected_wizard(const char* name) const {
    wizard_definition_ref w;
    const int row = get_selected_index();
    if (row < 0) return w;
    const int32_t id = static_cast<int32_t>(list_.GetItemData(row));
    user_wizard_class* store = current_user_wizards().get();
    if (!store || store->get_wizard(id, w) != 1) {
        norva_log_debug() << name << ": could not get wizard with nID = " << id << norva_log_eol;
        w.release();
    }
    return w;
}

// Null means no selection: the rights then stay at their initial values and the switch button
// reads "Disable". Otherwise its text names what a click would do, so a wizard that is off shows
// "Enable".
void CCustomizeWizards::update_buttons_for_wizard(const wizard_definition* w) {
    static const char name[] = "CCustomizeWizards::update_buttons_for_wizard";
    wizard_row_rights r;
    if (w) r = wizard_rights_for(*w, privilege_right, system_right);
    if (port::afx::CWnd* d = GetDlgItem(CUSTOMIZE_WIZARDS_DISABLE))
        d->SetWindowText(w && w->is_disabled() ? page_text(name, 975, "*Enable").c_str()
                                               : page_text(name, 963, "*Disable").c_str());
    const struct {
        int id;
        bool on;
    } buttons[] = {{CUSTOMIZE_WIZARDS_DISABLE, r.disable}, {CUSTOMIZE_WIZARDS_EDIT, r.edit},
                   {CUSTOMIZE_WIZARDS_DELETE, r.remove},   {CUSTOMIZE_WIZARDS_COPY, r.copy},
                   {CUSTOMIZE_WIZARDS_EXPORT, r.export_}};
    for (const auto& b : buttons)
        if (port::afx::CWnd* c = GetDlgItem(b.id)) c->EnableWindow(b.on ? TRUE : FALSE);
    // A button that was just clicked may have been greyed above while it held the focus. Giving
    // the focus to the list keeps the keyboard working on the page.
    if (list_.m_hWnd) list_.SetFocus();
}

// Also runs when a row loses its selection; selected_wizard may then be empty, and the buttons are
// set for no wizard.
void CCustomizeWizards::OnItemchangedListWizards(NMHDR*, LRESULT* result) {
    const wizard_definition_ref w = selected_wizard("CCustomizeWizards::OnItemchangedListWizards");
    update_buttons_for_wizard(w.get());
    if (result) *result = 0;
}

void CCustomizeWizards::OnColumnclickListWizards(NMHDR* header, LRESULT* result) {
    const auto* view = reinterpret_cast<const NMLISTVIEW*>(header);
    sort_by(view ? view->iSubItem : 0);
    if (result) *result = 0;
}

// While busy is set, populate_wizard_list returns at once, so the announcement cannot rebuild this
// list under the caller. A caller that wants the list refreshed must call populate_wizard_list
// after this has returned. The button details are added before the faces are redrawn and the
// change is announced.
void CCustomizeWizards::announce_wizard_change() {
    busy = 1;
    if (main_window_base_class_nt* main = the_main_window_base()) {
        main->add_wizard_button_details();
        main->refresh_all_button_faces(BUTTON_GROUP_WIZARDS);
        // The toolbars and the sheet's other pages follow; this page is
        // busy and keeps its list.
        main->announce_change(BUTTON_GROUP_WIZARDS);
    }
    busy = 0;
}

// A run_editor that has been set takes the place of the dialog. Either way the list is refilled
// once the editor is done, whether or not anything was saved, and no row is selected afterwards.
void CCustomizeWizards::open_editor(uint32_t title_id, const char* fallback) {
    const norva_string_class title = page_text("CCustomizeWizards::open_editor", title_id, fallback);
    if (run_editor) {
        run_editor(title.c_str());
    } else {
        // Modal over the whole sheet when the page is on one.
        wizard_editor_dialog_class_nt editor(sheet_ ? static_cast<port::afx::CWnd*>(sheet_) : this);
        editor.set_texts(title.c_str(), modalities_.c_str(), body_parts_.c_str());
        editor.set_button_list(buttons_, button_size_);
        editor.set_font_and_scale(font_, scale_);
        editor.DoModal();
    }
    populate_wizard_list(-1);
}

void CCustomizeWizards::OnNewWizard() {
    wizard_master_base_class* master = the_wizard_master();
    if (!master) return;
    // The recording has to start first, because open_editor comes back only after the editor has
    // closed.
    start_new_recording(*master);
    open_editor(3584, "*Add");
}

void CCustomizeWizards::OnEditWizard() {
    static const char name[] = "CCustomizeWizards::OnEditWizard";
    const wizard_definition_ref w = selected_wizard(name);
    wizard_master_base_class* master = the_wizard_master();
    // The button's rights again: a command reaching a greyed button does nothing.
    if (!w || !master || !wizard_rights_for(*w, privilege_right, system_right).edit) return;
    // A running recording is told to stop before the master is given the wizard to edit, as
    // start_new_recording does before a fresh one.
    if (master->recording_flag == 1)
        if (message_router_class* router = get_message_router()) router->send_message(WM_STOP_WIZARD_RECORDING, 0, 0);
    if (master->edit_wizard(w) != 0)
        norva_log_error() << name << ": Failed WizardMaster start_recording" << norva_log_eol;
    open_editor(823, "*Edit");
}

// Only the first button's answer, 1, goes on to delete; any other result leaves the wizard alone.
void CCustomizeWizards::OnDeleteWizard() {
    static const char name[] = "CCustomizeWizards::OnDeleteWizard";
    const wizard_definition_ref w = selected_wizard(name);
    if (!w || !wizard_rights_for(*w, privilege_right, system_right).remove) return;
    messagebox_class box;
    if (box.show(0, MESSAGE_ICON_QUESTION, page_text(name, 707, "*Yes").c_str(), page_text(name, 383, "*No").c_str(),
                 page_text(name, 2827, "*Are you sure you wish to delete this wizard?").c_str(),
                 page_text(name, 135, "*Delete").c_str()) != 1)
        return;
    const int32_t id = w->get_id();
    if (delete_wizard(id) != 0) return;
    // The row is searched for by id again, because the question box and the announcement ran since
    // the selection was read and the row may have moved.
    const int row = find_wizard_row(id);
    if (row >= 0) list_.DeleteItem(row);
    update_buttons_for_wizard(nullptr);
}

// The database comes first: when the wizard cannot be deleted there, this returns -1 and no button
// or toolbar has been touched. After that the button leaves the details list and each toolbar, and
// only then is the change announced.
int CCustomizeWizards::delete_wizard(int32_t id) {
    static const char name[] = "CCustomizeWizards::delete_wizard";
    user_wizard_class* store = current_user_wizards().get();
    if (!store || store->delete_wizard_from_database(get_display_station().database(), id) != 0) {
        norva_log_error() << name << ": could not delete wizard from database.  Wizard #" << id << norva_log_eol;
        return -1;
    }
    button_details_list* buttons = buttons_ ? buttons_ : global_button_details().get();
    HBITMAP face;
    if (buttons && buttons->remove(id, BUTTON_GROUP_WIZARDS, face)) {
        if (main_window_base_class_nt* main = the_main_window_base()) {
            // Bounded by both the window's own count and the fixed maximum; a screen without a
            // main toolbar is skipped.
            for (int32_t screen = 0; screen < main->screen_count() && screen < MAIN_WINDOW_MAX_SCREENS; ++screen)
                if (toolbar_dialog_class* t = main->current_main_toolbar(screen)) t->remove_button(id);
            for (int32_t i = 0; i < main->modality_toolbar_count(); ++i) main->modality_toolbar(i).remove_button(id);
        }
    }
    // The sheet's own toolbars let go of the button as they hear of it;
    // then nothing shows the face any more.
    announce_wizard_change();
    if (face) DeleteObject(face);
    return 0;
}

// Switches the wizard to the opposite of what it is now, either on its own row for everyone or for
// this user alone. The result is stored before any button changes, so a failed save leaves the
// toolbars as they were.
void CCustomizeWizards::OnDisableWizard() {
    static const char name[] = "CCustomizeWizards::OnDisableWizard";
    const wizard_definition_ref w = selected_wizard(name);
    if (!w || !wizard_rights_for(*w, privilege_right, system_right).disable) return;
    const int32_t old = w->is_disabled() ? 1 : 0;
    // Both flags are kept apart from the combined state, because a failed save must restore each
    // one exactly.
    const int32_t old_user = w->get_user_disabled(), old_site = w->get_disabled();
    const int32_t level = w->get_assignment_level();
    // Neither case fits a user's own wizard, so that level never takes the site-wide path or sees
    // the question.
    const bool level_right = (level == WIZARD_LEVEL_SITE && system_right == 1) ||
                             (level == WIZARD_LEVEL_PRIVILEGE && privilege_right == 1);
    // With the level's right a switch may hold for everyone: a wizard off
    // site-wide comes back site-wide; one on for all is asked about, "No"
    // switching it off for this user alone.
    bool site_wide = level_right && old_site;
    // Asked only when both flags are clear. For a site wizard that is on and a user with the
    // system right, "Yes" sets the flag on the wizard's row and any other answer sets the user's
    // flag. If only this user had it switched off, there is no question and just the user's flag
    // is cleared.
    if (level_right && !old_site && !old_user) {
        messagebox_class box;
        site_wide = box.show(0, MESSAGE_ICON_QUESTION, page_text(name, 707, "*Yes").c_str(),
                             page_text(name, 383, "*No").c_str(),
                             page_text(name, 6288, "*Disable this wizard on a site wide basis?").c_str(),
                             page_text(name, 963, "*Disable").c_str()) == 1;
    }
    user_wizard_class* store = current_user_wizards().get();
    norva_database_class* db = get_display_station().database();
    int rc = -1;
    if (site_wide) {
        // The flag lives on the wizard's own row, stored whole.
        w->set_disabled(old ? 0 : 1);
        rc = store ? store->save_wizard_to_database(db, w) : -1;
    } else {
        // A user's own wizard has one flag, its row's; the others the
        // user's row of switched-off wizards.
        if (level == WIZARD_LEVEL_USER)
            w->set_disabled(old ? 0 : 1);
        else
            w->set_user_disabled(old ? 0 : 1);
        rc = store ? store->save_wizard_disabled_state(db, w) : -1;
    }
    if (rc != 0) {
        // The flags were changed on the object before the save was tried. Without putting them
        // back, the object would claim a state that the database does not hold.
        w->set_user_disabled(old_user);
        w->set_disabled(old_site);
        norva_log_error() << name << ": could not store the switch of wizard " << w->get_id()
                          << "; nothing changed" << norva_log_eol;
        return;
    }
    norva_log_info() << name << ": wizard " << w->get_id() << (old ? " enabled" : " disabled")
                     << (site_wide ? " site-wide" : " for the user") << norva_log_eol;
    // What was off is now on, and the other way round.
    const int32_t enabled = old;
    button_details_list* buttons = buttons_ ? buttons_ : global_button_details().get();
    // The button's record is updated before the toolbars and the announcement, so whatever reads
    // the record from then on finds the new state.
    if (button_details* d = buttons ? buttons->find(w->get_id()) : nullptr) d->enabled = enabled;
    if (main_window_base_class_nt* main = the_main_window_base()) main->enable_button_on_all_toolbars(w->get_id(), enabled);
    // The cast gives null when the page is on no sheet or on one of another kind, and the step is
    // then skipped.
    if (auto* sheet = dynamic_cast<CCustomizeSheet*>(sheet_)) sheet->enable_button_on_pages(w->get_id(), enabled);
    announce_wizard_change();
    populate_wizard_list(w->get_id());
    // Called directly as well as through the new selection, so the button's text follows the
    // switch even if the refill did not select the row.
    update_buttons_for_wizard(w.get());
}

void CCustomizeWizards::OnCopyWizard() {
    static const char name[] = "CCustomizeWizards::OnCopyWizard";
    const wizard_definition_ref w = selected_wizard(name);
    wizard_master_base_class* master = the_wizard_master();
    if (!w || !master || !wizard_rights_for(*w, privilege_right, system_right).copy) return;
    wizard_definition_ref copy;
    if (master->initialize_new_wizard_object(copy, w) != 0 || !copy) return;
    // Whatever the level and state of the original, the copy starts as the user's own wizard and
    // switched on. At user level wizard_rights_for then lets the user edit and remove it, unless
    // it is predefined or a flag forbids editing.
    copy->set_assignment_level(WIZARD_LEVEL_USER);
    copy->set_disabled(0);
    user_wizard_class* store = current_user_wizards().get();
    if (!store || store->save_wizard_to_database(get_display_station().database(), copy) != 0) {
        norva_log_error() << name << ": could not store the copy of wizard " << w->get_id() << norva_log_eol;
        return;
    }
    announce_wizard_change();
    // Selects the new copy instead of the original; its id is read only after the save.
    populate_wizard_list(copy->get_id());
}

// Stores a script file as a new wizard. The system right is tested here again, since greying the
// button in populate_wizard_list does not stop a command from arriving.
void CCustomizeWizards::OnImportWizard() {
    static const char name[] = "CCustomizeWizards::OnImportWizard";
    wizard_master_base_class* master = the_wizard_master();
    if (!master || system_right != 1) return;
    std::string path;
    if (choose_file) {
        // The first argument is 1 to open a file here and 0 to save one in OnExportWizard; false
        // means that the user gave up.
        if (!choose_file(1, path)) return;
    } else {
        port::afx::CFileDialog dialog(TRUE, "tcl", nullptr, 0, "Wizard scripts (*.tcl)|*.tcl||", this);
        if (dialog.DoModal() != IDOK) return;
        path = dialog.GetPathName().GetString();
    }
    std::string bytes;
    // A file that cannot be read whole stores nothing.
    if (read_wizard_file(path.c_str(), bytes) != 0) return;
    wizard_definition_ref w;
    if (master->initialize_new_wizard_object(w) != 0 || !w) return;
    // The name comes from the file: "/tmp/scan.tcl" gives "scan". With no slash the whole path is
    // used. The ending goes only if something stands before it, so a file called ".tcl" keeps its
    // name, and the result is cut to WIZARD_NAME_WIDTH characters.
    std::string stem = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
    if (stem.size() > 4 && stem.compare(stem.size() - 4, 4, ".tcl") == 0) stem.resize(stem.size() - 4);
    stem = stem.substr(0, WIZARD_NAME_WIDTH);
    w->set_name(stem.c_str());
    w->set_description(stem.c_str());
    w->set_script(wizard_script_from_file_bytes(bytes).c_str());
    w->set_group(WIZARD_GROUP_TOOLBAR);
    w->set_states(2);
    // With no bitmap number, add_wizard_to_list draws the wizard's name as its picture.
    w->set_bitmap(0);
    // Not marked as recorded by the user, so wizard_rights_for will not allow a copy on that
    // ground.
    w->set_recorded_by_user(0);
    user_wizard_class* store = current_user_wizards().get();
    if (!store || store->save_wizard_to_database(get_display_station().database(), w) != 0) {
        norva_log_error() << name << ": could not store the imported wizard " << stem << norva_log_eol;
        return;
    }
    announce_wizard_change();
    populate_wizard_list(w->get_id());
}

// The export right already includes the rights to edit and copy and the system right, so this
// single test covers all three.
void CCustomizeWizards::OnExportWizard() {
    static const char name[] = "CCustomizeWizards::OnExportWizard";
    const wizard_definition_ref w = selected_wizard(name);
    if (!w || !wizard_rights_for(*w, privilege_right, system_right).export_) return;
    std::string path;
    const std::string suggested = std::string(w->get_name()) + ".tcl";
    if (choose_file) {
        // The path goes in holding the suggested name and comes back holding the chosen one.
        path = suggested;
        if (!choose_file(0, path)) return;
    } else {
        port::afx::CFileDialog dialog(FALSE, "tcl", suggested.c_str(), OFN_OVERWRITEPROMPT, "Wizard scripts (*.tcl)|*.tcl||", this);
        if (dialog.DoModal() != IDOK) return;
        path = dialog.GetPathName().GetString();
    }
    // The script goes out byte for byte, with the line ends it is stored with. write_wizard_file
    // logs any failure itself.
    write_wizard_file(path.c_str(), w->get_script());
}
