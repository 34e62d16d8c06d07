// A study's changes gathered series by series for the save and the tools,
// and the two saves that run at study level: hidden states and windows.
#include "study/study_tree.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <string>

#include "base/norva_log.h"
#include "base/odbc_stmt.h"
#include "platform/qeb_dialect.h"
#include "study/presentation_window.h"

// Runs step on the study's own series in child order and stops at the first nonzero result, so on
// -1 the caller's list may already hold entries of earlier series. A study without children is a
// failure, while one whose children are all clones succeeds with nothing gathered.
template <class Step>
int study_tree_class::gather_series(const char* name, const char* failure, Step step) {
    if (get_number_of_children() == 0) {
        norva_log_error() << name << ": could not get first series" << norva_log_eol;
        return -1;
    }
    for (int32_t i = 0; i < get_number_of_children(); ++i) {
        series_tree_class* series = series_at(i);
        // A clone is no series of the study's: never saved, gathered or played.
        if (series && !series->is_clone() && step(*series) != 0) {
            norva_log_error() << name << failure << norva_log_eol;
            return -1;
        }
    }
    return 0;
}

// Null children and clones are not counted: three children of which one is a clone give 2. The
// result can be 0 for a study that still has children, so it can't stand in for
// get_number_of_children as a loop bound.
int32_t study_tree_class::get_number_of_own_series() const {
    int32_t n = 0;
    for (int32_t i = 0; i < get_number_of_children(); ++i)
        if (series_tree_class* series = series_at(i)) n += series->is_clone() ? 0 : 1;
    return n;
}

// The lambda holds out by reference, which is sound because gather_series runs it before returning
// and does not keep it.
int study_tree_class::gather_all_changed_window_level_lists(series_image_list& out) {
    return gather_series("study_tree_class::gather_all_changed_window_level_lists",
                         ": could not gather all changed window level lists",
                         [&out](series_tree_class& s) { return s.gather_all_changed_window_level_lists(out); });
}

int study_tree_class::gather_all_changed_geometry_lists(series_image_list& out) {
    return gather_series("study_tree_class::gather_all_changed_geometry_lists",
                         ": could not gather all changed geometry images",
                         [&out](series_tree_class& s) { return s.gather_all_changed_geometry_lists(out); });
}

int study_tree_class::gather_all_changed_image_user_calibration_lists(series_image_list& out) {
    return gather_series("study_tree_class::gather_all_changed_image_user_calibration_lists",
                         ": could not gather all changed image user calibration lists", [&out](series_tree_class& s) {
                             return s.gather_all_changed_image_user_calibration_lists(out);
                         });
}

int study_tree_class::gather_all_changed_markup_lists(series_image_list& out) {
    return gather_series("study_tree_class::gather_all_changed_markup_lists",
                         ": could not gather all changed markup lists",
                         [&out](series_tree_class& s) { return s.gather_all_changed_markup_lists(out); });
}

int study_tree_class::gather_all_changed_implant_lists(series_image_list& out) {
    return gather_series("study_tree_class::gather_all_changed_implant_lists",
                         ": could not gather all changed implant lists",
                         [&out](series_tree_class& s) { return s.gather_all_changed_implant_lists(out); });
}

// Lists series, not images. Each series' changed images go into a local list that serves only to
// tell whether there are any, so a series with three changed images is entered once.
int study_tree_class::gather_all_changed_tabstop_lists(std::vector<series_tree_ref>& out) {
    return gather_series("study_tree_class::gather_all_changed_tabstop_lists",
                         ": could not gather all changed tabstop lists", [&out](series_tree_class& s) {
                             series_image_list changed;
                             if (s.gather_all_changed_tabstop_lists(changed) != 0) return -1;
                             if (!changed.empty()) out.push_back(&s);
                             return 0;
                         });
}

// The step itself cannot fail, so -1 from here means the study has no children.
int study_tree_class::gather_all_changed_reorder_lists(std::vector<series_tree_ref>& out) {
    return gather_series("study_tree_class::gather_all_changed_reorder_lists", "", [&out](series_tree_class& s) {
        if (s.get_reordered()) out.push_back(&s);
        return 0;
    });
}

int study_tree_class::gather_all_changed_hidden_images(series_image_list& out) {
    return gather_series("study_tree_class::gather_all_changed_hidden_images", ": could not hide all images",
                         [&out](series_tree_class& s) { return s.gather_all_changed_hidden_images(out); });
}

int study_tree_class::gather_all_selected_images(series_image_list& out) {
    return gather_series("study_tree_class::gather_all_selected_images", ": could not gather all selected images",
                         [&out](series_tree_class& s) { return s.gather_all_selected_images(out); });
}

int study_tree_class::gather_all_images(series_image_list& out, int32_t step) {
    return gather_series("study_tree_class::gather_all_images", ": could not gather all images",
                         [&out, step](series_tree_class& s) { return s.gather_all_images(out, step); });
}

