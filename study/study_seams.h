// What the study model uses of subsystems that come later, as small
// interfaces: the real classes implement them, tests supply fakes.
#pragma once
#include <cstdint>

#include "base/norva_refable.h"
#include "base/norva_string.h"

// A counted object with a virtual destructor: what display code attaches.
class study_counted_class : public norva_refable_class {
public:
    virtual ~study_counted_class() = default;
};

// The image-server request a displayable holds.
class study_image_request_class : public study_counted_class {
public:
    // 0 with the served image's scaling factor, non-zero when it has none.
    virtual int get_scaling_factor(float* factor) = 0;
    // (-1, -1) asks for the size to be worked out again.
    virtual int change_width_and_height(int32_t width, int32_t height) = 0;
};

// The lookup table the display builds from an image's window-level record.
class study_presentation_lut : public study_counted_class {
public:
    virtual void set_window(int32_t width, int32_t center) = 0;
    // The table works out its own integer window from the two ratio values.
    virtual void set_window_level(float ratio_1, float ratio_2) = 0;
    virtual void get_window(int32_t& width, int32_t& center) const = 0;
};

class norva_database_class;
class image_tree_class;

// The archive records a stored copy touches that are not built yet.
class study_archive_service {
public:
    virtual ~study_archive_service() = default;
    // Recounts a study's objects.
    virtual int count_study(norva_database_class* db, int32_t study_ref) = 0;
    // Removes an object's rows when no location refers to it.
    virtual int sweep_object(norva_database_class* db, int32_t object_ref) = 0;
};

// The undo controller: the entry of one attribute with the value it held.
class study_undo_service {
public:
    virtual ~study_undo_service() = default;
    virtual void add_entry(image_tree_class& image, const char* attribute, double old_value) = 0;
};

// What is wired in at start-up; null services are skipped.
struct study_services {
    study_archive_service* archive = nullptr;
    // Where the study's audit events are recorded (null: not recorded).
    norva_database_class* database = nullptr;
    study_undo_service* undo = nullptr;
    // Set when a user logs in; empty before.
    norva_string_class current_user;
};
study_services& study_get_services();
