/*
 * Takes a picture file from a path in a dialog to a new image in the archive and on the screen.
 * The mode's start fixes the study, the screen and the station's connection; OnOK then hands the
 * typed path to import_file, which first settles the target series and numbers and then has the
 * picture decoded, written as a DICOM file, sent, read back and shown. The steps pass their
 * results through the dialog's members rather than arguments, so they only work in that order:
 * series members before the write, pixel members before the file. The free functions at the top
 * parse file headers and touch no dialog state.
 */
#include "reports/export/import_image_dialog.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "archive/dare_site.h"
#include "base/norva_file.h"
#include "base/norva_log.h"
#include "display/controller/image_controller.h"
#include "display/engine/screen_format_engine.h"
#include "imaging/codecs/jpeg_decompress.h"
#include "port/afx/app.h"
#include "port/afx/common_dialogs.h"
#include "port/core/paths.h"
#include "shell/seam/display_station.h"
#include "shell/seam/message_box.h"
#include "shell/seam/message_router.h"
#include "shell/seam/shell_messages.h"
#include "shell/seam/string_table.h"
#include "study/patient_tree.h"
#include "study/series_tree.h"
#include "study/tree_iterators.h"
#include "tools/modes/controller_mode_map.h"
#include "tools/modes/mode_dialogs.h"

using namespace port::win;
using port::afx::CString;
using port::afx::CWnd;

namespace {

enum : int {
    ID_LABEL = 1748,
    ID_BROWSE = 1749,
    ID_FILE = 1750,
    ID_NEW_SERIES = 1751,
    ID_APPEND = 1752,
};

// DICOM's SOP class UID for Secondary Capture Image Storage, given to the written file for bitmaps
// and JPEGs alike.
const char k_secondary_capture[] = "1.2.840.10008.5.1.4.1.1.7";
const char k_new_series_description[] = "Visible light images";
// The 14-byte file header and the 40-byte info header together. A longer info header is accepted
// too, because the fields read all lie in these 54 bytes and the pixels are found through their
// stated offset.
const size_t k_bitmap_headers = 54;

// Builds the value byte by byte, so neither the host's byte order nor the pointer's alignment
// matters: 36 00 00 00 gives 54. The casts come before the shifts because a byte would otherwise
// be shifted as a signed int, and p[3] << 24 could overflow it.
uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Looks a text up in the station's string table and returns the caller's fallback when that fails,
// so a missing resource costs a log line and not an empty label. The name is the calling method's,
// for the log.
norva_string_class language(uint32_t id, const char* fallback, const char* name) {
    norva_string_class text;
    if (get_string_table().load_string(id, text) != 0) {
        norva_log_error() << name << ": unable to load Language resource string" << norva_log_eol;
        text = fallback;
    }
    return text;
}

}  // namespace

// Each size test stands before the bytes it protects, so a short buffer is never read past its
// end: two bytes "BM" are enough for a bitmap, while FF D8 alone is still unknown.
int import_image_kind_of_bytes(const uint8_t* bytes, size_t size) {
    if (size >= 3 && bytes[0] == 0xff && bytes[1] == 0xd8 && bytes[2] == 0xff) return IMPORT_KIND_JPEG;
    if (size >= 2 && bytes[0] == 'B' && bytes[1] == 'M') return IMPORT_KIND_BITMAP;
    return IMPORT_KIND_UNKNOWN;
}

// A null path, a file that does not open and an empty or failed read all give unknown. A file of
// one or two bytes is judged by the count really read, not by the zeros that fill the rest of
// head.
int import_image_kind_of_file(const char* path) {
    norva_file_class file;
    uint8_t head[3] = {};
    if (!path || file.open_regular(path) != 0) return IMPORT_KIND_UNKNOWN;
    const int32_t got = file.read(head, sizeof head);
    return got > 0 ? import_image_kind_of_bytes(head, static_cast<size_t>(got)) : IMPORT_KIND_UNKNOWN;
}

