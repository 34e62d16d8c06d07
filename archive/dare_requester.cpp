/*
 * Opens and closes associations to a destination AE, with a dial-up connection around them when
 * the AE's settings ask for one. A request loads the settings into the public fields, dials if the
 * flag is 1 and then asks the toolkit for the association; closing releases the association first
 * and then calls reset(). Dialling takes a process-wide lock, loads the library and keeps the
 * connection handle, and reset() undoes these in reverse. The lock, the earliest next dial time
 * and the library name are shared by the requesters of the process, while three private members
 * record what this requester holds.
 */
#include "archive/dare_requester.h"

#include <cstring>

#include "archive/dare_remote_access.h"
#include "archive/dare_status.h"
#include "archive/dare_transfer_settings.h"
#include "base/norva_log.h"
#include "base/norva_string.h"
#include "base/norva_thread.h"
#include "platform/qeb_dialect.h"
#include "port/core/clock.h"
#include "port/sys/modules.h"

namespace {

const char k_default_ras_library[] = "rasapi32";
const int32_t k_dial_spacing_s = 5;

// Process-wide: one dial-up connection at a time, and the earliest second
// of the system clock at which the next dial may go out without waiting.
struct ras_state {
    // A count of one makes this a mutex that the holder itself cannot take twice, which is why
    // each requester remembers in ras_lock_held_ that it has it.
    norva_semaphore_class lock{1};
    // Read and written only while the lock is held. Zero lets the first dial of the process go out
    // at once.
    int64_t next_dial_time = 0;
    norva_string_class library_name = k_default_ras_library;
};

// The state is created on first use and shared by the requesters of the process.
ras_state& ras() {
    static ras_state s;
    return s;
}

// Copies at most limit characters and always terminates.
void copy_limited(char* out, const char* in, size_t limit) {
    // The buffer must have room for limit + 1 bytes, because the terminator may land at
    // out[limit]. A null input counts as empty, and the copy is then skipped so that memcpy never
    // sees the null pointer.
    size_t n = in ? strnlen(in, limit) : 0;
    if (n) std::memcpy(out, in, n);
    out[n] = '\0';
}

}  // namespace

void dare_set_ras_library_name(const char* name) {
    // The name is read when a requester loads the library, so a requester that already has it
    // loaded keeps its module until reset().
    ras().library_name = name ? name : k_default_ras_library;
}

int dare_ras_error_code(int code) {
    // For example 691 becomes 21600 + 691 = 22291, while 752 lies outside the range and is
    // returned as it is.
    if (code >= 600 && code <= 751) return DARE_RAS_ERROR_BASE + code;
    return code;
}

dare_requester_class::dare_requester_class(qsl_database_handle_class* database)
    : dtk_requester_class(database), ras_lock_held_(0), ras_library_(nullptr), ras_connection_(nullptr) {
    // The public fields have no initializers of their own, so this call gives them their first
    // values.
    set_default_parameters();
}

dare_requester_class::~dare_requester_class() {
    static const char name[] = "dare_requester_class::~dare_requester_class";
    norva_log_debug() << name << ": called" << norva_log_eol;
    // Without this, a requester dropped after a failed dial or an unclosed association would keep
    // the process-wide lock, and the next one to dial would wait forever.
    reset();
}

void dare_requester_class::set_default_parameters() {
    dialup_flag = 0;
    // Writing the first byte is enough to make each buffer an empty string; the bytes behind it
    // keep their old content.
    dialup_entry_name[0] = phone_book_path[0] = dialup_user[0] = dialup_password[0] = '\0';
    compression_flag = 0;
    algorithm[0] = '\0';
    q_factor = 100;
    simplification_flag = 0;
    max_width = 4096;
    max_height = 4096;
    demographics = eight_bit = video = apply_w_l = monochrome = auto_rotate_ct = force_rgb_to_pixel_interleave = 0;
}

