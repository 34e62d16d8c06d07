// The customisation sheet's "User modality" page: for a modality and body
// part chosen in its lists, whether window-level presets apply at start,
// window level with the dynamic range, and the modality's presentation
// curve (VIDEO with its alpha, or P-values with their exponent, and Dmax),
// the curve offered to the site's maintenance account alone. Apply writes
// the pair's row, then the modality's "DEFAULT" row. GUI thread only.
#pragma once
#include <cstdint>

#include "base/norva_string.h"
#include "port/afx/sheet.h"

class main_window_base_class_nt;
class user_modality_class;

enum {
    CUSTOMIZE_MODALITY_TEMPLATE_ID = 178,
    CUSTOMIZE_UM_MODALITY_LIST = 1627,
    CUSTOMIZE_UM_BODY_PART_LIST = 1629,
    CUSTOMIZE_UM_MODALITY_FRAME = 10021,
    CUSTOMIZE_UM_BODY_PART_FRAME = 10020,
    CUSTOMIZE_UM_STARTUP_FRAME = 1625,
    CUSTOMIZE_UM_APPLY_PRESETS = 1623,
    CUSTOMIZE_UM_DYNAMIC_RANGE = 10130,
    CUSTOMIZE_UM_CURVE_FRAME = 10129,
    CUSTOMIZE_UM_VIDEO = 10124,
    CUSTOMIZE_UM_P_VALUE = 10125,
    CUSTOMIZE_UM_ALPHA = 10126,
    CUSTOMIZE_UM_EXPONENT = 10127,
    CUSTOMIZE_UM_DMAX_LABEL = 1495,
    CUSTOMIZE_UM_DMAX = 10128,
};

class CCustomizeModality : public port::afx::CPropertyPage {
public:
    CCustomizeModality();
    void set_font_and_scale(port::win::HFONT font, float scale);
    void set_modality_list(const char* text);
    void set_body_part_list(const char* text);
    // A study without one edits "DEFAULT".
    void set_modality(const char* text) { modality_ = text && *text ? text : "DEFAULT"; }
    void set_body_part(const char* text) { body_part_ = text && *text ? text : "DEFAULT"; }
    void set_handler(main_window_base_class_nt* handler) { handler_ = handler; }

    port::win::BOOL OnInitDialog() override;
    port::win::BOOL OnSetActive() override;
    // The pair's row, then (only when it was stored) the modality's
    // "DEFAULT" row with the curve. FALSE, with one box and Apply still
    // offered, when a write failed.
    port::win::BOOL OnApply() override;
    port::win::BOOL OnCommand(port::win::WPARAM w, port::win::LPARAM l) override;
    void DoDataExchange(port::afx::CDataExchange* dx) override;

    // A list's new choice: the pair's stored values, edits dropped.
    void change_modality();
    void change_body_part();
    void OnSettingClicked();
    void OnValueChanged();

    const norva_string_class& modality() const { return modality_; }
    const norva_string_class& body_part() const { return body_part_; }
    // Whether the curve's controls show (the maintenance account).
    bool curve_shown() const;

    int apply_presets = 0;
    int dynamic_range = 0;
    int curve = 0;  // 0 VIDEO (alpha), 1 P-value (exponent)
    float dmax = 0.0f;
    float exponent = 0.0f;
    float alpha = 0.0f;

protected:
    // The user modality object (the main window's); null without one.
    virtual user_modality_class* settings() const;
    // The write of a pair's row: 0, else non-zero (logged by the store).
    virtual int store(const norva_string_class& modality, const norva_string_class& body_part);
    virtual void report_store_failure();

private:
    void read_pair();
    void enable_curve_edits();
    void lay_out_lists();
    norva_string_class selected(int id) const;

    norva_string_class modality_list_;
    norva_string_class body_part_list_;
    norva_string_class modality_;
    norva_string_class body_part_;
    main_window_base_class_nt* handler_ = nullptr;
    port::win::HFONT font_{};
    float scale_ = 1.0f;
    // Texts written by the page itself change nothing.
    bool loading_ = false;
};
