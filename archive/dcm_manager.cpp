/*
 * Turns raw pixels and attribute values into a DICOM image in memory and then into a file, and
 * separately picks a DICOM service from the configured ones. write_new_image drives the steps in a
 * fixed order: make the image if there is none, set the attributes, build the prefix from them,
 * hand over a copy of the pixels, write the file. The steps share image_, prefix_, byte_order_ and
 * bits_allocated_, so a step called on its own works with what the earlier ones left there. The
 * image stays in the manager after the call, also when a later step has failed.
 */
#include "archive/dcm_manager.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "archive/voz_location.h"
#include "base/norva_buffer.h"
#include "base/norva_file.h"
#include "base/norva_log.h"
#include "dicom/data/dicom_syntax.h"
#include "dicom/data/dicom_tags.h"
#include "dicom/data/dicom_vr.h"
#include "imaging/codecs/compress_io.h"
#include "port/core/open_flags.h"
#include "port/core/paths.h"

namespace {
// The largest Pixel Data an element's 32-bit length can carry (even).
const uint64_t max_pixel_bytes = 0xFFFFFFFEull;
}  // namespace

dcm_manager::~dcm_manager() {
    image_.release();
    prefix_.release();
}

int dcm_manager::write_new_image(const norva_string_class& path, norva_ref_ptr<base_memory_class> pixels,
                                 int16_t instance_number, int16_t series_number, uint32_t columns, uint32_t rows,
                                 uint32_t bits_allocated, uint32_t bits_stored, uint32_t high_bit,
                                 uint32_t samples_per_pixel, uint32_t planar_configuration,
                                 const norva_string_class& photometric_interpretation,
                                 const norva_string_class& series_instance_uid,
                                 const norva_string_class& series_description,
                                 const norva_string_class& sop_instance_uid, const norva_string_class& sop_class_uid,
                                 const norva_string_class& image_type, const norva_string_class& modality,
                                 const norva_string_class& study_instance_uid, const norva_string_class& study_date,
                                 const norva_string_class& study_time, const norva_string_class& accession_number,
                                 const norva_string_class& referring_physician, const norva_string_class& patient_name,
                                 const norva_string_class& patient_id, const norva_string_class& patient_birth_date,
                                 const norva_string_class& patient_sex) {
    static const char name[] = "dcm_manager::write_new_image";
    // The checks on the pixels and on Bits Allocated come before any member is touched, so a call
    // refused here leaves the manager as it was.
    if (!pixels) {
        norva_log_error() << name << ": input pixel data stream is NULL " << norva_log_eol;
        return -1;
    }
    // 12 bits would put half the bytes under an OW length.
    if (bits_allocated != 8 && bits_allocated != 16) {
        norva_log_error() << name << ": Bits Allocated of " << bits_allocated << " is not supported" << norva_log_eol;
        return -1;
    }
    // Only the call that makes the image uses sop_class_uid. Later calls keep that class, since
    // set_dcm_parms sets the SOP Instance UID but not the class, so one manager serves one SOP
    // class.
    if (!image_) {
        // Built in a local pointer and stored in image_ only when complete. After a failure image_
        // is still null, and the next call starts afresh.
        norva_ref_ptr<dicom_image_class> image(new dicom_image_class(byte_order_, DICOM_IMPLICIT_VR));
        if (image->make_image(sop_class_uid.c_str(), sop_instance_uid.c_str()) != 0) {
            norva_log_error() << name << ": Could not make an image of SOP class " << sop_class_uid << norva_log_eol;
            return -1;
        }
        // A Secondary Capture made here is a workstation's; the two
        // conditional attributes stay empty, as nothing tells them.
        if (sop_class_uid == "1.2.840.10008.5.1.4.1.1.7" &&
            (image->set_string(dicom_string_tag_class(0x0008, 0x0064), "WSD") != 0 ||
             image->set_string(dicom_string_tag_class(0x0020, 0x0020), "") != 0 ||
             image->set_string(dicom_string_tag_class(0x0020, 0x0060), "") != 0)) {
            norva_log_error() << name << ": Could not set the Secondary Capture attributes" << norva_log_eol;
            return -1;
        }
        image_ = image;
    }
    if (image_->set_transfer_vr(DICOM_IMPLICIT_VR, 2) != 0)
        norva_log_error() << name << ": cannot set transfer syntax uid " << norva_log_eol;
    if (set_dcm_parms(modality, study_instance_uid, study_date, study_time, accession_number, referring_physician,
                      patient_name, patient_id, patient_birth_date, patient_sex, series_instance_uid, sop_instance_uid,
                      series_description, image_type, photometric_interpretation, planar_configuration,
                      instance_number, series_number, columns, rows, bits_allocated, bits_stored, high_bit,
                      samples_per_pixel) != 0) {
        norva_log_error() << name << ": Could not set_dcm_parms " << norva_log_eol;
        return -1;
    }
    // The meta group after the attributes: it carries this image's UIDs.
    prefix_ = new dicom_file_prefix_class(*image_, DICOM_TS_IMPLICIT_LITTLE_ENDIAN);
    // The same value that set_transfer_vr was given above; write_dcm_data reads it to decide
    // whether the samples need swapping.
    byte_order_ = 2;

    // Has to be set before write_dcm_data, which takes the sample width from this member and not
    // from a parameter.
    bits_allocated_ = static_cast<uint16_t>(bits_allocated);
    // "RGB" counts as 3 samples whatever samples_per_pixel says, and a 0 counts as 1. This affects
    // the size only; the attribute is written as it was passed.
    const uint64_t samples = photometric_interpretation == "RGB" ? 3 : (samples_per_pixel ? samples_per_pixel : 1);
    // The cast comes first, so the product is formed in 64 bits. 512 x 512 with 16 bits and one
    // sample gives 2 * 512 * 512 = 524288 bytes; 3 x 3 in 8-bit RGB gives 27.
    const uint64_t size = static_cast<uint64_t>(bits_allocated / 8) * columns * rows * samples;
    // More data than needed is accepted, and only the first size bytes are used.
    if (size > pixels->size()) {
        norva_log_error() << name << ": not enough data in the input pixel stream" << norva_log_eol;
        return -1;
    }
    // An odd length gets a pad byte, as every value does.
    const uint64_t padded = size + (size & 1);
    if (padded > max_pixel_bytes) {
        norva_log_error() << name << ": " << static_cast<unsigned long long>(size)
                          << " bytes of pixel data do not fit one element" << norva_log_eol;
        return -1;
    }
    // The image takes over the memory it is given, so it gets a block of its own. The copy also
    // keeps the byte swap in write_dcm_data away from the caller's pixels.
    norva_buffer_ptr<unsigned char[]> block = norva_alloc_buffer<unsigned char>(static_cast<size_t>(padded));
    if (!block) {
        norva_log_error() << name << ": unable to allocate " << static_cast<unsigned long long>(padded)
                          << " bytes for the pixel data" << norva_log_eol;
        return -1;
    }
    std::memcpy(block.get(), pixels->data(), static_cast<size_t>(size));
    // For a size of 27 the block has 28 bytes, and index 27 is the pad byte; memcpy has not set
    // it.
    if (padded != size) block[size] = 0;
    // The copy is all that is needed from here on, so this call's reference is let go before the
    // file is written.
    pixels.release();
    // The length fits 32 bits because of the check against max_pixel_bytes. The block is given
    // away here, whether the call succeeds or not.
    if (write_dcm_data(block.release(), static_cast<uint32_t>(padded)) != 0) {
        norva_log_error() << name << ": Could not set_dcm_data " << norva_log_eol;
        return -1;
    }
    if (write_dcm_file(path) != 0) {
        norva_log_error() << name << ": Could not  write_dcm_file " << norva_log_eol;
        return -1;
    }
    return 0;
}

