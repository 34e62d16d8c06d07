/*
 * Writes an uncompressed AVI film through calls shaped like the Video for Windows API. A caller
 * opens a file, creates its one video stream, sets the format once, then appends frames in order;
 * the handles are released at the end. Setting the format writes provisional headers, which fixes
 * where the frames begin, and each frame goes to disk at once while its place is kept in memory.
 * The last release of the file object appends the index and rewrites the headers with the final
 * counts. Stream and file objects are reference counted, and a stream holds a reference on its
 * file, so the two handles may be released in either order.
 */
#include "port/avi/avi.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "port/controls/controls.h"
#include "port/core/file_modes.h"
#include "port/core/paths.h"
#include "port/core/port_log.h"

namespace port {
namespace win {

struct avi_file_object {
    // One reference belongs to the opener and one to the stream; the file is finished and closed
    // only when the count reaches zero.
    uint32_t references = 1;
    int fd = -1;
    std::string path;
    bool has_stream = false;
    AVISTREAMINFO info{};
    // Empty until AVIStreamSetFormat accepts a format. That emptiness is also the test for "no
    // headers written yet" in finish, AVIStreamWrite and AVIFileRelease.
    std::vector<uint8_t> format;  // BITMAPINFOHEADER and colour table
    int32_t width = 0, height = 0;
    uint32_t frame_bytes = 0;
    uint32_t frames = 0;
    int64_t movi_bytes = 0;  // the chunks after "movi"
    int64_t movi_start = 0;  // file offset of the "movi" type word
    // Set when a write of the headers or of a frame fails, and not cleared again; AVIStreamWrite
    // then refuses further frames.
    bool failed = false;
    struct index_entry {
        uint32_t offset, size;
    };
    // One entry for each complete frame. The offset counts from the "movi" type word, not from the
    // start of the file.
    std::vector<index_entry> index;
};

struct avi_stream_object {
    uint32_t references = 1;
    avi_file_object* file = nullptr;
};

namespace {

using port::log_level;
using port::log_line;

// Low byte first, as RIFF needs on every host: 0x1234 becomes 34 12. Bits above the sixteenth are
// dropped.
void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}
void put_fourcc(std::vector<uint8_t>& out, const char* f) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(f[i]));
}

// write may take only part of the data or be interrupted by a signal, so this loops until nothing
// is left. A return of zero counts as failure, which keeps the loop from spinning.
bool write_all(int fd, const void* data, size_t bytes) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    while (bytes) {
        ssize_t n = ::write(fd, p, bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        bytes -= static_cast<size_t>(n);
    }
    return true;
}

// Leaves the file position just after the bytes written; AVIStreamWrite relies on this to put the
// pixels straight after the chunk header.
bool write_at(int fd, int64_t offset, const std::vector<uint8_t>& bytes) {
    return ::lseek(fd, offset, SEEK_SET) == offset && write_all(fd, bytes.data(), bytes.size());
}

