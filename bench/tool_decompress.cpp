// Decodes the compressed pixel data of one file into a native file, as
// dcmdrle and dcmdjpeg do: the whole-process side of the multi-frame
// decoding benchmark. The frames are decoded as the file is written, or with
// --whole into one buffer first, and a file whose frames did not all decode
// is removed. Usage: tool_decompress [--whole] IN OUT
#include <cstdio>
#include <cstring>

#include "base/norva_log.h"
#include "dicom/toolkit/dtk_ddo.h"
#include "imaging/codecs/dicom_decompress.h"

int main(int argc, char** argv) {
    const bool whole = argc == 4 && std::strcmp(argv[1], "--whole") == 0;
    if (argc != 3 + (whole ? 1 : 0)) {
        std::fprintf(stderr, "usage: %s [--whole] IN OUT\n", argv[0]);
        return 2;
    }
    const char* in = argv[argc - 2];
    const char* out = argv[argc - 1];
    norva_log_set_level(NORVA_LOG_ERROR);
    dtk_ddo_class ddo;
    if (ddo.read_smart(in) != DTK_OK) return 1;
    norva_string_class syntax;
    if ((whole ? dicom_decompress : dicom_decompress_on_write)(ddo.get_transfer_syntax_uid(), syntax,
                                                               *ddo.get_data_object()) != 0)
        return 1;
    if (!syntax.empty() && ddo.set_transfer_syntax_uid(syntax.text()) != 0) return 1;
    if (ddo.write(out) == DTK_OK) return 0;
    std::remove(out);
    return 1;
}
