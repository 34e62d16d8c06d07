// Message maps: each class's table of handlers, chained to its base class's.
// A message goes to the first entry that matches, the derived class's
// before the base's; within a class, entries added at run time (add_entry,
// the latest first) before the table's. What no entry takes goes on to the
// window's default procedure.
//
//   BEGIN_MESSAGE_MAP(CMyDialog, CDialog)
//       ON_WM_TIMER()
//       ON_MESSAGE(1251, &CMyDialog::OnCloseAll)
//       ON_BN_CLICKED(1001, &CMyDialog::OnApply)
//       ON_NOTIFY(NM_CLICK, 1002, &CMyDialog::OnClickList)
//   END_MESSAGE_MAP()
//
// Handlers are member functions named with & and the class, of the
// platform's signatures; a handler of a WM_ message (ON_WM_TIMER) is the
// class's member of the platform's name (OnTimer).
#pragma once
#include <cstdint>
#include <vector>

#include "port/afx/object.h"
#include "port/controls/controls.h"

namespace port {
namespace com {
class dispatch;
}
namespace afx {

using win::LPARAM;
using win::LRESULT;
using win::UINT;
using win::WPARAM;

class CCmdTarget;
struct AFX_DISPMAP;
struct AFX_EVENTSINKMAP;
class automation_object;
class CCmdUI;

// OnCmdMsg's code for bringing a command's user interface up to date;
// extra is the CCmdUI.
constexpr int CN_UPDATE_COMMAND_UI = -1;

enum class map_kind : uint8_t {
    end,
    message,          // a message number
    registered,       // a registered message, through the variable that holds its number
    command,          // WM_COMMAND with a code (0: menu, accelerator, BN_CLICKED) and an id range
    notify,           // WM_NOTIFY with a code and an id range
    reflect_command,  // a child's WM_COMMAND, reflected to the child's object
    reflect_notify,   // a child's WM_NOTIFY, reflected to the child's object
    reflect_message,  // another child message (WM_CTLCOLOR*), reflected
    update_ui,        // a command's user interface brought up to date (ON_UPDATE_COMMAND_UI), by id range
};

// What a handler is called with.
struct msg_call {
    UINT message;
    WPARAM w;
    LPARAM l;
    UINT id;
    win::NMHDR* nm;
    LRESULT* result;
};
using msg_thunk = LRESULT (*)(CCmdTarget* target, const msg_call& call);

struct AFX_MSGMAP_ENTRY {
    map_kind kind = map_kind::end;
    UINT nMessage = 0;
    UINT nCode = 0;
    UINT nID = 0;
    UINT nLastID = 0;
    const UINT* registered = nullptr;
    msg_thunk call = nullptr;
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
    std::vector<AFX_MSGMAP_ENTRY>* runtime;
};

// Adds an entry to a class's map at run time, ahead of its other entries.
void add_map_entry(const AFX_MSGMAP* map, const AFX_MSGMAP_ENTRY& entry);
// The entry that takes a plain or registered message, searching the chain;
// null when none does. Looked up once per class and message, then cached.
const AFX_MSGMAP_ENTRY* find_message_entry(const AFX_MSGMAP* map, UINT message);
// The entry for a command, control notification or WM_NOTIFY code (kind
// command, notify, reflect_command or reflect_notify; message for
// reflect_message).
const AFX_MSGMAP_ENTRY* find_code_entry(const AFX_MSGMAP* map, map_kind kind, UINT message, UINT code, UINT id);

class CCmdTarget : public CObject {
    DECLARE_DYNAMIC(CCmdTarget)
public:
    CCmdTarget() = default;
    ~CCmdTarget() override;
    // Runs the handler of a command (code 0), a control notification, with
    // extra pointing at {NMHDR*, LRESULT*} a WM_NOTIFY code, or with
    // CN_UPDATE_COMMAND_UI the update handler given the CCmdUI in extra;
    // FALSE when the map has none.
    virtual win::BOOL OnCmdMsg(UINT id, int code, void* extra, void* handler_info);
    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;