// Checks everything the later steps rely on before any pixel memory is asked for, and fills out
// only after the format test has passed. On -1 the layout must not be used, since the last test,
// against the file's size, comes after the fields are set.
int import_bitmap_header(const char* name, const uint8_t* header, size_t header_size, uint64_t file_size,
                         import_bitmap_layout& out) {
    if (header_size < 14) {
        norva_log_error() << name << ": could not read bitmap file header " << norva_log_eol;
        return -1;
    }
    if (header_size < k_bitmap_headers) {
        norva_log_error() << name << ": could not read bitmap info header " << norva_log_eol;
        return -1;
    }
    // Fields of the info header, which starts at byte 14: its own size, then width at 18, height
    // at 22, bits per pixel at 28 and compression at 30.
    const uint32_t info_size = le32(header + 14);
    const int32_t width = static_cast<int32_t>(le32(header + 18));
    // Signed on purpose: a negative height is how a bitmap says that its rows run from top to
    // bottom.
    const int32_t height = static_cast<int32_t>(le32(header + 22));
    const uint16_t bits = le16(header + 28);
    const uint32_t compression = le32(header + 30);
    // The limit of 32767 on both sides keeps the negation of height below from overflowing and
    // lets both dimensions fit the int16_t members they end up in. A height of zero is refused
    // here as well, so later code can count on at least one row.
    if (header[0] != 'B' || header[1] != 'M' || info_size < 40 || bits != 24 || compression != 0 || width < 1 ||
        width > 32767 || height == 0 || height < -32767 || height > 32767) {
        norva_log_error() << name << ": this image format is not supported. " << norva_log_eol;
        return -1;
    }
    out.columns = width;
    out.rows = height < 0 ? -height : height;
    out.top_down = height < 0;
    // Bitmap rows are padded to a multiple of four bytes. A width of 5 takes 15 bytes, and (15 +
    // 3) & ~3 gives 16; a width of 4 takes 12 and stays at 12.
    out.stride = (static_cast<uint32_t>(width) * 3u + 3u) & ~3u;
    out.pixel_offset = le32(header + 10);
    // The rows are read from the stated offset, never from the headers'
    // own image size, and must lie inside the file.
    const uint64_t end = static_cast<uint64_t>(out.pixel_offset) + static_cast<uint64_t>(out.stride) * out.rows;
    // The end is summed in 64 bits, so a huge offset cannot wrap round and pass. With 5 columns, 2
    // rows and an offset of 54 the end is 54 + 16 x 2 = 86, and a file of 85 bytes is refused. An
    // offset below 54 would put the pixels inside the headers.
    if (out.pixel_offset < 14 + 40 || end > file_size) {
        norva_log_error() << name << ": error reading file." << norva_log_eol;
        return -1;
    }
    return 0;
}

// Expects a layout that import_bitmap_header accepted and both buffers at full size, as it checks
// no bounds itself. The output rows follow one another without the padding of the source rows.
void import_bitmap_rows(const import_bitmap_layout& layout, const uint8_t* rows, uint8_t* out) {
    const size_t width = static_cast<size_t>(layout.columns) * 3;
    for (int32_t i = 0; i < layout.rows; ++i) {
        // A bottom-up file holds the picture's last row first: with 3 rows, output row 0 is taken
        // from file row 2 and output row 2 from file row 0.
        const int32_t source_row = layout.top_down ? i : layout.rows - 1 - i;
        const uint8_t* from = rows + static_cast<size_t>(source_row) * layout.stride;
        uint8_t* to = out + static_cast<size_t>(i) * width;
        // The bitmap stores blue, green, red, so the outer two bytes change places. The loop
        // counts picture bytes, not stride, and so never copies padding.
        for (size_t x = 0; x < width; x += 3) {
            to[x] = from[x + 2];
            to[x + 1] = from[x + 1];
            to[x + 2] = from[x];
        }
    }
}

import_image_dialog_class::import_image_dialog_class() : m_dicom_manager(new dcm_manager) {}

import_image_dialog_class::~import_image_dialog_class() = default;

