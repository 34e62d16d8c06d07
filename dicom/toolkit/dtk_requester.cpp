/*
 * Runs the requesting side of DICOM associations: it connects, proposes services, sends images and
 * N-Create or N-Set requests, and passes incoming responses to hooks set by the user.
 * dtk_requester_class owns the TCP connection and the dtk_scu_class that speaks DIMSE over it; the
 * latter calls back into its owner for hooks and cancel requests. Presentation contexts are added
 * first, request_assoc then proposes them and opens the association, and the send methods work
 * until close_assoc. Both pointers are set by request_assoc and cleared together by
 * drop_connection, which its failure paths also use. The status and comment of the latest store,
 * create or set stay in last_status_.
 */
#include "dicom/toolkit/dtk_requester.h"

#include <cstring>

#include "base/norva_file.h"
#include "base/norva_log.h"
#include "base/norva_thread.h"
#include "dicom/data/dicom_file_prefix.h"
#include "dicom/data/dicom_image.h"
#include "dicom/data/dicom_tags.h"
#include "dicom/toolkit/dtk_device.h"
#include "dicom/toolkit/dtk_status.h"
#include "dicom/data/dicom_syntax.h"

namespace {

// The application context name that DICOM defines for its associations; request_assoc passes it to
// each new dtk_scu_class.
const char* k_app_context = "1.2.840.10008.3.1.1.1";

// strncpy writes no terminator when it cuts, hence the last line: size 4 and "ABCDE" give "ABC".
// The size must be at least 1, because size - 1 would wrap around at 0.
void copy_text(char* out, size_t size, const char* in) {
    std::strncpy(out, in ? in : "", size - 1);
    out[size - 1] = 0;
}

// Streaming a null char pointer is undefined, so optional titles, hosts and paths go through here
// on their way to the log.
const char* text(const char* s) { return s ? s : ""; }

// Made on first use and not deleted, so it stays valid while static objects are being destroyed at
// exit.
norva_semaphore_class& request_services_lock() {
    static norva_semaphore_class* lock = new norva_semaphore_class(1);
    return *lock;
}

}  // namespace

// ---------------------------------------------------------------- contexts

int dtk_negotiate(qsl_database_handle_class* database, const char* device, dicom_assoc_class* association) {
    // Proposes what the database lists for the device. The lambda runs per service record, and the
    // code returned is that of the walk over the records.
    static const char name[] = "dtk_negotiate";
    return dtk_for_each_device_service(database, device, [&](const dtk_service_record& s) {
        association->add_presentation_context(s.service_uid, 1, s.xfer_syntax_uid);
        norva_log_debug() << name << ": added service_uid " << '"' << s.service_uid << '"' << " with xfer_syntax_uid "
                          << '"' << s.xfer_syntax_uid << '"' << norva_log_eol;
        // The flag is compared exactly: "T" proposes relational queries, while "t" or an empty
        // field does not.
        if (std::strcmp(s.relational, "T") == 0) {
            association->propose_relational_query(s.service_uid, 1);
            norva_log_debug() << name << ": proposed relational for service_uid " << '"' << s.service_uid << '"'
                              << norva_log_eol;
        }
    });
}

// The same for contexts the program added itself, which can also carry a role. The list must not
// be null; dtk_request_services tests it before calling.
int dtk_negotiate(dtk_presentation_context_list_class* list, dicom_assoc_class* association) {
    static const char name[] = "dtk_negotiate";
    DTK_FOR_EACH(dtk_presentation_context_class, e, *list) {
        const char* uid = e->abstract_syntax.c_str();
        association->add_presentation_context(uid, 1, e->transfer_syntax.c_str());
        norva_log_debug() << name << ": added service_uid " << '"' << uid << '"' << " with xfer_syntax_uid " << '"'
                          << e->transfer_syntax << '"' << " with role: " << e->role << norva_log_eol;
        if (std::strcmp(e->relational.c_str(), "T") == 0) {
            association->propose_relational_query(uid, 1);
            norva_log_debug() << name << ": proposed relational for service_uid " << '"' << uid << '"' << norva_log_eol;
        }
        // Roles are compared exactly, like the relational flag.
        const bool scu = std::strcmp(e->role.c_str(), "SCU") == 0;
        const bool scp = std::strcmp(e->role.c_str(), "SCP") == 0;
        // The role is seen from this side: "SCU" proposes 1 and 0, "SCP" 0 and 1. Other text
        // proposes no role, which in DICOM leaves the requester as SCU.
        if (scu || scp) {
            association->add_scu_scp_role_context(uid, scu ? 1 : 0, scp ? 1 : 0);
            norva_log_debug() << name << ": proposed role " << '"' << e->role << '"' << " for service_uid " << '"' << uid
                              << '"' << norva_log_eol;
        }
    }
    return 0;
}

