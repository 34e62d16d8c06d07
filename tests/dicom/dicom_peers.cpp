/*
 * Starts DICOM peers and makes images for tests by running dcmtk programs. An image is written as
 * a text dump, which dump2dcm converts and which is then removed. Each peer picks a free port in
 * its constructor and starts its program through the shared process wrapper, which waits for the
 * port to open. The constructors return no error, so a caller checks ok() before using port().
 */
#include "dicom_peers.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>

#include "support/log_capture.h"

namespace {

// Keeps spaces and shell characters in a path from being interpreted; s itself must hold no single
// quote, which would end the quoting.
std::string quote(const std::string& s) { return "'" + s + "'"; }

}  // namespace

bool rq_write_test_image(const std::string& path, const rq_test_image& m) {
    std::string dump;
    auto add = [&dump](const char* tag, const char* vr, const std::string& value) {
        dump += std::string(tag) + " " + vr + " [" + value + "]\n";
    };
    // Binary values stand in a dump without brackets, so this line does not go through add.
    dump += "(0002,0001) OB 00\\01\n";
    add("(0002,0002)", "UI", m.sop_class);
    add("(0002,0003)", "UI", m.sop_uid);
    // The same flag picks the +te or +ti option of dump2dcm below, so header and encoding agree.
    add("(0002,0010)", "UI", m.explicit_vr ? "1.2.840.10008.1.2.1" : "1.2.840.10008.1.2");
    add("(0008,0016)", "UI", m.sop_class);
    add("(0008,0018)", "UI", m.sop_uid);
    add("(0008,0020)", "DA", m.study_date);
    add("(0008,0030)", "TM", m.study_time);
    add("(0008,0050)", "SH", m.accession);
    add("(0008,0060)", "CS", m.modality);
    add("(0008,0064)", "CS", "WSD");
    add("(0010,0010)", "PN", m.patient_name);
    add("(0010,0020)", "LO", m.patient_id);
    add("(0010,0030)", "DA", m.birth_date);
    add("(0010,0040)", "CS", m.sex);
    add("(0020,000d)", "UI", m.study_uid);
    add("(0020,000e)", "UI", m.series_uid);
    add("(0020,0010)", "SH", m.study_id);
    add("(0020,0011)", "IS", m.series_number);
    add("(0020,0013)", "IS", m.instance_number);
    // Two rows by two columns at 8 bits need exactly the four pixel bytes 01 to 04.
    dump +=
        "(0028,0002) US 1\n(0028,0004) CS [MONOCHROME2]\n(0028,0010) US 2\n(0028,0011) US 2\n"
        "(0028,0100) US 8\n(0028,0101) US 8\n(0028,0102) US 7\n(0028,0103) US 0\n(7fe0,0010) OB 01\\02\\03\\04\n";
    std::string dump_path = path + ".dump";
    if (!rq_write_file(dump_path, dump)) return false;
    int rc = rq_run("dump2dcm " + std::string(m.explicit_vr ? "+te " : "+ti ") + quote(dump_path) + " " +
                    quote(path) + " >/dev/null 2>&1");
    unlink(dump_path.c_str());
    return rc == 0;
}

bool rq_peer_process::start(const std::vector<std::string>& argv, int port, const std::string& log_path) {
    port_ = port;
    if (port <= 0 || !process_.start(argv, "", log_path)) return false;
    if (rq_wait_for_port(port, 10000)) return true;
    // The program may be running without its port open, so it is stopped before failure is
    // reported.
    process_.stop();
    return false;
}

rq_storescp_peer::rq_storescp_peer(const std::string& folder, const std::string& title) : folder_(folder) {
    rq_run("mkdir -p " + quote(folder_ + "/in"));
    int port = rq_free_port();
    process_.start({"storescp", "-aet", title, "-od", folder_ + "/in", "+xa", std::to_string(port)}, port,
                   folder_ + "/storescp.log");
}

std::vector<std::string> rq_storescp_peer::received() const {
    std::vector<std::string> out;
    if (DIR* d = opendir((folder_ + "/in").c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') out.push_back(folder_ + "/in/" + e->d_name);
        closedir(d);
    }
    // readdir promises no order; sorting makes the result repeatable.
    std::sort(out.begin(), out.end());
    return out;
}

rq_dcmqrscp_peer::rq_dcmqrscp_peer(const std::string& folder, const std::vector<std::string>& files) {
    std::string db = folder + "/qrdb";
    rq_run("mkdir -p " + quote(db));
    int port = rq_free_port();
    std::string cfg = "NetworkTCPPort = " + std::to_string(port) +
                      "\nMaxPDUSize = 16384\nMaxAssociations = 16\n"
                      "HostTable BEGIN\nHostTable END\nVendorTable BEGIN\nVendorTable END\n"
                      "AETable BEGIN\nQRSCP " +
                      db + " RW (200, 1024mb) ANY\nAETable END\n";
    if (!rq_write_file(folder + "/qr.cfg", cfg)) return;
    std::string index = "dcmqridx " + quote(db);
    for (const std::string& f : files) index += " " + quote(f);
    // Leaving here means no server is started, since there is no index to answer from.
    if (rq_run(index + " >/dev/null 2>&1") != 0) return;
    process_.start({"dcmqrscp", "-s", "-c", folder + "/qr.cfg", std::to_string(port)}, port, folder + "/qrscp.log");
}
