// The file dialog and the font chooser in port's own layout.
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "port/controls/common_dialogs.h"
#include "port/controls/controls_internal.h"
#include "port/controls/std_controls.h"
#include "port/core/paths.h"
#include "port/core/port_log.h"
#include "port/text/text.h"

namespace port {
namespace win {

namespace {

// Runs two modal dialogs, one for picking a file and one for picking a font, from forms assembled
// in code, and writes the choice back into the caller's record. A public call checks the record's
// size, builds the form and blocks in DialogBoxIndirectParam; the dialog procedure fills the
// controls on WM_INITDIALOG and reads them back when the user accepts. For files, the folder kept
// in the dialog's state is the base for relative names, and listing it again follows each change
// of folder or type. Failures go into a per-thread code that each public dialog call resets first,
// so a plain cancel leaves it zero.
thread_local DWORD g_last_error = 0;

// Both slashes count, so typed paths may use either; paths built here are joined with a backslash.
bool is_separator(char c) { return c == '\\' || c == '/'; }

// "X:\..." , "\..." , "/..." or "\\host\...": not relative to the folder shown.
bool is_absolute(const std::string& p) {
    // A drive letter with a colon is enough, so "C:notes" counts as absolute as well as
    // "C:\notes".
    return (p.size() >= 2 && p[1] == ':') || (!p.empty() && is_separator(p[0]));
}

// Adds a separator only if the folder lacks one: "C:\" and "a" give "C:\a", "C:\docs" and "a" give
// "C:\docs\a". An empty folder gives the name alone.
std::string join(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return is_separator(folder.back()) ? folder + name : folder + "\\" + name;
}

// The folder part of a path ("" for a bare name) and its name part.
std::string folder_of(const std::string& p) {
    size_t at = p.find_last_of("\\/");
    // A drive with no separator yields its root: "C:notes" gives "C:\".
    if (at == std::string::npos) return p.size() >= 2 && p[1] == ':' ? p.substr(0, 2) + "\\" : std::string();
    // A root keeps its separator: "C:\a" gives "C:\", while "C:\a\b" gives "C:\a". The folder of
    // "C:\" is therefore "C:\" itself, which is how list_folder recognises the top.
    return at == 0 || (at == 2 && p[1] == ':') ? p.substr(0, at + 1) : p.substr(0, at);
}
size_t name_offset(const std::string& p) {
    // The colon is searched too, so in "C:notes" the name starts at 2. A path ending in a
    // separator gives its own length, which means an empty name.
    size_t at = p.find_last_of("\\/:");
    return at == std::string::npos ? 0 : at + 1;
}

// Tests what a dialog path is on the local file system. stat follows symbolic links, so a link to
// a folder counts as a folder; a path that does not map or cannot be read is false for every kind.
bool local_kind(const std::string& station_path, mode_t kind) {
    const std::string local = map_path(station_path.c_str());
    struct stat st {};
    return !local.empty() && ::stat(local.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == kind;
}

// One entry of the type list. Its position in the filters vector equals its position in the combo
// box, and list_folder relies on that.
struct file_filter {
    std::string description;
    std::vector<std::string> patterns;
};

// Splits the caller's list of paired strings, each ended by a null, with an empty description
// ending the list. "Text\0*.txt;*.log\0\0" gives one filter, "Text", with two patterns. A null
// list gives no filters.
std::vector<file_filter> parse_filters(const char* list) {
    std::vector<file_filter> out;
    while (list && *list) {
        file_filter f;
        f.description = list;
        // The added one steps over the string's own null to the start of the next string.
        list += f.description.size() + 1;
        std::string patterns = list;
        list += patterns.size() + 1;
        size_t at = 0;
        // For "*.txt;*.log", length 11, the pieces are 0 to 5 and 6 to 11; at then becomes 12 and
        // the loop ends.
        while (at <= patterns.size()) {
            size_t end = patterns.find(';', at);
            if (end == std::string::npos) end = patterns.size();
            // Empty pieces, as from a doubled or trailing semicolon, are dropped.
            if (end > at) f.patterns.push_back(patterns.substr(at, end - at));
            at = end + 1;
        }
        out.push_back(f);
        if (!*list && patterns.empty()) break;
    }
    return out;
}

// What the dialog procedure needs between messages. It lives on the stack of run_file_dialog,
// which is sound because the dialog is modal; ofn stays the caller's.
struct file_dialog_state {
    OPENFILENAME* ofn = nullptr;
    bool save = false;
    std::string folder;
    std::vector<file_filter> filters;
};

// Rebuilds the entry list from s.folder and the type now selected. Folders carry a trailing
// backslash, and that mark is what file_proc and accept use to tell them from files.
void list_folder(HWND dlg, file_dialog_state& s) {
    SetDlgItemText(dlg, FILE_DIALOG_FOLDER, s.folder.c_str());
    SendDlgItemMessage(dlg, FILE_DIALOG_ENTRIES, LB_RESETCONTENT, 0, 0);
    const std::string local = map_path(s.folder.c_str());
    std::vector<std::string> folders, files;
    // Errors come back in ec instead of as exceptions, so a folder that cannot be opened simply
    // lists no contents.
    std::error_code ec;
    const LRESULT type = SendDlgItemMessage(dlg, FILE_DIALOG_TYPES, CB_GETCURSEL, 0, 0);
    // With no selection, or one beyond the filters, the pointer stays null and all regular files
    // are listed.
    const file_filter* filter =
        type >= 0 && static_cast<size_t>(type) < s.filters.size() ? &s.filters[static_cast<size_t>(type)] : nullptr;
    if (!local.empty())
        for (std::filesystem::directory_iterator it(local, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (it->is_directory(ec)) {
                folders.push_back(name + "\\");
            } else if (it->is_regular_file(ec)) {
                // No filter, or one without patterns, starts as a match; otherwise the loop below
                // stops at the first pattern that fits, ignoring case.
                bool match = !filter || filter->patterns.empty();
                for (size_t i = 0; filter && i < filter->patterns.size() && !match; ++i)
                    match = fnmatch(filter->patterns[i].c_str(), name.c_str(), FNM_CASEFOLD) == 0;
                if (match) files.push_back(name);
            }
        }
    std::sort(folders.begin(), folders.end());
    std::sort(files.begin(), files.end());
    // Added after sorting so that it stays first. At a root the parent equals the folder and there
    // is no way up to offer.
    if (folder_of(s.folder) != s.folder && !s.folder.empty()) folders.insert(folders.begin(), "..\\");
    for (const std::string& f : folders)
        SendDlgItemMessage(dlg, FILE_DIALOG_ENTRIES, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(f.c_str()));
    for (const std::string& f : files)
        SendDlgItemMessage(dlg, FILE_DIALOG_ENTRIES, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(f.c_str()));
}

// Changes the folder shown. The entry comes without its trailing separator, so ".." can be
// compared exactly; an absolute entry replaces the folder and a relative one is joined to it.
void enter_folder(HWND dlg, file_dialog_state& s, const std::string& entry) {
    if (entry == "..")
        s.folder = folder_of(s.folder);
    else
        s.folder = is_absolute(entry) ? entry : join(s.folder, entry);
    // The old name belonged to the previous folder; left in place, it would be taken by the next
    // OK ahead of the list's selection.
    SetDlgItemText(dlg, FILE_DIALOG_NAME, "");
    list_folder(dlg, s);
}

// The text is cut to 1023 characters, the buffer's size less the null.
std::string item_text(HWND dlg, int id) {
    char buffer[1024] = {};
    GetDlgItemText(dlg, id, buffer, sizeof buffer);
    return buffer;
}

const char* title_of(const file_dialog_state& s) {
    return s.ofn->lpstrTitle ? s.ofn->lpstrTitle : s.save ? "Save As" : "Open";
}

// OK: a folder named opens; else the path is checked, completed and given back.
void accept(HWND dlg, file_dialog_state& s) {
    std::string typed = item_text(dlg, FILE_DIALOG_NAME);
    // With nothing typed, the selected entry stands in for the name. A folder picked by a single
    // click is opened this way, as its click leaves the name field alone.
    if (typed.empty()) {
        const LRESULT sel = SendDlgItemMessage(dlg, FILE_DIALOG_ENTRIES, LB_GETCURSEL, 0, 0);
        if (sel < 0) return;
        char buffer[1024] = {};
        SendDlgItemMessage(dlg, FILE_DIALOG_ENTRIES, LB_GETTEXT, static_cast<WPARAM>(sel),
                           reinterpret_cast<LPARAM>(buffer));
        typed = buffer;
    }
    // A trailing separator asks for a folder, so it is opened instead of returned. A lone
    // separator is not stripped, since nothing would remain; it goes on to the folder test below.
    if (!typed.empty() && is_separator(typed.back()) && typed.size() > 1) {
        enter_folder(dlg, s, typed.substr(0, typed.size() - 1));
        return;
    }
    std::string path = is_absolute(typed) ? typed : join(s.folder, typed);
    // Catches folders named without a trailing separator. It comes before the default extension is
    // added, which would otherwise turn the folder's name into a file name.
    if (local_kind(path, S_IFDIR)) {
        enter_folder(dlg, s, path);
        return;
    }
    const std::string name = path.substr(name_offset(path));
    if (name.empty()) return;
    // With the default extension "txt", "report" becomes "report.txt"; a dot anywhere in the name
    // prevents this. The checks below must see the completed path, because that is the path
    // returned.
    if (name.find('.') == std::string::npos && s.ofn->lpstrDefExt && *s.ofn->lpstrDefExt)
        path += std::string(".") + s.ofn->lpstrDefExt;
    const std::string folder = folder_of(path);
    // Either flag demands an existing folder, for saving as well as for opening. After the message
    // the dialog stays up for another try.
    if ((s.ofn->Flags & (OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST)) && !folder.empty() && !local_kind(folder, S_IFDIR)) {
        MessageBox(dlg, (path + "\nPath does not exist.\nCheck the path and try again.").c_str(), title_of(s),
                   MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    // Only a regular file counts as existing, for both the open check and the overwrite question.
    const bool exists = local_kind(path, S_IFREG);
    if (!s.save && (s.ofn->Flags & OFN_FILEMUSTEXIST) && !exists) {
        MessageBox(dlg, (path + "\nFile not found.\nCheck the file name and try again.").c_str(), title_of(s),
                   MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    // The conditions are tested in order, so the question appears only for a save over an existing
    // file with the flag set. Any answer but Yes returns to the dialog.
    if (s.save && (s.ofn->Flags & OFN_OVERWRITEPROMPT) && exists &&
        MessageBox(dlg, (path + " already exists.\nDo you want to replace it?").c_str(), title_of(s),
                   MB_YESNO | MB_ICONEXCLAMATION) != IDYES)
        return;
    OPENFILENAME& o = *s.ofn;
    // The added one is the terminating null. Nothing has been written to the record yet, and the
    // error code is set before IDABORT ends the dialog so that run_file_dialog keeps it instead of
    // substituting its general one.
    if (!o.lpstrFile || path.size() + 1 > o.nMaxFile) {
        g_last_error = FNERR_BUFFERTOOSMALL;
        EndDialog(dlg, IDABORT);
        return;
    }
    std::memcpy(o.lpstrFile, path.c_str(), path.size() + 1);
    const size_t offset = name_offset(path);
    o.nFileOffset = static_cast<WORD>(offset);
    const size_t dot = path.find_last_of('.');
    // For "C:\docs\a.txt" the name offset is 8, the dot is at 9 and the extension offset is 10.
    // Without a dot, or with one only at the start of the name, the offset is the path's length,
    // where the null stands.
    o.nFileExtension = static_cast<WORD>(dot != std::string::npos && dot > offset ? dot + 1 : path.size());
    // The strict comparison leaves room for the null. A title buffer that is too small is left
    // untouched, and the call still succeeds.
    if (o.lpstrFileTitle && o.nMaxFileTitle > path.size() - offset) {
        std::memcpy(o.lpstrFileTitle, path.c_str() + offset, path.size() - offset + 1);
    }
    const LRESULT type = SendDlgItemMessage(dlg, FILE_DIALOG_TYPES, CB_GETCURSEL, 0, 0);
    // The record counts filters from 1 and the combo box from 0; zero reports that no type was
    // selected.
    o.nFilterIndex = type >= 0 ? static_cast<DWORD>(type + 1) : 0;
    EndDialog(dlg, IDOK);
}

// Dialog procedure of the file dialog. The state arrives as the parameter of WM_INITDIALOG and is
// kept in DWLP_USER; until then s is null, which is why WM_COMMAND checks it.
INT_PTR file_proc(HWND dlg, UINT m, WPARAM w, LPARAM l) {
    auto* s = reinterpret_cast<file_dialog_state*>(GetWindowLongPtr(dlg, DWLP_USER));
    switch (m) {
    case WM_INITDIALOG: {
        s = reinterpret_cast<file_dialog_state*>(l);
        SetWindowLongPtr(dlg, DWLP_USER, l);
        for (const file_filter& f : s->filters)
            SendDlgItemMessage(dlg, FILE_DIALOG_TYPES, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(f.description.c_str()));
        // Filter 3 selects index 2. Zero, or a number past the end, falls back to the first
        // filter.
        DWORD index = s->ofn->nFilterIndex ? s->ofn->nFilterIndex - 1 : 0;
        if (index >= s->filters.size()) index = 0;
        // The type must be selected before list_folder runs, since the listing reads its filter
        // from the combo box.
        SendDlgItemMessage(dlg, FILE_DIALOG_TYPES, CB_SETCURSEL, index, 0);
        const std::string initial = s->ofn->lpstrFile ? s->ofn->lpstrFile : "";
        // The starting folder is the caller's initial folder if given, else the folder part of the
        // preset path, else the drive root.
        if (s->ofn->lpstrInitialDir && *s->ofn->lpstrInitialDir)
            s->folder = s->ofn->lpstrInitialDir;
        else if (!folder_of(initial).empty())
            s->folder = folder_of(initial);
        else
            s->folder = "C:\\";
        // Only the name part is shown; the folder part of a preset path is dropped even when
        // lpstrInitialDir took precedence.
        SetDlgItemText(dlg, FILE_DIALOG_NAME, initial.substr(name_offset(initial)).c_str());
        list_folder(dlg, *s);
        return TRUE;
    }
    case WM_COMMAND: {
        if (!s) return FALSE;
        const int id = LOWORD(w), code = HIWORD(w);
        if (id == IDOK) {
            accept(dlg, *s);
        } else if (id == IDCANCEL) {
            EndDialog(dlg, IDCANCEL);
        } else if (id == FILE_DIALOG_TYPES && code == CBN_SELCHANGE) {
            list_folder(dlg, *s);
        } else if (id == FILE_DIALOG_ENTRIES && (code == LBN_SELCHANGE || code == LBN_DBLCLK)) {
            const LRESULT sel = SendDlgItemMessage(dlg, FILE_DIALOG_ENTRIES, LB_GETCURSEL, 0, 0);
            if (sel < 0) return TRUE;
            char buffer[1024] = {};
            SendDlgItemMessage(dlg, FILE_DIALOG_ENTRIES, LB_GETTEXT, static_cast<WPARAM>(sel),
                               reinterpret_cast<LPARAM>(buffer));
            const std::string entry = buffer;
            const bool folder = !entry.empty() && entry.back() == '\\';
            // A single click on a folder changes nothing but the selection; a double click opens
            // it, with the backslash removed as enter_folder expects.
            if (folder && code == LBN_DBLCLK)
                enter_folder(dlg, *s, entry.substr(0, entry.size() - 1));
            else if (!folder)
                SetDlgItemText(dlg, FILE_DIALOG_NAME, entry.c_str());
            // The name field was filled just above, so accept reads the double-clicked file from
            // it, as if it had been typed.
            if (!folder && code == LBN_DBLCLK) accept(dlg, *s);
        }
        return TRUE;
    }
    default:
        return FALSE;
    }
}

// Shared by both dialogs. Every control becomes a visible child, so callers pass only the styles
// peculiar to it.
res::dialog_control control(int id, const char* cls, const char* text, int x, int y, int w, int h, DWORD style) {
    res::dialog_control c;
    c.id = id;
    c.class_name = cls;
    c.text = text;
    c.x = x;
    c.y = y;
    c.w = w;
    c.h = h;
    c.style = WS_CHILD | WS_VISIBLE | style;
    return c;
}

res::dialog_form base_form(int id, int w, int h, const char* caption) {
    res::dialog_form f;
    f.id = id;
    f.w = w;
    f.h = h;
    f.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    f.font_face = "MS Sans Serif";
    f.font_size = 8;
    f.caption = caption;
    return f;
}

// Common body of the open and save calls. TRUE means the record was filled in; on FALSE,
// CommDlgExtendedError tells a cancel (zero) from a failure.
BOOL run_file_dialog(OPENFILENAME* ofn, bool save) {
    static const char name[] = "port::file_dialog";
    g_last_error = 0;
    // The size is checked before any other field is read, because a record of another size may
    // have another layout.
    if (!ofn || ofn->lStructSize != sizeof(OPENFILENAME)) {
        g_last_error = CDERR_STRUCTSIZE;
        log_line(log_level::error, name, "no dialog record, or one of another size");
        return FALSE;
    }
    file_dialog_state s;
    s.ofn = ofn;
    s.save = save;
    s.filters = parse_filters(ofn->lpstrFilter);
    res::dialog_form f = base_form(FILE_DIALOG_TEMPLATE, 260, 152, s.save ? "Save As" : "Open");
    if (ofn->lpstrTitle) f.caption = ofn->lpstrTitle;
    f.controls.push_back(control(-1, "static", "Look in:", 7, 8, 40, 9, 0));
    f.controls.push_back(control(FILE_DIALOG_FOLDER, "static", "", 50, 8, 203, 9, SS_NOPREFIX));
    f.controls.push_back(control(FILE_DIALOG_ENTRIES, "listbox", "", 7, 20, 246, 90,
                                 LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP | LBS_NOINTEGRALHEIGHT));
    f.controls.push_back(control(-1, "static", "File &name:", 7, 116, 50, 9, 0));
    f.controls.push_back(control(FILE_DIALOG_NAME, "edit", "", 60, 114, 138, 12,
                                 ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | WS_GROUP));
    f.controls.push_back(control(-1, "static", "Files of &type:", 7, 134, 50, 9, 0));
    // For a drop-down combo box the height of 60 includes the opened list, not just the closed
    // field.
    f.controls.push_back(control(FILE_DIALOG_TYPES, "combobox", "", 60, 132, 138, 60,
                                 CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP));
    f.controls.push_back(control(IDOK, "button", save ? "&Save" : "&Open", 205, 113, 48, 14,
                                 BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP));
    f.controls.push_back(control(IDCANCEL, "button", "Cancel", 205, 131, 48, 14, BS_PUSHBUTTON | WS_TABSTOP));
    const INT_PTR r = DialogBoxIndirectParam(ofn->hInstance, f, ofn->hwndOwner, file_proc,
                                             reinterpret_cast<LPARAM>(&s));
    if (r == IDOK) return TRUE;
    // A result other than OK or Cancel is a failure. A code already set, such as the one for a
    // short buffer, is kept.
    if (r != IDCANCEL && g_last_error == 0) g_last_error = CDERR_INITIALIZATION;
    if (g_last_error) log_line(log_level::error, name, "the file dialog failed (%lu)", static_cast<unsigned long>(g_last_error));
    return FALSE;
}

// --- the font chooser ---

const int k_sizes[] = {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72};

// Vertical pixels per inch of the screen, with 96 when no device context or no usable value is
// available; font_proc divides by it, so it must not be zero.
int screen_dpi() {
    HDC dc = GetDC(HWND());
    int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 0;
    if (dc) ReleaseDC(HWND(), dc);
    return dpi > 0 ? dpi : 96;
}

// Dialog procedure of the font chooser. The caller's record itself is the dialog's parameter and
// is written only on acceptance, so a cancel leaves it as it was.
INT_PTR font_proc(HWND dlg, UINT m, WPARAM w, LPARAM l) {
    auto* cf = reinterpret_cast<CHOOSEFONT*>(GetWindowLongPtr(dlg, DWLP_USER));
    switch (m) {
    case WM_INITDIALOG: {
        cf = reinterpret_cast<CHOOSEFONT*>(l);
        SetWindowLongPtr(dlg, DWLP_USER, l);
        for (const std::string& face : text::face_names())
            SendDlgItemMessage(dlg, FONT_DIALOG_FACES, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(face.c_str()));
        for (int size : k_sizes)
            SendDlgItemMessage(dlg, FONT_DIALOG_SIZES, LB_ADDSTRING, 0,
                               reinterpret_cast<LPARAM>(std::to_string(size).c_str()));
        std::string face = "Arial";
        int points = 10;
        if ((cf->Flags & CF_INITTOLOGFONTSTRUCT) && cf->lpLogFont) {
            if (cf->lpLogFont->lfFaceName[0]) face = cf->lpLogFont->lfFaceName;
            const LONG h = cf->lpLogFont->lfHeight;
            // The sign of the height is ignored. At 96 dots per inch a height of -16 gives 16 * 72
            // / 96 = 12 points.
            if (h != 0) points = static_cast<int>((h < 0 ? -h : h) * 72 / screen_dpi());
        }
        LRESULT at = SendDlgItemMessage(dlg, FONT_DIALOG_FACES, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                        reinterpret_cast<LPARAM>(face.c_str()));
        // An unknown face falls back to the first in the list.
        SendDlgItemMessage(dlg, FONT_DIALOG_FACES, LB_SETCURSEL, at >= 0 ? static_cast<WPARAM>(at) : 0, 0);
        at = SendDlgItemMessage(dlg, FONT_DIALOG_SIZES, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                reinterpret_cast<LPARAM>(std::to_string(points).c_str()));
        // Index 2 is 10 points in k_sizes, used when the size is not among those offered;
        // reordering that table would change this default.
        SendDlgItemMessage(dlg, FONT_DIALOG_SIZES, LB_SETCURSEL, at >= 0 ? static_cast<WPARAM>(at) : 2, 0);
        return TRUE;
    }
    case WM_COMMAND: {
        if (!cf) return FALSE;
        const int id = LOWORD(w), code = HIWORD(w);
        if (id == IDCANCEL) {
            EndDialog(dlg, IDCANCEL);
        } else if (id == IDOK || (code == LBN_DBLCLK && (id == FONT_DIALOG_FACES || id == FONT_DIALOG_SIZES))) {
            const LRESULT face_at = SendDlgItemMessage(dlg, FONT_DIALOG_FACES, LB_GETCURSEL, 0, 0);
            const LRESULT size_at = SendDlgItemMessage(dlg, FONT_DIALOG_SIZES, LB_GETCURSEL, 0, 0);
            // Both lists need a selection; otherwise the dialog stays open.
            if (face_at < 0 || size_at < 0) return TRUE;
            char face[256] = {}, size[32] = {};
            SendDlgItemMessage(dlg, FONT_DIALOG_FACES, LB_GETTEXT, static_cast<WPARAM>(face_at),
                               reinterpret_cast<LPARAM>(face));
            SendDlgItemMessage(dlg, FONT_DIALOG_SIZES, LB_GETTEXT, static_cast<WPARAM>(size_at),
                               reinterpret_cast<LPARAM>(size));
            const int points = std::atoi(size);
            // Tenths of a point: a choice of 12 is stored as 120. It is set even when the caller
            // gave no LOGFONT.
            cf->iPointSize = points * 10;
            if (cf->lpLogFont) {
                LOGFONT& lf = *cf->lpLogFont;
                // Clears whatever the caller had there, so attributes such as italic or underline
                // do not survive a choice.
                lf = LOGFONT{};
                lf.lfHeight = point_font_height(points * 10, screen_dpi());
                lf.lfWeight = FW_NORMAL;
                lf.lfCharSet = DEFAULT_CHARSET;
                // A longer name is cut; lf was zeroed, so it stays terminated.
                std::memcpy(lf.lfFaceName, face, std::min<size_t>(std::strlen(face), LF_FACESIZE - 1));
            }
            EndDialog(dlg, IDOK);
        }
        return TRUE;
    }
    default:
        return FALSE;
    }
}

}  // namespace

BOOL GetOpenFileName(OPENFILENAME* ofn) { return run_file_dialog(ofn, false); }
BOOL GetSaveFileName(OPENFILENAME* ofn) { return run_file_dialog(ofn, true); }

// Runs the font chooser with the same result convention as the file dialogs. No state object is
// needed, as font_proc works directly on cf.
BOOL ChooseFont(CHOOSEFONT* cf) {
    static const char name[] = "port::ChooseFont";
    g_last_error = 0;
    if (!cf || cf->lStructSize != sizeof(CHOOSEFONT)) {
        g_last_error = CDERR_STRUCTSIZE;
        log_line(log_level::error, name, "no font record, or one of another size");
        return FALSE;
    }
    res::dialog_form f = base_form(FONT_DIALOG_TEMPLATE, 200, 130, "Font");
    f.controls.push_back(control(-1, "static", "&Font:", 7, 7, 100, 9, 0));
    f.controls.push_back(control(FONT_DIALOG_FACES, "listbox", "", 7, 18, 120, 100,
                                 LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP | LBS_NOINTEGRALHEIGHT));
    f.controls.push_back(control(-1, "static", "&Size:", 134, 7, 40, 9, 0));
    f.controls.push_back(control(FONT_DIALOG_SIZES, "listbox", "", 134, 18, 30, 100,
                                 LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP | LBS_NOINTEGRALHEIGHT));
    f.controls.push_back(control(IDOK, "button", "OK", 168, 18, 28, 14, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP));
    f.controls.push_back(control(IDCANCEL, "button", "Cancel", 168, 36, 28, 14, BS_PUSHBUTTON | WS_TABSTOP));
    const INT_PTR r = DialogBoxIndirectParam(HINSTANCE(), f, cf->hwndOwner, font_proc, reinterpret_cast<LPARAM>(cf));
    if (r == IDOK) return TRUE;
    if (r != IDCANCEL) {
        g_last_error = CDERR_INITIALIZATION;
        log_line(log_level::error, name, "the font chooser failed");
    }
    return FALSE;
}

// The code of the latest dialog call on this thread; zero after a success or a cancel.
DWORD CommDlgExtendedError() { return g_last_error; }

}  // namespace win
}  // namespace port
