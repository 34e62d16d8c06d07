// The two small records an image node carries between displays, undo steps,
// saves and tools: its presentation values (window, where it came from,
// fractions, inversion, palette, value range) and its subtraction settings.
// Plain stores; their users do the work.
#pragma once
#include <cstdint>

#include "base/norva_list.h"
#include "base/norva_refable.h"
#include "imaging/planes/region_rect.h"

// An image's presentation values as the tool that set them keeps them; the
// image node only holds and releases it.
class presentation_values_class : public norva_refable_class {
public:
    virtual ~presentation_values_class() = default;
};

class displayable_image_attributes : public norva_refable_class {
public:
    displayable_image_attributes(int32_t width, int32_t centre, int32_t initial_width, int32_t initial_centre,
                                 float width_fraction, float centre_fraction, int32_t inverted,
                                 int32_t stored_inverted);
    // A copy starts without region, automatic mode and value range.
    displayable_image_attributes(const displayable_image_attributes& other);
    displayable_image_attributes& operator=(const displayable_image_attributes&) = delete;
    virtual ~displayable_image_attributes() = default;

    // Widths below 0 are unset.
    int32_t get_window_width() const { return window_width_; }
    int set_window_width(int32_t v) { return store(window_width_, v); }
    int32_t get_window_center() const { return window_center_; }
    int set_window_center(int32_t v) { return store(window_center_, v); }
    // 1: the next set-up computes the window from the region's histogram.
    int32_t get_window_mode() const { return window_mode_; }
    int set_window_mode(int32_t v) { return store(window_mode_, v); }
    // Width or height 0 is the whole image.
    void get_region(region_rect& out) const { out = region_; }
    int set_region(region_rect r) {
        region_ = r;
        return 0;
    }
    // The window as stored in the archive or first derived from the image.
    int32_t get_initial_window_width() const { return initial_window_width_; }
    int set_initial_window_width(int32_t v) { return store(initial_window_width_, v); }
    int32_t get_initial_window_center() const { return initial_window_center_; }
    int set_initial_window_center(int32_t v) { return store(initial_window_center_, v); }
    // Fractions of the image's value range; -1.0 is unset.
    float get_width_fraction() const { return width_fraction_; }
    int set_width_fraction(float v) { return store(width_fraction_, v); }
    float get_centre_fraction() const { return centre_fraction_; }
    int set_centre_fraction(float v) { return store(centre_fraction_, v); }
    int32_t get_inverted() const { return inverted_; }
    int set_inverted(int32_t v) { return store(inverted_, v); }
    int toggle_inverted() { return store(inverted_, inverted_ == 0 ? 1 : 0); }
    // The inversion as last stored in the archive.
    int32_t get_stored_inverted() const { return stored_inverted_; }
    int set_stored_inverted(int32_t v) { return store(stored_inverted_, v); }
    int32_t get_palette() const { return palette_; }
    int set_palette(int32_t v) { return store(palette_, v); }
    // 1: the next set-up applies the fractions instead of the values.
    int32_t get_apply_fractions() const { return apply_fractions_; }
    int set_apply_fractions(int32_t v) { return store(apply_fractions_, v); }
    // The range the wizards set for series-wide windows by fractions (the
    // image's window-level limits); unset while both ends are equal.
    int set_value_range(int32_t lowest, int32_t highest);
    int get_value_range(int32_t& lowest, int32_t& highest) const;

private:
    template <class T>
    static int store(T& field, T v) {
        field = v;
        return 0;
    }

    int32_t window_width_;
    int32_t window_center_;
    int32_t window_mode_ = 0;
    region_rect region_;
    int32_t initial_window_width_;
    int32_t initial_window_center_;
    float width_fraction_;
    float centre_fraction_;
    int32_t inverted_;
    int32_t stored_inverted_;
    int32_t palette_ = 0;
    int32_t apply_fractions_ = 0;
    int32_t value_range_lowest_ = -1;
    int32_t value_range_highest_ = -1;
};

