// The customisation sheet's "User profile" page: a tab control over four
// embedded tabs of check boxes (start-up defaults, study save, markup
// statistics, XA defaults), each box a setting of the current user's
// display profile. Apply copies the changed tabs into the profile, writes
// it once and gives every screen the markup statistics. GUI thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "port/afx/dialog.h"
#include "port/afx/sheet.h"
#include "port/afx/tab_ctrl.h"

class user_display_config_class;

// Every child moved and sized by the scale from the window's corner, and
// given the font (the pages made in the sheet's font).
void rescale_children(port::afx::CWnd* window, port::win::HFONT font, float scale);

enum {
    CUSTOMIZE_USER_TABS = 12345,
    CUSTOMIZE_USER_STARTUP_TEMPLATE = 160,
    CUSTOMIZE_USER_SAVE_TEMPLATE = 145,
    CUSTOMIZE_USER_MARKUP_TEMPLATE = 159,
    CUSTOMIZE_USER_XA_TEMPLATE = 198,
    // "Display studies right to left", the study order.
    CUSTOMIZE_USER_STUDY_ORDER = 1051,
};

// A check box of a tab: its control, its label (a prefix, the string, else
// the fallback after the prefix) and the profile's setting behind it; a
// null setting is the study order ("R" ticked, "L" not).
struct customize_user_row {
    int control;
    uint32_t text_id;
    const char* fallback;
    const char* prefix;
    int32_t* (*setting)(user_display_config_class& profile);
};

// One tab: its template, title, frames and rows.
struct customize_user_tab_kind {
    const char* name;  // the class name its log lines start with
    port::win::UINT template_id;
    uint32_t title_id;
    const char* title_fallback;
    int title_frame;
    // A second frame (the save tab's snapshot defaults), 0 for none.
    int other_frame;
    uint32_t other_id;
    const char* other_fallback;
    const customize_user_row* rows;
    size_t count;
};

class CCustomizeUserTab : public port::afx::CDialog {
public:
    explicit CCustomizeUserTab(const customize_user_tab_kind& kind);
    void set_font_and_scale(port::win::HFONT font, float scale);
    port::win::BOOL make(port::afx::CWnd* parent);
    // The profile into the boxes, the texts set, the page told nothing
    // changed; without a profile the boxes stay empty.
    port::win::BOOL OnInitDialog() override;
    // Enter and Esc inside a tab do nothing.
    void OnOK() override {}
    void OnCancel() override {}
    // The boxes into the profile when one was clicked; TRUE.
    virtual port::win::BOOL OnApply();
    // A box clicked: this tab and the page are modified.
    void OnSettingClicked();
    port::win::BOOL OnCommand(port::win::WPARAM w, port::win::LPARAM l) override;
    void DoDataExchange(port::afx::CDataExchange* dx) override;

    const customize_user_tab_kind& kind() const { return kind_; }
    int32_t modified = 0;
    // One value per row, 0 or 1.
    std::vector<int> values;

protected:
    // The values into the profile (the XA tab shows the ECG curves).
    virtual void store(user_display_config_class& profile);

private:
    const customize_user_tab_kind& kind_;
    port::win::HFONT font_{};
    float scale_ = 1.0f;
};

class CCustomizeUserStartup : public CCustomizeUserTab {
public:
    CCustomizeUserStartup();
};

// Writes the profile itself after storing.
class CCustomizeUserSave : public CCustomizeUserTab {
public:
    CCustomizeUserSave();
    port::win::BOOL OnApply() override;
};

class CCustomizeUserMarkup : public CCustomizeUserTab {
public:
    CCustomizeUserMarkup();
};

class CCustomizeUserXA : public CCustomizeUserTab {
public:
    CCustomizeUserXA();

protected:
    void store(user_display_config_class& profile) override;
};

class CCustomizeUser : public port::afx::CPropertyPage {
public:
    CCustomizeUser();
    void set_font_and_scale(port::win::HFONT font, float scale);
    port::win::BOOL OnInitDialog() override;
    // Logs where each box lies in the sheet, for the user's pointer.
    port::win::BOOL OnSetActive() override;
    // Nothing when no tab changed; else the tabs in order, one profile
    // write, then every screen's markup statistics. FALSE, with one box,
    // when the write failed (the page stays modified for the next Apply).
    port::win::BOOL OnApply() override;
    void set_profile_modified(int32_t flag);
    void show_selected_tab();
    void add_tab(const char* text);
    // The tabs' windows, at their size, under every row of tabs, the control
    // grown to hold them.
    void fit_tabs_under_rows();
    void OnSelchangeTab(port::win::NMHDR* header, port::win::LRESULT* result);

    int32_t profile_modified() const { return profile_modified_; }
    CCustomizeUserTab& tab(int32_t index) { return *tabs_[index]; }
    port::afx::CTabCtrl& tab_control() { return tab_control_; }

protected:
    DECLARE_MESSAGE_MAP()

private:
    port::afx::CTabCtrl tab_control_;
    CCustomizeUserStartup startup_;
    CCustomizeUserSave save_;
    CCustomizeUserMarkup markup_;
    CCustomizeUserXA xa_;
    CCustomizeUserTab* tabs_[4] = {&startup_, &save_, &markup_, &xa_};
    int32_t profile_modified_ = 0;
    bool initialising_ = false;
    port::win::HFONT font_{};
    float scale_ = 1.0f;
};

// The page whose OnInitDialog ran last: the tabs reach their page by it.
CCustomizeUser*& current_user_page();
