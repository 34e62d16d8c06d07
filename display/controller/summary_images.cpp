// Images copied into their study's summary series.
#include <cstring>

#include "base/norva_log.h"
#include "display/controller/summary_images.h"
#include "shell/seam/message_router.h"
#include "study/study_tree.h"

// Finds the study by climbing from the image to its series and on to that series' parent; a break
// anywhere in the chain ends in -1 before anything is changed.
int add_image_to_summary_series(const image_tree_ref& image) {
    static const char name[] = "image_controller_class::add_image_to_summary_series";
    base_tree_class* series = image ? image->parent() : nullptr;
    study_tree_class* study = series ? dynamic_cast<study_tree_class*>(series->parent()) : nullptr;
    if (!study) {
        norva_log_error() << name << ": could not get the study of the image" << norva_log_eol;
        return -1;
    }
    series_tree_ref summary;
    // A failed lookup and a successful one that yields no series are treated alike: both lead to
    // creating the series.
    if (study->get_summary_series(summary) != 0 || !summary) {
        if (study->create_summary_series(summary) != 0 || !summary) {
            norva_log_error() << name << ": could not create summary series" << norva_log_eol;
            return -1;
        }
    }
    const char* uid = image->get_image_sop_instance_uid();
    image_tree_ref shown;
    // The current image is passed as a temporary copy because the same call overwrites shown with
    // the next one.
    for (int rc = summary->get_first_image(shown); rc == 0 && shown;
         rc = summary->get_next_image(image_tree_ref(shown), shown)) {
        // Images are matched by SOP instance UID, not by node, since the series holds copies whose
        // addresses differ from the original's.
        if (std::strcmp(shown->get_image_sop_instance_uid(), uid) == 0) {
            norva_log_error() << name << ": image was already in summary series" << norva_log_eol;
            return -1;
        }
    }
    // A new node is built from the image, so the original stays in its own series.
    image_tree_ref copy(new image_tree_class(*image, 0));
    if (summary->add_image_to_tail(copy) != 0) {
        norva_log_error() << name << ": could not add image to summary series" << norva_log_eol;
        return -1;
    }
    // The mark and the message come only once the image is in, so a refused duplicate announces no
    // change.
    study->set_summary_series_modified(1);
    send_message_words(update_save_state_message, {static_cast<int32_t>(study->get_study_ref()), CHANGE_KIND_SUMMARY_IMAGE});
    return 0;
}

int add_images_to_summary_series(const study_tree_ref& study, const series_image_list& images) {
    static const char name[] = "image_controller_class::add_images_to_summary_series";
    if (!study) {
        norva_log_error() << name << ": no study" << norva_log_eol;
        return -1;
    }
    series_tree_ref summary;
    if (study->get_summary_series(summary) == 0 && summary) {
        // The content is replaced: an empty list takes the series away.
        if (summary->remove_all_children() != 0) {
            norva_log_error() << name << ": could not empty the summary series" << norva_log_eol;
            return -1;
        }
        if (images.empty()) {
            if (study->remove_series(summary) != 0) {
                norva_log_error() << name << ": could not remove the summary series" << norva_log_eol;
                return -1;
            }
            study->set_summary_series_modified(1);
            send_message_words(update_save_state_message,
                               {static_cast<int32_t>(study->get_study_ref()), CHANGE_KIND_SUMMARY_IMAGE});
            return 0;
        }
    } else {
        // No series and no images means nothing changes, so no mark is set and no message is sent.
        if (images.empty()) return 0;
        if (study->create_summary_series(summary) != 0 || !summary) {
            norva_log_error() << name << ": could not create summary series" << norva_log_eol;
            return -1;
        }
    }
    for (const image_tree_ref& image : images) {
        image_tree_ref copy;
        // A null image stops the loop like a failed copy. If the second of three fails, the first
        // copy stays in the series and the return comes before the mark and the message. Unlike
        // add_image_to_summary_series, this loop compares no UIDs itself.
        if (!image || summary->copy_image_into_series(image, copy) != 0) {
            norva_log_error() << name << ": could not copy an image into the summary series" << norva_log_eol;
            return -1;
        }
    }
    study->set_summary_series_modified(1);
    send_message_words(update_save_state_message,
                       {static_cast<int32_t>(study->get_study_ref()), CHANGE_KIND_SUMMARY_IMAGE});
    return 0;
}
