// A small pop-up beside the pointer in the tooltip colours: sizes itself to
// its text ('\n' lines, a line starting '\r' under a separator, '\a'NN an
// image of the list in front of the line), keeps itself on the screen and
// may draw a halftone drop shadow on its right and bottom.
#pragma once
#include <string>
#include <vector>

#include "port/afx/image_list.h"
#include "port/afx/wnd.h"

class CTipWindow : public port::afx::CWnd {
public:
    enum : int { SHADOW_SIZE = 5, SEPARATOR_HEIGHT = 5, BOTTOM_GAP = 20 };

    CTipWindow() = default;
    ~CTipWindow() override;

    // 1 when the window exists, 0 when its class or window cannot be made.
    int create(port::afx::CWnd* owner, int shadow);
    // Nothing when text and place are those of the last show.
    void show_at(int x, int y, const char* text);
    // Hidden; the next show_at always shows.
    void hide();

    void set_image_list(port::afx::CImageList* images) { image_list_ = images; }
    void set_minimum_line_height(int height) { minimum_line_height_ = height; }
    void set_left_margin(int margin) { left_margin_ = margin; }

    const std::vector<std::string>& lines() const { return lines_; }
    int alignment() const { return alignment_; }
    int line_height() const { return line_height_; }
    const std::string& current_text() const { return current_text_; }

protected:
    port::win::LRESULT WindowProc(port::win::UINT message, port::win::WPARAM w, port::win::LPARAM l) override;

private:
    void size_to_text(const char* text);
    void paint();

    std::vector<std::string> lines_;
    std::string current_text_;
    port::afx::CImageList* image_list_ = nullptr;
    int line_height_ = 0;
    int left_margin_ = 0;
    int minimum_line_height_ = 0;
    int shadow_ = 0;
    int alignment_ = 1;
    int shown_x_ = 0;
    int shown_y_ = 0;
};
