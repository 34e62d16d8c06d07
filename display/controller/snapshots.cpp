// The snapshot document: written from the controller's widgets and views,
// read back into navigation states; stored in the database or as bookmark
// files.
// The port's window headers (through the controller's) before ODBC's,
// which define BOOL as a macro.
#include "shell/seam/display_station.h"
#include "display/controller/image_controller.h"
#include "display/controller/snapshots.h"

#include <sql.h>
#include <sqlext.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "base/norva_file.h"
#include "base/norva_log.h"
#include "base/odbc_stmt.h"
#include "base/odbc_text.h"
#include "port/core/clock.h"
#include "port/core/paths.h"
#include "platform/qeb_parameters.h"
#include "study/topnode_tree.h"

namespace {

// MAX_SCREENS and MAX_SLOTS are counts, so the highest valid number is one less; MAX_MODE and
// MAX_FORMAT are themselves the highest values accepted.
enum { MAX_SCREENS = 4, MAX_SLOTS = 64, MAX_MODE = 2, MAX_FORMAT = 9999, SNAPSHOT_DAYS = 30 };
// In seconds, the unit of the expiry times.
const int64_t k_day = 86400;

// An attribute as a number in [low, high]: false (value untouched) when
// absent, not a whole number, or out of range.
bool number_attribute(const dare_dom_element& e, const char* name, int32_t low, int32_t high, int32_t& value) {
    norva_string_class text;
    e.get_attribute(name, text);
    // strtol would turn an empty text into 0 with end at the terminator, which the check below
    // would accept; an absent attribute must not pass for 0.
    if (text.empty()) return false;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    // Anything left after the digits refuses the value, so "3x" and "1.5" fail rather than being
    // read as 3 and 1.
    if (*end != 0 || v < low || v > high) return false;
    value = static_cast<int32_t>(v);
    return true;
}

std::string text_attribute(const dare_dom_element& e, const char* name) {
    norva_string_class text;
    e.get_attribute(name, text);
    return text.c_str();
}

// The element children of e named tag, in order.
template <class Visit>
bool each_child(const dare_dom_element& e, const char* tag, Visit visit) {
    // Answers false only when visit refused an element, which also stops the walk. No matching
    // child gives true, so a patient without screens or studies is still accepted.
    dare_dom_element child;
    for (int rc = e.get_first_child_element(child); rc == 0; rc = child.get_next_sibling_element(child)) {
        norva_string_class name;
        child.get_name(name);
        if (std::strcmp(name.c_str(), tag) == 0 && !visit(child)) return false;
    }
    return true;
}

// Nine significant digits bring a float back exactly, and whole numbers of up to nine digits come
// out without a point or exponent, as number_attribute needs them: 3 is written "3".
int set_number(dare_dom_element& e, const char* name, double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.9g", value);
    return e.set_attribute(name, text);
}

}  // namespace

// ---- the navigation state

int snapshot_navigate_data_class::read(const dare_dom_element& patient) {
    static const char name[] = "snapshot_navigate_data_class::read";
    // The id is stored before anything is checked, so that the error line at the end can name the
    // patient.
    patient_id_ = text_attribute(patient, "id").c_str();
    bool good = !patient_id_.empty() && number_attribute(patient, "study_mode", 0, MAX_MODE, study_mode_);
    good = good && each_child(patient, "screen", [&](const dare_dom_element& screen) {
        int32_t s = 0, mode = 0, format = 0;
        if (!number_attribute(screen, "number", 0, MAX_SCREENS - 1, s) ||
            !number_attribute(screen, "series_mode", 0, MAX_MODE, mode) ||
            !number_attribute(screen, "format", 0, MAX_FORMAT, format))
            return false;
        // The range check on number keeps s within 0 to 3, the bounds of both arrays. A screen the
        // document leaves out is not written here, and the getters fall back to a lower screen for
        // it.
        series_mode_[s] = mode;
        format_[s] = format;
        return each_child(screen, "slot", [&](const dare_dom_element& slot) {
            int32_t n = 0;
            const std::string uid = text_attribute(slot, "study_uid");
            if (!number_attribute(slot, "number", 0, MAX_SLOTS - 1, n) || uid.empty()) return false;
            // The slot is kept by screen and number and leads to the study's UID, not its
            // position; get_study_position resolves the UID in a second step.
            slots_[{s, n}] = uid;
            return true;
        });
    });
    good = good && each_child(patient, "study", [&](const dare_dom_element& study) {
        int32_t position = 0, first = 0;
        const std::string uid = text_attribute(study, "uid");
        if (uid.empty() || !number_attribute(study, "position", 0, INT32_MAX, position)) return false;
        study_positions_[uid] = position;
        // first_series may be absent: snapshot_patient_xml writes it only for studies with a view
        // on a screen. The position, by contrast, is required.
        if (number_attribute(study, "first_series", 0, INT32_MAX, first)) first_series_[uid] = first;
        return each_child(study, "series", [&](const dare_dom_element& series) {
            int32_t image = 0;
            const std::string series_uid = text_attribute(series, "uid");
            // A series element without its first image tells the reader nothing, so it makes the
            // whole patient fail.
            if (series_uid.empty() || !number_attribute(series, "first_image", 0, INT32_MAX, image)) return false;
            first_image_[series_uid] = image;
            return true;
        });
    });
    if (good) return 0;
    norva_log_error() << name << ": the navigation state of patient \"" << patient_id_
                      << "\" is missing a value or holds one out of range" << norva_log_eol;
    return -1;
}

