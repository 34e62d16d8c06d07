/*
 * Builds the web address for a study's teaching file, and later sends the images of that study's
 * summary series to the teaching file server. The calls depend on each other:
 * initialize_teaching_file finds the server and sets initialized_, build_url remembers the study
 * in study_, and handle_teaching_file_signal refuses to work without both. For a signal, each
 * image is read from its file, stamped with the teaching file id, window and rotation, and
 * decompressed, all in memory. Only then is the association opened, the prepared images sent one
 * after another and the association closed.
 */
#include "reports/teaching/teaching_file_controller.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "archive/dare_requester.h"
#include "base/norva_file.h"
#include "base/norva_log.h"
#include "dicom/data/dicom_display_format.h"
#include "dicom/data/dicom_file_prefix.h"
#include "dicom/data/dicom_syntax.h"
#include "dicom/data/dicom_tags.h"
#include "dicom/data/dicom_vr.h"
#include "dicom/toolkit/dtk_ddo.h"
#include "base/norva_file_opener.h"
#include "imaging/codecs/dicom_decompress.h"
#include "port/core/file_modes.h"
#include "shell/seam/display_station.h"
#include "shell/seam/string_table.h"
#include "study/patient_tree.h"
#include "study/presentation_window.h"
#include "study/series_tree.h"
#include "study/shared_info.h"
#include "study/study_seams.h"

