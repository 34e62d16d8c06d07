/*
 * Lets all holders of one archive image share the work of locating its file, reading its DICOM
 * header and building its plane. Control runs from the object reference through a cache lookup to
 * the paths, from the header path to an open file, and from there to prefix, transfer syntax and
 * parsed header. Results stay in members, and a filled member ends later requests early. The plane
 * comes from database texts until a header has been read and from the header afterwards, so the
 * order of calls decides its source. The object document goes its own way: callers set it and mark
 * it changed, and saving acts on that mark.
 */
#include "study/shared_info.h"

#include <cstdlib>
#include <utility>

#include "archive/voz_location.h"
#include "base/norva_elapsed.h"
#include "base/norva_file.h"
#include "base/norva_log.h"
#include "base/odbc_stmt.h"
#include "dicom/data/dicom_tags.h"
#include "dicom/data/dicom_vr.h"
#include "platform/qeb_dialect.h"

#include <sql.h>
#include <sqlext.h>

// Drops the old points before checking the count, so a failed call leaves the curve empty instead
// of holding earlier data. count_ is set only once the buffer exists, which keeps size() from
// promising points that data() does not have.
int shared_curve_class::allocate(int32_t points) {
    static const char name[] = "shared_curve_class::allocate";
    values_.reset();
    count_ = 0;
    if (points < 0) return -1;
    values_ = norva_alloc_buffer<float>(static_cast<size_t>(points), true);
    if (!values_) {
        norva_log_error() << name << ": no memory for " << points << " points" << norva_log_eol;
        return -1;
    }
    count_ = points;
    return 0;
}

namespace {
// Read sizes handed to the opener: the small one for plain header reads, the large one when the
// caller keeps the file for its pixels. Files opened locally use neither.
const int32_t small_read = 8192;
const int32_t large_read = 200000;
const uint32_t header_buffer = 4096;

// Rows and columns are US; -1 when absent.
int32_t header_number(dicom_base_data_class& header, const dicom_integer_tag_class& tag) {
    uint16_t value = 0;
    // The 32-bit return type keeps -1 apart from real values: a stored 65535 comes back as 65535.
    if (header.get_short(tag, value) == 0) return value;
    return -1;
}
}  // namespace

study_services& study_get_services() {
    // Built on the first call and shared by reference, so a change made through one caller's
    // reference is seen by the others.
    static study_services services;
    return services;
}

// Looks up into locals and fills the outputs only on success. The class relies on this: an empty
// path member means "not found yet", so a failed lookup leaves it empty and the next request tries
// again.
int compute_best_image_location(norva_database_class* db, int32_t object_ref, int32_t local_ae_ref,
                                norva_string_class& header_path, norva_string_class& pixel_path, int32_t& ae_ref,
                                int32_t& location_ref, int32_t& volume_ref) {
    static const char name[] = "compute_best_image_location";
    norva_timer timer;
    norva_timer_start(&timer);
    norva_string_class path;
    int32_t location = -1, volume = -1, ae = -1;
    char visible = 'F';
    int status = voz_location_class(db, local_ae_ref)
                     .find_best_cache_location(object_ref, 'C', &location, &volume, &ae, &visible, path);
    if (status != 0) {
        norva_log_error() << name << ": failed to find cached location for image_ref " << object_ref
                          << ", code is " << status << norva_log_eol;
        // This early return needs its own stop; another exit added after the start would need one
        // too.
        norva_timer_stop(&timer);
        return status;
    }
    // The lookup yields a path without suffix: "a/b" becomes "a/b.dcm" for both outputs, because
    // header and pixels lie in the same file.
    header_path = path;
    header_path += ".dcm";
    pixel_path = header_path;
    ae_ref = ae;
    location_ref = location;
    volume_ref = volume;
    norva_log_debug() << name << ": found image_ref " << object_ref << ", on kavrod ae_ref " << ae_ref
                      << ", volume_ref " << volume_ref << ", header path \"" << header_path << "\""
                      << ", pixel path \"" << pixel_path << "\"" << norva_log_eol;
    norva_timer_stop(&timer);
    return 0;
}

// Stores the reference only. Paths, header and plane are found on first demand, so constructing an
// object costs no database or file access.
shared_info_class::shared_info_class(int32_t object_ref) : object_ref_(object_ref) {
    static const char name[] = "shared_info_class::shared_info_class";
    norva_log_debug() << name << ": constructing the class" << norva_log_eol;
}

