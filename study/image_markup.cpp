// An image's markup, user calibration and implants in its object document,
// and its list of presentation states.
#include <cstdlib>
#include <cstring>

#include "archive/qdz_attribute.h"
#include "base/norva_log.h"
#include "markup/captions/caption_angle.h"
#include "markup/captions/caption_arrows.h"
#include "markup/captions/caption_caliper.h"
#include "markup/captions/caption_ellipse.h"
#include "markup/captions/caption_freeform.h"
#include "markup/captions/caption_ortho_caliper.h"
#include "markup/captions/caption_profile.h"
#include "markup/captions/caption_rectangle.h"
#include "markup/captions/caption_spline.h"
#include "markup/captions/caption_text.h"
#include "study/image_undo.h"
#include "study/study_tree.h"
#include "study/tree_document_handler.h"

namespace {
namespace wk = qdz_well_known;

// The filter study_copy_caption_item applies: a caption of a type not listed here yields a null
// copy. Each type listed also has its case in study_caption_items_equal, so a new kind needs an
// entry in both, or it can be copied but not compared.
bool kept_kind(int kind) {
    switch (kind) {
    case CAPTION_TYPE_TEXT:
    case CAPTION_TYPE_CALIPER:
    case CAPTION_TYPE_ANGLE:
    case CAPTION_TYPE_ELLIPSE:
    case CAPTION_TYPE_ARROW:
    case CAPTION_TYPE_RECTANGLE:
    case CAPTION_TYPE_FREEFORM:
    case CAPTION_TYPE_LINE_ARROW:
    case CAPTION_TYPE_PROFILE:
    case CAPTION_TYPE_ORTHO_CALIPER:
        return true;
    default:
        return false;
    }
}

// A three-way result: 1 for equal, 0 for different, -1 when either caption is not a T. Callers
// have to test for below 0 before reading the result as true or false, since -1 would pass for
// equal.
template <class T>
int equal_as(const base_caption_item_class& a, const base_caption_item_class& b) {
    const T* x = dynamic_cast<const T*>(&a);
    const T* y = dynamic_cast<const T*>(&b);
    if (!x || !y) return -1;
    return *x == *y ? 1 : 0;
}

// The document of the image's shared information, an empty one attached
// when there is none.
norva_ref_ptr<dare_object_document_class> document_of(shared_info_class& info) {
    // Nothing is read from the database here, unlike in setup_image_with_object_document_info,
    // which fills a new document straight after attaching it.
    norva_ref_ptr<dare_object_document_class> document;
    if (info.get_object_document(document) != 0) {
        document = new dare_object_document_class;
        info.set_object_document(document);
    }
    return document;
}
}  // namespace

// The result may be null, and callers rely on that: reset_markup_list leaves such a caption out,
// and replace_markup_caption_item_for_undo deletes nothing without a copy.
norva_ref_ptr<base_caption_item_class> study_copy_caption_item(const base_caption_item_class& item) {
    if (!kept_kind(item.get_caption_type())) return norva_ref_ptr<base_caption_item_class>();
    return norva_ref_ptr<base_caption_item_class>(item.clone());
}

// Only a's type picks the class to compare as; b is checked by the cast in equal_as. The result is
// -1 for a type without a case and for a b of an unrelated class.
int study_caption_items_equal(const base_caption_item_class& a, const base_caption_item_class& b) {
    switch (a.get_caption_type()) {
    case CAPTION_TYPE_TEXT:
        return equal_as<caption_text_class>(a, b);
    case CAPTION_TYPE_CALIPER:
        return equal_as<caption_caliper_class>(a, b);
    case CAPTION_TYPE_ANGLE:
        return equal_as<caption_angle_class>(a, b);
    case CAPTION_TYPE_ARROW:
        return equal_as<caption_arrow_class>(a, b);
    case CAPTION_TYPE_LINE_ARROW:
        return equal_as<caption_line_arrow_class>(a, b);
    case CAPTION_TYPE_ORTHO_CALIPER:
        return equal_as<caption_ortho_caliper_class>(a, b);
    case CAPTION_TYPE_ELLIPSE:
        return equal_as<caption_ellipse_class>(a, b);
    case CAPTION_TYPE_RECTANGLE:
        return equal_as<caption_rectangle_class>(a, b);
    case CAPTION_TYPE_FREEFORM:
        return equal_as<caption_freeform_class>(a, b);
    case CAPTION_TYPE_PROFILE:
        return equal_as<caption_profile_class>(a, b);
    default:
        return -1;
    }
}