// Steps the stored mode down to what the present station can show: mode 2 needs four screens and
// mode 1 two. The order of the tests matters: mode 2 on one screen first becomes 1, then 0.
int32_t snapshot_navigate_data_class::get_study_mode(int32_t screens) const {
    int32_t mode = study_mode_;
    if (mode == 2 && screens < 4) mode = 1;
    if (mode == 1 && screens < 2) mode = 0;
    return mode;
}

// A negative value counts as not set. With values for screens 0 and 1 only, screen 3 gets that of
// screen 1. A screen above 3 starts the search at 3, and 0 is the answer when nothing is set.
static int32_t nearest_lower(const int32_t (&values)[4], int32_t screen) {
    for (int32_t s = screen < 3 ? screen : 3; s >= 0; --s)
        if (values[s] >= 0) return values[s];
    return 0;
}

int32_t snapshot_navigate_data_class::get_series_mode(int32_t screen) const {
    return nearest_lower(series_mode_, screen);
}

int32_t snapshot_navigate_data_class::get_screen_format(int32_t screen) const { return nearest_lower(format_, screen); }

// Goes by the highest screen with a format, not by how many have one: formats on screens 0 and 2
// give 3. The answer is at least 1.
int32_t snapshot_navigate_data_class::get_screens_covered() const {
    for (int32_t s = 3; s > 0; --s)
        if (format_[s] >= 0) return s + 1;
    return 1;
}

// A null or unknown key gives -1 both as result and in out, so a caller that looks only at out
// does not mistake a miss for position 0.
static int lookup(const std::map<std::string, int32_t>& map, const char* key, int32_t& out) {
    auto it = key ? map.find(key) : map.end();
    out = it == map.end() ? -1 : it->second;
    return it == map.end() ? -1 : 0;
}

int snapshot_navigate_data_class::get_study_position(int32_t screen, int32_t slot, int32_t& out) const {
    auto it = slots_.find({screen, slot});
    // Set here because a slot that is not found never reaches lookup, which would otherwise do it.
    out = -1;
    return it == slots_.end() ? -1 : get_study_position(it->second.c_str(), out);
}

int snapshot_navigate_data_class::get_study_position(const char* study_uid, int32_t& out) const {
    return lookup(study_positions_, study_uid, out);
}

int snapshot_navigate_data_class::get_first_series_position(const char* study_uid, int32_t& out) const {
    return lookup(first_series_, study_uid, out);
}

int snapshot_navigate_data_class::get_first_image_position(const char* series_uid, int32_t& out) const {
    return lookup(first_image_, series_uid, out);
}

// ---- the shared base

snapshot_base_class::snapshot_base_class(const char* name, image_controller_class* controller)
    : name_(name ? name : ""), controller_(controller ? controller : the_image_controller()) {}