// The explicit releases fix the order. Left to the language, members would go in reverse order of
// declaration, with the private ones such as prefix_ and header_ before the public slots. Members
// not named here, such as curves, follow in that ordinary way afterwards.
shared_info_class::~shared_info_class() {
    // The order the slots were filled in, reversed.
    label = "";
    frame_table.reset();
    note = "";
    presentation_template.release();
    presentation_slot_2.release();
    returned_data.release();
    prefix_.release();
    header_.release();
    object_document.release();
    image_plane_.release();
}

// On -1 the caller's pointer keeps its old value, so test the return value and not the pointer.
int shared_info_class::get_object_document(norva_ref_ptr<dare_object_document_class>& out) const {
    if (!object_document) return -1;
    out = object_document;
    return 0;
}

namespace {
// One statement with the object reference bound to its one marker, run
// without commit.
int run_with_object_ref(odbc_stmt_class& stmt, norva_database_class* db, const char* text, SQLINTEGER* object_ref,
                        odbc_len* length) {
    // The marker is appended at the end, so the text passed in must stop exactly where the value
    // belongs, as in "where object_ref = ".
    norva_string_class statement(text);
    qeb_append_bind_marker(db, statement, 1);
    if (stmt.prepare(statement) != 0) return -1;
    // ODBC reads bound parameters at execution, so both pointers must stay valid until
    // execute_prepared returns.
    if (stmt.bindparm(1, SQL_PARAM_INPUT, SQL_C_LONG, object_ref, 4, length, SQL_INTEGER) != 0) return -1;
    return stmt.execute_prepared() == 0 ? 0 : -1;
}
}  // namespace

// Works in two parts: the document's rows are deleted or written first, then has_markup is updated
// to match. Only a flag of exactly 1 starts the work; other values return 0 without touching the
// database.
int shared_info_class::save_object_document(norva_database_class* db) {
    static const char name[] = "shared_info_class::save_object_document";
    if (object_document_changed != 1) return 0;
    SQLINTEGER ref = object_ref_;
    odbc_len ref_length = 4;
    char has_markup[2] = "T";
    if (!object_document || object_document->is_empty()) {
        odbc_stmt_class stmt(db->get_dbc());
        int status = run_with_object_ref(stmt, db, "delete from dare_object_document where object_ref = ", &ref,
                                         &ref_length);
        if (status == 0) {
            // Closed so that the same statement object can be prepared again. The commit comes
            // only after both deletes have succeeded.
            stmt.close();
            status = run_with_object_ref(stmt, db, "delete from dare_markup where object_ref = ", &ref, &ref_length);
        }
        if (status == 0) status = stmt.commit();
        stmt.close();
        if (status != 0) {
            // The document stays marked changed: its rows were not removed.
            norva_log_error() << name << ": could not delete the object document and markup of object_ref "
                              << object_ref_ << norva_log_eol;
            return -1;
        }
        has_markup[0] = 'F';
    } else if (object_document->write_to_database(db, object_ref_) != 0) {
        norva_log_error() << name << ": could not write xml object document to database" << norva_log_eol;
        object_document_changed = 0;
        return -1;
    }
    object_document_changed = 0;

    // The dialect helper spells the markers, so the text is put together in pieces. Marker 1 is
    // the flag and marker 2 the object reference; the bindparm calls below must keep these
    // numbers.
    norva_string_class text("update dare_object set has_markup = ");
    qeb_append_bind_marker(db, text, 1);
    text += " where object_ref = ";
    qeb_append_bind_marker(db, text, 2);
    odbc_stmt_class stmt(db->get_dbc());
    // Length of the text without its terminator: 1 for "T" or "F", while the bound buffer has 2
    // bytes.
    odbc_len markup_length = 1;
    if (stmt.prepare(text) != 0) {
        norva_log_error() << name << ": could not prepare statement :" << text << norva_log_eol;
        return -1;
    }
    if (stmt.bindparm(1, SQL_PARAM_INPUT, SQL_C_CHAR, has_markup, 2, &markup_length, SQL_VARCHAR) != 0) {
        norva_log_error() << name << ": could not bind has_markup parameter for update." << norva_log_eol;
        return -1;
    }
    if (stmt.bindparm(2, SQL_PARAM_INPUT, SQL_C_LONG, &ref, 4, &ref_length, SQL_INTEGER) != 0) {
        norva_log_error() << name << ": could not bind image_ref parameter for insert." << norva_log_eol;
        return -1;
    }
    if (stmt.execute_prepared() != 0) {
        norva_log_error() << name << ": could not execute prepared text " << text << norva_log_eol;
        return -1;
    }
    return stmt.commit() == 0 ? 0 : -1;
}

