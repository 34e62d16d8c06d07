/*
 * Builds a series node from an archive row, a directory record or another series, and keeps its
 * images in order. Visible images are children of the node and hidden ones stand in a list; the
 * walk joins the two, children first, and nearly all stepping, searching and tab stop code runs
 * over it. Scout images and other objects are held as copies in lists outside the walk. Images
 * enter sorted by number or time, hide_all_images then moves the hidden ones over, and deletion
 * clears the archive before the tree.
 */
#include "study/series_tree.h"

#include <sql.h>
#include <sqlext.h>

#include <cstdlib>
#include <string>

#include "archive/dare_series.h"
#include "archive/qdz_attribute.h"
#include "base/norva_log.h"
#include "base/odbc_stmt.h"
#include "dicom/data/dicom_tag.h"
#include "study/dicomdir_records.h"
#include "platform/qeb_dialect.h"
#include "study/study_tree.h"

namespace {
namespace wk = qdz_well_known;

// The null pointer marks the end of the names and has to stay last.
const char* const series_classes[] = {"series", nullptr};
// Plain integer: series without archive rows are made on the GUI thread only.
int32_t local_series_ref_counter = -1000000;

// The leading decimal number of a text (blanks and a sign accepted; none
// reads 0).
long leading_number(const char* text) { return text ? std::strtol(text, nullptr, 10) : 0; }

// Gives null for a null node as well as for a node of another kind, so one check on the result
// covers both.
image_tree_class* as_image(base_tree_class* node) { return dynamic_cast<image_tree_class*>(node); }
}  // namespace

series_tree_class::series_tree_class() = default;

// Takes only the series attributes out of a row that may carry others too. A series without a
// number is given number 1, as in the constructor from a directory record.
series_tree_class::series_tree_class(qdz_object_class& row) {
    copy_object_attribute_classes(row, series_classes);
    if (norva_string_class(get_series_number()).length() == 0) set_attribute(wk::series.series_number, "1");
}

// Builds the series and its images from a directory record, for data that has no archive rows. A
// constructor cannot report failure: a record of the wrong type or a failed load leaves a series
// with its local reference and no images, and the log tells why.
series_tree_class::series_tree_class(dtk_directory_record_class& record, const char* drive_root, int32_t ae_ref) {
    static const char name[] = "series_tree_class::series_tree_class: ";
    assign_local_series_ref();
    if (!study_record_has_type(name, record, "SERIES",
                               " Only SERIES record types should be provided to the series tree constructor.  Cannot "
                               "build tree."))
        return;
    // The load replaces the attributes: the local reference is set again.
    const long local_ref = get_series_ref();
    if (load_attribute_classes(record, series_classes) != 0) {
        norva_log_error() << name
                          << "Error detected while attempting to load series tree class with series info from series "
                             "directory record object."
                          << norva_log_eol;
        set_series_ref(local_ref);
        return;
    }
    set_series_ref(local_ref);
    if (norva_string_class(get_series_number()).length() == 0) set_attribute(wk::series.series_number, "1");
    study_services& services = study_get_services();
    dtk_directory_record_class child;
    while (study_next_child_record(name, record, child, "IMAGE",
                                   " Only IMAGE record types should be provided to the image tree constructor.  "
                                   "Cannot build tree.")) {
        image_tree_ref image(new image_tree_class(child, drive_root, ae_ref));
        // For XA the frame count decides whether the image is split into frames later. When the
        // record has none, or one of at most 1, the file's own header is asked, since the record
        // may simply leave it out.
        if (norva_string_class(get_series_modality()) == "XA") {
            norva_string_class frames(image->get_string_attribute(wk::object.number_of_frames));
            if (frames.length() == 0 || leading_number(frames.c_str()) <= 1) {
                // The header read here is found again through the image's shared info below. A
                // failed read or a header without the element is only logged, and the image joins
                // the series with the count it had.
                if (image->read_header_at_known_path(services.database, services.local_ae_ref,
                                                     services.file_opener) != 0) {
                    norva_log_error() << name << ": could not read image header from CD" << norva_log_eol;
                } else {
                    norva_string_class number;
                    dicom_base_data_class* header = image->get_shared_info()->get_header();
                    // Tag (0028,0008) is Number of Frames.
                    if (!header || header->get_string(dicom_string_tag_class(0x0028, 0x0008), number) != 0)
                        norva_log_error() << name << ": could not find number of frames in the header of file"
                                          << norva_log_eol;
                    else
                        image->set_attribute(wk::object.number_of_frames, number.c_str());
                }
            }
        }
        image->dump();
        // Images stay in the order of their records; unlike add_image, this neither sorts by
        // number nor looks for the same image.
        add_image_to_tail(image);
    }
}

series_tree_class::series_tree_class(series_tree_class& other, int without_images) {
    copy_series(other, without_images);
}

