// The base of the outside controls of our own making that the station hosts
// in place of the recording stand-in: a dispatch object with events and a
// window of its own. It keeps what the host puts before the control's start
// (font, size, monitor type, language, user, connection: any property put
// the control does not take itself) and answers a get of it; a control reads
// its data through the station's own connection (the provider given at
// registration), never through a text the host hands it.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "base/norva_database.h"
#include "port/com/dispatch.h"
#include "port/com/variant.h"

namespace hosted {

using database_provider = std::function<norva_database_class*()>;

class hosted_control : public port::com::dispatch,
                       public port::com::event_source,
                       public port::com::windowed_control {
public:
    hosted_control(std::string name, database_provider database);
    ~hosted_control() override;

    const std::string& name() const { return name_; }
    port::win::HWND window() const { return window_; }

    // The control's window: a child of parent over rect, painted and fed by
    // the virtuals below; null (logged) when it cannot be made.
    port::win::HWND create_window(port::win::HWND parent, const port::win::RECT& rect, port::win::UINT id) override;
    // For a component the host runs rather than sites: the same window on
    // the desktop, captioned and owned by owner (may be null).
    port::win::HWND create_top_level(port::win::HWND owner, const std::string& title, const port::win::RECT& rect);

    // An event to the host; a handler may let the host, and this control, go.
    port::win::HRESULT raise(port::win::DISPID id, port::com::variant* args = nullptr, size_t count = 0);

    // A value the host put (an empty variant when it put none).
    port::com::variant put_value(port::win::DISPID id) const;
    std::string put_text(port::win::DISPID id) const;
    int32_t put_number(port::win::DISPID id, int32_t otherwise = 0) const;

    // What the control cannot show, said in its window and on one log line;
    // an empty text takes the notice down.
    void show_problem(const std::string& text);
    const std::string& problem() const { return problem_; }

protected:
    // The station's connection; null (logged once per call) without one.
    norva_database_class* database(const char* caller) const;

    // A call the control takes: S_OK and its result, or DISP_E_MEMBERNOTFOUND
    // to leave a property put or get to the base's keeping.
    virtual port::win::HRESULT invoke(port::win::DISPID id, port::win::WORD kind, port::com::variant* args,
                                      size_t count, port::com::variant* result, port::win::EXCEPINFO* ex) = 0;

    // The window made (children go here), resized, and its messages; a
    // message the control leaves answers DefWindowProc's way.
    virtual void on_created() {}
    virtual void on_size(int32_t width, int32_t height) { (void)width, (void)height; }
    virtual bool on_message(port::win::UINT message, port::win::WPARAM w, port::win::LPARAM l,
                            port::win::LRESULT* result) {
        (void)message, (void)w, (void)l, (void)result;
        return false;
    }

    port::win::HRESULT on_invoke(port::win::DISPID id, port::win::WORD kind, port::com::variant* args, size_t count,
                                 port::com::variant* result, port::win::EXCEPINFO* ex) override;

private:
    port::win::HWND make_window(port::win::HWND parent, port::win::DWORD style, const std::string& text,
                                const port::win::RECT& rect, port::win::UINT id);
    static port::win::LRESULT proc(port::win::HWND h, port::win::UINT m, port::win::WPARAM w, port::win::LPARAM l);

    std::string name_;
    database_provider database_;
    std::map<port::win::DISPID, port::com::variant> puts_;
    port::win::HWND window_{};
    port::win::HWND notice_{};
    std::string problem_;
};

// An argument as a value (a reference read through), coerced: false when it
// cannot be.
bool argument_text(const port::com::variant& a, std::string* out);
bool argument_number(const port::com::variant& a, int32_t* out);

}  // namespace hosted