// Everything before the frames: RIFF, hdrl with avih and one strl (strh,
// strf), and the movi list's header. Its size is fixed once the format is,
// so it is written first with the counts of the moment and again at the end.
std::vector<uint8_t> headers(const avi_file_object& f) {
    const AVISTREAMINFO& s = f.info;
    std::vector<uint8_t> strl;
    put_fourcc(strl, "strh");
    // The size covers the fields from here to the rectangle: eleven of 32 bits and six of 16 bits,
    // 44 + 12 = 56. Adding or removing a field means changing it.
    put32(strl, 56);
    put32(strl, s.fccType);
    put32(strl, s.fccHandler ? s.fccHandler : comptypeDIB);
    put32(strl, s.dwFlags);
    put16(strl, s.wPriority);
    put16(strl, s.wLanguage);
    put32(strl, s.dwInitialFrames);
    put32(strl, s.dwScale);
    put32(strl, s.dwRate);
    put32(strl, s.dwStart);
    put32(strl, f.frames);
    put32(strl, s.dwSuggestedBufferSize ? s.dwSuggestedBufferSize : f.frame_bytes);
    put32(strl, 0xFFFFFFFFu);
    put32(strl, 0);
    put16(strl, 0);
    put16(strl, 0);
    put16(strl, static_cast<uint32_t>(f.width));
    put16(strl, static_cast<uint32_t>(f.height));
    put_fourcc(strl, "strf");
    put32(strl, static_cast<uint32_t>(f.format.size()));
    strl.insert(strl.end(), f.format.begin(), f.format.end());
    if (f.format.size() & 1) strl.push_back(0);

    std::vector<uint8_t> hdrl;
    put_fourcc(hdrl, "avih");
    put32(hdrl, 56);
    // Frames per second is rate over scale. A rate of 25 and a scale of 1 give 1e6 / 25 = 40000
    // microseconds a frame; 30000 over 1001 rounds to 33367.
    const double fps = s.dwScale ? static_cast<double>(s.dwRate) / s.dwScale : 0;
    put32(hdrl, fps > 0 ? static_cast<uint32_t>(1e6 / fps + 0.5) : 0);
    // A rate the field cannot hold says its most.
    put32(hdrl, static_cast<uint32_t>(std::min(fps * f.frame_bytes, 4294967295.0)));
    put32(hdrl, 0);
    put32(hdrl, 0x10);  // AVIF_HASINDEX
    put32(hdrl, f.frames);
    put32(hdrl, 0);
    put32(hdrl, 1);
    put32(hdrl, f.frame_bytes);
    put32(hdrl, static_cast<uint32_t>(f.width));
    put32(hdrl, static_cast<uint32_t>(f.height));
    for (int i = 0; i < 4; ++i) put32(hdrl, 0);
    put_fourcc(hdrl, "LIST");
    // A LIST size counts its four-byte type word as well as the contents, hence the 4 here and for
    // hdrl and movi below.
    put32(hdrl, static_cast<uint32_t>(strl.size() + 4));
    put_fourcc(hdrl, "strl");
    hdrl.insert(hdrl.end(), strl.begin(), strl.end());

    std::vector<uint8_t> out;
    // Eight bytes of chunk header and sixteen for each frame, matching what finish writes: ten
    // frames take 168 bytes.
    const uint32_t index_bytes = 8 + 16 * f.frames;
    const uint32_t head_bytes = static_cast<uint32_t>(12 + 12 + hdrl.size() + 12);
    put_fourcc(out, "RIFF");
    // The RIFF size leaves out its own tag and size field, the first 8 bytes. It already includes
    // the index, so it describes the file as finish would leave it now.
    put32(out, static_cast<uint32_t>(head_bytes - 8 + f.movi_bytes + index_bytes));
    put_fourcc(out, "AVI ");
    put_fourcc(out, "LIST");
    put32(out, static_cast<uint32_t>(hdrl.size() + 4));
    put_fourcc(out, "hdrl");
    out.insert(out.end(), hdrl.begin(), hdrl.end());
    put_fourcc(out, "LIST");
    put32(out, static_cast<uint32_t>(4 + f.movi_bytes));
    put_fourcc(out, "movi");
    return out;
}

// The index after the frames and the headers with the final counts.
bool finish(avi_file_object& f) {
    // The test is on the format, so a stream with a format but no frames still gets headers and an
    // index without entries.
    if (f.format.empty()) return true;  // no frame: an empty file, as made
    std::vector<uint8_t> idx;
    put_fourcc(idx, "idx1");
    put32(idx, 16 * f.frames);
    for (const auto& e : f.index) {
        put_fourcc(idx, "00db");
        put32(idx, AVIIF_KEYFRAME);
        put32(idx, e.offset);
        put32(idx, e.size);
    }
    // The index starts right after the last complete chunk. The headers are the same length as the
    // first time, since only counts in them change, so rewriting them at offset 0 does not touch
    // the frames.
    return write_at(f.fd, f.movi_start + 4 + f.movi_bytes, idx) && write_at(f.fd, 0, headers(f));
}

HRESULT bad_handle(const char* name) {
    log_line(log_level::error, name, "no such file or stream");
    return AVIERR_BADHANDLE;
}

}  // namespace

DWORD VideoForWindowsVersion() { return 0x010A0000; }
void AVIFileInit() {}
void AVIFileExit() {}

HRESULT AVIFileOpen(PAVIFILE* out, const char* path, UINT mode, void*) {
    static const char name[] = "port::AVIFileOpen";
    if (!out || !path) return AVIERR_BADPARAM;
    *out = nullptr;
    // The mode must match exactly; a further flag, such as a sharing mode, is refused too.
    if (mode != (OF_WRITE | OF_CREATE)) {
        log_line(log_level::error, name, "only a new file for writing is offered (mode %#x)", mode);
        return AVIERR_BADPARAM;
    }
    const std::string local = port::map_path(path);
    if (local.empty()) return AVIERR_FILEOPEN;
    // An existing file of that name is emptied here. A newly made one starts with access for its
    // owner alone, before own_new_file is given the modes to apply.
    const int fd = ::open(local.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        log_line(log_level::error, name, "\"%s\" cannot be made: %s", local.c_str(), std::strerror(errno));
        return AVIERR_FILEOPEN;
    }
    // A film of a patient: the station's user's, or the site's group's.
    port::own_new_file(fd, 0640, port::site_creation_modes());
    auto* f = new avi_file_object;
    f->fd = fd;
    f->path = local;
    *out = f;
    return AVIERR_OK;
}

