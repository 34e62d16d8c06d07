// The requester through which the system sends to a destination AE: the
// toolkit's requester, reading the destination's transfer settings first
// and, for an AE reached by dial-up, dialling a phone-book entry of the
// remote-access library before the association and hanging up after it.
// One process-wide lock lets only one requester hold a dial-up connection.
#pragma once
#include <cstdint>

#include "base/norva_database.h"
#include "dicom/toolkit/dtk_requester.h"
#include "platform/qeb_service.h"
#include "port/core/win_types.h"

enum {
    // The remote-access library or one of its entry points is missing.
    DARE_RAS_LIBRARY_MISSING = 22114,
    // Remote-access errors 600 to 751 are passed up as 21600 + the error.
    DARE_RAS_ERROR_BASE = 21600,
};

// The remote-access library's connection handle.
using dare_ras_connection = void*;

// The library's dial parameters in their 1052-byte form.
struct dare_ras_dial_parameters {
    uint32_t size;
    char entry_name[257];
    char phone_number[129];
    char callback_number[129];
    char user_name[257];
    char password[257];
    char domain[16];
};
static_assert(sizeof(dare_ras_dial_parameters) == 1052, "the library expects the 1052-byte form");

// The entry points looked up by name, in plain C types (the parameters are
// a dare_ras_dial_parameters).
typedef uint32_t (*dare_ras_dial_function)(void* extensions, const char* phone_book, void* parameters,
                                           uint32_t notifier_type, void* notifier, void** connection);
typedef uint32_t (*dare_ras_hangup_function)(dare_ras_connection connection);

class dare_requester_class : public dtk_requester_class {
public:
    explicit dare_requester_class(qsl_database_handle_class* database);
    ~dare_requester_class() override;

    void set_default_parameters();
    // Reads the AE's dial-up, compression and simplification settings; a
    // setting that cannot be read keeps its defaults. Always 0.
    int load_destination_parameters(int32_t ae_ref);
    // Dials first when the destination needs it, then associates with its
    // title, host and port within its connect time-out; this form also sets
    // its read time-out. 0, a dial-up code or the toolkit's code.
    int request_association(const qeb_service_configuration_record& destination, const char* calling_title);
    int request_association(const qeb_service_configuration_record& destination, const char* calling_title,
                            const char* device);
    // Releases the association, then hangs up and opens the lock. 0, or the
    // toolkit's code with the dial-up state left as it was.
    int close_association();
    // Hangs up, unloads the library and opens the lock, whichever apply.
    void reset();
    // 0, 22114, or a mapped remote-access error. The lock stays held, also
    // after a failure, until reset.
    int ras_dial(const char* phone_book_path, const char* entry_name, const char* user, const char* password,
                 dare_ras_connection* connection);
    int ras_hangup(dare_ras_connection connection);

    int32_t dialup_flag;
    char dialup_entry_name[65];
    char phone_book_path[65];
    char dialup_user[65];
    char dialup_password[65];
    int32_t compression_flag;
    char algorithm[65];
    int32_t q_factor;
    int32_t simplification_flag;
    int32_t max_width;
    int32_t max_height;
    int32_t demographics;
    int32_t eight_bit;
    int32_t video;
    int32_t apply_w_l;
    int32_t monochrome;
    int32_t auto_rotate_ct;
    int32_t force_rgb_to_pixel_interleave;

private:
    int request(const qeb_service_configuration_record& destination, const char* calling_title, const char* device,
                bool set_read_timeout);
    // Takes the process-wide lock unless this requester holds it.
    void take_ras_lock(bool wait_after_release);
    // 0, or 22114 with the line of the caller.
    int load_ras_library(const char* name);

    int32_t ras_lock_held_;
    port::win::HMODULE ras_library_;
    dare_ras_connection ras_connection_;
};

// Remote-access errors 600 to 751 become 22200 to 22351; others stay.
int dare_ras_error_code(int code);

// The name the remote-access library is loaded by ("rasapi32"); tests point
// it at their own module. nullptr restores the default.
void dare_set_ras_library_name(const char* name);