namespace {

const char k_unavailable[] = "unavailable";

// The characters a value of the address keeps as they are; the rest is
// percent-encoded before the page's own escaping, so that no value can end
// its parameter or carry bytes an address may not hold.
bool kept_in_url(unsigned char c, bool escaped_later) {
    if (std::isalnum(c)) return true;
    // strchr also finds the closing zero of its list, hence the extra test of c; a zero byte
    // becomes %00. "&" and "%" are not listed, so they become %26 and %25.
    if (std::strchr("-._~!$'()*,/@:;[]", c) && c != 0) return true;
    // The page's escaping turns blanks into %20 and removes line ends.
    return escaped_later && (c == ' ' || c == '\n' || c == '\r');
}

std::string percent_encode(const std::string& value, bool escaped_later) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // unsigned char keeps bytes above 127 positive; a signed one would give a negative index into
    // hex and an invalid argument to isalnum.
    for (unsigned char c : value) {
        if (kept_in_url(c, escaped_later)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Blanks become %20; ":", ";", line feeds and carriage returns go.
std::string escape(const std::string& value) {
    // Percent signs pass through untouched, so what percent_encode produced is not encoded a
    // second time: "A B%26C" becomes "A%20B%26C".
    std::string out;
    for (char c : value) {
        if (c == ' ')
            out += "%20";
        else if (c != ':' && c != ';' && c != '\n' && c != '\r')
            out += c;
    }
    return out;
}

std::string trim_leading(const char* text) {
    // A null text counts as empty. Only blanks are cut, not tabs or line ends; a text of blanks
    // alone comes out empty, which or_unavailable then turns into "unavailable".
    std::string s = text ? text : "";
    const size_t first = s.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : s.substr(first);
}

std::string trim_trailing(std::string s) {
    const size_t last = s.find_last_not_of(' ');
    return last == std::string::npos ? std::string() : s.substr(0, last + 1);
}

std::string person_name(const std::string& value) {
    std::vector<char> name(value.begin(), value.end());
    name.push_back(0);
    norva_string_class out;
    if (convert_dicom_name_to_format(name.data(), out, 2, 1, 1) != 0) return value;
    return out.text();
}

std::string or_unavailable(const std::string& value) { return value.empty() ? k_unavailable : value; }

}  // namespace

// Splits an age such as "045Y" into "45" and "Y". Only trailing blanks are cut here, so a leading
// blank would end the digit loop at once and give "0"; compose_teaching_url trims it first. Text
// without digits in front also gives "0", and a text without Y, M or D has no unit: "006W" becomes
// "6" and "unavailable".
void teaching_age(const std::string& age_text, std::string& number, std::string& units) {
    const std::string age = trim_trailing(age_text);
    if (age.empty()) {
        number = units = k_unavailable;
        return;
    }
    long value = 0;
    // The bound is tested before each digit is added, so at most nine significant digits are taken
    // and value ends at 999999999 or less, which fits a 32-bit long.
    for (size_t i = 0; i < age.size() && std::isdigit(static_cast<unsigned char>(age[i])) && value < 100000000; ++i)
        value = value * 10 + (age[i] - '0');
    number = std::to_string(value);
    units = age.find('Y') != std::string::npos   ? "Y"
            : age.find('M') != std::string::npos ? "M"
            : age.find('D') != std::string::npos ? "D"
                                                 : k_unavailable;
}

int compose_teaching_url(const char* host, const teaching_url_values& v, norva_string_class& url) {
    // For names, id and history: blanks stay through the encoding and become %20 in escape, while
    // colons, semicolons and line ends are dropped. "Fall: 2 m" becomes "Fall%202%20m".
    const auto escaped = [](const std::string& value) {
        return or_unavailable(trim_trailing(escape(percent_encode(trim_leading(value.c_str()), true))));
    };
    // For sex and accession number: blanks at both ends are trimmed before the encoding, which
    // turns inner blanks into %20. Here ":" and ";" are kept and line ends are encoded.
    const auto plain = [](const std::string& value) {
        return or_unavailable(percent_encode(trim_trailing(trim_leading(value.c_str())), false));
    };
    std::string age, units;
    teaching_age(trim_leading(v.patient_age.c_str()), age, units);
    const std::pair<const char*, std::string> values[] = {
        {"<HOSTNAME>", host ? host : ""},
        {"<PATIENT_NAME>", escaped(person_name(trim_leading(v.patient_name.c_str())))},
        {"<PATIENT_ID>", escaped(v.patient_id)},
        {"<PATIENT_AGE>", age},
        {"<PATIENT_AGE_UNITS>", units},
        {"<PATIENT_SEX>", plain(v.patient_sex)},
        // The page's own "&" to %26 finds none left: the encoding took them.
        {"<PATIENT_HISTORY>", escaped(v.history)},
        {"<REFERRING_PHYSICIAN>", escaped(person_name(trim_leading(v.referring_physician.c_str())))},
        {"<ACCESSION_NUMBER>", plain(v.accession_number)},
    };
    url = TEACHING_FILE_URL_TEMPLATE;
    // Each placeholder is replaced until none is left. The encoding turns "<" into %3C, so a
    // patient value cannot bring a placeholder back and keep this loop running.
    for (const auto& value : values)
        while (string_table_class::replace_text(url, value.first, value.second.c_str())) {
        }
    return 0;
}

int vexa_teaching_file_controller_class::initialize_teaching_file() {
    static const char name[] = "vexa_teaching_file_controller_class::initialize_teaching_file";
    // Cleared first, so that a failed second attempt leaves the controller refusing signals
    // instead of going on with the earlier server.
    initialized_ = 0;
    norva_database_class* db = get_display_station().database();
    norva_display_site_class site(db);
    site.get_ae_title(ae_title_);
    site.get_ae_ref(ae_ref_);
    destination_ = TEACHING_FILE_SERVER;
    const int code = db ? qeb_service_class(db).get_service_configuration(destination_.text(), "PUBLIC", "DICOM",
                                                                          server_)
                        : -1;
    if (code != 0) {
        norva_log_debug() << name << ": unable to service configuration for destination \"" << destination_.text()
                          << "\", code is " << code << ", assuming teaching file system not configured"
                          << norva_log_eol;
        return -1;
    }
    initialized_ = 1;
    norva_log_debug() << name << ": found configuration for teaching file server, AE tile : " << destination_.text()
                      << " , so far so good" << norva_log_eol;
    return 0;
}

int vexa_teaching_file_controller_class::build_url(study_tree_ref study, norva_wide_string_class& url) {
    static const char name[] = "vexa_teaching_file_controller_class::build_url";
    // Kept before the checks: the study of the latest call is the one a later signal sends, even
    // when its address could not be built, and a null study makes the next signal be refused.
    study_ = study;
    patient_tree_ref patient;
    if (!study || get_patient_parent(study, patient) != 0 || !patient) {
        norva_log_error() << name << ": could not get current patient" << norva_log_eol;
        return -1;
    }
    norva_log_debug() << name << " patient age *" << study->get_study_patient_age() << "*" << norva_log_eol;
    teaching_url_values values;
    values.patient_name = patient->get_patient_name();
    values.patient_id = patient->get_patient_id();
    values.patient_sex = patient->get_patient_sex();
    values.patient_age = study->get_study_patient_age();
    values.history = study->get_study_additional_patient_history();
    values.referring_physician = study->get_study_referring_physician_name();
    values.accession_number = study->get_study_accession_number();
    norva_string_class address;
    compose_teaching_url(server_.host.text(), values, address);
    url = norva_wide_string_class(address.text());
    norva_log_debug() << name << " : built up URL for teaching file : " << address.text() << norva_log_eol;
    return 0;
}

// Finds the window to send with the image: 0 with width and center set, 1 when the image has no
// display record, -1 when the header or its bit depth cannot be had. prepare_image takes 1 as
// nothing to write and -1 as the end of the whole transfer. Log lines from here carry the signal
// handler's name.
int vexa_teaching_file_controller_class::current_window(image_tree_class& image, int32_t& width, int32_t& center) {
    static const char name[] = "vexa_teaching_file_controller_class::handle_teaching_file_signal";
    const norva_ref_ptr<displayable_image_attributes>& record = image.get_displayable_image_attributes();
    if (!record) return 1;
    width = record->get_window_width();
    center = record->get_window_center();
    // Without fractions the record's window is final. With them the window is worked out through
    // the presentation table, so one must exist first.
    if (!record->get_apply_fractions()) return 0;
    norva_ref_ptr<presentation_lut_class> table = image.get_presentation_lut();
    if (!table) {
        norva_database_class* db = get_display_station().database();
        if (image.read_image_header(db, ae_ref_, study_get_services().file_opener) != 0) {
            norva_log_error() << name << ": could not read image header" << norva_log_eol;
            return -1;
        }
        dicom_base_data_class* header = image.get_shared_info() ? image.get_shared_info()->get_header() : nullptr;
        if (!header) {
            norva_log_error() << name << ": header was NULL" << norva_log_eol;
            return -1;
        }
        int32_t bits = 0;
        if (static_cast<dicom_data_class*>(header)->get_long(DICOM_tag_bits_stored, bits) != 0) {
            norva_log_error() << name << ": could not get bits allocated element" << norva_log_eol;
            return -1;
        }
        norva_log_debug() << name << ": bits stored " << bits << norva_log_eol;
        // The table is made from the bits stored and put on the image, so that a later call can
        // find it there and skip the header read.
        table = new presentation_lut_class(bits);
        image.set_presentation_lut(table);
    }
    // The table clamps the window; one it refuses keeps the record's values.
    if (study_set_table_window_from_ratios(*table, record->get_width_fraction(), record->get_centre_fraction(), width,
                                           center) != 0)
        norva_log_info() << name << ": the window's fractions were refused, the record's values go" << norva_log_eol;
    return 0;
}

int vexa_teaching_file_controller_class::handle_teaching_file_signal(norva_string_class teaching_file_id,
                                                                     norva_string_class) {
    static const char name[] = "vexa_teaching_file_controller_class::handle_teaching_file_signal";
    if (!initialized_) {
        norva_log_error() << name << " : teaching file controller not successfully initialized, not handling response"
                          << norva_log_eol;
        return -1;
    }
    if (!study_) {
        norva_log_error() << name << " : receiving signal from TF server but no new TF created???, ignoring signal"
                          << norva_log_eol;
        return -1;
    }
    series_tree_ref series;
    if (study_->get_series_by_description(series, "Summary Series") != 0 || !series) {
        norva_log_error() << name << ": could not get series by description" << norva_log_eol;
        return -1;
    }
    // The images are prepared first: the association proposes the classes
    // they are of, in the one syntax they are sent in.
    image_tree_ref image;
    if (series->get_first_image(image) != 0 || !image) {
        norva_log_error() << name << ": could not get first image" << norva_log_eol;
        return -1;
    }
    std::vector<std::unique_ptr<dtk_ddo_class>> prepared;
    std::vector<std::string> classes;
    for (; image;) {
        // A negative answer stops everything before any connection is made, and 1 skips just this
        // image. 0 means prepared gained one at its end, whose class is read from back().
        const int made = prepare_image(image, teaching_file_id, prepared);
        if (made < 0) return -1;
        if (made == 0) {
            const std::string sop_class = prepared.back()->get_sop_class_uid();
            // Each SOP class is listed once, so three images of one class give one presentation
            // context.
            if (std::find(classes.begin(), classes.end(), sop_class) == classes.end()) classes.push_back(sop_class);
        }
        image_tree_ref next;
        if (series->get_next_image(image, next) != 0) next.release();
        image = next;
    }
    if (prepared.empty()) {
        norva_log_error() << name << ": no image of the summary series could be read" << norva_log_eol;
        return -1;
    }
    // Declared before the requester that points to it, so it is destroyed after it.
    qsl_database_handle_class database(get_display_station().database(), 0);
    dare_requester_class requester(&database);
    // prepare_image has labelled each prepared image implicit little endian, so that is the one
    // syntax proposed for each class.
    for (const std::string& sop_class : classes)
        requester.add_presentation_context(sop_class.c_str(), DICOM_TS_IMPLICIT_LITTLE_ENDIAN, "", "");
    if (requester.request_association(server_, ae_title_.text()) != 0) {
        norva_log_error() << name << ": could not request association" << norva_log_eol;
        return -1;
    }
    for (const std::unique_ptr<dtk_ddo_class>& ddo : prepared) {
        if (requester.send_image_by_ddo(ddo.get()) != 0) {
            norva_log_error() << name << ": could not send image by ddo" << norva_log_eol;
            // Aborted, not left for the server to time out.
            if (requester.scu()) requester.scu()->abort(0, 0);
            return -1;
        }
    }
    if (requester.close_association() != 0) {
        norva_log_error() << name << ": could not close assoc" << norva_log_eol;
        return -1;
    }
    return 0;
}

// Answers 0 with the image added to out, 1 when it is to be skipped (unreadable file or failed
// decompression), and -1 when its window could not be worked out, which stops the caller.
int vexa_teaching_file_controller_class::prepare_image(const image_tree_ref& image,
                                                       const norva_string_class& teaching_file_id,
                                                       std::vector<std::unique_ptr<dtk_ddo_class>>& out) {
    static const char name[] = "vexa_teaching_file_controller_class::handle_teaching_file_signal";
    // A raw pointer until the ddo is built around it, so a failed read must delete it by hand.
    // After that the ddo carries it and no path here deletes it.
    auto* data = new dicom_data_class(dicom_byte_order_of_transfer_syntax(DICOM_TS_IMPLICIT_LITTLE_ENDIAN),
                                      dicom_vr_type_of_transfer_syntax(DICOM_TS_IMPLICIT_LITTLE_ENDIAN));
    norva_string_class syntax;
    if (read_ddo(image, *data, syntax) != 0) {
        delete data;
        norva_log_error() << name << " : failed to load dicom data object, skipping" << norva_log_eol;
        return 1;
    }
    // read_ddo already replaces a missing syntax; this catches one made of blanks alone, which its
    // trimming leaves empty.
    std::unique_ptr<dtk_ddo_class> ddo(
        new dtk_ddo_class(data, syntax.length() ? syntax.text() : DICOM_TS_IMPLICIT_LITTLE_ENDIAN, 1));
    // The data set holds no meta group: the send's UIDs come from its own.
    norva_string_class uid;
    if (data->get_string(DICOM_tag_sop_class_uid, uid) == 0) ddo->set_sop_class_uid(uid.text());
    if (data->get_string(DICOM_tag_sop_instance_uid, uid) == 0) ddo->set_sop_instance_uid(uid.text());
    // The id travels in the patient position element and replaces whatever the file had there.
    // Only this copy in memory changes.
    data->set_string(DICOM_tag_patient_position, teaching_file_id.text());
    int32_t width = 0, center = 0;
    const int window = current_window(*image, width, center);
    if (window < 0) return -1;
    const int rotation = image->get_rotation();
    // With answer 1 there are no display values: the window elements read from the file stay as
    // they are, where writing would put zeros over them.
    if (window == 0) {
        data->set_string(DICOM_tag_window_width, std::to_string(width).c_str());
        data->set_string(DICOM_tag_window_center, std::to_string(center).c_str());
    }
    norva_log_debug() << name << " : current window width " << width << norva_log_eol;
    norva_log_debug() << name << " : current window center " << center << norva_log_eol;
    norva_log_debug() << name << " : current image rotation " << rotation << norva_log_eol;
    norva_string_class native;
    // Must come before the syntax is relabelled below, since it is told the ddo's present syntax
    // to know how the pixels are packed. Relabelled first, compressed pixels would pass as plain
    // ones.
    if (dicom_decompress(ddo->get_transfer_syntax_uid(), native, *data) != 0) {
        norva_log_error() << name << " : failed to decompress image, continuing to next..." << norva_log_eol;
        return 1;
    }
    ddo->set_private_string(0x00290000, TEACHING_PRIVATE_CREATOR, std::to_string(rotation).c_str(), "cs");
    ddo->set_transfer_syntax_uid(DICOM_TS_IMPLICIT_LITTLE_ENDIAN);
    out.push_back(std::move(ddo));
    return 0;
}

// Loads the image's header file into data and answers its transfer syntax. The order is fixed:
// path, open file, prefix with its meta group, syntax, then the data set, because the syntax tells
// how the data set's bytes are to be read.
int vexa_teaching_file_controller_class::read_ddo(image_tree_ref image, dicom_data_class& data,
                                                  norva_string_class& transfer_syntax_uid) {
    static const char name[] = "vexa_teaching_file_controller_class::read_ddo";
    if (!image) {
        norva_log_error() << name << " : image null" << norva_log_eol;
        return -1;
    }
    norva_ref_ptr<shared_info_class> info = image->get_shared_info();
    if (!info) {
        norva_log_error() << name << " : shared_info of image null" << norva_log_eol;
        return -1;
    }
    norva_string_class path;
    if (info->get_header_path(get_display_station().database(), ae_ref_, path) != 0) {
        norva_log_error() << name << " : failed to get header path for image" << norva_log_eol;
        return -1;
    }
    if (!path.length()) {
        norva_log_error() << name << ": failed to compute header path" << norva_log_eol;
        return -1;
    }
    norva_ref_ptr<norva_file_class> file;
    // Paths without an AE are local files; the others open through the
    // station's file opener, which opens its own AE's locally and another's
    // through that AE's file server.
    if (info->get_ae_ref() > 0) {
        norva_file_opener_class* client = study_get_services().file_opener;
        if (!client) {
            norva_log_error() << name << ": kavro client was NULL" << norva_log_eol;
            return -1;
        }
        if (client->open(info->get_ae_ref(), path.text(), &file, 10000000, 0) != 0 || !file) {
            norva_log_error() << name << ": could not open remote header file" << norva_log_eol;
            return -1;
        }
    } else {
        file = new norva_file_class;
        if (file->open_regular(path.text()) != 0) {
            norva_log_error() << name << ": unable to open header file <" << path.text() << ">" << norva_log_eol;
            return -1;
        }
    }
    dicom_file_prefix_class prefix;
    if (prefix.read(*file) == -2) {
        norva_log_error() << name << ": could not read prefix" << norva_log_eol;
        return -1;
    }
    transfer_syntax_uid = "";
    // A missing or empty syntax is logged but does not end the read: implicit little endian,
    // DICOM's default, is assumed.
    if (prefix.meta_group.get_string(DICOM_tag_file_transfer_syntax_uid, transfer_syntax_uid) != 0 ||
        !transfer_syntax_uid.length()) {
        norva_log_error() << name << ": failed to read tranfer syntax uid from \"" << path.text() << "\""
                          << norva_log_eol;
        transfer_syntax_uid = DICOM_TS_IMPLICIT_LITTLE_ENDIAN;
    } else {
        norva_log_debug() << name << ": transfer syntax uid is \"" << transfer_syntax_uid.text() << "\" from \""
                          << path.text() << "\"" << norva_log_eol;
    }
    transfer_syntax_uid.trim_trailing_blanks();
    // data was made for implicit little endian. Its value representation and byte order must be
    // switched to the file's before the read, or an explicit or big-endian file would be
    // misparsed.
    data.set_transfer_vr(dicom_vr_type_of_transfer_syntax(transfer_syntax_uid.text()),
                         dicom_byte_order_of_transfer_syntax(transfer_syntax_uid.text()));
    norva_log_debug() << name << ": header_path " << path.text() << norva_log_eol;
    if (data.read_from_file(*file, 4096) != 0) {
        norva_log_error() << name << ": failed to read from \"" << path.text() << "\"" << norva_log_eol;
        return -1;
    }
    return 0;
}
