// Deleting a cell's image or series, and reordering the images of a series.
// A delete first moves the cache files aside and checks every row it needs,
// so a failure before the archive's first change leaves study, rows and
// files as they were; the archive then hides the copies, its location rows
// go and its sweep removes the object rows.
#include "shell/seam/display_station.h"
#include "shell/seam/shell_messages.h"
#include "shell/seam/write_rights.h"
#include "display/controller/mouse_tracker_base.h"
#include "display/controller/image_controller.h"

#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "archive/dare_series.h"
#include "archive/qdz_attribute.h"
#include "base/norva_log.h"
#include "base/odbc_stmt.h"
#include "platform/qeb_parameters.h"
#include "port/core/paths.h"
#include "study/image_undo.h"

namespace {
namespace wk = qdz_well_known;

// The kind of change reorder_series sends as the second word of update_save_state_message, after
// the study's reference. An order change of study 12 goes out as {12, 50}.
enum { CHANGE_KIND_IMAGE_ORDER = 50 };

// The files of an object on the station's cache volumes.
int cache_files(norva_database_class* db, int32_t ae_ref, int32_t object_ref, std::vector<std::string>& out) {
    static const char name[] = "image_edits::cache_files";
    odbc_stmt_class stmt(db->get_dbc());
    qeb_parameters bound(db, stmt);
    // The location row gives the file's number and the cache volume row its directory, joined
    // through the volume both share. The two markers stand for the object and then the station,
    // and the numbers below must be bound in that same order.
    norva_string_class text =
        "select voz_cache_volume.dir_name, voz_location.ordinal from voz_location, voz_volume, voz_cache_volume "
        "where voz_location.volume_ref = voz_volume.volume_ref and voz_volume.volume_ref = "
        "voz_cache_volume.volume_ref and voz_location.object_ref = ";
    bound.marker(text);
    bound.marker(text, " and voz_volume.ae_ref = ");
    bound.prepare(text);
    bound.number(object_ref);
    bound.number(ae_ref);
    norva_string_class dir;
    int32_t ordinal = 0;
    // The results of the marker, prepare and number calls are not tested one by one:
    // bound.failed() is asked here, before the statement is executed. The columns are bound to dir
    // and ordinal, which each fetch then fills anew.
    if (bound.failed() || stmt.execute_prepared() != 0 || stmt.bind(1, dir) != 0 || stmt.bind(2, &ordinal) != 0) {
        norva_log_error() << name << ": could not select the files of object_ref " << object_ref << norva_log_eol;
        stmt.close();
        return -1;
    }
    int rc;
    while ((rc = stmt.fetch()) == 0) {
        // A directory gets a slash unless it already ends in one of either kind, and the file's
        // name is the ordinal as eight lower-case hex digits. Directory "/cache/a" with ordinal 26
        // gives "/cache/a/0000001a", which map_path then turns into the path kept.
        std::string path = dir.text();
        if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
        // The ordinal has 32 bits, so eight digits and the closing null fit.
        char hex[16];
        std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(ordinal));
        // The list is added to and never cleared here, which lets delete_selected_images gather
        // the files of several objects in one list.
        out.push_back(port::map_path((path + hex).c_str()));
    }
    // The fetch loop ends on an error as well as at the last row, and only SQL_NO_DATA means that
    // the list is complete. The statement is closed first in both cases. After a failure the list
    // can hold part of the files, so the caller must not use it.
    if (stmt.close() != 0 || rc != SQL_NO_DATA) {
        norva_log_error() << name << ": could not read the files of object_ref " << object_ref << norva_log_eol;
        return -1;
    }
    return 0;
}

// The files moved aside until the rows are gone, then removed; put back
// when the delete fails.
class staged_files {
public:
    // Removes what is still listed as moved. On success that happens when the object leaves scope,
    // after the rows are gone; after put_back the list is empty and nothing is removed. A way out
    // that must keep the files therefore has to call put_back first.
    ~staged_files() {
        for (const std::string& path : moved_) ::unlink((path + k_suffix).c_str());
    }
    // All or nothing: when one file cannot be renamed, those already renamed get their names back
    // before -1 is returned.
    int move_aside(const std::vector<std::string>& paths) {
        for (const std::string& path : paths) {
            // A location row whose file is not on the disk is no failure. A path listed twice is
            // also skipped here the second time, since its file has already been renamed.
            if (::access(path.c_str(), F_OK) != 0) continue;
            if (std::rename(path.c_str(), (path + k_suffix).c_str()) != 0) {
                norva_log_error() << "image_edits::move_aside: could not move \"" << path << "\" aside"
                                  << norva_log_eol;
                put_back();
                return -1;
            }
            // Listed only after its rename worked, so put_back and the destructor deal only with
            // files that were really moved.
            moved_.push_back(path);
        }
        return 0;
    }
    // A file that cannot be renamed back is logged and the others are still tried. The list is
    // emptied in any case, which keeps the destructor from removing anything afterwards.
    void put_back() {
        for (const std::string& path : moved_)
            if (std::rename((path + k_suffix).c_str(), path.c_str()) != 0)
                norva_log_error() << "image_edits::put_back: could not put \"" << path << "\" back" << norva_log_eol;
        moved_.clear();
    }

private:
    // The suffix keeps the file in its own directory, so the move is a plain rename: "0000001a"
    // becomes "0000001a.deleting".
    static constexpr const char* k_suffix = ".deleting";
    std::vector<std::string> moved_;
};

