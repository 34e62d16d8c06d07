// A study's summary series: made from its last series on the user's first
// copy, found by its description, and saved as archive rows, the copied
// frames of multi-frame objects becoming Secondary Capture images sent to
// the site's public DICOM service.
#include "study/study_tree.h"

#include <sql.h>
#include <sqlext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "archive/dare_requester.h"
#include "archive/dare_series.h"
#include "archive/dare_site.h"
#include "archive/dcm_manager.h"
#include "archive/qdz_attribute.h"
#include "base/norva_log.h"
#include "base/odbc_stmt.h"
#include "dicom/data/dicom_tag.h"
#include "imaging/server/ip_image_server.h"
#include "platform/qeb_dialect.h"
#include "platform/qeb_event.h"
#include "port/core/paths.h"
#include "study/patient_tree.h"

namespace {
namespace wk = qdz_well_known;

// The helpers here log under this name too, so their lines read as part of the save;
// send_to_public_service falls back to it when its caller gives no log name.
const char k_save[] = "study_tree_class::save_summary_series";
// This text is the only mark of a summary series: get_summary_series compares descriptions with
// it, and two selects in save_summary_series spell it out again. A change has to be made in all
// three places, and series already stored under the old text would no longer be found.
const char k_summary_description[] = "Summary Series";
const char k_secondary_capture_class[] = "1.2.840.10008.5.1.4.1.1.7";

// A text with leading and trailing blanks removed.
norva_string_class trimmed(const char* text) {
    // A null text counts as empty. Only the space character is cut, not tabs or line ends. For "
    // A12 " the first kept position is 2 and the last is 4, so the length is 4 - 2 + 1 = 3 and
    // "A12" comes back; a text of spaces alone finds no first position and gives an empty string.
    std::string t(text ? text : "");
    const size_t first = t.find_first_not_of(' ');
    if (first == std::string::npos) return norva_string_class();
    return norva_string_class(t.substr(first, t.find_last_not_of(' ') - first + 1));
}

// A select by one integer key, bound; its result columns are the caller's.
class keyed_select {
public:
    // The text has to end right where the key belongs, because the bind marker is appended to it.
    // The key is narrowed to SQLINTEGER to match the SQL_C_LONG binding in run().
    keyed_select(norva_database_class* db, const char* text_before_key, long key)
        : stmt(db->get_dbc()), text(text_before_key), key_(static_cast<SQLINTEGER>(key)) {
        qeb_append_bind_marker(db, text, 1);
    }
    // 0, or -1 with the line.
    int run() {
        // The parameter is bound by address, so key_ and length_ are members and not locals: the
        // statement reads them when it executes. The || chain keeps the order prepare, bind,
        // execute and stops at the first failure.
        if (stmt.prepare(text) != 0 ||
            stmt.bindparm(1, SQL_PARAM_INPUT, SQL_C_LONG, &key_, 4, &length_, SQL_INTEGER) != 0 ||
            stmt.execute_prepared() != 0) {
            norva_log_error() << k_save << ": could not execute statement: " << text << norva_log_eol;
            stmt.close();
            return -1;
        }
        return 0;
    }
    // Open to the caller, who binds the result columns after run() has returned 0, then fetches
    // and closes.
    odbc_stmt_class stmt;
    norva_string_class text;

private:
    SQLINTEGER key_;
    // Byte length of the bound key, the 4 bytes of an SQLINTEGER.
    odbc_len length_ = 4;
};

// The object refs stored under a series: 0, or -1 with the line.
int stored_objects(norva_database_class* db, long series_ref, std::vector<long>& out) {
    // The refs are collected completely and the statement is closed before the caller starts
    // deleting, so no delete runs while this select is still open on the same connection. New refs
    // are appended; out is not cleared first.
    keyed_select q(db, "select object_ref from dare_object where series_ref = ", series_ref);
    if (q.run() != 0) return -1;
    int32_t ref = 0;
    if (q.stmt.bind(1, &ref) != 0) {
        norva_log_error() << k_save << ": could not bind statement" << norva_log_eol;
        q.stmt.close();
        return -1;
    }
    while (q.stmt.fetch() == 0) out.push_back(ref);
    if (q.stmt.close() != 0) norva_log_error() << k_save << ": could not close stmt" << norva_log_eol;
    return 0;
}

int delete_stored_object(norva_database_class* db, long object_ref) {
    // The deletion is made in the name of the current user of the study services. Callers stop at
    // the first failure, so objects deleted before it stay deleted.
    if (dare_object_class(db).delete_object(study_get_services().current_user.c_str(),
                                            static_cast<int32_t>(object_ref)) != 0) {
        norva_log_error() << k_save << ": could not delete object" << norva_log_eol;
        return -1;
    }
    return 0;
}

// The folder the Secondary Capture files are written in before their send:
// this station's own, under the root folder, for nobody else to read.
std::string private_capture_folder() {
    const std::string folder = port::root_folder() + "/summary";
    ::mkdir(port::root_folder().c_str(), 0700);
    // A folder left from an earlier save gives EEXIST, which is fine. An empty return tells
    // save_summary_series_image that there is no place to write.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::string();
    // mkdir does not touch the mode of a folder that already exists, so the mode is set again on
    // each call.
    if (::chmod(folder.c_str(), 0700) != 0) return std::string();
    return folder;
}

// An image pixel module value (US) of the header, or the fallback when absent.
uint32_t header_number(dicom_base_data_class* header, uint16_t element, uint32_t fallback) {
    uint16_t value = 0;
    // The fallback covers both a null header and a failed read. A value that is present is
    // returned as it is, even 0.
    if (!header || header->get_short(dicom_binary_tag_class(0x0028, element), value) != 0) return fallback;
    return value;
}
}  // namespace