// Copies the caller's stream description and hands back a stream with a count of one. The flag is
// never cleared, so a file takes one stream in its life, even after that stream is released.
// Refusing a zero rate or scale here keeps the frame time in the headers meaningful.
HRESULT AVIFileCreateStream(PAVIFILE file, PAVISTREAM* out, const AVISTREAMINFO* info) {
    static const char name[] = "port::AVIFileCreateStream";
    if (!out || !info) return AVIERR_BADPARAM;
    *out = nullptr;
    if (!file) return bad_handle(name);
    if (file->has_stream || info->fccType != streamtypeVIDEO || info->dwScale == 0 || info->dwRate == 0) {
        log_line(log_level::error, name, "one video stream with a rate and a scale is offered");
        return AVIERR_UNSUPPORTED;
    }
    file->has_stream = true;
    file->info = *info;
    auto* s = new avi_stream_object;
    s->file = file;
    // Keeps the file object alive while the stream points to it; AVIStreamRelease gives this
    // reference back.
    ++file->references;
    *out = s;
    return AVIERR_OK;
}

// Nothing is compressed: the result is the source itself with one more reference, so the caller
// must release both handles. Null options or a zero handler are taken as full frames.
HRESULT AVIMakeCompressedStream(PAVISTREAM* out, PAVISTREAM source, const AVICOMPRESSOPTIONS* options, void*) {
    static const char name[] = "port::AVIMakeCompressedStream";
    if (!out) return AVIERR_BADPARAM;
    *out = nullptr;
    if (!source) return bad_handle(name);
    if (options && options->fccHandler != 0 && options->fccHandler != comptypeDIB) {
        log_line(log_level::error, name, "only full frames are offered");
        return AVIERR_UNSUPPORTED;
    }
    ++source->references;
    *out = source;
    return AVIERR_OK;
}

// Succeeds once for each file, because the header length and the frame size both follow from the
// format and frames are placed by them. A second call gets AVIERR_BADPARAM.
HRESULT AVIStreamSetFormat(PAVISTREAM stream, LONG, const void* format, LONG size) {
    static const char name[] = "port::AVIStreamSetFormat";
    if (!stream) return bad_handle(name);
    avi_file_object& f = *stream->file;
    if (!format || size < static_cast<LONG>(sizeof(BITMAPINFOHEADER)) || !f.format.empty()) return AVIERR_BADPARAM;
    BITMAPINFOHEADER h;
    std::memcpy(&h, format, sizeof h);
    // Only formats of up to 8 bits have a colour table here, and a used count of zero means the
    // full one: 1 << 8 = 256 entries, so 40 + 256 * 4 = 1064 bytes must be supplied. For 24 and 32
    // bits the count is ignored and just the header is kept.
    const int64_t colours = h.biBitCount <= 8 ? (h.biClrUsed ? h.biClrUsed : (int64_t{1} << h.biBitCount)) : 0;
    if (h.biSize != sizeof h || h.biCompression != BI_RGB || h.biPlanes != 1 || h.biWidth <= 0 || h.biHeight <= 0 ||
        h.biWidth > 32768 || h.biHeight > 32768 ||
        (h.biBitCount != 8 && h.biBitCount != 24 && h.biBitCount != 32) || colours > 256 ||
        size < static_cast<LONG>(sizeof h + colours * 4)) {
        log_line(log_level::error, name, "an uncompressed bottom-up 8, 24 or 32-bit format is needed");
        return AVIERR_BADFORMAT;
    }
    f.format.assign(static_cast<const uint8_t*>(format),
                    static_cast<const uint8_t*>(format) + sizeof h + colours * 4);
    f.width = h.biWidth;
    f.height = h.biHeight;
    // Rows are padded to whole 32-bit words. A 24-bit row 5 pixels wide has 120 bits, (120 + 31) /
    // 32 = 4 words or 16 bytes, so a height of 3 gives 48 bytes.
    f.frame_bytes = static_cast<uint32_t>((int64_t{h.biBitCount} * h.biWidth + 31) / 32 * 4 * h.biHeight);
    // The headers' room, the frames go after it.
    const std::vector<uint8_t> head = headers(f);
    if (!write_at(f.fd, 0, head)) {
        log_line(log_level::error, name, "\"%s\": %s", f.path.c_str(), std::strerror(errno));
        f.failed = true;
        return AVIERR_FILEWRITE;
    }
    // The headers end with the "movi" word, so it starts 4 bytes before their end and the first
    // frame chunk comes directly after it.
    f.movi_start = static_cast<int64_t>(head.size()) - 4;
    return AVIERR_OK;
}