// Runs the whole import for one path. A failure in the series step is remembered in failed and the
// write is skipped; whatever code the write gives, the caller sees just 0 or -1.
int import_image_dialog_class::import_file(const char* path) {
    static const char name[] = "import_image_dialog_class_nt::OnOK";
    // A null path becomes an empty name, for which the kind comes out as unknown or a later open
    // fails, so it needs no branch of its own.
    m_file_name = path ? path : "";
    // The bytes decide, not the name: a ".JPG" JPEG is a JPEG.
    m_file_kind = import_image_kind_of_file(m_file_name.c_str());
    int failed = 0;
    if (m_append_to_last_series == 0) {
        if (create_new_series(k_new_series_description) == -1) {
            norva_log_error() << name << ": could not create new series. " << norva_log_eol;
            failed = 1;
        }
    } else {
        // Appending needs a series that already has an image, because the new instance number is
        // counted from the last one.
        series_tree_ref series;
        image_tree_ref image;
        if (!m_active_study || m_active_study->get_last_series(series) != 0 || !series) {
            norva_log_error() << name << ": could not get last series" << norva_log_eol;
            failed = 1;
        } else if (series->get_last_image(image) != 0 || !image) {
            norva_log_error() << name << ": could not get last image" << norva_log_eol;
            failed = 1;
        } else {
            // The series keeps its UID, description and number; just the instance number moves on.
            // If the last image is "12" the new one becomes 13, and if its number is not numeric
            // text, atoi gives 0 and the new one becomes 1.
            set_target_series(series->get_series_uid(), series->get_series_description(),
                              static_cast<int16_t>(std::atoi(series->get_series_number())),
                              static_cast<int16_t>(std::atoi(image->get_image_number()) + 1));
        }
    }
    if (!failed && write_image_to_new_series() != 0) {
        norva_log_error() << name << ": could not write image to currently selected series. " << norva_log_eol;
        failed = 1;
    }
    return failed ? -1 : 0;
}

// Prepares the members that describe a new series; nothing reaches the archive until
// write_image_to_new_series sends an image that carries them. A study without a series fails,
// since the new number is counted from the last one.
int import_image_dialog_class::create_new_series(const char* description) {
    static const char name[] = "import_image_dialog_class::create_new_series";
    if (!m_active_study) {
        norva_log_error() << name << ": m_active_study is NULL.  Cannot continue." << norva_log_eol;
        return -1;
    }
    series_tree_ref last;
    if (m_active_study->get_last_series(last) != 0 || !last) {
        norva_log_error() << name << ": could not get last" << norva_log_eol;
        return -1;
    }
    // The UID is settled before the file is written because it is used twice more: inside the
    // file, and as the key under which the series is read back.
    dare_generate_uid(m_station.db, m_series_instance_uid);
    m_instance_number = 1;
    // If the last series is "7" the new one gets 8, and its first image gets 1.
    m_series_number = static_cast<int16_t>(std::atoi(last->get_series_number()) + 1);
    m_series_description = description;
    return 0;
}

// The counterpart of create_new_series for a series that exists: reusing its UID is what makes the
// written image a part of it.
void import_image_dialog_class::set_target_series(const norva_string_class& series_uid,
                                                  const norva_string_class& description, int16_t series_number,
                                                  int16_t instance_number) {
    m_series_instance_uid = series_uid;
    m_series_description = description;
    m_series_number = series_number;
    m_instance_number = instance_number;
}