int snapshot_base_class::read_navigation(const char* xml) {
    static const char name[] = "snapshot_base_class::read_navigation";
    // The earlier navigation goes before the new text is examined, so a document that is refused
    // leaves the object with no patients rather than with those of the last one.
    states_.clear();
    patients_.clear();
    current_.release();
    dare_xml_base_class document;
    dare_dom_element root;
    norva_string_class root_name;
    // The checks run from left to right and stop at the first failure, so the root is asked for
    // only after the text was parsed, and its name only once there is a root.
    if (!xml || document.read_from_text(xml) != 0 || document.get_root_element(root) != 0 ||
        root.get_name(root_name) != 0 || std::strcmp(root_name.c_str(), "snapshot") != 0) {
        norva_log_error() << name << ": \"" << name_ << "\" is no snapshot document" << norva_log_eol;
        return -1;
    }
    const bool read = each_child(root, "patient", [&](const dare_dom_element& patient) {
        snapshot_navigate_ref state(new snapshot_navigate_data_class);
        if (state->read(patient) != 0) return false;
        const std::string id = state->get_patient_id().c_str();
        // patients_ keeps the order of the document, which the map does not, and show() relies on
        // it for the first patient. An id that appears twice keeps its first state and is listed
        // once.
        if (states_.emplace(id, state).second) patients_.push_back(id);
        return true;
    });
    if (read) return 0;
    // One patient that cannot be read refuses the whole document, so the patients read before it
    // are dropped too.
    states_.clear();
    patients_.clear();
    return -1;
}

int snapshot_base_class::get_navigate_data(const char* patient_id, snapshot_navigate_ref& out) {
    auto it = patient_id ? states_.find(patient_id) : states_.end();
    if (it == states_.end()) {
        out.release();
        return -1;
    }
    // A hit is also remembered in current_; a miss empties out but leaves current_ as it was.
    current_ = out = it->second;
    return 0;
}

// Shows the first patient of the document only. That patient must already be loaded: nothing is
// fetched here, and the position among the loaded patients is what the controller is given.
int snapshot_base_class::show() {
    static const char name[] = "snapshot_base_class::show";
    snapshot_navigate_ref state;
    if (patients_.empty() || get_navigate_data(patients_.front().c_str(), state) != 0) {
        norva_log_error() << name << ":no patients in worklist" << norva_log_eol;
        return -1;
    }
    screen_format_engine_base_class* engine = get_controller_companions().screen_format_engine.get();
    if (!controller_ || !engine) {
        norva_log_error() << name << ": no controller or no screen format engine" << norva_log_eol;
        return -1;
    }
    // The patient's place among the loaded ones.
    auto* top = dynamic_cast<topnode_tree_class*>(controller_->get_image_hierarchy().get());
    int32_t position = -1;
    patient_tree_ref patient;
    // Patients are asked for by position until there are no more. Without a patient tree the loop
    // does not run, which ends in the same "not loaded" error.
    for (int32_t p = 0; top && top->get_patient_by_position(p, patient) == 0 && patient; ++p)
        if (std::strcmp(patient->get_patient_id(), patients_.front().c_str()) == 0) {
            position = p;
            break;
        }
    if (position < 0) {
        norva_log_error() << name << ": patient \"" << patients_.front() << "\" is not loaded" << norva_log_eol;
        return -1;
    }
    // A snapshot makes itself current once shown; a bookmark is none.
    engine->set_current_snapshot("");
    // The engine gets the state first, and if it refuses, the display is not set up. By then the
    // current snapshot's name has been cleared, and a failure here does not bring it back.
    if (engine->set_bookmark(state) != 0 || controller_->setup_and_display_new_patient(position, state.get()) != 0) {
        norva_log_error() << name << ": base class show caused error" << norva_log_eol;
        return -1;
    }
    return 0;
}

// ---- the document of a patient