series_tree_class::~series_tree_class() {
    // A subtraction record holds its mask image, often an image of this
    // series holding that record: the loop goes with the series.
    for (int32_t i = 0; i < get_number_of_children(); ++i)
        if (image_tree_class* image = as_image(child_at(i))) image->set_dsa_info(norva_ref_ptr<dsa_info_class>());
    hidden_list.clear();
    other_object_list.clear();
    scout_list.clear();
}

// Adds new nodes for the source's visible images, then takes over its attributes and state. Hidden
// images, scouts and other objects are not copied. The fields are listed by hand, so a new one
// that copies should carry has to be added here; the viewed mark and the tab stop state are not in
// the list.
int series_tree_class::copy_series(series_tree_class& source, int without_images) {
    if (!without_images) {
        for (int32_t i = 0; i < source.get_number_of_children(); ++i) {
            image_tree_class* image = as_image(source.child_at(i));
            if (image) add_image_to_tail(image_tree_ref(new image_tree_class(*image, 1)));
        }
    }
    copy(source);
    display_label = source.display_label;
    double_echo = source.double_echo;
    interleaved = source.interleaved;
    display_series_number = source.display_series_number;
    frame_of_reference_uid = source.frame_of_reference_uid;
    localizer = source.localizer;
    first_echo_number = source.first_echo_number;
    multiframe = source.multiframe;
    reordered = source.reordered;
    max_pixel_value = source.max_pixel_value;
    min_pixel_value = source.min_pixel_value;
    return 0;
}

// Inserts an image by its number. The reference is also an output: with look_for_same at 1 and the
// image already here, it is changed to the existing node and 0 is returned, so callers must go on
// with the reference and not with the node they made.
int series_tree_class::add_image(image_tree_ref& image, int look_for_same) {
    static const char name[] = "series_tree_class::add_image";
    if (!image) {
        norva_log_error() << name << ": image not initialized" << norva_log_eol;
        return -1;
    }
    const norva_string_class description(get_series_description());
    // With no visible image there is nothing to compare with, so the search and the sorting are
    // skipped.
    if (get_number_of_children() == 0) {
        norva_log_debug() << name << ": image will be added to head of list" << norva_log_eol;
        int status = add_image_to_head(image);
        image->set_series_description(description);
        return status;
    }
    if (look_for_same == 1) {
        const long ref = image->get_image_object_ref();
        image_tree_ref found;
        // A positive object reference identifies the image by itself; without one the SOP instance
        // UID has to do. Both searches cover the visible images only.
        if (ref > 0) {
            if (get_image_by_ref(found, ref) == 0) {
                norva_log_debug() << name << ": found existing image with ref " << static_cast<int32_t>(ref)
                                  << norva_log_eol;
                image = found;
                return 0;
            }
        } else if (get_image_by_uid(found, image->get_image_sop_instance_uid()) == 0) {
            norva_log_debug() << name << ": found existing image with uid " << image->get_image_sop_instance_uid()
                              << norva_log_eol;
            image = found;
            return 0;
        }
    }
    image->set_series_description(description);
    // Numbers are compared by value, so 10 follows 9. A missing number reads as 0 and sorts to the
    // front.
    const long n = leading_number(image->get_image_number());
    image_tree_ref current;
    if (get_last_image(current) != 0) return -1;
    // Images mostly arrive in rising order, so the end is tried first. From there the search goes
    // back to the first smaller number: 3 added to 1, 2, 5 passes 5 and goes in after 2. An equal
    // number is not smaller, so the new image stands before those with the same number.
    if (n > leading_number(current->get_image_number())) {
        norva_log_debug() << name << ": image will be added to tail of list" << norva_log_eol;
        return add_image_to_tail(image);
    }
    image_tree_ref previous;
    while (get_previous_image(current, previous) == 0) {
        current = previous;
        if (leading_number(current->get_image_number()) < n) {
            norva_log_debug() << name << ": image will be inserted into the list" << norva_log_eol;
            // A hidden image is not in the child list: the new one follows
            // the last visible image instead.
            if (walk_index_of(current.get()) < get_number_of_children()) return append_image(image, current);
            return add_image_to_tail(image);
        }
    }
    norva_log_debug() << name << ": image will be added to head of list" << norva_log_eol;
    // No image has a smaller number, so the new one becomes the first.
    return add_image_to_head(image);
}

