// The toolbar layer's building, lookups, showing and customising.
#include "tools/main_window/main_window_base.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/norva_log.h"
#include "platform/qeb_counter.h"
#include "tools/main_window/feature_catalogue.h"
#include "tools/toolbars/multibutton.h"
#include "tools/wizards/user_wizard.h"
#include "display/controller/image_controller.h"
#include "display/layout/layout_shell.h"
#include "display/layout/screen_format.h"
#include "display/layout/user_modality.h"
#include "port/gdi/gdi.h"
#include "port/ui/ui.h"
#include "resources/zeltog32/zeltog32.h"
#include "shell/seam/access_control.h"
#include "shell/seam/display_station.h"
#include "shell/seam/user_profile.h"
#include "study/study_tree.h"

using namespace port::win;

namespace {

// The fallback modality and body part: lookups that find nothing under a study's own values try
// this word, and it also stands in for the body part when the profile asks for modality-only
// settings.
const char k_default[] = "DEFAULT";
// The colour in the button pictures that gives way to the dialog's button face when they are
// loaded; light grey takes its place instead where a state borrows another state's picture.
const COLORREF k_cyan = RGB(0, 255, 255);
const COLORREF k_light_grey = RGB(192, 192, 192);
// The feature whose button load_button_details cuts down to two states on a station with fewer
// than four screens.
const int32_t k_study_mode_feature = 2013;
// The user whose toolbars are lent to others for the keys they have none for. load_user_toolbars
// skips the lending when this user is the one logged in.
const char k_system_user[] = "system";
// Wizards take ids of their own, above the feature buttons'.
const int32_t k_first_wizard_button = 4000;
// The picture a wizard gets when its get_bitmap() is 0 or less. It is a resource id like the other
// state faces, so load_button_details turns it into a bitmap before add_wizard_button_details
// tries to replace it with the written name.
const uint32_t k_wizard_face = 249;

// The user's profile asks for modality-only settings.
bool modality_only() {
    // Without a profile the answer is false, so body parts count in the lookups.
    user_display_config_class* profile = current_user_profile().get();
    return profile && profile->modality_only();
}

// The controller's user id wins unless it is empty; otherwise the current user's name is taken.
// Loading and saving both go through here, so that rows are written under the name they are read
// back with.
norva_string_class user_id_text() {
    image_controller_class* controller = the_image_controller();
    if (controller && controller->get_user_id().length() != 0) return controller->get_user_id();
    return current_user_name();
}

// The controller companions' database comes first and the station's second. The result can still
// be null, which load_user_toolbars tests for before it reads.
norva_database_class* settings_database() {
    norva_database_class* db = get_controller_companions().database;
    return db ? db : get_display_station().database();
}

// A copy of each record, as a new toolbar's buttons.
void copy_records(const norva_list_class& from, norva_list_class& to) {
    // The cast is there only because the iterator takes a list it could change; the source is just
    // read. The copies are appended, so a caller that wants a replacement clears the target first.
    norva_iterator_class it(const_cast<norva_list_class&>(from));
    while (it.next()) {
        const toolbar_button_record* r = norva_ref_list_element<toolbar_button_record>(it.node());
        norva_ref_list_push_back(to, new toolbar_button_record(r->toolbar_id, r->button_id, r->column, r->row));
    }
}

// The toolbars and buttons of a store as one text, to compare two.
std::string toolbar_store_text(const user_modality_class& settings) {
    // Entries come first and buttons after them, each in stored order. Entry 12 for CT, DEFAULT,
    // type 1, not borrowed gives "12,CT,DEFAULT,1,0;", and its button 2013 in column 3, row 0
    // gives "12:2013:3:0;". The same rows in another order compare as different, which costs no
    // more than a rebuild of the toolbars.
    std::string text;
    for (int32_t i = 0; i < settings.toolbar_entry_count; ++i) {
        const modality_toolbar_entry& e = settings.toolbar_entries[i];
        text += std::to_string(e.toolbar_id) + "," + e.modality.text() + "," + e.body_part.text() + "," +
                std::to_string(e.toolbar_type) + "," + std::to_string(e.borrowed) + ";";
    }
    norva_iterator_class it(const_cast<norva_list_class&>(settings.button_list));
    while (it.next()) {
        const toolbar_button_record* r = norva_ref_list_element<toolbar_button_record>(it.node());
        text += std::to_string(r->toolbar_id) + ":" + std::to_string(r->button_id) + ":" + std::to_string(r->column) +
                ":" + std::to_string(r->row) + ";";
    }
    return text;
}

// The key's toolbar is "system"'s, lent to the user.
bool key_is_lent(const user_modality_class& settings, const norva_string_class& modality,
                 const norva_string_class& body_part, int32_t type) {
    // The key is first turned into a toolbar id, then the entry with that id and type tells
    // whether it is borrowed. A key that matches no entry counts as not lent.
    const int32_t id = settings.get_modality_toolbar_id(modality, body_part, type);
    for (int32_t i = 0; i < settings.toolbar_entry_count; ++i)
        if (settings.toolbar_entries[i].toolbar_id == id && settings.toolbar_entries[i].toolbar_type == type)
            return settings.toolbar_entries[i].borrowed != 0;
    return false;
}


// Where each button of a shown toolbar lies on the screen, for the user's
// pointer.
void log_button_places(const char* name, toolbar_dialog_class& t, int32_t screen) {
    // The walk ends at the first id of 0 or below. Buttons that find_button does not give are
    // passed over, and the places are in screen coordinates, as GetWindowRect reports them.
    for (int32_t id = t.get_first_button_id(); id > 0; id = t.get_next_button_id(id)) {
        CMultibutton* b = t.find_button(id);
        if (!b) continue;
        RECT r{};
        b->GetWindowRect(&r);
        norva_log_debug() << name << ": button " << id << " of toolbar " << t.context_toolbar_id() << " on screen " << screen
                          << " at " << r.left << ", " << r.top << " (" << (r.right - r.left) << " x "
                          << (r.bottom - r.top) << ")" << norva_log_eol;
    }
}

}  // namespace

namespace {
// Null until set_screen_format_face_maker is called; until then the format buttons show their
// description as text.
screen_format_face_maker g_face_maker = nullptr;
}  // namespace

void set_screen_format_face_maker(screen_format_face_maker maker) { g_face_maker = maker; }

HBITMAP draw_screen_format_bitmap(const screen_format_entry& format, int32_t size,
                                  const norva_string_class& description) {
    // The maker is asked only for formats with at least one monitor. When it returns no bitmap the
    // text face below is drawn, so a failing maker still leaves a readable button.
    if (g_face_maker && format.monitor_count >= 1) {
        HBITMAP b = g_face_maker(format.monitor_count, format.format_index, size, size);
        if (b) return b;
    }
    button_face_text face(size, size, GetSysColor(COLOR_BTNFACE), RGB(0, 0, 0), norva_wide_string_class("Arial"));
    face.set_text(norva_wide_string_class(description.text()));
    return face.get_bitmap();
}

// --- building ------------------------------------------------------------------------------------------------

