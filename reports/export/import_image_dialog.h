// The picture import, operating mode 153: a 24-bit bitmap or a JPEG file
// becomes a Secondary Capture image of the study selected on the mode's
// screen, in a new series or after the last image of its last series. The
// file is written in the station's private temporary folder, sent to the
// site's public DICOM service, removed, and the new image is read back from
// the archive and shown. GUI thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "archive/dcm_manager.h"
#include "base/norva_memory.h"
#include "base/norva_string.h"
#include "port/afx/afx.h"
#include "study/study_tree.h"
#include "tools/modes/controller_mode.h"

enum { IMPORT_IMAGE_MODE = 153, IMPORT_IMAGE_TEMPLATE = 196 };
enum { IMPORT_KIND_BITMAP = 0, IMPORT_KIND_JPEG = 1, IMPORT_KIND_UNKNOWN = -1 };

// The kind a file's first bytes show: FF D8 FF a JPEG, "BM" a bitmap, else
// unknown.
int import_image_kind_of_bytes(const uint8_t* bytes, size_t size);
int import_image_kind_of_file(const char* path);

// A 24-bit bottom-up or top-down bitmap without compression, as its headers
// describe it once they have been checked against the file's size.
struct import_bitmap_layout {
    int32_t columns = 0;
    int32_t rows = 0;
    int top_down = 0;
    uint32_t pixel_offset = 0;
    uint32_t stride = 0;
};
// Checks the 54 header bytes against a file of file_size bytes: "BM", an
// info header of 40 bytes or more, 24 bits, no compression, width and height
// 1..32767, the rows from the pixel offset inside the file. 0, or -1 with a
// line under name.
int import_bitmap_header(const char* name, const uint8_t* header, size_t header_size, uint64_t file_size,
                         import_bitmap_layout& out);
// The rows (stride x rows bytes from the pixel offset) as RGB rows top to
// bottom into out, which holds columns x rows x 3 bytes.
void import_bitmap_rows(const import_bitmap_layout& layout, const uint8_t* rows, uint8_t* out);

class import_image_dialog_class : public controller_mode_dialog_class {
public:
    enum { IDD = IMPORT_IMAGE_TEMPLATE };
    import_image_dialog_class();
    ~import_image_dialog_class() override;

    // The file's kind is settled by its bytes before the import; a kind that
    // is neither fails the write.
    int import_file(const char* path);
    int create_new_series(const char* description);
    void set_target_series(const norva_string_class& series_uid, const norva_string_class& description,
                           int16_t series_number, int16_t instance_number);
    // 0, -1 or the failing send step's code.
    int write_image_to_new_series();
    virtual int convert_bmp_to_pixel_data();
    virtual int convert_jpeg_to_pixel_data();
    // The station's own temporary folder (made 0700), with a trailing "/";
    // empty when it cannot be made.
    virtual std::string get_temporary_folder();

    norva_string_class m_file_name;
    int32_t m_file_kind = IMPORT_KIND_BITMAP;
    int m_append_to_last_series = 0;
    study_tree_ref m_active_study;
    norva_ref_ptr<dcm_manager> m_dicom_manager;
    norva_ref_ptr<base_memory_class> m_pixel_data;
    int16_t m_columns = 0;
    int16_t m_rows = 0;
    norva_string_class m_photometric_interpretation{"RGB"};
    int16_t m_planar_configuration = 0;
    norva_string_class m_sop_instance_uid;
    int16_t m_instance_number = 0;
    uint16_t m_bits_allocated = 8;
    uint16_t m_bits_stored = 8;
    uint16_t m_high_bit = 7;
    uint16_t m_samples_per_pixel = 3;
    int16_t m_series_number = 0;
    norva_string_class m_series_instance_uid;
    norva_string_class m_series_description;
    // The station's database, service and AE title the send and read-back
    // use; start_mode takes them from the controller.
    summary_save_context m_station;
    // The screen the mode was started on.
    int32_t m_screen = 0;

protected:
    // Announces the study's new series and shows the patient again: 0 or -1.
    virtual int redisplay_current_patient();
};

class import_image_dialog_class_nt : public import_image_dialog_class {
public:
    int start_mode(int32_t mode) override;

    port::afx::CEdit m_file_edit;

protected:
    void DoDataExchange(port::afx::CDataExchange* dx) override;
    port::win::BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void OnBrowse();
    DECLARE_MESSAGE_MAP()
};

// Makes the tool at start-up, a window of the main window, and enters its
// keys into the controller-mode map: 0 or -1.
int make_import_image_dialog(port::afx::CWnd* parent);
