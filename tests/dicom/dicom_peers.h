// DICOM peers and test files for the toolkit's tests: dcmtk's storescp and
// dcmqrscp started on free loopback ports, and small images made by dump2dcm.
#pragma once
#include <string>
#include <vector>

#include "support/dicom_peer.h"

// One generated image and the attributes the queries look at.
struct rq_test_image {
    std::string patient_id, patient_name, birth_date = "19700101", sex = "O";
    std::string study_uid, study_date, study_time = "101010", accession, study_id = "1";
    std::string series_uid, modality = "OT", series_number = "1";
    std::string sop_uid, instance_number = "1";
    std::string sop_class = "1.2.840.10008.5.1.4.1.1.7";  // secondary capture
    bool explicit_vr = true;
};

// Writes the image as a Part 10 file with dump2dcm; true on success.
bool rq_write_test_image(const std::string& path, const rq_test_image& image);

// A peer program on a port, started and stopped with the object.
class rq_peer_process {
public:
    // Starts the program with its arguments, output to log_path, and waits
    // until port accepts connections; false when it does not come up.
    bool start(const std::vector<std::string>& argv, int port, const std::string& log_path);
    void stop() { process_.stop(); }
    int port() const { return port_; }
    bool running() const { return process_.pid() > 0; }

private:
    rq_process process_;
    int port_ = 0;
};

// storescp storing every object it receives into a folder.
class rq_storescp_peer {
public:
    explicit rq_storescp_peer(const std::string& folder, const std::string& title = "STORESCP");
    bool ok() const { return process_.running(); }
    int port() const { return process_.port(); }
    // The files received so far.
    std::vector<std::string> received() const;

private:
    std::string folder_;
    rq_peer_process process_;
};

// dcmqrscp answering C-FIND from an index of the given files; it knows only
// the called title "QRSCP" and rejects any other.
class rq_dcmqrscp_peer {
public:
    rq_dcmqrscp_peer(const std::string& folder, const std::vector<std::string>& files);
    bool ok() const { return process_.running(); }
    int port() const { return process_.port(); }

private:
    rq_peer_process process_;
};