// The new series starts as a copy of the last one, so study and patient level attributes come
// along, and only what must differ is then replaced. It lives in the tree alone until
// save_summary_series writes it. The caller's out is set only on success.
int study_tree_class::create_summary_series(series_tree_ref& out) {
    static const char name[] = "study_tree_class::create_summary_series";
    series_tree_ref found;
    // A study holds one summary series at most; success of the lookup is therefore the error case
    // here.
    if (get_series_by_description(found, k_summary_description) == 0) {
        norva_log_error() << name << ": there is already a summary series" << norva_log_eol;
        return -1;
    }
    series_tree_ref last;
    if (get_last_series(last) != 0) {
        norva_log_error() << name << ": unable to get last series" << norva_log_eol;
        return -1;
    }
    // The copy is made through the attribute base class, so it takes the attributes and not the
    // images of the last series.
    series_tree_ref summary(new series_tree_class(static_cast<qdz_object_class&>(*last)));
    norva_string_class uid(last->get_series_uid());
    // A provisional UID, for example "1.2.3" becoming "1.2.3.zux". It keeps the node apart from
    // the series it was copied from; save_summary_series replaces it with a generated UID or the
    // one already stored.
    uid += ".zux";
    summary->set_attribute(wk::series.series_uid, uid.c_str());
    // One above the last series: "7" gives 8. A text that does not start with a number reads as 0
    // and gives 1.
    const norva_string_class number(static_cast<int32_t>(std::strtol(last->get_series_number(), nullptr, 10) + 1));
    summary->set_attribute(wk::series.series_number, number.c_str());
    summary->set_attribute(wk::series.series_description, k_summary_description);
    // The copied ref names the archive row of the last series. Left in place, the summary would
    // pass for that row.
    summary->remove_attribute(wk::series.series_ref);
    norva_log_debug() << name << ": study uid " << get_study_uid() << norva_log_eol;
    norva_log_debug() << name << ": new_series_uid " << uid << norva_log_eol;
    norva_log_debug() << name << ": last_series modality " << last->get_series_modality() << norva_log_eol;
    if (add_series_to_tail(summary) != 0) {
        norva_log_error() << name << ": could not add the summary series" << norva_log_eol;
        return -1;
    }
    out = summary;
    return 0;
}

