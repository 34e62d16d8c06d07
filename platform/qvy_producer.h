// Messages leaving the process: a producer stamps each message with new
// ids and a trace item and sends it, one message per TCP connection, no
// reply read. The standard exception message is built here too.
#pragma once
#include <cstdint>

#include "base/norva_string.h"
#include "platform/qvy_object.h"

class qvy_producer_class {
public:
    explicit qvy_producer_class(const char* producer_name) : producer_name_(producer_name) {}
    virtual ~qvy_producer_class() = default;
    qvy_producer_class(const qvy_producer_class&) = delete;
    qvy_producer_class& operator=(const qvy_producer_class&) = delete;

    virtual int produce(qvy_object_class& object) = 0;
    virtual int produce_text(const char* text) = 0;
    // qvy_set_message_ids.
    virtual int generate_message_ids(qvy_object_class& object);
    // The producer's own attributes of a trace item (none here).
    virtual void describe(qvy_object_class& trace_item) {}

    // Appends one "message_trace" item: time, date, producer_name and what
    // describe adds. 0 or the framework's code.
    int add_message_trace(qvy_object_class& object);

    const norva_string_class& producer_name() const { return producer_name_; }

protected:
    norva_string_class producer_name_;
};

class qvy_tcp_producer_class : public qvy_producer_class {
public:
    qvy_tcp_producer_class(const char* host, uint16_t port, const char* producer_name)
        : qvy_producer_class(producer_name), host_(host), port_(port) {}

    // 0, 11005 when the connection cannot be made, -12 when not every byte
    // was written, 11001 when the message cannot be laid out.
    int produce(qvy_object_class& object) override;
    // Parses the text into a new message (its parse code is returned as is)
    // and produces it.
    int produce_text(const char* text) override;
    // "message_protocol" "TCP", "port" and "host".
    void describe(qvy_object_class& trace_item) override;

private:
    norva_string_class host_;
    uint16_t port_;
};

enum : int32_t {
    QVY_EXCEPTION_CRITICAL = 1,
    QVY_EXCEPTION_SERIOUS = 2,
    QVY_EXCEPTION_WARNING = 3,
};

class qvy_exception_class : public qvy_object_class {
public:
    // A job id and issuer that are both given are kept; otherwise a new
    // message id stands in for them.
    qvy_exception_class(const char* message_source, const char* component_name, const char* exception_type,
                        int32_t level, const char* message, const char* job_id, const char* issuer_of_job_id);

    // The source information of an exception message; source_file keeps
    // only the part of the path after its last backslash.
    static int set_source_info(qvy_object_class& object, int32_t source_line, const char* source_file_path,
                               const char* compile_date, const char* compile_time, const char* component_file_name,
                               const char* component_version);
};
