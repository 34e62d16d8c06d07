// The object store attributes an image node reads, as the site's dictionary
// defines them, loaded without a database.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "archive/qdz_attribute.h"
#include "platform/qeb_dialect.h"

// Builds attribute dictionary rows in memory and hands them to the attribute class in one call.
// The first function fills a single row from its arguments and derives the table name from the
// class; the second lists the shared rows with it, appends a caller's extra rows and loads the
// lot. A target runs the load before it makes any node and keeps the result in a function static,
// so it happens on the first input only. The rows' field sizes bound each text, since every copy
// goes through snprintf.
inline qdz_dictionary_row rq_fuzz_dictionary_row(const char* cls, const char* name, const char* type, int32_t length,
                                                 uint32_t tag, const char* vr, const char* creator) {
    qdz_dictionary_row r;
    // Clears the whole row first, so a field not set below is zero and no text field starts with
    // stray bytes. The snprintf calls then cut an overlong text to fit and still end it with a
    // NUL.
    std::memset(&r, 0, sizeof r);
    std::snprintf(r.attribute_class, sizeof r.attribute_class, "%s", cls);
    std::snprintf(r.attribute_name, sizeof r.attribute_name, "%s", name);
    std::snprintf(r.attribute_type, sizeof r.attribute_type, "%s", type);
    r.attribute_length = length;
    // Set by hand because the zero fill above would leave 0 here.
    r.message_index = -1;
    // Picks the table from the class by exact match: "series" gives dare_series. A class that none
    // of the comparisons names falls through to dare_study, so a row of a further class needs a
    // branch of its own.
    const char* table = std::strcmp(cls, "object") == 0          ? "dare_object"
                        : std::strcmp(cls, "object_detail") == 0 ? "dare_object_detail"
                        : std::strcmp(cls, "series") == 0        ? "dare_series"
                                                                 : "dare_study";
    std::snprintf(r.database_table, sizeof r.database_table, "%s", table);
    std::snprintf(r.database_column, sizeof r.database_column, "%s", name);
    // The tag keeps its bits in a signed field, 0x00080018 becoming 524312. Rows for attributes
    // without a DICOM element, such as object_ref, pass 0 with an empty VR.
    r.dicom_tag = static_cast<int32_t>(tag);
    std::snprintf(r.dicom_vr, sizeof r.dicom_vr, "%s", vr);
    std::snprintf(r.dicom_creator, sizeof r.dicom_creator, "%s", creator);
    return r;
}