// Loads the stored markup of an image whose has_markup attribute is "T"; for other images it
// returns 0 and leaves both lists as they are. The result is -1 without shared info or when the
// database read fails, and markup_list is then not assigned.
int image_tree_class::setup_image_with_object_document_info(norva_database_class* db) {
    static const char name[] = "image_tree_class::setup_image_with_object_document_info";
    if (norva_string_class(get_string_attribute(wk::object.has_markup)) != "T") return 0;
    stored_markup_list = new caption_class;
    if (!shared_info) {
        norva_log_error() << name << ": shared info was not available when it was needed" << norva_log_eol;
        return -1;
    }
    norva_ref_ptr<dare_object_document_class> document;
    // A document already attached is used as it stands. Only a newly made one is read from the
    // database, by the image's object reference.
    if (shared_info->get_object_document(document) != 0) {
        document = new dare_object_document_class;
        shared_info->set_object_document(document);
        if (document->read_from_database(db, static_cast<int32_t>(get_image_object_ref())) != 0) {
            norva_log_error() << name << ": failure reading object document from database" << norva_log_eol;
            return -1;
        }
    }
    qdz_dicom_tree_document_handler_class(document).load_image_from_document(*this, db);
    // Loading may find no captions at all. The empty list is dropped, so that an image without
    // markup has a null list, which the other methods take as empty.
    if (stored_markup_list && stored_markup_list->get_number_of_captions() == 0) stored_markup_list.release();
    markup_list = stored_markup_list;
    return 0;
}

// Compares the two lists place by place: 1 for changed, 0 for the same, -1 when a caption cannot
// be read. Order counts: a text and a caliper stored in that order but now held as caliper, text
// differ at index 0 and give 1.
int image_tree_class::check_if_caption_list_changed() {
    static const char name[] = "image_tree_class::check_if_caption_list_changed";
    // With a list missing, the other one decides. A null list and an empty one count as the same,
    // so only captions in the remaining list make a change; with both null the result is 0.
    if (!markup_list || !stored_markup_list) {
        const norva_ref_ptr<caption_class>& only = markup_list ? markup_list : stored_markup_list;
        return (only && only->get_number_of_captions() > 0) ? 1 : 0;
    }
    if (markup_list->get_number_of_captions() != stored_markup_list->get_number_of_captions()) return 1;
    for (int32_t i = 0; i < markup_list->get_number_of_captions(); ++i) {
        norva_ref_ptr<base_caption_item_class> current, stored;
        if (markup_list->get_caption(i, current) != 0 || stored_markup_list->get_caption(i, stored) != 0 ||
            !current || !stored) {
            norva_log_error() << name << ": could not get caption " << i << norva_log_eol;
            return -1;
        }
        // The types have to agree before the contents are compared, because
        // study_caption_items_equal picks its class from the first caption alone.
        if (current->get_caption_type() != stored->get_caption_type()) return 1;
        const int equal = study_caption_items_equal(*current, *stored);
        // Captions that cannot be compared count as changed, not as an error, so a possible
        // difference is not passed over.
        if (equal < 0) {
            norva_log_error() << name << ": unknown caption class" << norva_log_eol;
            return 1;
        }
        if (!equal) return 1;
    }
    return 0;
}

