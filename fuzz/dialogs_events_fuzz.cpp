// Bytes as a run of one of the two dialogs of the hanging-protocol page:
// events with arbitrary typed arguments (wrong counts and types among them)
// fired by the series description control at its dialog's sink table, or
// user names and search texts through the user selection dialog, with list
// choices and an OK or Cancel at the end. Every event must answer a code;
// the search must leave a selection that begins with the text (or none) in
// sight of the page, and the chosen user must follow OK and Cancel.
#include "fuzz/fuzz_quiet.h"
#include "fuzz/fuzz_variants.h"

#include <strings.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "port/com/site.h"
#include "port/components/components.h"
#include "port/components/recording.h"
#include "port/controls/controls.h"
#include "tools/dialogs/select_user_dialog.h"
#include "tools/dialogs/series_description_dialog.h"

namespace {

using namespace port::win;
using port::com::variant;

using reader = rq_fuzz_reader;
using places = rq_fuzz_places;

variant argument(reader& in, places& p) {
    switch (in.byte() % 11) {
    case 0: return variant();
    case 1: return variant::i2(static_cast<int16_t>(in.word()));
    case 2: return variant::i4(static_cast<LONG>(in.word()));
    case 3: return variant::r4(static_cast<float>(static_cast<int32_t>(in.word())) / 3.0f);
    case 4: return variant::boolean(in.byte() & 1);
    case 5: return variant::text(in.text(24));
    case 6: return variant::object(nullptr);
    case 7: p.number = static_cast<LONG>(in.word()); return variant::ref_i4(&p.number);
    case 8: p.flag = static_cast<VARIANT_BOOL>(in.byte() & 1 ? -1 : 0); return variant::ref_bool(&p.flag);
    case 9:
        SysFreeString(p.text);
        p.text = port::com::bstr_of(in.text(24));
        return variant::ref_bstr(&p.text);
    default: return variant::ref_variant(in.byte() & 1 ? &p.any : nullptr);
    }
}

bool start() {
    rq_fuzz_quiet_log();
    port::register_control_classes();
    port::components::register_components();
    return true;
}

void run_series_description(reader& in) {
    series_description_dialog_class_nt dlg;
    if (!dlg.Create(series_description_dialog_class_nt::IDD)) std::abort();
    port::com::ref<port::com::dispatch> control = port::com::control_dispatch(GetDlgItem(dlg.m_hWnd, 1027));
    port::components::recording_component* rec = port::components::recording_of(control.get());
    if (!rec) std::abort();
    places p;
    for (int events = 0; in.more() && events < 16; ++events) {
        uint8_t pick = in.byte();
        DISPID id = pick < 160 ? 1 : pick < 230 ? pick % 4 : static_cast<DISPID>(in.word());
        size_t count = in.byte() % 4;
        std::vector<variant> args;
        for (size_t i = 0; i < count; ++i) args.push_back(argument(in, p));
        HRESULT hr = rec->fire(id, args.data(), args.size());
        // Only event 1 without arguments fits: it ends (hides) the dialog.
        bool fits = id == 1 && count == 0;
        if (id == 1 && SUCCEEDED(hr) != fits) std::abort();
        if (fits && dlg.IsWindowVisible()) std::abort();
    }
    dlg.DestroyWindow();
}

void run_select_user(reader& in) {
    select_user_dialog_class_nt dlg;
    int names = in.byte() % 40;
    for (int i = 0; i < names; ++i) dlg.add_user(in.text(24).c_str());
    if (!dlg.Create(select_user_dialog_class_nt::IDD)) std::abort();
    const int page = dlg.page_size();
    while (in.more()) {
        uint8_t what = in.byte() % 8;
        if (what == 0 || what == 1) {
            // OK or Cancel ends the run.
            set_chosen_user("before");
            dlg.SendMessage(WM_COMMAND, what == 0 ? 1692 : IDCANCEL, 0);
            std::string typed = dlg.m_search_text.str();
            if (get_chosen_user() != (what == 0 ? typed : std::string())) std::abort();
            if (!dlg.m_names.empty()) std::abort();
            break;
        }
        if (what == 2) {
            // A choice in the list, as a click tells the dialog.
            int n = dlg.m_user_list.GetCount();
            if (n) dlg.m_user_list.SetCurSel(in.byte() % n);
            dlg.SendMessage(WM_COMMAND, MAKEWPARAM(1695, LBN_SELCHANGE), static_cast<LPARAM>(dlg.m_user_list.m_hWnd.id()));
        } else {
            dlg.m_search_field.SetWindowText(in.text(24).c_str());
        }
        const int n = dlg.m_user_list.GetCount();
        const int selected = dlg.m_user_list.GetCurSel();
        const int top = dlg.m_user_list.GetTopIndex();
        if (top < 0 || (n > 0 && top >= n)) std::abort();
        if (selected >= 0) {
            port::afx::CString entry;
            dlg.m_user_list.GetText(selected, entry);
            const std::string& searched = dlg.m_search_text.str();
            if (strncasecmp(entry.str().c_str(), searched.c_str(), searched.size()) != 0) std::abort();
            if (page > 0 && (selected < top || selected >= top + page)) std::abort();
        }
    }
    if (dlg.m_hWnd) dlg.DestroyWindow();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = start();
    (void)started;
    if (size > 4096) return 0;
    reader in{data, size};
    if (in.byte() & 1) run_series_description(in);
    else run_select_user(in);
    // What the loop does between two user actions: what is queued, then
    // the idle turn.
    MSG m;
    while (PeekMessage(&m, HWND(), 0, 0, PM_REMOVE)) DispatchMessage(&m);
    port::afx::delete_temporary_windows();
    return 0;
}