// Adds proposals from two sources, the device's services in the database and then the caller's
// list. Either may be absent: a null or empty device skips the first and a null list the second.
// Nothing is sent here; the proposals go out when request_assoc calls negotiate.
int dtk_request_services(const char* device, qsl_database_handle_class* database,
                         dtk_presentation_context_list_class* list, dicom_assoc_class* association) {
    static const char name[] = "dtk_request_services";
    // One lock for the whole process, held over both steps, so requesters on different threads
    // collect their services one after another.
    norva_lock_guard g(request_services_lock());
    if (device && *device) {
        int rc = dtk_negotiate(database, device, association);
        if (rc != 0) {
            norva_log_error() << name << ": failed to add services by requester_device, code is " << rc << norva_log_eol;
            // Contexts added before the failure stay in the association object. request_assoc
            // deals with that by dropping the object.
            return rc;
        }
    } else {
        norva_log_info() << name << ": not adding any services by requester_device" << norva_log_eol;
    }
    if (!list) {
        norva_log_debug() << name << ": not adding any services by presentation_context list" << norva_log_eol;
        return 0;
    }
    int rc = dtk_negotiate(list, association);
    if (rc != 0)
        norva_log_error() << name << ": failed to add services by presentation_context list, code is " << rc
                          << norva_log_eol;
    return 0;
}

// ---------------------------------------------------------------- DIMSE requester

dtk_scu_class::dtk_scu_class(norva_io_class* connection, const char* called_title, const char* calling_title,
                             uint32_t max_packet_size, const char* app_context, const char* implementation_class_uid,
                             const char* implementation_version_name, dtk_requester_class* owner)
    : dicom_requester_class(connection, called_title, calling_title, max_packet_size, app_context,
                            implementation_class_uid, implementation_version_name),
      owner_(owner),
      count_(0),
      maximum_(0) {}

dtk_scu_class::~dtk_scu_class() = default;

// Sets up the fields that handle_c_find_response works on while c_find runs, so one object can
// serve one find at a time. A null results list is allowed and drops the identifiers; a maximum of
// 0 means no limit.
int dtk_scu_class::find(int32_t model, dicom_base_data_class& query, dicom_cmd_class& response,
                        dtk_result_list_class* results, int32_t maximum) {
    results_ = results;
    maximum_ = maximum;
    // Without the reset, the responses of an earlier find would count against this maximum.
    count_ = 0;
    int rc = c_find(model, query, response);
    // The list belongs to the caller; the reference is held only for the length of the query.
    results_.release();
    return rc;
}

// Stores the identifier, shows it to the hook and then decides whether to go on. 0 continues and
// -1 ends the query with a cancel. A response may come without an identifier; it still counts but
// is neither stored nor shown.
int dtk_scu_class::handle_c_find_response(dicom_cmd_class& response,
                                          norva_ref_ptr<dicom_base_data_class>& identifier) {
    static const char name[] = "dtk_scu_class::handle_c_find_response";
    norva_log_debug() << name << ": received find response" << norva_log_eol;
    if (results_ && identifier) results_->append(identifier.get());
    count_ += 1;
    // The hook sees the result through a ddo only when someone listens.
    auto* data = dynamic_cast<dicom_data_class*>(identifier.get());
    if (owner_ && data && owner_->has_c_find_response_function()) {
        // The ddo lives on the stack for this one call, so the hook must not keep its address.
        // What the hook returns is ignored; it stops the query by setting the cancel request,
        // which is read further down for this same response.
        dtk_ddo_class ddo(data, DICOM_TS_IMPLICIT_LITTLE_ENDIAN, 0);
        owner_->handle_c_find_response(DTK_HOOK_PENDING, &ddo);
    }
    // Tested after the append. With a maximum of 10 the tenth response passes, and the eleventh is
    // already in the list when -1 is returned.
    if (maximum_ != 0 && count_ > maximum_) {
        norva_log_debug() << name << ": number of C-Find responses exceeded the specified maximum of " << maximum_
                          << norva_log_eol;
        return -1;
    }
    if (owner_ && owner_->get_cancel_request()) {
        norva_log_debug() << name << ": prepare to send C-Cancel" << norva_log_eol;
        // Cleared once used, so that one cancel request does not also stop the next operation.
        owner_->set_cancel_request(0);
        return -1;
    }
    return 0;
}

