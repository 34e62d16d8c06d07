// A study's completion: its series and images read from the archive once,
// under the study's fetch lock, whichever thread asks first, then the fixed
// set-up pipeline, the station's sort, the contents that were on screen
// before a refresh put back, and each series' images numbered.
#include "study/study_tree.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "archive/qdz_attribute.h"
#include "base/norva_log.h"
#include "base/odbc_stmt.h"
#include "port/core/clock.h"
#include "study/study_sorting.h"
#include "study/tree_iterators.h"

namespace {
namespace wk = qdz_well_known;

// The closing null ends the list, which is handed on without a count.
const char* const series_image_classes[] = {"series", "object", "object_detail", nullptr};
// The DICOM storage class of grayscale softcopy presentation states: objects that say how other
// images are to be displayed and have no pixels of their own.
const char k_presentation_state_class[] = "1.2.840.10008.5.1.4.1.1.11.1";

// Objects of these modalities go to a series' other objects instead of its images. A modality
// missing here is treated as one of images.
bool is_waveform_modality(const char* modality) {
    for (const char* m : {"AU", "ECG", "EPS", "HD"})
        if (std::strcmp(modality, m) == 0) return true;
    return false;
}

// The description is the one mark by which the stored summary series is known, so another series
// with this text would be taken for it when the contents are put back.
bool is_summary_description(series_tree_class& series) {
    return norva_string_class(series.get_series_description()) == "Summary Series";
}

unsigned long long elapsed_since(uint64_t start_ms) {
    return static_cast<unsigned long long>(port::monotonic_ms() - start_ms);
}

// The series and images of a study as they stood before a completion, put
// back when it fails so that the next attempt starts from there: each
// series with its child list and its three lists, the presentation-state
// objects and the retrieval flags.
class contents_snapshot {
public:
    // Has to be taken before the retrieval touches the tree. It keeps references to the series and
    // images, not copies: restore brings back which nodes were where, but not attributes changed
    // on the nodes themselves.
    explicit contents_snapshot(study_tree_class& study) : study_(study) {
        for (int32_t i = 0; i < study.get_number_of_children(); ++i) {
            series_tree_ref s = tree_cast<series_tree_class>(base_tree_ref(study.child_at(i)));
            if (!s) continue;
            kept_series k{s, {}, s->hidden_list, s->scout_list, s->other_object_list};
            for (int32_t c = 0; c < s->get_number_of_children(); ++c)
                k.children.push_back(tree_cast<image_tree_class>(base_tree_ref(s->child_at(c))));
            series_.push_back(k);
        }
        // A count is enough, because the retrieval only appends to this list. With 2 objects
        // before and 5 after, cutting back to 2 drops just the new ones.
        gspss_count_ = study.gspss_objects.size();
        has_waveforms_ = study.has_waveforms;
        awaiting_ = study.awaiting_first_image;
        retrieved_ = study.get_series_retrieved();
    }

    // Known series may have gained images in the failed attempt, so each is emptied and refilled
    // as well as the study. Adding at the tail repeats the recorded order. The three lists are
    // assigned after the images are added, so the recorded ones stand whatever the adding did to
    // them.
    void restore() {
        if (study_.get_number_of_children() > 0) study_.remove_all_children();
        for (kept_series& k : series_) {
            if (k.series->get_number_of_children() > 0) k.series->remove_all_children();
            for (const image_tree_ref& image : k.children)
                if (image) k.series->add_image_to_tail(image);
            k.series->hidden_list = k.hidden;
            k.series->scout_list = k.scouts;
            k.series->other_object_list = k.others;
            study_.add_series_to_tail(k.series);
        }
        study_.gspss_objects.resize(gspss_count_);
        study_.has_waveforms = has_waveforms_;
        study_.awaiting_first_image = awaiting_;
        study_.set_series_retrieved(retrieved_);
    }

private:
    // The references held here keep series and images alive while restore has them out of the
    // tree.
    struct kept_series {
        series_tree_ref series;
        std::vector<image_tree_ref> children;
        series_image_list hidden, scouts, others;
    };
    study_tree_class& study_;
    std::vector<kept_series> series_;
    size_t gspss_count_;
    int32_t has_waveforms_, awaiting_, retrieved_;
};
}  // namespace

// The service's timing switch decides where timing lines go: to the audit log when it is on, else
// to the service log.
norva_log_stream_class& study_timing_stream() {
    return study_get_services().timing_switch ? norva_log_audit() : norva_log_service();
}