// The first series whose description equals the fixed text exactly wins; case and blanks count. -1
// stands both for a study without series and for one without a summary, and save_summary_series
// treats the two alike.
int study_tree_class::get_summary_series(series_tree_ref& out) {
    static const char name[] = "study_tree_class::get_summary_series";
    if (get_number_of_children() == 0) {
        norva_log_error() << name << ": could not get first series" << norva_log_eol;
        return -1;
    }
    for (int32_t i = 0; i < get_number_of_children(); ++i) {
        series_tree_class* series = series_at(i);
        if (!series || !(norva_string_class(series->get_series_description()) == k_summary_description)) continue;
        // The flag only adds a log line; the series is handed out either way.
        if (summary_series_modified == 1)
            norva_log_info() << name << ": summary series not complete on cache" << norva_log_eol;
        out = series;
        return 0;
    }
    norva_log_info() << name << ": could not find a summary series" << norva_log_eol;
    return -1;
}

// Brings the archive in line with the tree. Without a summary series in the tree, the objects of
// the stored one are deleted. Otherwise a series row is made or reused, stored objects no longer
// in the tree are deleted, those still there are left alone, and only the rest is saved. With 11,
// 12 and 13 stored and 12, 13 and 20 in the tree, 11 is deleted and 20 is looked at for saving.
int study_tree_class::save_summary_series(const summary_save_context& context) {
    static const char* const name = k_save;
    norva_database_class* db = context.db;
    series_tree_ref summary;
    // This branch deletes from the archive, and a study node with no children takes it as well, so
    // the study's series have to be in the tree before a save is asked for.
    if (get_summary_series(summary) != 0) {
        norva_log_debug() << name << ": could not get summary series" << norva_log_eol;
        keyed_select q(db,
                       "select series_ref from dare_series where series_description = 'Summary Series' and "
                       "study_ref = ",
                       get_study_ref());
        if (q.run() != 0) return -1;
        int32_t stored_ref = 0;
        if (q.stmt.bind(1, &stored_ref) != 0) {
            norva_log_error() << name << ": could not bind statement" << norva_log_eol;
            return -1;
        }
        const bool found = q.stmt.fetch() == 0;
        if (q.stmt.close() != 0) norva_log_error() << name << ": could not close stmt" << norva_log_eol;
        // Nothing in the tree and nothing stored: no work, and no error.
        if (!found) return 0;
        std::vector<long> objects;
        if (stored_objects(db, stored_ref, objects) != 0) return -1;
        for (long ref : objects)
            if (delete_stored_object(db, ref) != 0) return -1;
        // Only the objects are deleted here; the dare_series row stays and is found again by the
        // next save that has images.
        return 0;
    }
    series_image_list images;
    if (summary->gather_all_images(images) != 0) {
        norva_log_error() << name << ": could not gather images" << norva_log_eol;
        return -1;
    }
    {
        // The inner block limits this statement's life to the matching of rows, so it is gone
        // before the images are saved.
        keyed_select q(db,
                       "select series_ref, series_uid from dare_series where series_description = 'Summary Series' "
                       "and study_ref = ",
                       get_study_ref());
        if (q.run() != 0) return -1;
        int32_t stored_ref = 0;
        // A DICOM UID has at most 64 characters; the extra byte is for the terminating null.
        char stored_uid[65] = {0};
        if (q.stmt.bind(1, &stored_ref) != 0 || q.stmt.bind(2, stored_uid, sizeof stored_uid) != 0) {
            norva_log_error() << name << ": could not bind statement" << norva_log_eol;
            return -1;
        }
        // With no stored row the series is inserted under a fresh UID; with one, its ref and UID
        // are taken over.
        if (q.stmt.fetch() != 0) {
            norva_log_debug() << name << ": creating a new summary series record in the database" << norva_log_eol;
            // The select is closed before the connection is used again for the UID and the insert.
            q.stmt.close();
            norva_string_class uid;
            dare_generate_uid(db, uid);
            summary->set_attribute(wk::series.series_uid, uid.c_str());
            summary->set_attribute(wk::series.series_description, k_summary_description);
            const int status = dare_series_class(db).submit(*summary);
            if (status != 0) {
                norva_log_error() << name << ": failed to insert series_uid " << uid << " in the database, code is "
                                  << status << norva_log_eol;
                // After a failed insert the node must not name a series row, so its ref is cleared
                // before the code is returned.
                summary->set_series_ref(0);
                return status;
            }
        } else {
            norva_log_debug() << name << ": found a summary series already rebuilding series " << stored_ref
                              << norva_log_eol;
            q.stmt.close();
            summary->set_series_ref(stored_ref);
            // The ref is set as an object level attribute too. Together with the stored UID set
            // next, this ties what is saved from now on to the existing row: frames written by
            // save_summary_series_image take their series UID from this node.
            summary->set_attribute(wk::object.series_ref, static_cast<long>(stored_ref));
            summary->set_attribute(wk::series.series_uid, stored_uid);
            std::vector<long> objects;
            if (stored_objects(db, stored_ref, objects) != 0) return -1;
            for (long ref : objects) {
                bool kept = false;
                for (auto it = images.begin(); it != images.end() && !kept; ++it) {
                    if ((*it)->get_image_object_ref() != ref) continue;
                    images.erase(it);
                    kept = true;
                }
                if (!kept && delete_stored_object(db, ref) != 0) return -1;
            }
        }
    }
    // Also reached when each image was already stored. The save then ends as a success without a
    // progress bar and without the event recorded below.
    if (images.empty()) {
        norva_log_info() << name << ": summary series is empty. " << norva_log_eol;
        return 0;
    }
    study_progress* progress = study_get_services().progress;
    const int32_t n = static_cast<int32_t>(images.size());
    // One step more than there are images, so the bar is not yet full while the last image is
    // still being saved.
    if (progress) progress->open(n + 1, context.caption.c_str());
    for (int32_t i = 1; i <= n; ++i) {
        if (progress) {
            norva_string_class text(context.caption);
            // Integer percentage of the image being worked on: with three images the caption shows
            // 33%, 66% and 100%. n is at least 1 here, because an empty list has returned above.
            text += i * 100 / n;
            text += "%";
            progress->show_text(text.c_str());
            if (progress->step() != 0) {
                norva_log_info() << name << ": user cancelled progress bar" << norva_log_eol;
                // A cancel only leaves the loop. Images saved so far stay saved, and control goes
                // on to close the bar and record the event.
                break;
            }
        }
        image_tree_class& image = *images[static_cast<size_t>(i - 1)];
        // A frame of a multi-frame object has no file of its own, so it is rendered and sent as a
        // new single image. A whole image is saved directly, and only if its shared information is
        // marked as an unsaved copy; other images are passed over.
        if (image.get_is_frame() == 1) {
            if (save_summary_series_image(image, context) != 0) {
                norva_log_error() << name << ": This is not multiframe image " << norva_log_eol;
                if (progress) progress->close();
                return -1;
            }
        } else if (image.get_shared_info() && image.get_shared_info()->unsaved_copy == 1) {
            if (image.save_image_to_database(db) != 0) {
                norva_log_error() << name << ":problem saving summary series image to db " << norva_log_eol;
                if (progress) progress->close();
                return -1;
            }
        }
    }
    if (progress) progress->close();
    // The event needs a readable name for the study: the accession number, else the study id, else
    // a text made from the ref, such as "SR#42" for study_ref 42. Values of blanks only count as
    // missing.
    norva_string_class identifier = trimmed(get_study_accession_number());
    if (identifier.length() == 0) identifier = trimmed(get_study_id());
    if (identifier.length() == 0) {
        identifier = "SR#";
        identifier += static_cast<int32_t>(get_study_ref());
    }
    const int status = qeb_event_class(db).record_stat(study_get_services().current_user.c_str(), "AUDIT",
                                                       "SUMMARY_SAVED", 0, 0, "", "STUDY",
                                                       static_cast<int32_t>(get_study_ref()), identifier.c_str(), "",
                                                       "", 0, 0, 0, "");
    // The images are stored by now, so a failure to record the event does not turn the save into a
    // failure.
    if (status != 0)
        norva_log_error() << name << ": failed to log event, code is " << status << ", ignoring" << norva_log_eol;
    return 0;
}

