// The toolkit's handle on one DICOM peer: the TCP connection and association
// (with the presentation contexts of its device from the database and of the
// caller's list), C-STORE of objects and files, N-CREATE, N-SET, queries in
// the toolkit's query language, and the status of the last operation.
#pragma once
#include <cstdint>

#include "base/norva_database.h"
#include "base/norva_refable.h"
#include "base/norva_socket.h"
#include "base/norva_string.h"
#include "dicom/net/dicom_requester.h"
#include "dicom/toolkit/dtk_context_list.h"
#include "dicom/toolkit/dtk_ddo.h"
#include "dicom/toolkit/dtk_ref_list.h"

class dtk_requester_class;

// Codes the hooks receive: 67 for a C-FIND result or a query row, and for
// C-MOVE progress 0 (done), 67 (pending) or 1 (failed).
enum : int32_t { DTK_HOOK_PENDING = 67 };

typedef int (*dtk_n_event_report_function)(qsl_database_handle_class* database, dtk_requester_class* requester,
                                           dicom_cmd_class* request, dtk_ddo_class* request_data,
                                           dicom_cmd_class* response, dtk_ddo_class* response_data, void* context);
typedef int (*dtk_query_row_function)(qsl_database_handle_class* database, dtk_requester_class* requester,
                                      int32_t code, dtk_ddo_class* row, void* context);
typedef int (*dtk_c_find_response_function)(qsl_database_handle_class* database, dtk_requester_class* requester,
                                            int32_t code, dtk_ddo_class* result, void* context);
typedef int (*dtk_c_move_response_function)(qsl_database_handle_class* database, dtk_requester_class* requester,
                                            int32_t code, int32_t remaining, int32_t completed, int32_t failed,
                                            void* context);

// The DIMSE status and error comment of the last C-STORE, N-CREATE, N-SET or
// query C-FIND.
class dtk_last_status_class : public norva_refable_class {
public:
    dtk_last_status_class() : word(0), status(0) {}
    uint16_t word;
    uint16_t status;
    norva_string_class comment;
};

typedef dtk_ref_list_class<dicom_base_data_class> dtk_result_list_class;

// The toolkit's DIMSE requester: collects C-FIND results into the list of the
// current find, reports C-MOVE progress and answers N-EVENT-REPORT requests.
class dtk_scu_class : public dicom_requester_class {
public:
    // The owner's database reaches the callbacks through the owner.
    dtk_scu_class(norva_io_class* connection, const char* called_title, const char* calling_title,
                  uint32_t max_packet_size, const char* app_context, const char* implementation_class_uid,
                  const char* implementation_version_name, dtk_requester_class* owner);
    ~dtk_scu_class() override;

    int handle_n_event_report_command(dicom_cmd_class& request) override;
    int handle_c_find_response(dicom_cmd_class& response, norva_ref_ptr<dicom_base_data_class>& identifier) override;
    int handle_c_move_response(dicom_cmd_class& response) override;

    // Runs a C-FIND whose identifiers go into results; maximum 0 is no limit,
    // else the query is cancelled after maximum + 1 responses. What c_find
    // returns: 0, DICOM_FIND_CANCELLED, or -1 when it failed.
    int find(int32_t model, dicom_base_data_class& query, dicom_cmd_class& response, dtk_result_list_class* results,
             int32_t maximum);
    // Responses received by the last find.
    int32_t responses() const { return count_; }

private:
    dtk_requester_class* owner_;
    norva_ref_ptr<dtk_result_list_class> results_;
    int32_t count_;
    int32_t maximum_;
};

// Proposes the contexts of one association: the device's services from the
// database, then the caller's list. 0, or the code of the device's services.
int dtk_request_services(const char* device, qsl_database_handle_class* database,
                         dtk_presentation_context_list_class* list, dicom_assoc_class* association);
int dtk_negotiate(qsl_database_handle_class* database, const char* device, dicom_assoc_class* association);
int dtk_negotiate(dtk_presentation_context_list_class* list, dicom_assoc_class* association);

class dtk_select_stmt_class;

class dtk_requester_class {
public:
    explicit dtk_requester_class(qsl_database_handle_class* database);
    virtual ~dtk_requester_class();
    dtk_requester_class(const dtk_requester_class&) = delete;
    dtk_requester_class& operator=(const dtk_requester_class&) = delete;