int dare_requester_class::load_destination_parameters(int32_t ae_ref) {
    static const char name[] = "dare_requester_class::load_destination_parameters";
    // The defaults come first so that nothing from a previously loaded destination survives, also
    // on the early return for a zero ae_ref.
    set_default_parameters();
    if (ae_ref == 0) {
        norva_log_debug() << name << ": zero ae_ref given, using default values" << norva_log_eol;
        return DARE_OK;
    }
    // Without a database handle a null pointer is handed to the three settings classes below.
    norva_database_class* db = database() ? database()->database : nullptr;
    // The getters write through int pointers while the fields are int32_t, so the numbers pass
    // through locals here and further down.
    int dialup = 0;
    int rc = dare_remote_access_class(db).get_remote_access_parameters(
        ae_ref, &dialup, dialup_entry_name, sizeof dialup_entry_name, phone_book_path, sizeof phone_book_path,
        dialup_user, sizeof dialup_user, dialup_password, sizeof dialup_password);
    dialup_flag = dialup;
    // A failure in any of the three groups is logged and the loading goes on, so one unreadable
    // group does not cost the others.
    if (rc != 0)
        norva_log_info() << name << ": failed to get remote_access parameters, code is " << rc
                         << ", using default values" << norva_log_eol;
    q_factor = 100;
    int compression = 0, quality = q_factor;
    rc = dare_compression_class(db).get_compression_parameters(ae_ref, &compression, algorithm, sizeof algorithm,
                                                               &quality);
    compression_flag = compression;
    q_factor = quality;
    if (rc != 0)
        norva_log_info() << name << ": failed to get compression parameters, code is " << rc
                         << ", using default values" << norva_log_eol;
    // This order must match both the getter's parameters and the pointers in fields below;
    // swapping two entries in one place alone would store a value in the wrong field. The array
    // starts with the defaults and is copied back whatever the code is.
    int s[10] = {simplification_flag, max_width,  max_height, demographics,   eight_bit,
                 video,               apply_w_l,  monochrome, auto_rotate_ct, force_rgb_to_pixel_interleave};
    rc = dare_simplification_class(db).get_simplification_parameters(ae_ref, &s[0], &s[1], &s[2], &s[3], &s[4],
                                                                     &s[5], &s[6], &s[7], &s[8], &s[9]);
    int32_t* fields[10] = {&simplification_flag, &max_width, &max_height, &demographics,   &eight_bit,
                           &video,               &apply_w_l, &monochrome, &auto_rotate_ct, &force_rgb_to_pixel_interleave};
    for (int i = 0; i < 10; ++i) *fields[i] = s[i];
    if (rc != 0)
        norva_log_info() << name << ": failed to get simplification parameters, code is " << rc
                         << ", using default values" << norva_log_eol;
    // The dial-up password never reaches the log.
    norva_log_debug() << name << ": dialup_flag = " << dialup_flag << ", dialup_entry_name = " << dialup_entry_name
                      << ", phone_book_path = " << phone_book_path << ", dialup_user = " << dialup_user
                      << ", dialup_password = ********, compression_flag = " << compression_flag
                      << ", algorithm = " << algorithm << ", q_factor = " << q_factor
                      << ", simplification_flag = " << simplification_flag << ", max_width = " << max_width
                      << ", max_height = " << max_height << ", demographics = " << demographics
                      << ", eight_bit = " << eight_bit << ", video = " << video << ", apply_w_l = " << apply_w_l
                      << ", monochrome = " << monochrome << ", auto_rotate_ct = " << auto_rotate_ct
                      << ", force_rgb_to_pixel_interleave = " << force_rgb_to_pixel_interleave << norva_log_eol;
    return DARE_OK;
}

int dare_requester_class::request_association(const qeb_service_configuration_record& destination,
                                              const char* calling_title) {
    // This form passes no device and asks for the destination's read time-out to be set; the other
    // form passes its device and leaves the time-out alone.
    return request(destination, calling_title, nullptr, true);
}

