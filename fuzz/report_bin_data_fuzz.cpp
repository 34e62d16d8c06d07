// The report control's BinDataFound texts (format, element id, attribute
// name, attribute value: the input cut at zero bytes, the value also chosen
// among addresses of pictures in and out of the root folder) through the
// report dialog into the station's cache, over an embedded SQLite archive.
// After each input nothing but the cache folder has changed in the test's
// folder, and every cached file holds the bytes of a picture under the
// root folder.
#include "fuzz/fuzz_quiet.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "tests/support/bench_database.h"
#include "fuzz/fuzz_take.h"
#include "port/core/paths.h"
#include "reports/sr/report_controller_nt.h"
#include "reports/sr/report_dialog.h"

namespace {

// Each name also makes its file's content, "picture a.jpg" or "picture b.png", so the bytes in a
// cached file show which picture they came from.
const char* const k_pictures[] = {"a.jpg", "b.png"};
const char* const k_values[] = {"file:///c:/images/a.jpg", "file:///c:/images/b.png", "file:///c:/../outside.jpg",
                                "file:///../outside.jpg", "file://host/c:/images/a.jpg", "http://127.0.0.1:1/a.jpg",
                                "file:///c:/images/link.jpg", "file:///c:/sr/cache/"};

// The study reference is ignored: whichever one is asked for, the modality is CT and the result 0.
class ct_studies : public report_study_source_class {
public:
    int get_study_by_ref(int32_t, norva_string_class& modality) override {
        modality = "CT";
        return 0;
    }
};

// The close is checked too, because buffered text may fail to reach the disk only at that point.
bool write(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    std::fputs(text.c_str(), f);
    return std::fclose(f) == 0;
}

// A file that cannot be opened reads as an empty text. No picture is empty, so such an entry in
// the cache fails the check just as wrong bytes would.
std::string read(const std::string& path) {
    std::string out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return out;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
    std::fclose(f);
    return out;
}

// Every path under the folder (files and folders), relative to it.
void walk(const std::string& top, const std::string& sub, std::set<std::string>& out) {
    DIR* d = opendir((top + sub).c_str());
    if (!d) return;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        // Paths begin with a slash and leave out the top folder, as in "/root/c/images/a.jpg".
        out.insert(sub + "/" + name);
        struct stat st;
        // lstat does not follow links, so link.jpg is listed as an entry of its own and a link to
        // a folder is never entered, which keeps the walk below the top folder.
        if (lstat((top + sub + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) walk(top, sub + "/" + name, out);
    }
    closedir(d);
}

struct fixture {
    bench_database_class base{"report_bin_data", NORVA_LOG_AUDIT};
    // The folder and the root are full paths, but the cache is relative to the folder, in the form
    // walk() gives, so that it can be compared as a prefix.
    std::string folder, root, cache;
    ct_studies studies;
    norva_ref_ptr<report_controller_class_nt> controller;
    report_dialog_class_nt* dialog = nullptr;
    norva_ref_ptr<sr_report_record> keys;
    std::set<std::string> before;
    std::set<std::string> pictures;

    fixture() {
        rq_fuzz_quiet_log();
        if (!base.ok) std::abort();
        folder = base.dir + "/fuzz";
        root = folder + "/root";
        cache = "/root/c/sr/cache";
        if (std::system(("mkdir -p '" + root + "/c/images' '" + root + "/c/sr/cache'").c_str()) != 0) std::abort();
        for (const char* p : k_pictures) {
            const std::string bytes = std::string("picture ") + p;
            if (!write(root + "/c/images/" + p, bytes)) std::abort();
            pictures.insert(bytes);
        }
        // The link lies among the pictures but leads to a file beside the root, whose bytes
        // "outside" are not in the picture set.
        if (!write(folder + "/outside.jpg", "outside") ||
            symlink((folder + "/outside.jpg").c_str(), (root + "/c/images/link.jpg").c_str()) != 0)
            std::abort();
        port::set_root_folder(root);
        set_sr_database_type_source([](norva_database_class*) { return int32_t(4); });
        controller = new report_controller_class_nt(&base.db, &studies);
        dialog = new report_dialog_class_nt(controller.get());
        dialog->displayed_study_ref = 100;
        if (dialog->update_report() != 0) std::abort();
        keys = dialog->current_report;
        // Listed last, so that whatever the setup itself has created counts as present.
        walk(folder, "", before);
    }
};

// Built on the first input and never deleted: all runs share one archive, folder tree and dialog.
fixture& the_fixture() {
    static fixture* f = new fixture;
    return *f;
}

// The zero byte is consumed but not kept: "CT", 0, "x" gives "CT" and leaves "x" for the next
// call. With no input left the text is empty.
std::string take_text(const uint8_t*& p, size_t& left) {
    std::string out;
    while (left > 0) {
        const char c = static_cast<char>(*p++);
        --left;
        if (c == 0) break;
        out += c;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fixture& f = the_fixture();
    const uint8_t* p = data;
    size_t left = size;
    const uint8_t choice = rq_fuzz_take<uint8_t>(p, left);
    const std::string format = take_text(p, left), id = take_text(p, left), attribute = take_text(p, left);
    std::string value = take_text(p, left);
    // The value is read from the input even when it is replaced. The table has eight entries, so
    // the low three bits choose: 0x86 is 134, and 134 % 8 = 6 picks the link.
    if (choice & 0x80) value = k_values[choice % (sizeof k_values / sizeof k_values[0])];

    // A new record for each run, set up from the kept keys, so that what one input adds to the
    // report is not carried into the next.
    f.dialog->current_report = new sr_report_record;
    f.dialog->current_report->init_referenced_object(*f.keys);
    f.dialog->OnBinDataFound(format.c_str(), id.c_str(), attribute.c_str(), value.c_str());

    std::set<std::string> after;
    walk(f.folder, "", after);
    for (const std::string& path : after) {
        // The prefix includes the closing slash, so the cache folder itself is not taken for a
        // cached file; it goes on to the comparison with the earlier listing.
        if (path.compare(0, f.cache.size() + 1, f.cache + "/") == 0) {
            if (!f.pictures.count(read(f.folder + path))) std::abort();
            continue;
        }
        if (!f.before.count(path)) std::abort();
    }
    for (const std::string& path : f.before)
        if (!after.count(path)) std::abort();
    // Comes after the checks, which judge what OnBinDataFound left in the cache.
    f.controller->clear_local_caches();
    return 0;
}