// Opens the file afresh and checks its headers here, since import_file looked at no more than the
// first bytes. The pixel members are replaced only after every step has succeeded; on -1 they may
// still describe an earlier import.
int import_image_dialog_class::convert_bmp_to_pixel_data() {
    static const char name[] = "import_image_dialog_class::convert_bmp_to_pixel_data";
    norva_file_class file;
    if (file.open_regular(m_file_name.c_str()) != 0) {
        norva_log_error() << name << ": could not open bitmap file <" << m_file_name << ">" << norva_log_eol;
        return -1;
    }
    uint8_t header[k_bitmap_headers];
    // read, not read_bytes: a file's reads may come back a window at a time.
    const int32_t got = file.read(header, sizeof header);
    import_bitmap_layout layout;
    // A failed read or a negative file size is passed on as 0, so import_bitmap_header refuses it
    // and logs the reason; no separate test is needed here.
    if (import_bitmap_header(name, header, got > 0 ? static_cast<size_t>(got) : 0,
                             static_cast<uint64_t>(std::max<int64_t>(0, file.get_size())), layout) != 0)
        return -1;
    // Both sizes fit: 32767 rows of at most 98304 bytes.
    const uint32_t source_bytes = layout.stride * static_cast<uint32_t>(layout.rows);
    // The output has no row padding, so it can be smaller than the source: 5 columns by 2 rows are
    // 32 bytes in the file and 30 here.
    const uint32_t output_bytes = static_cast<uint32_t>(layout.columns) * 3u * static_cast<uint32_t>(layout.rows);
    std::vector<uint8_t> rows;
    norva_ref_ptr<malloc_memory_class> pixels(new malloc_memory_class);
    if (!pixels->malloc(output_bytes)) {
        norva_log_error() << name << ": could not allocate memory for new images" << norva_log_eol;
        return -1;
    }
    rows.resize(source_bytes);
    // Both the position reached and the byte count must match exactly. A short read counts as a
    // failure, so rows that were only partly filled are not turned into an image.
    if (file.lseek(layout.pixel_offset, SEEK_SET) != static_cast<int64_t>(layout.pixel_offset) ||
        file.read(rows.data(), static_cast<int32_t>(source_bytes)) != static_cast<int32_t>(source_bytes)) {
        norva_log_error() << name << ": error reading file." << norva_log_eol;
        return -1;
    }
    import_bitmap_rows(layout, rows.data(), static_cast<uint8_t*>(pixels->data()));
    m_pixel_data = norva_ref_ptr<base_memory_class>(pixels.get());
    m_columns = static_cast<int16_t>(layout.columns);
    m_rows = static_cast<int16_t>(layout.rows);
    // These values describe what import_bitmap_rows has just written: three 8-bit samples in red,
    // green, blue order, interleaved by pixel (planar configuration 0), with bit 7 as the highest.
    // Changing that function's output means changing them too.
    m_photometric_interpretation = "RGB";
    m_planar_configuration = 0;
    m_bits_allocated = 8;
    m_bits_stored = 8;
    m_high_bit = 7;
    m_samples_per_pixel = 3;
    return 0;
}

// Decodes into a buffer and local variables first and copies to the members once the result has
// been checked, as the bitmap path does. Here the decoder supplies the pixel description instead
// of it being fixed.
int import_image_dialog_class::convert_jpeg_to_pixel_data() {
    static const char name[] = "import_image_dialog_class::convert_jpeg_to_pixel_data";
    norva_ref_ptr<norva_file_class> file(new norva_file_class);
    if (file->open_regular(m_file_name.c_str()) != 0) {
        norva_log_error() << name << ": could not open bitmap file <" << m_file_name << ">" << norva_log_eol;
        return -1;
    }
    const int64_t size = file->get_size();
    norva_ref_ptr<malloc_memory_class> pixels(new malloc_memory_class);
    // Refuses an empty file and one of 1 GiB or more before the size is narrowed to 32 bits.
    if (size <= 0 || size > 0x3fffffff || !pixels->malloc(static_cast<uint32_t>(size))) {
        norva_log_error() << name << ": could not allocate memory for new images" << norva_log_eol;
        return -1;
    }
    norva_ref_ptr<compress_io_source_class> source(new compress_io_source_class(file.get()));
    norva_ref_ptr<compress_io_destination_class> sink(
        new compress_io_destination_class(pixels.get(), 1, static_cast<int32_t>(size), 0));
    uint16_t columns = 0, rows = 0, planar = 0, allocated = 0, stored = 0, high = 0, samples = 0;
    norva_string_class photometric;
    // A decoder that reports success may still have delivered too little, so the bytes written are
    // held against what the picture needs: 640 x 480 with 3 samples of 8 bits needs 921600.
    // (allocated + 7) / 8 rounds bits up to bytes, 8 to 1 and 16 to 2. The dimensions are limited
    // as for bitmaps, to fit the int16_t members.
    if (jpeg_decompress_for_import(source, sink, "JPEG", &columns, &rows, &photometric, &planar, 1, &allocated,
                                   &stored, &high, &samples) != 0 ||
        columns == 0 || rows == 0 || columns > 32767 || rows > 32767 ||
        static_cast<int64_t>(sink->bytes_written()) <
            static_cast<int64_t>(columns) * rows * samples * ((allocated + 7) / 8)) {
        norva_log_error() << name << ": could not decompress jpeg " << norva_log_eol;
        return -1;
    }
    m_pixel_data = norva_ref_ptr<base_memory_class>(pixels.get());
    m_columns = static_cast<int16_t>(columns);
    m_rows = static_cast<int16_t>(rows);
    m_photometric_interpretation = photometric;
    m_planar_configuration = static_cast<int16_t>(planar);
    m_bits_allocated = allocated;
    m_bits_stored = stored;
    m_high_bit = high;
    m_samples_per_pixel = samples;
    return 0;
}