// Inserts an image by acquisition time, searching back from the end for an earlier one. Any image
// on the way without a time, or with one from another source, ends the search with -1 and the new
// image is not added. The first image of a series goes in without a look at its time.
int series_tree_class::add_image_by_image_acquisition_time(const image_tree_ref& image) {
    static const char name[] = "series_tree_class::add_image_by_image_acquisition_time";
    if (get_number_of_children() == 0) {
        image_tree_ref first = image;
        if (add_image(first, 1) != 0) {
            norva_log_error() << name << ": could not add first image" << norva_log_eol;
            return -1;
        }
        norva_log_info() << name << ": added first image" << norva_log_eol;
        return 0;
    }
    const int32_t count = get_number_of_children();
    norva_log_info() << name << ": initial number of images " << count << norva_log_eol;
    norva_string_class new_time;
    int new_source = 0;
    if (!image || image->get_acquisition_time(new_time, new_source) != 0) {
        norva_log_info() << name << ": could not get acquisition time for the new image" << norva_log_eol;
        return -1;
    }
    norva_log_info() << name << ": new acquisition time *" << new_time << "*" << norva_log_eol;
    image_tree_ref current;
    if (get_last_image(current) != 0) {
        norva_log_error() << name << ": could not get first image" << norva_log_eol;
        return -1;
    }
    // Times are compared as numbers, so 093000 comes before 101500 and fractions count.
    const double new_value = std::strtod(new_time.c_str(), nullptr);
    while (true) {
        norva_string_class time;
        int source = 0;
        if (current->get_acquisition_time(time, source) != 0) {
            norva_log_info() << name << ": could not get acquisition time for the new image" << norva_log_eol;
            return -1;
        }
        norva_log_info() << name << ": current acquisition time " << time << norva_log_eol;
        norva_log_info() << name << ": current int time " << time.to_int() << norva_log_eol;
        // The source tells which place the time was read from; times from different places do not
        // form one sequence and cannot be compared.
        if (source != new_source) {
            norva_log_error() << name << ": acquisition time was not grabbed from the same place" << norva_log_eol;
            return -1;
        }
        norva_log_info() << name << ": image added was FALSE" << norva_log_eol;
        // Strictly earlier: an image with the same time as existing ones is put before them.
        if (std::strtod(time.c_str(), nullptr) < new_value) {
            norva_log_info() << name << ": appending" << norva_log_eol;
            int status = walk_index_of(current.get()) < get_number_of_children() ? append_image(image, current)
                                                                                 : add_image_to_tail(image);
            if (status != 0) {
                norva_log_error() << name << ": could not insert image" << norva_log_eol;
                return -1;
            }
            norva_log_info() << name << ": appended image here" << norva_log_eol;
            break;
        }
        image_tree_ref previous;
        if (get_previous_image(current, previous) != 0) break;
        current = previous;
    }
    norva_log_info() << name << ": initial number of images " << count << norva_log_eol;
    norva_log_info() << name << ": new number of images " << get_number_of_children() << norva_log_eol;
    // An unchanged count means that the loop ran to the start without finding an earlier image, so
    // the new one belongs at the head. This is why the count is taken before the search.
    if (get_number_of_children() == count) {
        if (add_image_to_head(image) != 0) {
            norva_log_error() << name << ": could not add image to head" << norva_log_eol;
            return -1;
        }
        norva_log_info() << name << ": image added to head" << norva_log_eol;
    }
    return 0;
}

// Loads all images of a series from the database. Each row goes through add_image with the search
// for the same image, so the images end up sorted and loading a series again does not double the
// visible ones. A failed query returns its own status, not -1.
int series_tree_class::retrieve_images_from_series_ref(norva_database_class* db, int32_t series_ref) {
    static const char name[] = "series_tree_class::retrieve_images_from_series_ref";
    static const char* const classes[] = {"object", "object_detail", nullptr};
    norva_log_debug() << name << ": about to retrieve all image information for series_ref " << series_ref
                      << norva_log_eol;
    qdz_object_class query(classes), row;
    query.set_attribute(wk::object.series_ref, static_cast<long>(series_ref));
    query.dump();
    odbc_stmt_class stmt(db->get_dbc());
    int status = row.execute_and_bind_attribute_classes(stmt, query, classes, nullptr);
    if (status != 0) {
        norva_log_error() << name << ": failed to execute and bind query to load study, code is " << status
                          << norva_log_eol;
        return status;
    }
    while (stmt.fetch() == 0) {
        image_tree_ref image(new image_tree_class(row));
        add_image(image, 1);
    }
    stmt.close();
    return 0;
}

int series_tree_class::get_first_visible_image(image_tree_ref& out) {
    base_tree_ref child;
    return typed_child(get_first_child(child), child, out);
}

int series_tree_class::get_next_visible_image(const image_tree_ref& current, image_tree_ref& out) {
    base_tree_ref child;
    return typed_child(get_next_child(current, child), child, out);
}

// Defines where the walk begins: visible images first, then hidden ones. get_last_image mirrors
// it, and both must agree with walk_at or walks in the two directions would differ.
int series_tree_class::get_first_image(image_tree_ref& out) {
    if (get_number_of_children() > 0) return get_first_visible_image(out);
    return get_first_hidden_image(out);
}