// Puts the values into one table and walks it, so that the setter, the failure text and the order
// of each attribute stand in one row. Nothing is rolled back: attributes set before a failing one
// keep their new values.
int dcm_manager::set_dcm_parms(const norva_string_class& modality, const norva_string_class& study_instance_uid,
                               const norva_string_class& study_date, const norva_string_class& study_time,
                               const norva_string_class& accession_number,
                               const norva_string_class& referring_physician, const norva_string_class& patient_name,
                               const norva_string_class& patient_id, const norva_string_class& patient_birth_date,
                               const norva_string_class& patient_sex, const norva_string_class& series_instance_uid,
                               const norva_string_class& sop_instance_uid,
                               const norva_string_class& series_description, const norva_string_class& image_type,
                               const norva_string_class& photometric_interpretation, uint32_t planar_configuration,
                               const int16_t& instance_number, const int16_t& series_number, uint32_t columns,
                               uint32_t rows, uint32_t bits_allocated, uint32_t bits_stored, uint32_t high_bit,
                               uint32_t samples_per_pixel) {
    static const char name[] = "dcm_manager::set_dcm_parms";
    if (!image_) return -1;
    dicom_image_class& image = *image_;
    // The table holds pointers to these two texts, so they have to be named locals that live until
    // the loop is done.
    const norva_string_class instance_text(std::to_string(instance_number).c_str());
    const norva_string_class series_text(std::to_string(series_number).c_str());
    // Selects the setter in the loop below: TEXT goes to set_string, UID to set_uid and US to
    // set_short.
    enum kind { TEXT, UID, US };
    struct attribute {
        const dicom_tag_class& tag;
        kind how;
        // Null in the US rows, which use number instead; the loop reads it for TEXT and UID alone.
        const norva_string_class* text;
        uint32_t number;
        const char* failure;
        // Changes the log level of the failure message, not the outcome: a failing row with info
        // set ends the call with -1 as well.
        bool info;
    };
    const attribute attributes[] = {
        {DICOM_tag_modality, TEXT, &modality, 0, ": Could not set modality", false},
        {DICOM_tag_study_instance_uid, UID, &study_instance_uid, 0, ": Could not set study_instance_uid ", false},
        {DICOM_tag_study_date, TEXT, &study_date, 0, ": Could not set study_date ", false},
        {DICOM_tag_study_time, TEXT, &study_time, 0, ": Could not set study_time ", false},
        {DICOM_tag_accession_number, TEXT, &accession_number, 0, ": Could not set accession_number ", false},
        {DICOM_tag_referring_physician_name, TEXT, &referring_physician, 0, ": Could not set referring_physician",
         false},
        {DICOM_tag_patient_name, TEXT, &patient_name, 0, ": Could not set patient_name ", false},
        {DICOM_tag_patient_id, TEXT, &patient_id, 0, ": Could not set patient_id ", false},
        {DICOM_tag_patient_birth_date, TEXT, &patient_birth_date, 0, ": Could not set patient_birth_date ", false},
        {DICOM_tag_patient_sex, TEXT, &patient_sex, 0, ": Could not set patient_sex ", false},
        {DICOM_tag_series_instance_uid, UID, &series_instance_uid, 0, ": Could not set series_instance_uid ", false},
        {DICOM_tag_sop_instance_uid, UID, &sop_instance_uid, 0, ": Could not set sop_instance_uid ", false},
        {DICOM_tag_image_number, TEXT, &instance_text, 0, ": Could not set instance number ", false},
        {DICOM_tag_series_number, TEXT, &series_text, 0, ": Could not set series number ", false},
        {DICOM_tag_image_type, TEXT, &image_type, 0, ": Could not set image_type ", false},
        {DICOM_tag_series_description, TEXT, &series_description, 0, ": Could not set series_description ", false},
        {DICOM_tag_photometric_interpretation, TEXT, &photometric_interpretation, 0,
         ": Could not set photometric interpretation", false},
        {DICOM_tag_planar_configuration, US, nullptr, planar_configuration, ": could not set planar_configuration ",
         true},
        {DICOM_tag_rows, US, nullptr, rows, ": Could not set rows ", false},
        {DICOM_tag_columns, US, nullptr, columns, ": Could not set columns ", false},
        {DICOM_tag_bits_allocated, US, nullptr, bits_allocated, ": Could not set bits_allocated ", false},
        {DICOM_tag_bits_stored, US, nullptr, bits_stored, ": Could not set bits_stored ", false},
        {DICOM_tag_high_bit, US, nullptr, high_bit, ": Could not set high_bit ", false},
        {DICOM_tag_samples_per_pixel, US, nullptr, samples_per_pixel, ": Could not set samples_per_pixel ", false},
    };
    for (const attribute& a : attributes) {
        int rc;
        switch (a.how) {
            case TEXT:
                // The table keeps tags by their base class, and the cast trusts the row's kind. A
                // TEXT or UID row must name a string tag and a US row an integer tag; a mismatch
                // would compile and then be undefined behaviour.
                rc = image.set_string(static_cast<const dicom_string_tag_class&>(a.tag), *a.text);
                break;
            case UID:
                rc = image.set_uid(static_cast<const dicom_string_tag_class&>(a.tag), *a.text);
                break;
            default:
                // The cast keeps the low 16 bits, so a number must be at most 65535 to arrive
                // unchanged.
                rc = image.set_short(static_cast<const dicom_integer_tag_class&>(a.tag),
                                     static_cast<uint16_t>(a.number));
                break;
        }
        if (rc != 0) {
            (a.info ? norva_log_info() : norva_log_error()) << name << a.failure << norva_log_eol;
            return -1;
        }
    }
    return 0;
}