int snapshot_patient_xml(image_controller_class& controller, const patient_tree_ref& patient, int32_t flags,
                         norva_string_class& out) {
    // Builds a snapshot root with one patient, which holds a screen element for each screen with
    // its slots, then a study element for each study with its series and images. The navigation
    // state's read() takes this back, so element names, attributes and ranges must be changed on
    // both sides together.
    static const char name[] = "snapshot_patient_xml";
    dare_xml_base_class document;
    dare_dom_element root, element;
    if (!patient || document.create_root_element("snapshot", root) != 0 ||
        element.initialize("patient", root) != 0) {
        norva_log_error() << name << ": could not add patient xml" << norva_log_eol;
        return -1;
    }
    element.set_attribute("id", patient->get_patient_id());
    set_number(element, "study_mode", controller.get_study_mode());
    // Each shown study's views on the first screen that shows it.
    std::map<const study_tree_class*, std::pair<study_view_ref, int32_t>> shown;
    // The reader refuses screen numbers above 3, and one refused screen would cost the whole
    // document, so further screens are not written.
    const int32_t screens = std::min<int32_t>(get_display_station().screen_count(), MAX_SCREENS);
    for (int32_t s = 0; s < screens; ++s) {
        int32_t format = 0;
        dare_dom_element screen;
        controller.get_current_screen_format(s, format);
        screen.initialize("screen", element);
        set_number(screen, "number", s);
        set_number(screen, "series_mode", controller.get_series_mode_of_screen(s));
        set_number(screen, "format", format);
        widget_list studies;
        controller.gather_widget_studies_for_screen(s, studies);
        for (const widget_base_ref& w : studies) {
            // The cast is unchecked: it relies on gather_widget_studies_for_screen listing study
            // widgets and nothing else.
            auto* study_widget = static_cast<widget_study_class*>(w.get());
            study_tree_ref study;
            // A cell without a study writes no slot, since the reader refuses a slot that has no
            // UID.
            if (study_widget->get_associated_study(study) != 0 || !study) continue;
            dare_dom_element slot;
            slot.initialize("slot", screen);
            set_number(slot, "number", w->get_val());
            slot.set_attribute("study_uid", study->get_study_uid());
            // emplace leaves an existing entry alone and the screens go upwards, so a study on
            // screens 0 and 2 keeps its view for screen 0.
            shown.emplace(study.get(), std::make_pair(study_widget->get_study_view(), s));
        }
    }
    study_tree_ref study;
    // Nodes without a UID cannot be found again: they are left out.
    for (int32_t p = 0; patient->get_study_by_position(study, p) == 0 && study; ++p) {
        // p still advances over a study that is left out, so the positions written remain those in
        // the patient's own list: if study 1 has no UID, the next one is still written as 2.
        if (!*study->get_study_uid()) continue;
        dare_dom_element study_element;
        study_element.initialize("study", element);
        study_element.set_attribute("uid", study->get_study_uid());
        set_number(study_element, "position", p);
        auto it = shown.find(study.get());
        // A study that is not on a screen keeps just its UID and position, so
        // get_first_series_position later answers -1 for it.
        if (it == shown.end() || !it->second.first) continue;
        study_view_controller_class& view = *it->second.first;
        const int32_t s = it->second.second;
        // A negative position is written as 0, because the reader accepts nothing below 0 and
        // would refuse the document.
        set_number(study_element, "first_series", std::max(0, view.first_position[s]));
        for (const view_controller_ref& v : view.get_children()) {
            auto* series_view = dynamic_cast<series_view_controller_class*>(v.get());
            // Children that are not series views, or whose model is no series, give a null pointer
            // and are passed over.
            auto* series = series_view ? dynamic_cast<series_tree_class*>(series_view->get_model().get()) : nullptr;
            if (!series || !*series->get_series_uid()) continue;
            const int32_t first = std::max(0, series_view->first_image_position[s]);
            dare_dom_element series_element, image_element;
            series_element.initialize("series", study_element);
            series_element.set_attribute("uid", series->get_series_uid());
            set_number(series_element, "first_image", first);
            view_vector& images = series_view->get_image_views();
            // The position is checked against the number of views, and the view against null,
            // before its model is asked for. When either fails, the series keeps its first_image
            // and goes without an image element.
            auto* image = first < static_cast<int32_t>(images.size()) && images[first]
                              ? dynamic_cast<image_tree_class*>(images[first]->get_model().get())
                              : nullptr;
            if (!image) continue;
            image_element.initialize("image", series_element);
            // The navigation state's read() stops at the series, so what is written on the image
            // element from here on plays no part in it.
            image_element.set_attribute("sop_uid", image->get_image_sop_instance_uid());
            set_number(image_element, "frame", image->get_frame_number());
            const norva_ref_ptr<displayable_image_attributes>& values = image->get_displayable_image_attributes();
            // Window values need both the flag and the attributes object, which an image may lack;
            // the image is then written without them.
            if ((flags & SNAPSHOT_CONTENT_WINDOWS) && values) {
                set_number(image_element, "window_width", values->get_window_width());
                set_number(image_element, "window_center", values->get_window_center());
                set_number(image_element, "palette", values->get_palette());
            }
            if (flags & SNAPSHOT_CONTENT_GEOMETRY) {
                set_number(image_element, "rotation", image->get_rotation());
                set_number(image_element, "smooth_angle", image->get_smooth_rotation_angle());
                // The magnification belongs to the displayable of one screen format, so the format
                // of the screen that supplied the view is asked for again. Without such a
                // displayable or level the attribute is left out.
                int32_t format = 0;
                float level = 0;
                norva_ref_ptr<displayable_image_class> displayable;
                controller.get_current_screen_format(s, format);
                if (image->get_displayable_by_screen_format(displayable, format) == 0 && displayable &&
                    displayable->get_magnification_level(level) == 0)
                    set_number(image_element, "magnification", level);
            }
        }
    }
    out.clear();
    if (document.write_to_text(out) != 0) {
        norva_log_error() << name << ": could not add patient xml" << norva_log_eol;
        return -1;
    }
    return 0;
}

