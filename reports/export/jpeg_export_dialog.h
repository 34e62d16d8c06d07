// The JPEG export, operating mode 103: a click on an image cell shows the
// dialog on that cell's screen with the scope (the image, its series, its
// study, the study's selected images), the quality and a path; Export
// renders each chosen image in an off-screen cell of the clicked cell's
// size, as the station shows it, and writes it through the JPEG tools.
// GUI thread only.
#pragma once
#include <cstdint>
#include <string>

#include "port/afx/afx.h"
#include "reports/output/jpeg_tools.h"
#include "study/series_tree.h"
#include "study/study_tree.h"
#include "tools/modes/controller_mode.h"

enum { JPEG_EXPORT_MODE = 103, JPEG_EXPORT_TEMPLATE = 157 };

// The path as it will be written: ".jpg" added unless it ends so (in any
// case); empty when it names no drive ("X:" then a separator) or has a ".."
// part.
std::string jpeg_export_path(const std::string& typed);
// Image k (from 1) of several goes to "<stem>_<k>.jpg".
std::string jpeg_export_numbered_path(const std::string& path, int32_t k);
// Keeps letters, digits, "-" and "_" of a name part; the rest becomes "_".
std::string jpeg_export_name_part(const char* text);
// The path the dialog proposes, one jpeg_export_path takes as it is:
// under the export folder, the patient's and the study's folders (each
// given, may be empty) and the object reference.
std::string jpeg_export_default_path(const std::string& patient_folder, const std::string& study_folder,
                                     long object_ref);

class jpeg_export_dialog_class : public controller_mode_dialog_class {
public:
    enum { IDD = JPEG_EXPORT_TEMPLATE };
    jpeg_export_dialog_class();
    ~jpeg_export_dialog_class() override;

    int start_mode(int32_t mode) override;
    int stop_mode() override;
    int image_left_up(int32_t x, int32_t y, int32_t cell) override;

    // 0 on success and when nothing was selected, -1 on failure.
    int do_export();
    int write_jpeg_file_from_this_image(const image_tree_ref& image, const widget_image_ref& cell, int32_t width,
                                        int32_t height, const std::string& path);
    void generate_path_name(long object_ref, std::string& out);
    int update_read_only_edit_boxes();
    void enable_image_selection();
    void draw_box_around_image_or_series(widget_image_ref cell);

    widget_image_ref m_selected_cell;
    int32_t m_screen = 0;
    study_tree_ref m_study;
    series_tree_ref m_series;
    image_tree_ref m_image;
    int m_scope = 0;
    port::afx::CEdit m_path_edit;
    int m_quality = 90;
    jpeg_tools_class m_jpeg_tools;
    // What the last export wrote, for those who check it.
    int32_t m_written = 0;
    // Why the last image failed, in the user's words.
    std::string m_failure;

protected:
    void DoDataExchange(port::afx::CDataExchange* dx) override;
    port::win::BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void OnExport();
    void OnClose();
    port::win::BOOL OnHelpInfo(port::win::HELPINFO* info);
    // Before the cells are laid out again: the boxes go, the cell is
    // forgotten. 1, the message not consumed.
    port::win::LRESULT on_layout_rebuild(shell_word* words, int count);
    void OnRadioButton();
    DECLARE_MESSAGE_MAP()

private:
    void leave_mode(const char* name);
    bool has_jpeg_tools_ = false;
};

// Makes the tool at start-up, a window of the main window, and enters its
// keys into the controller-mode map: 0 or -1.
int make_jpeg_export_dialog(port::afx::CWnd* parent);
