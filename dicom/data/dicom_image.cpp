/*
 * Builds the empty skeleton of an image object from fixed tables of tags, and finds where the
 * pixels of a raw file start. make_image compares the SOP class UID with the seven it knows, runs
 * the module methods that class calls for, sets the SOP UIDs and then adds the extra attributes of
 * the class. Each module method passes its table to add_all, which hands the entries one at a time
 * to add, where the kind picks the setter. durez30_identify_pixel_file shares nothing with this
 * and only moves a file's read position.
 */
#include "dicom/data/dicom_image.h"

#include <cstdio>
#include <cstring>

#include "base/norva_file.h"
#include "base/norva_log.h"
#include "dicom/data/dicom_tags.h"

namespace {

enum attribute_kind { text_kind, uid_kind, us_zero_kind };

struct attribute {
    uint16_t group, element;
    attribute_kind kind;
};

// The setter's own result is returned, and add_all takes nonzero as failure. default stands for
// text_kind, so a new kind without a case of its own would be stored as an empty string.
int add(dicom_image_class& image, const attribute& a) {
    switch (a.kind) {
    case uid_kind:
        return image.set_uid(dicom_string_tag_class(a.group, a.element), "");
    case us_zero_kind:
        return image.set_short(dicom_integer_tag_class(a.group, a.element), static_cast<uint16_t>(0));
    default:
        return image.set_string(dicom_string_tag_class(a.group, a.element), "");
    }
}

// N is deduced from the array, so a table can grow without a count to keep in step. Entries are
// added in table order; the first failure ends the loop and leaves the earlier entries in the
// image.
template <size_t N>
int add_all(dicom_image_class& image, const attribute (&list)[N]) {
    for (const attribute& a : list)
        if (add(image, a) != 0) return -1;
    return 0;
}

// Entries need not be in tag order: (0010,0020) stands before (0010,0010) here, so code that reads
// a table must not count on ascending tags.
const attribute k_patient[] = {{0x0010, 0x0020, text_kind}, {0x0010, 0x0010, text_kind}, {0x0010, 0x0030, text_kind},
                               {0x0010, 0x0040, text_kind}};
const attribute k_general_study[] = {{0x0020, 0x000D, uid_kind},  {0x0008, 0x0020, text_kind},
                                     {0x0008, 0x0030, text_kind}, {0x0008, 0x0090, text_kind},
                                     {0x0020, 0x0010, text_kind}, {0x0008, 0x0050, text_kind}};
const attribute k_general_series[] = {{0x0008, 0x0060, text_kind}, {0x0020, 0x000E, uid_kind}, {0x0020, 0x0011, text_kind}};
const attribute k_frame_of_reference[] = {{0x0020, 0x0052, uid_kind}, {0x0020, 0x1040, text_kind}};
const attribute k_general_equipment[] = {{0x0008, 0x0070, text_kind}};
const attribute k_general_image[] = {{0x0020, 0x0013, text_kind}};
const attribute k_image_plane[] = {{0x0028, 0x0030, text_kind}, {0x0020, 0x0037, text_kind}, {0x0020, 0x0032, text_kind},
                                   {0x0018, 0x0050, text_kind}};
const attribute k_image_pixel[] = {{0x0028, 0x0002, us_zero_kind}, {0x0028, 0x0004, text_kind},
                                   {0x0028, 0x0010, us_zero_kind}, {0x0028, 0x0011, us_zero_kind},
                                   {0x0028, 0x0100, us_zero_kind}, {0x0028, 0x0101, us_zero_kind},
                                   {0x0028, 0x0102, us_zero_kind}, {0x0028, 0x0103, us_zero_kind}};

const attribute k_cr_extra[] = {{0x0018, 0x0015, text_kind}, {0x0018, 0x5101, text_kind}};
// (0028,0002), (0028,0004) and (0028,0100) to (0028,0102) are in k_image_pixel as well, so CT sets
// them twice, with the same empty or zero value. A changed starting value has to be changed in
// both tables.
const attribute k_ct_extra[] = {{0x0008, 0x0008, text_kind},    {0x0028, 0x0002, us_zero_kind},
                                {0x0028, 0x0004, text_kind},    {0x0028, 0x0100, us_zero_kind},
                                {0x0028, 0x0101, us_zero_kind}, {0x0028, 0x0102, us_zero_kind},
                                {0x0028, 0x1052, text_kind},    {0x0028, 0x1053, text_kind},
                                {0x0018, 0x0060, text_kind},    {0x0020, 0x0012, text_kind}};
const attribute k_us_extra[] = {{0x0028, 0x0004, text_kind}, {0x0008, 0x0008, text_kind}};
const attribute k_mr_extra[] = {{0x0008, 0x0008, text_kind},    {0x0028, 0x0002, us_zero_kind},
                                {0x0028, 0x0004, text_kind},    {0x0028, 0x0100, us_zero_kind},
                                {0x0018, 0x0020, text_kind},    {0x0018, 0x0021, text_kind},
                                {0x0018, 0x0022, text_kind},    {0x0018, 0x0023, text_kind},
                                {0x0018, 0x0081, text_kind},    {0x0018, 0x0091, text_kind}};
const attribute k_sc_extra[] = {{0x0008, 0x0064, text_kind}};

}  // namespace