int main_window_base_class_nt::load_button_details(int32_t size, button_details_list& descriptions) {
    // On entry the state faces and the list face hold bitmap resource ids; on return they hold the
    // ids of loaded bitmaps. A descriptor must therefore pass through here once only, as a second
    // run would take bitmap handles for resource ids. This is why add_wizard_button_details loads
    // its new descriptors in a list of their own.
    static const char name[] = "main_window_base_class_nt::load_button_details";
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    const int32_t screens = get_display_station().screen_count();
    norva_iterator_class it(descriptions);
    while (it.next()) {
        button_details& d = *norva_ref_list_element<button_details>(it.node());
        if (d.button_id == k_study_mode_feature && screens < 4) d.number_of_states = 2;
        // Kept before the loop overwrites state_faces[0], because the list face below is composed
        // from the resource and not from the loaded bitmap.
        const int32_t first_id = static_cast<int32_t>(d.state_faces[0]);
        int32_t last_loaded = 0;
        // The stored number of states is capped at the size of the face and label arrays that the
        // loop indexes.
        const int32_t states = d.number_of_states < BUTTON_DETAILS_STATES ? d.number_of_states : BUTTON_DETAILS_STATES;
        for (int32_t i = 0; i < states; ++i) {
            const int32_t id = static_cast<int32_t>(d.state_faces[i]);
            HBITMAP b{};
            // Without a picture for state 0 the button is given up: no further state is loaded and
            // no label is read. A button marked not available is expected to lack one and gets a
            // debug line, any other an error line.
            if (id == 0 && i == 0) {
                if (d.group_mask == BUTTON_GROUP_NOT_AVAILABLE)
                    norva_log_debug() << name << ": No bitmap image for state 0 of feature button #" << d.button_id
                                      << norva_log_eol;
                else
                    norva_log_error() << name << ": No bitmap image for state 0 of feature button #" << d.button_id
                                      << norva_log_eol;
                break;
            }
            if (id != 0) b = get_scaled_mapped_bitmap(id, size, size, k_cyan, face);
            if (b) {
                last_loaded = id;
            } else if (last_loaded) {
                // A later state with no picture of its own, or one that failed to load, takes the
                // last picture that did load, with light grey in place of the button face. With
                // ids 500, 0, 502 the second state shows 500 on light grey and the third shows 502
                // on the button face.
                b = get_scaled_mapped_bitmap(last_loaded, size, size, k_cyan, k_light_grey);
            }
            d.state_faces[i] = b ? b.id() : 0;
            const int32_t text_id = d.tooltip_string_ids[i];
            norva_string_class label(" ");
            if (text_id == 0) {
                norva_log_debug() << name << ": No tooltip language resource ID for Button: " << d.button_id
                                  << norva_log_eol;
            } else if (display_load_string(static_cast<uint32_t>(text_id), label) != 0) {
                norva_log_error() << name << ": Unable to load string from Language Resource: " << text_id
                                  << norva_log_eol;
                label = " ";
            }
            norva_log_debug() << name << ": Tooltip string for Button: " << d.button_id << " " << label.text()
                              << norva_log_eol;
            // A label the caller filled in, such as a wizard's name, survives when the state has
            // no string id. With a string id the loaded text replaces it, or a single space if
            // loading failed; an empty label also becomes a space.
            if (text_id != 0 || d.state_labels[i].length() == 0) d.state_labels[i] = label;
        }
        // A list face of its own is laid over the first state's picture. Without one, or when the
        // overlay cannot be made, the list shares the bitmap of state 0, so that one handle then
        // sits in both fields and must be deleted only once.
        if (first_id != 0 && d.list_face != 0) {
            HBITMAP overlay = get_scaled_bitmap_with_overlay(first_id, size, size, k_cyan, face,
                                                             static_cast<int>(d.list_face), k_cyan);
            d.list_face = overlay ? overlay.id() : d.state_faces[0];
        } else if (first_id != 0) {
            d.list_face = d.state_faces[0];
        }
    }
    return 0;
}

// Answers 1 when the descriptions were made and 0 on failure, unlike the neighbouring methods,
// which answer 0 for success. The faces are drawn here as finished bitmaps, so these descriptors
// do not go through load_button_details.
int main_window_base_class_nt::create_button_details_from_screen_format_details(int32_t size) {
    static const char name[] = "main_window_base_class_nt::create_button_details_from_screen_format_details";
    if (!user_modality()) {
        norva_log_error() << name << ": user_modality not initiated" << norva_log_eol;
        return 0;
    }
    release_screen_format_descriptions();
    screen_format_class* formats = get_controller_companions().screen_formats.get();
    norva_list_class list;
    if (!formats || formats->get_screen_format_list(list) != 0) {
        norva_log_error() << name << ": could not get screen format list" << norva_log_eol;
        return 0;
    }
    norva_iterator_class it(list);
    while (it.next()) {
        const screen_format_entry* entry = norva_ref_list_element<screen_format_entry>(it.node());
        norva_string_class description;
        if (formats->get_screen_format_description(0, entry->format_index, description) != 0) {
            norva_log_error() << name << ": could not get screen format info from index" << norva_log_eol;
            // One format without a description is left out, and the others still get their
            // buttons.
            continue;
        }
        button_details* d = new button_details;
        // Button ids are the format index plus the base. update_screen_format_toolbar subtracts
        // the same base to get back to the format, so the two must change together.
        d->button_id = entry->format_index + SCREEN_FORMAT_BUTTON_BASE;
        d->number_of_states = 1;
        const int32_t kind = entry->special_kind;
        // Formats of the remaining kinds still get a face and a label, but fall into the
        // not-available group.
        d->group_mask = kind == SCREEN_FORMAT_KIND_NORMAL || kind == SCREEN_FORMAT_KIND_PIXEL ||
                                kind == SCREEN_FORMAT_KIND_TRUE
                            ? 0
                            : BUTTON_GROUP_NOT_AVAILABLE;
        HBITMAP b = draw_screen_format_bitmap(*entry, size, description);
        d->state_faces[0] = b ? b.id() : 0;
        d->state_labels[0] = description;
        screen_format_descriptions_->append(d);
    }
    norva_ref_list_clear<screen_format_entry>(list);
    return 1;
}

// Sets up everything about a toolbar except its id and its buttons, and runs before
// set_button_list in create_modality_toolbars. Main toolbars are fixed in place and return early;
// the others get pin bitmaps, an offset and, outside the Orvik edition, a caption.
void main_window_base_class_nt::apply_toolbar_settings(toolbar_dialog_class& t, int32_t type) {
    const int32_t standard = standard_size();
    // Owned by the main window, so that they stay above it.
    t.parent_window = this;
    t.set_attached_object(global_button_details().get());
    // The buttons are drawn at the standard size, so the cell leaves 10 pixels around them: a
    // standard size of 32 gives cells of 42. The column limit of the main toolbars is worked out
    // from this value.
    t.cell_size = standard + 10;
    t.context_third = 0;
    t.set_handler(this);
    if (type == TOOLBAR_TYPE_MAIN) {
        t.set_hide_delay(250);
        // show_context_toolbar passes over toolbars whose base offset is 0. This zero keeps it
        // from hiding the main toolbars, which are pinned like the context toolbars it does hide.
        t.set_base_offset(0);
        t.set_extra_offset(0);
        t.pinned = 1;
        t.caption = 0;
        t.allowed_groups = 8191;
        return;
    }
    t.unpinned_bitmap = pin_bitmaps_[0];
    t.pinned_bitmap = pin_bitmaps_[1];
    // The Orvik edition keeps these toolbars pinned and without a caption. display_context_toolbar
    // returns early for that edition, so they do not come up at the pointer there.
    if (orvik_edition) {
        t.set_base_offset(0);
        t.pinned = 1;
        t.caption = 0;
    } else {
        t.set_base_offset(30);
        t.pinned = 0;
        t.caption = 1;
    }
    t.set_extra_offset(30);
    t.scope = 1;
    // 7167 is 8191 less 1024, so this mask lacks one bit that the main toolbars allow.
    t.allowed_groups = 7167;
    t.set_toolbar_rect(RECT{});
    t.context_screen = 0;
}