// Runs one change with one or two numbers as bound parameters. The text in before ends where the
// first number belongs; between, when not null, leads to the second. With a null between, second
// is ignored, and the callers pass 0 for it.
int run_bound(const char* name, norva_database_class* db, const char* before, int32_t first, const char* between,
              int32_t second) {
    odbc_stmt_class stmt(db->get_dbc());
    qeb_parameters bound(db, stmt);
    norva_string_class text = before;
    bound.marker(text);
    if (between) bound.marker(text, between);
    bound.prepare(text);
    bound.number(first);
    if (between) bound.number(second);
    if (qeb_run_change(stmt, bound) != 0) {
        norva_log_error() << name << ": could not run \"" << before << "\"" << norva_log_eol;
        return -1;
    }
    return 0;
}

// The object's copies hidden (audited and signalled), their rows deleted,
// then the object's rows swept.
int delete_object_rows(norva_database_class* db, const char* user, int32_t object_ref) {
    static const char name[] = "image_edits::delete_object_rows";
    dare_object_class object(db);
    // The three steps run in this order and stop at the first that fails, so the sweep runs only
    // once the location rows are deleted.
    if (object.delete_object(user, object_ref) != 0 ||
        run_bound(name, db, "delete from voz_location where object_ref = ", object_ref, nullptr, 0) != 0 ||
        object.sweep(object_ref, 0) != 0) {
        norva_log_error() << name << ": could not delete object_ref " << object_ref << norva_log_eol;
        return -1;
    }
    return 0;
}

}  // namespace

namespace {

class write_study_rights : public study_rights {
public:
    // Climbs from the image to its study so that the right is checked for that study. When a
    // parent cannot be found the check is still made, with a null view, and its answer is
    // returned.
    int may_change_others_markup(image_tree_class& image) override {
        static const char name[] = "image_tree_class::save_markup_to_document";
        static const char what[] = "change or delete other users' markup";
        series_tree_ref series;
        study_tree_ref study;
        if (get_series_parent(image_tree_ref(&image), series) != 0 || get_study_parent(series, study) != 0 || !study)
            return check_write_right(name, WRITE_RIGHT_OTHERS_MARKUP, nullptr, what);
        study_access_view_class view(*study);
        return check_write_right(name, WRITE_RIGHT_OTHERS_MARKUP, &view, what);
    }
};

}  // namespace

study_rights& controller_study_rights() {
    // Made at the first call and shared by all callers, so the reference stays good after the call
    // returns.
    static write_study_rights rights;
    return rights;
}