std::string import_image_dialog_class::get_temporary_folder() {
    // Patient pixels: this station's own folder, for nobody else to read.
    const std::string root = port::root_folder();
    // The result of making the root is not looked at, because the root usually exists already; if
    // it is really missing, making the folder below it fails and is caught there.
    const std::string folder = root + "/tmp";
    ::mkdir(root.c_str(), 0700);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::string();
    // mkdir leaves the mode of a folder that already exists as it was, so the mode is set
    // explicitly each time. If that fails the folder is not used.
    if (::chmod(folder.c_str(), 0700) != 0) return std::string();
    return folder + "/";
}

// Works in a fixed order: decode, write the file, send it, read the rows back, set them up, show
// them. It relies on import_file having set the kind and the series members. Most failures give
// -1; a failed send gives the send's own code.
int import_image_dialog_class::write_image_to_new_series() {
    static const char name[] = "import_image_dialog_class::write_image_to_new_series";
    if (!m_dicom_manager) {
        norva_log_error() << name << ": m_dicom_manager is NULL.  " << norva_log_eol;
        return -1;
    }
    if (!m_active_study) {
        norva_log_error() << name << ": There is no active study! " << norva_log_eol;
        return -1;
    }
    // Decoding comes before anything is written or sent, so an unreadable picture leaves nothing
    // behind on disk or in the archive.
    if (m_file_kind == IMPORT_KIND_BITMAP) {
        if (convert_bmp_to_pixel_data() == -1) {
            norva_log_error() << name << ": could not convert bmp to pixel data" << norva_log_eol;
            return -1;
        }
    } else if (m_file_kind == IMPORT_KIND_JPEG) {
        if (convert_jpeg_to_pixel_data() == -1) {
            norva_log_error() << name << ": could not convert jpeg to pixel data" << norva_log_eol;
            return -1;
        }
    } else {
        norva_log_error() << name << ": SERIOUS problem, we don't know what kind of file this is." << norva_log_eol;
        return -1;
    }
    // One UID per import. It names the temporary file, identifies the image inside it, and later
    // picks that image out of the series.
    dare_generate_uid(m_station.db, m_sop_instance_uid);
    const std::string folder = get_temporary_folder();
    const norva_string_class path(folder.empty() ? std::string() : folder + m_sop_instance_uid.c_str() + ".dcm");
    patient_tree_ref patient;
    // The patient is fetched from the tree because the file has to carry the name, id, birth date
    // and sex of the patient the study belongs to.
    if (get_patient_parent(m_active_study, patient) != 0 || !patient) {
        norva_log_error() << name << ": Could not get current patient from active study" << norva_log_eol;
        return -1;
    }
    study_tree_class& study = *m_active_study;
    // An empty path means that there was no temporary folder. It is tested first, so the writer is
    // not called with it and the failure shares the writer's log line.
    if (path.length() == 0 ||
        m_dicom_manager->write_new_image(
            path, m_pixel_data, static_cast<int16_t>(m_instance_number), m_series_number,
            static_cast<uint16_t>(m_columns), static_cast<uint16_t>(m_rows), m_bits_allocated, m_bits_stored,
            m_high_bit, m_samples_per_pixel, static_cast<uint32_t>(m_planar_configuration),
            m_photometric_interpretation, m_series_instance_uid, m_series_description, m_sop_instance_uid,
            k_secondary_capture, "DERIVED\\SECONDARY", "OT", study.get_study_uid(), study.get_study_date(),
            study.get_study_time(), study.get_study_accession_number(), study.get_study_referring_physician_name(),
            patient->get_patient_name(), patient->get_patient_id(), patient->get_patient_birth_date(),
            patient->get_patient_sex()) != 0) {
        norva_log_error() << name << ": could not write the image to disk" << norva_log_eol;
        return -1;
    }
    // From here on the written file goes whatever the outcome.
    struct remove_file {
        // A reference is enough: path is declared before the guard and therefore outlives it.
        const norva_string_class& path;
        const char* name;
        ~remove_file() {
            // A file that is already gone is no error here. Any other failure is logged and leaves
            // the import's result as it is.
            if (::unlink(path.c_str()) != 0 && errno != ENOENT)
                norva_log_error() << name << ": failed to unlink temporary tile\"" << path << "\", ignoring error"
                                  << norva_log_eol;
        }
    } remove{path, name};
    series_tree_ref first_series;
    // The study's first image supplies the AE that the send should prefer, so the new image is
    // directed by the same reference as the images the study already has.
    if (study.get_first_series(first_series) != 0 || !first_series) return -1;
    image_tree_ref first_image;
    if (first_series->get_first_image(first_image) != 0 || !first_image) {
        norva_log_error() << name << ": could not get first image. " << norva_log_eol;
        return -1;
    }
    norva_ref_ptr<shared_info_class> info = first_image->get_shared_info();
    if (!info) {
        norva_log_error() << name << ": the shared information class was NULL" << norva_log_eol;
        return -1;
    }
    // A copy, so that the preferred AE holds for this send and does not stay in m_station for the
    // next import.
    summary_save_context context = m_station;
    context.preferred_ae = info->get_ae_ref();
    const int status = study.send_to_public_service(path.c_str(), context, name);
    if (status != 0) return status;
    const long study_ref = study.get_study_ref();
    // A new series is read back by its UID. For an append the list names just the new image, since
    // the series' earlier images are already in the tree.
    const int read = m_append_to_last_series == 0
                         ? study.retrieve_series_and_images_from_study_ref(m_station.db, study_ref,
                                                                           m_series_instance_uid, 1)
                         : study.retrieve_series_and_images_from_study_ref(
                               m_station.db, study_ref, m_series_instance_uid,
                               std::vector<norva_string_class>{m_sop_instance_uid});
    if (read != 0) {
        norva_log_error() << name << ": could not retrieve for study " << study_ref << norva_log_eol;
        return -1;
    }
    // The rows read are set up as a study's completion sets up its own, so
    // that the new image has its pixels' place and can be shown.
    series_tree_ref target;
    // Looked up only after the read-back, because a new series is not in the tree before it.
    if (study.get_series_by_uid(target, m_series_instance_uid.c_str()) != 0 || !target) {
        norva_log_error() << name << ": could not retrieve for study " << study_ref << norva_log_eol;
        return -1;
    }
    if (m_append_to_last_series == 0) {
        target->setup_images_and_series_for_series(m_station.db);
    } else {
        // Only the image with the new SOP instance UID is set up; the others had their turn when
        // the study was loaded. The series itself is set up last, once its new image is ready.
        qdz_dicom_tree_image_iterator images(target.get());
        while (images.over())
            if (std::strcmp(images.current()->get_image_sop_instance_uid(), m_sop_instance_uid.c_str()) == 0)
                images.current()->setup_image(m_station.db);
        target->setup_series(m_station.db);
    }
    return redisplay_current_patient();
}

