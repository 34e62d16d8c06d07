// The summary series window: hidden mode 22 (feature 2166). While it runs
// each base screen shows an image tray of the summary images of the study
// selected there (its source's series and image numbers as labels); a click
// appends the clicked image to its base screen's tray when the image is of
// that study, and marks it (marker 6). The stop makes each tray's list the
// study's summary series and redisplays the study. Marker 6 sits on the
// cells whose image is the source of a summary image held in its screen's
// tray. GUI thread only.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/norva_string.h"
#include "study/study_tree.h"
#include "tools/modes/controller_mode.h"
#include "tools/navigation/image_tray_dialog.h"

enum : int32_t {
    SUMMARY_SERIES_MARKER = 6,
    SUMMARY_SERIES_MODE = 22,
    SUMMARY_SERIES_FEATURE = 2166,
    SUMMARY_SERIES_TRAYS = 5,   // a station has at most four screens
    SUMMARY_SERIES_SCREENS = 7,
};

// The base the station's window builds on; nothing of its own runs.
class summary_series_dialog_class : public controller_mode_dialog_class {
public:
    int reset_mode() override { return 0; }
};

class summary_series_dialog_class_nt : public summary_series_dialog_class {
public:
    summary_series_dialog_class_nt();
    ~summary_series_dialog_class_nt() override;

    int start_mode(int32_t mode) override;
    // The trays' lists committed per base screen; 0 at once without a
    // current patient (the markers stay), else the base stop's answer.
    int stop_mode() override;
    // 1 handled, 0 refused by the rights.
    int image_left_up(int32_t x, int32_t y, int32_t cell) override;

    // Every base screen's tray refilled from its selected study's summary
    // series, in screen order, ending at the first screen without a study:
    // 1, or -1 when a tray cannot be set up or filled.
    int UpdateSummarySeriesImageTray(int32_t unused_a = 0, int32_t unused_b = 0);

    // The tray of a screen (null past the array or before its window).
    image_tray_dialog_class* tray(int32_t screen) const;
    // The study_ref whose summary series the screen's tray shows, -1 none.
    int32_t tray_study_ref(int32_t screen) const;

    // The summary image's source in the study: 0 with its image and series
    // numbers, else -1 (the texts untouched).
    int get_original_image_and_series_numbers(const image_tree_ref& summary_image, const study_tree_ref& study,
                                              norva_string_class& image_number, norva_string_class& series_number);
    // The tray label "series : image": the source's numbers, else the
    // image's own parent series' and its own. 0, or -1 when neither is had.
    int tray_label(const image_tree_ref& image, const study_tree_ref& study, norva_string_class& label);
    // Marker 6 shown on the cells of each screen's selected study whose key
    // a summary image of its base screen's tray refers to, hidden on the
    // rest; only changed canvases are redrawn. 0, or -1 at the first screen
    // whose cells cannot be listed.
    int update_summary_series_markers();
    // Marker 6 hidden everywhere: 0.
    int clear_all_summary_series_markers();

    // The key a cell's image is found by: its UID, and for a frame of a
    // multi-frame object the frame number after it.
    static std::string cell_key(image_tree_class& image);
    // What a summary image refers to: its source's UID, else its own.
    static std::string source_reference(image_tree_class& summary_image);

    port::win::LRESULT WindowProc(port::win::UINT message, port::win::WPARAM w, port::win::LPARAM l) override;

protected:
    // The summary images the base screen's tray holds, in its order: 0.
    virtual int tray_images(int32_t base_screen, std::vector<image_tree_ref>& out);

private:
    // The tray's count and each entry's place on the screen (info lines).
    void log_tray(int32_t screen);
    // Tray s made on first use: 0 or -1.
    int make_tray(int32_t screen);

    std::array<int32_t, SUMMARY_SERIES_SCREENS> study_refs_;
    std::array<std::unique_ptr<image_tray_dialog_class>, SUMMARY_SERIES_TRAYS> trays_;
};

// Makes the window at start-up and enters its keys: 0 or -1.
int make_summary_series_dialog(port::afx::CWnd* parent);
