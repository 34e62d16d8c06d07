// Windows paths of the station ("C:\zelto\logs\zelto.log") live under one
// configurable root folder here.
#pragma once
#include <string>

namespace port {

// The root folder: $RQ7410_ROOT, else $HOME/.rq7410, else /tmp/rq7410.
std::string root_folder();
// Overrides the root folder (tests); an empty text restores the default.
void set_root_folder(const std::string& root);

// Maps a path as the station's code writes it onto this machine:
//  - a drive path "X:\a\b" or "X:/a/b" becomes <root>/x/a/b;
//  - a rooted path without drive "\a\b" is on drive C: <root>/c/a/b;
//  - a share "\\host\a\b" becomes <root>/unc/host/a/b, and the empty
//    text (which names no file) when the host is not made of letters,
//    digits, "." and "-", or a folder is empty, "." or "..";
//  - any other path has its backslashes turned into slashes and is kept
//    as it is otherwise (relative paths stay relative).
std::string map_path(const char* path);

}  // namespace port