int series_tree_class::get_last_image(image_tree_ref& out) {
    // Hidden images follow the children in the walk, so its last image is a hidden one whenever
    // there is any.
    if (!hidden_list.empty()) return get_last_hidden_image(out);
    base_tree_ref child;
    return typed_child(get_last_child(child), child, out);
}

// Searches the visible images only. Not finding one is a normal answer, as add_image uses this to
// test whether an image is new, hence a log line at info level.
int series_tree_class::get_image_by_ref(image_tree_ref& out, long object_ref) {
    static const char name[] = "series_tree_class::get_image_by_ref";
    for (int32_t i = 0; i < get_number_of_children(); ++i) {
        image_tree_class* image = as_image(child_at(i));
        if (image && image->get_image_object_ref() == object_ref) {
            out = image;
            return 0;
        }
    }
    norva_log_info() << name << ": failed to find image ref " << static_cast<int32_t>(object_ref) << norva_log_eol;
    return -1;
}

int series_tree_class::get_image_by_uid(image_tree_ref& out, const char* uid) {
    static const char name[] = "series_tree_class::get_image_by_uid";
    const norva_string_class wanted(uid);
    for (int32_t i = 0; i < get_number_of_children(); ++i) {
        image_tree_class* image = as_image(child_at(i));
        // The first image with the UID wins; a series may hold several with the same one, such as
        // the frames of one object.
        if (image && wanted == image->get_image_sop_instance_uid()) {
            out = image;
            return 0;
        }
    }
    norva_log_info() << name << ": failed to find image uid \"" << wanted << "\"" << norva_log_eol;
    return -1;
}

// The index counts visible images only, whereas get_image_position_by_image_uid gives positions in
// the walk. The two agree for as long as the position is below the number of children.
int series_tree_class::get_image_by_position(image_tree_ref& out, int32_t index) {
    static const char name[] = "series_tree_class::get_image_by_position";
    image_tree_class* image = as_image(child_at(index));
    if (!image) {
        norva_log_info() << name << ": failed to find image position " << index << norva_log_eol;
        return -1;
    }
    out = image;
    return 0;
}

int series_tree_class::get_middle_image(image_tree_ref& out) {
    // With an even count this is the later of the two middle images: 4 images give index 2, and so
    // do 5.
    image_tree_class* image = as_image(child_at(get_number_of_children() / 2));
    if (!image) return -1;
    out = image;
    return 0;
}

// Prefers the middle image; if that has no header in memory, the first image of the walk that has
// one is taken, hidden or not. Nothing is read from a file here, so -1 means only that no header
// has been loaded.
int series_tree_class::get_image_with_header(image_tree_ref& out) {
    auto has_header = [](image_tree_class* image) {
        return image && image->get_shared_info() && image->get_shared_info()->get_header();
    };
    image_tree_class* middle = as_image(child_at(get_number_of_children() / 2));
    if (has_header(middle)) {
        out = middle;
        return 0;
    }
    for (int32_t i = 0; i < walk_length(); ++i) {
        if (has_header(walk_at(i))) {
            out = walk_at(i);
            return 0;
        }
    }
    return -1;
}

// Gives the zero-based place in the walk, hidden images included. The position is 0 after a
// failure too, so only the return value tells a first image from a missing one.
int series_tree_class::get_image_position_by_image_uid(const char* uid, int32_t& position) {
    static const char name[] = "series_tree_class::get_image_position_by_image_uid";
    position = 0;
    if (!uid || !*uid) norva_log_error() << name << "image_number is empty string" << norva_log_eol;
    if (walk_length() == 0) {
        norva_log_error() << name << ": could not get first image" << norva_log_eol;
        return -1;
    }
    const std::string wanted(uid ? uid : "");
    for (int32_t i = 0; i < walk_length(); ++i) {
        // An empty UID matches nothing, even an image that has none itself; it ends in the not
        // found answer.
        if (!wanted.empty() && wanted == walk_at(i)->get_image_sop_instance_uid()) {
            position = i;
            return 0;
        }
    }
    norva_log_error() << name << ": image not found on image list" << norva_log_eol;
    return -1;
}

// Moves the images marked as hidden from the children to the hidden list, where they follow the
// visible ones in the walk. A series without visible images has nothing to move and succeeds.
int series_tree_class::hide_all_images() {
    static const char name[] = "series_tree_class::hide_all_images";
    if (get_number_of_children() == 0) {
        norva_log_debug() << name << ": could not get first image" << norva_log_eol;
        return 0;
    }
    std::vector<image_tree_ref> noted;
    for (int32_t i = 0; i < get_number_of_children(); ++i) {
        image_tree_ref image(as_image(child_at(i)));
        if (!image || !image->is_hidden()) continue;
        if (add_hidden_image(image) != 0) {
            norva_log_error() << name << ": could not add image to hidden image list" << norva_log_eol;
            return -1;
        }
        noted.push_back(image);
    }
    // Removal waits for a second pass because it shifts the indexes: with A, B, C and the last two
    // hidden, taking out B at index 1 would move C there, and the loop would go on to index 2 and
    // miss it.
    for (const image_tree_ref& image : noted) {
        if (remove_image(image) != 0) {
            norva_log_error() << name << ": could not remove image from main list" << norva_log_eol;
            return -1;
        }
    }
    return 0;
}

