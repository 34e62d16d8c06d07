// The AVIFile calls the station writes films with, over a RIFF writer of
// our own: one uncompressed video stream a file (8-bit frames with their
// colour table, or 24 and 32 bits), frames streamed to the file as they are
// written, the headers and the index written when the file is released.
// The compression-options dialog offers full frames alone. GUI thread only.
#pragma once
#include <cstdint>

#include "port/gdi/gdi.h"
#include "port/ui/ui.h"

namespace port {
namespace win {

struct avi_file_object;
struct avi_stream_object;
using PAVIFILE = avi_file_object*;
using PAVISTREAM = avi_stream_object*;
using ULONG = uint32_t;

enum : HRESULT {
    AVIERR_OK = 0,
    AVIERR_UNSUPPORTED = static_cast<HRESULT>(0x80044065),
    AVIERR_BADFORMAT = static_cast<HRESULT>(0x80044066),
    AVIERR_MEMORY = static_cast<HRESULT>(0x80044067),
    AVIERR_BADPARAM = static_cast<HRESULT>(0x8004406A),
    AVIERR_BADSIZE = static_cast<HRESULT>(0x8004406B),
    AVIERR_BADHANDLE = static_cast<HRESULT>(0x8004406C),
    AVIERR_FILEWRITE = static_cast<HRESULT>(0x8004406E),
    AVIERR_FILEOPEN = static_cast<HRESULT>(0x8004406F),
    AVIERR_USERABORT = static_cast<HRESULT>(0x800440C6),
};

enum : UINT { OF_WRITE = 0x0001, OF_CREATE = 0x1000 };
enum : DWORD { AVIIF_KEYFRAME = 0x10 };
constexpr DWORD mmio_fourcc(char a, char b, char c, char d) {
    return static_cast<DWORD>(static_cast<uint8_t>(a)) | static_cast<DWORD>(static_cast<uint8_t>(b)) << 8 |
           static_cast<DWORD>(static_cast<uint8_t>(c)) << 16 | static_cast<DWORD>(static_cast<uint8_t>(d)) << 24;
}
constexpr DWORD streamtypeVIDEO = mmio_fourcc('v', 'i', 'd', 's');
// The options dialog's choice for full frames.
constexpr DWORD comptypeDIB = mmio_fourcc('D', 'I', 'B', ' ');

struct AVISTREAMINFO {
    DWORD fccType;
    DWORD fccHandler;
    DWORD dwFlags;
    DWORD dwCaps;
    WORD wPriority;
    WORD wLanguage;
    DWORD dwScale;
    DWORD dwRate;
    DWORD dwStart;
    DWORD dwLength;
    DWORD dwInitialFrames;
    DWORD dwSuggestedBufferSize;
    DWORD dwQuality;
    DWORD dwSampleSize;
    RECT rcFrame;
    DWORD dwEditCount;
    DWORD dwFormatChangeCount;
    char szName[64];
};

struct AVICOMPRESSOPTIONS {
    DWORD fccType;
    DWORD fccHandler;
    DWORD dwKeyFrameEvery;
    DWORD dwQuality;
    DWORD dwBytesPerSecond;
    DWORD dwFlags;
    void* lpFormat;
    DWORD cbFormat;
    void* lpParms;
    DWORD cbParms;
    DWORD dwInterleaveEvery;
};

// 0x010A0000: version 1.10.
DWORD VideoForWindowsVersion();
void AVIFileInit();
void AVIFileExit();

// Creates (OF_CREATE) and opens for writing (OF_WRITE) the file the station
// path names; nothing else is offered (AVIERR_BADFLAGS as AVIERR_BADPARAM).
HRESULT AVIFileOpen(PAVIFILE* out, const char* path, UINT mode, void* handler);
// One video stream a file: a second one is AVIERR_UNSUPPORTED.
HRESULT AVIFileCreateStream(PAVIFILE file, PAVISTREAM* out, const AVISTREAMINFO* info);
// Full frames only (fccHandler 0 or 'DIB '): the stream again, counted once
// more; another handler is AVIERR_UNSUPPORTED.
HRESULT AVIMakeCompressedStream(PAVISTREAM* out, PAVISTREAM source, const AVICOMPRESSOPTIONS* options,
                                void* clsid);
// The frame format: a BITMAPINFOHEADER (uncompressed, 8, 24 or 32 bits)
// and, at 8 bits, its colour table; set once, before the first frame.
HRESULT AVIStreamSetFormat(PAVISTREAM stream, LONG position, const void* format, LONG size);
// Appends one frame at the next position (position must be it); a frame of
// another size than the format's is AVIERR_BADSIZE, and one that would take
// the film past 1 GiB is AVIERR_FILEWRITE (the file stays valid).
HRESULT AVIStreamWrite(PAVISTREAM stream, LONG start, LONG samples, const void* buffer, LONG bytes, DWORD flags,
                       LONG* samples_written, LONG* bytes_written);
// Counted releases; the file's last release writes its headers and index
// and closes it.
ULONG AVIStreamRelease(PAVISTREAM stream);
ULONG AVIFileRelease(PAVIFILE file);

// The compression dialog for the streams: "Full Frames (Uncompressed)" with
// OK and Cancel. TRUE with each options set to full frames, FALSE when
// cancelled.
BOOL AVISaveOptions(HWND owner, UINT flags, int streams, PAVISTREAM* stream_list, AVICOMPRESSOPTIONS** options);
// Frees what AVISaveOptions put in the options (nothing here).
LONG AVISaveOptionsFree(int streams, AVICOMPRESSOPTIONS** options);

// The cap on the frames' bytes of one film.
constexpr int64_t avi_max_movie_bytes = int64_t{1} << 30;

}  // namespace win
}  // namespace port
