/*
 * Makes small DICOM images and worklist entries from text dumps with dump2dcm, and starts the
 * server processes that offer them to clients. Each peer picks its port first, writes its files
 * below its own temporary directory, then launches the server and waits for the port before it
 * reports success. Query answers come back through files: findscu stores the responses, dcmdump
 * lists them, and the listing is cut down to a map from tag to text. The same kind of map can be
 * taken from our own data object, so the two can be compared directly.
 */
#include "tests/dicom/support/dicom_net_fixtures.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "dicom/data/dicom_data.h"

namespace {

// Keeps blanks and characters such as $ away from the shell; the text must hold no single quote of
// its own.
std::string quote(const std::string& s) { return "'" + s + "'"; }

}  // namespace

// Writes a dump next to the target, has dump2dcm encode it and then deletes it. The result is the
// exit status of dump2dcm, or false when a helper file can't be written.
bool rq_write_image(const std::string& path, const rq_image_fields& s) {
    std::ostringstream d;
    d << "(0008,0016) UI [1.2.840.10008.5.1.4.1.1.2]\n"
      << "(0008,0018) UI [" << s.sop_uid << "]\n"
      << "(0008,0020) DA [" << s.study_date << "]\n"
      << "(0008,0030) TM [101500]\n"
      << "(0008,0050) SH [" << s.accession << "]\n"
      << "(0008,0060) CS [" << s.modality << "]\n"
      << "(0010,0010) PN [" << s.patient_name << "]\n"
      << "(0010,0020) LO [" << s.patient_id << "]\n"
      << "(0010,0030) DA [19700101]\n"
      << "(0010,0040) CS [O]\n"
      << "(0020,000d) UI [" << s.study_uid << "]\n"
      << "(0020,000e) UI [" << s.series_uid << "]\n"
      << "(0020,0010) SH [S1]\n"
      << "(0020,0011) IS [1]\n"
      << "(0020,0013) IS [1]\n"
      << "(0028,0002) US 1\n"
      << "(0028,0004) CS [MONOCHROME2]\n"
      << "(0028,0010) US " << s.rows << "\n"
      << "(0028,0011) US " << s.columns << "\n"
      << "(0028,0100) US 16\n(0028,0101) US 16\n(0028,0102) US 15\n(0028,0103) US 0\n";
    const std::string dump = path + ".dump";
    std::string body = d.str();
    // Up to 64 pixels go into the dump as text: 8 by 8 still does, 8 by 9 goes through a raw file.
    if (static_cast<long>(s.rows) * s.columns <= 64) {
        body += "(7fe0,0010) OW ";
        for (int i = 0; i < s.rows * s.columns; ++i) {
            char w[8];
            // Values are separated by backslashes, with none before the first. The default 2 by 2
            // image gives 0000\0025\004a\006f.
            std::snprintf(w, sizeof w, "%s%04x", i ? "\\" : "", (i * 37) & 0xFFFF);
            body += w;
        }
        body += "\n";
    } else {
        std::string pixels(static_cast<size_t>(s.rows) * s.columns * 2, '\0');
        for (size_t i = 0; i < pixels.size() / 2; ++i) {
            // The length of the UID shifts the gradient. With a UID of 30 characters, pixel 40 is
            // 280 + 30 = 310 = 0x0136, stored low byte first as 36 01.
            const unsigned v = static_cast<unsigned>((i * 7 + s.sop_uid.size()) & 0x0FFF);
            pixels[2 * i] = static_cast<char>(v & 0xFF);
            pixels[2 * i + 1] = static_cast<char>(v >> 8);
        }
        if (!rq_write_file(path + ".raw", pixels)) return false;
        // The equals sign makes dump2dcm read the value from the named file, which therefore has
        // to exist until the tool has run.
        body += "(7fe0,0010) OW =" + path + ".raw\n";
    }
    if (!rq_write_file(dump, body)) return false;
    const int r = rq_run("dump2dcm +te " + quote(dump) + " " + quote(path) + " 2>&1");
    // Both helper files go whether or not the tool succeeded. For a small image there is no raw
    // file and the second call simply fails.
    std::remove(dump.c_str());
    std::remove((path + ".raw").c_str());
    return r == 0;
}

