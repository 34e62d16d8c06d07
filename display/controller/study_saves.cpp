// What the save dialog stores of a study (summary series, hidden images,
// tab stops) and the tab-stop mark the user toggles on a cell.
#include "display/controller/image_controller.h"
#include "shell/seam/display_station.h"
#include "shell/seam/shell_messages.h"
#include "shell/seam/string_table.h"

#include "base/norva_log.h"
#include "display/canvas/canvas_widget_functions.h"
#include "display/widgets/widget_image.h"
#include "platform/qsl_signals.h"
#include "study/series_tree.h"

// Carries out the save steps for a study, keeps the tab-stop flag of an image in step with its
// screen, and offers two helpers, one that signals worklist removal and one that collects scout
// images. The three save methods don't use their first argument; they hand the writing to the
// study or series tree with the controller's database and return 0 or -1. Toggling a tab stop
// changes only the trees, the canvas and the message traffic here, while storing it is left to
// save_tabstops. A toggle ends by recomputing m_tabstops_active from the flags of the selected
// series, so the flag has to be set before that step.
int image_controller_class::save_summary_series(int32_t, study_tree_ref study) {
    static const char name[] = "image_controller_class::save_summary_series";
    if (!study) {
        norva_log_error() << name << ": no study" << norva_log_eol;
        return -1;
    }
    summary_save_context context;
    if (get_string_table().load_string(6092, context.caption) != 0) {
        norva_log_error() << name << ": unable to load Language resource string" << norva_log_eol;
        // A missing string only costs the localized caption; the save goes on with this fixed
        // text.
        context.caption = "*Saving summary series: ";
    }
    context.db = controller_database();
    context.ae_ref = get_controller_companions().ae_ref;
    get_display_station().site().get_ae_title(context.ae_title);
    context.server = &m_image_server;
    // Failing here returns before any signal is sent and before the modified mark is cleared, so
    // the study still counts as having an unsaved summary.
    if (study->save_summary_series(context) != 0) {
        norva_log_error() << name << ": could not save summary series" << norva_log_eol;
        return -1;
    }
    qsl_database_handle_class handle(context.db, 0);
    const int32_t study_ref = static_cast<int32_t>(study->get_study_ref());
    series_tree_ref summary;
    // After a successful save, having no summary series is a normal outcome and is announced as a
    // deletion. An error result and an empty reference are treated alike.
    if (study->get_summary_series(summary) != 0 || !summary) {
        norva_log_debug() << name << ": could not get summary series" << norva_log_eol;
        if (qsl_send_signal(&handle, context.ae_ref, "SUMMARY_SERIES_DELETED", study_ref, 0, 0, 0, "", "", "") != 0)
            norva_log_error() << name << ": Problem sending SUMMARY_SERIES_DELETED signal" << norva_log_eol;
    } else if (qsl_send_signal(&handle, context.ae_ref, "SUMMARY_SERIES_CREATED", study_ref,
                               static_cast<int32_t>(summary->get_series_ref()), 0, 0, "", "", "") != 0) {
        norva_log_error() << name << ": Problem sending SUMMARY_SERIES_CREATED signal" << norva_log_eol;
    }
    // Reached even when a signal could not be sent: the save itself succeeded, so signal trouble
    // is only logged and the result stays 0.
    study->set_summary_series_modified(0);
    return 0;
}

int image_controller_class::save_hidden_images(int32_t, study_tree_ref study) {
    static const char name[] = "image_controller_class::save_hidden_images";
    // The null test comes first and short-circuits, so the save is never called on an empty study;
    // both cases share one log text and -1.
    if (!study || study->save_all_changed_hidden_images(controller_database()) != 0) {
        norva_log_error() << name << ": could not save hidden images" << norva_log_eol;
        return -1;
    }
    return 0;
}

int image_controller_class::save_tabstops(int32_t, study_tree_ref study) {
    static const char name[] = "image_controller_class::save_tabstops";
    series_tree_ref series;
    // A study without any series is an error here, not an empty success.
    if (!study || study->get_first_series(series) != 0 || !series) {
        norva_log_error() << name << ": could not get first series" << norva_log_eol;
        return -1;
    }
    while (series) {
        // The first failure ends the walk: with three series and a failure on the second, the
        // first has been saved and the third is not tried.
        if (series->save_tabstop_info(controller_database()) != 0) {
            norva_log_error() << name << ": could not save tabstop info" << norva_log_eol;
            return -1;
        }
        series_tree_ref next;
        // A nonzero result is taken as the end of the list, not as an error. Releasing next makes
        // the loop condition fail once it is assigned to series.
        if (study->get_next_series(series, next) != 0) next.release();
        series = next;
    }
    return 0;
}