// The displayables are the children of each image. The images themselves stay, and the first
// failure ends the work with the later images untouched.
int series_tree_class::remove_all_displayables() {
    static const char name[] = "series_tree_class::remove_all_displayables";
    for (int32_t i = 0; i < get_number_of_children(); ++i) {
        base_tree_class* image = child_at(i);
        if (!image || image->remove_all_children() != 0) {
            norva_log_error() << name << ": failed to remove all displayables" << norva_log_eol;
            return -1;
        }
    }
    return 0;
}

// Deletes the series from each AE that holds its objects and then from the tree. The tree comes
// last, so a failure in the archive leaves the series where the user can still see it and try
// again. A series without archive rows yields no AEs and is only taken out of the tree.
int series_tree_class::delete_series(norva_database_class* db, const char* user_id) {
    static const char name[] = "image_tree_class::delete_series";
    study_services& services = study_get_services();
    if (services.undo) services.undo->clear_history();
    const long series_ref = get_series_ref();
    norva_string_class text(
        "select distinct voz_volume.ae_ref from voz_volume, voz_location, dare_object, dare_series where "
        "voz_volume.volume_ref = voz_location.volume_ref and voz_location.object_ref = dare_object.object_ref and "
        "dare_object.series_ref = dare_series.series_ref and dare_series.series_ref = ");
    // The series reference is bound and not written into the text; the marker must stay at the end
    // of the statement, where its value belongs.
    qeb_append_bind_marker(db, text, 1);
    norva_log_debug() << name << ": delete_series '" << text << "'" << norva_log_eol;
    std::vector<int32_t> ae_refs;
    {
        odbc_stmt_class stmt(db->get_dbc());
        // ODBC keeps the addresses of the bound key and its length and reads them at execution, so
        // both must live until then.
        SQLINTEGER key = static_cast<SQLINTEGER>(series_ref);
        odbc_len key_length = 4;
        int ae_ref = 0;
        int status = stmt.prepare(text);
        if (status == 0) status = stmt.bindparm(1, SQL_PARAM_INPUT, SQL_C_LONG, &key, 4, &key_length, SQL_INTEGER);
        if (status == 0) status = stmt.execute_prepared();
        if (status == 0) status = stmt.bind(1, &ae_ref);
        // Without the list of AEs the archive's copies would stay behind a
        // series that is gone: the series stays too.
        if (status != 0) {
            norva_log_error() << name << ": could not select the series' AEs" << norva_log_eol;
            stmt.close();
            return -1;
        }
        while ((status = stmt.fetch()) == 0) ae_refs.push_back(ae_ref);
        stmt.close();
        // 100 is SQL_NO_DATA, the regular end of the rows. Any other status means that the list of
        // AEs may be cut short, and deleting by it could leave copies behind.
        if (status != 100) {
            norva_log_error() << name << ": could not select the series' AEs" << norva_log_eol;
            return -1;
        }
    }
    // The AEs are handled one after the other and the first failure stops the loop; deletions
    // already made at earlier AEs are not taken back.
    for (int32_t ae_ref : ae_refs) {
        if (dare_series_class(db).delete_series(user_id, static_cast<int32_t>(series_ref), ae_ref, 'C') != 0) {
            norva_log_error() << name << ": could not delete_series" << norva_log_eol;
            return -1;
        }
    }
    norva_ref_ptr<study_tree_class> study;
    if (get_typed_parent<study_tree_class>(name, base_tree_ref(this), study) != 0) {
        norva_log_error() << name << ": could not get series parent" << norva_log_eol;
        return -1;
    }
    if (study->remove_series(series_tree_ref(this)) != 0) {
        norva_log_error() << name << ": could not remove series" << norva_log_eol;
        return -1;
    }
    return 0;
}

// Maps one index onto both lists. With 3 children and 2 hidden images, 0 to 2 are children, 3 and
// 4 hidden images, and 5 gives null. The loops over walk_length use the result without a check, so
// they count on each child being an image.
image_tree_class* series_tree_class::walk_at(int32_t index) const {
    const int32_t children = get_number_of_children();
    if (index < 0) return nullptr;
    if (index < children) return as_image(child_at(index));
    index -= children;
    return static_cast<size_t>(index) < hidden_list.size() ? hidden_list[static_cast<size_t>(index)].get()
                                                            : nullptr;
}