    // Automation (dispatch.h): the object answers calls through its
    // dispatch table once EnableAutomation ran. GetIDispatch gives its
    // dispatch object (with a reference for the caller when add_ref), null
    // before; after the object goes, the dispatch object refuses calls.
    void EnableAutomation();
    port::com::dispatch* GetIDispatch(win::BOOL add_ref);
    static const AFX_DISPMAP* GetThisDispatchMap();
    virtual const AFX_DISPMAP* GetDispatchMap() const;
    // The handlers of the events of a window's controls (dispatch.h).
    static const AFX_EVENTSINKMAP* GetThisEventSinkMap();
    virtual const AFX_EVENTSINKMAP* GetEventSinkMap() const;

private:
    automation_object* automation_ = nullptr;  // its reference is this object's
};

// The pointer a WM_NOTIFY command carries as OnCmdMsg's extra.
struct AFX_NOTIFY {
    LRESULT* pResult;
    win::NMHDR* pNMHDR;
};
// OnCmdMsg's codes: the notification in the low word, the kind above.
constexpr int notify_code(UINT code) { return static_cast<int>((code & 0xFFFF) | (static_cast<UINT>(win::WM_NOTIFY) << 16)); }

template <class F>
struct member_class;
template <class C, class R, class... A>
struct member_class<R (C::*)(A...)> {
    using type = C;
};
template <auto F>
using class_of = typename member_class<decltype(F)>::type;

template <auto F>
LRESULT call_message(CCmdTarget* t, const msg_call& c) {
    return static_cast<LRESULT>((static_cast<class_of<F>*>(t)->*F)(c.w, c.l));
}
template <auto F>
LRESULT call_plain(CCmdTarget* t, const msg_call&) {
    (static_cast<class_of<F>*>(t)->*F)();
    return 0;
}
template <auto F>
LRESULT call_with_id(CCmdTarget* t, const msg_call& c) {
    (static_cast<class_of<F>*>(t)->*F)(c.id);
    return 0;
}
template <auto F>
LRESULT call_notify(CCmdTarget* t, const msg_call& c) {
    (static_cast<class_of<F>*>(t)->*F)(c.nm, c.result);
    return 0;
}
template <auto F>
LRESULT call_update_ui(CCmdTarget* t, const msg_call& c) {
    (static_cast<class_of<F>*>(t)->*F)(reinterpret_cast<CCmdUI*>(c.l));
    return 0;
}
template <auto F>
LRESULT call_notify_with_id(CCmdTarget* t, const msg_call& c) {
    (static_cast<class_of<F>*>(t)->*F)(c.id, c.nm, c.result);
    return 0;
}

// The entries; the ON_ macros below make them in a map, and a class adds
// them at run time with add_entry(on_message<&C::OnX>(1200)).
template <auto F>
constexpr AFX_MSGMAP_ENTRY on_message(UINT message) {
    return {map_kind::message, message, 0, 0, 0, nullptr, &call_message<F>};
}
template <auto F>
constexpr AFX_MSGMAP_ENTRY on_registered_message(const UINT* number) {
    return {map_kind::registered, 0, 0, 0, 0, number, &call_message<F>};
}
template <auto F>
constexpr AFX_MSGMAP_ENTRY on_command(UINT id) {
    return {map_kind::command, win::WM_COMMAND, 0, id, id, nullptr, &call_plain<F>};
}
template <auto F>
constexpr AFX_MSGMAP_ENTRY on_command_range(UINT first, UINT last) {
    return {map_kind::command, win::WM_COMMAND, 0, first, last, nullptr, &call_with_id<F>};
}
template <auto F>
constexpr AFX_MSGMAP_ENTRY on_control(UINT code, UINT id) {
    return {map_kind::command, win::WM_COMMAND, code, id, id, nullptr, &call_plain<F>};
}
template <auto F>
constexpr AFX_MSGMAP_ENTRY on_control_range(UINT code, UINT first, UINT last) {
    return {map_kind::command, win::WM_COMMAND, code, first, last, nullptr, &call_with_id<F>};
}
template <auto F>
constexpr AFX_MSGMAP_ENTRY on_notify(UINT code, UINT id) {
    return {map_kind::notify, win::WM_NOTIFY, code, id, id, nullptr, &call_notify<F>};
}
template <auto F>
constexpr AFX_MSGMAP_ENTRY on_notify_range(UINT code, UINT first, UINT last) {
    return {map_kind::notify, win::WM_NOTIFY, code, first, last, nullptr, &call_notify_with_id<F>};
}
template <auto F>
constexpr AFX_MSGMAP_ENTRY on_update_command_ui(UINT id) {
    return {map_kind::update_ui, win::WM_COMMAND, 0, id, id, nullptr, &call_update_ui<F>};
}
template <auto F>
constexpr AFX_MSGMAP_ENTRY on_control_reflect(UINT code) {
    return {map_kind::reflect_command, win::WM_COMMAND, code, 0, 0, nullptr, &call_plain<F>};
}
template <auto F>
constexpr AFX_MSGMAP_ENTRY on_notify_reflect(UINT code) {
    return {map_kind::reflect_notify, win::WM_NOTIFY, code, 0, 0, nullptr, &call_notify<F>};
}
template <auto F>
constexpr AFX_MSGMAP_ENTRY on_message_reflect(UINT message) {
    return {map_kind::reflect_message, message, 0, 0, 0, nullptr, &call_message<F>};
}

}  // namespace afx
}  // namespace port

