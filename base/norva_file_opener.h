// Opening a file by the AE that holds it: the station's own files open
// locally, those of archive AEs through their file servers. The image server
// and the study model are handed one and open every image file through it;
// the file-server client of the site services implements it.
#pragma once
#include <cstdint>

#include "base/norva_file.h"
#include "base/norva_refable.h"

class norva_file_opener_class : public norva_trefable_class {
public:
    ~norva_file_opener_class() override = default;
    // 0 and an open file the caller owns, or the implementation's code (the
    // file reference may then hold an unopened file). buffer_size and
    // start_offset shape a remote file's first read; a local file is
    // positioned at start_offset.
    virtual int32_t open(int32_t ae_ref, const char* path, norva_ref_ptr<norva_file_class>* file,
                         int32_t buffer_size, int32_t start_offset) = 0;
    virtual int32_t open(int32_t ae_ref, const char* path, norva_ref_ptr<norva_file_class>* file,
                         int32_t buffer_size) {
        return open(ae_ref, path, file, buffer_size, 0);
    }
    virtual int32_t open(int32_t ae_ref, const char* path, norva_ref_ptr<norva_file_class>* file) {
        return open(ae_ref, path, file, 0x2000, 0);
    }
    // Forgets every kept connection: 0.
    virtual int32_t drop_connections() = 0;
    // 0 with the station's own AE reference.
    virtual int32_t get_local_ae_ref(int32_t* ae_ref) = 0;
};
