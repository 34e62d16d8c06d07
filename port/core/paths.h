// Windows paths of the station ("C:\zelto\logs\zelto.log") live under one
// configurable root folder here.
#pragma once
#include <string>

namespace port {

// The root folder: $RQ7410_ROOT, else $HOME/.rq7410, else (with a line) a
// folder of this process's own, made private under $TMPDIR or /tmp: never
// one of a fixed name that another account could have made first.
std::string root_folder();
// Overrides the root folder (tests); an empty text restores the default
// (and forgets a folder made for the process).
void set_root_folder(const std::string& root);

// Maps a path as the station's code writes it onto this machine:
//  - a drive path "X:\a\b" or "X:/a/b" becomes <root>/x/a/b;
//  - a rooted path without drive "\a\b" is on drive C: <root>/c/a/b;
//  - a share "\\host\a\b" becomes <root>/unc/host/a/b, and the empty
//    text (which names no file) when the host is not made of letters,
//    digits, "." and "-", or a folder is empty, "." or "..";
//  - any other path has its backslashes turned into slashes and is kept
//    as it is otherwise (relative paths stay relative).
// A path mapped under the root folder, or written under it, must stay under
// it once its links are resolved (see resolves_under_root): the empty text,
// with a line, when it would not.
std::string map_path(const char* path);

// Whether a local path under the root folder stays under it once links are
// resolved: its folders "." and ".." are refused, the part that exists is
// resolved and must lie under the resolved root, and a link that leads
// nowhere is refused (a file made through it would land anywhere). A path
// that is not under the root folder by its text is not.
bool resolves_under_root(const std::string& local);

}  // namespace port