// The reverse of walk_at, from an image to its index, or -1 when it is not in the walk. The order
// of the tests goes from exact to loose: the child slot, the same node on the hidden list, and
// only then an equal position.
int32_t series_tree_class::walk_index_of(const image_tree_class* image) const {
    if (!image) return -1;
    // For a child, position is its index, but for an image on a list it is a list key that may
    // equal some child's index. The parent and the node in the slot are therefore both checked.
    if (image->parent() == this && child_at(image->position()) == image) return image->position();
    const int32_t children = get_number_of_children();
    for (size_t i = 0; i < hidden_list.size(); ++i)
        if (hidden_list[i].get() == image) return children + static_cast<int32_t>(i);
    // For a node that is not in the walk itself, the first image with the same position stands in
    // for it.
    for (int32_t i = 0; i < walk_length(); ++i)
        if (walk_at(i)->position() == image->position()) return i;
    return -1;
}

// One step of the walk in either direction. At the end with hidden images present, it returns -1
// and sets out to current, so out alone does not show whether a step was made. Loops have to test
// the return value.
int series_tree_class::step_walk(const char* name, const image_tree_ref& current, image_tree_ref& out,
                                 int forward) {
    if (hidden_list.empty()) {
        // A child steps by its index; the end and strangers take the child
        // list's own checks and lines.
        image_tree_class* image = current ? current.get() : nullptr;
        if (image && image->parent() == this && child_at(image->position()) == image) {
            // Callers pass one reference as both current and out, so the neighbour is worked out
            // completely before out is written.
            image_tree_class* next = walk_at(image->position() + (forward ? 1 : -1));
            if (next) {
                out = next;
                return 0;
            }
        }
        base_tree_ref child;
        return typed_child(forward ? get_next_child(current, child) : get_previous_child(current, child), child,
                           out);
    }
    if (get_number_of_children() == 0) norva_log_debug() << name << ": no unhidden images" << norva_log_eol;
    const char* list_name = forward ? "series_tree_class::get_next_from_list" : "series_tree_class::get_previous_from_list";
    if (!current) {
        norva_log_error() << list_name << (forward ? "image not initialized" : ": image not initialized")
                          << norva_log_eol;
        return -1;
    }
    // With hidden images the step goes through the walk index, which carries it from the last
    // child to the first hidden image and back without a special case.
    const int32_t index = walk_index_of(current.get());
    if (index < 0) {
        norva_log_error() << list_name << (forward ? ": image not found in some_list" : ": image not found on some_list")
                          << norva_log_eol;
        return -1;
    }
    image_tree_class* next = walk_at(forward ? index + 1 : index - 1);
    if (!next) {
        out = current;
        norva_log_debug() << list_name
                          << (forward ? ": Unable to get next image ... returning current image"
                                      : ": Unable to get previous image ... returning current image")
                          << norva_log_eol;
        return -1;
    }
    out = next;
    return 0;
}

int series_tree_class::get_next_image(const image_tree_ref& current, image_tree_ref& out) {
    return step_walk("series_tree_class::get_next_image", current, out, 1);
}

int series_tree_class::get_previous_image(const image_tree_ref& current, image_tree_ref& out) {
    return step_walk("series_tree_class::get_previous_image", current, out, 0);
}

// Looks from start in steps of +1 or -1 for an image marked as a tab stop. The result is also kept
// in current_tabstop_position, which a failed search resets to -1; the caller's position is then
// left unchanged.
int series_tree_class::tabstop_search(const char* name, int32_t start, int step, int32_t& position,
                                      int log_failures) {
    for (int32_t p = start; p >= 0 && p < walk_length(); p += step) {
        if (walk_at(p)->get_tabstop()) {
            position = p;
            current_tabstop_position = p;
            return 0;
        }
    }
    if (log_failures) norva_log_debug() << name << ": could not get first tabstop position" << norva_log_eol;
    current_tabstop_position = -1;
    return -1;
}

// The first or last tab stop of the walk; logs as the caller.
int series_tree_class::tabstop_from_end(const char* name, int last, int32_t& position) {
    if (!is_tabstop_series()) {
        norva_log_error() << name << ": this is not a tabstop series" << norva_log_eol;
        return -1;
    }
    if (walk_length() == 0) {
        norva_log_error() << name << ": could not get current image" << norva_log_eol;
        return -1;
    }
    return last ? tabstop_search(name, walk_length() - 1, -1, position, 1) : tabstop_search(name, 0, 1, position, 1);
}

