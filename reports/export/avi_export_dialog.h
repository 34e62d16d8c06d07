// The AVI export, operating mode 129: a click on an image cell shows the
// dialog on that cell's screen with the frame size (256, 512, 1024), the
// range of the image's series and a path; Export checks the path, makes
// its folders, asks before replacing a file and renders each image of the
// range in an off-screen cell, with the clicked cell's zoom and pan, into
// the film. GUI thread only.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "port/afx/afx.h"
#include "study/series_tree.h"
#include "tools/modes/controller_mode.h"

class dicom_base_data_class;

enum { AVI_EXPORT_MODE = 129, AVI_EXPORT_TEMPLATE = 181, AVI_EXPORT_KEY = 400 };

// Blanks, double quotes, "*", "/", ":", "<", ">", "?", "^" and "|" become "_".
std::string make_file_name_safe(const std::string& text);
// The path checks of an export: ".avi" added unless it ends so (in any
// case); 6033 for one of the 26 refused characters, 6034 for no drive
// ("X:" then a separator) or a ".." part; 0 with the path to write.
int avi_export_check_path(const std::string& typed, std::string& path);
// The path's folders made prefix by prefix below the root (the exports'
// one folder maker); the local folders made, in order, are appended to
// made when given. 0, or -1 when a folder could not be made, with the
// user's words naming it and the system's reason in why when given.
int avi_export_make_folders(const std::string& path, std::vector<std::string>* made = nullptr,
                            std::string* why = nullptr);
// Frames a second from the header: Cine Rate, else Recommended Display
// Frame Rate, else 1000 / Frame Time (0 for 0), else 7.
float avi_export_frame_rate(dicom_base_data_class* header);
// The frame of size x size shaped like a zoomed cell (level at least
// 0.001: magnification out) or like the image.
void avi_export_frame_shape(int32_t size, float level, int32_t cell_width, int32_t cell_height, int32_t image_width,
                            int32_t image_height, int32_t& width, int32_t& height, float& magnification);

class avi_export_dialog_class : public controller_mode_dialog_class {
public:
    enum { IDD = AVI_EXPORT_TEMPLATE };
    avi_export_dialog_class();
    ~avi_export_dialog_class() override;

    int stop_mode() override;
    int image_left_up(int32_t x, int32_t y, int32_t cell) override;

    int do_export();
    int write_to_avi_file(const series_tree_ref& series, int32_t width, int32_t height, const std::string& path);
    void generate_path_name(const std::string& name_part, std::string& out);
    void draw_box_around_image_or_series(widget_image_ref cell);

    widget_image_ref m_selected_cell;
    int32_t m_screen = 0;
    series_tree_ref m_series;
    int m_frame_size = 0;
    int m_first_image = 1;
    int m_last_image = 1;
    port::afx::CEdit m_path_edit;
    int32_t m_frames_written = 0;

protected:
    void DoDataExchange(port::afx::CDataExchange* dx) override;
    port::win::BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void OnExportOk();
    void OnSaveAs();
    void OnClose();
    port::win::BOOL OnHelpInfo(port::win::HELPINFO* info);
    // Before the cells are laid out again: the boxes go, the cell is
    // forgotten. 1, the message not consumed.
    port::win::LRESULT on_layout_rebuild(shell_word* words, int count);
    DECLARE_MESSAGE_MAP()

private:
    void leave_mode(const char* name);
};

int make_avi_export_dialog(port::afx::CWnd* parent);