#define afx_msg

#define DECLARE_MESSAGE_MAP()                                                                                      \
public:                                                                                                            \
    static void add_entry(const port::afx::AFX_MSGMAP_ENTRY& entry) {                                              \
        port::afx::add_map_entry(GetThisMessageMap(), entry);                                                      \
    }                                                                                                              \
                                                                                                                   \
protected:                                                                                                         \
    static const port::afx::AFX_MSGMAP* GetThisMessageMap();                                                       \
    const port::afx::AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                                   \
    const port::afx::AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
    const port::afx::AFX_MSGMAP* theClass::GetThisMessageMap() {                                 \
        using ThisClass [[maybe_unused]] = theClass;                                             \
        using TheBaseClass = baseClass;                                                          \
        static const port::afx::AFX_MSGMAP_ENTRY message_entries[] = {
#define END_MESSAGE_MAP()                                                                                         \
    port::afx::AFX_MSGMAP_ENTRY{}                                                                                 \
    }                                                                                                             \
    ;                                                                                                             \
    static std::vector<port::afx::AFX_MSGMAP_ENTRY> runtime_entries;                                              \
    static const port::afx::AFX_MSGMAP message_map = {&TheBaseClass::GetThisMessageMap, &message_entries[0],      \
                                                      &runtime_entries};                                          \
    return &message_map;                                                                                          \
    }

#define ON_MESSAGE(message, memberFxn) port::afx::on_message<memberFxn>(message),
#define ON_REGISTERED_MESSAGE(nMessageVariable, memberFxn) \
    port::afx::on_registered_message<memberFxn>(&(nMessageVariable)),
#define ON_COMMAND(id, memberFxn) port::afx::on_command<memberFxn>(id),
#define ON_COMMAND_RANGE(id, idLast, memberFxn) port::afx::on_command_range<memberFxn>(id, idLast),
#define ON_CONTROL(code, id, memberFxn) port::afx::on_control<memberFxn>(code, id),
#define ON_CONTROL_RANGE(code, id, idLast, memberFxn) port::afx::on_control_range<memberFxn>(code, id, idLast),
#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(port::win::BN_CLICKED, id, memberFxn)
#define ON_BN_DOUBLECLICKED(id, memberFxn) ON_CONTROL(port::win::BN_DBLCLK, id, memberFxn)
#define ON_STN_CLICKED(id, memberFxn) ON_CONTROL(port::win::STN_CLICKED, id, memberFxn)
#define ON_STN_DBLCLK(id, memberFxn) ON_CONTROL(port::win::STN_DBLCLK, id, memberFxn)
#define ON_NOTIFY(code, id, memberFxn) port::afx::on_notify<memberFxn>(code, id),
#define ON_NOTIFY_RANGE(code, id, idLast, memberFxn) port::afx::on_notify_range<memberFxn>(code, id, idLast),
#define ON_CONTROL_REFLECT(code, memberFxn) port::afx::on_control_reflect<memberFxn>(code),
#define ON_UPDATE_COMMAND_UI(id, memberFxn) port::afx::on_update_command_ui<memberFxn>(id),
#define ON_NOTIFY_REFLECT(code, memberFxn) port::afx::on_notify_reflect<memberFxn>(code),