int dtk_scu_class::handle_c_move_response(dicom_cmd_class& response) {
    static const char name[] = "dtk_scu_class::handle_c_move_response";
    norva_log_debug() << name << ": received move response" << norva_log_eol;
    const uint16_t status = response.status();
    // The hook gets three outcomes: 0 for success, DTK_HOOK_PENDING while the move is running and
    // 1 for any other status, warnings included.
    const int32_t code = status == DICOM_STATUS_SUCCESS ? 0 : status == DICOM_STATUS_PENDING ? DTK_HOOK_PENDING : 1;
    // Preset to 0, because DICOM lets a response leave counts out, as the final one does with the
    // remaining operations.
    uint16_t remaining = 0, completed = 0, failed = 0;
    response.get_remaining_sub_operations(remaining);
    response.get_completed_sub_operations(completed);
    response.get_failed_sub_operations(failed);
    // Here the hook's answer does count: anything but 1 stops the move. With no hook set, the
    // owner's method returns 1 and the move goes on.
    if (owner_ && owner_->handle_c_move_response(code, remaining, completed, failed) != 1) return -1;
    if (owner_ && owner_->get_cancel_request()) {
        norva_log_debug() << name << ": prepare to send C-Cancel" << norva_log_eol;
        owner_->set_cancel_request(0);
        return -1;
    }
    return 0;
}

// Answers an event report sent by the peer. The response starts out as success, and the hook can
// change it and fill the output before both are sent. The hook runs only if the request brought a
// data set; without one, success goes back with an empty output.
int dtk_scu_class::handle_n_event_report_command(dicom_cmd_class& request) {
    static const char name[] = "dtk_scu_class::handle_n_event_report_command";
    dicom_n_event_report_response_class response(request, DICOM_STATUS_SUCCESS);
    dicom_sop_instance_class output(2, 1);
    if (request.data_set_type() != DICOM_NO_DATA_SET) {
        norva_log_debug() << name << ": about to receive input data" << norva_log_eol;
        // The input comes in the syntax of the context it arrived on.
        norva_ref_ptr<dicom_base_data_class> input;
        // Allocation has to come first, since it creates the object that receive then fills. If
        // either fails, the peer still gets a failure response, this time without output data, and
        // -1 is returned.
        if (allocate_receive_object(request, 0, 0, input) != 0 || input->receive(*this) != 0) {
            norva_log_debug() << name << ": error receiving input data" << norva_log_eol;
            response.set_status_and_comment(DICOM_STATUS_FAILED, "Failed");
            if (handle_send(response) != 0)
                norva_log_error() << name << ": error occured while sending response" << ", ignoring" << norva_log_eol;
            return -1;
        }
        auto* data = dynamic_cast<dicom_data_class*>(input.get());
        if (owner_ && data) {
            dtk_ddo_class input_ddo(data, DICOM_TS_IMPLICIT_LITTLE_ENDIAN, 0);
            // Wraps the local output object, so whatever the hook writes through this ddo is what
            // handle_send transmits below.
            dtk_ddo_class output_ddo(&output, DICOM_TS_IMPLICIT_LITTLE_ENDIAN, 0);
            // The return value is not used. A hook that wants to report a failure to the peer has
            // to set it in the response.
            owner_->handle_n_event_report(&request, &input_ddo, &response, &output_ddo);
        }
    }
    if (handle_send(response, output) != 0) {
        norva_log_error() << name << ": error occured while sending response" << norva_log_eol;
        return -1;
    }
    return 0;
}

// ---------------------------------------------------------------- toolkit requester