// One frame goes through five steps: find and read the source header, have the image server decode
// the frame, copy its pixels out of the returned buffer, write them as a new DICOM file, and send
// that file to the public service. The file is only a carrier and is removed after the send. The
// series UID must already be the stored one, which save_summary_series sees to before its loop.
int study_tree_class::save_summary_series_image(image_tree_class& image, const summary_save_context& context) {
    static const char* const name = k_save;
    // Callers have to filter; a whole image is refused here and not converted.
    if (image.get_is_frame() != 1) {
        norva_log_debug() << name << ": This is not multiframe image " << norva_log_eol;
        return -1;
    }
    const int32_t frame = image.get_frame_number();
    norva_ref_ptr<shared_info_class> info = image.get_shared_info();
    if (!info) {
        norva_log_error() << name << ": the shared information class was NULL" << norva_log_eol;
        return -1;
    }
    study_services& services = study_get_services();
    norva_string_class header_path, pixel_path;
    if (info->get_header_path(context.db, context.ae_ref, header_path) != 0 ||
        info->get_pixel_data_path(context.db, context.ae_ref, pixel_path) != 0) {
        norva_log_error() << name << " : failed to get header path for image" << norva_log_eol;
        return -1;
    }
    // The header is read only when the shared information does not hold one yet, so frames that
    // share it need a single read.
    if (!info->get_header() && info->read_header(context.db, context.ae_ref, services.file_opener) != 0) {
        norva_log_error() << name << "unable to read image header, path=" << header_path << norva_log_eol;
        return -1;
    }
    dicom_base_data_class* header = info->get_header();
    // Without a samples value the frame is treated as colour with three samples per pixel, and
    // without a planar value as interleaved. The request below, the byte count and the written
    // header all rest on these two numbers.
    const uint32_t samples = header_number(header, 0x0002, 3);
    const uint32_t stored_planar = header_number(header, 0x0006, 0);
    const int colour = samples == 3;
    // Native size and the header's own sample layout, so that the values
    // written describe the pixels as they come back.
    norva_ref_ptr<ip_image_server_request_class> request(new ip_image_server_request_class(
        header_path.c_str(), pixel_path.c_str(), info->get_ae_ref(), static_cast<int32_t>(image.get_image_object_ref()),
        colour ? XDISPLAY_RGB : XDISPLAY_GRAYSCALE,
        colour ? (stored_planar == 1 ? XDISPLAY_RGB_SEPARATE : XDISPLAY_RGB_INTERLEAVED) : XDISPLAY_NO_PLANAR_TYPE, 0,
        nullptr, -1, -1, -1, -1, -1, 1.0f, 0, 0, 0, 0, 3, frame, nullptr, info->get_transfer_syntax_uid().c_str(), 0,
        0));
    request->set_no_scale_ever(1, services.file_opener);
    // Without an image server in the context there is no way to decode the frame, so that ends
    // like a failed fetch.
    if (!context.server || context.server->fetch_now(request.get()) != 0) {
        norva_log_error() << name << ": Couldn't fetch data" << norva_log_eol;
        return -1;
    }
    norva_ref_ptr<ip_returned_data_class> data;
    norva_ref_ptr<base_memory_class> buffer;
    int32_t index = 0, error = 0;
    request->get_returned_buffer_frame(&data, &buffer, &index, &error);
    // The results were taken over into data and buffer first. These are counted references, so
    // they remain valid once the server drops the request, and the error returns below need no
    // further clean-up there.
    context.server->forget_request(request.get());
    // The pointer is tested before the error flag and the buffer, as the size computation further
    // down reads through data.
    if (!data) {
        norva_log_error() << name << ": no returned data class from fetch requeset" << norva_log_eol;
        return -1;
    }
    norva_log_debug() << name << ": getting the returned buffer frame" << norva_log_eol;
    if (error) {
        norva_log_info() << name << ": problem with image." << norva_log_eol;
        return -1;
    }
    if (!buffer) {
        norva_log_error() << name << ": frame_buffer is null" << norva_log_eol;
        return -1;
    }
    norva_log_debug() << name << ": Got the frame buffer " << norva_log_eol;

    norva_string_class uid;
    // Identifies the new image and also names its temporary file, so two frames are not written to
    // the same path.
    dare_generate_uid(context.db, uid);
    series_tree_ref series;
    // Series, study and patient are found by walking up from the image, so the image must still
    // hang in the tree. The new file takes its number, description and patient data from these
    // nodes and not from the source object's header.
    if (get_series_parent(image_tree_ref(&image), series) != 0) {
        norva_log_error() << name << ": could not get series parent" << norva_log_eol;
        return -1;
    }
    study_tree_ref study;
    patient_tree_ref patient;
    if (get_study_parent(series, study) != 0 || get_patient_parent(study, patient) != 0) {
        norva_log_error() << name << ": Could not get current patient from active study" << norva_log_eol;
        return -1;
    }
    // Computed in 64 bits so that large dimensions do not wrap. A colour frame of 512 by 512 with
    // one byte per plane takes 512 * 512 * 1 * 3 = 786432 bytes; at index 2 it starts at 1572864,
    // and the buffer must hold at least 2359296 bytes.
    const uint64_t frame_bytes = static_cast<uint64_t>(data->width) * static_cast<uint64_t>(data->height) *
                                 static_cast<uint64_t>(data->bytes_per_plane_per_pixel) * (colour ? 3u : 1u);
    const uint64_t offset = frame_bytes * static_cast<uint64_t>(index);
    norva_ref_ptr<malloc_memory_class> pixels(new malloc_memory_class);
    // An empty frame, one reaching past the end of the buffer, or one whose size does not fit the
    // 32-bit argument of malloc is refused before anything is copied. The allocation comes last,
    // so it is tried only with a size that passed.
    if (frame_bytes == 0 || offset + frame_bytes > buffer->size() || frame_bytes > 0xffffffffu ||
        !pixels->malloc(static_cast<uint32_t>(frame_bytes))) {
        norva_log_error() << name << ": could not allocate memory for new images" << norva_log_eol;
        return -1;
    }
    // The buffer may hold several frames; only the one at index is copied, into memory that
    // belongs to the new image.
    std::memcpy(pixels->data(), static_cast<const char*>(buffer->data()) + offset, static_cast<size_t>(frame_bytes));
    const std::string folder = private_capture_folder();
    // If the folder could not be prepared the path stays empty, and the length test before
    // write_new_image turns that into the write error.
    norva_string_class path(folder.empty() ? std::string() : folder + "/" + uid.c_str() + ".dcm");
    // Data returned as RGB is labelled so, whatever the source header says, because the label must
    // fit the pixels being written. Other data keeps the header's own value, or an empty one when
    // the header has none.
    norva_string_class photometric("RGB");
    if (data->data_type != XDISPLAY_RGB && (!header || header->get_upper_string(
                                                           dicom_string_tag_class(0x0028, 0x0004), photometric) != 0))
        photometric = "";
    // A colour frame comes back in the header's own layout.
    const uint32_t planar = colour ? stored_planar : 1;
    // The bit fallbacks 8, 8 and 7 describe samples that fill one byte, the highest bit being
    // number 7. The new object's class is Secondary Capture, not the class of the multi-frame
    // source.
    dcm_manager writer;
    if (path.length() == 0 ||
        writer.write_new_image(
            path, norva_ref_ptr<base_memory_class>(pixels.get()),
            static_cast<int16_t>(std::strtol(image.get_image_number(), nullptr, 10)),
            static_cast<int16_t>(std::strtol(series->get_series_number(), nullptr, 10)),
            static_cast<uint32_t>(data->width), static_cast<uint32_t>(data->height), header_number(header, 0x0100, 8),
            header_number(header, 0x0101, 8), header_number(header, 0x0102, 7), samples, planar, photometric,
            series->get_series_uid(), series->get_series_description(), uid, k_secondary_capture_class,
            "DERIVED\\SECONDARY", get_modality(), get_study_uid(), get_study_date(), get_study_time(),
            get_study_accession_number(), get_study_referring_physician_name(), patient->get_patient_name(),
            patient->get_patient_id(), patient->get_patient_birth_date(), patient->get_patient_sex()) != 0) {
        norva_log_error() << name << ": could not write the image to disk" << norva_log_eol;
        return -1;
    }
    norva_log_debug() << name << ": Wrote in the file " << path << norva_log_eol;
    norva_log_debug() << name << ": Storing tempt image in database ... " << norva_log_eol;
    // The code is kept while the file is removed, so the file goes whether or not the send worked.
    // It cannot go earlier, since the send reads it by path. A failed unlink is logged and does
    // not change the result.
    const int status = send_to_public_service(path.c_str(), context);
    if (::unlink(path.c_str()) != 0)
        norva_log_error() << name << ": failed to unlink temporary tile\"" << path << "\", ignoring error"
                          << norva_log_eol;
    if (status != 0) return status;
    norva_log_debug() << name << ": Stored in the database " << norva_log_eol;
    return 0;
}

