/*
 * Builds an image node of the study tree from an archive row, a DICOMDIR record or another image,
 * and holds its display state. Construction fills the attributes first, then derives rotation,
 * window and shared info from them. Changes to display values generally record an undo entry first
 * and are compared with the stored values to set changed flags. The save methods write to
 * dare_object and then bring the values held in memory into line. A copied image becomes an
 * archive object of its own through copy_store, which undoes its steps when one fails.
 */
#include "study/image_tree.h"

#include <sql.h>
#include <sqlext.h>
#include <strings.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "archive/dare_markup.h"
#include "archive/dare_series.h"
#include "archive/dare_site.h"
#include "archive/dare_study_location.h"
#include "archive/voz_location.h"
#include "archive/qdz_attribute.h"
#include "base/norva_log.h"
#include "base/odbc_stmt.h"
#include "dicom/toolkit/dtk_dicomdir.h"
#include "imaging/planes/orientation_codes.h"
#include "platform/qeb_counter.h"
#include "platform/qeb_dialect.h"
#include "platform/qeb_event.h"
#include "platform/qeb_parameters.h"
#include "study/image_undo.h"
#include "study/presentation_window.h"

namespace {
namespace wk = qdz_well_known;

// Indexed by rotation code. Codes 0 to 3 are quarter turns to the right, and 4 to 7 are the same
// turns after a flip in the vertical axis. That is why 6, a flip and a half turn, reads as a flip
// in the horizontal axis.
const char* const geometry_texts[8] = {
    "Changed back to original, no rotation",
    "Rotate to the right by 90 degrees",
    "Rotate to the right by 180 degrees",
    "Rotate to the left by 90 degrees",
    "Flip in vertical axis",
    "Flip in vertical axis and rotate to the right by 90 degrees",
    "Flip in horizontal axis",
    "Flip in vertical axis and rotate to the left by 90 degrees",
};
// Compared as a whole string, so a class whose UID merely begins with this one does not count as
// CT.
const char ct_image_storage[] = "1.2.840.10008.5.1.4.1.1.2";
// Bumped by node constructors, which may run on any thread.
std::atomic<int32_t> temporary_object_ref{-1000000};

int32_t is_hidden_ref() { return qdz_find_attribute_ref("object", "is_hidden"); }
}  // namespace

// A code or operation outside 0 to 7 gives the code back unchanged, so a bad operation acts as no
// operation and a bad code is passed on to the caller.
int study_compose_geometry(int32_t code, int32_t operation) {
    if (code < 0 || code > 7 || operation < 0 || operation > 7) return code;
    return orientation_compose(code, operation);
}

// Any code outside 1 to 7 gets the text of code 0, so the result can be used without a null check.
const char* study_geometry_text(int32_t code) {
    return (code >= 1 && code <= 7) ? geometry_texts[code] : geometry_texts[0];
}

// A new table has one value, 0, at index 0.
image_value_table::image_value_table() { set_size(1); }

// Resizing does not keep the old values: the new table is filled with zeros. The old table and
// count are replaced only after the allocation has succeeded, so a failure leaves the table as it
// was.
int image_value_table::set_size(int32_t count) {
    static const char name[] = "image_value_table::set_size";
    if (count < 0) {
        norva_log_error() << name << ": table size " << count << " is negative" << norva_log_eol;
        return -1;
    }
    // The one extra element keeps the request above zero bytes when the count is 0; it lies
    // outside the range that get_value and set_value accept.
    norva_buffer_ptr<int32_t[]> values = norva_alloc_buffer<int32_t>(static_cast<size_t>(count) + 1);
    if (!values) {
        norva_log_error() << name << ": unable to allocate a table of " << count << " values" << norva_log_eol;
        return -1;
    }
    for (int32_t i = 0; i < count; ++i) values[i] = 0;
    values_ = std::move(values);
    count_ = count;
    return 0;
}

int image_value_table::set_value(int32_t index, int32_t value) {
    if (index < 0 || index >= count_) return -1;
    values_[index] = value;
    return 0;
}

// The caller's value is left untouched when the index is out of range, so the status has to be
// checked before it is used.
int image_value_table::get_value(int32_t index, int32_t& value) const {
    if (index < 0 || index >= count_) return -1;
    value = values_[index];
    return 0;
}

// The other constructors delegate to this one, so hidden_text and value_table exist before their
// own bodies run.
image_tree_class::image_tree_class() : hidden_text("F"), value_table(new image_value_table) {}

// The attributes must be copied before the initialization, which reads rotation, window, plane and
// object reference from them.
image_tree_class::image_tree_class(qdz_object_class& row) : image_tree_class() {
    static const char* const classes[] = {"object", "object_detail", nullptr};
    copy_object_attribute_classes(row, classes);
    common_initialization();
}