// Gives the own series in child order. As in the reorder gathering, the step returns 0 each time
// and -1 comes only from a study without children, with out left as it was.
int study_tree_class::gather_all_series(std::vector<series_tree_ref>& out) {
    return gather_series("study_tree_class::gather_all_series", "", [&out](series_tree_class& s) {
        out.push_back(&s);
        return 0;
    });
}

// Saves image by image and stops at the first failure; images before it have already been through
// save_is_hidden and are not taken back here. A study without children returns -1, not 0, because
// the gathering fails.
int study_tree_class::save_all_changed_hidden_images(norva_database_class* db) {
    static const char name[] = "study_tree_class::save_all_changed_hidden_images";
    series_image_list changed;
    if (gather_all_changed_hidden_images(changed) != 0) {
        norva_log_error() << name << ": could not gather all changed hidden images" << norva_log_eol;
        return -1;
    }
    for (const image_tree_ref& image : changed) {
        if (image->save_is_hidden(db) != 0) {
            norva_log_error() << name << ": could not save is_hidden" << norva_log_eol;
            return -1;
        }
    }
    norva_log_debug() << name << ": saved is_hidden changes for " << static_cast<int32_t>(changed.size()) << " images"
                      << norva_log_eol;
    return 0;
}

namespace {
// One group's update: the window and the inversion letter, then every
// object reference of the group, all bound.
int update_group_window(const char* name, norva_database_class* db, int32_t width, int32_t centre, int inverted,
                        const series_image_list& group, const norva_string_class& ref_list) {
    // Markers are numbered in the order the text is built, and the binding below depends on that
    // order: 1 is the width, 2 the centre, 3 the letter, and the references start at 4. A group of
    // two images therefore uses markers 1 to 5.
    norva_string_class text("update dare_object set norva_window_width = ");
    int32_t marker = 1;
    qeb_append_bind_marker(db, text, marker++);
    text += ", norva_window_center = ";
    qeb_append_bind_marker(db, text, marker++);
    text += ", norva_invert = ";
    qeb_append_bind_marker(db, text, marker++);
    text += " where object_ref in (";
    // The group must not be empty, since "in ()" is not valid SQL. save_window_level_list keeps to
    // this: the image a group is formed from matches its own values and so is in it.
    for (size_t i = 0; i < group.size(); ++i) {
        if (i) text += ",";
        qeb_append_bind_marker(db, text, marker++);
    }
    text += ")";
    // Named strings rather than temporaries, because the binding keeps pointers to their
    // characters until the statement has executed.
    const norva_string_class width_text(width), centre_text(centre), letter(inverted ? "T" : "F");
    const norva_string_class* texts[] = {&width_text, &centre_text, &letter};
    odbc_len text_lengths[3];
    // ODBC reads a bound value and its length at execution, not at binding, so both vectors get
    // their full size first and must not grow afterwards: a reallocation would leave the bound
    // addresses dangling. The 4 is the byte size of an SQLINTEGER.
    std::vector<SQLINTEGER> refs(group.size());
    std::vector<odbc_len> ref_lengths(group.size(), 4);
    odbc_stmt_class stmt(db->get_dbc());
    int status = stmt.prepare(text);
    // The status test in the loop conditions lets a failed prepare or bind skip everything after
    // it and end in the single error branch below.
    for (int i = 0; status == 0 && i < 3; ++i) {
        text_lengths[i] = static_cast<odbc_len>(texts[i]->length());
        // The buffer size counts the terminating null and the length does not: a width of 400 is
        // bound with size 4 and length 3. The cast only drops const for the binding interface; an
        // input parameter is not written to.
        status = stmt.bindparm(i + 1, SQL_PARAM_INPUT, SQL_C_CHAR, const_cast<char*>(texts[i]->c_str()),
                               text_lengths[i] + 1, &text_lengths[i], SQL_VARCHAR);
    }
    for (size_t i = 0; status == 0 && i < group.size(); ++i) {
        refs[i] = static_cast<SQLINTEGER>(group[i]->get_image_object_ref());
        status = stmt.bindparm(static_cast<int>(i) + 4, SQL_PARAM_INPUT, SQL_C_LONG, &refs[i], 4, &ref_lengths[i],
                               SQL_INTEGER);
    }
    if (status == 0) status = stmt.execute_prepared();
    if (status != 0) {
        norva_log_error() << name << ": could not set window width " << width << " for image ref in " << ref_list
                          << norva_log_eol;
        stmt.close();
        return -1;
    }
    if (stmt.commit() != 0) norva_log_error() << name << ": could not commit window width for images" << norva_log_eol;
    if (stmt.close() != 0) norva_log_error() << name << ": could not close statement" << norva_log_eol;
    return 0;
}
}  // namespace

