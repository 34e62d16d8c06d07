// The summary series window's part that the other tools agree on: its image
// tray per base screen (the summary images of the study shown there), the
// label of a summary image (its source's series and image numbers), and
// marker 6 on the cells whose image is the source of a summary image held
// in its screen's tray. The window itself, which fills the trays, builds on
// this. GUI thread only.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/norva_string.h"
#include "study/study_tree.h"
#include "tools/modes/controller_mode.h"
#include "tools/navigation/image_tray.h"

enum : int32_t { SUMMARY_SERIES_MARKER = 6 };

class summary_series_dialog_class_nt : public controller_mode_skeleton_class {
public:
    summary_series_dialog_class_nt() = default;
    ~summary_series_dialog_class_nt() override = default;

    // The tray of a base screen (not owned; null removes it).
    void set_tray(int32_t base_screen, image_tray_class* tray);
    image_tray_class* tray(int32_t base_screen) const;

    // The summary image's source in the study: 0 with its image and series
    // numbers, else -1 (the texts untouched).
    int get_original_image_and_series_numbers(const image_tree_ref& summary_image, const study_tree_ref& study,
                                              norva_string_class& image_number, norva_string_class& series_number);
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

protected:
    // The summary images the base screen's tray holds, in its order: 0.
    virtual int tray_images(int32_t base_screen, std::vector<image_tree_ref>& out);

private:
    std::map<int32_t, image_tray_class*> trays_;
};