// The start and end messages enclose the announcement that the study view was rebuilt. The display
// is redone after them, and its failure makes the import report a failure although the image has
// been sent by then.
int import_image_dialog_class::redisplay_current_patient() {
    static const char name[] = "import_image_dialog_class::write_image_to_new_series";
    send_message_words(format_change_start_message, {m_screen, 0});
    if (message_router_class* router = get_message_router()) router->send_message(study_view_rebuilt_message, 0, 0);
    send_message_words(format_change_end_message, {m_screen, 0});
    // Without an engine, or with a companion of another type, the cast gives null; the view step
    // is then skipped and the test below reports the failure.
    auto* engine = dynamic_cast<screen_format_engine_controller_class*>(
        get_controller_companions().screen_format_engine.get());
    // As when the archive brings a series of a shown study: the patient's
    // views are made again, so that a view holds the new series' images.
    patient_view_ref view;
    // Must come before the redisplay, which would otherwise run on views made before the new image
    // was there. A missing view is not an error.
    if (engine && engine->get_current_patient_view(view) == 0 && view) view->force_rebuild();
    if (!engine || engine->setup_and_redisplay_current_patient(1, 0) == -1) {
        norva_log_error() << name << ": could not setup_and_redisplay_current_patient" << norva_log_eol;
        return -1;
    }
    return 0;
}