// Turns a backslash-separated file ID into a path under the drive root: "/media/cd" and
// "IMAGES\SER1\IM01" give "/media/cd/IMAGES/SER1/IM01". On false the caller's path is unchanged.
bool study_dicomdir_file_path(const char* drive_root, const char* file_id, norva_string_class& path) {
    std::string out = drive_root ? drive_root : "";
    std::string id = file_id ? file_id : "";
    if (id.empty()) return false;
    size_t start = 0;
    while (true) {
        size_t end = id.find('\\', start);
        std::string part = id.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // An empty component comes from a leading, trailing or doubled backslash. A ".." would
        // climb out of the directory built so far, and a slash would bring in a level the file ID
        // did not separate, so each of these rejects the whole ID.
        if (part.empty() || part == ".." || part.find('/') != std::string::npos) return false;
        // The slash is added only when the root does not already end in one, so "/cd" and "/cd/"
        // give the same path.
        if (out.empty() || out.back() != '/') out += '/';
        out += part;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    path = out.c_str();
    return true;
}

// A constructor cannot return a status, so errors are only logged. A record that cannot be loaded
// leaves the image without the common initialization, while an unreadable or different record type
// still gets it, with whatever attributes there are.
image_tree_class::image_tree_class(dtk_directory_record_class& record, const char* drive_root, int32_t ae_ref)
    : image_tree_class() {
    static const char name[] = "image_tree_class::image_tree_class";
    static const char* const classes[] = {"object", "object_detail", nullptr};
    assign_temporary_object_ref();
    const long temporary = get_image_object_ref();
    // One byte more than the 16 asked for, zeroed, so that the text is terminated even at full
    // length.
    char type[17] = {0};
    int status = record.get_record_type(type, 16);
    if (status != 0) {
        norva_log_error() << name << ": could not get record type from directory record.  Code is : " << status
                          << norva_log_eol;
    } else if (norva_string_class(type) != "IMAGE") {
        norva_log_error() << name << ": record type: " << type << norva_log_eol;
    } else if (load_attribute_classes(record, classes) != 0) {
        norva_log_error() << name
                          << ": Error detected while attempting to load image tree class with image info from image "
                             "directory record object."
                          << norva_log_eol;
        return;
    }
    // Loading the record may have replaced the temporary reference, so it is put back. This has to
    // come before the initialization, which builds the shared info from it.
    set_image_object_ref(temporary);
    common_initialization();
    if (!shared_info) {
        norva_log_error() << name << ":  Shared info class set to null, when reading cd.  Should not be."
                          << norva_log_eol;
        return;
    }
    norva_string_class file_id, path;
    // This element is the Referenced File ID of the directory record. If it is missing or
    // rejected, the image stays in the tree without paths to its file.
    if (record.get_string(0x00041500u, file_id) != 0 || !study_dicomdir_file_path(drive_root, file_id.c_str(), path)) {
        norva_log_error() << name << ": could not get referenced file id from dtk." << norva_log_eol;
    } else {
        shared_info->set_paths(path.c_str(), path.c_str(), ae_ref);
    }
    norva_string_class uid;
    // This element is the Referenced SOP Instance UID in File. A text longer than 128 characters
    // is treated like a missing one.
    if (record.get_string(0x00041511u, uid) != 0 || uid.length() > 128)
        norva_log_error() << name << ": could not get referenced sop instance uid from dtk." << norva_log_eol;
    else
        set_attribute(qdz_well_known::object.sop_instance_uid, uid.c_str());
}

// Delegation comes first so that the members copy_image does not assign have their starting
// values.
image_tree_class::image_tree_class(image_tree_class& other, int flag) : image_tree_class() {
    copy_image(other, flag);
}

// The lists go first; the members then go backwards in their order.
image_tree_class::~image_tree_class() {
    data_list.clear();
    gspss_list.clear();
}

// Derives the display state from attributes that are already loaded. The rotation has to be
// settled before the remaining variables are set, because the check for reflected planes is made
// only when it is 0. That later step also creates the shared info.
void image_tree_class::common_initialization() {
    static const char name[] = "image_tree_class::common_initialization";
    long code = 0;
    qdz_object_attribute_instance_class* r = find_attribute(wk::object.norva_rotation);
    if (r && r->is_present()) code = r->get_long();
    // The code is later used for composing geometry and for texts, so a value outside 0 to 7
    // becomes 0, no rotation.
    if (code > 7 || code < 0) {
        norva_log_error() << name << ": Rotation value invalid setting to zero" << norva_log_eol;
        code = 0;
    }
    // Both start equal. The plane check below may still change rotation alone, so the stored one
    // goes on holding the archive's value.
    rotation = stored_rotation = static_cast<int>(code);
    long smooth = 0;
    qdz_object_attribute_instance_class* s = find_attribute(wk::object.norva_smooth_rotation);
    if (s && s->is_present()) smooth = s->get_long();
    // Only a positive angle turns the smooth rotation on; for a missing attribute it stays at 0.
    if (smooth > 0) {
        smooth_rotation_on = 1;
        smooth_angle = static_cast<float>(smooth);
    }
    stored_smooth_angle = static_cast<float>(smooth);
    // Compared as a text object compares, without making one per node.
    if (strcasecmp(get_string_attribute(wk::object.norva_has_tabstop), "T") == 0) tabstop = stored_tabstop = 1;
    initialize_rest_of_image_variables(get_string_attribute(wk::object.norva_window_width),
                                       get_string_attribute(wk::object.norva_window_center),
                                       get_string_attribute(wk::object.norva_invert));
    scout_mark = -1;
    information_label = "";
    selected = presentation_word_1 = presentation_word_2 = localizer = presentation_word = 0;
    hidden_text = "F";
}

image_plane_texts image_tree_class::plane_texts() {
    image_plane_texts t;
    t.slice_thickness = get_string_attribute(wk::object_detail.slice_thickness);
    t.slice_spacing = get_string_attribute(wk::object_detail.slice_spacing);
    t.sop_instance_uid = get_string_attribute(wk::object.sop_instance_uid);
    t.image_position = get_string_attribute(wk::object_detail.image_position_patient);
    t.image_orientation = get_string_attribute(wk::object_detail.image_orientation_patient);
    t.frame_of_reference_uid = get_string_attribute(wk::object_detail.frame_of_reference_uid);
    long rows = get_long_attribute(wk::object_detail.rows);
    long columns = get_long_attribute(wk::object_detail.columns);
    // A negative count leaves the text unset instead of handing the plane a negative size.
    if (rows >= 0) t.rows = norva_string_class(static_cast<int32_t>(rows));
    if (columns >= 0) t.columns = norva_string_class(static_cast<int32_t>(columns));
    t.pixel_spacing = get_string_attribute(wk::object_detail.pixel_spacing);
    return t;
}

// Makes the window attributes, the shared info and the image plane, in that order, then corrects a
// reflected plane. Width and center come by value because their trailing blanks are trimmed here.
int image_tree_class::initialize_rest_of_image_variables(norva_string_class width, norva_string_class center,
                                                         const norva_string_class& invert) {
    // Only the first letter counts, in either case, so "T" and "true" both mean inverted.
    int inverted = (invert.first_char() == 't' || invert.first_char() == 'T') ? 1 : 0;
    width.trim_trailing_blanks();
    center.trim_trailing_blanks();
    int32_t w = -1, c = -1;
    // The window is used only as a pair: "400 " and "40" give 400 and 40, but "400" with an empty
    // center leaves both at -1.
    if (width.length() > 0 && center.length() > 0) {
        w = width.to_int();
        c = center.to_int();
    }
    // The pair is passed twice, as is the inversion, for the current and the initial values. The
    // comparison for changes therefore finds none until something is set. The fractions start at
    // -1, which counts as not set.
    attributes = new displayable_image_attributes(w, c, w, c, -1.0f, -1.0f, inverted, inverted);
    presentation_lut.release();
    shared_info = new shared_info_class(static_cast<int32_t>(get_long_attribute(wk::object.object_ref)));
    shared_info->is_ct_image = strcasecmp(get_string_attribute(wk::object.sop_class_uid), ct_image_storage) == 0 ? 1 : 0;
    // The plane is initialized from the texts straight after the shared info is made, because it
    // is asked for its reflections just below.
    shared_info->initialize_image_plane(plane_texts());
    norva_ref_ptr<image_plane_class> plane;
    get_image_plane_class(plane);
    // A rotation stored in the archive takes precedence: a reflected plane is corrected only while
    // the code is still 0.
    if (plane && plane->is_initialized() && rotation == 0) {
        int code = plane->is_reflected_left_right() ? 4 : 0;
        // Composes the code so far with 4, a left-right flip, and then with 2, a half turn.
        // Together these amount to a top-bottom flip. The next line does the same for a plane
        // reflected from top to bottom.
        if (plane->is_reflected_back_front()) code = study_compose_geometry(study_compose_geometry(code, 4), 2);
        if (plane->is_reflected_top_bottom()) code = study_compose_geometry(study_compose_geometry(code, 4), 2);
        if (code != 0) {
            // Set before the audit call, which takes its description from the rotation. The stored
            // rotation is left alone, so the two now differ.
            rotation = code;
            audit_geometry_event("GEOMETRY_CHANGED_AUTOMATICALY");
        }
    }
    return 0;
}

int image_tree_class::copy_image(image_tree_class& source, int flag) {
    static const char name[] = "image_tree_class::copy_image";
    // The flag has no effect beyond this message; the copying below is the same with it or without
    // it.
    if (flag) norva_log_info() << name << ": Not a true copy constructor" << norva_log_eol;
    renumber_children();
    collimation_changed = source.collimation_changed;
    markup_changed = source.markup_changed;
    markup_list = source.markup_list;
    rotation = source.rotation;
    stored_rotation = source.stored_rotation;
    smooth_rotation_on = source.smooth_rotation_on;
    smooth_angle = source.smooth_angle;
    stored_smooth_angle = source.stored_smooth_angle;
    smooth_rotation_words[0] = source.smooth_rotation_words[0];
    // The base class copies here. The assignments around it carry the members of this class, so a
    // new member needs a line of its own in this method to be carried over.
    copy(source);
    tabstop = source.tabstop;
    stored_tabstop = source.stored_tabstop;
    presentation_lut.release();
    // The copy gets window attributes of its own, so a window set on it does not change the
    // source. A source without them gives it unset ones, not a null pointer.
    attributes = source.attributes ? new displayable_image_attributes(*source.attributes)
                                   : new displayable_image_attributes(-1, -1, -1, -1, -1.0f, -1.0f, 0, 0);
    // Both images now refer to one shared info. Its header, its plane and its changed flags are
    // therefore common to them until one of them gets another.
    shared_info = source.shared_info;
    information_label = source.information_label;
    display_note = source.display_note;
    scout_mark = source.scout_mark;
    selected = source.selected;
    presentation_word_1 = source.presentation_word_1;
    presentation_word_2 = source.presentation_word_2;
    localizer = source.localizer;
    is_frame = source.is_frame;
    frame_number = source.frame_number;
    series_description = source.series_description;
    presentation_flags = source.presentation_flags;
    for (int i = 0; i < 4; ++i) {
        collimation[i] = source.collimation[i];
        stored_collimation[i] = source.stored_collimation[i];
    }
    collimation_angle = source.collimation_angle;
    stored_collimation_angle = source.stored_collimation_angle;
    collimation_mode = source.collimation_mode;
    sharpen_level = source.sharpen_level;
    hidden_text = source.hidden_text;
    presentation_word = source.presentation_word;
    presentation_object = source.presentation_object;
    smooth_rotation_words[1] = source.smooth_rotation_words[1];
    smooth_rotation_words[2] = source.smooth_rotation_words[2];
    user_calibration_changed = source.user_calibration_changed;
    user_calibration = source.user_calibration;
    user_calibration_loaded = source.user_calibration_loaded;
    image_window_level_changed = source.image_window_level_changed;
    gspss_list_ready = source.gspss_list_ready;
    min_max_set = source.min_max_set;
    min_pixel_value = source.min_pixel_value;
    max_pixel_value = source.max_pixel_value;
    return 0;
}

int image_tree_class::read_header_at_known_path(norva_database_class* db, int32_t local_ae_ref,
                                                norva_file_opener_class* opener) {
    if (!shared_info) return -1;
    return shared_info->read_header_at_known_path(db, local_ae_ref, opener);
}

int image_tree_class::get_image_plane_class(norva_ref_ptr<image_plane_class>& out) {
    static const char name[] = "image_tree_class::get_image_plane_class";
    if (!shared_info) {
        norva_log_error() << name << ": shared info was NULL" << norva_log_eol;
        return -1;
    }
    // The texts cost a lookup for each attribute, so they are gathered only when the shared info
    // says that it still needs them.
    if (!shared_info->needs_plane_texts()) return shared_info->get_image_plane_class(out);
    return shared_info->get_image_plane_class(plane_texts(), out);
}

int image_tree_class::get_displayable_by_screen_format(norva_ref_ptr<displayable_image_class>& out,
                                                       int32_t screen_format) {
    static const char name[] = "image_tree_class::get_displayable_by_screen_format";
    // The first child with the format wins. A miss is logged as information only, because the
    // magnification setter answers it by creating the child; the caller's pointer is then left
    // unchanged.
    for (int32_t i = 0; i < get_number_of_children(); ++i) {
        auto* d = dynamic_cast<displayable_image_class*>(child_at(i));
        if (d && d->get_screen_format() == screen_format) {
            out = d;
            return 0;
        }
    }
    norva_log_info() << name << ": failed to find screen format " << screen_format << norva_log_eol;
    return -1;
}

int image_tree_class::set_magnification(int32_t screen_format, float level, float center_x, float center_y) {
    // The null pointer means that the minimum level is left alone; the other overload passes its
    // address to have it set.
    return set_magnification_level_and_center(screen_format, nullptr, level, center_x, center_y);
}

int image_tree_class::set_magnification(int32_t screen_format, float minimum, float level, float center_x,
                                        float center_y) {
    return set_magnification_level_and_center(screen_format, &minimum, level, center_x, center_y);
}

// Finds the displayable for the screen format, adding one when there is none, and then sets its
// values one by one. A failure part way returns -1 without undoing the values already set or
// removing a displayable that was added.
int image_tree_class::set_magnification_level_and_center(int32_t screen_format, const float* minimum, float level,
                                                         float center_x, float center_y) {
    static const char name[] = "image_tree_class::set_magnification";
    norva_ref_ptr<displayable_image_class> d;
    if (get_displayable_by_screen_format(d, screen_format) != 0) {
        norva_log_debug() << name << ": could not get displayable for screen format. Create it." << norva_log_eol;
        d = new displayable_image_class(screen_format);
        if (add_displayable(d) != 0) {
            norva_log_error() << name << ": could not add displayable to tail" << norva_log_eol;
            return -1;
        }
    }
    if (minimum && d->set_minimum_magnification_level(*minimum) != 0) {
        norva_log_error() << name << ": could not set min magnfication level" << norva_log_eol;
        return -1;
    }
    if (d->set_magnification_level(level) != 0) {
        norva_log_error() << name << ": could not set magnfication level" << norva_log_eol;
        return -1;
    }
    if (d->set_view_center_x(center_x) != 0) {
        norva_log_error() << name << ": could not set last center x" << norva_log_eol;
        return -1;
    }
    if (d->set_view_center_y(center_y) != 0) {
        norva_log_error() << name << ": could not set last center y" << norva_log_eol;
        return -1;
    }
    return 0;
}

// Takes the stored time if there is one. Otherwise it falls back on UIDs of two known shapes,
// whose last component holds the time. The flag tells the caller which source was used; on -1 it
// is 0.
int image_tree_class::get_acquisition_time(norva_string_class& out, int& from_database) {
    static const char name[] = "image_tree_class::get_acquisition_time";
    from_database = 1;
    out = get_string_attribute(wk::object_detail.acquisition_time);
    if (out.length() > 0) return 0;
    norva_log_info() << name << ": could not get acquisition time, will attempt to parse the sop_instance_uid"
                     << norva_log_eol;
    from_database = 0;
    norva_string_class uid(get_string_attribute(wk::object.sop_instance_uid));
    if (uid.length() == 0) {
        norva_log_error() << name << ": could not get necessary information" << norva_log_eol;
        return -1;
    }
    int n[6];
    char end = 0;
    // The trailing %c detects leftover text. "1.3.67.1.2.3.4.5.101530" converts exactly six
    // numbers and gives 101530, while a further ".7" would make the count seven and fail the
    // match.
    if (std::sscanf(uid.c_str(), "1.3.67.%d.%d.%d.%d.%d.%d%c", &n[0], &n[1], &n[2], &n[3], &n[4], &n[5], &end) ==
        6) {
        norva_log_debug() << name << ": Brek acq time " << n[5] << norva_log_eol;
        out = norva_string_class(n[5]);
        return 0;
    }
    // The same test with five numbers after the prefix: a count of exactly five means that the UID
    // ended with the last number.
    if (std::sscanf(uid.c_str(), "1.2.124.%d.%d.%d.%d.%d%c", &n[0], &n[1], &n[2], &n[3], &n[4], &end) == 5) {
        norva_log_debug() << name << ": Fuji acq time " << n[4] << norva_log_eol;
        out = norva_string_class(n[4]);
        return 0;
    }
    norva_log_error() << name << ": not the correct format" << norva_log_eol;
    return -1;
}

namespace {
// What a failed store of a copy puts back, so that the copy can be stored
// again from its source's reference.
struct stored_copy_keys {
    // Both are held as long, the type in which the attributes are read and written back.
    long object_ref, series_ref;
    // An empty original UID means that the image had none before the store, which decides whether
    // putting back sets that attribute or removes it.
    norva_string_class sop_instance_uid, original_sop_instance_uid;
};

// One store of a copy as a new archive object, in its steps; each step logs
// under the caller's name and returns 0 or the status the caller returns.
class copy_store {
public:
    // Must be constructed before any key of the image changes, because the values read here are
    // what a failed store restores. The source's reference is also needed later to find its markup
    // and cache locations.
    copy_store(image_tree_class& image, norva_database_class* db, const char* name)
        : image_(image), db_(db), name_(name) {
        old_.object_ref = image.get_image_object_ref();
        old_.series_ref = image.get_long_attribute(wk::object.series_ref);
        old_.sop_instance_uid = image.get_image_sop_instance_uid();
        old_.original_sop_instance_uid = image.get_string_attribute(wk::object.original_sop_instance_uid);
        old_ref_ = static_cast<int32_t>(old_.object_ref);
    }

    // A new UID, the series the copy now sits in and a new object_ref.
    int take_new_identity(base_tree_class& series) {
        // The UID is generated before any attribute changes, so this failure can return without
        // putting anything back.
        norva_string_class new_uid;
        int status = dare_generate_uid(db_, new_uid);
        if (status != 0) {
            norva_log_error() << name_ << ": failed to generate a new sop instance uid, code is " << status
                              << norva_log_eol;
            return status;
        }
        image_.set_attribute(wk::object.series_ref, series.get_long_attribute(wk::series.series_ref));
        // An original UID that is already there is kept, so a copy of a copy still names the first
        // image. Without one, the source's UID becomes the original.
        if (old_.original_sop_instance_uid.length() == 0)
            image_.set_attribute(wk::object.original_sop_instance_uid, old_.sop_instance_uid.c_str());
        image_.set_attribute(wk::object.sop_instance_uid, new_uid.c_str());

        qeb_counter_class counter(db_);
        // By now the series and the UIDs have been changed, so from here on a failure has to
        // restore them.
        if (counter.get_next_value("object", &new_ref_, 1, 1000) != 0) {
            norva_log_error() << name_ << ": failed to allocate new object_ref" << norva_log_eol;
            put_back();
            return -1;
        }
        image_.set_attribute(wk::object.object_ref, static_cast<long>(new_ref_));
        // The shared info keeps an object reference of its own, which has to follow the attribute.
        image_.get_shared_info()->set_object_ref(new_ref_);
        return 0;
    }

    // The new object's dare_object and dare_object_detail rows.
    int insert_rows() {
        // The dare_object row goes in first. If that fails there is nothing in the archive to
        // remove, and putting the keys back is enough.
        int status = image_.insert_database_table(db_, wk::object.object_ref, "dare_object");
        if (status != 0) {
            norva_log_error() << name_ << ": could not insert new image information into the dare_object table"
                              << norva_log_eol;
            put_back();
            return status;
        }
        // The detail class has its own copy of the reference, which must hold the new value before
        // the detail row is written under it.
        image_.set_attribute(wk::object_detail.object_ref, static_cast<long>(new_ref_));
        status = image_.insert_database_table(db_, wk::object_detail.object_ref, "dare_object_detail");
        if (status != 0) {
            norva_log_error() << name_
                              << ": could not insert new image information into the dare_object_detail table"
                              << norva_log_eol;
            // The dare_object row already exists at this point, so it has to be removed as well as
            // the keys restored.
            abandon();
            return status;
        }
        return 0;
    }

    // The source's markup goes with the copy and the study is counted again;
    // a failure of either is logged and ignored.
    void carry_markup_and_count(int32_t study_ref) {
        // The markup is read under the source's reference and written under the new one. The write
        // is skipped when the read failed, so what was not read is not stored for the copy.
        if (norva_string_class(image_.get_string_attribute(wk::object.has_markup)) == "T") {
            norva_log_debug() << name_ << ": object_ref " << old_ref_
                              << ", has markup information stored in the database" << norva_log_eol;
            dare_markup_class markup;
            int status = markup.read_database(db_, old_ref_, -1);
            if (status == 0) status = markup.write_database(db_, new_ref_, -1);
            if (status != 0)
                norva_log_error() << name_ << ": failed to load markup information, code is " << status
                                  << ", ignoring" << norva_log_eol;
        }
        int status = dare_study_class(db_).count(study_ref, 1);
        if (status != 0)
            norva_log_error() << name_ << ": failed to count study, code is " << status << ", ignoring"
                              << norva_log_eol;
    }

    // The source's locations on cache volumes, added for the new object.
    int clone_cache_locations(int32_t study_ref) {
        // Selects the source's locations whose volume type is 'C' and adds one for the new object
        // on the same volume, with the same ordinal. Each addition is followed by a count of the
        // study at that location.
        norva_string_class text(
            "select ordinal, voz_location.volume_ref, ae_ref from voz_location, voz_volume where "
            "voz_location.object_ref = ");
        qeb_append_bind_marker(db_, text, 1);
        text += " and voz_location.volume_ref = voz_volume.volume_ref and voz_volume.volume_type = 'C'";
        odbc_stmt_class stmt(db_->get_dbc());
        SQLINTEGER key = old_ref_;
        // ODBC reads a bound parameter when the statement is executed, not when it is bound, so
        // the key and its length must stay alive until then.
        odbc_len key_length = 4;
        if (stmt.prepare(text) != 0 ||
            stmt.bindparm(1, SQL_PARAM_INPUT, SQL_C_LONG, &key, 4, &key_length, SQL_INTEGER) != 0 ||
            stmt.execute_prepared() != 0) {
            norva_log_error() << name_ << ": could not execute" << norva_log_eol;
            abandon();
            return STUDY_DATABASE_FAILURE;
        }
        long ordinal = 0, volume_ref = 0, ae_ref = 0;
        if (stmt.bind(1, &ordinal) != 0 || stmt.bind(2, &volume_ref) != 0 || stmt.bind(3, &ae_ref) != 0) {
            norva_log_error() << name_ << ": could not bind" << norva_log_eol;
            stmt.close();
            abandon();
            return STUDY_DATABASE_FAILURE;
        }
        int32_t cloned = 0;
        int status;
        // The status is reused inside the loop, but the next fetch overwrites it. With two
        // locations the fetches give 0, 0 and SQL_NO_DATA, and two are cloned.
        while ((status = stmt.fetch()) == 0) {
            int32_t location_ref = 0;
            status = voz_location_class(db_, static_cast<int32_t>(ae_ref))
                         .add_location(&location_ref, static_cast<int32_t>(volume_ref), new_ref_,
                                       static_cast<int32_t>(ordinal));
            if (status != 0) {
                norva_log_error() << name_ << ": failed to find add new cache location for cloned object, code is "
                                  << status << norva_log_eol;
                // The cursor is closed before abandoning, which opens a statement of its own on
                // the same connection.
                stmt.close();
                abandon();
                return status;
            }
            dare_study_location_class locations(db_);
            status = locations.count(study_ref, static_cast<int32_t>(ae_ref));
            if (status != 0) {
                norva_log_error() << name_ << ": failed to count study " << study_ref << ", code is " << status
                                  << norva_log_eol;
                stmt.close();
                abandon();
                return status;
            }
            ++cloned;
        }
        // The loop should end because the rows have run out. Any other status is a failed fetch,
        // and the locations added so far are removed with the object.
        if (status != SQL_NO_DATA) {
            stmt.close();
            abandon();
            return STUDY_DATABASE_FAILURE;
        }
        // The locations are already added by now, so a failure to close is only logged.
        if (stmt.close() != 0) norva_log_error() << name_ << ": could not close stmt" << norva_log_eol;
        if (cloned == 0) {
            // Without a cached copy the new object has no file: it goes, and the
            // copy stays unsaved so that the caller sees the failure.
            norva_log_error() << name_ << ": failed to find any cache locations to clone for object_ref " << old_ref_
                              << norva_log_eol;
            abandon();
            return -1;
        }
        norva_log_debug() << name_ << ": have cloned " << cloned << " locations" << norva_log_eol;
        return 0;
    }

private:
    // The copy's keys as they were before the store began.
    void put_back() {
        image_.set_attribute(wk::object.object_ref, old_.object_ref);
        image_.set_attribute(wk::object_detail.object_ref, old_.object_ref);
        image_.set_attribute(wk::object.series_ref, old_.series_ref);
        image_.set_attribute(wk::object.sop_instance_uid, old_.sop_instance_uid.c_str());
        // Setting an empty text would leave an attribute that was not there before, so it is
        // removed instead.
        if (old_.original_sop_instance_uid.length() == 0)
            image_.remove_attribute(wk::object.original_sop_instance_uid);
        else
            image_.set_attribute(wk::object.original_sop_instance_uid, old_.original_sop_instance_uid.c_str());
        image_.get_shared_info()->set_object_ref(old_ref_);
    }

    // The new object's rows go again (its locations and markup first, so
    // that the sweep finds nothing referring to it), and the copy is as it
    // was before: a retry stores one object, not a second.
    void abandon() {
        // Needs the new reference, so it may be called only after the new identity has been taken.
        // The keys are restored last, even when the removals have logged a failure.
        odbc_stmt_class stmt(db_->get_dbc());
        qeb_parameters bound(db_, stmt);
        norva_string_class text("delete from voz_location");
        bound.marker(text, " where object_ref = ");
        // The number is bound only to a statement that was prepared.
        if (bound.prepare(text) == 0) bound.number(new_ref_);
        if (qeb_run_change(stmt, bound) != 0 || dare_markup_class().write_database(db_, new_ref_, -1) != 0)
            norva_log_error() << name_ << ": could not remove the locations and markup of object_ref " << new_ref_
                              << norva_log_eol;
        dare_object_class(db_).sweep(new_ref_, 1);
        put_back();
    }

    image_tree_class& image_;
    norva_database_class* db_;
    const char* name_;
    stored_copy_keys old_;
    int32_t old_ref_ = 0;
    // Stays 0 until the counter has supplied a value; the inserts, the markup and the locations
    // all write under it.
    int32_t new_ref_ = 0;
};
}  // namespace

// Runs the steps of copy_store in the order they depend on: identity, rows, markup and count,
// cache locations. An image that is not an unsaved copy has nothing to store and gives 0.
int image_tree_class::save_image_to_database(norva_database_class* db) {
    static const char name[] = "image_tree_class::save_image_to_database";
    if (!shared_info || shared_info->unsaved_copy != 1) return 0;
    base_tree_class* series = parent();
    if (!series) {
        norva_log_error() << name << ":couldn't get the parent series- cloning image failed " << norva_log_eol;
        return -1;
    }
    base_tree_class* study = series->parent();
    if (!study) {
        norva_log_error() << name << ":couldn't get the parent study- cloning image failed " << norva_log_eol;
        return -1;
    }
    // Both parents are looked up before the store begins, so a node outside a complete tree fails
    // without any change to its keys.
    const int32_t study_ref = static_cast<int32_t>(study->get_long_attribute(wk::study.study_ref));
    copy_store store(*this, db, name);
    int status = store.take_new_identity(*series);
    if (status != 0) return status;
    status = store.insert_rows();
    if (status != 0) return status;
    store.carry_markup_and_count(study_ref);
    status = store.clone_cache_locations(study_ref);
    if (status != 0) return status;
    // Cleared only after every step has succeeded; a copy whose store failed stays marked and can
    // be stored again.
    shared_info->unsaved_copy = 0;
    return 0;
}

int image_tree_class::assign_temporary_object_ref() {
    // Relaxed ordering is enough, since only the uniqueness of the number matters and no other
    // data is published with it.
    const int32_t ref = temporary_object_ref.fetch_add(1, std::memory_order_relaxed);
    set_attribute(wk::object.object_ref, static_cast<long>(ref));
    // During construction from a directory record there is no shared info yet; it picks the
    // reference up from the attribute when it is made.
    if (shared_info) shared_info->set_object_ref(ref);
    return 0;
}

long image_tree_class::get_image_object_ref() { return get_long_attribute(wk::object.object_ref); }
int image_tree_class::set_image_object_ref(long ref) { return set_attribute(wk::object.object_ref, ref); }
const char* image_tree_class::get_image_sop_instance_uid() { return get_string_attribute(wk::object.sop_instance_uid); }
const char* image_tree_class::get_image_sop_class_uid() { return get_string_attribute(wk::object.sop_class_uid); }
const char* image_tree_class::get_image_number() { return get_string_attribute(wk::object.image_number); }
const char* image_tree_class::get_image_type() { return get_string_attribute(wk::object_detail.image_type); }
const char* image_tree_class::get_image_echo_numbers() {
    return get_string_attribute(wk::object_detail.echo_numbers);
}
int image_tree_class::set_image_echo_numbers(const char* value) {
    // A null pointer is stored as an empty text, and so it is in the other text setters here.
    return set_attribute(wk::object_detail.echo_numbers, value ? value : "");
}
int image_tree_class::set_image_has_markup(const char* value) {
    return set_attribute(wk::object.has_markup, value ? value : "");
}
const char* image_tree_class::get_image_photometric_interpretation() {
    return get_string_attribute(wk::object_detail.photometric_interpretation);
}
int image_tree_class::set_image_number(const char* value) {
    return set_attribute(wk::object.image_number, value ? value : "");
}
const char* image_tree_class::get_image_frame_of_reference_uid() {
    return get_string_attribute(wk::object_detail.frame_of_reference_uid);
}

// The table is made by the constructor that the others delegate to, so these calls need no null
// check.
int image_tree_class::set_table_size(int32_t count) { return value_table->set_size(count); }
int32_t image_tree_class::get_table_size() const { return value_table->get_size(); }
int image_tree_class::set_table_value(int32_t index, int32_t value) { return value_table->set_value(index, value); }
int image_tree_class::get_table_value(int32_t index, int32_t& value) const {
    return value_table->get_value(index, value);
}

// A change made outside a tool's action still becomes one step of its own.
void image_tree_class::record_undo(int32_t kind) {
    // The setters call this before they change anything, so that the entry is made while the image
    // still has its old value. Nothing is recorded while recording is off or when there is no undo
    // service.
    if (!undo_recording || !study_get_services().undo) return;
    study_record_undo_entry(new image_value_undo_entry(*this, static_cast<image_undo_kind>(kind)), 0);
}

int image_tree_class::set_rotation(int32_t code) {
    record_undo(IMAGE_UNDO_ROTATION);
    rotation = code;
    // The flag compares with the archive's value and does not just note a call. With 1 stored,
    // setting 2 raises it and setting 1 again clears it.
    if (shared_info) shared_info->geometry_changed = (rotation != stored_rotation) ? 1 : 0;
    return 0;
}

// Operation 0 goes back to the stored rotation and smooth angle; any other is composed onto the
// current rotation, so repeated calls add up. Afterwards the first displayable of each screen
// format below the given count is flagged for display.
int image_tree_class::set_geometry(int32_t operation, int32_t screen_formats) {
    record_undo(IMAGE_UNDO_ROTATION);
    if (operation == 0) {
        rotation = stored_rotation;
        if (shared_info) shared_info->geometry_changed = 0;
        // This records a smooth rotation entry of its own, in addition to the rotation entry
        // above.
        reset_smooth_rotation();
    } else {
        rotation = study_compose_geometry(rotation, operation);
        if (shared_info) shared_info->geometry_changed = (rotation != stored_rotation) ? 1 : 0;
    }
    for (int32_t f = 0; f < screen_formats; ++f) {
        norva_ref_ptr<displayable_image_class> d;
        for (int32_t i = 0; i < get_number_of_children(); ++i) {
            auto* c = dynamic_cast<displayable_image_class*>(child_at(i));
            if (c && c->get_screen_format() == f) {
                c->set_display_flag(1);
                break;
            }
        }
    }
    return 0;
}

// Sets the code outright instead of composing it, and puts the magnification level of each
// displayable child to 0. The undo entry is of the rotation kind.
int image_tree_class::reset_geometry(int32_t code) {
    record_undo(IMAGE_UNDO_ROTATION);
    rotation = code;
    if (shared_info) shared_info->geometry_changed = (rotation != stored_rotation) ? 1 : 0;
    for (int32_t i = 0; i < get_number_of_children(); ++i)
        if (auto* d = dynamic_cast<displayable_image_class*>(child_at(i))) d->set_magnification_level(0.0f);
    return 0;
}

int image_tree_class::determine_rotation_and_flip(float& angle, int& flip) const {
    static const char name[] = "image_tree_class::determine_rotation_and_flip";
    if (rotation < 0 || rotation > 7) {
        norva_log_error() << name << ": problem with absolute rotation" << norva_log_eol;
        return -1;
    }
    // Code 5 gives flip 1 and 90 degrees, code 7 flip 1 and 270, code 2 flip 0 and 180. When the
    // rotation is out of range both outputs are left as they were.
    flip = rotation >= 4 ? 1 : 0;
    angle = 90.0f * static_cast<float>(rotation % 4);
    return 0;
}

int image_tree_class::set_smooth_rotation_angle(float angle, int on) {
    record_undo(IMAGE_UNDO_SMOOTH_ROTATION);
    // An angle of less than one degree either way counts as none: 0.5 is stored as 0 and turns the
    // smooth rotation off whatever the caller passed.
    if (angle >= 1.0f || angle <= -1.0f) {
        smooth_angle = angle;
        smooth_rotation_on = on;
    } else {
        smooth_angle = 0.0f;
        smooth_rotation_on = 0;
    }
    if (shared_info) shared_info->smooth_rotation_changed = (smooth_angle != stored_smooth_angle) ? 1 : 0;
    return 0;
}

namespace {
void resize_requests(base_tree_class& image) {
    for (int32_t i = 0; i < image.get_number_of_children(); ++i) {
        auto* d = dynamic_cast<displayable_image_class*>(image.child_at(i));
        // A child that has no request is passed over; the others get the service's file opener for
        // the change.
        if (d && d->request) d->request->change_width_and_height(-1, -1, study_get_services().file_opener);
    }
}
}  // namespace

// Goes back to the stored angle, so nothing is left to save. With 30 stored the image returns to
// 30 degrees and the changed flag is 0.
int image_tree_class::reset_smooth_rotation() {
    record_undo(IMAGE_UNDO_SMOOTH_ROTATION);
    if (stored_smooth_angle > 0.0f) {
        smooth_rotation_on = 1;
        smooth_angle = stored_smooth_angle;
    } else {
        smooth_rotation_on = 0;
        smooth_angle = 0.0f;
    }
    if (shared_info) shared_info->smooth_rotation_changed = 0;
    smooth_rotation_words[0] = 0;
    resize_requests(*this);
    return 0;
}

// Removes the rotation altogether, unlike the reset. With 30 stored the angle becomes 0 and the
// changed flag 1, so that the next save writes the 0.
int image_tree_class::clear_smooth_rotation() {
    record_undo(IMAGE_UNDO_SMOOTH_ROTATION);
    smooth_angle = 0.0f;
    smooth_rotation_on = 0;
    if (shared_info) shared_info->smooth_rotation_changed = stored_smooth_angle != 0.0f ? 1 : 0;
    smooth_rotation_words[0] = 0;
    resize_requests(*this);
    return 0;
}

int image_tree_class::apply_window_level(int32_t center, int32_t width) {
    // Checked before the undo entry is made, so a call that fails leaves no step behind.
    if (!attributes) return -1;
    record_undo(IMAGE_UNDO_WINDOW_LEVEL);
    attributes->set_window_center(center);
    attributes->set_window_width(width);
    attributes->set_window_mode(0);
    // Absolute values replace fractions set earlier; were this left on, the fractions would still
    // count as a change.
    attributes->set_apply_fractions(0);
    // The table takes width before center, the reverse of this method's own order.
    if (presentation_lut) study_set_table_window(*presentation_lut, width, center);
    return check_attribute_changed_enum_for_window_level();
}

int image_tree_class::set_window_level_and_region(int32_t center, int32_t width, int32_t region_x, int32_t region_y,
                                                  int32_t region_width, int32_t region_height, int32_t window_mode) {
    if (!attributes) return -1;
    record_undo(IMAGE_UNDO_WINDOW_LEVEL);
    // For a frame, a negative center and width together mean that its lookup table and the shared
    // template are dropped. The window values themselves stay as they are.
    if (center < 0 && width < 0 && is_frame == 1) {
        presentation_lut.release();
        if (shared_info) shared_info->presentation_template.release();
    } else {
        attributes->set_window_center(center);
        attributes->set_window_width(width);
        attributes->set_window_mode(window_mode);
        // The rectangle takes its size first and its position second, unlike this method's
        // parameters.
        attributes->set_region(region_rect(region_width, region_height, region_x, region_y));
        attributes->set_apply_fractions(0);
        if (presentation_lut) study_set_table_window(*presentation_lut, width, center);
    }
    return check_attribute_changed_enum_for_window_level();
}

int image_tree_class::set_window_level_for_ratio_image(float centre_fraction, float width_fraction) {
    static const char name[] = "image_tree_class::set_window_level_for_ratio_image";
    if (!attributes) return -1;
    record_undo(IMAGE_UNDO_WINDOW_LEVEL);
    // A fraction of -1 counts as not set in the later comparison. It is logged here but still
    // stored.
    if (width_fraction == -1.0f || centre_fraction == -1.0f)
        norva_log_error() << name << ": ratios are being set to -1.0 in the image" << norva_log_eol;
    attributes->set_width_fraction(width_fraction);
    attributes->set_centre_fraction(centre_fraction);
    attributes->set_window_mode(0);
    attributes->set_apply_fractions(1);
    if (presentation_lut) {
        int32_t width = 0, center = 0;
        // The table works out the absolute window from the fractions, and the attributes take it
        // over so that both agree. Without a table the former width and center remain.
        study_set_table_window_from_ratios(*presentation_lut, width_fraction, centre_fraction, width, center);
        attributes->set_window_width(width);
        attributes->set_window_center(center);
    }
    return check_attribute_changed_enum_for_window_level();
}

int image_tree_class::set_histogram_equalization(const norva_ref_ptr<histogram_class>& state) {
    record_undo(IMAGE_UNDO_HISTOGRAM);
    histogram_lut = state;
    return 0;
}

int image_tree_class::get_histogram_equalization(norva_ref_ptr<histogram_class>& out) const {
    out = histogram_lut;
    return 0;
}

int image_tree_class::set_invert(int32_t invert) {
    if (!attributes) return -1;
    record_undo(IMAGE_UNDO_INVERT);
    attributes->set_inverted(invert);
    // The inversion is part of the window level comparison, so it raises the same changed flag as
    // a new width or center.
    return check_attribute_changed_enum_for_window_level();
}

int image_tree_class::toggle_invert() {
    if (!attributes) return -1;
    record_undo(IMAGE_UNDO_INVERT);
    attributes->toggle_inverted();
    return check_attribute_changed_enum_for_window_level();
}

int image_tree_class::set_palette(int32_t palette) {
    if (!attributes) return -1;
    record_undo(IMAGE_UNDO_PALETTE);
    attributes->set_palette(palette);
    return 0;
}

int image_tree_class::set_tabstop(int flag) {
    record_undo(IMAGE_UNDO_TABSTOP);
    // Any value other than 0 becomes 1, so that saving can compare with 1.
    tabstop = flag ? 1 : 0;
    return 0;
}

int image_tree_class::set_sharpen_level(int32_t level) {
    record_undo(IMAGE_UNDO_SHARPEN_LEVEL);
    sharpen_level = level;
    return 0;
}

int image_tree_class::set_collimation(int32_t x1, int32_t y1, int32_t x2, int32_t y2, float angle, int32_t mode,
                                      int undo) {
    // Callers that pass anything but 1 change the collimation without leaving an undo step.
    if (undo == 1) record_undo(IMAGE_UNDO_COLLIMATION);
    collimation[0] = x1;
    collimation[1] = y1;
    collimation[2] = x2;
    collimation[3] = y2;
    collimation_angle = angle;
    collimation_mode = mode;
    // The four corners and the angle are compared with the stored ones. The mode is stored but
    // takes no part, so changing it alone does not raise the flag.
    collimation_changed = (x1 != stored_collimation[0] || y1 != stored_collimation[1] ||
                           x2 != stored_collimation[2] || y2 != stored_collimation[3] ||
                           angle != stored_collimation_angle)
                              ? 1
                              : 0;
    return 0;
}

int image_tree_class::get_collimation(int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2, float& angle) const {
    x1 = collimation[0];
    y1 = collimation[1];
    x2 = collimation[2];
    y2 = collimation[3];
    angle = collimation_angle;
    return 0;
}

// Moves only the values that later changes are compared with; the changed flag is worked out again
// at the next set_collimation.
void image_tree_class::set_stored_collimation(int32_t x1, int32_t y1, int32_t x2, int32_t y2, float angle) {
    stored_collimation[0] = x1;
    stored_collimation[1] = y1;
    stored_collimation[2] = x2;
    stored_collimation[3] = y2;
    stored_collimation_angle = angle;
}

int image_tree_class::check_attribute_changed_enum_for_window_level() {
    static const char name[] = "image_tree_class::check_attribute_changed_enum_for_window_level";
    norva_log_debug() << name << ": checking attribute_changed_enum for window level" << norva_log_eol;
    if (!attributes) return -1;
    const displayable_image_attributes& r = *attributes;
    // Width and center are compared with the initial pair, so setting 400 and 40 on an image that
    // began with them is no change. Fractions have no initial values to compare with and count as
    // a change when they apply and either is not -1.
    int changed = (r.get_window_width() != r.get_initial_window_width() ||
                   r.get_window_center() != r.get_initial_window_center() ||
                   (r.get_apply_fractions() && (r.get_width_fraction() != -1.0f || r.get_centre_fraction() != -1.0f)) ||
                   r.get_inverted() != r.get_stored_inverted())
                      ? 1
                      : 0;
    // The result goes both to the shared info, which other images may use, and to this image's own
    // flag.
    if (shared_info) shared_info->window_level_changed = changed;
    image_window_level_changed = changed;
    return 0;
}

// Updates one column of dare_object and commits. A non-null value is written as text, otherwise
// the number is; likewise key_text selects the row by SOP instance UID, otherwise key_number
// selects it by object_ref. The column name goes into the statement as it stands, since a name
// cannot be bound, so it must be a fixed name from the code.
int image_tree_class::run_update(const char* name, norva_database_class* db, const char* column, const char* value,
                                 const long* number, const char* key_text, const long* key_number,
                                 int log_failures) {
    norva_string_class text("update dare_object set ");
    text += column;
    text += " = ";
    qeb_append_bind_marker(db, text, 1);
    text += key_text ? " where sop_instance_uid = " : " where object_ref = ";
    qeb_append_bind_marker(db, text, 2);
    if (log_failures) norva_log_debug() << name << ": select '" << text << "'" << norva_log_eol;
    odbc_stmt_class stmt(db->get_dbc());
    odbc_len value_length = value ? static_cast<odbc_len>(std::strlen(value)) : 0;
    odbc_len key_length = key_text ? static_cast<odbc_len>(std::strlen(key_text)) : 0;
    // The lengths and converted numbers are locals of this method because the statement reads them
    // only when it is executed below.
    odbc_len number_length = 4, key_number_length = 4;
    SQLINTEGER number_value = number ? static_cast<SQLINTEGER>(*number) : 0;
    SQLINTEGER key_value = key_number ? static_cast<SQLINTEGER>(*key_number) : 0;
    int status = stmt.prepare(text);
    if (status == 0)
        status = value ? stmt.bindparm(1, SQL_PARAM_INPUT, SQL_C_CHAR, const_cast<char*>(value), value_length + 1,
                                       &value_length, SQL_VARCHAR)
                       : stmt.bindparm(1, SQL_PARAM_INPUT, SQL_C_LONG, &number_value, 4, &number_length, SQL_INTEGER);
    if (status == 0)
        status = key_text ? stmt.bindparm(2, SQL_PARAM_INPUT, SQL_C_CHAR, const_cast<char*>(key_text),
                                          key_length + 1, &key_length, SQL_VARCHAR)
                          : stmt.bindparm(2, SQL_PARAM_INPUT, SQL_C_LONG, &key_value, 4, &key_number_length,
                                          SQL_INTEGER);
    if (status == 0) status = stmt.execute_prepared();
    if (status != 0) {
        if (log_failures) norva_log_error() << name << ": could not execute statement" << norva_log_eol;
        stmt.close();
        return -1;
    }
    if (stmt.commit() != 0) {
        if (log_failures) norva_log_error() << name << ": could not commit changes" << norva_log_eol;
        stmt.close();
        return -1;
    }
    // The change has been committed by this point, so a -1 from here does not mean that the row is
    // unchanged.
    if (stmt.close() != 0) {
        if (log_failures) norva_log_error() << name << ": could not close changes" << norva_log_eol;
        return -1;
    }
    return 0;
}

namespace {
// Whole degrees 0..359, rounded half away from zero.
long smooth_degrees(float angle) {
    long degrees;
    if (angle >= 0.0f) {
        // The remainder comes after the rounding, so 359.6 becomes 360 and then 0, not 360.
        degrees = static_cast<long>(angle + 0.5f) % 360;
    } else {
        // The remainder of a negative number is zero or negative in C++, so 360 is added: -0.6
        // rounds to -1 and gives 359. An angle of -0.3 rounds to 0 and would give 360, which the
        // next line turns into 0.
        degrees = static_cast<long>(angle - 0.5f) % 360 + 360;
        if (degrees == 360) degrees = 0;
    }
    return degrees;
}
}  // namespace

// Writes rotation and smooth angle separately, each only when its flag is set, and finds the row
// by SOP instance UID. A failed update returns before the stored value moves, so the difference
// remains visible for another attempt.
int image_tree_class::save_geometry(norva_database_class* db) {
    static const char name[] = "image_tree_class::save_geometry";
    if (!shared_info) return -1;
    const char* uid = get_image_sop_instance_uid();
    if (shared_info->geometry_changed == 1) {
        long code = rotation;
        if (run_update(name, db, "norva_rotation", nullptr, &code, uid, nullptr, 0) != 0)
            return STUDY_DATABASE_FAILURE;
        audit_geometry_event("GEOMETRY_SAVED");
        stored_rotation = rotation;
    }
    if (shared_info->smooth_rotation_changed != 1) {
        shared_info->geometry_changed = 0;
        return 0;
    }
    long degrees = smooth_degrees(smooth_angle);
    if (run_update(name, db, "norva_smooth_rotation", nullptr, &degrees, uid, nullptr, 0) != 0)
        return STUDY_DATABASE_FAILURE;
    // Has to run before the stored angle is replaced below, because the audit skips an angle that
    // equals the stored one.
    audit_smooth_rotation_event("SMOOTH_ROTATION_SAVED");
    // The stored angle is the whole number that went to the database, so 12.4 is stored as 12
    // while the displayed angle keeps its fraction.
    stored_smooth_angle = static_cast<float>(degrees);
    shared_info->geometry_changed = 0;
    return 0;
}

int image_tree_class::save_tabstop(norva_database_class* db) {
    static const char name[] = "image_tree_class::save_tabstop";
    // Written on each call without first checking for a change; the stored flag follows only when
    // the update has succeeded.
    if (run_update(name, db, "norva_has_tabstop", tabstop == 1 ? "T" : "F", nullptr, get_image_sop_instance_uid(),
                   nullptr, 0) != 0)
        return STUDY_DATABASE_FAILURE;
    stored_tabstop = tabstop != 0 ? 1 : 0;
    return 0;
}

int image_tree_class::hidden_state_changed() {
    // Anything but "T" counts as not hidden, so an image without the attribute agrees with one
    // that is shown.
    const int stored = norva_string_class(get_string_attribute(is_hidden_ref())) == "T" ? 1 : 0;
    return stored == is_hidden() ? 0 : 1;
}

int image_tree_class::save_is_hidden(norva_database_class* db) {
    static const char name[] = "image_tree_class::save_is_hidden";
    if (hidden_state_changed() == 0) {
        norva_log_info() << name << ": current value no different than that stored in database" << norva_log_eol;
        return 0;
    }
    long key = get_image_object_ref();
    if (run_update(name, db, "is_hidden", hidden_text.c_str(), nullptr, nullptr, &key, 1) != 0) return -1;
    // The attribute is the stored side of the comparison, so it is changed only after the database
    // has been. From then on hidden_state_changed gives 0.
    set_attribute(is_hidden_ref(), hidden_text.c_str());
    return 0;
}

// Shared by the three methods below. The database is written first and the attribute only when
// that succeeded, so a failure leaves both old. A null value is written as an empty text in both
// places.
int image_tree_class::modify_technique(const char* name, norva_database_class* db, const char* column,
                                       int32_t attribute_ref, const char* value) {
    long key = get_image_object_ref();
    if (run_update(name, db, column, value ? value : "", nullptr, nullptr, &key, 1) != 0) return -1;
    set_attribute(attribute_ref, value ? value : "");
    return 0;
}

int image_tree_class::modify_kvp(norva_database_class* db, const char* value) {
    static const char name[] = "image_tree_class::modify_kvp";
    // The column and the attribute reference have to name the same value, or the tree and the
    // database would drift apart.
    return modify_technique(name, db, "kvp", wk::object.kvp, value);
}

int image_tree_class::modify_exposure(norva_database_class* db, const char* value) {
    static const char name[] = "image_tree_class::modify_exposure";
    return modify_technique(name, db, "exposure", wk::object.exposure, value);
}

int image_tree_class::modify_distance(norva_database_class* db, const char* value) {
    static const char name[] = "image_tree_class::modify_distance";
    return modify_technique(name, db, "distance_source_to_patient", wk::object.distance_source_to_patient, value);
}

// Gives -1 only when there is no current user. Without a database nothing is recorded, and a
// failure to record is just logged; both give 0, so that a missing audit entry does not fail the
// caller's work.
int study_audit_image_event(const char* name, image_tree_class& image, const char* event, const char* description) {
    study_services& services = study_get_services();
    if (services.current_user.length() == 0) {
        norva_log_error() << name << ": Current user name is null, can't set user id to the database "
                          << norva_log_eol;
        return -1;
    }
    norva_string_class identifier(image.get_image_sop_instance_uid());
    if (identifier.length() == 0) {
        // An image without a UID is named by its reference instead, for example "IM#-1000000" for
        // the first temporary one.
        identifier = "IM#";
        identifier += static_cast<int32_t>(image.get_image_object_ref());
    }
    if (!services.database) return 0;
    qeb_event_class events(services.database);
    int status = events.record_stat(services.current_user.c_str(), "AUDIT", event, 0, 0, "", "IMAGE",
                                    static_cast<int32_t>(image.get_image_object_ref()), identifier.c_str(), "", "", 0,
                                    0, 0, description);
    if (status != 0)
        norva_log_error() << name << ": failed to log event, code is " << status << ", ignoring" << norva_log_eol;
    return 0;
}

int image_tree_class::audit_geometry_event(const char* event) {
    static const char name[] = "image_tree_class::audit_geometry_event";
    // This is only a message. The event is still recorded, and a code out of range is described
    // with the text for no rotation.
    if (rotation < 1 || rotation > 7) norva_log_info() << name << ": No rotation " << norva_log_eol;
    return study_audit_image_event(name, *this, event, study_geometry_text(rotation));
}

int image_tree_class::audit_smooth_rotation_event(const char* event) {
    static const char name[] = "image_tree_class::audit_smooth_rotation_event";
    // An angle equal to the stored one is not audited. The small tolerance takes the place of an
    // exact comparison of the two values.
    if (std::fabs(static_cast<double>(smooth_angle) - stored_smooth_angle) <= 1e-10) return 0;
    char text[64];
    // The %g format drops trailing zeros, so 12.5 reads "12.5" and 30 reads "30".
    std::snprintf(text, sizeof text, "%g", static_cast<double>(smooth_angle));
    norva_string_class description("The current smooth roatation degree is ");
    description += text;
    return study_audit_image_event(name, *this, event, description.c_str());
}

int get_image_parent(const norva_ref_ptr<displayable_image_class>& node, norva_ref_ptr<image_tree_class>& out) {
    return get_typed_parent<image_tree_class>("get_image_parent", base_tree_ref(node), out);
}
