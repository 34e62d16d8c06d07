// The implant manager control, hosted by the orthopaedic template mode as
// control 10123. Components are named by a 32-bit component reference,
// models (implants made of components) by a model number.
#pragma once
#include <cstdint>

#include "tools/wrappers/control_wrapper.h"

// Drives the implant manager control and reads back how its components are arranged in models.
// Station settings go in as property puts; data, modes and queries are method calls. The queries
// work together: a component gives its model and its position, the model gives its count, and a
// model with a position gives a component again, which is the path step_component_in_model
// follows. News from the control comes back through the events at the end of the class.
class C_Implant_manager : public control_wrapper_window {
    DECLARE_DYNCREATE(C_Implant_manager)
public:
    BOOL Create(LPCTSTR class_name, LPCTSTR window_name, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                CCreateContext* context = nullptr) override;

    // Here the size goes by value, whereas the fix-up control's SetMonitorSize wants a string by
    // reference.
    void SetMonitorSize(LPCTSTR size) { call(this, 0x68030001, put, VTS_BSTR, size); }
    void SetLanguage(LPCTSTR language) { call(this, 0x68030002, put, VTS_BSTR, language); }
    void SetAeRef(LONG ae_ref) { call(this, 0x68030003, put, VTS_I4, ae_ref); }
    void SetMonitorNumber(LONG number) { call(this, 0x68030004, put, VTS_I4, number); }
    void SetMonitorsDown(LONG count) { call(this, 0x68030005, put, VTS_I4, count); }
    void SetMonitorsAcross(LONG count) { call(this, 0x68030006, put, VTS_I4, count); }
    void SetUserId(LPCTSTR user_id) { call(this, 0x68030007, put, VTS_BSTR, user_id); }
    // Goes by reference, unlike the other settings here: pass the address of a LONG that stays
    // alive for the whole call, and expect that the control can write to it.
    void SetFontSize(LONG* size) { call(this, 0x68030008, put, VTS_PI4, size); }
    void SetFontName(LPCTSTR name) { call(this, 0x68030009, put, VTS_BSTR, name); }
    void SetDbConnection(LONG connection) { call(this, 0x6803000a, put, VTS_I4, connection); }
    // A call that fails answers 0, as do the other LONG results of this class, so where 0 could be
    // a real answer only the dispatch exception tells the two apart.
    LONG Activate() { return call_for<LONG>(this, 0x60030031, method, port::win::VT_I4, VTS_NONE); }
    // Answers an empty string when the call fails, which looks the same as a component with an
    // empty label.
    CString GetComponentLabel1(LONG component) {
        return call_for<CString>(this, 0x60030035, method, port::win::VT_BSTR, VTS_I4, component);
    }
    // The first half of finding a component's place; GetComponentPosition is the other half.
    LONG GetComponentModel(LONG component) {
        return call_for<LONG>(this, 0x60030036, method, port::win::VT_I4, VTS_I4, component);
    }
    LONG GetComponentCount(LONG model) { return call_for<LONG>(this, 0x60030037, method, port::win::VT_I4, VTS_I4, model); }
    // Positions count from 0, as wrap_component_position assumes: a model of 3 components has
    // positions 0 to 2.
    LONG GetComponentAt(LONG model, LONG position) {
        return call_for<LONG>(this, 0x6003003a, method, port::win::VT_I4, VTS_I4 VTS_I4, model, position);
    }
    CString GetComponentLabel2(LONG component) {
        return call_for<CString>(this, 0x6003003b, method, port::win::VT_BSTR, VTS_I4, component);
    }
    // The position is within the component's own model, so it means something only together with
    // GetComponentModel.
    LONG GetComponentPosition(LONG component) {
        return call_for<LONG>(this, 0x6003003d, method, port::win::VT_I4, VTS_I4, component);
    }
    // The VTS_ names are string literals that join into one list, so they stand side by side
    // without commas. Their order must be that of the arguments: two numbers, a flag, two texts, a
    // number.
    void AddComponentData(LONG a, LONG b, BOOL c, LPCTSTR d, LPCTSTR e, LONG f) {
        call(this, 0x6003003e, method, VTS_I4 VTS_I4 VTS_BOOL VTS_BSTR VTS_BSTR VTS_I4, a, b, c, d, e, f);
    }
    // Takes the same arguments as AddComponentData but without the flag; mixing up the two lists
    // would make InvokeHelper read the arguments wrongly.
    void AddImplantData(LONG a, LONG b, LPCTSTR c, LPCTSTR d, LONG e) {
        call(this, 0x6003003f, method, VTS_I4 VTS_I4 VTS_BSTR VTS_BSTR VTS_I4, a, b, c, d, e);
    }
    void Refresh() { call(this, 0x60030040, method, VTS_NONE); }
    // From here on some setters are methods and not properties, so they must keep the method call
    // kind and a 0x6003 id.
    void SetRotateTranslateMode(LONG mode) { call(this, 0x60030041, method, VTS_I4, mode); }
    void SetActiveImplant(LONG index) { call(this, 0x60030042, method, VTS_I4, index); }
    // ClearImplants, ClearSelection and Reset are separate operations of the control with ids of
    // their own; none of them calls another here.
    void ClearImplants() { call(this, 0x60030043, method, VTS_NONE); }
    void ClearSelection() { call(this, 0x60030044, method, VTS_NONE); }
    // The number in the name is the end of the dispatch id: Notify45 calls 0x60030045. Notify47
    // differs from its two neighbours in taking a text as its second argument.
    LONG Notify45(LONG a, LONG b) { return call_for<LONG>(this, 0x60030045, method, port::win::VT_I4, VTS_I4 VTS_I4, a, b); }
    LONG Notify46(LONG a, LONG b) { return call_for<LONG>(this, 0x60030046, method, port::win::VT_I4, VTS_I4 VTS_I4, a, b); }
    LONG Notify47(LONG a, LPCTSTR text) {
        return call_for<LONG>(this, 0x60030047, method, port::win::VT_I4, VTS_I4 VTS_BSTR, a, text);
    }
    void Reset() { call(this, 0x6003004d, method, VTS_NONE); }
    void Start() { call(this, 0x60030069, method, VTS_NONE); }