// Only Browse needs an entry. The OK and Cancel buttons reach the virtual OnOK and OnCancel
// through the dialog class.
BEGIN_MESSAGE_MAP(import_image_dialog_class_nt, port::afx::CDialog)
    ON_BN_CLICKED(ID_BROWSE, &import_image_dialog_class_nt::OnBrowse)
END_MESSAGE_MAP()

void import_image_dialog_class_nt::DoDataExchange(port::afx::CDataExchange* dx) {
    controller_mode_dialog_class::DoDataExchange(dx);
    DDX_Control(dx, ID_FILE, m_file_edit);
    // DDX_Radio stores the index of the checked button within its group, so ID_NEW_SERIES has to
    // start the group with ID_APPEND next: 0 is a new series, 1 an append.
    DDX_Radio(dx, ID_NEW_SERIES, m_append_to_last_series);
}

BOOL import_image_dialog_class_nt::OnInitDialog() {
    static const char name[] = "import_image_dialog_class_nt::OnInitDialog";
    controller_mode_dialog_class::OnInitDialog();
    UpdateData(FALSE);
    rescale_to_station_font();
    SetWindowText(language(286, "*Import", name).text());
    // The OK button takes the same string as the title, since pressing it starts the import. A
    // control that the template does not have is passed over.
    const struct {
        int id;
        uint32_t string_id;
        const char* fallback;
    } texts[] = {{IDOK, 286, "*Import"},
                 {IDCANCEL, 63, "*Cancel"},
                 {ID_BROWSE, 4157, "*Browse..."},
                 {ID_LABEL, 4035, "*File to import"},
                 {ID_NEW_SERIES, 6246, "*Create new series"},
                 {ID_APPEND, 6247, "*Append image to last series"}};
    for (const auto& t : texts)
        if (CWnd* control = GetDlgItem(t.id)) control->SetWindowText(language(t.string_id, t.fallback, name).text());
    return TRUE;
}

// Takes the study at the moment the mode starts, and import_file works on that one. The members
// are filled before the base class starts the mode; if either part fails, the window is not shown.
int import_image_dialog_class_nt::start_mode(int32_t mode) {
    static const char name[] = "import_image_dialog_class_nt::start_mode";
    image_controller_class* controller = the_image_controller();
    m_screen = screen_number;
    if (!controller || controller->get_selected_study_tree_for_screen(m_screen, m_active_study) != 0 ||
        !m_active_study) {
        norva_log_error() << name << ": could not get currently selected study" << norva_log_eol;
        return -1;
    }
    m_station.db = controller_database();
    m_station.ae_ref = get_controller_companions().ae_ref;
    get_display_station().site().get_ae_title(m_station.ae_title);
    const int started = import_image_dialog_class::start_mode(mode);
    if (started != 0) return started;
    // Centred on the display's last screen.
    const int32_t screens = std::max<int32_t>(1, get_display_station().screen_count());
    // Screens count from 0, so with three of them this is screen 2. The lower limit of 1 keeps the
    // index at 0 when the station reports none.
    move_to_screen(screens - 1);
    ShowWindow(SW_SHOW);
    // Where the dialog's controls lie, for those who drive it.
    for (int id : {static_cast<int>(ID_FILE), static_cast<int>(IDOK), static_cast<int>(ID_NEW_SERIES),
                   static_cast<int>(ID_APPEND)}) {
        RECT r{};
        if (CWnd* control = GetDlgItem(id))
            if (port::win::GetWindowRect(control->m_hWnd, &r))
                norva_log_debug() << name << ": control " << id << " at " << r.left << ", " << r.top << " ("
                                  << r.right - r.left << " x " << r.bottom - r.top << ")" << norva_log_eol;
    }
    return 0;
}