// A known path ends the call at once, whether an earlier lookup or set_paths supplied it. A
// different local_ae_ref on a later call therefore does not choose another copy.
int shared_info_class::find_header_path(norva_database_class* db, int32_t local_ae_ref) {
    static const char name[] = "shared_info_class::find_header_path";
    if (header_path_.length() > 0) return 0;
    int status = compute_best_image_location(db, object_ref_, local_ae_ref, header_path_, pixel_path_, ae_ref_,
                                             location_ref_, volume_ref_);
    if (status != 0)
        norva_log_error() << name << ": failed to compute best location for image_ref " << object_ref_
                          << ", code is " << status << norva_log_eol;
    return status;
}

// Unlike find_header_path, logs a failed lookup as information only. The output is assigned in
// either case, so after a failure it is empty and not left at its old value.
int shared_info_class::get_header_path(norva_database_class* db, int32_t local_ae_ref, norva_string_class& out) {
    static const char name[] = "shared_info_class::get_header_path";
    int status = 0;
    if (header_path_.length() == 0) {
        status = compute_best_image_location(db, object_ref_, local_ae_ref, header_path_, pixel_path_, ae_ref_,
                                             location_ref_, volume_ref_);
        if (status != 0)
            norva_log_info() << name << ": failed to compute best location for image_ref " << object_ref_
                             << ", code is " << status << norva_log_eol;
    }
    out = header_path_;
    return status;
}

// Tests the pixel path on its own. If set_paths gave a header path but an empty pixel path, the
// lookup here replaces both paths and all three references.
int shared_info_class::get_pixel_data_path(norva_database_class* db, int32_t local_ae_ref, norva_string_class& out) {
    static const char name[] = "shared_info_class::get_pixel_data_path";
    int status = 0;
    if (pixel_path_.length() == 0) {
        status = compute_best_image_location(db, object_ref_, local_ae_ref, header_path_, pixel_path_, ae_ref_,
                                             location_ref_, volume_ref_);
        if (status != 0)
            norva_log_info() << name << ": failed to compute best location for image_ref " << object_ref_
                             << ", code is " << status << norva_log_eol;
    }
    out = pixel_path_;
    return status;
}

// An ae_ref of 0 or less marks local files, which do_header_read opens directly. Location and
// volume references stay as they were, and so does a header already read, so set the paths before
// the first read.
int shared_info_class::set_paths(const char* header_path, const char* pixel_path, int32_t ae_ref) {
    header_path_ = header_path;
    pixel_path_ = pixel_path;
    ae_ref_ = ae_ref;
    return 0;
}

// The file is a local reference, dropped on return; callers who want the pixels from the same open
// file use read_header_keep_file.
int shared_info_class::read_header(norva_database_class* db, int32_t local_ae_ref, norva_file_opener_class* opener) {
    if (header_) return 0;
    norva_ref_ptr<norva_file_class> file;
    return do_header_read(db, local_ae_ref, opener, file, 0, 1);
}

int shared_info_class::read_header_keep_file(norva_database_class* db, int32_t local_ae_ref,
                                             norva_file_opener_class* opener, norva_ref_ptr<norva_file_class>& file) {
    file.release();
    if (header_) return 0;
    return do_header_read(db, local_ae_ref, opener, file, 1, 1);
}

// Never searches the cache: an empty header path gives -1, and db and local_ae_ref go unused. Call
// set_paths or one of the lookups first.
int shared_info_class::read_header_at_known_path(norva_database_class* db, int32_t local_ae_ref,
                                                 norva_file_opener_class* opener) {
    if (header_) return 0;
    norva_ref_ptr<norva_file_class> file;
    return do_header_read(db, local_ae_ref, opener, file, 0, 0);
}