// State 1 means complete. The state is read atomically, so this may be asked without the fetch
// lock, but a false answer has to be checked again under it.
bool study_tree_class::fetched_already(const char* name) {
    if (fetch_state.load() != 1) return false;
    norva_log_debug() << name << ": fetched already" << norva_log_eol;
    return true;
}

// Call with the fetch lock held. Another thread may have completed the study while this one
// waited, hence the second look at state 1. State 2 reserves the work for the main thread: a
// worker is turned away and the main thread goes on.
bool study_tree_class::completion_is_callers(const char* name, int by_main_thread) {
    if (fetch_state.load() == 1) {
        norva_log_debug() << name << ": fetched while locking" << norva_log_eol;
        return false;
    }
    if (fetch_state.load() == 2 && !by_main_thread) {
        norva_log_debug() << name << ": main will fetch" << norva_log_eol;
        return false;
    }
    return true;
}

// Completes the study at most once between flushes. A return of 0 does not prove that the study is
// complete: a worker also gets it when the work is left to the main thread.
int study_tree_class::get_ready(norva_database_class* db, int by_main_thread, norva_list_class& regroup_modalities) {
    static const char name[] = "study_tree_class::get_ready";
    // The test without the lock only spares a finished study the wait.
    if (fetched_already(name)) return 0;
    // Held until the return, so a second caller waits through the whole completion and then finds
    // state 1 instead of reading the archive again.
    norva_lock_guard locked(fetch_lock);
    if (!completion_is_callers(name, by_main_thread)) return 0;
    norva_log_info() << name << ": fetching while locking " << get_study_accession_number()
                     << (by_main_thread ? " by main thread" : " by worker thread") << norva_log_eol;
    contents_snapshot before(*this);
    if (retrieve_series_and_images_from_study_ref(db, get_study_ref(), norva_string_class(), 0) != 0) {
        norva_log_error() << name << ": could not retrieve for study " << get_study_accession_number()
                          << norva_log_eol;
        before.restore();
        return -1;
    }
    if (setup_series_and_images_for_study(db, regroup_modalities) != 0) {
        norva_log_error() << name << ": could not setup for study " << get_study_accession_number() << norva_log_eol;
        before.restore();
        return -1;
    }
    study_sorting_class* sorting = study_get_services().sorting;
    if (sorting && get_number_of_children() > 0)
        sorting->sort_study_for_station(study_tree_ref(this), norva_string_class(get_study_station_name()));
    // Failures above put the snapshot back and leave fetch_state as it was, so a later call tries
    // again. From here on the study counts as fetched, and a failure below undoes nothing.
    series_retrieved = 1;
    fetch_state = 1;
    // Comes before the numbering, so that images put back from before a refresh are numbered in
    // their new places along with the fresh ones.
    if (reapply_current_contents_to_study() != 0) {
        norva_log_error() << name << ":can't reapply current contents to study " << norva_log_eol;
        return 0;
    }
    if (set_image_original_order() != 0) {
        norva_log_error() << name << ":can't set original order for this study " << norva_log_eol;
        return -1;
    }
    return 0;
}

// Shared by both retrievals. It binds row to stmt, so each later fetch refills row: both must
// outlive the fetch loop, and the nodes for one record must be built before the next fetch.
int study_tree_class::select_series_and_images(const char* name, norva_database_class* db, long study_ref,
                                               odbc_stmt_class& stmt, qdz_object_class& row) {
    norva_log_debug() << name << ": about to retrieve all series and image information for study_ref "
                      << static_cast<int32_t>(study_ref) << norva_log_eol;
    const uint64_t start = port::monotonic_ms();
    qdz_object_class query(series_image_classes);
    // The study reference is the only condition, so rows of all the study's series come back.
    // Narrowing to one series or to certain images is left to the callers' loops.
    query.set_attribute(wk::series.study_ref, study_ref);
    query.dump();
    const int status = row.execute_and_bind_attribute_classes(stmt, query, series_image_classes, nullptr);
    if (status != 0) {
        norva_log_error() << name << ": failed to execute and bind query to load study, code is " << status
                          << norva_log_eol;
        return status;
    }
    study_timing_stream() << name << ":(series_image_object_execute_and_bind): TIME " << elapsed_since(start)
                          << norva_log_eol;
    return 0;
}