dtk_requester_class::dtk_requester_class(qsl_database_handle_class* database)
    : connection_(nullptr),
      scu_(nullptr),
      contexts_(nullptr),
      database_(database),
      max_pdu_size_(100000),
      nagle_(1),
      n_event_report_function_(nullptr),
      n_event_report_context_(nullptr),
      query_row_function_(nullptr),
      query_row_context_(nullptr),
      c_find_response_function_(nullptr),
      c_find_response_context_(nullptr),
      c_move_response_function_(nullptr),
      c_move_response_context_(nullptr),
      cancel_request_(0),
      last_status_(new dtk_last_status_class) {
    // Bounded copies into fixed arrays. request_assoc hands both to the DIMSE requester, so a
    // change made here reaches associations opened afterwards.
    copy_text(implementation_class_uid_, sizeof implementation_class_uid_, "1.2.124.806417.1.1");
    copy_text(implementation_version_name_, sizeof implementation_version_name_, "NORVA22JAN97");
}

// The context list goes only here. drop_connection leaves it alone, so the same contexts are
// proposed again on each later request_assoc.
dtk_requester_class::~dtk_requester_class() {
    drop_connection();
    delete contexts_;
}

// Works from a half-built state too, as when connect fails and scu_ is still null, because
// deleting null does nothing. Nulling the pointers is what allows a new request_assoc, which
// refuses while either is set.
void dtk_requester_class::drop_connection() {
    // The DIMSE requester releases the association on its way out.
    delete scu_;
    scu_ = nullptr;
    // Comes after scu_, which was built on this connection and still needs it to release the
    // association.
    delete connection_;
    connection_ = nullptr;
}

// Guard at the top of methods that need an association, used as "if (int rc = not_connected(...))
// return rc". It takes the bare method name and adds the class name for the log.
int dtk_requester_class::not_connected(const char* name) {
    if (connection_ && scu_) return 0;
    norva_log_error() << "dtk_requester_class::" << name << ": not connected" << norva_log_eol;
    return DTK_NOT_CONNECTED;
}

// The four handle methods share one pattern: without a hook they return 1, otherwise they pass on
// the database, this requester, the arguments and the context pointer given when the hook was set,
// and return the hook's answer.
int dtk_requester_class::handle_n_event_report(dicom_cmd_class* request, dtk_ddo_class* request_data,
                                               dicom_cmd_class* response, dtk_ddo_class* response_data) {
    if (!n_event_report_function_) return 1;
    return n_event_report_function_(database_, this, request, request_data, response, response_data,
                                    n_event_report_context_);
}

int dtk_requester_class::handle_query_row(int32_t code, dtk_ddo_class* row) {
    if (!query_row_function_) return 1;
    return query_row_function_(database_, this, code, row, query_row_context_);
}

int dtk_requester_class::handle_c_find_response(int32_t code, dtk_ddo_class* result) {
    if (!c_find_response_function_) return 1;
    return c_find_response_function_(database_, this, code, result, c_find_response_context_);
}

int dtk_requester_class::handle_c_move_response(int32_t code, int32_t remaining, int32_t completed, int32_t failed) {
    if (!c_move_response_function_) return 1;
    return c_move_response_function_(database_, this, code, remaining, completed, failed, c_move_response_context_);
}

// Function and context are replaced as a pair, and a null function switches the hook off. The
// context is kept as a bare pointer, so what it points to must live as long as the hook is set.
void dtk_requester_class::set_n_event_report_function(dtk_n_event_report_function f, void* context) {
    n_event_report_function_ = f;
    n_event_report_context_ = context;
}
void dtk_requester_class::set_query_row_function(dtk_query_row_function f, void* context) {
    query_row_function_ = f;
    query_row_context_ = context;
}
void dtk_requester_class::set_c_find_response_function(dtk_c_find_response_function f, void* context) {
    c_find_response_function_ = f;
    c_find_response_context_ = context;
}
void dtk_requester_class::set_c_move_response_function(dtk_c_move_response_function f, void* context) {
    c_move_response_function_ = f;
    c_move_response_context_ = context;
}

// Overwrites the status of the previous operation. The senders call it before they look at their
// own result, so the log lines on failure show the values of this response.
void dtk_requester_class::take_status(dicom_cmd_class& response) {
    response.get_status_and_comment(last_status_->status, last_status_->comment);
}

