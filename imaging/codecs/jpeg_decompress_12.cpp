// The wrapper over the 12-bit IJG build, whose headers rename its symbols.
#include <cstddef>
#include <cstdio>

extern "C" {
#include <gdcm-3.0/gdcmjpeg/12/jpeglib.h>
#include <gdcm-3.0/gdcmjpeg/12/jerror.h>
}

#define JPEG_XX_NAMESPACE jpeg_12bit
#define JPEG_XX_BYTES 2
#include "imaging/codecs/jpeg_decompress_xx.inc"