// Edits one place of the markup list and records the step. Mode 0 with an item replaces the
// caption at index, and without an item deletes it. Mode 1 with an item inserts it and leaves the
// old caption in the list; mode 1 without an item deletes. The result is -1 without a list or when
// a list operation fails.
int image_tree_class::replace_markup_caption_item_for_undo(int32_t index, norva_ref_ptr<base_caption_item_class> item,
                                                           int32_t mode) {
    static const char name[] = "image_tree_class::replace_markup_caption_item_for_undo";
    if (!markup_list) {
        norva_log_error() << name << ": markup caption list is NULL" << norva_log_eol;
        return -1;
    }
    const bool is_delete = mode == 1 && !item;
    norva_ref_ptr<base_caption_item_class> old_item, copy;
    // The range is tested first because an index equal to the count is valid for an insert: there
    // is no old caption then, and old_item stays null.
    if (index >= 0 && index < markup_list->get_number_of_captions() && markup_list->get_caption(index, old_item) != 0)
        norva_log_debug() << name << ": could not get caption " << index << norva_log_eol;
    // A plain insert (mode 1 with an item) displaces nothing, so it needs no copy. In the other
    // cases the old contents are copied before the deletion below takes them out of the list.
    if (old_item && (mode != 1 || is_delete)) copy = study_copy_caption_item(*old_item);
    // Recorded before the list is touched. The last constructor argument is 1 when an item goes in
    // and 0 when one is only taken out, the same flag store_caption_item_for_undo derives from its
    // change argument.
    if (undo_recording) study_record_undo_entry(new caption_undo_entry(*this, index, copy, item ? 1 : 0), 0);
    if (copy && (mode == 0 || is_delete) && markup_list->delete_caption(index) != 0) {
        norva_log_error() << name << ": could not delete caption " << index << norva_log_eol;
        return -1;
    }
    // The new item goes in at the index the old one has just left, so the captions behind it keep
    // their places in a replacement. Only a negative result is a failure.
    if (item && markup_list->add_a_caption(item, index) < 0) {
        norva_log_error() << name << ": could not add a caption " << index << norva_log_eol;
        return -1;
    }
    // Worked out afresh, not simply set, so an edit that makes the list equal to the stored one
    // again clears the flag.
    markup_changed = check_if_caption_list_changed() == 1 ? 1 : 0;
    return 0;
}

// Only records; the caller changes the list itself. With recording off or no undo service it
// returns 0, so callers need not ask first.
int image_tree_class::store_caption_item_for_undo(image_tree_class& image, int32_t index,
                                                  const norva_ref_ptr<base_caption_item_class>& item, int own_action,
                                                  int32_t change) {
    if (!image.undo_recording || !study_get_services().undo) return 0;
    // Change 1: the item was removed from the index; 0: it was put there.
    norva_ref_ptr<base_caption_item_class> copy;
    // Only a removed caption needs its contents kept. For one put there the entry carries a null
    // copy and the flag 1, just as for a plain insert in replace_markup_caption_item_for_undo.
    if (item && change == 1) copy = study_copy_caption_item(*item);
    study_record_undo_entry(new caption_undo_entry(image, index, copy, change == 1 ? 0 : 1), own_action == 1 ? 0 : 1);
    return 0;
}

// Records an undo entry and does not touch the markup list. Unlike store_caption_item_for_undo it
// copies captions of whatever kind, without the kept_kind filter. A nonzero insert gives the entry
// the flag 0, which that method gives a removed caption.
int replace_markup_list(image_tree_class& image, int32_t index, const norva_ref_ptr<base_caption_item_class>& caption,
                        int new_action, int insert) {
    static const char name[] = "replace_markup_list";
    if (index < 0) {
        norva_log_error() << name << ": no caption index " << index << norva_log_eol;
        return -1;
    }
    if (!image.get_undo_recording() || !study_get_services().undo) return 0;
    norva_ref_ptr<base_caption_item_class> copy;
    // The spline test has to come first: a spline would also fit the general branch and get the
    // plain clone(). A null caption fails both tests, and the entry is then recorded with a null
    // copy.
    if (const caption_spline_class* spline = dynamic_cast<const caption_spline_class*>(caption.get()))
        copy = spline->clone_with_own_curve();
    else if (caption)
        copy = caption->clone();
    study_record_undo_entry(new caption_undo_entry(image, index, copy, insert ? 0 : 1), new_action == 1 ? 0 : 1);
    return 0;
}

