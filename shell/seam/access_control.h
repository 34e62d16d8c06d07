// The current user's rights: which operating modes (features) the user may
// use, on a study and on an image. The rights of a feature are a word of
// study-status bits for the user's privilege level, read from the site's
// privilege rows by the feature's word. Every mode a toolbar button starts
// has the word of its button; only the base mode and the modes no button
// starts (a tool's own inner modes) have none and are open to everyone.
#pragma once
#include <cstdint>
#include <memory>

#include "shell/seam/nt_dialog.h"

// The bits of a feature word, one per study status the feature is allowed on.
enum shell_right : int32_t {
    RIGHT_STUDY_OPEN = 1,      // dictation started ('d', 't')
    RIGHT_STUDY_NEW = 2,       // 'N'
    RIGHT_STUDY_DICTATED = 4,  // 'D', 'T'
    RIGHT_STUDY_REPORTED = 8,  // 'r'
    RIGHT_STUDY_APPROVED = 16, // 'R'
    RIGHT_CACHED_ONLY = 32,
    RIGHT_ANY = -1,
};

enum {
    MODE_BASE = 1,  // the idle tool the station returns to: every user's
    MODE_SMOOTH_ROTATION = 25,
    MODE_SEGMENT_STUDY = 131,
    MODE_FIX_UP = 148,
    MODE_TABLE_INCREMENTS = 152,
};

// What the checks read of a study.
class access_study_view {
public:
    virtual ~access_study_view() = default;
    virtual int32_t study_date_time_verified() const = 0;
    // The status letter of the study ('N', 'd', 't', 'D', 'T', 'r', 'R').
    virtual char study_status() const = 0;
};

// What the image checks read of an image by its cell's uid.
class access_image_source {
public:
    virtual ~access_image_source() = default;
    // 0 with the magnification level of the image's displayable for the
    // current screen format; -1 when the image has no parent, -2 when the
    // level cannot be read.
    virtual int magnification_level(int32_t image_uid, int32_t* level) = 0;
    // 0 when the image's header holds Table Longitudinal Increment and
    // Table Lateral Increment, else non-zero.
    virtual int table_increments(int32_t image_uid) = 0;
    // 0 with a view of the study that holds the image; non-zero (the
    // default) when it cannot be had.
    virtual int image_study(int32_t image_uid, std::unique_ptr<access_study_view>& out) {
        (void)image_uid;
        out.reset();
        return -1;
    }
};

class access_control_base_class : public CNTDialog {
public:
    access_control_base_class() = default;
    access_control_base_class(port::win::UINT template_id, port::afx::CWnd* parent) : CNTDialog(template_id, parent) {}

    // 1 when the user's feature word for the mode has a bit of the mask
    // (RIGHT_ANY: any bit), 0 when not, 1 for a mode without a feature; -1
    // (": could not get user features") when the rights cannot be read.
    virtual int check_mode_access(int32_t mode, int32_t mask);
    // 1 when the user may use the mode on the study, by its status; a null
    // study is refused (logged), 0.
    int check_mode_access_for_study(int32_t mode, const access_study_view* study);
    int check_mode_access_for_modality(int32_t mode, const char* modality, const char* body_part);

    // 1 when the user may start the mode at all (any study status); 0 when
    // not or when the rights cannot be read, with one line naming the user,
    // the mode and its feature word. Every road that starts a mode asks
    // this first.
    int may_start_mode(int32_t mode);
    // That line, for a road that asked with a check of its own (what names
    // the road, e.g. the wizard step).
    static void log_refusal(int32_t mode, const char* what);

    // The current user's word of a feature: 0 with it, 1 when the site
    // grants none, -1 when the rights cannot be read, -2 when the user's
    // privilege level is not known.
    static int read_feature_word(const char* feature, int32_t* word);
    // The feature word's name of a mode; null for a mode without one. A
    // mode's word is its button's: "FEATURE_" and the button's feature id,
    // or the name the site's rows know it by ("PRINT" for 2193), so that the
    // modes of one button share one word.
    static const char* feature_of_mode(int32_t mode);
    // The feature id of the button whose right governs the mode: the mode
    // table's, else that of the button that starts the mode without showing
    // it pressed; 0 for none.
    static int32_t rights_button_of_mode(int32_t mode);
    // The bit of a study status letter; every bit for another letter.
    static int32_t status_bit(char status);
};

class access_control_class : public access_control_base_class {
public:
    access_control_class() = default;
    access_control_class(port::win::UINT template_id, port::afx::CWnd* parent)
        : access_control_base_class(template_id, parent) {}

    // 1 when the mode may be used on the image; out gets the same.
    virtual int check_image_specific_access(int32_t mode, int32_t image_uid, int32_t* out);
    // The same, and the user holds the mode's right on the study of the
    // image; an image whose study cannot be had is refused (logged).
    virtual int check_image_tree_specific_access(int32_t mode, int32_t image_uid, int32_t* out);
    // The mode buttons of all toolbars following the rights: the number of
    // mode table entries visited; nothing here (the window side gives it).
    virtual int update_context_toolbar_for_visible_studies() { return 0; }

    void set_image_source(access_image_source* source) { images_ = source; }

private:
    access_image_source* images_ = nullptr;
};