// A negative now stands for the present time, which the clock gives in milliseconds. With now at
// 1000 and 30 days the result is 1000 + 30 * 86400 = 2593000.
int64_t snapshot_expiry_from_days(int32_t days, int64_t now) {
    if (now < 0) now = port::wall_ms() / 1000;
    return now + static_cast<int64_t>(days) * k_day;
}

int32_t snapshot_days_remaining(int64_t expire_time, int64_t now) {
    if (now < 0) now = port::wall_ms() / 1000;
    // Whole days left plus one for the day begun: 90000 seconds left give 2, 86399 give 1. A time
    // already past counts as 0 seconds left and so also gives 1, not a negative number.
    return static_cast<int32_t>(1 + std::max<int64_t>(0, expire_time - now) / k_day);
}

// ---- snapshots in the database

snapshot_class::snapshot_class(const char* name, image_controller_class* controller)
    : snapshot_base_class(name, controller), expire_time_(snapshot_expiry_from_days(SNAPSHOT_DAYS)) {
    // The user id is taken once, when the object is made; loading, saving and deleting all use it
    // together with the name to find the row.
    if (controller_) user_id_ = controller_->get_user_id();
}

int snapshot_class::take_patient_snapshot(int32_t flags) {
    patient_tree_ref patient;
    if (!controller_ || controller_->get_current_patient(patient) != 0 || !patient) {
        norva_log_error() << "snapshot_class::take_patient_snapshot: unable to get current patient" << norva_log_eol;
        return -1;
    }
    return take_patient_snapshot(patient, flags);
}

int snapshot_class::take_patient_snapshot(const patient_tree_ref& patient, int32_t flags) {
    norva_string_class xml;
    if (!controller_ || snapshot_patient_xml(*controller_, patient, flags, xml) != 0) {
        norva_log_error() << "snapshot_class::take_patient_snapshot: could not add patient xml" << norva_log_eol;
        return -1;
    }
    // The document is kept as text for saving and parsed straight back, so the navigation states
    // come from what would be stored. That also shows at once whether the reader accepts it.
    xml_ = xml;
    return read_navigation(xml_.c_str());
}

// Despite its name this captures nothing: it displays the snapshot already held. The name is set
// on the engine after show(), because show() clears it on the way.
int snapshot_class::take_snapshot() {
    if (show() != 0) return -1;
    if (screen_format_engine_base_class* engine = get_controller_companions().screen_format_engine.get())
        engine->set_current_snapshot(name_.c_str());
    return 0;
}

int snapshot_class::get_xml(norva_string_class& out) const {
    out = xml_;
    return 0;
}

int snapshot_class::load_snapshot_from_database(std::vector<std::string>& names, norva_database_class* db) {
    static const char name[] = "snapshot_class::load_snapshot_from_database";
    names.clear();
    if (!db) {
        norva_log_error() << name << ": no database" << norva_log_eol;
        return -1;
    }
    odbc_stmt_class stmt(db->get_dbc());
    qeb_parameters bound(db, stmt);
    norva_string_class text = "select snapshot_name from norva_display_snapshot where user_id = ";
    bound.marker(text);
    // Lists only rows with rond_flag 'F'; the loading of a single snapshot below has no such
    // condition and reads the flag instead.
    text += " and rond_flag='F'";
    const int prepared = bound.prepare(text);
    bound.text(user_id_.c_str());
    if (prepared != 0 || bound.failed() || stmt.execute_prepared() != 0) {
        norva_log_error() << name << ": could not execute statement" << norva_log_eol;
        stmt.close();
        return -1;
    }
    char snapshot_name[256] = {};
    odbc_len length = 0;
    if (stmt.bind(1, SQL_C_CHAR, snapshot_name, sizeof snapshot_name, &length) != 0) {
        stmt.close();
        return -1;
    }
    int fetched = 0;
    while ((fetched = stmt.fetch()) == 0) names.push_back(length == SQL_NULL_DATA ? "" : snapshot_name);
    stmt.close();
    // 100 is SQL_NO_DATA, the normal end of the rows. After another code names still holds those
    // read so far, but the result is -1.
    if (fetched == 100) return 0;
    norva_log_error() << name << ": could not fetch the snapshot names" << norva_log_eol;
    return -1;
}

