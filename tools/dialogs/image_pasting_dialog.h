// The image pasting tool (operating mode 152, button 2295): the frames of a
// stepping run, marked with Image Selection, joined by their table
// increments into one overview shown in a window of its own on the first
// screen. The logic half fetches, measures and pastes; the window half
// keeps the window, its title and its own screen widget. GUI thread only.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "base/norva_memory.h"
#include "display/widgets/widget_image.h"
#include "display/widgets/widget_screen.h"
#include "imaging/pixels/pixel_info.h"
#include "imaging/presentation/presentation_record.h"
#include "study/study_tree.h"
#include "tools/modes/controller_mode.h"
#include "tools/modes/image_pasting.h"

class NTnorvaImageCanvas;
class patient_view_controller_class;

enum {
    IMAGE_PASTING_MODE = 152,
    IMAGE_PASTING_TEMPLATE = 141,
    IMAGE_PASTING_ACCELERATORS = 172,
    // At most this many images and increments take part in one pasting.
    IMAGE_PASTING_TABLE_SIZE = 1000,
};

// Counted buffers appended in steps of the growth step. A small table (a
// pasting takes at most a thousand frames): plain allocation.
class locked_ref_ptr_array : public norva_refable_class {
public:
    explicit locked_ref_ptr_array(int32_t growth_step = 5) : growth_step_(growth_step < 1 ? 1 : growth_step) {}
    ~locked_ref_ptr_array() { locked_ref_ptr_array_clear(); }
    locked_ref_ptr_array(const locked_ref_ptr_array&) = delete;
    locked_ref_ptr_array& operator=(const locked_ref_ptr_array&) = delete;

    // n null entries in a new block.
    void locked_ref_ptr_array_reset(int32_t n);
    // Every entry released; no block.
    void locked_ref_ptr_array_clear() { locked_ref_ptr_array_delete_elements(); }
    // The entries moved into a block of the capacity.
    void locked_ref_ptr_array_grow(int32_t capacity);
    // Appends, growing by the growth step when full.
    void append(const norva_ref_ptr<base_memory_class>& buffer);

    int32_t count() const { return static_cast<int32_t>(block_.size()); }
    int32_t capacity() const { return static_cast<int32_t>(block_.capacity()); }
    const norva_ref_ptr<base_memory_class>& at(int32_t i) const { return block_[static_cast<size_t>(i)]; }

private:
    void locked_ref_ptr_array_delete_elements() { std::vector<norva_ref_ptr<base_memory_class>>().swap(block_); }
    std::vector<norva_ref_ptr<base_memory_class>> block_;
    int32_t growth_step_;
};

// The shifts of the two increment tables (one of them may be a single
// value, meaning none that way) into the parameters, checked against the
// frame numbers already in shift_index: 0, or -1 after a line under name.
int image_pasting_increments(const char* name, const std::vector<double>& longitudinal,
                             const std::vector<double>& lateral, image_pasting_parameters& p);

// The builder under the name the pasting tool knows it by.
using pasted_image_builder_class = image_pasting_class;

// The builder's composite copied into a new block of its own: 0, or -1
// (nothing copied) without a composite or memory.
int copy_pasted_composite(const pasted_image_builder_class& builder, uint8_t pixel_type,
                          norva_ref_ptr<mmap_storage_class>& out);

class image_pasting_mode_dialog_class : public controller_mode_dialog_class {
public:
    image_pasting_mode_dialog_class();
    ~image_pasting_mode_dialog_class() override;

    int reset_mode() override { return 0; }
    // The window stays with the router after the mode ends, to close on a
    // new patient or study: stopping only resets.
    int stop_mode() override { return reset_mode(); }
    int start_mode(int32_t mode) override;
    // Back to the base mode only while the pasting is the current mode.
    int image_right_up(int32_t x, int32_t y, int32_t cell) override;
    // 0 when the click is not the tool's, 1 when handled (also after the
    // early failures), -1 when the pasting failed.
    int image_left_up(int32_t x, int32_t y, int32_t cell) override;

    virtual void set_caption_text() = 0;
    virtual int setup_image_pasting(const screen_layout_ref& format) = 0;
    // The window's screen widget destroyed and dropped: 0 or -1.
    virtual int OnCloseImagePasting();

    int check_for_image_pasting(int32_t cell, int32_t& screen, widget_image_ref& clicked);
    int setup_image_data_array(int32_t screen_format, const series_image_list& selected);
    int setup_image_pasting_space(const widget_image_ref& clicked, int32_t x, int32_t y, int32_t screen,
                                  int32_t screen_format, const series_image_list& selected);
    int set_images(const image_pasting_parameters& parameters, const locked_ref_ptr_array& buffers);
    int perform_pasting(const widget_image_ref& clicked);
    int create_widget(int32_t width, int32_t height, widget_image_ref& cell);
    int display_image();
    // 1169, 1143 and 1145: the window closed through OnCloseImagePasting.
    int OnZeltoExit(int32_t wparam, int32_t lparam);

    // What the last pasting left, for the window and for tests.
    const image_pasting_parameters& parameters() const { return parameters_; }
    pasted_image_builder_class* builder() const { return builder_.get(); }
    const norva_ref_ptr<mmap_storage_class>& composite_pixels() const { return composite_pixels_; }
    const norva_ref_ptr<pixel_info_class>& composite_layout() const { return composite_layout_; }
    const widget_image_ref& composite_cell() const { return composite_cell_; }
    const widget_screen_ref& own_screen_widget() const { return screen_widget_; }
    int32_t window_width() const { return window_width_; }
    int32_t window_height() const { return window_height_; }

protected:
    study_tree_ref study_;
    widget_screen_ref screen_widget_;
    norva_ref_ptr<patient_view_controller_class> patient_view_;
    int32_t window_width_ = 512;
    int32_t window_height_ = 512;
    int32_t screen_number_ = 0;
    int32_t screen_format_number_ = 50;
    norva_ref_ptr<NTnorvaImageCanvas> composite_canvas_;

private:
    norva_ref_ptr<locked_ref_ptr_array> frame_buffers_;
    std::unique_ptr<int32_t[]> frame_extras_;
    image_tree_ref associated_image_;
    norva_ref_ptr<mmap_storage_class> composite_pixels_;
    norva_ref_ptr<pixel_info_class> composite_layout_;
    norva_ref_ptr<presentation_lut_class> presentation_;
    widget_image_ref composite_cell_;
    screen_layout_ref composite_layout_cell_;
    std::unique_ptr<pasted_image_builder_class> builder_;
    image_pasting_parameters parameters_;
};

class image_pasting_mode_dialog_class_nt : public image_pasting_mode_dialog_class {
public:
    image_pasting_mode_dialog_class_nt();
    ~image_pasting_mode_dialog_class_nt() override;

    void set_caption_text() override;
    int setup_image_pasting(const screen_layout_ref& format) override;
    // Hidden first, then the logic's close.
    int OnCloseImagePasting() override;
    int close_image_pasting_window();
    void place_window(int32_t monitor);
    void show_window(int32_t flag);

    port::win::BOOL OnInitDialog() override;
    port::win::BOOL PreTranslateMessage(port::win::MSG* message) override;
    port::win::LRESULT WindowProc(port::win::UINT message, port::win::WPARAM w, port::win::LPARAM l) override;

protected:
    void PostNcDestroy() override;

private:
    port::win::HACCEL accelerators_ = nullptr;
};

// The window made at start-up under parent, its keys entered in the
// program's controller-mode map and the object left to its window. 0 or -1.
int make_image_pasting_mode(port::afx::CWnd* parent);