// The combined toolbar's counterpart of apply_toolbar_settings. It has a fixed toolbar id, since
// it belongs to no single entry of the store, and a much narrower group mask: 46 is 32 + 8 + 4 +
// 2.
void main_window_base_class_nt::apply_combined_settings() {
    toolbar_dialog_class& t = *combined_;
    t.parent_window = this;
    t.set_attached_object(global_button_details().get());
    t.cell_size = standard_size() + 10;
    t.set_context(0, COMBINED_CONTEXT_TOOLBAR_ID, 0);
    t.set_handler(this);
    t.unpinned_bitmap = pin_bitmaps_[0];
    t.pinned_bitmap = pin_bitmaps_[1];
    t.set_base_offset(30);
    t.set_extra_offset(30);
    t.scope = 1;
    t.pinned = 0;
    t.caption = 1;
    t.allowed_groups = 46;
    t.set_toolbar_rect(RECT{});
}

// Rebuilds the pool of toolbar objects from the store. Only the first modality_toolbar_count_
// objects are in use. Each entry takes the next one, and a main toolbar is followed at once by a
// copy for each further screen; the copies share its toolbar id and differ in context_screen,
// which is how find_modality_toolbar tells them apart.
int main_window_base_class_nt::create_modality_toolbars() {
    static const char name[] = "main_window_base_class_nt::create_modality_toolbars";
    user_modality_class* settings = user_modality();
    // Reset before the settings are checked, so that without settings the lookups find no toolbar
    // of an earlier user.
    modality_toolbar_count_ = 0;
    if (!settings) return 0;
    // The store looks up by modality alone when the user's profile says so.
    settings->modality_only = modality_only() ? 1 : 0;
    screen_rectangle screen0;
    get_display_station().get_screen(0, screen0);
    const int32_t screens = screen_count();
    const int32_t bar_width = info_bar_width(0);
    RECT bar_rect{};
    // Without the first info bar's window the rectangle stays empty, and the main toolbars are
    // given a height of 0.
    if (info_bars_[0]->m_hWnd) info_bars_[0]->GetWindowRect(&bar_rect);
    const int32_t bar_height = bar_rect.bottom - bar_rect.top;
    for (int32_t i = 0; i < settings->toolbar_entry_count; ++i) {
        // The copies for further screens count towards the limit too, so it can be reached with
        // fewer entries than MAIN_WINDOW_TOOLBARS.
        if (modality_toolbar_count_ >= MAIN_WINDOW_TOOLBARS) {
            norva_log_error() << name << " Maximum number of Modality toolbars reached: " << MAIN_WINDOW_TOOLBARS
                              << norva_log_eol;
            break;
        }
        toolbar_dialog_class& t = *modality_toolbars_[modality_toolbar_count_];
        // The object may still carry the window of the toolbar it held before, with that toolbar's
        // buttons.
        if (t.m_hWnd) t.DestroyWindow();
        t.set_attached_object(global_button_details().get());
        t.context_screen = 0;
        norva_string_class modality, body_part;
        int32_t type = 0, id = 0;
        norva_list_class buttons;
        // An entry that cannot be read leaves the count as it is, so the next entry takes the same
        // toolbar object and no gap appears in the pool.
        if (settings->get_modality_toolbar_info_from_index(modality, body_part, type, id, i, buttons) != 0) {
            norva_log_error() << name << ": could not get toolbar info from index" << norva_log_eol;
            norva_ref_list_clear<toolbar_button_record>(buttons);
            continue;
        }
        t.context_toolbar = id;
        apply_toolbar_settings(t, type);
        ++modality_toolbar_count_;
        if (type == TOOLBAR_TYPE_MAIN) {
            // As many whole cells as fit beside the info bar, and at least one. A screen 1280 wide
            // with an info bar of 200 and cells of 42 gives 1080 / 42, so 25 columns.
            const int32_t columns = (screen0.width - bar_width) / t.cell_size;
            t.column_limit = columns < 1 ? 1 : columns;
            t.set_toolbar_rect(RECT{bar_width, 0, screen0.width, bar_height});
            t.set_button_list(buttons, 0);
            // One copy for each screen after the first, as long as the pool has room.
            for (int32_t j = 1; j < screens && modality_toolbar_count_ < MAIN_WINDOW_TOOLBARS; ++j) {
                toolbar_dialog_class& copy = *modality_toolbars_[modality_toolbar_count_++];
                if (copy.m_hWnd) copy.DestroyWindow();
                copy.parent_window = this;
                copy = t;
                // Each screen is taken to be as wide as screen 0. With a width of 1280 and an info
                // bar of 200, the copy for screen 1 runs from 1480 to 2560. The rectangle and the
                // screen are set after the assignment, so they hold whatever it brings over from
                // the first toolbar.
                copy.set_toolbar_rect(
                    RECT{bar_width + j * screen0.width, 0, (j + 1) * screen0.width, bar_height});
                copy.context_screen = j;
            }
        } else {
            t.set_button_list(buttons, 0);
        }
        norva_ref_list_clear<toolbar_button_record>(buttons);
    }
    return 0;
}