// Goes from path to open file, prefix, transfer syntax and data set. The callers enter only
// without a header, and header_ is set as the last step, so a failure anywhere leaves it null and
// a later call starts over. "large" picks both the opener's read size and the flag given to the
// header reader.
int shared_info_class::do_header_read(norva_database_class* db, int32_t local_ae_ref, norva_file_opener_class* opener,
                                      norva_ref_ptr<norva_file_class>& file, int large, int lookup) {
    static const char name[] = "shared_info_class::do_header_read";
    if (lookup) {
        if (header_path_.length() == 0) {
            int status = find_header_path(db, local_ae_ref);
            if (status != 0) {
                norva_log_error() << name << ": could not find header path" << norva_log_eol;
                return status;
            }
        }
    } else if (header_path_.length() == 0) {
        norva_log_error() << name << ": header path is not valid" << norva_log_eol;
        return -1;
    }
    if (!prefix_) prefix_ = new dicom_file_prefix_class;
    // Paths without an AE (a DICOMDIR's) are local files; the others open
    // through the opener, which knows the station's own AE.
    if (ae_ref_ <= 0) {
        file = new norva_file_class;
        if (file->open_regular(header_path_.c_str()) != 0) {
            norva_log_error() << name << ": unable to open header file <" << header_path_ << ">" << norva_log_eol;
            // Released so that read_header_keep_file does not hand back a file that failed to
            // open.
            file.release();
            return -1;
        }
    } else if (!opener) {
        norva_log_error() << name << ": kavro client was NULL" << norva_log_eol;
        return -1;
    } else if (opener->open(ae_ref_, header_path_.c_str(), &file, large ? large_read : small_read, 0) != 0 || !file) {
        // Also reached when the opener reports 0 but delivers no file, because the prefix read
        // below dereferences it.
        norva_log_error() << name << ": could not open remote header file" << norva_log_eol;
        file.release();
        return -1;
    }
    // A file without a prefix is a bare data set: the reader rewinds it.
    norva_ref_ptr<dicom_file_prefix_class> prefix(new dicom_file_prefix_class);
    int prefix_status = prefix->read(*file);
    // Only -2 ends the read here. Other nonzero results go on with the default byte order and
    // implicit VR set below, which is how a bare data set gets through.
    if (prefix_status == -2) {
        norva_log_error() << name << ": could not read prefix" << norva_log_eol;
        return -1;
    }
    prefix_ = prefix;
    norva_string_class syntax;
    int32_t byte_order = 2, vr = DICOM_IMPLICIT_VR;
    if (prefix_status != 0 || prefix_->meta_group.get_string(DICOM_tag_file_transfer_syntax_uid, syntax) != 0 ||
        syntax.length() == 0) {
        norva_log_error() << name << ": failed to read tranfer syntax uid from \"" << header_path_ << "\""
                          << norva_log_eol;
        // An earlier failed attempt may have stored a UID; clearing it keeps
        // get_transfer_syntax_uid from returning a stale one.
        transfer_syntax_uid_ = "";
    } else {
        transfer_syntax_uid_ = syntax;
        norva_log_debug() << name << ": transfer syntax uid is \"" << syntax << "\" from \"" << header_path_ << "\""
                          << norva_log_eol;
        // The UID governs the data set only; by the DICOM standard the meta group it was read from
        // is explicit VR little endian whatever the UID says.
        byte_order = dicom_byte_order_of_transfer_syntax(syntax.c_str());
        vr = dicom_vr_type_of_transfer_syntax(syntax.c_str());
    }
    norva_ref_ptr<dicom_base_data_class> header(new dicom_base_data_class(byte_order, vr));
    norva_log_debug() << name << ": header_path " << header_path_ << norva_log_eol;
    // The kept file serves the pixels later; a plain read leaves them out.
    if (header->read_dicom_header(*file, header_buffer, large ? 1 : 0) != 0) {
        norva_log_error() << name << ": failed to read from \"" << header_path_ << "\"" << norva_log_eol;
        return -1;
    }
    // From here on the read methods return at once, and initialize_image_plane turns to the header
    // as its source.
    header_ = header;
    return 0;
}