// The next tab stop after (step 1) or before (step -1) a position of the walk.
int series_tree_class::tabstop_beside(const char* name, int32_t from, int step, int32_t& position) {
    if (!is_tabstop_series()) {
        norva_log_error() << name << ": this is not a tabstop series" << norva_log_eol;
        return -1;
    }
    if (!walk_at(from)) {
        norva_log_error() << name << ": could not get image by position " << from << norva_log_eol;
        return -1;
    }
    // Without a neighbour in that direction there is nothing to search, and
    // current_tabstop_position keeps its value, while a search that finds nothing resets it. With
    // stops at 1 and 4 in a walk of 5, the next from 1 is 4, and from 4 the function ends here.
    if (!walk_at(from + step)) {
        norva_log_info() << name << ": last image is a tabstop image" << norva_log_eol;
        return -1;
    }
    // The search starts beside from, so a tab stop at from itself is not found again. A miss is
    // not logged here.
    return tabstop_search(name, from + step, step, position, 0);
}

int series_tree_class::get_first_tabstop_position(int32_t& position) {
    return tabstop_from_end("series_tree_class::get_first_tabstop_position", 0, position);
}

int series_tree_class::get_last_tabstop_position(int32_t& position) {
    return tabstop_from_end("series_tree_class::get_last_tabstop_position", 1, position);
}

int series_tree_class::get_next_tabstop_position(int32_t from, int32_t& position) {
    return tabstop_beside("series_tree_class::get_next_tabstop_position", from, 1, position);
}

int series_tree_class::get_prev_tabstop_position(int32_t from, int32_t& position) {
    return tabstop_beside("series_tree_class::get_prev_tabstop_position", from, -1, position);
}

// Sets the series' tab stop text to T when any image of the walk is a tab stop and to F otherwise.
// Both are successes; -1 is returned only for a series without images, whose text stays as it was.
// After the marks of images change, this has to run again.
int series_tree_class::set_for_tabstop() {
    static const char name[] = "series_tree_class::set_for_tabstop";
    if (walk_length() == 0) {
        norva_log_error() << name << ": could not get current image" << norva_log_eol;
        return -1;
    }
    for (int32_t i = 0; i < walk_length(); ++i) {
        if (walk_at(i)->get_tabstop()) {
            tabstop_text = "T";
            return 0;
        }
    }
    norva_log_debug() << name << ": could not get first tabstop position" << norva_log_eol;
    tabstop_text = "F";
    return 0;
}

namespace {
// The entry of an image: the image itself, else the first with its key.
series_image_list::iterator find_entry(series_image_list& list, const image_tree_class* image) {
    for (auto it = list.begin(); it != list.end(); ++it)
        if (it->get() == image) return it;
    // The key is tried only after the whole list was searched for the node itself, so an earlier
    // entry that happens to have the same key cannot take its place.
    for (auto it = list.begin(); it != list.end(); ++it)
        if ((*it)->position() == image->position()) return it;
    return list.end();
}
}  // namespace

int series_tree_class::add_to_list(const image_tree_ref& image, series_image_list& list) {
    static const char name[] = "series_tree_class::add_to_list";
    if (!image) {
        norva_log_error() << name << ": image not initialized" << norva_log_eol;
        return -1;
    }
    // -1 stands for no position yet. An image that already has one keeps it, so its key need not
    // come from the counter. The lists filled through here share one counter.
    if (image->position() == -1) image->set_list_key(list_key_counter++);
    list.push_back(image);
    return 0;
}

// Removes one entry at most. An empty list and a missing image both return -1, but only the
// missing image is logged as an error.
int series_tree_class::remove_from_list(const image_tree_ref& image, series_image_list& list) {
    static const char name[] = "series_tree_class::remove_from_list";
    if (!image) {
        norva_log_error() << name << ": image not initialized" << norva_log_eol;
        return -1;
    }
    if (list.empty()) {
        norva_log_debug() << name << ": some_list empty" << norva_log_eol;
        return -1;
    }
    // The entry found may be another node with the same key, so the erased image is not always the
    // very node that was passed in.
    auto it = find_entry(list, image.get());
    if (it == list.end()) {
        norva_log_error() << name << ": image not found on list" << norva_log_eol;
        return -1;
    }
    list.erase(it);
    return 0;
}

namespace {
// The image of a list's first (last 0) or last (last 1) entry.
int end_of_list(const char* name, image_tree_ref& out, series_image_list& list, int last) {
    if (list.empty()) {
        norva_log_debug() << name << ": some_list empty" << norva_log_eol;
        return -1;
    }
    out = last ? list.back() : list.front();
    return 0;
}
}  // namespace

int series_tree_class::get_first_from_list(image_tree_ref& out, series_image_list& list) {
    return end_of_list("series_tree_class::get_first_from_list", out, list, 0);
}

int series_tree_class::get_last_from_list(image_tree_ref& out, series_image_list& list) {
    return end_of_list("series_tree_class::get_last_from_list", out, list, 1);
}

