// Dialog templates in port/'s text form, one template per text:
//
//   dialog <id> <w> <h> [style=<words>] [exstyle=<words>] [font="<face>",<size>] [caption="<text>"]
//   control <id> <class> "<text>"|{<clsid>} <x> <y> <w> <h> [style=<words>] [exstyle=<words>]
//
// Sizes are dialog units; texts UTF-8 with \" and \\ escapes. Style words
// (comma-separated, or numbers) take the platform's bits for the dialog or
// the control's class. Control ids are unique within a dialog except -1
// (IDC_STATIC), which any number of controls share.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "port/core/win_types.h"

namespace port {
namespace res {

struct dialog_control {
    int id = 0;
    std::string class_name;  // as written ("static", "button", "SysListView32", "activex")
    std::string text;
    std::string clsid;       // "{...}" for an ActiveX control, else empty
    int x = 0, y = 0, w = 0, h = 0;
    win::DWORD style = 0;
    win::DWORD exstyle = 0;
};

struct dialog_form {
    int id = 0;
    int w = 0, h = 0;
    win::DWORD style = 0;
    win::DWORD exstyle = 0;
    std::string font_face;
    int font_size = 0;
    std::string caption;
    std::vector<dialog_control> controls;
};

constexpr int IDC_STATIC = -1;

// Parses one template; false with the 1-based line and what is wrong.
bool dialog_parse(std::string_view text, dialog_form* out, int* line, std::string* why);

}  // namespace res
}  // namespace port