// Without a device no services come from the database, and only contexts given to
// add_presentation_context are proposed.
int dtk_requester_class::request_assoc(const char* called_title, const char* host, int32_t port,
                                       const char* calling_title, int32_t timeout) {
    return request_assoc(called_title, host, port, calling_title, nullptr, timeout);
}

// Connects, builds the DIMSE requester, collects the proposals and negotiates, in that order. A
// step that fails after the connection object exists drops everything built so far, so the caller
// can try again at once and needs no close_assoc.
int dtk_requester_class::request_assoc(const char* called_title, const char* host, int32_t port,
                                       const char* calling_title, const char* device, int32_t timeout) {
    static const char name[] = "dtk_requester_class::request_assoc";
    // An open association is not replaced; the caller has to close it first.
    if (connection_ || scu_) {
        norva_log_error() << name << ": already connected" << norva_log_eol;
        return DTK_ALREADY_CONNECTED;
    }
    connection_ = new norva_tcp_client_class(1, 0);
    // Set before connect, so that it also limits the wait for the connection itself.
    connection_->set_timeout(timeout);
    const int32_t rc = connection_->connect(port, text(host));
    if (rc != 0) {
        drop_connection();
        // -2 is the timeout result of connect. It gets its own return code and a service log
        // entry, so that callers can tell a silent host from a refused connection.
        if (rc == -2) {
            norva_log_debug() << name << ": connect timed out" << ", Timeout was set to : " << timeout
                              << ", requester_title = " << text(calling_title) << ", requester_device = "
                              << text(device) << ", accepter_title = " << text(called_title)
                              << ", accepter_host = " << text(host) << ", accepter_port = " << port << norva_log_eol;
            norva_log_service() << name << ": connect timed out" << ", timeout was set to : " << timeout
                                << ", calling AE title = " << text(calling_title) << ", calling AE device = "
                                << text(device) << ", called AE title = " << text(called_title)
                                << ", called AE host = " << text(host) << ", called AE port = " << port
                                << norva_log_eol;
            return DTK_CONNECT_TIMED_OUT;
        }
        norva_log_error() << name << ": connection to " << '"' << text(called_title) << '"' << " failed" << norva_log_eol;
        norva_log_debug() << name << ": connect failed, details:" << " Timeout was set to : " << timeout
                          << ", requester_title = " << text(calling_title) << ", requester_device = " << text(device)
                          << ", accepter_title = " << text(called_title) << ", accepter_host = " << text(host)
                          << ", accepter_port = " << port << norva_log_eol;
        return DTK_CONNECT_FAILED;
    }
    // Done once the socket is connected and before any association data is sent. nagle_ starts at
    // 1, so this step is skipped by default.
    if (nagle_ == 0) {
        norva_log_debug() << name << ": switching off nagle algorithm for this request." << norva_log_eol;
        if (connection_->tickle(7762, 1) != 0) {
            norva_log_error() << name << ": unable to switch off nagle algorithm." << norva_log_eol;
            norva_log_debug() << name << ": I suggest turning the nagle algorithm back on and trying again"
                              << norva_log_eol;
            drop_connection();
            return DTK_FILE_OPEN_FAILED;
        }
    }
    // Passing this as owner is what brings find, move and event responses back to the hooks and
    // the cancel flag of this requester.
    scu_ = new dtk_scu_class(connection_, called_title, calling_title, max_pdu_size_, k_app_context,
                             implementation_class_uid_, implementation_version_name_, this);
    // Has to run before negotiate, which sends the proposals collected here. contexts_ is still
    // null if no context was added, and that is accepted.
    int code = dtk_request_services(device, database_, contexts_, scu_);
    if (code != 0) {
        norva_log_error() << name << ": association negotiation with " << '"' << text(called_title) << '"' << " failed"
                          << ", code is " << code << norva_log_eol;
        drop_connection();
        return code;
    }
    if (scu_->negotiate() != 0) {
        norva_log_error() << name << ": association negotiation with " << '"' << text(called_title) << '"' << " failed"
                          << norva_log_eol;
        drop_connection();
        return DTK_ASSOCIATION_FAILED;
    }
    return 0;
}

// A second call returns DTK_NOT_CONNECTED, because the first has cleared both pointers.
int dtk_requester_class::close_assoc() {
    if (int rc = not_connected("close_assoc")) return rc;
    drop_connection();
    return 0;
}