int dare_requester_class::request_association(const qeb_service_configuration_record& destination,
                                              const char* calling_title, const char* device) {
    return request(destination, calling_title, device, false);
}

int dare_requester_class::request(const qeb_service_configuration_record& destination, const char* calling_title,
                                  const char* device, bool set_read_timeout) {
    static const char name[] = "dare_requester_class::request_association";
    if (!calling_title) calling_title = "";
    // The result is not looked at because loading reports success in every case; unreadable
    // settings simply stay at their defaults, which means no dial-up.
    load_destination_parameters(destination.ae_ref);
    if (dialup_flag == 1) {
        // On failure ras_connection_ is not written, but the lock and perhaps the library stay
        // with this requester. The caller has to reset or destroy it before another requester can
        // dial.
        int rc = ras_dial(phone_book_path, dialup_entry_name, dialup_user, dialup_password, &ras_connection_);
        if (rc != 0) {
            norva_log_error() << name << ": failed to dialup remote destination, code is " << rc << norva_log_eol;
            return rc;
        }
    }
    int rc = request_assoc(destination.ae_title.text(), destination.host.text(),
                           static_cast<uint16_t>(destination.port), calling_title, device,
                           destination.connect_timeout);
    // A refused association does not hang up. The dial-up connection and the lock remain until
    // reset() or the destructor.
    if (rc != 0) {
        norva_log_error() << name << ": failed to request association from \"" << calling_title << "\" to \""
                          << destination.ae_title.text() << "\" on host \"" << destination.host.text()
                          << "\", port " << static_cast<uint16_t>(destination.port) << ", code is " << rc
                          << norva_log_eol;
        return rc;
    }
    // Zero means that the toolkit's present time-out stays. Failing to set it is only logged,
    // since the association is already open and usable.
    if (set_read_timeout && destination.read_timeout != 0) {
        rc = set_default_timeout(destination.read_timeout);
        if (rc != 0)
            norva_log_error() << name << ": failed to set read timeout, code is " << rc << ", ignoring"
                              << norva_log_eol;
    }
    return DARE_OK;
}

int dare_requester_class::close_association() {
    static const char name[] = "dare_requester_class::close_association";
    // The association goes first because it runs over the dialled line; hanging up before it would
    // cut the release short.
    int rc = close_assoc();
    if (rc != 0) {
        norva_log_error() << name << ": failed to close association, code is " << rc << norva_log_eol;
        return rc;
    }
    reset();
    return DARE_OK;
}

// The order matters: hanging up needs the loaded library, and the lock is opened last so that
// nobody else dials while this connection is still being taken down. Each member is cleared as its
// resource goes, so a second call finds nothing to do and the destructor may follow
// close_association().
void dare_requester_class::reset() {
    static const char name[] = "dare_requester_class::reset";
    if (ras_connection_) {
        int rc = ras_hangup(ras_connection_);
        if (rc != 0)
            norva_log_error() << name << ": failed to hangup the RAS connection, code is " << rc << ", ignoring"
                              << norva_log_eol;
        norva_log_debug() << name << ": RAS connection has been hung up" << norva_log_eol;
        // The handle is dropped also when hanging up failed, so it is tried once and the lock can
        // still be opened.
        ras_connection_ = nullptr;
    }
    if (ras_library_) {
        port::win::FreeLibrary(ras_library_);
        ras_library_ = nullptr;
        norva_log_debug() << name << ": RAS library has been unloaded" << norva_log_eol;
    }
    if (ras_lock_held_) {
        // The time is set before the signal, so the next holder is sure to see it. A lock opened
        // at second 1000 lets the next dial go without a pause from second 1005.
        ras().next_dial_time = qeb_get_current_time() + k_dial_spacing_s;
        ras().lock.signal();
        norva_log_debug() << name << ": RAS lock has been opened" << norva_log_eol;
        ras_lock_held_ = 0;
    }
}