// Builds one toolbar for each modality and body part the store has formats for. Toolbar i and key
// i belong together by index, and get_screen_format_toolbar relies on that. A failure on any of
// them ends the whole build with -1.
int main_window_base_class_nt::create_screen_format_toolbars() {
    static const char name[] = "main_window_base_class_nt::create_screen_format_toolbars";
    user_modality_class* settings = user_modality();
    if (!settings) return 0;
    // Refused before anything is touched, so the earlier toolbars and their count stay in force.
    if (settings->attribute_count >= MAIN_WINDOW_TOOLBARS) {
        norva_log_error() << name << ": too many screen format toolbars " << settings->attribute_count
                          << norva_log_eol;
        return -1;
    }
    screen_format_toolbar_count_ = settings->attribute_count;
    const int32_t standard = standard_size();
    for (int32_t i = 0; i < screen_format_toolbar_count_; ++i) {
        toolbar_dialog_class& s = *screen_format_toolbars_[i];
        modality_toolbar_entry& key = screen_format_keys_[i];
        norva_string_class modality, body_part;
        if (settings->get_modality_body_part(i, modality, body_part) != 0) {
            norva_log_error() << name << ": could get modality and body part with attribute index " << i
                              << norva_log_eol;
            return -1;
        }
        if (s.m_hWnd) s.DestroyWindow();
        key.modality = modality;
        key.body_part = body_part;
        s.set_attached_object(screen_format_descriptions_.get());
        // The format faces are drawn at one and a half times the standard size, and the cell adds
        // 5 pixels. A standard size of 32 gives faces of 48 in cells of 53. The factor must match
        // the size load_user_toolbars passes for the drawing.
        s.cell_size = standard * 3 / 2 + 5;
        s.pinned = 0;
        s.set_base_offset(0);
        s.maximum_buttons = SCREEN_FORMAT_MAX_BUTTONS;
        s.caption = 0;
        s.set_context(0, key.toolbar_id, 0);
        s.set_handler(this);
        int32_t active = 0;
        if (settings->active_formats(modality, body_part, active) != 0) {
            norva_log_error() << name << ": could not get number of active formats, modality: " << modality.text()
                              << ", body_part=" << body_part.text() << norva_log_eol;
            return -1;
        }
        norva_list_class records;
        int32_t rows = 0;
        for (int32_t j = 0; j < active; ++j) {
            int32_t format = 0;
            if (settings->get_index_info_for_format(modality, body_part, j, format) != 0) {
                norva_log_error() << name << ": could get modality and body part with attribute index " << i
                                  << norva_log_eol;
                norva_ref_list_clear<toolbar_button_record>(records);
                return -1;
            }
            const int32_t id = format + SCREEN_FORMAT_BUTTON_BASE;
            // A format stored twice gets one button. Stored formats 4, 7, 4 give two buttons in
            // rows 0 and 1 of a single column, because the row only advances when a button is
            // added.
            bool listed = false;
            norva_iterator_class it(records);
            while (it.next())
                if (norva_ref_list_element<toolbar_button_record>(it.node())->button_id == id) listed = true;
            if (listed) continue;
            norva_ref_list_push_back(records, new toolbar_button_record(SCREEN_FORMAT_TOOLBAR_ID, id, 0, rows++));
        }
        s.set_button_list(records, 0);
        norva_ref_list_clear<toolbar_button_record>(records);
    }
    return 0;
}

// Brings the toolbars in line with the current user: reads his rows, lends him the system user's
// toolbars for the keys he lacks, draws the format faces if there are none yet, and rebuilds the
// toolbars that changed. A failed read gives -1 at the end but does not stop the later steps,
// which work from whatever the store holds.
int main_window_base_class_nt::load_user_toolbars() {
    static const char name[] = "main_window_base_class_nt::load_user_toolbars";
    user_modality_class* settings = user_modality();
    if (!settings) {
        norva_log_error() << name << ": the user's settings are not read" << norva_log_eol;
        return -1;
    }
    settings->modality_only = modality_only() ? 1 : 0;
    norva_database_class* db = settings_database();
    const norva_string_class user = user_id_text();
    // Taken before the read, which refills this same store; afterwards there would be nothing left
    // to compare with.
    const std::string before = toolbar_store_text(*settings);
    int result = 0;
    if (!db || settings->read_toolbar_info_from_database(db, user.text(), display_station_type().text()) != 0) {
        norva_log_error() << name << ": could not read the toolbars of " << user.text() << norva_log_eol;
        result = -1;
    }
    if (db && strcmp(user.text(), k_system_user) != 0) {
        user_modality_class system;
        // Both stores must look keys up by the same rule, or the search for missing toolbars would
        // compare a key with a body part to one without.
        system.modality_only = settings->modality_only;
        if (system.read_toolbar_info_from_database(db, k_system_user, display_station_type().text()) != 0) {
            norva_log_error() << name << ": could not read the toolbars of " << k_system_user << norva_log_eol;
        } else {
            const int32_t lent = settings->lend_missing_toolbars(system);
            if (lent)
                norva_log_info() << name << ": " << user.text() << " has " << lent << " toolbars of "
                                 << k_system_user << norva_log_eol;
        }
        // The records of the local store are let go here on both paths, after a failed read as
        // well as after the lending.
        norva_ref_list_clear<toolbar_button_record>(system.button_list);
    }
    // The station's formats, drawn once.
    if (screen_format_descriptions_->count() == 0)
        create_button_details_from_screen_format_details(standard_size() * 3 / 2);
    // The same toolbars as the last user's keep their windows.
    const bool same = modality_toolbar_count_ > 0 && toolbar_store_text(*settings) == before;
    // The comparison text covers toolbars and their buttons but not the active screen formats, so
    // the screen format toolbars are made again at each load even when the others keep their
    // windows.
    if ((!same && create_modality_toolbars() != 0) || create_screen_format_toolbars() != 0) result = -1;
    norva_log_info() << name << ": " << modality_toolbar_count_ << " modality and " << screen_format_toolbar_count_
                     << " screen format toolbars for " << user.text() << norva_log_eol;
    return result;
}

// Swaps the last user's wizard buttons in the shared list for the current user's and answers how
// many were added, 0 when there are no wizards. The list object itself stays, because the toolbars
// are attached to it; only its contents change.
int32_t main_window_base_class_nt::add_wizard_button_details() {
    static const char name[] = "main_window_base_class_nt::add_wizard_button_details";
    button_details_list& all = *global_button_details();
    // The last user's wizard buttons go; their faces stay, as toolbars
    // made for him may still draw them.
    norva_list_class others;
    norva_iterator_class it(all);
    while (it.next()) {
        button_details* d = norva_ref_list_element<button_details>(it.node());
        // Both tests are needed: a feature button that happens to be in the wizards' group but has
        // an id below 4000 stays.
        if (d->group_mask == BUTTON_GROUP_WIZARDS && d->button_id >= k_first_wizard_button) continue;
        norva_ref_list_push_back(others, d);
    }
    // The kept descriptors are held by the second list while the shared one is emptied. The same
    // objects then go back in the same order, with their loaded bitmaps untouched.
    norva_ref_list_clear<button_details>(all);
    // An empty list may give its sentinel as the first node as well as null, so both are tested.
    while (others.first() && others.first() != others.sentinel()) {
        norva_ref_ptr<button_details> d;
        norva_ref_list_pop_front(others, d);
        all.append(d.get());
    }
    user_wizard_class* wizards = current_user_wizards().get();
    if (!wizards) return 0;
    wizard_definition_list list;
    wizards->gather_wizard_list(list);
    button_details_list fresh;
    std::vector<std::pair<int32_t, norva_string_class>> named;
    for (const wizard_definition_ref& w : list) {
        if (!w->is_button_group()) continue;
        // The old wizard buttons are already gone and the new ones are not in this list yet, so a
        // hit here is one of the buttons that were kept. That button wins and the wizard is left
        // out.
        if (all.find(w->get_id())) {
            norva_log_error() << name << ": wizard " << w->get_id() << " has the id of a feature button"
                              << norva_log_eol;
            continue;
        }
        button_details* d = new button_details;
        d->button_id = w->get_id();
        d->group_mask = BUTTON_GROUP_WIZARDS;
        // Held within 1 to 4: a wizard stored with 0 states gets one, and one stored with 6 gets
        // four.
        d->number_of_states = w->get_states() < 1 ? 1 : w->get_states() > 4 ? 4 : w->get_states();
        d->wizard_group = w->get_group();
        d->enabled = w->is_disabled() ? 0 : 1;
        // Only state 0 names a picture. The zeros for the other states make load_button_details
        // show the same picture on light grey, which sets them apart from the first without
        // pictures of their own.
        for (int32_t i = 0; i < d->number_of_states; ++i) {
            // A wizard recorded without a picture shows the stand-in face.
            d->state_faces[i] = i != 0 ? 0 : w->get_bitmap() > 0 ? static_cast<uint32_t>(w->get_bitmap())
                                                                   : k_wizard_face;
            // The name serves as the label in each state; load_button_details leaves it alone
            // where the state has no tooltip string id.
            d->state_labels[i] = w->get_name();
        }
        if (w->get_bitmap() <= 0) named.emplace_back(w->get_id(), w->get_name());
        fresh.append(d);
    }
    // Run on the new descriptors alone. Those already in the shared list hold loaded bitmaps,
    // whose handles would be mistaken for resource ids.
    load_button_details(standard_size(), fresh);
    // A wizard without a picture shows its name written on the button,
    // as its editor drew it; the stand-in stays when none can be drawn.
    button_face_text text_face(standard_size(), standard_size(), GetSysColor(COLOR_BTNFACE), RGB(0, 0, 0), "Arial");
    for (const auto& n : named) {
        button_details* d = fresh.find(n.first);
        if (!d) continue;
        text_face.set_text(n.second.c_str());
        const HBITMAP drawn = text_face.get_bitmap();
        if (!drawn) continue;
        // The list face was the stand-in itself.
        if (d->face_bitmap(0)) DeleteObject(d->face_bitmap(0));
        d->state_faces[0] = d->list_face = drawn.id();
    }
    int32_t count = 0;
    while (fresh.first() && fresh.first() != fresh.sentinel()) {
        norva_ref_ptr<button_details> d;
        norva_ref_list_pop_front(fresh, d);
        all.append(d.get());
        ++count;
    }
    return count;
}