// Empties the list while recording each removal, then adds copies of what stored_markup_list holds
// at that point, recording each addition. Rectangles that stand for the collimation go to
// set_collimation instead of the list. A result of -1 leaves the work partly done, with
// markup_changed as it was.
int image_tree_class::reset_markup_list() {
    static const char name[] = "image_tree_class::reset_markup_list";
    if (markup_list) {
        // Runs from the end so that the recorded indexes stay usable. Three captions are recorded
        // as 2, 1, 0; taken back in reverse order they go in at 0, 1, 2, and each index exists
        // when its turn comes.
        for (int32_t i = markup_list->get_number_of_captions() - 1; i >= 0; --i) {
            norva_ref_ptr<base_caption_item_class> item;
            if (markup_list->get_caption(i, item) != 0) {
                norva_log_error() << name << ": could not get caption " << i << norva_log_eol;
                return -1;
            }
            store_caption_item_for_undo(*this, i, item, 1, 1);
        }
        markup_list->clear();
    }
    bool collimation_found = false;
    const int32_t stored_count = stored_markup_list ? stored_markup_list->get_number_of_captions() : 0;
    for (int32_t i = 0; i < stored_count; ++i) {
        norva_ref_ptr<base_caption_item_class> item;
        // Stored captions that cannot be read, are null or are of a kind not kept are left out,
        // and the reset goes on. In the removal loop above, a caption that cannot be read ends the
        // reset.
        if (stored_markup_list->get_caption(i, item) != 0 || !item) continue;
        norva_ref_ptr<base_caption_item_class> copy = study_copy_caption_item(*item);
        if (!copy) continue;
        const caption_rectangle_class* rectangle = dynamic_cast<const caption_rectangle_class*>(copy.get());
        // A rectangle without region lines is the image's collimation.
        if (rectangle && rectangle->get_show_region_lines() == 0) {
            // Zeros to start with, so that a corner or angle the getters leave unset counts as
            // zero in the mode below.
            float corners[2][2] = {{0, 0}, {0, 0}};
            float rotation_angle = 0.0f;
            for (int32_t k = 0; k < 2; ++k) rectangle->get_point(k, corners[k][0], corners[k][1]);
            rectangle->get_rotation(rotation_angle);
            const int32_t x1 = caption_trunc(corners[0][0]), y1 = caption_trunc(corners[0][1]);
            const int32_t x2 = caption_trunc(corners[1][0]), y2 = caption_trunc(corners[1][1]);
            // Mode 1 needs at least one nonzero value. Corners 10,20 and 200,180 give 1; a
            // rectangle with zero corners and angle 0 gives 0, as in the restore from
            // stored_collimation below.
            const int32_t mode = (x1 || y1 || x2 || y2 || rotation_angle != 0.0f) ? 1 : 0;
            if (set_collimation(x1, y1, x2, y2, rotation_angle, mode, 0) != 0) {
                norva_log_error() << name << ": could not set collimation coordinates" << norva_log_eol;
                return -1;
            }
            collimation_found = true;
            // The rectangle has been used up as collimation, so it is neither added to markup_list
            // nor recorded as a caption.
            continue;
        }
        // Made only when a caption needs it, so an image with nothing to restore keeps its null
        // list.
        if (!markup_list) markup_list = new caption_class;
        if (markup_list->add_a_caption(copy, markup_list->get_number_of_captions()) < 0) {
            norva_log_error() << name << ": could not add a caption " << i << norva_log_eol;
            return -1;
        }
        // The count has already grown by the addition, so the new caption sits at count - 1: added
        // to a list of two it is at index 2, and 3 - 1 gives 2.
        store_caption_item_for_undo(*this, markup_list->get_number_of_captions() - 1, copy, 1, 0);
    }
    // Loading takes the collimation rectangle out of the stored markup into
    // the stored collimation, which the reset then restores (none: cleared).
    if (!collimation_found) {
        int32_t x1, y1, x2, y2;
        float angle;
        get_collimation(x1, y1, x2, y2, angle);
        const int32_t* s = stored_collimation;
        // When nothing differs, set_collimation is not called and collimation_changed keeps its
        // value.
        if (x1 != s[0] || y1 != s[1] || x2 != s[2] || y2 != s[3] || angle != stored_collimation_angle) {
            // Four zero coordinates with angle 0 mean that no collimation was stored, and mode 0
            // is passed; one nonzero value is enough for mode 1.
            const bool any = s[0] || s[1] || s[2] || s[3] || stored_collimation_angle != 0.0f;
            set_collimation(s[0], s[1], s[2], s[3], stored_collimation_angle, any ? 1 : 0, 1);
            // Comes after set_collimation because the values now in force are the stored ones, so
            // there is nothing left to save.
            collimation_changed = 0;
        }
    }
    markup_changed = 0;
    return 0;
}