// Sends one DICOM file over an association of its own: choose a service, read the file, propose
// its types, connect, send, close. Each step before the connection returns its own code at once.
// The file is left in place for the caller to remove.
int study_tree_class::send_to_public_service(const char* path, const summary_save_context& context,
                                             const char* log_name) {
    const char* const name = log_name ? log_name : k_save;
    qeb_service_configuration_record service;
    // The choice is made from the context's preferred service and its ae_ref; without a match
    // nothing is read or opened.
    int status = find_accepter(context.db, service, context.preferred_ae, context.ae_ref);
    if (status != 0) {
        norva_log_error() << name << ": failed to find an appropriate public DICOM service " << ", code is " << status
                          << norva_log_eol;
        return status;
    }
    // Read here only to learn the SOP class and transfer syntax; the send itself goes by path.
    dtk_ddo_class file;
    status = file.read_smart(path);
    if (status != 0) {
        norva_log_error() << name << ": failed to read \"" << path << "\"" << ", code is " << status << norva_log_eol;
        return status;
    }
    qsl_database_handle_class handle(context.db, 0);
    dare_requester_class requester(&handle);
    // In DICOM the types to be sent are negotiated while the association is set up, so the context
    // has to be added before request_association. Proposing exactly the file's own pair matches
    // what will be sent.
    status = requester.add_presentation_context(file.get_sop_class_uid(), file.get_transfer_syntax_uid(), "", "");
    if (status != 0) {
        norva_log_error() << name << ": failed to add presentation context for file " << path
                          << " (abstract syntax: \"" << file.get_sop_class_uid() << "\", transfer_syntax: \""
                          << file.get_transfer_syntax_uid() << "\")" << ", code is " << status << norva_log_eol;
        return status;
    }
    status = requester.request_association(service, context.ae_title.c_str());
    if (status != 0) {
        norva_log_error() << name << ": failed to request association with public DICOM service" << ", code is "
                          << status << norva_log_eol;
        return status;
    }
    status = requester.send_image_by_file(path);
    if (status != 0)
        norva_log_error() << name << ": failed to submit image in file \"" << path << "\" to public DICOM service"
                          << ", code is " << status << norva_log_eol;
    // Runs after a failed send too, so the association is not left open. Its own failure is logged
    // but not returned: the caller gets the result of the send.
    const int closed = requester.close_association();
    if (closed != 0)
        norva_log_error() << name << ": failed to close association with public DICOM service" << ", code is "
                          << closed << ", ignoring" << norva_log_eol;
    return status;
}