// Reads the study row by row and sorts each object: presentation states go to the study, waveforms
// to their series' other objects, reports nowhere, and the rest become images. The series_uid
// matters only when one_series is 1; otherwise every series is taken.
int study_tree_class::retrieve_series_and_images_from_study_ref(norva_database_class* db, long study_ref,
                                                                norva_string_class series_uid, int one_series) {
    static const char name[] = "study_tree_class::retrieve_series_and_images_from_study_ref";
    odbc_stmt_class stmt(db->get_dbc());
    qdz_object_class row;
    const int status = select_series_and_images(name, db, study_ref, stmt, row);
    if (status != 0) return status;
    const uint64_t start = port::monotonic_ms();
    // Stays 1 until a row has given an image, and at the end it decides whether one must be kept
    // as a fallback.
    awaiting_first_image = 1;
    has_waveforms = 0;
    series_tree_ref last_series;
    image_tree_ref last_image;
    // Only series that this call brought into the tree are candidates for removal at the end; one
    // that was there before stays even if it is empty.
    std::vector<series_tree_ref> added;
    int32_t rows = 0;
    while (stmt.fetch() == 0) {
        ++rows;
        // A row of the series the last row went to needs no node of its own:
        // the study would hand back that series for it.
        const long series_ref = row.get_long_attribute(wk::series.series_ref);
        series_tree_ref series;
        // A reference of 0 or less identifies nothing, so such rows are not matched with each
        // other: each builds its own node and add_series decides.
        if (last_series && series_ref > 0 && last_series->get_series_ref() == series_ref) {
            series = last_series;
        } else {
            series = new series_tree_class(row);
            // Skipped before last_series and last_image are set, so the fallback image can't come
            // from a series that was not asked for.
            if (one_series == 1 && !(series_uid == series->get_series_uid())) continue;
            // add_series may exchange series for the node already in the tree. The address kept
            // here is only compared, never followed: if it still matches, the series is new.
            const series_tree_class* made = series.get();
            add_series(series);
            if (series.get() == made) added.push_back(series);
        }
        // The series in the tree: the one a known series was found as.
        last_series = series;
        image_tree_ref image(new image_tree_class(row));
        // Remembered ahead of the sorting below, so a report or presentation state can also become
        // the fallback image.
        last_image = image;
        const char* modality = series->get_series_modality();
        if (std::strcmp(modality, "SR") == 0) continue;
        if (std::strcmp(image->get_image_sop_class_uid(), k_presentation_state_class) == 0) {
            gspss_objects.push_back(image);
        } else if (!is_waveform_modality(modality)) {
            series->add_image(image, 0);
            awaiting_first_image = 0;
        } else {
            series->add_other_object(image);
            has_waveforms = 1;
        }
    }
    // The fallback has to come before the removal of empty series: the series that receives the
    // image is then no longer empty and stays in the study.
    stmt.close();
    // A study of waveforms, reports or presentation states only keeps one image.
    if (awaiting_first_image == 1 && last_series && last_image) last_series->add_image(last_image, 0);
    // A series of presentation states or reports alone is no series to show:
    // its states are the study's.
    for (const series_tree_ref& series : added)
        if (series->get_number_of_children() == 0 && series->get_number_of_hidden_images() == 0 &&
            series->get_number_of_other_objects() == 0)
            remove_series(series);
    study_timing_stream() << name << ":(fetch_&_dynamic_allocation_of " << get_number_of_children() << "series & "
                          << rows << " objects): TIME " << elapsed_since(start) << norva_log_eol;
    series_retrieved = 1;
    return 0;
}