// Affects the open connection only. The next request_assoc makes a new connection and sets the
// timeout from its own argument.
int dtk_requester_class::set_default_timeout(int32_t seconds) {
    static const char name[] = "dtk_requester_class::set_default_timeout";
    if (!connection_) {
        norva_log_error() << name << ": not connected" << norva_log_eol;
        return DTK_NOT_CONNECTED;
    }
    connection_->set_timeout(seconds);
    return 0;
}

// Returns 0 for yes, in line with the other methods and with is_negotiated. A syntax that was not
// negotiated and a null or empty argument both give DTK_FAILED; the debug log tells them apart.
int dtk_requester_class::was_negotiated(const char* abstract_syntax) {
    static const char name[] = "dtk_requester_class::was_negotiated";
    if (int rc = not_connected("was_negotiated")) return rc;
    if (!abstract_syntax || !*abstract_syntax) {
        norva_log_debug() << name << ": null or zero length argument provided" << norva_log_eol;
        return DTK_FAILED;
    }
    if (scu_->is_negotiated(abstract_syntax) == 0) return 0;
    norva_log_debug() << name << ": abstract syntax " << abstract_syntax << " not negotiated" << norva_log_eol;
    return DTK_FAILED;
}

// Creates the list on first use. The entry is read by the next request_assoc, so adding one while
// an association is open does not change that association.
int dtk_requester_class::add_presentation_context(const char* abstract_syntax, const char* transfer_syntax,
                                                  const char* relational, const char* role) {
    if (!contexts_) contexts_ = new dtk_presentation_context_list_class;
    return contexts_->add_presentation_context(abstract_syntax, transfer_syntax, relational, role);
}

// Sends the data object in the ddo's own transfer syntax. Success is judged by the result of
// c_store alone; the peer's status and comment can be read from last_status_ either way.
int dtk_requester_class::send_image_by_ddo(dtk_ddo_class* ddo) {
    static const char name[] = "dtk_requester_class::send_image_by_ddo";
    if (int rc = not_connected("send_image_by_ddo")) return rc;
    if (!ddo || !ddo->get_data_object()) return DTK_NULL_DDO;
    dicom_cmd_class response;
    const int rc = scu_->c_store(*ddo->get_data_object(), response, ddo->get_transfer_syntax_uid());
    take_status(response);
    if (rc == 0) return 0;
    norva_log_error() << name << ": C-Store failed" << ", DICOM status is " << static_cast<unsigned>(last_status_->status)
                      << ", DICOM error comment is " << '"' << last_status_->comment << '"' << norva_log_eol;
    return DTK_DIMSE_FAILED;
}

// Opens the file, reads its prefix to learn the transfer syntax and stores the rest as an image.
// The syntax is needed twice, to build the image and to send it, which is why the prefix comes
// first.
int dtk_requester_class::send_image_by_file(const char* path) {
    static const char name[] = "dtk_requester_class::send_image_by_file";
    if (int rc = not_connected("send_image_by_file")) return rc;
    norva_file_class file;
    // The null test stands before open so that a missing path ends in the same error as a file
    // that cannot be opened.
    if (!path || file.open(path, port::crt_o_rdonly | port::crt_o_binary, 0) != 0) {
        norva_log_error() << name << ": unable to open file " << '"' << text(path) << '"' << norva_log_eol;
        return DTK_FILE_OPEN_FAILED;
    }
    norva_log_debug() << name << ": opened file " << '"' << path << '"' << norva_log_eol;
    dicom_file_prefix_class prefix;
    // Not fatal: the meta group then yields no transfer syntax, and the default below applies.
    if (prefix.read(file) != 0)
        norva_log_error() << name << ": failed to read prefix of " << '"' << path << '"' << ", ignoring" << norva_log_eol;
    norva_log_debug() << name << ": read prefix of file " << '"' << path << '"' << norva_log_eol;
    norva_string_class syntax;
    // A file without a prefix holds implicit VR little endian.
    if (prefix.meta_group.get_string(DICOM_tag_file_transfer_syntax_uid, syntax) != 0 || syntax.empty())
        syntax = DICOM_TS_IMPLICIT_LITTLE_ENDIAN;
    norva_log_debug() << name << ": transfer syntax uid of image in file is " << '"' << syntax << '"' << norva_log_eol;
    int rc;
    {
        // The image works on the open file through a pointer, so this block ends its life before
        // file.close.
        dicom_image_class image(&file, syntax.c_str());
        norva_log_debug() << name << ": created dicom image" << norva_log_eol;
        dicom_cmd_class response;
        rc = scu_->c_store(image, response, syntax.c_str());
        take_status(response);
    }
    file.close();
    if (rc == 0) {
        norva_log_debug() << name << ": sent image" << norva_log_eol;
        return 0;
    }
    norva_log_error() << name << ": C-Store" << ", path is " << '"' << path << '"' << ", DICOM status is "
                      << static_cast<unsigned>(last_status_->status) << ", DICOM error comment is " << '"'
                      << last_status_->comment << '"' << norva_log_eol;
    return DTK_DIMSE_FAILED;
}