int dcm_manager::write_dcm_data(unsigned char* bytes, uint32_t length) {
    static const char name[] = "write_dcm_data";
    // Takes ownership at once, so that the early returns below free the block.
    norva_buffer_ptr<unsigned char[]> block(bytes);
    if (!image_) return -1;
    // Only 16-bit samples have a byte order; 8-bit data goes in as it is. The swap works in place,
    // turning the bytes 34 12 into 12 34, and so has to come before the image takes the block.
    if (byte_swap_needed(byte_order_) && bits_allocated_ == 16)
        swap_byte_pairs(block.get(), static_cast<int32_t>(length));
    // A manager used again still holds the pixels of its previous image, which have to go before
    // new ones are set.
    if (image_->remove_element(DICOM_tag_pixel_data) != 0) {
        norva_log_error() << name << ": Could not remove pixel data from DICOM object" << norva_log_eol;
        return -1;
    }
    // The image takes the block whatever the outcome.
    unsigned char* pixels = block.release();
    // The pointer type selects the form of the call: bytes for 8 bits, 16-bit words for everything
    // else. The length stays a count of bytes in both.
    const int rc = bits_allocated_ == 8
                       ? image_->set_native_pixel_data(pixels, length, length)
                       : image_->set_native_pixel_data(reinterpret_cast<uint16_t*>(pixels), length, length);
    if (rc != 0) {
        norva_log_error() << name << ": Could not set pixel data into DICOM object" << norva_log_eol;
        return -1;
    }
    return 0;
}