// Appends exactly one whole frame. start must equal the number of frames already written, so gaps,
// repeats and rewrites are refused. Both output counts are zeroed first and stay zero on failure.
HRESULT AVIStreamWrite(PAVISTREAM stream, LONG start, LONG samples, const void* buffer, LONG bytes, DWORD,
                       LONG* samples_written, LONG* bytes_written) {
    static const char name[] = "port::AVIStreamWrite";
    if (samples_written) *samples_written = 0;
    if (bytes_written) *bytes_written = 0;
    if (!stream) return bad_handle(name);
    avi_file_object& f = *stream->file;
    if (f.format.empty() || f.failed) return AVIERR_BADFORMAT;
    if (samples != 1 || !buffer || start != static_cast<LONG>(f.frames)) return AVIERR_BADPARAM;
    if (bytes != static_cast<LONG>(f.frame_bytes)) {
        log_line(log_level::error, name, "a frame of %d bytes where the format has %u", bytes, f.frame_bytes);
        return AVIERR_BADSIZE;
    }
    const int64_t chunk = 8 + static_cast<int64_t>(bytes) + (bytes & 1);
    // Checked before anything is written, so a frame over the limit leaves the file as it was and
    // does not set failed; the film so far can still be finished.
    if (f.movi_bytes + chunk > avi_max_movie_bytes) {
        log_line(log_level::error, name, "\"%s\" would pass 1 GiB of frames", f.path.c_str());
        return AVIERR_FILEWRITE;
    }
    std::vector<uint8_t> head;
    put_fourcc(head, "00db");
    put32(head, static_cast<uint32_t>(bytes));
    const int64_t at = f.movi_start + 4 + f.movi_bytes;
    static const uint8_t pad = 0;
    if (!write_at(f.fd, at, head) || !write_all(f.fd, buffer, static_cast<size_t>(bytes)) ||
        ((bytes & 1) && !write_all(f.fd, &pad, 1))) {
        log_line(log_level::error, name, "\"%s\": %s", f.path.c_str(), std::strerror(errno));
        f.failed = true;
        return AVIERR_FILEWRITE;
    }
    // The books move on only after the whole chunk is written, so a partial frame is never counted
    // or indexed. With 48-byte frames a chunk takes 56 bytes, and the first two offsets are 4 and
    // 60.
    f.index.push_back({static_cast<uint32_t>(4 + f.movi_bytes), static_cast<uint32_t>(bytes)});
    f.movi_bytes += chunk;
    ++f.frames;
    if (samples_written) *samples_written = 1;
    if (bytes_written) *bytes_written = bytes;
    return AVIERR_OK;
}

// Returns the references left. The last release finishes and closes the file; a failure there is
// only logged, as the return value is 0 either way.
ULONG AVIFileRelease(PAVIFILE file) {
    static const char name[] = "port::AVIFileRelease";
    if (!file) return 0;
    if (--file->references) return file->references;
    if (!finish(*file)) log_line(log_level::error, name, "\"%s\": %s", file->path.c_str(), std::strerror(errno));
    ::close(file->fd);
    // A film without a frame leaves no file.
    if (file->format.empty()) ::unlink(file->path.c_str());
    delete file;
    return 0;
}

// The last release also drops the stream's reference on its file, which finishes the film if the
// caller has already released the file handle.
ULONG AVIStreamRelease(PAVISTREAM stream) {
    if (!stream) return 0;
    if (--stream->references) return stream->references;
    AVIFileRelease(stream->file);
    delete stream;
    return 0;
}

// Asks once for all the streams. On Cancel the options stay untouched; on OK each non-null entry
// is reset and set to full frames, which AVIMakeCompressedStream accepts.
BOOL AVISaveOptions(HWND owner, UINT, int streams, PAVISTREAM*, AVICOMPRESSOPTIONS** options) {
    if (streams < 1 || !options) return FALSE;
    if (MessageBox(owner, "Full Frames (Uncompressed)", "Video Compression", MB_OKCANCEL) != IDOK) return FALSE;
    for (int i = 0; i < streams; ++i)
        if (options[i]) {
            *options[i] = AVICOMPRESSOPTIONS{};
            options[i]->fccType = streamtypeVIDEO;
            options[i]->fccHandler = comptypeDIB;
        }
    return TRUE;
}

// AVISaveOptions allocates nothing inside the options, so there is nothing to free.
LONG AVISaveOptionsFree(int, AVICOMPRESSOPTIONS**) { return 0; }

}  // namespace win
}  // namespace port