// --- lookups -------------------------------------------------------------------------------------------------

toolbar_dialog_class* main_window_base_class_nt::find_modality_toolbar(const norva_string_class& modality,
                                                                       const norva_string_class& body_part,
                                                                       int32_t screen, int32_t type) {
    // The store turns the key into a toolbar id, and the pool is searched for that id. A context
    // toolbar exists once for all screens, so the screen matters only for main toolbars. Null
    // means that the key has no toolbar or that none was built for it.
    user_modality_class* settings = user_modality();
    if (!settings) return nullptr;
    // Under modality-only settings the body part asked for is ignored and the lookup goes to
    // DEFAULT, whatever the study says.
    const norva_string_class part = modality_only() ? norva_string_class(k_default) : body_part;
    const int32_t id = settings->get_modality_toolbar_id(modality, part, type);
    if (id == 0) return nullptr;
    for (int32_t i = 0; i < modality_toolbar_count_; ++i) {
        toolbar_dialog_class& t = *modality_toolbars_[i];
        if (t.context_toolbar != id || t.context_third != 0) continue;
        if (type == TOOLBAR_TYPE_MAIN && t.context_screen != screen) continue;
        return &t;
    }
    return nullptr;
}

// Tries the exact key, then the modality with DEFAULT, then DEFAULT for both. A CT study of the
// chest looks for CT/CHEST, CT/DEFAULT and DEFAULT/DEFAULT in that order. Only a miss on the last
// is an error, since the first two are ordinary for keys nobody has customised.
toolbar_dialog_class* main_window_base_class_nt::get_available_modality_toolbar(const norva_string_class& modality,
                                                                                const norva_string_class& body_part,
                                                                                int32_t screen, int32_t type) {
    static const char name[] = "main_window_base_class_nt::get_available_modality_toolbar";
    if (toolbar_dialog_class* t = find_modality_toolbar(modality, body_part, screen, type)) return t;
    norva_log_debug() << name << ": could not get modality, body_part toolbar" << norva_log_eol;
    if (toolbar_dialog_class* t = find_modality_toolbar(modality, k_default, screen, type)) return t;
    norva_log_debug() << name << ": could not get modality, body_part=DEFAULT toolbar" << norva_log_eol;
    if (toolbar_dialog_class* t = find_modality_toolbar(k_default, k_default, screen, type)) return t;
    norva_log_error() << name << ": could not get DEFAULT, DEFAULT modality toolbar" << norva_log_eol;
    return nullptr;
}

// Null when the screen shows no study or no toolbar fits it, so callers test the result before
// they use it.
toolbar_dialog_class* main_window_base_class_nt::get_modality_toolbar(int32_t screen, int32_t study_selector,
                                                                      int32_t type) {
    static const char name[] = "main_window_base_class_nt::get_modality_toolbar";
    norva_log_debug() << name << ": Getting Study" << norva_log_eol;
    image_controller_class* controller = the_image_controller();
    study_tree_ref study;
    if (!controller || controller->get_study(screen, study_selector, study) != 0 || !study) {
        norva_log_debug() << name << ": could not get current study" << norva_log_eol;
        return nullptr;
    }
    norva_log_debug() << name << ": Getting Modality and Body Part" << norva_log_eol;
    return get_available_modality_toolbar(study->get_modality(), study->get_study_body_part(), screen, type);
}

modality_toolbar_entry* main_window_base_class_nt::get_screen_format_toolbar_key(const norva_string_class& modality,
                                                                                 const norva_string_class& body_part) {
    // Only the keys in use are searched, and the comparison is exact, including upper and lower
    // case. Falling back to DEFAULT is left to show_screen_format_toolbar.
    for (int32_t i = 0; i < screen_format_toolbar_count_; ++i) {
        modality_toolbar_entry& key = screen_format_keys_[i];
        if (std::strcmp(key.modality.text(), modality.text()) == 0 &&
            std::strcmp(key.body_part.text(), body_part.text()) == 0)
            return &key;
    }
    return nullptr;
}

toolbar_dialog_class* main_window_base_class_nt::get_screen_format_toolbar(const norva_string_class& modality,
                                                                           const norva_string_class& body_part) {
    static const char name[] = "main_window_base_class_nt::get_screen_format_toolbar";
    // The key points into the key array, so its distance from the start is the index of its
    // toolbar: the key at position 3 leads to toolbar 3.
    if (modality_toolbar_entry* key = get_screen_format_toolbar_key(modality, body_part))
        return screen_format_toolbars_[key - screen_format_keys_.get()].get();
    norva_log_debug() << name << ": could not find screen format toolbar, modality: " << modality.text()
                      << ", body part: " << body_part.text() << norva_log_eol;
    return nullptr;
}

// --- showing -------------------------------------------------------------------------------------------------

bool main_window_base_class_nt::feature_menu_keys() const {
    // The high bit of GetKeyState means the key is held down. Control alone counts; with Shift
    // held as well the answer is false.
    return (GetKeyState(VK_CONTROL) & 0x8000) != 0 && (GetKeyState(VK_SHIFT) & 0x8000) == 0;
}

// Puts the study behind the small view that the access check reads. Without a study the answer is
// 0, and display_context_toolbar opens the feature menu only on exactly 1.
int main_window_base_class_nt::may_use_mode(int32_t mode, study_tree_class* study) {
    if (!study) return 0;
    // The study's status letter decides, as for every right of a study.
    struct view : access_study_view {
        study_tree_class* s;
        int32_t study_date_time_verified() const override {
            return static_cast<int32_t>(s->get_study_date_time_verified());
        }
        char study_status() const override {
            const norva_string_class letter = s->get_status_letter();
            // A study without a status letter is judged as status N.
            return letter.length() == 0 ? 'N' : letter.text()[0];
        }
    } v;
    v.s = study;
    access_control_base_class rights;
    return rights.check_mode_access_for_study(mode, &v);
}