// Adds only the listed images of one series. Unlike the retrieval above, it does not divert
// presentation states or waveforms, and it has no fallback image: if nothing matches, the tree
// stays as it was and 0 is returned.
int study_tree_class::retrieve_series_and_images_from_study_ref(norva_database_class* db, long study_ref,
                                                                norva_string_class series_uid,
                                                                const std::vector<norva_string_class>& sop_uids) {
    static const char name[] = "study_tree_class::retrieve_series_and_images_from_study_ref";
    odbc_stmt_class stmt(db->get_dbc());
    qdz_object_class row;
    const int status = select_series_and_images(name, db, study_ref, stmt, row);
    if (status != 0) return status;
    const uint64_t start = port::monotonic_ms();
    int32_t rows = 0;
    while (stmt.fetch() == 0) {
        ++rows;
        series_tree_ref series(new series_tree_class(row));
        if (!(series_uid == series->get_series_uid())) continue;
        if (std::strcmp(series->get_series_modality(), "SR") == 0) continue;
        image_tree_ref image(new image_tree_class(row));
        const char* uid = image->get_image_sop_instance_uid();
        // uid points to text obtained from image, so the test is used only while image is alive.
        const auto listed = [uid](const norva_string_class& wanted) { return std::strcmp(wanted.c_str(), uid) == 0; };
        if (std::none_of(sop_uids.begin(), sop_uids.end(), listed)) continue;
        // Reached only for a wanted image, so no series enters the tree without one. It runs for
        // each such row, and a repeated series is exchanged for the node in the tree, which then
        // receives the image.
        add_series(series);
        series->add_image(image, 0);
    }
    stmt.close();
    study_timing_stream() << name << ":(fetch_&_dynamic_allocation_of " << get_number_of_children() << "series & "
                          << rows << " images): TIME " << elapsed_since(start) << norva_log_eol;
    series_retrieved = 1;
    return 0;
}

// Runs the set-up steps in a fixed order on the freshly read tree. After the series' own set-up,
// only a failed regrouping is returned, which makes get_ready restore its snapshot. For double
// echo, scout images and diagrams success is what gets logged, so a failure shows only as a
// missing line.
int study_tree_class::setup_series_and_images_for_study(norva_database_class* db,
                                                        norva_list_class& regroup_modalities) {
    static const char name[] = "study_tree_class::setup_series_and_images_for_study";
    const uint64_t start = port::monotonic_ms();
    {
        // Each series leaves the study when set-up leaves it no child image.
        qdz_dicom_tree_series_iterator series(this);
        while (series.over()) series.current()->setup_images_and_series_for_series(db);
    }
    // An empty study is complete as it is: the steps below would each find
    // no first series.
    if (get_number_of_children() == 0) {
        norva_log_info() << name << ": no series in study " << get_study_accession_number() << norva_log_eol;
        return 0;
    }
    if (manage_double_echo() == 0) norva_log_info() << name << ": manage_double_echo completed ok " << norva_log_eol;
    if (manage_elscint_scout_image_interleaving() != 0)
        norva_log_info() << name << ": could not manage elscint scout image interleaving" << norva_log_eol;
    if (manage_scout_images() == 0) norva_log_info() << name << ": manage_scout_images completed ok " << norva_log_eol;
    if (manage_diagrams() == 0) norva_log_info() << name << ": manage_diagrams completed ok " << norva_log_eol;
    if (manage_similar_image_numbering() != 0)
        norva_log_error() << name << ": could not manage similar image numbering" << norva_log_eol;
    norva_log_debug() << name << ": post similar image numbering " << norva_log_eol;
    if (manage_series_regrouping(regroup_modalities) != 0) {
        norva_log_error() << name << ": could not manage series regrouping" << norva_log_eol;
        return -1;
    }
    norva_log_debug() << name << ": post all " << norva_log_eol;
    study_timing_stream() << name << ":(setup_series_and_images_for_study): TIME " << elapsed_since(start)
                          << norva_log_eol;
    return 0;
}

