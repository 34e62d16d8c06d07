// The study transmission, operating mode 128: a click on an image cell
// opens a small dialog centred on that screen in which the user picks the
// scope (the image, the selected images, the series or the study) and any
// of the destinations chosen for him; Transmit asks the archive's job
// service to send each object to each destination, from the best cached
// copy of the clicked image as this station sees it, priority 1. A failed
// send is logged and the others go on. GUI thread only.
#pragma once
#include <cstdint>
#include <vector>

#include "base/norva_refable.h"
#include "base/norva_string.h"
#include "port/afx/ctrls.h"
#include "study/image_tree.h"
#include "study/series_tree.h"
#include "study/study_tree.h"
#include "tools/modes/controller_mode.h"

class norva_database_class;

enum { TRANSMIT_MODE = 128, TRANSMIT_TEMPLATE = 166, TRANSMIT_FEATURE = 2265 };
enum {
    TRANSMIT_ID_GROUP = 1758,
    TRANSMIT_ID_IMAGE = 1759,
    TRANSMIT_ID_SELECTED = 1760,
    TRANSMIT_ID_SERIES = 1761,
    TRANSMIT_ID_STUDY = 1762,
    TRANSMIT_ID_LABEL = 1765,
    TRANSMIT_ID_DESTINATIONS = 1647,
    TRANSMIT_ID_REFRESH = 1648,
};
enum transmit_scope {
    TRANSMIT_SCOPE_NONE = -1,
    TRANSMIT_SCOPE_IMAGE = 0,
    TRANSMIT_SCOPE_SELECTED = 1,
    TRANSMIT_SCOPE_SERIES = 2,
    TRANSMIT_SCOPE_STUDY = 3,
};

// One destination of the user.
class transmit_target : public norva_refable_class {
public:
    norva_string_class alias;     // at most 254 characters
    norva_string_class ae_title;  // at most 254 characters
    int32_t service_ref = 0;
    int32_t ae_ref = 0;
};
typedef norva_ref_ptr<transmit_target> transmit_target_ref;
typedef std::vector<transmit_target_ref> transmit_target_list;

// The logic half.
class transmit_study_dialog_class : public controller_mode_dialog_class {
public:
    // The targets read again when the user differs from the last one's: the
    // base's start, or -1 (logged) when they cannot be read.
    int start_mode(int32_t mode) override;
    // The user's destinations in the archive's order: 0, or -1 (logged).
    int collect_targets(const char* user_id);
    // The clicked cell's image, series, study and the selected images of
    // the study selected on its screen: 1.
    int image_left_up(int32_t x, int32_t y, int32_t uid) override;
    // Sends by the scope to each chosen target in order: 0, or -1 (logged)
    // when the source cannot be found or the scope is none.
    int transmit_images(norva_database_class* db, const char* user_id, const transmit_target_list& chosen);

    transmit_target_list m_targets;
    norva_string_class m_user_id;
    study_tree_ref m_study;
    series_tree_ref m_series;
    image_tree_ref m_image;
    int32_t m_click_screen = 0;
    series_image_list m_selected_images;
    int m_transmit_scope = TRANSMIT_SCOPE_SERIES;

protected:
    void OnOK() override {}
    void OnCancel() override {}
    // The database sends go through; the controller's.
    virtual norva_database_class* database() const;
};

// The window.
class transmit_study_dialog_class_nt : public transmit_study_dialog_class {
public:
    enum { IDD = TRANSMIT_TEMPLATE };
    transmit_study_dialog_class_nt();

    int stop_mode() override;
    int image_left_up(int32_t x, int32_t y, int32_t uid) override;
    int image_left_down(int32_t, int32_t, int32_t) override { return 1; }
    int image_middle_up(int32_t, int32_t, int32_t) override { return 1; }
    int image_mouse_move(int32_t, int32_t, int32_t) override { return 1; }

    void update_scope_buttons();
    void draw_box_around_image_or_series(const widget_image_ref& cell);
    void fill_destination_list();
    void center_on_screen(int32_t screen);

    void OnRefresh();
    void OnScopeClicked();
    void OnDestinationSelChange();
    void OnDisplayRebuild();

    port::afx::CListBox m_destination_list;
    study_tree_ref m_dialog_study;
    series_tree_ref m_dialog_series;
    image_tree_ref m_dialog_image;
    widget_image_ref m_clicked_cell;
    int32_t m_cell_screen = 0;

protected:
    void DoDataExchange(port::afx::CDataExchange* dx) override;
    port::win::BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    DECLARE_MESSAGE_MAP()

private:
    void log_controls(const char* name);
};

// Makes the tool at start-up, a window of the main window, and enters its
// keys into the controller-mode map: 0 or -1.
int make_transmit_study_dialog(port::afx::CWnd* parent);