// Keeps current_main_ in step with the main toolbar that is up on each screen. Answers -1 for a
// screen out of range or when no toolbar fits, and 0 otherwise, including when the screen has no
// study and nothing changes.
int main_window_base_class_nt::show_main_toolbar(int32_t screen, int32_t flag) {
    static const char name[] = "main_window_base_class_nt::show_main_toolbar";
    if (screen < 0 || screen >= MAIN_WINDOW_MAX_SCREENS) return -1;
    if (!flag) {
        // The pointer is kept after hiding. The next show finds the same toolbar, sees that it is
        // not visible and brings it up again.
        if (current_main_[screen]) current_main_[screen]->hide();
        return 0;
    }
    image_controller_class* controller = the_image_controller();
    study_tree_ref study;
    if (!controller || controller->get_study(screen, 0, study) != 0 || !study) {
        norva_log_error() << name << ": could get study for screen: " << screen << norva_log_eol;
        return 0;
    }
    toolbar_dialog_class* t =
        get_available_modality_toolbar(study->get_modality(), study->get_study_body_part(), screen, TOOLBAR_TYPE_MAIN);
    if (!t) {
        norva_log_error() << name << ": could not get available modality toolbar" << norva_log_eol;
        return -1;
    }
    // Another toolbar is hidden before the new one shows, so that two main toolbars do not lie on
    // one screen. The same toolbar already up is left alone, which spares a redraw.
    if (toolbar_dialog_class* current = current_main_[screen]) {
        if (current != t)
            current->hide();
        else if (current->is_visible())
            return 0;
    }
    current_main_[screen] = t;
    t->show();
    log_button_places(name, *t, screen);
    return 0;
}

// Picks the toolbar for the study under the pointer and shows it there. Control held down asks for
// the feature menu instead, if the study's rights allow it. A study of one modality uses that
// modality's toolbar, and a study of several uses the combined one.
int main_window_base_class_nt::display_context_toolbar(int32_t screen, int32_t study_selector) {
    static const char name[] = "main_window_base_class_nt::display_context_toolbar";
    if (screen < 0 || screen >= MAIN_WINDOW_MAX_SCREENS) return -1;
    if (orvik_edition) {
        norva_log_debug() << name << ":not showing context toolbar for Orvik " << norva_log_eol;
        return 0;
    }
    image_controller_class* controller = the_image_controller();
    // If the study cannot be had or its rights refuse the mode, control falls through and the
    // ordinary context toolbar comes up.
    if (feature_menu_keys()) {
        study_tree_ref study;
        if (controller && controller->get_study(screen, study_selector, study) == 0 && study &&
            may_use_mode(FEATURE_MENU_MODE, study.get()) == 1)
            return show_feature_menu(screen);
    }
    POINT mouse{};
    // Taken before the toolbar is looked up and built, so that it appears where the user clicked
    // even if the pointer moves on meanwhile. The point is in the main window's coordinates and is
    // turned into screen coordinates just before showing.
    get_cursor_pos_in_main_window(&mouse);
    study_tree_ref study;
    toolbar_dialog_class* chosen = nullptr;
    if (!controller || controller->get_selected_study_tree_for_screen(screen, study) != 0 || !study) {
        norva_log_error() << name << " : could not get current study for screen: " << screen << norva_log_eol;
        chosen = get_modality_toolbar(screen, study_selector, TOOLBAR_TYPE_CONTEXT);
    } else {
        const char* text = study->get_study_modality();
        if (!text) text = "";
        const norva_string_class body_part(study->get_study_body_part());
        // Modality codes are two letters each and run together, so up to two characters mean a
        // single modality, while CTMR means two and needs the combined toolbar.
        if (std::strlen(text) <= 2) {
            chosen = get_modality_toolbar(screen, study_selector, TOOLBAR_TYPE_CONTEXT);
        } else {
            build_combined_context_toolbar(text, body_part);
            chosen = combined_.get();
        }
    }
    current_context_[screen] = chosen;
    // A toolbar that is both up and pinned stays where the user put it. One that is hidden or not
    // pinned comes up at the pointer.
    if (chosen && (!chosen->is_visible() || !chosen->pinned)) {
        // Its per-screen buttons act on the screen it came up for (screen 0
        // whatever the screen was, they changed another screen's state).
        chosen->context_screen = screen;
        POINT screen_point = mouse;
        port::win::ClientToScreen(m_hWnd, &screen_point);
        chosen->show(screen_point.x, screen_point.y);
        log_button_places(name, *chosen, screen);
    }
    return 0;
}

// Gathers the context buttons of each modality in the text into one toolbar. Answers 0 when the
// toolbar already stands for this text, so that it keeps its window, and 1 when it was built.
int main_window_base_class_nt::build_combined_context_toolbar(const char* text, const norva_string_class& body_part) {
    static const char name[] = "main_window_base_class_nt::display_context_toolbar";
    if (std::strcmp(text, combined_modalities_.text()) == 0) return 0;
    user_modality_class* settings = user_modality();
    apply_combined_settings();
    // The old window goes first, so that the next show does not bring up the former buttons. The
    // empty list then clears the records before each modality's buttons are added with the flag
    // set to 1.
    if (combined_->m_hWnd) combined_->DestroyWindow();
    norva_list_class empty;
    combined_->set_button_list(empty, 0);
    const size_t length = std::strlen(text);
    for (size_t at = 0; settings && at < length; at += 2) {
        // Cuts the text into pairs and takes a single last letter by itself: CTMRX gives CT, MR
        // and X.
        const norva_string_class code(std::string(text + at, length - at < 2 ? length - at : 2).c_str());
        norva_list_class buttons;
        // 0 means found, so the chain stops at the first key that has buttons. Each code falls
        // back on its own: one may use its body part's toolbar while the next uses DEFAULT. A code
        // with nothing at all is skipped and the rest are still added.
        if (settings->get_modality_toolbar_buttons(code, body_part, TOOLBAR_TYPE_CONTEXT, buttons) != 0 &&
            settings->get_modality_toolbar_buttons(code, k_default, TOOLBAR_TYPE_CONTEXT, buttons) != 0 &&
            settings->get_modality_toolbar_buttons(k_default, k_default, TOOLBAR_TYPE_CONTEXT, buttons) != 0) {
            norva_log_error() << name << " : no DEFAULT DEFAULT toolbar" << norva_log_eol;
            continue;
        }
        combined_->set_button_list(buttons, 1);
        norva_ref_list_clear<toolbar_button_record>(buttons);
    }
    // Remembered only once the toolbar is complete. show_context_toolbar also reads it, to tell
    // whether the combined toolbar fits a screen's study.
    combined_modalities_ = text;
    return 1;
}