// Stops with 1 at the first caption that still needs its calculation. A caption that cannot be
// read is logged and passed over, so it does not hide a later one; without a list the result is 0.
int image_tree_class::contains_uncalculated_markup() {
    static const char name[] = "image_tree_class::contains_uncalculated_markup";
    if (!markup_list) return 0;
    for (int32_t i = 0; i < markup_list->get_number_of_captions(); ++i) {
        norva_ref_ptr<base_caption_item_class> item;
        if (markup_list->get_caption(i, item) != 0 || !item) {
            norva_log_error() << name << ": unable to get markup caption item" << norva_log_eol;
            continue;
        }
        if (item->get_needs_calculation()) return 1;
    }
    return 0;
}

void image_tree_class::set_user_calibration(const norva_ref_ptr<image_user_calibration_class>& r) {
    user_calibration = r;
    // Marks the calibration as loaded too; otherwise the next get_user_calibration would read the
    // document and could replace the value just set.
    user_calibration_loaded = 1;
    user_calibration_changed = 1;
}

// Returns 1 with the calibration in out, or 0 with out untouched, so here 0 means there is none.
int image_tree_class::get_user_calibration(const char* user, norva_ref_ptr<image_user_calibration_class>& out) {
    if (user_calibration_loaded == 0) {
        // Set before the read, so the document is asked once at most, even when that read finds
        // nothing.
        user_calibration_loaded = 1;
        if (shared_info) {
            norva_ref_ptr<image_user_calibration_class> read;
            if (qdz_dicom_tree_document_handler_class(document_of(*shared_info))
                    .get_image_user_calibration(*this, user, read) == 0)
                user_calibration = read;
        }
    }
    // A negative pixel count in either direction marks a calibration that does not count: -1 gives
    // 0, while a count of 0 still passes.
    if (!user_calibration || user_calibration->calib_x_pixels < 0 || user_calibration->calib_y_pixels < 0) return 0;
    out = user_calibration;
    return 1;
}

// Checks the user's rights before the handler writes anything. A refusal returns -1 and leaves
// markup_changed set.
int image_tree_class::save_markup_to_document() {
    static const char name[] = "image_tree_class::save_markup_to_document";
    if (!shared_info) return -1;
    qdz_dicom_tree_document_handler_class handler(document_of(*shared_info));
    const study_services& services = study_get_services();
    // Points into the services' own string, so it holds only as long as current_user is not
    // changed.
    const char* user = services.current_user.c_str();
    // Rights matter only when other users' markup is affected. Without a rights service the change
    // is refused, as it is for every answer but 1.
    if (handler.others_markup_changed(*this, user) &&
        !(services.rights && services.rights->may_change_others_markup(*this) == 1)) {
        // The change stays pending: a user who may make it can save it later.
        norva_log_error() << name << ": user \"" << user << "\" may not change or delete other users' markup of object_ref "
                          << get_image_object_ref() << ": nothing saved" << norva_log_eol;
        return -1;
    }
    const int status = handler.save_markup_to_document(*this);
    markup_changed = 0;
    return status;
}

// An image with shared info but no document gets an empty one from document_of first, so only
// missing shared info is refused here; otherwise the handler's status is returned.
int image_tree_class::save_implants_to_document() {
    if (!shared_info) return -1;
    const int status = qdz_dicom_tree_document_handler_class(document_of(*shared_info)).save_ortho_to_document(*this);
    implant_changed = 0;
    return status;
}