int dcm_manager::write_dcm_file(const norva_string_class& path) {
    static const char name[] = "dcm_manager::write_dcm_file";
    if (!image_) return -1;
    // Written under a name of its own and renamed when whole, so that no
    // truncated file is left under the path.
    const norva_string_class temporary(
        (std::string(path.c_str()) + "." + std::to_string(static_cast<long>(::getpid())) + ".part").c_str());
    // For "a.dcm" and process 812 the temporary name is "a.dcm.812.part". It lies beside the
    // target, so the rename stays within one directory, and two processes writing the same path do
    // not share it. rename and remove are plain C library calls and get mapped names, while
    // file.open is given the unmapped one.
    const std::string from = port::map_path(temporary.c_str()), to = port::map_path(path.c_str());
    norva_file_class file;
    // Truncation empties a file that an earlier run with the same process number may have left.
    // Mode 0640 lets the owner write and the group read.
    if (file.open(temporary.c_str(), port::crt_o_rdwr | port::crt_o_creat | port::crt_o_trunc | port::crt_o_binary,
                  0640) != 0) {
        norva_log_error() << name << ": Cannot open output file " << path << norva_log_eol;
        return -1;
    }
    // Keeps the first failure; the later steps run or are skipped according to it, and one message
    // is logged at the end.
    const char* failure = nullptr;
    // Without a prefix, as when no write_new_image has got that far, the image is written alone.
    // If writing the prefix fails, the image is not attempted.
    if (prefix_ && prefix_->write(file) != 0) {
        failure = ": Cannot write header on output file ";
    } else if (image_->write(file, 16384) != 0) {
        failure = ": Cannot write object on output file ";
    }
    // Closing comes before the rename and its result counts, because a write error may show up
    // only then. An earlier failure keeps its own message.
    if (file.close() != 0 && !failure) failure = ": Cannot write object on output file ";
    // On a POSIX system this replaces an existing file in one step, so a reader of the path sees
    // the old file or the whole new one.
    if (!failure && std::rename(from.c_str(), to.c_str()) != 0) failure = ": Cannot rename to output file ";
    if (failure) {
        norva_log_error() << name << failure << path << norva_log_eol;
        // Reached after a failed rename too, so the temporary file does not stay behind in that
        // case either.
        std::remove(from.c_str());
        return -1;
    }
    return 0;
}

// Goes through the services once, with out holding the best one so far. It is written only when a
// service matches, so a result of -1 leaves the caller's record as it was.
int find_accepter(norva_database_class* db, qeb_service_configuration_record& out, int32_t preferred_ae,
                  int32_t source_ae) {
    static const char name[] = "find_accepter";
    qeb_service_configuration_list services;
    const int rc = qeb_service_class(db).get_service_configurations(services);
    if (rc != 0) {
        norva_log_error() << name << ": Failed to get service set, code is " << rc << norva_log_eol;
        return -1;
    }
    bool chosen = false;
    for (const auto& s : services) {
        if (s->type != "PUBLIC" || s->protocol != "DICOM") continue;
        // The first match is taken without asking for its priority, so a single suitable service
        // costs no get_priority call.
        if (!chosen) {
            out = *s;
            chosen = true;
            continue;
        }
        const int candidate = get_priority(db, source_ae, s->ae_ref);
        const int current = get_priority(db, source_ae, out.ae_ref);
        // With priorities 5, 5 and 7 and the second service preferred, out goes from the first to
        // the second on the tie and then to the third. Were the third also 5, the second would
        // stay. Priority comes first; the preferred AE only settles ties.
        if (candidate > current || (candidate == current && s->ae_ref == preferred_ae)) out = *s;
    }
    if (!chosen) {
        norva_log_error() << name << ": Failed to find a suitable public DICOM service" << norva_log_eol;
        return -1;
    }
    return 0;
}