// Brings the pinned context toolbars in line with the studies now on the screens: each screen's
// pinned toolbar is shown, and those no screen uses are hidden. Toolbars that are not pinned are
// not brought up here and leave the screen's current context toolbar null; they wait for
// display_context_toolbar.
int main_window_base_class_nt::show_context_toolbar() {
    static const char name[] = "main_window_base_class_nt::show_context_toolbar";
    image_controller_class* controller = the_image_controller();
    const int32_t screens = screen_count();
    for (int32_t s = 0; s < screens; ++s) {
        study_tree_ref study;
        if (!controller || controller->get_study(s, 0, study) != 0 || !study) {
            norva_log_debug() << name << ": could get study for screen: " << s << norva_log_eol;
            current_context_[s] = nullptr;
            continue;
        }
        const char* modality = study->get_study_modality();
        toolbar_dialog_class* t = nullptr;
        // The combined toolbar is used only if it was already built for exactly this text; it is
        // not built here. The length test keeps a study with an empty modality from matching while
        // nothing has been built yet.
        if (modality && combined_modalities_.length() != 0 && std::strcmp(modality, combined_modalities_.text()) == 0) {
            t = combined_.get();
        } else {
            t = get_available_modality_toolbar(study->get_modality(), study->get_study_body_part(), s,
                                               TOOLBAR_TYPE_CONTEXT);
            if (combined_->m_hWnd) combined_->hide();
        }
        if (t && t->pinned) {
            t->show();
            current_context_[s] = t;
        } else {
            current_context_[s] = nullptr;
        }
    }
    for (int32_t i = 0; i < modality_toolbar_count_; ++i) {
        toolbar_dialog_class& t = *modality_toolbars_[i];
        // An offset of 0 marks the main toolbars, which this pass must leave alone. Toolbars that
        // are not pinned are passed over as well.
        if (t.base_offset == 0 || !t.pinned) continue;
        bool current = false;
        // Compared by toolbar id, so a toolbar still in use on any of the screens stays up.
        for (int32_t s = 0; s < screens; ++s)
            if (current_context_[s] && current_context_[s]->context_toolbar == t.context_toolbar) current = true;
        if (!current) t.hide();
    }
    return 0;
}

// Takes the formats of the study's own modality and body part, then of its modality, then the
// defaults. Only a flag of exactly 1 shows the toolbar; any other value hides it. Answers -1
// without a selected study or a toolbar.
int main_window_base_class_nt::show_screen_format_toolbar(int32_t screen, int32_t flag) {
    static const char name[] = "main_window_base_class_nt::show_screen_format_toolbar";
    image_controller_class* controller = the_image_controller();
    study_tree_ref study;
    if (!controller || controller->get_selected_study_tree_for_screen(screen, study) != 0 || !study) {
        norva_log_debug() << name << ": could not get current study" << norva_log_eol;
        return -1;
    }
    const norva_string_class modality(study->get_modality());
    const norva_string_class body_part(study->get_study_body_part());
    toolbar_dialog_class* t = get_screen_format_toolbar(modality, body_part);
    if (!t) t = get_screen_format_toolbar(modality, k_default);
    if (!t) t = get_screen_format_toolbar(k_default, k_default);
    if (!t) {
        norva_log_error() << name << ": do default screen format toolbar" << norva_log_eol;
        return -1;
    }
    if (flag != 1) {
        t->hide();
        return 0;
    }
    POINT mouse{};
    // Already in screen coordinates, so no conversion follows, unlike in display_context_toolbar.
    GetCursorPos(&mouse);
    t->context_screen = screen;
    // The corner goes 5 pixels up and left of the pointer, so that the pointer starts inside the
    // toolbar: at 400, 300 the corner is at 395, 295.
    t->show(mouse.x - 5, mouse.y - 5);
    log_button_places(name, *t, screen);
    return 0;
}

// Acts only on a change, so asking twice for the same state does nothing. A bar that comes up
// starts collapsed, even if it was expanded when it was hidden.
int main_window_base_class_nt::show_info_bar(int32_t screen, int32_t flag) {
    if (screen < 0 || screen >= MAIN_WINDOW_MAX_SCREENS) return -1;
    toolbar_dialog_class& bar = *info_bars_[screen];
    if (bar.is_visible() && !flag) {
        bar.hide();
    } else if (!bar.is_visible() && flag) {
        bar.set_expanded(0);
        bar.show();
        // Paints the bar at once instead of waiting for the paint message to come round.
        if (bar.m_hWnd) bar.UpdateWindow();
    }
    return 0;
}

// --- customising ---------------------------------------------------------------------------------------------

void main_window_base_class_nt::place_main_copy(toolbar_dialog_class& t, int32_t screen) {
    // The copy starts right of the info bar of its own screen, with each screen taken to be as
    // wide as screen 0. An info bar of 200 and a width of 1280 put the copy for screen 2 at 2760
    // in the client area, which is then turned into screen coordinates for the move.
    screen_rectangle screen0;
    get_display_station().get_screen(0, screen0);
    // Every platform places the copies as the station's own did.
    POINT p{info_bar_width(screen) + screen * screen0.width, 0};
    port::win::ClientToScreen(m_hWnd, &p);
    t.move_toolbar(p.x, p.y);
}