// Creates an instance on the peer and reports the UID it was given. The checks run in a fixed
// order with a code for each, so a null class and an empty one can be told apart.
int dtk_requester_class::n_create(const char* sop_class_uid, char* uid, int32_t size, dtk_ddo_class* ddo) {
    static const char name[] = "dtk_requester_class::n_create";
    if (int rc = not_connected("n_create")) return rc;
    if (!sop_class_uid) return DTK_SOP_CLASS_NULL;
    if (!*sop_class_uid) return DTK_SOP_CLASS_EMPTY;
    if (!ddo || !ddo->get_data_object()) return DTK_NULL_DDO;
    // The empty instance UID leaves the choice to the peer, which names the new instance in its
    // response.
    dicom_n_create_request_class request(sop_class_uid, "", 0);
    dicom_cmd_class response;
    dicom_sop_instance_class response_data(2, 1);
    const int rc = scu_->n_default(request, *ddo->get_data_object(), response, response_data);
    take_status(response);
    // A request that went through can still be turned down, so the status is tested as well. Any
    // nonzero status counts as failure, warnings included.
    if (rc != 0 || last_status_->status != 0) {
        norva_log_error() << name << (rc != 0 ? ": N-Create failed" : ": N-Create DICOM status is non-zero")
                          << ", DICOM status is " << static_cast<unsigned>(last_status_->status)
                          << ", DICOM error comment is " << '"' << last_status_->comment << '"' << norva_log_eol;
        return DTK_DIMSE_FAILED;
    }
    norva_string_class created;
    response.get_affected_sop_instance_uid(created);
    // The caller may pass a null uid if it does not want the result. A UID has at most 64
    // characters, so a buffer of 65 holds it whole; a shorter one gets a cut but terminated
    // string.
    if (uid && size > 0) copy_text(uid, static_cast<size_t>(size), created.c_str());
    return 0;
}

// Changes an existing instance, so unlike n_create it insists on an instance UID, again with
// separate codes for null and empty.
int dtk_requester_class::n_set(const char* sop_class_uid, const char* sop_instance_uid, dtk_ddo_class* ddo) {
    static const char name[] = "dtk_requester_class::n_set";
    if (int rc = not_connected("n_set")) return rc;
    if (!sop_class_uid) return DTK_SOP_CLASS_NULL;
    if (!*sop_class_uid) return DTK_SOP_CLASS_EMPTY;
    if (!sop_instance_uid) return DTK_SOP_INSTANCE_NULL;
    if (!*sop_instance_uid) return DTK_SOP_INSTANCE_EMPTY;
    if (!ddo || !ddo->get_data_object()) return DTK_NULL_DDO;
    dicom_n_set_request_class request(sop_class_uid, sop_instance_uid, 0);
    dicom_cmd_class response;
    // Gives the peer's returned attributes somewhere to go; they are dropped on return, and the
    // caller learns only the outcome.
    dicom_sop_instance_class response_data(2, 1);
    const int rc = scu_->n_default(request, *ddo->get_data_object(), response, response_data);
    take_status(response);
    if (rc != 0 || last_status_->status != 0) {
        norva_log_error() << name << (rc != 0 ? ": N-Set failed" : ": N-Set DICOM status is non-zero")
                          << ", DICOM status is " << static_cast<unsigned>(last_status_->status)
                          << ", DICOM error comment is " << '"' << last_status_->comment << '"' << norva_log_eol;
        return DTK_DIMSE_FAILED;
    }
    return 0;
}