int snapshot_class::load_snapshot_from_database(norva_database_class* db) {
    static const char name[] = "snapshot_class::load_snapshot_from_database";
    if (!db) {
        norva_log_error() << name << ": no database" << norva_log_eol;
        return -1;
    }
    odbc_stmt_class stmt(db->get_dbc());
    qeb_parameters bound(db, stmt);
    norva_string_class text = "select snapshot_data, rond_flag, expire_time from norva_display_snapshot where user_id = ";
    bound.marker(text);
    bound.marker(text, " and snapshot_name = ");
    const int prepared = bound.prepare(text);
    bound.text(user_id_.c_str());
    bound.text(name_.c_str());
    norva_string_class data, flag;
    double expire = 0;
    odbc_len indicator = 0;
    // Each step runs only if the one before it succeeded and otherwise yields -1, so the statement
    // is closed and the error logged in one place.
    const int executed = prepared == 0 && !bound.failed() ? stmt.execute_prepared() : -1;
    const int fetched = executed == 0 ? stmt.fetch() : -1;
    // The columns are taken one by one after the fetch, in ascending order, which many ODBC
    // drivers require of SQLGetData. The && chain keeps that order and stops at the first failure.
    const bool read = fetched == 0 && odbc_read_text(stmt, 1, INT32_MAX, data) == 0 &&
                      odbc_read_text(stmt, 2, INT32_MAX, flag) == 0 &&
                      stmt.get_data(3, SQL_C_DOUBLE, &expire, sizeof expire, &indicator) >= 0;
    stmt.close();
    if (!read) {
        norva_log_error() << name << ": could not read snapshot \"" << name_ << "\" of user " << user_id_
                          << (fetched == 100 ? ": none stored" : "") << norva_log_eol;
        return -1;
    }
    // Parsed before the fields below are set, so a stored document that is refused leaves the
    // object's text, flag and expiry unchanged, although its navigation states are cleared.
    if (read_navigation(data.c_str()) != 0) return -1;
    xml_ = data;
    // Anything but a leading 'T', an empty column included, counts as 'F'.
    rond_flag_ = flag.first_char() == 'T' ? 'T' : 'F';
    // A NULL expiry becomes 0, which lies in the past, so snapshot_days_remaining answers 1 for
    // it.
    expire_time_ = indicator == SQL_NULL_DATA ? 0 : static_cast<int64_t>(expire);
    return 0;
}

int snapshot_class::save_snapshot_to_database(norva_database_class* db) {
    static const char name[] = "snapshot_class::save_snapshot_to_database";
    if (!db) {
        norva_log_error() << name << ": no database" << norva_log_eol;
        return -1;
    }
    // Makes a terminated text of the single character for binding. It is declared outside the
    // lambdas so that it outlives the insert that uses it.
    const char flag[2] = {rond_flag_, 0};
    // Replaces a row by deleting and inserting, so one path serves both a new name and an existing
    // one. The insert is skipped when the delete fails.
    return qeb_write_in_one_transaction(db, name, std::string("snapshot ") + name_.c_str(), [&](odbc_dbc_class* pool) {
        int rc = qeb_run_bound_change(db, pool, [&](qeb_parameters& bound) {
            norva_string_class text = "delete from norva_display_snapshot where snapshot_name = ";
            bound.marker(text);
            bound.marker(text, " and user_id = ");
            const int prepared = bound.prepare(text);
            bound.text(name_.c_str());
            bound.text(user_id_.c_str());
            return prepared;
        });
        if (rc == 0)
            rc = qeb_run_bound_change(db, pool, [&](qeb_parameters& bound) {
                norva_string_class text =
                    "insert into norva_display_snapshot (snapshot_name, snapshot_data, user_id, rond_flag, "
                    "expire_time) values ( ";
                bound.values(text, 5);
                const int prepared = bound.prepare(text);
                // The five values follow the column list of the insert, which differs from the
                // delete's order: here the document stands between name and user.
                bound.text(name_.c_str());
                bound.text(xml_.c_str());
                bound.text(user_id_.c_str());
                bound.text(flag);
                // Bound as a double, the type in which the expiry is read back; whole seconds of
                // this size are held exactly.
                bound.number(static_cast<double>(expire_time_));
                return prepared;
            });
        return rc;
    });
}