// A counted reference to an object whose class lies above this library. It
// keeps that class's own release, so the object is deleted as what it is,
// and hands it out again only as that class.
class dsa_counted_reference {
public:
    dsa_counted_reference() = default;
    template <class T>
    explicit dsa_counted_reference(const norva_ref_ptr<T>& r) {
        assign(r);
    }
    dsa_counted_reference(const dsa_counted_reference& o) : object_(o.object_), release_(o.release_) {
        if (object_) object_->add_ref();
    }
    dsa_counted_reference& operator=(const dsa_counted_reference& o) {
        if (o.object_) o.object_->add_ref();
        reset();
        object_ = o.object_;
        release_ = o.release_;
        return *this;
    }
    ~dsa_counted_reference() { reset(); }

    template <class T>
    void assign(const norva_ref_ptr<T>& r) {
        T* p = r.get();
        if (p) p->add_ref();
        reset();
        object_ = p;
        release_ = p ? &release_as<T> : nullptr;
    }
    void reset() {
        norva_refable_class* p = object_;
        void (*release)(norva_refable_class*) = release_;
        object_ = nullptr;
        release_ = nullptr;
        if (p) release(p);
    }
    bool is_null() const { return object_ == nullptr; }
    // Null also when the object was not held as a T.
    template <class T>
    norva_ref_ptr<T> get() const {
        if (!object_ || release_ != &release_as<T>) return norva_ref_ptr<T>();
        return norva_ref_ptr<T>(static_cast<T*>(object_));
    }

private:
    template <class T>
    static void release_as(norva_refable_class* p) {
        T* object = static_cast<T*>(p);
        if (object->release() == 0 && object->is_deletable()) delete object;
    }

    norva_refable_class* object_ = nullptr;
    void (*release_)(norva_refable_class*) = nullptr;
};

enum { DSA_SUBTRACTION_SETTINGS = 6 };

// The subtraction record of an image of a multi-frame angiography run; the
// images of one run may share it. The first shift component is the row
// (vertical) shift, the second the column (horizontal) one, the weight the
// landscaping percentage.
class dsa_info_class : public norva_refable_class {
public:
    dsa_info_class() = default;
    // What the subtraction dialog copies before it changes a shift: the
    // second setting starts at 0, the mask items empty, the mask image
    // shared.
    dsa_info_class(const dsa_info_class& other);
    dsa_info_class& operator=(const dsa_info_class&) = delete;
    virtual ~dsa_info_class();

    int32_t subtraction_settings[DSA_SUBTRACTION_SETTINGS] = {0, 0, 0, 0, 0, 0};

    template <class T>
    void set_mask_image(const norva_ref_ptr<T>& image) {
        mask_image_.assign(image);
    }
    void clear_mask_image() { mask_image_.reset(); }
    // Null when there is none or it is not a T.
    template <class T>
    norva_ref_ptr<T> get_mask_image() const {
        return mask_image_.get<T>();
    }
    bool has_mask_image() const { return !mask_image_.is_null(); }

    template <class T>
    void add_mask_item(const norva_ref_ptr<T>& item) {
        mask_items_.push_back(new mask_item_node(dsa_counted_reference(item)));
    }
    int32_t get_mask_item_count() const { return mask_items_.count(); }
    // Takes every item off from the front, releasing each.
    void clear_mask_items();

    void set_pixel_shift(double second, double first) {
        second_shift_ = second;
        first_shift_ = first;
    }
    void get_pixel_shift(double& second, double& first) const {
        second = second_shift_;
        first = first_shift_;
    }
    // A result within 0.00001 of zero becomes exactly 0, so that steps of
    // 0.1 back and forth return to no shift.
    void add_to_first_shift(double d) { first_shift_ = snapped(first_shift_ + d); }
    void add_to_second_shift(double d) { second_shift_ = snapped(second_shift_ + d); }
    void subtract_from_first_shift(double d) { first_shift_ = snapped(first_shift_ - d); }
    void subtract_from_second_shift(double d) { second_shift_ = snapped(second_shift_ - d); }
    int32_t get_weight() const { return weight_; }
    void set_weight(int32_t percentage) { weight_ = percentage; }

private:
    struct mask_item_node : norva_listable_class {
        explicit mask_item_node(const dsa_counted_reference& r) : item(r) {}
        dsa_counted_reference item;
    };
    static double snapped(double v) { return (v < 0.00001 && v > -0.00001) ? 0.0 : v; }

    norva_list_class mask_items_;
    dsa_counted_reference mask_image_;
    double first_shift_ = 0.0;
    double second_shift_ = 0.0;
    int32_t weight_ = 100;
};
