// The calibrate tools' modal window (template 120): the true length of the
// caliper just drawn, its unit and, for the images' own calibration, the
// scope. The station calibration (mode 19) is stored for the user, modality
// and acquisition station; the image calibration (mode 149) goes on the
// image, its series or its study. The window lives only for its modal run;
// the last text the value filter accepted is shared by every instance.
// GUI thread only.
#pragma once
#include <cstdint>

#include "display/widgets/widget_image.h"
#include "shell/seam/nt_dialog.h"

enum {
    CALIBRATION_DIALOG_TEMPLATE = 120,
    CALIBRATION_STATION_MODE = 19,
    CALIBRATION_IMAGE_MODE = 149,
    // The change kind of a user calibration in the save-state notice.
    CALIBRATION_SAVE_CHANGE_KIND = 150,
};

class calibration_dialog : public CNTDialog {
public:
    enum {
        IDD = CALIBRATION_DIALOG_TEMPLATE,
        ID_CM = 10000,
        ID_INCH = 10001,
        ID_MM = 10002,
        ID_VALUE = 10003,
        ID_VALUES_GROUP = 10004,
        ID_UNITS_GROUP = 10005,
        ID_CANCEL = 10093,
        ID_SAVE = 10095,
        ID_SCOPE_GROUP = 1734,
        ID_IMAGE = 1735,
        ID_SERIES = 1736,
        ID_STUDY = 1737,
    };
    calibration_dialog();
    ~calibration_dialog() override = default;

    // Kept for the window not made yet.
    void set_font_and_scale(const char* font, float factor);
    // The mode (149 the image calibration, any other the station's) and the
    // cell whose caliper is calibrated.
    void set_mode_and_image(int32_t mode, const widget_image_ref& cell);

    port::win::BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void OnShowWindow(port::win::BOOL show, port::win::UINT status);
    void OnClose();
    // EN_UPDATE of the value: digits and "." only, else the last accepted
    // text comes back.
    void OnUpdateValue();

    // The value typed as the length stored: "" is 0, "1.2.3" is 1.2. false
    // for what is no finite length.
    static bool value_of_text(const char* text, float& out);
    // Digits and "." alone.
    static bool acceptable_text(const char* text);
    // The proposal of the edit: the caliper's length under a calibration of
    // measurement over pixels, "%g"; "" when pixels is not above 0.
    static norva_string_class proposed_text(float caliper, float pixels, float measurement);

    static norva_string_class& last_accepted_text();

    int32_t get_mode() const { return mode_; }
    const widget_image_ref& get_image_cell() const { return cell_; }

protected:
    DECLARE_MESSAGE_MAP()

private:
    // The checked unit: 2 cm, 1 mm, 3 inch, 0 none.
    int32_t checked_units() const;
    void check_units(int32_t units);
    void check_scope(int32_t global_scope);
    // The calibration of the user's image for mode 149, the user's of the
    // header's modality and station for the others: true with its values.
    bool known_calibration(const image_tree_ref& image, float& pixels, float& measurement, int32_t& units);
    // The image calibration on the checked scope and the save notice: 0,
    // or -1 (logged).
    int store_image_calibration(int32_t units, float value);

    int32_t mode_ = CALIBRATION_STATION_MODE;
    widget_image_ref cell_;
    norva_string_class font_;
    float factor_ = 1.0f;
};