int snapshot_class::delete_snapshot_from_database(norva_database_class* db) {
    static const char name[] = "snapshot_class::delete_snapshot_from_database";
    if (!db) {
        norva_log_error() << name << ": no database" << norva_log_eol;
        return -1;
    }
    // Only the stored row goes. The object keeps its document and states, so it can still be shown
    // or saved again.
    return qeb_write_in_one_transaction(db, name, std::string("snapshot ") + name_.c_str(), [&](odbc_dbc_class* pool) {
        return qeb_run_bound_change(db, pool, [&](qeb_parameters& bound) {
            norva_string_class text = "delete from norva_display_snapshot where snapshot_name = ";
            bound.marker(text);
            bound.marker(text, " and user_id = ");
            const int prepared = bound.prepare(text);
            bound.text(name_.c_str());
            bound.text(user_id_.c_str());
            return prepared;
        });
    });
}

// ---- bookmarks

bookmark_class::bookmark_class(const char* path, int32_t read, image_controller_class* controller)
    : snapshot_base_class(path ? std::filesystem::path(path).stem().c_str() : "", controller) {
    static const char name[] = "bookmark_class::bookmark_class";
    // Any other value of read gives a bookmark with a name but no document. The name is the file's
    // stem: "Case 4.bmk" gives "Case 4".
    if (read != 1 || !path) return;
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    // The error is tested first, since the size means nothing after a failure. The limit is
    // applied before a buffer of that size is allocated.
    if (error || size > BOOKMARK_MAX_BYTES) {
        norva_log_error() << name << ": " << path << (error ? " cannot be read" : " is larger than 8 MiB")
                          << norva_log_eol;
        return;
    }
    std::ifstream in(path, std::ios::binary);
    std::string bytes(static_cast<size_t>(size), '\0');
    // A zero byte would end the text early in c_str(), and the document would be parsed only up to
    // it, so such a file is refused. A file that did not open fails in the read as well.
    if (!in.read(&bytes[0], static_cast<std::streamsize>(size)) || bytes.find('\0') != std::string::npos) {
        norva_log_error() << name << ": " << path << " cannot be read" << norva_log_eol;
        return;
    }
    read_ = read_navigation(bytes.c_str()) == 0;
}

// Looks at the first 100 characters of the text, whether or not they are kept. "Chest, PA 2."
// becomes "Chest PA 2", or "Chest, PA 2" with commas. Dots and slashes drop out, so a file name
// made from the result stays within its folder and has no extension of its own.
std::string bookmark_name_filter(const char* text, bool with_commas) {
    std::string out;
    for (int examined = 0; text && text[examined] && examined < 100; ++examined) {
        const char c = text[examined];
        // The cast is needed because isalnum is undefined for negative values, which a plain char
        // may hold for characters beyond ASCII.
        if (std::isalnum(static_cast<unsigned char>(c)) || c == ' ' || (with_commas && c == ',')) out += c;
    }
    return out;
}

int bookmark_folder_for_user(const char* user, std::string& out) {
    // The id becomes one folder of the path, so whatever could lead elsewhere is refused: "..",
    // separators, a colon and control characters. A null id makes good false, which also keeps the
    // loop below from reading through it.
    bool good = user && *user && std::strstr(user, "..") == nullptr;
    for (const char* c = user; good && *c; ++c)
        good = *c != '/' && *c != '\\' && *c != ':' && !std::iscntrl(static_cast<unsigned char>(*c));
    if (!good) {
        norva_log_error() << "bookmark_folder_for_user: refusing the user id \"" << (user ? user : "")
                          << "\" as a folder name" << norva_log_eol;
        return -1;
    }
    out = port::root_folder() + "/zelto/bookmarks/" + user + "/";
    return 0;
}

bookmark_dialog_class::bookmark_dialog_class(image_controller_class* controller)
    : controller_(controller ? controller : the_image_controller()) {}

int bookmark_dialog_class::clear_bookmarks() {
    bookmarks_.clear();
    count_ = 0;
    return 0;
}

// Takes the first entry with this name out of the list; the file on disk is not touched, so the
// next load_bookmarks lists it again.
int bookmark_dialog_class::remove_bookmark_entry(const char* name) {
    for (auto it = bookmarks_.begin(); it != bookmarks_.end(); ++it) {
        norva_string_class listed;
        (*it)->get_name(listed);
        if (listed == name) {
            bookmarks_.erase(it);
            count_ = static_cast<int32_t>(bookmarks_.size());
            return 0;
        }
    }
    return -1;
}

