// The program's one call on the JPEG tools component.
#pragma once
#include <cstdint>

#include "port/com/dispatch.h"

class jpeg_tools_class {
public:
    // The component by its ProgID; 0 or -1.
    int create();
    // Writes the picture as a JPEG file at the path: the component's answer.
    bool write_jpeg(const char* path, port::com::dispatch* picture, int32_t quality);

private:
    port::com::ref<port::com::dispatch> tools;
};