int dicom_image_class::patient_module() { return add_all(*this, k_patient); }
int dicom_image_class::general_study_module() { return add_all(*this, k_general_study); }
int dicom_image_class::general_series_module() { return add_all(*this, k_general_series); }
int dicom_image_class::frame_of_reference_module() { return add_all(*this, k_frame_of_reference); }
int dicom_image_class::general_equipment_module() { return add_all(*this, k_general_equipment); }
int dicom_image_class::general_image_module() { return add_all(*this, k_general_image); }
int dicom_image_class::image_plane_module() { return add_all(*this, k_image_plane); }
int dicom_image_class::image_pixel_module() { return add_all(*this, k_image_pixel); }

// A null SOP class UID is read as empty, matches no known class and gives -1 before any attribute
// is set. A null instance UID is stored as an empty string.
int dicom_image_class::make_image(const char* sop_class_uid, const char* sop_instance_uid) {
    static const char name[] = "dicom_image_class::make_image";
    const char* c = sop_class_uid ? sop_class_uid : "";
    auto is = [c](const char* uid) { return std::strcmp(c, uid) == 0; };
    // The UIDs all differ, so at most one flag is true. us_multi and us are told apart here but
    // take the same path through the rest of the method.
    const bool cr = is("1.2.840.10008.5.1.4.1.1.1"), ct = is("1.2.840.10008.5.1.4.1.1.2"),
               us_multi = is("1.2.840.10008.5.1.4.1.1.3"), mr = is("1.2.840.10008.5.1.4.1.1.4"),
               nm = is("1.2.840.10008.5.1.4.1.1.5"), us = is("1.2.840.10008.5.1.4.1.1.6"),
               sc = is("1.2.840.10008.5.1.4.1.1.7");
    if (!(cr || ct || us_multi || mr || nm || us || sc)) {
        norva_log_error() << name << ": SOP class " << c << " not supported." << norva_log_eol;
        return -1;
    }
    patient_module();
    general_study_module();
    general_series_module();
    // MR and CT run all eight module methods, SC only five: it goes without frame of reference,
    // equipment and image plane.
    if (!cr && !sc) frame_of_reference_module();
    if (!sc) general_equipment_module();
    general_image_module();
    if (ct || mr) image_plane_module();
    image_pixel_module();
    set_sop_uids(c, sop_instance_uid ? sop_instance_uid : "");
    if (cr) {
        add_all(*this, k_cr_extra);
    } else if (ct) {
        add_all(*this, k_ct_extra);
    } else if (us_multi || us) {
        add_all(*this, k_us_extra);
    } else if (mr) {
        add_all(*this, k_mr_extra);
    } else if (nm) {
        // NM has no table because two of its values are neither empty nor zero: the frame count
        // starts at 1, and the increment pointer holds the tag (0018,1063), which is Frame Time in
        // the DICOM standard.
        set_string(DICOM_tag_radionuclide, "");
        set_string(DICOM_tag_nuclear_medicine_series_type, "");
        set_string(DICOM_tag_number_of_frames, "1");
        set_at(DICOM_tag_frame_increment_pointer, dicom_tag_class(0x0018, 0x1063));
        set_string(DICOM_tag_frame_time, "");
        set_string(DICOM_tag_zoom_factor, "");
        set_string(DICOM_tag_counts_accumulated, "");
    } else {
        // The check at the top leaves only sc for this branch; a class added there without a
        // branch of its own would get these attributes.
        add_all(*this, k_sc_extra);
    }
    return 0;
}

// The result is 0 whether the tag is found, absent or out of reach, so callers learn the outcome
// only from the file position.
int durez30_identify_pixel_file(norva_file_class& file) {
    static const char name[] = "durez30_identify_pixel_file";
    if (file.lseek(128, SEEK_SET) != 128) {
        norva_log_info() << name << ": Unable to look for PIXL tag, small old pixel file?" << norva_log_eol;
        file.lseek(0, SEEK_SET);
        return 0;
    }
    char tag[4];
    // A short read means the file ends before byte 132: one of 130 bytes gives 2 here and is taken
    // as pixels from byte 0.
    if (file.read(tag, 4) != 4) {
        norva_log_info() << name << ": Unable to read for PIXL tag, small old pixel file?" << norva_log_eol;
        file.lseek(0, SEEK_SET);
        return 0;
    }
    if (std::memcmp(tag, "PIXL", 4) == 0) {
        norva_log_info() << name << ": Found PIXL tag, assuming new style pixel file" << norva_log_eol;
        file.lseek(256, SEEK_SET);
        return 0;
    }
    norva_log_info() << name << ": No PIXL tag, old pixel file" << norva_log_eol;
    file.lseek(0, SEEK_SET);
    return 0;
}