int image_controller_class::toggle_tabstop_for_image(int32_t screen, widget_image_ref cell) {
    static const char name[] = "image_controller_class::toggle_tabstop_for_image";
    image_tree_ref image;
    if (!cell || cell->get_associated_image(image) != 0 || !image) {
        norva_log_debug() << name << ": could not get associated image" << norva_log_eol;
        return -1;
    }
    series_tree_ref series;
    if (get_series_parent(image, series) != 0 || !series) {
        norva_log_error() << name << ": could not get parent of image tree" << norva_log_eol;
        return -1;
    }
    // Multiframe series take no tab stop from here; the caller gets 0 although nothing was
    // changed.
    if (series->is_multiframe()) {
        norva_log_debug() << name << ": setting tabstop on multiframe object, exiting gracefully" << norva_log_eol;
        return 0;
    }
    // Any nonzero flag becomes 0, and 0 becomes 1. The new value also picks between showing and
    // hiding the marker below. Later error returns do not restore the old value.
    const int now = image->get_tabstop() ? 0 : 1;
    image->set_tabstop(now);
    if (series->set_for_tabstop() != 0) {
        norva_log_error() << name << ": could not set for tabstop" << norva_log_eol;
        return -1;
    }
    NTnorvaImageCanvas* canvas = cell->canvas_of();
    if (!canvas) {
        norva_log_error() << name << ": could not get image display widget" << norva_log_eol;
        return -1;
    }
    if (now)
        canvas->canvas_show_marker(0);
    else
        canvas->canvas_hide_marker(0);
    force_widget_redraw(canvas);
    long study_ref = 0;
    if (get_study_ref_from_image(image, study_ref) != 0) {
        norva_log_error() << name << ": couldn't grab study ref from qdz image " << norva_log_eol;
        return -1;
    }
    send_words(update_save_state_message, {static_cast<int32_t>(study_ref), 66});
    // Must follow set_tabstop, because it reads the flags back from the images.
    if (determine_tabstop_activity_setting(screen) != 0) {
        norva_log_error() << name << ": could not determine tabstop activity" << norva_log_eol;
        return -1;
    }
    return 0;
}

int image_controller_class::determine_tabstop_activity_setting(int32_t screen) {
    static const char name[] = "image_controller_class::determine_tabstop_activity_setting";
    // base starts as the screen itself, which gives the lookup a usable default.
    int32_t base = screen, offset = 0;
    get_base_screen_for_screen(screen, base, offset);
    widget_list series_widgets;
    // Not fatal: the code goes on with whatever was gathered, and an empty list leaves the setting
    // at 0.
    if (gather_selected_widget_series(base, series_widgets, 0) != 0)
        norva_log_debug() << name << ": Problems gathering selected widget series" << norva_log_eol;
    // Cleared before the images are examined, so the setting is also 0 when gathering them fails.
    m_tabstops_active = 0;
    if (!series_widgets.empty()) {
        series_image_list images;
        if (widget_topnode_class::gather_images(series_widgets, images) != 0) {
            norva_log_error() << name << ": could not gather images from widget series list" << norva_log_eol;
            return -1;
        }
        // One marked image is enough: flags 0, 1, 0 give 1. Empty references are skipped.
        for (const image_tree_ref& image : images)
            if (image && image->get_tabstop()) m_tabstops_active = 1;
    }
    norva_log_debug() << name
                      << (m_tabstops_active ? ": setting tabstop buttons active " : ": setting tabstop buttons inactive ")
                      << norva_log_eol;
    return 0;
}

// Sends the reference narrowed to 32 bits, while the log lines print the full long value.
int image_controller_class::send_study_removal_signal(long study_ref) {
    static const char name[] = "image_controller_class::send_study_removal_signal";
    qsl_database_handle_class handle(controller_database(), 0);
    if (qsl_send_signal(&handle, get_controller_companions().ae_ref, "REMOVE_FROM_WORKLIST",
                        static_cast<int32_t>(study_ref)) != 0) {
        norva_log_error() << name << ": Problem sending REMOVE_FROM_WORKLIST signal for study " << study_ref
                          << norva_log_eol;
        return -1;
    }
    norva_log_info() << name << ": study " << study_ref << norva_log_eol;
    return 0;
}

// Fills out with the scouts of every series the images belong to, in order of first appearance.
// Earlier contents are dropped, and the result is 0 even if nothing is found.
int image_controller_class::find_matching_scouts_for_images(const series_image_list& images, series_image_list& out,
                                                            int32_t) {
    out.clear();
    for (const image_tree_ref& image : images) {
        series_tree_ref series;
        // An image without a reachable series is passed over, so it doesn't spoil the result for
        // the others.
        if (!image || get_series_parent(image, series) != 0 || !series) continue;
        image_tree_ref scout;
        if (series->get_first_scout_image(scout) != 0) continue;
        while (scout) {
            bool held = false;
            // Compares object identity, not image content. Two images from one series with scouts
            // A and B walk the same scouts twice, yet out holds just A, B.
            for (const image_tree_ref& have : out) held = held || have.get() == scout.get();
            if (!held) out.push_back(scout);
            image_tree_ref next;
            // Leaves only this series' scout walk; the outer loop continues with the next image.
            if (series->get_next_scout_image(scout, next) != 0) break;
            scout = next;
        }
    }
    return 0;
}