int image_tree_class::save_user_calibration_to_document(const char* user) {
    if (!shared_info) return -1;
    const int status =
        qdz_dicom_tree_document_handler_class(document_of(*shared_info)).save_user_calibration_to_document(*this, user);
    user_calibration_changed = 0;
    return status;
}

// Fills gspss_list and makes the newest state current. The image must already hang in a series and
// that series in a study, since the study does the lookup; without either the result is -1.
int image_tree_class::initialize_gspss_list() {
    static const char name[] = "image_tree_class::initialize_gspss_list";
    base_tree_class* series = parent();
    if (!series) {
        norva_log_error() << name << ":couldn't get the parent series- cloning image failed " << norva_log_eol;
        return -1;
    }
    study_tree_class* study = dynamic_cast<study_tree_class*>(series->parent());
    if (!study) {
        norva_log_error() << name << ":couldn't get the parent study- cloning image failed " << norva_log_eol;
        return -1;
    }
    // Turns a frame number counted from 0 into one counted from 1: 4 becomes 5, while 0 and
    // negative values become 1.
    const int32_t frame = frame_number > 0 ? frame_number + 1 : 1;
    if (study->get_gspss_list_for_image_uid(gspss_list, get_image_sop_instance_uid(), frame) != 0) {
        norva_log_debug() << name << " : failed to get a list of gspss objects, asumming none exist" << norva_log_eol;
        // Not an error, but gspss_list_ready is not set either: the next get_current_gspss asks
        // the study again, and set_current_gspss keeps refusing until a lookup succeeds.
        return 0;
    }
    long best_date = 0, best_time = 0;
    for (const norva_ref_ptr<gspss_class>& state : gspss_list) {
        if (!state) continue;
        norva_string_class date_text, time_text;
        state->get_creation_date(date_text);
        state->get_creation_time(time_text);
        // Base 10 keeps a leading zero from being read as octal, so the time 093000 becomes 93000.
        // Reading stops at the first character that is no digit, and text without digits gives 0.
        const long date = std::strtol(date_text.c_str(), nullptr, 10);
        const long time = std::strtol(time_text.c_str(), nullptr, 10);
        // The later date wins, and the time decides only between equal dates. On a full tie the
        // earlier entry in the list stays. A state whose date and time both read as 0 does not
        // beat the starting zeros and is not chosen.
        if (date > best_date || (date == best_date && time > best_time)) {
            current_gspss = state;
            best_date = date;
            best_time = time;
        }
    }
    gspss_list_ready = 1;
    return 0;
}

// Looks the list up on first use. A result of 0 does not promise a state: out is null when the
// image has none.
int image_tree_class::get_current_gspss(norva_ref_ptr<gspss_class>& out) {
    static const char name[] = "image_tree_class::get_current_gspss";
    if (gspss_list_ready == 0 && initialize_gspss_list() != 0) {
        norva_log_error() << name << " : failed to initialize gspss object list for image" << norva_log_eol;
        out.release();
        return -1;
    }
    out = current_gspss;
    return 0;
}

int image_tree_class::set_current_gspss(const norva_ref_ptr<gspss_class>& state) {
    static const char name[] = "image_tree_class::set_current_gspss";
    // The list has to be loaded first; otherwise the lookup in a later get_current_gspss could
    // replace the state chosen here. The state is not checked against gspss_list, and null is
    // accepted.
    if (gspss_list_ready != 1) {
        norva_log_error() << name << ", must initialize gspss list before setting, try getting first"
                          << norva_log_eol;
        return -1;
    }
    current_gspss = state;
    return 0;
}

int image_tree_class::copy_gspss_list(std::vector<norva_ref_ptr<gspss_class>>& out) const {
    // Appends, so what out already holds stays in front. This does not start the lookup;
    // get_current_gspss does that.
    out.insert(out.end(), gspss_list.begin(), gspss_list.end());
    return 0;
}

// Hands out the entries first in, first out, and each one leaves the list with the call. On an
// empty list the result is -1 and out is untouched.
int image_tree_class::pop_data_list(norva_ref_ptr<dicom_base_data_class>& out) {
    if (data_list.empty()) return -1;
    out = data_list.front();
    data_list.erase(data_list.begin());
    return 0;
}