// Swaps fresh images for the nodes kept by flush_and_store_current_contents, so that what those
// nodes hold outlives a refresh. Fresh images without a kept counterpart stay, and kept images
// that the archive no longer returns are let go.
int study_tree_class::reapply_current_contents_to_study() {
    static const char name[] = "study_tree_class::reapply_current_contents_to_study()";
    if (current_contents.empty()) {
        norva_log_debug() << name << ":no series to use for real time update in dicom tree " << norva_log_eol;
        return 0;
    }
    series_tree_ref stored_summary;
    series_image_list stored, fresh;
    for (const series_tree_ref& series : current_contents) {
        // Kept apart because the summary is exchanged as a whole series at the end, not image by
        // image.
        if (is_summary_description(*series))
            stored_summary = series;
        else
            series->gather_all_images(stored);
    }
    // On a study without children this fails and leaves fresh empty; the result can be ignored, as
    // no kept image then finds a match.
    gather_all_images(fresh);
    for (const image_tree_ref& old_image : stored) {
        const char* uid = old_image->get_image_sop_instance_uid();
        auto match = fresh.begin();
        for (; match != fresh.end(); ++match) {
            image_tree_class& candidate = **match;
            if (std::strcmp(candidate.get_image_sop_instance_uid(), uid) != 0) continue;
            // Frames of one multi-frame object share its instance UID, so the frame number must
            // agree too. Without this test, kept frame 3 could take the place of frame 1.
            if (candidate.get_is_frame() == 1 && candidate.get_frame_number() != old_image->get_frame_number())
                continue;
            break;
        }
        if (match == fresh.end()) continue;
        // Copied out first, because erase invalidates match. Taking the image off the list means
        // that a fresh image is replaced once at most, even if two kept images carry its UID.
        const image_tree_ref replaced = *match;
        fresh.erase(match);
        series_tree_ref series;
        if (get_series_parent(replaced, series) != 0) {
            norva_log_error() << name << ": get series parent " << norva_log_eol;
            return -1;
        }
        // The fresh image marks the place, so it leaves only after the kept one is in. If the
        // insertion fails, the second call is not made and the fresh image stays.
        if (series->append_image(old_image, replaced) != 0 || series->remove_image(replaced) != 0)
            norva_log_error() << name << ":new image insertion failed...serious" << norva_log_eol;
    }
    current_contents.clear();
    series_tree_ref summary;
    // With no fresh summary to mark a place, the kept one, if any, is simply added to the study.
    if (get_summary_series(summary) != 0) {
        if (stored_summary) add_series(stored_summary);
        norva_log_debug() << name << ": no summary series available...but added newly created one if it exists"
                          << norva_log_eol;
        return 0;
    }
    if (stored_summary && append_series(stored_summary, summary) != 0)
        norva_log_error() << name << ":adding new summary series failed " << norva_log_eol;
    if (remove_series(summary) != 0)
        norva_log_error() << name << ":removing old summary series faliled " << norva_log_eol;
    return 0;
}

// Numbers the images from 1 within each series, in the order they are gathered: series of three
// and two images get 1, 2, 3 and 1, 2. It must follow the sort and the putting back of kept
// contents, or the numbers would describe an order that no longer holds.
int study_tree_class::set_image_original_order() {
    static const char name[] = "study_tree_class::set_image_original_order";
    // Looked up once here, as the reference is the same for all images.
    const int32_t original_order = qdz_find_attribute_ref("object", "original_order");
    for (int32_t i = 0; i < get_number_of_children(); ++i) {
        series_tree_class* series = series_at(i);
        if (!series) continue;
        series_image_list images;
        if (series->gather_all_images(images) != 0) {
            norva_log_error() << name << ": could not gather all images" << norva_log_eol;
            return -1;
        }
        long n = 0;
        for (const image_tree_ref& image : images) image->set_attribute(original_order, ++n);
    }
    return 0;
}

// Adds one image to a study that is not yet complete. It leaves fetch_state alone, so a later
// get_ready still reads the whole study. The result is 0 whether the image was added or declined.
int study_tree_class::add_image_to_tree(qdz_object_class& row, series_tree_ref& series) {
    static const char name[] = "study_tree_class::add_image_to_tree";
    if (fetched_already(name)) return 0;
    norva_lock_guard locked(fetch_lock);
    // A study the GUI thread will complete takes no image here.
    if (!completion_is_callers(name, 0)) return 0;
    norva_log_info() << name << ": fetching while locking " << get_study_accession_number() << " by main thread"
                     << norva_log_eol;
    // Must come before add_image: series may be exchanged for the node already in the tree, and
    // the image belongs there. As series is the caller's reference, the caller sees the exchange
    // too.
    add_series(series);
    image_tree_ref image(new image_tree_class(row));
    series->add_image(image, 1);
    return 0;
}

// Prepares a refresh: the series move from the tree to current_contents, where
// reapply_current_contents_to_study finds them after the next completion.
int study_tree_class::flush_and_store_current_contents() {
    static const char name[] = "zelto_study_tree_class::flush_and_store_current_contents";
    series_tree_ref first;
    while (get_first_series(first) == 0) {
        // Stored before it is removed, so that a reference to the series remains throughout.
        // Inserting at the front reverses the order: A, B, C are kept as C, B, A.
        current_contents.insert(current_contents.begin(), first);
        if (remove_series(first) != 0) {
            norva_log_error() << name << ": could not remove first series" << norva_log_eol;
            return -1;
        }
    }
    // State 0 makes fetched_already answer no, so the next get_ready reads the archive again.
    series_retrieved = 0;
    fetch_state = 0;
    study_setup_triggered = 0;
    return 0;
}
