// The series tray manager: a hidden window that gives every study cell of
// every screen its series tray when patient, format, study mode, study
// positions or the summary series change (1144, 1161, 1162, 1189, 1207;
// 1146 on multiple-study formats). A tray shows by itself when its study
// has more series than its screen's cells (the profile's remaining-series
// setting), else it follows the screen's tray button (2097); with the
// user's embed flag it sits embedded at the image area's top (high
// resolution) or left. The old trays are closed before new ones are made,
// so their strips are given back first. A tray whose build fails after
// its window was made is destroyed and leaves the router. GUI thread.
#pragma once
#include <cstdint>
#include <vector>

#include "tools/modes/controller_mode.h"

class series_tray_dialog_class;

class series_leftovers_class : public controller_mode_skeleton_class {
public:
    series_leftovers_class();
    ~series_leftovers_class() override;

    int create_all_series_trays();
    int create_series_trays_for_screen(int32_t screen);
    // 1 when the study at the screen's study slot has more series than the
    // screen shows, else 0.
    int tray_required(int32_t screen, int32_t study_index);

    // A tray made hidden under the manager and destroyed at once: the
    // template, the buttons' pictures, the title's face and the image
    // list's faces at the first thumbnail size are loaded before the first
    // patient's trays need them. 0, or -1 (a line).
    int warm_tray_resources();

    int OnZeltoSummarySeries();
    int OnChangePatientEnd();
    int OnChangeStudyEnd(int32_t screen);
    int OnChangeFormatEnd(int32_t screen);

    // The live trays, in the order they were made.
    const std::vector<series_tray_dialog_class*>& trays() const { return trays_; }
    int32_t base_thumbnail_size = 240;

private:
    // Closes the trays of one screen (-1: all).
    void close_trays(int32_t screen);

    std::vector<series_tray_dialog_class*> trays_;
};

// The station's manager, made hidden under the main window: 0 or -1.
int make_series_leftovers(port::afx::CWnd* parent);
series_leftovers_class* the_series_leftovers();
