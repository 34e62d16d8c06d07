// A print job's layout XML through the component's element reader: every
// element it reads cuts a small picture within bounds, and the pictures
// make a whole PDF page; a text it refuses gives nothing. The component
// itself, holding no studies, answers FALSE and writes nothing.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_quiet.h"
#include "port/com/variant.h"
#include "reports/export/print_component.h"
#include "reports/export/print_layout_xml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<print_layout_entry> entries;
    if (print_layout_read(text, entries) != 0) {
        if (!entries.empty()) std::abort();
    } else {
        if (entries.empty()) std::abort();
        print_picture whole;
        whole.width = 37;
        whole.height = 23;
        whole.pixels.assign(37 * 23, 0x808080u);
        std::vector<print_picture> pictures;
        for (const print_layout_entry& e : entries) {
            if (e.sop_instance_uid.empty()) std::abort();
            print_picture cut;
            if (print_cut_and_turn(whole, e, cut) != 0) std::abort();
            if (cut.width < 1 || cut.height < 1 || cut.width > 37 * 23 || cut.height > 37 * 23 ||
                cut.pixels.size() != static_cast<size_t>(cut.width) * cut.height)
                std::abort();
            if (pictures.size() < 4) pictures.push_back(std::move(cut));
        }
        static const std::string path = "/tmp/print_job_fuzz_" + std::to_string(::getpid()) + ".pdf";
        if (print_write_pdf(path, 2, 2, pictures) != 0) std::abort();
        ::unlink(path.c_str());
    }
    static print_component* component =
        new print_component([](std::vector<study_tree_ref>&) {}, [] { return static_cast<norva_database_class*>(nullptr); });
    port::com::variant args[] = {port::com::variant::text(text)};
    if (component->invoke(PRINT_ADD_XML, port::win::DISPATCH_METHOD, args, 1, nullptr, nullptr) != port::win::S_OK)
        std::abort();
    if (component->print()) std::abort();
    return 0;
}
