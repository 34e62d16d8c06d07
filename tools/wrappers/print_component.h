// The print component, made by ProgID (port::components::print_progid) when
// the print dialog opens.
#pragma once
#include "tools/wrappers/control_wrapper.h"

// Sets up a print job in the print component, adds the objects to print and starts the printing.
// It is a dispatch driver without a window, so CreateDispatch has to succeed before the first
// call. Scope, font and one option are properties; the connection, log, user, monitors and the
// objects themselves go in through methods. Some calls hand memory back that the caller must free.
class C_print_component : public component_wrapper {
public:
    void SetPrintScope(LPCTSTR scope) { call(this, 0x68030006, put, VTS_BSTR, scope); }
    void SetFontName(LPCTSTR name) { call(this, 0x68030007, put, VTS_BSTR, name); }
    // The size is a float here, so 9.5 keeps its fraction; the other wrappers with a font size
    // take whole numbers.
    void SetFontSize(float size) { call(this, 0x68030008, put, VTS_R4, size); }
    void SetOption09(BOOL value) { call(this, 0x68030009, put, VTS_BOOL, value); }
    // FALSE can mean that the option is off or that the property could not be read.
    BOOL GetOption22() { return call_for<BOOL>(this, 0x68030022, get, port::win::VT_BOOL, VTS_NONE); }
    // The same settings are property puts in the keywords component but methods here, so these
    // lines cannot be copied between the two wrappers.
    void SetDbConnection(LONG connection) { call(this, 0x6003000a, method, VTS_I4, connection); }
    void SetLogFile(LPCTSTR file) { call(this, 0x6003000b, method, VTS_BSTR, file); }
    void SetLogLevel(LONG level) { call(this, 0x6003000c, method, VTS_I4, level); }
    void SetUserId(LPCTSTR user_id) { call(this, 0x6003000d, method, VTS_BSTR, user_id); }
    void SetAeTitle(LPCTSTR ae_title) { call(this, 0x6003000e, method, VTS_BSTR, ae_title); }
    void SetMonitorSize(LPCTSTR size) { call(this, 0x6003000f, method, VTS_BSTR, size); }
    void SetAeRef(LONG ae_ref) { call(this, 0x60030011, method, VTS_I4, ae_ref); }
    // Monitors across, down, and the host's screen number plus 1.
    void SetMonitors(LONG across, LONG down, LONG screen) {
        call(this, 0x60030012, method, VTS_I4 VTS_I4 VTS_I4, across, down, screen);
    }
    void SetMode(LPCTSTR mode) { call(this, 0x60030014, method, VTS_BSTR, mode); }
    void SetPrintSetting(LPCTSTR setting) { call(this, 0x60030015, method, VTS_BSTR, setting); }
    // Adds one object for each call, named by its reference and modality; AddObjectXml is the
    // other way in and takes a text instead.
    void AddObject(LONG object_ref, LPCTSTR modality) { call(this, 0x60030017, method, VTS_I4 VTS_BSTR, object_ref, modality); }
    void AddObjectXml(LPCTSTR xml) { call(this, 0x60030018, method, VTS_BSTR, xml); }
    void SetObjectType(LPCTSTR type) { call(this, 0x60030019, method, VTS_BSTR, type); }
    // FALSE covers both the component's own refusal and a call that failed.
    BOOL Print() { return call_for<BOOL>(this, 0x6003001c, method, port::win::VT_BOOL, VTS_NONE); }
    // The VARIANT is a plain structure that does not free itself, so the caller clears it with
    // VariantClear; after a failed call it is empty. The three out strings must start as null or
    // as valid automation strings, and the caller frees what they hold afterwards.
    VARIANT GetFieldValues(LPCTSTR in1, LPCTSTR in2, LPCTSTR in3, BSTR* out1, BSTR* out2, BSTR* out3) {
        return call_for<VARIANT>(this, 0x6003001f, method, port::win::VT_VARIANT,
                                 VTS_BSTR VTS_BSTR VTS_BSTR VTS_PBSTR VTS_PBSTR VTS_PBSTR, in1, in2, in3, out1, out2,
                                 out3);
    }
    void RefreshPrinters() { call(this, 0x60030021, method, VTS_NONE); }
    // Takes the same six arguments as GetFieldValues under another id and gives its answers only
    // through the out strings.
    void GetFieldValues2(LPCTSTR in1, LPCTSTR in2, LPCTSTR in3, BSTR* out1, BSTR* out2, BSTR* out3) {
        call(this, 0x60030026, method, VTS_BSTR VTS_BSTR VTS_BSTR VTS_PBSTR VTS_PBSTR VTS_PBSTR, in1, in2, in3, out1,
             out2, out3);
    }
};