int bookmark_dialog_class::load_bookmarks(const char* user) {
    // The list is emptied before the user id is examined, so a refused id leaves no other user's
    // bookmarks showing.
    clear_bookmarks();
    user_id_ = user ? user : "";
    std::string folder;
    if (bookmark_folder_for_user(user, folder) != 0) return -1;
    std::error_code error;
    std::vector<std::string> paths;
    // A folder that does not exist sets error and the loop does not run, so a user who has saved
    // nothing gets an empty list and 0. The error_code forms keep the iteration from throwing.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (it->path().extension() == ".bmk") paths.push_back(it->path().string());
    // Directory iteration has no defined order; sorting gives the list the same order at each
    // load.
    std::sort(paths.begin(), paths.end());
    for (const std::string& path : paths) {
        bookmark_ref bookmark(new bookmark_class(path.c_str(), 1, controller_));
        // A bookmark without a document is passed over, and the remaining files are still loaded.
        if (!bookmark->has_document()) continue;
        bookmarks_.push_back(bookmark);
        ++count_;
    }
    return 0;
}

int bookmark_dialog_class::save_bookmark(const char* name, const char* folder) {
    static const char log_name[] = "bookmark_dialog_class::save_bookmark";
    std::string target = folder ? folder : "";
    // An empty folder stands for the current user's own. After this line target is not empty,
    // which back() below requires.
    if (target.empty() && bookmark_folder_for_user(controller_ ? controller_->get_user_id().c_str() : "", target) != 0)
        return -1;
    if (target.back() != '/') target += '/';
    // A name with no letter, digit or space in it comes out empty and is refused below, as it
    // would give a file called just ".bmk".
    const std::string file_name = bookmark_name_filter(name, false);
    patient_tree_ref patient;
    norva_string_class xml;
    if (file_name.empty() || !controller_ || controller_->get_current_patient(patient) != 0 ||
        snapshot_patient_xml(*controller_, patient, SNAPSHOT_CONTENT_WINDOWS | SNAPSHOT_CONTENT_GEOMETRY, xml) != 0) {
        norva_log_error() << log_name << ": no bookmark name or no current patient" << norva_log_eol;
        return -1;
    }
    // The part lies in the same folder, so the rename at the end stays within one file system. Its
    // extension is ".part", so load_bookmarks does not list a file that is half written.
    const std::string path = target + file_name + ".bmk", part = path + ".part";
    // A bookmark names the patient: its folder and file are the station
    // user's alone (or the site's group's), and the part is made new, never
    // written through whatever lies under its name.
    norva_dir_class folder_maker;
    norva_file_class out;
    bool written = folder_maker.create(target.c_str(), 0750) == 0;
    if (written) {
        // A part left by an earlier attempt would make the exclusive open fail, so it is removed
        // first.
        std::remove(part.c_str());
        written = out.open(part.c_str(), port::crt_o_wronly | port::crt_o_creat | port::crt_o_excl | port::crt_o_binary,
                           0640) == 0 &&
                  out.write_string(xml.c_str()) == 0;
        // Some write errors show only on closing, so a failed close counts as a failed write and
        // keeps the part from replacing an earlier bookmark.
        if (out.close() != 0) written = false;
    }
    // The finished part takes the final name in one step, so on a POSIX system an older bookmark
    // of that name stays whole until the new one replaces it. On failure the part is cleared away.
    if (!written || std::rename(part.c_str(), path.c_str()) != 0) {
        std::remove(part.c_str());
        norva_log_error() << log_name << ": unable to open the bookmark files" << norva_log_eol;
        return -1;
    }
    // Entries are compared by their filtered names because those decide the file: "Case #4" and
    // "Case 4" share "Case 4.bmk", so the entry whose file was just overwritten must go.
    bookmarks_.remove_if([&](const bookmark_ref& b) {
        norva_string_class n;
        b->get_name(n);
        return bookmark_name_filter(n.c_str(), false) == file_name;
    });
    bookmark_ref added(new bookmark_class(path.c_str(), 1, controller_));
    // The constructor named the entry after the file; this puts back the name as typed, with the
    // characters the filter dropped. A later load_bookmarks knows only the file's name.
    added->set_name(name);
    bookmarks_.push_back(added);
    count_ = static_cast<int32_t>(bookmarks_.size());
    // Reported only once the file is in place and listed; the failing paths above return before
    // it.
    controller_->set_bookmark_saved(1);
    return 0;
}