std::vector<std::string> rq_dump_data_set(const std::string& path) {
    std::string out;
    rq_run("dcmdump -q " + quote(path), &out);
    std::vector<std::string> lines;
    std::istringstream in(out);
    std::string line;
    bool data = false;
    while (std::getline(in, line)) {
        // dcmdump lists the meta group first, so lines count only from this heading on. The
        // heading itself starts with # and is dropped below.
        if (line.rfind("# Dicom-Data-Set", 0) == 0) data = true;
        if (data && !line.empty() && line[0] != '#') lines.push_back(line);
    }
    return lines;
}

std::vector<rq_identifier> rq_findscu(const std::string& folder, int port, const std::string& called,
                                      const std::vector<std::string>& options, const std::vector<std::string>& tags) {
    // Old responses are deleted first: the loop below reads numbered files until one is missing,
    // and leftovers would pass for extra answers.
    std::string command = "cd " + quote(folder) + " && rm -f rsp*.dcm && findscu -X -aec " + called;
    for (const std::string& o : options) command += " " + quote(o);
    command += " 127.0.0.1 " + std::to_string(port) + " >findscu.log 2>&1";
    std::vector<rq_identifier> out;
    // A failed query gives the same empty list as one without matches; findscu.log in the folder
    // tells them apart.
    if (rq_run(command) != 0) return out;
    for (int i = 1;; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/rsp%04d.dcm", i);
        const std::string path = folder + name;
        if (rq_read_file(path).empty()) break;
        rq_identifier id;
        for (const std::string& line : rq_dump_data_set(path)) {
            // "(gggg,eeee) VR [value]   # ..." at the top level only.
            if (line.size() < 14 || line[0] != '(') continue;
            // From "(0010,0020) LO [PID1]" this takes "0010,0020". The wanted tags must be spelled
            // as dcmdump prints them, with lower case hex digits.
            const std::string tag = line.substr(1, 9);
            if (std::find(tags.begin(), tags.end(), tag) == tags.end()) continue;
            const size_t open = line.find('['), close = line.find(']');
            // A value without brackets, such as an empty one, is kept as an empty string, so a
            // returned but empty tag differs from an absent one.
            id[tag] = (open != std::string::npos && close != std::string::npos && close > open)
                          ? line.substr(open + 1, close - open - 1)
                          : "";
        }
        out.push_back(id);
    }
    return out;
}

rq_identifier rq_identifier_of(dicom_base_data_class& d, const std::vector<std::string>& tags) {
    rq_identifier id;
    for (const std::string& t : tags) {
        // "0010,0020" splits into 0x0010 and 0x0020, skipping the comma at position 4. A tag that
        // can't be read gets no entry.
        const unsigned group = std::stoul(t.substr(0, 4), nullptr, 16), element = std::stoul(t.substr(5, 4), nullptr, 16);
        norva_string_class v;
        if (d.get_string(dicom_string_tag_class(static_cast<uint16_t>(group), static_cast<uint16_t>(element)), v) == 0)
            id[t] = v.str();
    }
    return id;
}

bool rq_qr_peer::start() {
    const char* const names[] = {"Alpha^Ann", "Beta^Bob", "Gamma^Gil"};
    std::vector<rq_image_fields> specs;
    for (int p = 0; p < 3; ++p)
        for (int st = 0; st < 2; ++st)
            for (int im = 0; im < 2; ++im) {
                // For p = 1, st = 0, im = 1 this gives PID2, ACC21, date 20240101 and an image UID
                // ending in 2.1.1.2. Each study has one series.
                rq_image_fields s;
                s.patient_name = names[p];
                s.patient_id = "PID" + std::to_string(p + 1);
                s.study_uid = "1.2.826.0.1.3680043.9.7410." + std::to_string(p + 1) + "." + std::to_string(st + 1);
                s.accession = "ACC" + std::to_string(p + 1) + std::to_string(st + 1);
                s.study_date = "2024010" + std::to_string(st + 1);
                s.series_uid = s.study_uid + ".1";
                s.sop_uid = s.series_uid + "." + std::to_string(im + 1);
                specs.push_back(s);
            }
    return start(specs);
}

