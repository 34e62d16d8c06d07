// Named signals between the site's programs: the signal record and its wire
// form (four little-endian 32-bit integers, then the name and three texts,
// each ended by a NUL, below 512 bytes in all, one record per connection),
// the choice of receivers from qeb_signal, qeb_signal_target and qeb_service
// (or the configured signal distributor alone), and the registration of a
// name for a service. Sends only queue the signal for the sender tasks.
#pragma once
#include <cstdint>

#include "base/norva_database.h"
#include "base/norva_io.h"
#include "base/norva_log.h"
#include "base/norva_refable.h"
#include "base/norva_string.h"
#include "platform/qvy_object.h"

class qeb_signal_class : public qvy_object_class {
public:
    // The name is cut to 127 characters; "signal_name" and "signal_ref" are
    // set as attributes too.
    qeb_signal_class(const char* name, int32_t ref);
    // The fields only: the copy starts with an empty attribute set.
    qeb_signal_class(const qeb_signal_class& other);
    qeb_signal_class& operator=(const qeb_signal_class&) = delete;

    // A null text is ignored; at most 255 characters are kept in the field,
    // the whole text in the attribute of the same name.
    void set_string_arg1(const char* text);
    void set_string_arg2(const char* text);
    void set_string_arg3(const char* text);

    // One write of the marshalled record: 0, or 20001 when it would take
    // 512 bytes or more (nothing written) or not every byte went.
    int write(norva_io_class& connection) const;
    // Lays the record out: its size, or 0 (logged) when it would take 512
    // bytes or more.
    int32_t marshal(unsigned char* record) const;
    // The fields for log lines: the name in quotes, then ref, longs and texts.
    void write_tail(norva_log_stream_class& line) const;

    char signal_name[128];
    int32_t signal_ref;
    int32_t long_arg1;
    int32_t long_arg2;
    int32_t long_arg3;
    char string_arg1[256];
    char string_arg2[256];
    char string_arg3[256];

private:
    void set_string_arg(const char* attribute, char* field, const char* text);
};

enum : int32_t {
    QEB_SIGNAL_RECORD_LIMIT = 512,
};

// One enabled target of the cache.
struct qeb_signal_target_record : public norva_refable_class {
    norva_string_class signal_name;
    int32_t service_ref = 0;
    int32_t ae_ref = 0;
    norva_string_class host;
    int32_t port = 0;
    norva_string_class type;
};

// A value made around one send; the cache and the distributor setting are
// the process's. Time-outs are seconds; below 10 the tasks use 10.
class qeb_signal_sender_class {
public:
    explicit qeb_signal_sender_class(norva_database_class* db) : db_(db) {}

    // To every enabled target of the name, or to the distributor alone
    // unless the signal's "SOURCE_TYPE" says it comes from the distributor.
    // 0 (also when a target fails), or the cache's code.
    int send(qeb_signal_class& signal, int32_t timeout);
    // To the enabled targets of the name whose service is on the AE.
    int send_to_ae(qeb_signal_class& signal, int32_t ae_ref, int32_t timeout);
    // To one service: 0, the registry's code, or the queuing's.
    int send_to_service(qeb_signal_class& signal, int32_t service_ref, int32_t timeout);
    // To the service that serves a queue.
    int send_to_queue(qeb_signal_class& signal, int32_t queue_ref, int32_t timeout);
    // Queues a copy for the sender task of the host: 0; 20001 for a record
    // too long to send or a task that cannot take the host; 20002.
    int send_to_port_and_host(qeb_signal_class& signal, int32_t port, const char* host, int32_t timeout);

private:
    norva_database_class* db_;
};

class qeb_signal_receiver_class {
public:
    explicit qeb_signal_receiver_class(norva_database_class* db) : db_(db) {}

    // Registers (or re-enables) the name for the service and makes every
    // process re-read its targets: 0, the counter's code, or 20004.
    int add_signal_target(const char* signal_name, int32_t service_ref);

private:
    norva_database_class* db_;
};

// Re-reads the target cache when its domain moved (the sender lock held):
// 0, 20002 or 20004.
int freshen_signal_targets(norva_database_class* db);
