// Parses an XML file into a document and writes it back as text: the
// whole-process side of the XML benchmark, timed against xmllint --noout on
// the same file. With --make it writes an object document of about the
// given size instead.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "archive/dare_xml.h"
#include "base/norva_log.h"
#include "bench/support/bench_documents.h"

int main(int argc, char** argv) {
    norva_log_set_level(NORVA_LOG_ERROR);
    if (argc == 4 && std::strcmp(argv[1], "--make") == 0) {
        FILE* f = std::fopen(argv[2], "wb");
        if (!f) return 2;
        const std::string text = bench_object_document(std::strtoul(argv[3], nullptr, 10));
        const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
        return std::fclose(f) == 0 && ok ? 0 : 2;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE | --make FILE BYTES\n", argv[0]);
        return 2;
    }
    FILE* f = std::fopen(argv[1], "rb");
    if (!f || std::fseek(f, 0, SEEK_END) != 0) return 2;
    const long size = std::ftell(f);
    std::rewind(f);
    std::string text(size > 0 ? static_cast<size_t>(size) : 0, '\0');
    const bool read = std::fread(&text[0], 1, text.size(), f) == text.size();
    std::fclose(f);
    if (!read) return 2;
    dare_xml_base_class doc;
    norva_string_class written;
    if (doc.read_from_text(text.c_str()) != 0 || doc.write_to_text(written) != 0) return 1;
    std::printf("%d bytes written\n", written.length());
    return 0;
}