// Writes the windows with one update for each distinct set of width, centre and inversion. The
// list is taken by value because the loop uses it up: each pass forms a group from the front image
// and removes that group. Images at 400/40, 1500/-600 and 400/40, inverted alike, take two
// updates. A failure returns -1 at once, without undoing the groups written before it.
int study_tree_class::save_window_level_list(norva_database_class* db, series_image_list list) {
    static const char name[] = "study_tree_class::save_window_level_list";
    if (list.empty()) return 0;
    norva_log_debug() << name << ": saving window level changes" << norva_log_eol;
    // The table a ratio image without one of its own works its window out
    // with: the first image's that has one; without any, the first image's
    // presentation is set up, but only once such a ratio image comes.
    norva_ref_ptr<presentation_lut_class> chosen;
    for (const image_tree_ref& image : list) {
        if (image->get_presentation_lut()) {
            chosen = image->get_presentation_lut();
            break;
        }
    }
    // A reference of its own, since the image leaves the list with its group but may still be
    // needed to supply the table in a later pass.
    const image_tree_ref first_image = list.front();
    bool set_up = false;
    // set_up limits this to one attempt: if the first image has no table even after its
    // presentation is set up, chosen stays null and later ratio images don't repeat the work.
    const auto choose_table = [&]() {
        if (chosen || set_up) return;
        set_up = true;
        first_image->setup_presentation();
        chosen = first_image->get_presentation_lut();
    };
    const norva_string_class& user = study_get_services().current_user;
    while (!list.empty()) {
        image_tree_ref first = list.front();
        displayable_image_attributes* record = first->get_displayable_image_attributes().get();
        if (!record) {
            // An image without a record has no window to save. It must still leave the list, or
            // the loop would meet it at the front for ever.
            list.erase(list.begin());
            continue;
        }
        // The window is held as fractions here, and the database takes absolute numbers. The
        // result is written back to the record because width and centre are read from there again
        // below. Without a table, or when the conversion fails, the record's present numbers are
        // saved.
        if (record->get_apply_fractions()) {
            norva_ref_ptr<presentation_lut_class> table = first->get_presentation_lut();
            if (!table) {
                choose_table();
                // A copy, so that whatever the conversion does to the table does not reach the
                // image it was borrowed from.
                if (chosen) table = new presentation_lut_class(*chosen);
            }
            int32_t width = record->get_window_width(), centre = record->get_window_center();
            if (table && study_set_table_window_from_ratios(*table, record->get_width_fraction(),
                                                            record->get_centre_fraction(), width, centre) == 0) {
                record->set_window_width(width);
                record->set_window_center(centre);
            }
        }
        const int32_t width = record->get_window_width(), centre = record->get_window_center();
        // Reduced to 0 or 1, as the joins test does for the other images, so that two different
        // nonzero flags still count as equal.
        const int inverted = record->get_inverted() ? 1 : 0;
        norva_log_debug() << name << ": win_width and win_center " << width << " " << centre << norva_log_eol;
        // A group shares the window and the inversion: every image of it is
        // written with the one letter.
        series_image_list group;
        // The same test picks the group and then removes it from the list, so no image is written
        // twice or dropped unwritten from a group. The front image passes it, so each pass
        // shortens the list and the loop ends. An image without a record fails it and is dropped
        // on reaching the front.
        const auto joins = [&](const image_tree_ref& image) {
            const displayable_image_attributes* r = image->get_displayable_image_attributes().get();
            return r && r->get_window_width() == width && r->get_window_center() == centre &&
                   (r->get_inverted() ? 1 : 0) == inverted;
        };
        for (const image_tree_ref& image : list)
            if (joins(image)) group.push_back(image);
        list.erase(std::remove_if(list.begin(), list.end(), joins), list.end());
        norva_log_debug() << name << ": current save list size is " << static_cast<int32_t>(group.size())
                          << norva_log_eol;
        norva_log_debug() << name << ": remaining save list size is " << static_cast<int32_t>(list.size())
                          << norva_log_eol;
        // This text is for the log alone; the update binds the references itself. The opening
        // bracket makes the length 1, so a comma is added only from the second reference on:
        // "(12", then "(12,15".
        norva_string_class refs("(");
        for (const image_tree_ref& image : group) {
            if (refs.length() > 1) refs += ",";
            refs += static_cast<int32_t>(image->get_image_object_ref());
            series_tree_ref series;
            // The parent is looked up only for the log line, yet a failure ends the save before
            // this group's update runs.
            if (get_series_parent(image, series) != 0) {
                norva_log_error() << name << ": could not get logging series parent" << norva_log_eol;
                return -1;
            }
            norva_log_debug() << name << ": image number " << image->get_image_number() << " series number "
                              << series->get_series_number() << " win center " << centre << " win width " << width
                              << norva_log_eol;
        }
        refs += ")";
        norva_log_debug() << name << ": list of common image refs is :" << refs << " win width " << width
                          << " win center " << centre << norva_log_eol;
        if (update_group_window(name, db, width, centre, inverted, group, refs) != 0) return -1;
        // The group's window is written by now, so a missing user costs just the audit entries
        // below, and the loop goes on to the next group.
        if (user.length() == 0) {
            norva_log_error() << name << ": Current user name is null, can't set user id to the database "
                              << norva_log_eol;
            continue;
        }
        // Audits one event for each image saved as inverted. A group saved with the letter F, even
        // one that was inverted before, leaves no entry here.
        if (inverted)
            for (const image_tree_ref& image : group) study_audit_image_event(name, *image, "IMAGE_INVERT_SAVED", "");
    }
    return 0;
}
