// Test peers for the DICOM network layer: dcmtk programs started on a free
// loopback port, and a scripted peer that speaks the upper layer from raw
// bytes (independently of the code under test).
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// A free TCP port on the loopback interface, kept from other tests while
// this process lives.
int rq_free_port();
// Waits until something accepts connections on the port: a peer may take
// its time to start on a busy machine, so the cap is a minute.
bool rq_wait_for_port(int port, int timeout_ms = 60000);
// Waits until the file holds the text (the line a started process prints
// when it is ready, say); false when the cap passed first.
bool rq_wait_for_text(const std::string& path, const std::string& text, int timeout_ms = 60000);

// A program run in the background with its output in a file; stopped (and
// waited for) with the object.
class rq_process {
public:
    rq_process() = default;
    ~rq_process() { stop(); }
    rq_process(const rq_process&) = delete;
    rq_process& operator=(const rq_process&) = delete;
    // argv[0] is looked up on the path; working folder and output file optional.
    bool start(const std::vector<std::string>& argv, const std::string& folder = "",
               const std::string& output = "/dev/null");
    void stop();
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

// Orthanc (the Debian package) as a plain process under the called title
// "ORTHANC" on a free port: its configuration, index and storage in folder,
// its log in folder/orthanc.log, HTTP off, every store and find allowed.
// False when it did not start listening.
bool rq_start_orthanc(rq_process& process, const std::string& folder, int& port);

// One DIMSE command element in implicit VR little endian.
std::string rq_element(uint16_t group, uint16_t element, const std::string& value);
std::string rq_element_us(uint16_t group, uint16_t element, uint16_t v);
std::string rq_element_ul(uint16_t group, uint16_t element, uint32_t v);
// UIDs are padded to even length with a zero byte, texts with a blank.
std::string rq_element_ui(uint16_t group, uint16_t element, const std::string& uid);
std::string rq_element_text(uint16_t group, uint16_t element, const std::string& text);
// A command set: (0000,0000) with the length of the rest, then the rest.
std::string rq_command(const std::string& elements);
// The value of an element of an implicit VR little-endian set; false when absent.
bool rq_find_element(const std::string& set, uint16_t group, uint16_t element, std::string& value);
uint16_t rq_us_of(const std::string& value);

std::string rq_be16(uint16_t v);
std::string rq_be32(uint32_t v);
std::string rq_pdu(int type, const std::string& body);

struct rq_proposed_context {
    int id;
    std::string abstract_syntax;
    std::vector<std::string> transfer_syntaxes;
};

// The connection of a scripted peer.
class rq_peer_connection {
public:
    explicit rq_peer_connection(int fd) : fd_(fd) {}
    ~rq_peer_connection();

    // One whole PDU; false on time-out or end of stream.
    bool read_pdu(int& type, std::string& body, int timeout_ms = 5000);
    bool write(const std::string& bytes);
    void close();

    // Reads the A-ASSOCIATE-RQ; its titles and contexts are kept.
    bool read_request();
    // Answers with an A-ASSOCIATE-AC: result 0 and the first transfer syntax
    // for every context, unless decide says otherwise (result, syntax).
    bool accept(uint32_t max_pdu = 16384,
                std::function<std::pair<int, std::string>(const rq_proposed_context&)> decide = nullptr,
                const std::string& extra_user_items = "");
    // A DIMSE message of command PDVs then (when data is not empty) data PDVs.
    bool read_message(std::string& command, std::string& data, int& context_id, int timeout_ms = 5000);
    // Reads only the command of a message; its data set is read separately.
    bool read_command(std::string& command, int& context_id, int timeout_ms = 5000);
    bool read_data(std::string& data, int timeout_ms = 5000);
    bool send_message(int context_id, const std::string& command, const std::string& data, uint32_t max_pdu = 16384);
    // Answers an A-RELEASE-RQ that is read next.
    bool expect_release();

    std::string called_title, calling_title, request_body;
    std::vector<rq_proposed_context> contexts;
    uint32_t peer_max_pdu = 0;

private:
    bool read_exact(void* p, size_t n, int timeout_ms);
    bool read_pdvs(std::string& out, bool want_command, int& context_id, int timeout_ms);

    int fd_;
    // PDVs of a P-DATA PDU not yet handed out.
    std::string pending_;
};

// Listens on a free loopback port and runs a script on the first connection
// in a thread of its own.
class rq_scripted_peer {
public:
    explicit rq_scripted_peer(std::function<void(rq_peer_connection&)> script);
    ~rq_scripted_peer();
    int port() const { return port_; }
    void join();

private:
    int listen_fd_ = -1;
    int port_ = 0;
    std::thread thread_;
};