// extra: further rows a target's nodes read, loaded with the others (the
// dictionary loads once per process).
inline bool rq_fuzz_load_image_dictionary(const qdz_dictionary_row* extra = nullptr, size_t extra_count = 0) {
    // Creator text for the group 0x0029 rows below. An odd group is private in DICOM, so its
    // elements are identified by creator as well as by tag; the standard elements pass an empty
    // creator.
    const char* p = "NORVA PRESENTATION 1.0";
    const qdz_dictionary_row rows[] = {
        rq_fuzz_dictionary_row("object", "object_ref", "LONG", 1, 0, "", ""),
        rq_fuzz_dictionary_row("object", "sop_instance_uid", "STRING", 64, 0x00080018, "ui", ""),
        rq_fuzz_dictionary_row("object", "sop_class_uid", "STRING", 64, 0x00080016, "ui", ""),
        rq_fuzz_dictionary_row("object", "image_number", "STRING", 12, 0x00200013, "is", ""),
        rq_fuzz_dictionary_row("object", "has_markup", "STRING", 1, 0, "", ""),
        rq_fuzz_dictionary_row("object", "is_hidden", "STRING", 1, 0, "", ""),
        rq_fuzz_dictionary_row("object", "norva_rotation", "LONG", 1, 0x00290000, "cs", p),
        rq_fuzz_dictionary_row("object", "norva_window_width", "STRING", 16, 0x00290001, "lo", p),
        rq_fuzz_dictionary_row("object", "norva_window_center", "STRING", 16, 0x00290002, "lo", p),
        rq_fuzz_dictionary_row("object", "norva_invert", "STRING", 1, 0x00290003, "is", p),
        rq_fuzz_dictionary_row("object", "norva_has_tabstop", "STRING", 1, 0x00290004, "is", p),
        rq_fuzz_dictionary_row("object", "norva_smooth_rotation", "LONG", 1, 0x00290005, "cs", p),
        rq_fuzz_dictionary_row("object_detail", "object_ref", "LONG", 1, 0, "", ""),
        rq_fuzz_dictionary_row("object_detail", "image_type", "STRING", 64, 0x00080008, "cs", ""),
        rq_fuzz_dictionary_row("object_detail", "acquisition_time", "STRING", 16, 0x00080032, "tm", ""),
        rq_fuzz_dictionary_row("object_detail", "slice_thickness", "STRING", 16, 0x00180050, "ds", ""),
        rq_fuzz_dictionary_row("object_detail", "slice_spacing", "STRING", 16, 0x00180088, "ds", ""),
        rq_fuzz_dictionary_row("object_detail", "image_position_patient", "STRING", 64, 0x00200032, "ds", ""),
        rq_fuzz_dictionary_row("object_detail", "image_orientation_patient", "STRING", 128, 0x00200037, "ds", ""),
        rq_fuzz_dictionary_row("object_detail", "frame_of_reference_uid", "STRING", 64, 0x00200052, "ui", ""),
        rq_fuzz_dictionary_row("object_detail", "rows", "LONG", 1, 0x00280010, "us", ""),
        rq_fuzz_dictionary_row("object_detail", "columns", "LONG", 1, 0x00280011, "us", ""),
        rq_fuzz_dictionary_row("object_detail", "pixel_spacing", "STRING", 64, 0x00280030, "ds", ""),
        rq_fuzz_dictionary_row("object", "number_of_frames", "STRING", 12, 0x00280008, "is", ""),
        rq_fuzz_dictionary_row("series", "series_ref", "LONG", 1, 0, "", ""),
        rq_fuzz_dictionary_row("series", "series_uid", "STRING", 64, 0x0020000E, "ui", ""),
        rq_fuzz_dictionary_row("series", "series_number", "STRING", 12, 0x00200011, "is", ""),
        rq_fuzz_dictionary_row("series", "modality", "STRING", 16, 0x00080060, "cs", ""),
        rq_fuzz_dictionary_row("series", "series_description", "STRING", 64, 0x0008103E, "lo", ""),
        rq_fuzz_dictionary_row("study", "study_ref", "LONG", 1, 0, "", ""),
        rq_fuzz_dictionary_row("study", "study_uid", "STRING", 64, 0x0020000D, "ui", ""),
        rq_fuzz_dictionary_row("study", "study_id", "STRING", 16, 0x00200010, "sh", ""),
        rq_fuzz_dictionary_row("study", "accession_number", "STRING", 16, 0x00080050, "sh", ""),
        rq_fuzz_dictionary_row("study", "study_date", "STRING", 8, 0x00080020, "da", ""),
        rq_fuzz_dictionary_row("study", "study_time", "STRING", 16, 0x00080030, "tm", ""),
    };
    // The fixed array is copied into a vector so that the extra rows can follow it. With extra
    // null, extra_count is ignored and just the shared rows are loaded.
    std::vector<qdz_dictionary_row> all(rows, rows + sizeof rows / sizeof rows[0]);
    if (extra) all.insert(all.end(), extra, extra + extra_count);
    // Turns the loader's status into a bool: 0 is success, and anything else comes back as false,
    // which the targets test before they build a node.
    return qdz_object_attribute_class::load_attribute_rows(all.data(), all.size(), QEB_DATABASE_TYPE_ACCESS) == 0;
}