void import_image_dialog_class_nt::OnBrowse() {
    // Brings the radio buttons' state into the member first; otherwise the UpdateData(FALSE) at
    // the end would set them back to an older choice.
    UpdateData(TRUE);
    port::afx::CFileDialog dialog(TRUE, nullptr, nullptr, OFN_PATHMUSTEXIST,
                                  "BMP Files (*.bmp)|*.bmp|JPEG Files (*.jpg)|*.jpg|All Files (*.*)|*.*||", this);
    // Cancelling the file dialog leaves the path that was there before.
    if (dialog.DoModal() != IDOK) return;
    const CString path = dialog.GetPathName();
    m_file_edit.SetWindowText(path);
    // Only a first guess: the import reads the kind from the file itself.
    const std::string text = path.GetString();
    m_file_kind = text.size() >= 4 && text.compare(text.size() - 4, 4, ".jpg") == 0 ? IMPORT_KIND_JPEG
                                                                                     : IMPORT_KIND_BITMAP;
    UpdateData(FALSE);
}

// Does not call the base class's OnOK, so the dialog stays open for another file whatever the
// outcome.
void import_image_dialog_class_nt::OnOK() {
    static const char name[] = "import_image_dialog_class_nt::OnOK";
    int result = 0;
    {
        // The block ends the wait cursor before the message box appears.
        port::afx::CWaitCursor wait;
        UpdateData(TRUE);
        CString typed;
        // The path is read from the edit field and not remembered from Browse, because it may have
        // been typed or altered by hand.
        m_file_edit.GetWindowText(typed);
        result = import_file(typed.GetString());
    }
    norva_string_class message;
    if (result == 0) {
        message = language(6263, "*Import was successful", name);
    } else {
        message = language(6262, "*Import failed", name);
        message += "\n";
        message += language(6264, "*This may be an unsupported file format", name);
    }
    norva_log_info() << name << ": " << (result == 0 ? "imported " : "not imported ") << m_file_name << " as image "
                     << m_instance_number << " of series " << m_series_number << norva_log_eol;
    messagebox_class box(this);
    box.show(m_screen, 5, language(402, "OK", name).text(), "", message.text(), language(288, "Information", name).text());
    norva_log_debug() << name << ": the box was answered" << norva_log_eol;
    // Done after a failure as well as a success: the field is emptied and the choice moves to
    // appending, so that several pictures imported in a row go into the last series unless the
    // user picks a new one again.
    m_file_edit.SetWindowText("");
    m_append_to_last_series = 1;
    UpdateData(FALSE);
}

// The window is hidden and not destroyed, as the same object serves the next start of the mode.
// image_right_up gets zeros because no position or cell belongs to a cancel.
void import_image_dialog_class_nt::OnCancel() {
    ShowWindow(SW_HIDE);
    image_right_up(0, 0, 0);
}

namespace {
// Made with new and deleted by itself: PostNcDestroy is the last call a window object gets, so
// nobody else may delete it, and nothing may use it once its window is gone.
class station_import_image_dialog final : public import_image_dialog_class_nt {
protected:
    void PostNcDestroy() override { delete this; }
};
}  // namespace

int make_import_image_dialog(port::afx::CWnd* parent) {
    // Made now (hidden), so that it goes with the main window; the mode's
    // start registers it with the router.
    return make_tool_dialog("make_import_image_dialog", "could not prepare the picture import",
                            new station_import_image_dialog, "import_image_dialog_class_nt", IMPORT_IMAGE_TEMPLATE,
                            parent);
}
