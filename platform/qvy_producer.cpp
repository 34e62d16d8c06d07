/*
 * Stamps outgoing messages, sends each over its own TCP connection, and builds the standard
 * exception message. For a send the ids come first, then a message_trace item, to which the
 * virtual describe adds the transport's attributes; the message is then printed to memory and
 * written out. Text input is parsed into a temporary object that takes the same path. Exception
 * messages are attribute objects too, so they can be handed to a producer, but building one sends
 * nothing.
 */
#include "platform/qvy_producer.h"

#include <sys/socket.h>

#include <cstring>

#include "base/norva_log.h"
#include "base/norva_socket.h"
#include "platform/qvy_ids.h"
#include "platform/qvy_status.h"

int qvy_producer_class::generate_message_ids(qvy_object_class& object) { return qvy_set_message_ids(object); }

// The shared attributes go in before describe runs, so an override adds to an item that already
// has them. For the TCP producer the item ends up with time, date, producer_name,
// message_protocol, port and host.
int qvy_producer_class::add_message_trace(qvy_object_class& object) {
    qvy_object_class item;
    norva_string_class text;
    qvy_get_time_text("", text);
    item.set_string_attribute("time", text);
    qvy_get_date_text("", text);
    item.set_string_attribute("date", text);
    item.set_string_attribute("producer_name", producer_name_);
    describe(item);
    return object.add_sequence_item("message_trace", item);
}

// The caller's object is changed: it keeps the new trace item even when the send then fails, so a
// retry with the same object appends another.
int qvy_tcp_producer_class::produce(qvy_object_class& object) {
    static const char name[] = "qvy_tcp_producer_class::produce";
    generate_message_ids(object);
    int rc = add_message_trace(object);
    if (rc != QVY_OK) return rc;
    qvy_memory_writer block;
    // Printing follows the stamping, so the bytes sent include the trace item. A failed layout
    // returns before any connection is opened.
    object.print(block, "");
    if (block.failed()) return QVY_NO_MEMORY;
    norva_tcp_client_class client(SOCK_STREAM, 0);
    int32_t connected = client.connect(port_, host_.text());
    if (connected != 0) {
        norva_log_error() << name << ": unable to connect to host '" << host_ << "' on port " << port_
                          << ", code is " << connected << norva_log_eol;
        client.close();
        return QVY_READ_FAILED;
    }
    int32_t written = client.write(block.data(), block.size());
    client.close();
    // Anything but the full size ends here: 300 bytes written of 1000 gives -12, and the host may
    // already hold those 300.
    if (written != block.size()) {
        norva_log_error() << name << ": unable to write the required number of bytes to host, bytes to send is "
                          << block.size() << ", bytes sent is " << written << norva_log_eol;
        return QVY_SHORT_WRITE;
    }
    return QVY_OK;
}

int qvy_tcp_producer_class::produce_text(const char* text) {
    // A local object, so what produce adds to it is gone on return; text that does not parse is
    // never sent.
    qvy_object_class object;
    int rc = object.parse_text(text);
    if (rc != QVY_OK) return rc;
    return produce(object);
}

void qvy_tcp_producer_class::describe(qvy_object_class& trace_item) {
    trace_item.set_string_attribute("message_protocol", "TCP");
    trace_item.set_integer_attribute("port", static_cast<int32_t>(port_));
    trace_item.set_string_attribute("host", host_);
}

qvy_exception_class::qvy_exception_class(const char* message_source, const char* component_name,
                                         const char* exception_type, int32_t level, const char* message,
                                         const char* job_id, const char* issuer_of_job_id) {
    static const char name[] = "qvy_exception_class::qvy_exception_class";
    set_string_attribute("message_type", "exception");
    set_integer_attribute("message_persistent", 1);
    set_string_attribute("exception_type", exception_type);
    set_string_attribute("message_source", message_source);
    set_string_attribute("component_name", component_name);
    norva_string_class text;
    qvy_get_time_text("", text);
    set_string_attribute("time", text);
    qvy_get_date_text("", text);
    set_string_attribute("date", text);
    const char* level_text = "unknown";
    switch (level) {
        case QVY_EXCEPTION_CRITICAL: level_text = "critical"; break;
        case QVY_EXCEPTION_SERIOUS: level_text = "serious"; break;
        case QVY_EXCEPTION_WARNING: level_text = "warning"; break;
        default: break;
    }
    set_string_attribute("exception_level", level_text);
    if (message && *message) set_string_attribute("message", message);
    // Both halves are needed: a job id with a null or empty issuer is dropped and a generated pair
    // is used.
    if (job_id && *job_id && issuer_of_job_id && *issuer_of_job_id) {
        set_string_attribute("message_job_id", job_id);
        set_string_attribute("issuer_of_message_job_id", issuer_of_job_id);
        return;
    }
    char id[128], issuer[128];
    int rc = qvy_generate_new_message_id(id, sizeof id, issuer, sizeof issuer);
    // A constructor has no code to return, so the failure is only logged and the message stays
    // without the two id attributes.
    if (rc != QVY_OK) {
        norva_log_error() << name << ": error generating message id for exception message, code is " << rc
                          << norva_log_eol;
        return;
    }
    set_string_attribute("message_job_id", id);
    set_string_attribute("issuer_of_message_job_id", issuer);
}

int qvy_exception_class::set_source_info(qvy_object_class& object, int32_t source_line, const char* source_file_path,
                                         const char* compile_date, const char* compile_time,
                                         const char* component_file_name, const char* component_version) {
    const char* path = source_file_path ? source_file_path : "";
    // Only backslashes separate: C:\src\a.cpp gives a.cpp, while src/a.cpp is kept whole. A null
    // path was made empty above because strrchr needs a real string.
    const char* slash = std::strrchr(path, '\\');
    object.set_string_attribute("message_type", "exception");
    object.set_string_attribute("component_file_name", component_file_name);
    object.set_integer_attribute("source_line", source_line);
    object.set_string_attribute("source_compile_date", compile_date);
    object.set_string_attribute("source_compile_time", compile_time);
    object.set_string_attribute("source_file", slash ? slash + 1 : path);
    object.set_string_attribute("component_version", component_version);
    return QVY_OK;
}