// Deletes the cell's image when what is 0 and its whole series when what is 1. Everything up to
// move_aside only reads or checks. After the row deletes nothing is rolled back: later failures
// are logged, and the return value is that of the redisplay.
int image_controller_class::delete_selected_images(const widget_image_ref& cell, int32_t what) {
    static const char name[] = "image_controller_class::delete_selected_images";
    widget_series_ref series_widget;
    widget_study_ref study_widget;
    image_tree_ref image;
    series_tree_ref series;
    study_tree_ref study;
    if (what != 0 && what != 1) {
        norva_log_error() << name << ": unknown delete " << what << norva_log_eol;
        return -1;
    }
    if (!cell || gather_ancestors(cell, series_widget, study_widget, image, series, study) != 0 || !image ||
        !series || !study) {
        norva_log_error() << name << ": could not get the cell's image, series and study" << norva_log_eol;
        return -1;
    }
    study_access_view_class view(*study);
    // Only an answer of 1 lets the delete go on; a refusal and a failed check both end here.
    if (check_write_right(name, WRITE_RIGHT_DELETE_IMAGES, &view,
                          what == 0 ? "delete an image" : "delete a series") != 1)
        return -1;
    // Deleting the last image would leave a series with no images, so the caller has to ask for
    // the series instead.
    if (what == 0 && series->get_number_of_children() < 2) {
        norva_log_error() << name << ": the only image of its series is deleted with the series" << norva_log_eol;
        return -1;
    }
    norva_database_class* db = get_controller_companions().database;
    if (!db) {
        norva_log_error() << name << ": no database" << norva_log_eol;
        return -1;
    }
    // The images are collected before anything is removed, so the loops below do not walk a list
    // of children that is changing.
    std::vector<image_tree_ref> doomed;
    if (what == 0) {
        doomed.push_back(image);
    } else {
        for (int32_t i = 0; i < series->get_number_of_children(); ++i)
            if (auto* each = dynamic_cast<image_tree_class*>(series->child_at(i))) doomed.push_back(each);
    }
    std::vector<std::string> files;
    for (const image_tree_ref& each : doomed) {
        dare_object_object_class row;
        const int32_t ref = static_cast<int32_t>(each->get_image_object_ref());
        // Each object's row must load and its files must be listed before the first file is moved.
        // If the third of five images fails here, nothing has been changed for the first two.
        if (row.load_object(db, ref) != 0 || cache_files(db, get_controller_companions().ae_ref, ref, files) != 0) {
            norva_log_error() << name << ": object_ref " << ref << " cannot be deleted" << norva_log_eol;
            return -1;
        }
    }
    // Declared before the row deletes and alive until the method returns, which is when its
    // destructor removes the moved files.
    staged_files staged;
    if (staged.move_aside(files) != 0) return -1;

    // Both references are read while the series is still in the tree; the statements after the row
    // deletes need them.
    const int32_t series_ref = static_cast<int32_t>(series->get_series_ref());
    const int32_t study_ref = static_cast<int32_t>(study->get_study_ref());
    for (const image_tree_ref& each : doomed) {
        if (delete_object_rows(db, m_user_id.text(), static_cast<int32_t>(each->get_image_object_ref())) != 0) {
            // The archive's changes so far are its own; the files stay.
            staged.put_back();
            return -1;
        }
    }
    // reorder_series records undo entries built from a series, and the series or one of its images
    // is about to leave the tree, so the history cannot be kept.
    if (study_undo_service* undo = study_get_services().undo) undo->clear_history();
    if (what == 0) {
        if (series->remove_image(image) != 0) norva_log_error() << name << ": could not remove image" << norva_log_eol;
    } else {
        if (run_bound(name, db, "delete from dare_series where series_ref = ", series_ref, nullptr, 0) != 0)
            norva_log_error() << name << ": the series row stays" << norva_log_eol;
        // The study may name the deleted series as its summary series. The update also asks for
        // that series in its condition, so it leaves alone a row that by now names another one.
        // The study in memory is set to 0 as well.
        if (study->get_study_summary_series_ref() == series_ref) {
            if (run_bound(name, db, "update dare_study set summary_series_ref = 0 where study_ref = ", study_ref,
                          " and summary_series_ref = ", series_ref) != 0)
                norva_log_error() << name << ": the summary series stays on the study" << norva_log_eol;
            study->set_attribute(wk::study.summary_series_ref, 0L);
        }
        if (study->remove_series(series) != 0) norva_log_error() << name << ": could not remove series" << norva_log_eol;
    }
    clear_uid_cache();
    return redisplay_all_screens(name);
}

namespace {

// The series both images belong to; null (a line) when they are not one
// series' two images.
series_tree_ref common_series(const char* name, const image_tree_ref& a, const image_tree_ref& b) {
    // The same image given twice is refused too, since there would be nothing to move.
    if (!a || !b || a == b) {
        norva_log_error() << name << ": two images are needed" << norva_log_eol;
        return series_tree_ref();
    }
    // The cast gives null for a missing parent or one that is not a series, so the comparison with
    // the second image's parent is made only for a real series.
    auto* series = dynamic_cast<series_tree_class*>(a->parent());
    if (!series || series != b->parent()) {
        norva_log_error() << name << ": the images are not of one series" << norva_log_eol;
        return series_tree_ref();
    }
    return series_tree_ref(series);
}

}  // namespace

// The shared path of swap_images and insert_image: find the common series, move, record the undo
// entry, announce the change and redraw. The move is passed in and is called before this method
// returns.
int image_controller_class::reorder_series(const char* name, const image_tree_ref& image,
                                           const image_tree_ref& other,
                                           const std::function<int(series_tree_class&)>& move) {
    series_tree_ref series = common_series(name, image, other);
    if (!series) return -1;
    // Built before the move, while the series still has its old order. It is recorded only once
    // the move has worked, so a failed move leaves no entry in the history.
    study_undo_entry_ref entry(new series_order_undo_entry(*series));
    if (move(*series) != 0) {
        norva_log_error() << name << ": could not move the images" << norva_log_eol;
        return -1;
    }
    study_record_undo_entry(entry, 0);
    // Stays 0 if the call does not set it, and the message is then sent with 0 as the study.
    long study_ref = 0;
    get_study_ref_from_image(image, study_ref);
    send_words(update_save_state_message, {static_cast<int32_t>(study_ref), CHANGE_KIND_IMAGE_ORDER});
    return redisplay_all_screens(name);
}

// The lambda holds its images by reference, which is sound because reorder_series calls it before
// returning and does not keep it.
int image_controller_class::swap_images(const image_tree_ref& first, const image_tree_ref& second) {
    return reorder_series("image_controller_class::swap_images", first, second,
                          [&](series_tree_class& series) { return series.swap_two_children(first, second); });
}

int image_controller_class::insert_image(const image_tree_ref& image, const image_tree_ref& target, int32_t after) {
    return reorder_series("image_controller_class::insert_image", image, target, [&](series_tree_class& series) {
        // A nonzero after picks move_append_child, and 0 picks move_insert_child.
        return after ? series.move_append_child(image, target) : series.move_insert_child(image, target);
    });
}