// Saves an edited toolbar and puts it in place of the old one. The order matters: find the
// existing toolbars, give a lent one a new id, write the database, refresh the button list in
// memory, and only then change the toolbar objects. A failed save thus leaves the toolbars on the
// screens as they were. Answers 1 when done and -1 on failure.
int main_window_base_class_nt::update_modality_toolbar(const norva_string_class& modality,
                                                       const norva_string_class& body_part, int32_t type,
                                                       toolbar_dialog_class& n) {
    static const char name[] = "main_window_base_class_nt::update_modality_toolbar";
    user_modality_class* settings = user_modality();
    if (!settings) return -1;
    const int32_t screens = screen_count();
    // The key's toolbar and its copies on the other screens, found by the
    // id they have before a lent toolbar takes a new one.
    toolbar_dialog_class* t = find_modality_toolbar(modality, body_part, 0, type);
    // Position 0 belongs to screen 1, position 1 to screen 2 and so on. A screen without a copy
    // keeps a null here, so that the positions still match.
    std::vector<toolbar_dialog_class*> copies;
    if (t && type == TOOLBAR_TYPE_MAIN)
        for (int32_t s = 1; s < screens; ++s) copies.push_back(find_modality_toolbar(modality, body_part, s, type));
    // The limit concerns new keys alone; an existing toolbar is changed in its own place in the
    // pool.
    if (!t && modality_toolbar_count_ >= MAIN_WINDOW_TOOLBARS) {
        norva_log_error() << name << " Maximum number of Modality toolbars reached: " << MAIN_WINDOW_TOOLBARS
                          << norva_log_eol;
        return -1;
    }
    norva_database_class* db = settings_database();
    const norva_string_class user = user_id_text();
    const bool lent = t && key_is_lent(*settings, modality, body_part, type);
    // A lent toolbar carries the system user's id, and saving under it would overwrite the toolbar
    // for everybody it is lent to. With a fresh id the edit becomes the user's own.
    if (lent) {
        int32_t fresh_id = 0;
        if (qeb_counter_class(db).get_next_value("toolbar_id", &fresh_id, 1, 1000) != 0) {
            norva_log_error() << name << ": get toolbar_id counter failed" << norva_log_eol;
            return -1;
        }
        n.context_toolbar = fresh_id;
    }
    // For a new key that nobody lends, n must arrive with its id already set; only lent toolbars
    // are given one here.
    const int32_t id = n.context_toolbar;
    if (!t || lent) {
        // A new key of the user's: its entry first, so that no button row
        // lies under no toolbar.
        if (settings->save_modality_toolbar(db, user.text(), display_station_type().text(), modality.text(),
                                            body_part.text(), type, id) != 0) {
            norva_log_error() << name << ": couldn't save modality toolbar :" << modality.text() << ","
                              << body_part.text() << "," << id << norva_log_eol;
            return -1;
        }
    }
    // Up to here neither the button list in memory nor a toolbar object has changed, so a failure
    // can return without putting them back.
    if (toolbar_dialog_class::Save(db, id, n.buttons, n.cell_size) != 0) {
        norva_log_error() << name << ": couldn't save the buttons of toolbar " << id << " (" << modality.text()
                          << "," << body_part.text() << ")" << norva_log_eol;
        // A toolbar row of the user's own without its buttons goes again.
        if (!t) settings->delete_modality_toolbar(db, user.text(), display_station_type().text(), modality.text(),
                                                  body_part.text(), type, id);
        return -1;
    }
    // The user's button list follows the edited toolbar.
    norva_list_class kept;
    // The records of the other toolbars are kept and the edited ones follow at the end. For a
    // toolbar that was lent the id is new, so nothing is dropped and the system user's records
    // stay under their old id.
    norva_iterator_class it(settings->button_list);
    while (it.next()) {
        toolbar_button_record* r = norva_ref_list_element<toolbar_button_record>(it.node());
        if (r->toolbar_id != id) norva_ref_list_push_back(kept, r);
    }
    norva_ref_list_clear<toolbar_button_record>(settings->button_list);
    copy_records(kept, settings->button_list);
    norva_ref_list_clear<toolbar_button_record>(kept);
    copy_records(n.buttons, settings->button_list);

    if (t) {
        // Set on n before it is assigned, so that the toolbar and all its copies take it over.
        if (t->pinned) n.set_scope_state(1);
        // Whether it was visible and where it lay are read before the assignment replaces the
        // toolbar. They decide whether it is shown again and at what place.
        const int was_visible = t->is_visible();
        if (!t->m_hWnd) t->create_toolbar_from_button_list();
        RECT old{};
        if (t->m_hWnd) t->GetWindowRect(&old);
        *t = n;
        // A context toolbar that was up returns to its old corner with the new buttons, and one
        // that was hidden stays hidden.
        if (was_visible && type != TOOLBAR_TYPE_MAIN) t->show(old.left, old.top);
        if (type == TOOLBAR_TYPE_MAIN) {
            // A screen's toolbar made again stays up, as it was, with its
            // new buttons.
            const auto placed = [&](toolbar_dialog_class& made, int32_t screen, int shown) {
                // Set after the assignment, because n carries a single screen while each copy must
                // act on its own.
                made.context_screen = screen;
                place_main_copy(made, screen);
                if (!shown) return;
                made.show();
                log_button_places(name, made, screen);
            };
            placed(*t, 0, was_visible);
            for (int32_t s = 1; s < screens; ++s) {
                toolbar_dialog_class* copy = copies[static_cast<size_t>(s - 1)];
                // A copy may be missing when the pool was full at the time the toolbars were
                // built; the other screens are still updated.
                if (!copy) {
                    norva_log_error() << name << ": Unable to get main toolbar for screen: " << s << norva_log_eol;
                    continue;
                }
                const int shown = copy->is_visible();
                *copy = n;
                placed(*copy, s, shown);
            }
        }
        return 1;
    }
    // A key without a toolbar takes the next free object. It is filled and placed but not shown;
    // show_main_toolbar or display_context_toolbar finds it by its id when it is wanted.
    toolbar_dialog_class& fresh = *modality_toolbars_[modality_toolbar_count_++];
    fresh.parent_window = this;
    fresh = n;
    if (type == TOOLBAR_TYPE_MAIN) {
        fresh.context_screen = 0;
        // A missing info bar is only noted, since the position comes from its width and not from
        // its window.
        if (!info_bars_[0]->m_hWnd)
            norva_log_error() << name << ": Could not get patient infobar for screen: " << 0 << ", continuing..."
                              << norva_log_eol;
        place_main_copy(fresh, 0);
        // Stops when the pool is full, so the last screens may go without a copy.
        for (int32_t s = 1; s < screens && modality_toolbar_count_ < MAIN_WINDOW_TOOLBARS; ++s) {
            toolbar_dialog_class& copy = *modality_toolbars_[modality_toolbar_count_++];
            copy.parent_window = this;
            copy = n;
            copy.context_screen = s;
            place_main_copy(copy, s);
        }
    }
    return 1;
}

// Puts the edited toolbar in place, then writes its buttons to the settings as an ordered list of
// formats, and last saves the settings to the database. Answers 1 when done and -1 when a settings
// or database step fails.
int main_window_base_class_nt::update_screen_format_toolbar(const norva_string_class& modality,
                                                            const norva_string_class& body_part,
                                                            toolbar_dialog_class& n) {
    static const char name[] = "main_window_base_class_nt::update_screen_format_toolbar";
    user_modality_class* settings = user_modality();
    if (!settings) return -1;
    if (toolbar_dialog_class* s = get_screen_format_toolbar(modality, body_part)) {
        *s = n;
    } else if (screen_format_toolbar_count_ < MAIN_WINDOW_TOOLBARS) {
        *screen_format_toolbars_[screen_format_toolbar_count_] = n;
        // The key goes to the same index as the toolbar, and the count rises last, once both are
        // filled in.
        screen_format_keys_[screen_format_toolbar_count_].modality = modality;
        screen_format_keys_[screen_format_toolbar_count_].body_part = body_part;
        ++screen_format_toolbar_count_;
    }
    int32_t count = n.get_button_count();
    if (count > SCREEN_FORMAT_MAX_BUTTONS) {
        norva_log_error() << name << ": number of screen format toolbar buttons > NUMBER_OF_FORMATS"
                          << norva_log_eol;
        count = SCREEN_FORMAT_MAX_BUTTONS;
    }
    int32_t walked = 0;
    // Position in the toolbar becomes position in the settings. Buttons for formats 4 and 9 store
    // format 4 at position 0 and format 9 at position 1, with two active formats. A negative id
    // ends the walk early.
    for (int32_t id = n.get_first_button_id(); walked < count; id = n.get_next_button_id(id)) {
        if (id < 0) {
            norva_log_error() << name << ": Cannot get screen format nID, button_number=" << walked << norva_log_eol;
            break;
        }
        if (settings->modify_format_info_for_format_using_index(modality, body_part, walked,
                                                                id - SCREEN_FORMAT_BUTTON_BASE) != 0) {
            norva_log_error() << name << ": could not update screen format info" << norva_log_eol;
            return -1;
        }
        ++walked;
    }
    // The number actually written is stored, not the button count. create_screen_format_toolbars
    // reads only that many positions, so leftovers of a longer earlier list are ignored.
    if (settings->set_active_formats(modality, body_part, walked) != 0) {
        norva_log_error() << name << ": could not set active formats" << norva_log_eol;
        return -1;
    }
    if (settings->save_user_info_from_database(settings_database(), user_id_text().text(), modality, body_part) !=
        0) {
        norva_log_error() << name << ": problem writing modality body part information to database" << norva_log_eol;
        return -1;
    }
    return 1;
}
