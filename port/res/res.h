// Resources of a module: pictures, string tables, dialog templates,
// accelerator tables and the version block, from the bundle each module
// carries (generated at build time from resources/<module>/ by
// scripts/make-bundle.py and registered by the module's start-up code).
//
// A module without a bundle gives null (0) from every loader with last error
// 1813, a missing id 1814, a corrupt picture 13 (with one log line; other ids
// still load). Texts are UTF-8.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "port/gdi/gdi.h"
#include "port/gdi/icon.h"
#include "port/res/dialog.h"

namespace port {
namespace win {

// A resource asked for by number (MAKEINTRESOURCE) or by name; names match
// without regard to case.
class resource_name {
public:
    constexpr resource_name(int id) : id_(static_cast<uint32_t>(id) & 0xFFFFu) {}
    constexpr resource_name(const char* name) : name_(name) {}
    constexpr bool is_id() const { return name_ == nullptr; }
    constexpr uint32_t id() const { return id_; }
    constexpr const char* name() const { return name_; }

private:
    uint32_t id_ = 0;
    const char* name_ = nullptr;
};
constexpr resource_name MAKEINTRESOURCE(int id) { return resource_name(id); }

enum : UINT { IMAGE_BITMAP = 0, IMAGE_ICON = 1, IMAGE_CURSOR = 2 };
enum : UINT { LR_DEFAULTCOLOR = 0x0, LR_SHARED = 0x8000 };

// What LoadImage gives: turned into the handle of the kind asked for with a
// cast, as on the platform.
class image_handle {
public:
    constexpr image_handle() = default;
    constexpr image_handle(std::nullptr_t) {}
    constexpr explicit image_handle(uint32_t id) : id_(id) {}
    constexpr explicit operator HBITMAP() const { return HBITMAP(id_); }
    constexpr explicit operator HICON() const { return HICON(id_); }
    constexpr uint32_t id() const { return id_; }
    constexpr explicit operator bool() const { return id_ != 0; }
    friend constexpr bool operator==(image_handle a, std::nullptr_t) { return a.id_ == 0; }
    friend constexpr bool operator!=(image_handle a, std::nullptr_t) { return a.id_ != 0; }

private:
    uint32_t id_ = 0;
};

// Size 0 is the stored size; another size scales the nearest stored picture.
// LR_SHARED images are cached per (module, name, kind, w, h), are never
// destroyed by the caller and go with their module. A null module gives
// port/'s own pictures (the system icons and cursors, the arrow bitmaps).
image_handle LoadImage(HMODULE module, resource_name name, UINT type, int w, int h, UINT flags);
// A new bitmap in the screen's format; the caller deletes it.
HBITMAP LoadBitmap(HMODULE module, resource_name name);
// Shared, at the stored size; a null module gives the system icons and cursors.
HICON LoadIcon(HMODULE module, resource_name name);
HCURSOR LoadCursor(HMODULE module, resource_name name);

// The system cursors (port/'s own 32 x 32 pictures) and arrow bitmaps.
enum : int {
    IDC_ARROW = 32512,
    IDC_WAIT = 32514,
    IDC_CROSS = 32515,
    IDC_SIZEWE = 32644,
    IDC_SIZENS = 32645,
    IDC_SIZEALL = 32646,
    IDC_NO = 32648,
    IDC_HAND = 32649,
    IDC_HELP = 32651,
};
enum : int { OBM_DNARROWD = 32742, OBM_UPARROWD = 32743 };
// The system icons (port/'s own 32 x 32 pictures), for message boxes.
enum : int {
    IDI_APPLICATION = 32512,
    IDI_HAND = 32513,
    IDI_QUESTION = 32514,
    IDI_EXCLAMATION = 32515,
    IDI_ASTERISK = 32516,
};

struct COLORMAP {
    COLORREF from;
    COLORREF to;
};
// A new bitmap in the screen's format with each pixel of exactly a from
// colour replaced by its to colour; the caller deletes it.
HBITMAP CreateMappedBitmap(HMODULE module, int id, UINT flags, const COLORMAP* maps, int count);

// Copies the text into buffer: at most max - 1 bytes, never cut inside a
// character, then a terminator; returns the bytes copied. A missing id gives
// 0 and leaves the buffer untouched. A null module is the program.
int LoadString(HMODULE module, UINT id, char* buffer, int max);

struct ACCEL {
    BYTE fVirt;
    WORD key;
    WORD cmd;
};
enum : BYTE { FVIRTKEY = 0x01, FNOINVERT = 0x02, FSHIFT = 0x04, FCONTROL = 0x08, FALT = 0x10 };
struct accel_handle_tag;
using HACCEL = win_handle<accel_handle_tag>;
// Shared with the module: it goes when the module unloads.
HACCEL LoadAccelerators(HMODULE module, resource_name name);
// The entries (out null: their count); 0 with 6 for a stale handle.
int CopyAcceleratorTable(HACCEL table, ACCEL* out, int count);
// A table of the caller's own; null (87, logged) for no entries.
HACCEL CreateAcceleratorTable(const ACCEL* entries, int count);
// Frees a table CreateAcceleratorTable made; a loaded one goes with its
// module and stays (FALSE, logged), a stale one gives FALSE with 1403.
BOOL DestroyAcceleratorTable(HACCEL table);

}  // namespace win

namespace res {

// The whole text of a string; nothing for a missing id.
std::optional<std::string> string(win::HMODULE module, win::UINT id);
// The template parsed on first use; null (logged with module, id and line,
// last error 13) when it is malformed.
std::shared_ptr<const dialog_form> dialog_template(win::HMODULE module, win::UINT id);
// A value of the version block ("FileVersion").
std::optional<std::string> version_value(win::HMODULE module, const char* key);

// Called by the code the bundle generator writes, from the module's start-up
// and end code. A bundle of another format version is refused (logged): its
// module has no resources.
bool register_bundle(const unsigned char* data, std::size_t size, const char* module);
void unregister_bundle(const unsigned char* data);
// The same for a module named by handle (test modules and fuzzing).
bool register_bundle_for(win::HMODULE module, const unsigned char* data, std::size_t size, const char* module_name);

// The ids of the templates and strings a module's bundle holds (tests go
// over every template of every bundle).
std::vector<win::UINT> dialog_ids(win::HMODULE module);

}  // namespace res
}  // namespace port

// The class library's module state needs no switching: every loader names
// its module.
#define AFX_MANAGE_STATE(state)