// One step within a single list, with the same rule at the ends as step_walk: -1 is returned and
// out is set to current. The image is searched for on each call, so a walk of a long list costs
// more with its length.
int series_tree_class::step_in_list(const image_tree_ref& current, image_tree_ref& out, series_image_list& list,
                                    int forward) {
    const char* name = forward ? "series_tree_class::get_next_from_list" : "series_tree_class::get_previous_from_list";
    if (!current) {
        norva_log_error() << name << (forward ? "image not initialized" : ": image not initialized") << norva_log_eol;
        return -1;
    }
    if (list.empty()) {
        norva_log_debug() << name << ": some_list empty" << norva_log_eol;
        return -1;
    }
    auto it = find_entry(list, current.get());
    if (it == list.end()) {
        norva_log_error() << name << (forward ? ": image not found in some_list" : ": image not found on some_list")
                          << norva_log_eol;
        return -1;
    }
    // Both ends are tested before the iterator is moved, as stepping past the end or before the
    // beginning is undefined.
    if (forward ? it + 1 == list.end() : it == list.begin()) {
        out = current;
        norva_log_debug() << name
                          << (forward ? ": Unable to get next image ... returning current image"
                                      : ": Unable to get previous image ... returning current image")
                          << norva_log_eol;
        return -1;
    }
    out = forward ? *(it + 1) : *(it - 1);
    return 0;
}

int series_tree_class::get_next_from_list(const image_tree_ref& current, image_tree_ref& out,
                                          series_image_list& list) {
    return step_in_list(current, out, list, 1);
}

int series_tree_class::get_previous_from_list(const image_tree_ref& current, image_tree_ref& out,
                                              series_image_list& list) {
    return step_in_list(current, out, list, 0);
}

// Puts a copy on the list and leaves the original where it is, so the same image can stay in its
// own series and serve here too. The copy gets this series as parent.
int series_tree_class::add_copy_to_list(const image_tree_ref& image, series_image_list& list) {
    if (!image) {
        norva_log_error() << "series_tree_class::add_to_list" << ": image not initialized" << norva_log_eol;
        return -1;
    }
    image_tree_ref copy(new image_tree_class(*image, 0));
    copy->set_parent(this);
    // The copy is given a key of its own before it is added, so it is not found under a position
    // taken over from the original.
    copy->set_list_key(list_key_counter++);
    return add_to_list(copy, list);
}

int series_tree_class::add_scout_image(const image_tree_ref& image) { return add_copy_to_list(image, scout_list); }

int series_tree_class::add_other_object(const image_tree_ref& image) {
    return add_copy_to_list(image, other_object_list);
}

// Makes this series the parent of its scouts again, so that get_series_parent leads from a scout
// to here. Hidden images and other objects are not touched.
int series_tree_class::reparent_scout_images() {
    for (const image_tree_ref& image : scout_list) image->set_parent(this);
    return 0;
}

const char* series_tree_class::get_series_number() { return get_string_attribute(wk::series.series_number); }
const char* series_tree_class::get_series_uid() { return get_string_attribute(wk::series.series_uid); }
const char* series_tree_class::get_series_modality() { return get_string_attribute(wk::series.modality); }
const char* series_tree_class::get_series_description() {
    return get_string_attribute(wk::series.series_description);
}
long series_tree_class::get_series_ref() { return get_long_attribute(wk::series.series_ref); }
int series_tree_class::set_series_ref(long ref) {
    set_attribute(wk::series.series_ref, ref);
    return 0;
}

// Only for series without an archive reference; each call uses up one number, also when the series
// is dropped later.
int series_tree_class::assign_local_series_ref() { return set_series_ref(local_series_ref_counter++); }

// Recognised by the exact description text alone, so a series whose description is changed is no
// longer one.
int series_tree_class::is_summary_series() {
    return norva_string_class(get_series_description()) == "Summary Series" ? 1 : 0;
}

// The mark only goes from unset to set; a repeated call changes nothing and still returns 0.
int series_tree_class::set_series_to_viewed() {
    if (viewed == 1) {
        norva_log_debug() << "study_tree_class::set_series_to_viewed"
                          << ":study must already have been view...doing nothing " << norva_log_eol;
        return 0;
    }
    viewed = 1;
    return 0;
}

int get_series_parent(const image_tree_ref& node, series_tree_ref& out) {
    return get_typed_parent<series_tree_class>("get_series_parent", base_tree_ref(node), out);
}

// Removes an image wherever it stands in the walk. The slot is compared and not just the position,
// because a hidden image's key can equal the index of an unrelated child. Whatever is not a child,
// null included, goes to remove_from_list, which reports what it cannot find.
int series_tree_class::remove_from_walk(const image_tree_ref& image) {
    if (image && image->parent() == this && child_at(image->position()) == image.get()) return remove_image(image);
    return remove_from_list(image, hidden_list);
}