// Without a header, builds a plane from the texts if there is none yet; a failed build leaves it
// null, and the next call tries again. With a header, replaces a text-built plane once, then
// checks the texts against the header on each call. Returns 0 in every case, so callers must look
// at the plane itself.
int shared_info_class::initialize_image_plane(image_plane_texts t) {
    static const char name[] = "shared_info_class::initialize_image_plane";
    if (!header_) {
        if (!image_plane_) {
            norva_ref_ptr<image_plane_class> plane(new image_plane_class);
            if (plane->initialize(std::move(t.slice_thickness), std::move(t.slice_spacing),
                                  std::move(t.sop_instance_uid), std::move(t.image_position),
                                  std::move(t.image_orientation), std::move(t.frame_of_reference_uid),
                                  std::move(t.rows), std::move(t.columns), std::move(t.pixel_spacing)) != 0) {
                norva_log_debug() << name << ": unable to initialize the image plane class " << "for image"
                                  << norva_log_eol;
                return 0;
            }
            image_plane_ = plane;
            plane_reflected_ = false;
        }
    } else {
        if (!image_plane_ || !plane_from_header) {
            norva_ref_ptr<image_plane_class> plane(new image_plane_class);
            if (plane->initialize(*header_) != 0)
                norva_log_debug() << name << ": unable to initialize the image plane class " << "for image"
                                  << norva_log_eol;
            // Stored even if initialize failed, and marked as made from the header, so it is not
            // built again. reflect_ct_plane asks is_initialized() for this reason.
            image_plane_ = plane;
            // The replaced text-built plane may already have been mirrored. The new one starts
            // unmirrored, so the decision has to be taken afresh.
            plane_reflected_ = false;
            plane_from_header = 1;
        }
        norva_string_class position, orientation, spacing;
        header_->get_string(DICOM_tag_image_position_patient, position);
        header_->get_string(DICOM_tag_image_orientation_patient, orientation);
        header_->get_string(DICOM_tag_pixel_spacing, spacing);
        int32_t rows = header_number(*header_, DICOM_tag_rows);
        int32_t columns = header_number(*header_, DICOM_tag_columns);
        // Rows and columns are compared as numbers, so a text of "0512" equals a header value of
        // 512. Spacing, orientation and position are compared as strings, where "0.5" and "0.50"
        // count as different.
        int32_t db_rows = t.rows.length() ? std::atoi(t.rows.c_str()) : 0;
        int32_t db_columns = t.columns.length() ? std::atoi(t.columns.c_str()) : 0;
        if (db_rows != rows || db_columns != columns || spacing != t.pixel_spacing ||
            orientation != t.image_orientation || position != t.image_position) {
            // A mismatch is only logged; the plane built from the header stays in use.
            norva_log_error() << name
                              << " : database is inconsistent with object header, possibly same SOP instance UID "
                                 "used for new object, object_ref = "
                              << object_ref_ << norva_log_eol;
            norva_log_error() << name << " : (database, header) rows              = " << t.rows << " , " << rows
                              << norva_log_eol;
            norva_log_error() << name << " : (database, header) columns           = " << t.columns << " , "
                              << columns << norva_log_eol;
            norva_log_error() << name << " : (database, header) pixel spacing     = " << t.pixel_spacing << " , "
                              << spacing << norva_log_eol;
            norva_log_error() << name << " : (database, header) image orientation = " << t.image_orientation
                              << " , " << orientation << norva_log_eol;
            norva_log_error() << name << " : (database, header) image position    = " << t.image_position << " , "
                              << position << norva_log_eol;
        }
    }
    reflect_ct_plane();
    return 0;
}

// Does nothing while the plane is missing, uninitialized or not CT, and leaves the mark false, so
// a later call can still mirror it. Since is_ct_image starts at 1, it must be cleared for other
// images before their plane is first requested.
void shared_info_class::reflect_ct_plane() {
    if (!plane_reflected_ && image_plane_ && image_plane_->is_initialized() && is_ct_image == 1) {
        // Records that the decision was taken, not that a flip happened: it is set even if neither
        // call below finds one necessary.
        plane_reflected_ = true;
        int reflected = 0;
        image_plane_->reflect_left_right_if_required(reflected);
        image_plane_->reflect_back_front_if_required(reflected);
    }
}

// Returns 0 even when no plane could be built; the output is then null.
int shared_info_class::get_image_plane_class(image_plane_texts texts, norva_ref_ptr<image_plane_class>& out) {
    initialize_image_plane(std::move(texts));
    out = image_plane_;
    return 0;
}

int shared_info_class::get_image_plane_class(norva_ref_ptr<image_plane_class>& out) {
    if (needs_plane_texts()) return get_image_plane_class(image_plane_texts(), out);
    // Repeated for a kept plane because is_ct_image may have been set to 1 after the plane was
    // built.
    reflect_ct_plane();
    out = image_plane_;
    return 0;
}

// Reads the header on demand. A header without the tag is no error: the output is emptied and 0
// returned. -1 means that the header could not be read, and the output is then untouched.
int shared_info_class::get_derivation_description(norva_database_class* db, int32_t local_ae_ref,
                                                  norva_file_opener_class* opener, norva_string_class& out) {
    static const char name[] = "shared_info_class::get_derivation_description";
    if (!header_ && read_header(db, local_ae_ref, opener) != 0) {
        norva_log_error() << name << ": could not read image header" << norva_log_eol;
        return -1;
    }
    if (header_->get_string(DICOM_tag_derivation_description, out) != 0) {
        norva_log_debug() << name << ": tag not found" << norva_log_eol;
        out = "";
    }
    return 0;
}