// Does nothing when this requester already holds the lock; waiting a second time on a semaphore of
// one would block the thread on itself. Otherwise it may block for as long as another requester
// keeps its connection.
void dare_requester_class::take_ras_lock(bool wait_after_release) {
    static const char name[] = "dare_requester_class::ras_dial";
    if (ras_lock_held_) return;
    ras().lock.wait();
    // Checked after the wait, because the previous holder sets the time just before it opens the
    // lock. The pause is the full five seconds and not the remainder: taken at 1003 with a next
    // time of 1005, the dial goes out at about 1008. The lock stays held during the pause.
    if (wait_after_release && qeb_get_current_time() < ras().next_dial_time) {
        norva_log_debug() << name << ": sleeping for 5 second before attempting to dial" << norva_log_eol;
        port::sleep_ms(5000);
    }
    ras_lock_held_ = 1;
}

// The module is kept for the life of the dial-up state, so hanging up reuses the one that dialling
// loaded. The name argument only labels the log line with the calling method.
int dare_requester_class::load_ras_library(const char* name) {
    if (ras_library_) return DARE_OK;
    ras_library_ = port::win::LoadLibrary(ras().library_name.text());
    if (ras_library_) return DARE_OK;
    norva_log_error() << name << ": failed to load rasapi32 library" << norva_log_eol;
    return DARE_RAS_LIBRARY_MISSING;
}

int dare_requester_class::ras_dial(const char* phone_book, const char* entry_name, const char* user,
                                   const char* password, dare_ras_connection* connection) {
    static const char name[] = "dare_requester_class::ras_dial";
    take_ras_lock(true);
    int rc = load_ras_library(name);
    // This return and the ones below leave the lock held; opening it is left to reset().
    if (rc != DARE_OK) return rc;
    // The entry point with the suffix A is the one that takes char strings, matching the char
    // fields of the parameters.
    auto dial = reinterpret_cast<dare_ras_dial_function>(port::win::GetProcAddress(ras_library_, "RasDialA"));
    if (!dial) {
        norva_log_error() << name << ": failed to load RasDial function" << norva_log_eol;
        return DARE_RAS_LIBRARY_MISSING;
    }
    dare_ras_dial_parameters parameters;
    // Clearing everything leaves the phone number, callback number and domain as empty strings, as
    // only three texts are filled in below.
    std::memset(&parameters, 0, sizeof parameters);
    parameters.size = sizeof parameters;
    // 256 characters and the terminator exactly fill the 257-byte fields.
    copy_limited(parameters.entry_name, entry_name, 256);
    copy_limited(parameters.user_name, user, 256);
    copy_limited(parameters.password, password, 256);
    dare_ras_connection handle = nullptr;
    // Without a notifier RasDial works synchronously, so this thread is held until the connection
    // stands or has failed.
    uint32_t result = dial(nullptr, phone_book, &parameters, 0, nullptr, &handle);
    // The password leaves the stack with the call.
    std::memset(parameters.password, 0, sizeof parameters.password);
    if (result != 0) return dare_ras_error_code(static_cast<int>(result));
    if (connection) *connection = handle;
    return DARE_OK;
}

int dare_requester_class::ras_hangup(dare_ras_connection connection) {
    static const char name[] = "dare_requester_class::ras_hangup";
    // Normally the lock is still held from dialling and this returns at once. When it does have to
    // be taken, no pause is needed, since the spacing applies to dialling only.
    take_ras_lock(false);
    int rc = load_ras_library(name);
    if (rc != DARE_OK) return rc;
    auto hangup = reinterpret_cast<dare_ras_hangup_function>(port::win::GetProcAddress(ras_library_, "RasHangUpA"));
    if (!hangup) {
        norva_log_error() << name << ": failed to load RasHangUp function" << norva_log_eol;
        return DARE_RAS_LIBRARY_MISSING;
    }
    uint32_t result = hangup(connection);
    if (result != 0) return dare_ras_error_code(static_cast<int>(result));
    return DARE_OK;
}