    // The parameter list fixes the handler's signature in the host's sink table: RequestData hands
    // over one LONG, event_7 nothing and event_10 a float. These ids are the control's event
    // numbers and are separate from the ids of the calls above.
    CONTROL_WRAPPER_EVENT(RequestData, 1, VTS_I4)
    CONTROL_WRAPPER_EVENT(event_2, 2, VTS_I4 VTS_BOOL)
    CONTROL_WRAPPER_EVENT(AddImplant, 3, VTS_I4 VTS_BSTR VTS_I4)
    CONTROL_WRAPPER_EVENT(event_4, 4, VTS_I4)
    CONTROL_WRAPPER_EVENT(event_5, 5, VTS_BOOL)
    CONTROL_WRAPPER_EVENT(event_6, 6, VTS_I4 VTS_BOOL)
    CONTROL_WRAPPER_EVENT(event_7, 7, VTS_NONE)
    CONTROL_WRAPPER_EVENT(ResetImplantToOriginalCoordinates, 8, VTS_NONE)
    CONTROL_WRAPPER_EVENT(event_9, 9, VTS_NONE)
    CONTROL_WRAPPER_EVENT(event_10, 10, VTS_R4)
    CONTROL_WRAPPER_EVENT(event_11, 11, VTS_I4 VTS_I4)
    CONTROL_WRAPPER_EVENT(event_12, 12, VTS_NONE)
    CONTROL_WRAPPER_EVENT(GotoNextComponentInModel, 13, VTS_I4)
    CONTROL_WRAPPER_EVENT(event_14, 14, VTS_I4)
    CONTROL_WRAPPER_EVENT(event_15, 15, VTS_I4 VTS_I4 VTS_I4)
    CONTROL_WRAPPER_EVENT(InterfaceSaverEvent2, 16, VTS_I4 VTS_I4 VTS_I4)
    CONTROL_WRAPPER_EVENT(event_17, 17, VTS_I4 VTS_I4 VTS_BSTR)
    CONTROL_WRAPPER_EVENT(event_18, 18, VTS_I4 VTS_I4 VTS_BSTR)
};

// The neighbour of a component within its model: step +1 for the next, -1
// for the one before, wrapping past either end; the component at the new
// position (GetComponentAt).
int32_t step_component_in_model(C_Implant_manager& manager, int32_t component, int step);
// A position stepped within a model of count components, wrapping: past the
// last it becomes 0, below 0 the last.
int32_t wrap_component_position(int32_t position, int32_t count);