bool rq_qr_peer::start(const std::vector<rq_image_fields>& specs) {
    port = rq_free_port();
    const std::string db = dir.file("db");
    rq_run("mkdir -p " + quote(db));
    const std::string cfg = "NetworkTCPPort  = " + std::to_string(port) +
                            "\nMaxPDUSize      = 16384\nMaxAssociations = 16\n"
                            "HostTable BEGIN\nHostTable END\nVendorTable BEGIN\nVendorTable END\n"
                            "AETable BEGIN\nQRSCP " + db + " RW (200, 1024mb) ANY\nAETable END\n";
    if (!rq_write_file(dir.file("qr.cfg"), cfg)) return false;
    std::string files;
    for (const rq_image_fields& s : specs) {
        // The count of images so far numbers the file, so the names stay distinct as the list
        // grows.
        const std::string path = dir.file("img" + std::to_string(images.size()) + ".dcm");
        if (!rq_write_image(path, s)) return false;
        images.push_back(s);
        files += " " + quote(path);
    }
    // The images are registered in the database before the server starts.
    if (rq_run("dcmqridx " + quote(db) + files + " 2>&1") != 0) return false;
    if (!process.start({"dcmqrscp", "-c", dir.file("qr.cfg"), std::to_string(port)}, dir.path(),
                       dir.file("qr.log")))
        return false;
    return rq_wait_for_port(port);
}

bool rq_worklist_peer::start() {
    port = rq_free_port();
    const std::string folder = dir.file("WLM");
    // wlmscpfs takes the folder name as the called title and expects a file named lockfile in it.
    rq_run("mkdir -p " + quote(folder) + " && touch " + quote(folder + "/lockfile"));
    // Steps 1 and 2 are CT and step 3 is MR, on 1, 2 and 3 March 2024, so filters on modality or
    // date can select a part.
    for (int i = 1; i <= 3; ++i) {
        std::ostringstream d;
        d << "(0008,0005) CS [ISO_IR 100]\n(0008,0050) SH [WACC" << i << "]\n(0010,0010) PN [Work^Patient" << i
          << "]\n(0010,0020) LO [WPID" << i << "]\n(0010,0030) DA [19800202]\n(0010,0040) CS [F]\n"
          << "(0020,000d) UI [1.2.826.0.1.3680043.9.7410.77." << i << "]\n(0032,1060) LO [CT HEAD]\n"
          << "(0040,0100) SQ (Sequence with undefined length)\n(fffe,e000) na (Item with undefined length)\n"
          << "(0008,0060) CS [" << (i == 3 ? "MR" : "CT") << "]\n(0040,0001) AE [SCANNER]\n(0040,0002) DA [2024030"
          << i << "]\n(0040,0003) TM [0900]\n(0040,0007) LO [STEP]\n(0040,0009) SH [SPS" << i << "]\n"
          << "(fffe,e00d) na (ItemDelimitationItem)\n(fffe,e0dd) na (SequenceDelimitationItem)\n"
          << "(0040,1001) SH [RP" << i << "]\n";
        const std::string dump = dir.file("w.dump");
        if (!rq_write_file(dump, d.str())) return false;
        if (rq_run("dump2dcm " + quote(dump) + " " + quote(folder + "/w" + std::to_string(i) + ".wl") + " 2>&1") != 0)
            return false;
    }
    // The data path is the parent of the WLM folder, not the folder itself.
    if (!process.start({"wlmscpfs", "-dfp", dir.path(), std::to_string(port)}, dir.path(), dir.file("wl.log")))
        return false;
    return rq_wait_for_port(port);
}
