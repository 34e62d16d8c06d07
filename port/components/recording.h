// The recording component: the stand-in of an outside component whose
// insides are not the station's. It records every call (dispatch id, kind,
// arguments) and answers from a table that tests fill; a property put is
// what later gets of the same id answer. Registered as a control, it shows
// a placeholder window with its name. Tests read the record, make a
// dispatch id fail, and fire events at the host.
#pragma once
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "port/com/dispatch.h"

namespace port {
namespace components {

struct recorded_call {
    win::DISPID dispid;
    win::WORD kind;
    std::vector<win::VARTYPE> types;  // as passed (VT_BYREF marks a reference)
    std::vector<com::variant> args;   // a reference's value at the call; EMPTY for a null one
};

class recording_component : public com::dispatch, public com::event_source, public com::windowed_control {
public:
    recording_component(std::string name, bool windowed) : name_(std::move(name)), windowed_(windowed) {}
    ~recording_component() override;

    const std::string& name() const { return name_; }
    const std::vector<recorded_call>& calls() const { return calls_; }
    void clear_calls() { calls_.clear(); }

    // What a dispatch id answers from now on.
    void answer(win::DISPID id, com::variant result);
    // The id fails: DISP_E_EXCEPTION with that description and code.
    void fail_with(win::DISPID id, std::string description, win::SCODE code);
    // The id writes value through its argument at index (a reference).
    void write_back(win::DISPID id, size_t index, com::variant value);

    // An event to the host: S_OK, the host's refusal, or
    // CONNECT_E_NOCONNECTION (logged) when no host listens.
    win::HRESULT fire(win::DISPID id, com::variant* args, size_t count);

    // The placeholder (a control only; null before it is made).
    win::HWND window() const { return window_; }
    win::HWND create_window(win::HWND parent, const win::RECT& rect, win::UINT id) override;

protected:
    win::HRESULT on_invoke(win::DISPID id, win::WORD kind, com::variant* args, size_t count, com::variant* result,
                           win::EXCEPINFO* ex) override;

private:
    struct entry {
        com::variant result;
        bool fails = false;
        std::string description;
        win::SCODE code = 0;
        std::vector<std::pair<size_t, com::variant>> writes;
    };
    std::string name_;
    bool windowed_;
    std::vector<recorded_call> calls_;
    std::map<win::DISPID, entry> answers_;
    std::map<win::DISPID, com::variant> puts_;
    win::HWND window_;
};

// Whether the stand-ins keep a record of the calls and log their texts: on
// for the test kit (the default); the program turns it off, so that a
// stand-in still serving a host keeps no call and logs no text it was
// handed (patient identifiers among them), only dispatch ids and numbers.
void keep_call_records(bool on);

// The recording component behind a dispatch object; null for another.
recording_component* recording_of(com::dispatch* d);

// Registers a recording component (a control with windowed) under the names,
// each made answering the given dispatch ids.
void register_recording(const char* progid, const char* clsid, bool windowed,
                        std::vector<std::pair<win::DISPID, com::variant>> answers = {});

}  // namespace components
}  // namespace port
