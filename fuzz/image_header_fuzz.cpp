// An image file from outside bytes through the image server's header path:
// the header read, the parse of every header kind and the overlay planes,
// then the overlays' blank test and rotation.
#include "fuzz/fuzz_quiet.h"
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "imaging/pixels/overlay_planes.h"
#include "imaging/server/is_file_read.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = (rq_fuzz_quiet_log(), true);
    (void)quiet;
    if (size > 200000)
        return 0;
    char path[64];
    std::snprintf(path, sizeof path, "/tmp/image_header_fuzz_%d.dcm", static_cast<int>(getpid()));
    FILE* f = std::fopen(path, "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    norva_ref_ptr<dicom_data_class> header;
    norva_ref_ptr<norva_file_class> file;
    norva_string_class syntax;
    int32_t swap = 0, local = 0;
    if (read_header(path, 0, nullptr, nullptr, &header, &file, 0, &syntax, &swap, &local) == 1) {
        norva_ref_ptr<ip_returned_data_class> info(new ip_returned_data_class());
        int32_t invert = 0;
        parse_all_header_types(header.get(), info.get(), &invert, 8);
        overlay_holder_list planes;
        read_overlay_information(header.get(), planes);
        for (auto& p : planes) {
            p->is_blank();
            overlay_holder_class turned;
            turned.rotate_overlay(*p, 5);
        }
    }
    std::remove(path);
    return 0;
}