    // Hooks: each calls its function when one is set and returns its
    // result; without a function 1 (go on).
    virtual int handle_n_event_report(dicom_cmd_class* request, dtk_ddo_class* request_data,
                                      dicom_cmd_class* response, dtk_ddo_class* response_data);
    virtual int handle_query_row(int32_t code, dtk_ddo_class* row);
    virtual int handle_c_find_response(int32_t code, dtk_ddo_class* result);
    virtual int handle_c_move_response(int32_t code, int32_t remaining, int32_t completed, int32_t failed);

    int request_assoc(const char* called_title, const char* host, int32_t port, const char* calling_title,
                      const char* device, int32_t timeout);
    int request_assoc(const char* called_title, const char* host, int32_t port, const char* calling_title,
                      int32_t timeout);
    int close_assoc();
    int set_default_timeout(int32_t seconds);
    int was_negotiated(const char* abstract_syntax);
    int add_presentation_context(const char* abstract_syntax, const char* transfer_syntax, const char* relational,
                                 const char* role);
    int send_image_by_ddo(dtk_ddo_class* ddo);
    int send_image_by_file(const char* path);
    // Copies the created instance's UID into uid (at most size - 1 characters).
    int n_create(const char* sop_class_uid, char* uid, int32_t size, dtk_ddo_class* ddo);
    int n_set(const char* sop_class_uid, const char* sop_instance_uid, dtk_ddo_class* ddo);

    // Runs a statement of the query language; its rows are then fetched one
    // by one. 0 (also when the row hook stopped the query), 24, 7 when the
    // text does not parse, 81 when a C-FIND failed.
    int query_by_sql(const char* text);
    int query_by_sql(const char* text, int32_t maximum);
    // 0 and the next row in the ddo (which then owns it), 13 when no rows
    // are left, 112 before any query, 24 when not connected.
    int fetch(dtk_ddo_class* ddo);

    int32_t get_cancel_request() const { return cancel_request_; }
    void set_cancel_request(int32_t flag) { cancel_request_ = flag; }
    void set_nagle(int32_t flag) { nagle_ = flag; }
    void set_max_pdu_size(uint32_t size) { max_pdu_size_ = size; }
    uint32_t get_max_pdu_size() const { return max_pdu_size_; }

    void set_n_event_report_function(dtk_n_event_report_function f, void* context);
    void set_query_row_function(dtk_query_row_function f, void* context);
    void set_c_find_response_function(dtk_c_find_response_function f, void* context);
    void set_c_move_response_function(dtk_c_move_response_function f, void* context);
    // Whether a C-FIND result hook function is set (the result is then
    // re-encoded to implicit VR little endian to be shown to it).
    bool has_c_find_response_function() const { return c_find_response_function_ != nullptr; }

    qsl_database_handle_class* database() const { return database_; }
    norva_tcp_client_class* connection() const { return connection_; }
    dtk_scu_class* scu() const { return scu_; }
    dtk_presentation_context_list_class* context_list() const { return contexts_; }
    dtk_ref_list_class<dicom_data_class>* query_results() const { return query_results_.get(); }
    const dtk_last_status_class& last_status() const { return *last_status_; }
    // Copies the status and error comment of a response into the last status.
    void take_status(dicom_cmd_class& response);

private:
    int not_connected(const char* name);
    void drop_connection();

    norva_tcp_client_class* connection_;
    dtk_scu_class* scu_;
    dtk_presentation_context_list_class* contexts_;
    qsl_database_handle_class* database_;
    uint32_t max_pdu_size_;
    int32_t nagle_;
    char implementation_class_uid_[65];
    char implementation_version_name_[17];
    dtk_n_event_report_function n_event_report_function_;
    void* n_event_report_context_;
    dtk_query_row_function query_row_function_;
    void* query_row_context_;
    dtk_c_find_response_function c_find_response_function_;
    void* c_find_response_context_;
    dtk_c_move_response_function c_move_response_function_;
    void* c_move_response_context_;
    int32_t cancel_request_;
    norva_ref_ptr<dtk_ref_list_class<dicom_data_class>> query_results_;
    norva_ref_ptr<dtk_last_status_class> last_status_;
};
