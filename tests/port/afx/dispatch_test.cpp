// The dispatch driver and InvokeHelper against recording components, the
// failure record, control windows from templates and CreateControl, typed
// events through event sink tables, CCmdTarget dispatch tables and the
// picture holder.
#include <thread>

#include "port/com/site.h"
#include "port/components/components.h"
#include "port/components/recording.h"
#include "port/testkit/image.h"
#include "tests/port/afx/afx_fixture.h"

namespace afx_test {

using port::com::variant;
using port::components::recorded_call;
using port::components::recording_component;
using port::components::recording_of;

constexpr char recorder_progid[] = "test.recorder";
constexpr char recorder_clsid[] = "{92A4A619-CD13-4025-B271-D0CF4FE290FF}";
// "Grüße" in UTF-8. The literal is split before the e because a hex escape takes in every hex
// digit that follows, and "\x9Fe" would be read as one oversized character.
const char gruesse[] = "Gr\xC3\xBC\xC3\x9F" "e";

// Parameter lists as InvokeHelper reads them: one byte for each argument, ended by the zero of the
// literal. The arguments themselves carry no type, so the list must match what is passed.
static const BYTE p_none[] = VTS_NONE;
static const BYTE p_i2[] = VTS_I2;
static const BYTE p_i4[] = VTS_I4;
static const BYTE p_r4[] = VTS_R4;
static const BYTE p_r8[] = VTS_R8;
static const BYTE p_bool[] = VTS_BOOL;
static const BYTE p_bstr[] = VTS_BSTR;
static const BYTE p_pbstr[] = VTS_PBSTR;
static const BYTE p_pi4[] = VTS_PI4;
static const BYTE p_pbool[] = VTS_PBOOL;
static const BYTE p_pvariant[] = VTS_PVARIANT;
static const BYTE p_dispatch[] = VTS_DISPATCH;
// Neighbouring literals join, so three single types make one list of three bytes.
static const BYTE p_three[] = VTS_I4 VTS_BSTR VTS_BOOL;

class dispatch_fixture : public afx_fixture {
protected:
    void SetUp() override {
        afx_fixture::SetUp();
        // Registered before each test body, so the tests can make the recorder by its name and the
        // templates by its class id.
        port::components::register_recording(recorder_progid, recorder_clsid, true);
    }
    static std::u16string text_of(const variant& v) {
        // The length comes from the BSTR itself, so a zero inside the text does not cut it short.
        // A value of another type gives a marker that shows up in the failed comparison.
        return v.vt == VT_BSTR ? std::u16string(v.bstrVal, SysStringLen(v.bstrVal)) : u"(not text)";
    }
};

TEST_F(dispatch_fixture, an_unknown_progid_is_not_registered) {
    COleDispatchDriver d;
    COleException e;
    port_log_capture log;
    EXPECT_FALSE(d.CreateDispatch("no.such", &e));
    EXPECT_EQ(e.m_sc, REGDB_E_CLASSNOTREG);
    EXPECT_EQ(log.count("\"no.such\" could not be made (0x80040154)"), 1);
    EXPECT_EQ(d.m_lpDispatch, nullptr);
    // The same exception object is passed again, to show that success resets the code the failed
    // attempt left in it.
    ASSERT_TRUE(d.CreateDispatch(port::components::keywords_progid, &e));
    EXPECT_EQ(e.m_sc, S_OK);
    ASSERT_TRUE(recording_of(d.m_lpDispatch));
    EXPECT_EQ(recording_of(d.m_lpDispatch)->name(), port::components::keywords_progid);
}

TEST_F(dispatch_fixture, invoke_helper_passes_every_type_as_the_wrappers_use_it) {
    COleDispatchDriver d, other;
    ASSERT_TRUE(d.CreateDispatch(recorder_progid));
    ASSERT_TRUE(other.CreateDispatch(port::components::histogram_progid));
    recording_component* rec = recording_of(d.m_lpDispatch);
    ASSERT_TRUE(rec);
    // The replies are set before the calls that need them. write_back names an argument by its
    // index, 0 for the first, and replaces what it refers to; answer sets the result of a call.
    rec->write_back(0x60030005, 0, variant::text("out"));
    rec->write_back(0x60030006, 0, variant::i4(42));
    rec->write_back(0x60030008, 0, variant::boolean(false));
    rec->answer(0x60030010, variant::text(gruesse));
    rec->answer(0x60030011, variant::boolean(true));
    rec->answer(0x60030012, variant::r4(1.5f));
    rec->answer(0x60030013, variant::i4(5));

    // Through variable arguments a short travels as an int and a float as a double, so the type
    // list has to tell InvokeHelper both what to fetch and what to make of it. The recorded types
    // below check the second half.
    EXPECT_EQ(d.InvokeHelper(0x68030001, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, p_i2, 7), S_OK);
    EXPECT_EQ(d.InvokeHelper(0x68030002, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, p_i4, -5), S_OK);
    EXPECT_EQ(d.InvokeHelper(0x68030003, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, p_r4, 1.5f), S_OK);
    EXPECT_EQ(d.InvokeHelper(0x68030004, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, p_r8, 2.25), S_OK);
    EXPECT_EQ(d.InvokeHelper(0x68030005, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, p_bool, TRUE), S_OK);
    EXPECT_EQ(d.InvokeHelper(0x68030006, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, p_bool, FALSE), S_OK);
    EXPECT_EQ(d.InvokeHelper(0x68030007, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, p_bstr, gruesse), S_OK);
    BSTR given = SysAllocString(u"in");
    EXPECT_EQ(d.InvokeHelper(0x60030005, DISPATCH_METHOD, VT_EMPTY, nullptr, p_pbstr, &given), S_OK);
    EXPECT_EQ(std::u16string(given), u"out") << "the component replaced the caller's text";
    // The caller still owns the text after the call and frees the replacement, not the "in" it
    // allocated.
    SysFreeString(given);
    LONG n = 1;
    EXPECT_EQ(d.InvokeHelper(0x60030006, DISPATCH_METHOD, VT_EMPTY, nullptr, p_pi4, &n), S_OK);
    EXPECT_EQ(n, 42);
    EXPECT_EQ(d.InvokeHelper(0x60030007, DISPATCH_METHOD, VT_EMPTY, nullptr, p_pvariant, nullptr), S_OK);
    // Starts as TRUE so that the written FALSE shows. The component works with a 16-bit
    // VARIANT_BOOL, so the value has to be converted on the way in and on the way back to the
    // wider BOOL.
    BOOL flag = TRUE;
    EXPECT_EQ(d.InvokeHelper(0x60030008, DISPATCH_METHOD, VT_EMPTY, nullptr, p_pbool, &flag), S_OK);
    EXPECT_EQ(flag, FALSE);
    EXPECT_EQ(d.InvokeHelper(0x60030009, DISPATCH_METHOD, VT_EMPTY, nullptr, p_dispatch, other.m_lpDispatch), S_OK);
    EXPECT_EQ(d.InvokeHelper(0x6003000A, DISPATCH_METHOD, VT_EMPTY, nullptr, p_three, 3, "x", TRUE), S_OK);

    CString text;
    EXPECT_EQ(d.InvokeHelper(0x60030010, DISPATCH_METHOD, VT_BSTR, &text, p_none), S_OK);
    EXPECT_EQ(text.str(), gruesse) << "byte for byte";
    // 7 is neither TRUE nor FALSE, so the check proves that the result was written, and as 1 and
    // not as the -1 of VARIANT_BOOL.
    BOOL b = 7;
    EXPECT_EQ(d.InvokeHelper(0x60030011, DISPATCH_METHOD, VT_BOOL, &b, p_none), S_OK);
    EXPECT_EQ(b, TRUE);
    float f = 0;
    EXPECT_EQ(d.InvokeHelper(0x60030012, DISPATCH_METHOD, VT_R4, &f, p_none), S_OK);
    EXPECT_EQ(f, 1.5f);
    // Left unset, as it is purely an output. Asking for VT_VARIANT hands over the result with the
    // type the component gave it, here VT_I4.
    VARIANT v;
    EXPECT_EQ(d.InvokeHelper(0x60030013, DISPATCH_METHOD, VT_VARIANT, &v, p_none), S_OK);
    EXPECT_EQ(v.vt, VT_I4);
    EXPECT_EQ(v.lVal, 5);
    LONG got = 0;
    EXPECT_EQ(d.InvokeHelper(0x68030002, DISPATCH_PROPERTYGET, VT_I4, &got, p_none), S_OK);
    EXPECT_EQ(got, -5) << "a get answers the last put";
    EXPECT_EQ(d.GetDispatchException(), nullptr);

    // What the component saw.
    const std::vector<recorded_call>& calls = rec->calls();
    // The table below covers the thirteen calls made before the ones that ask for results. The
    // assertion ends the test before a short record could be indexed past its end.
    ASSERT_GE(calls.size(), 14u);
    const struct {
        DISPID id;
        WORD kind;
        std::vector<VARTYPE> types;
    } expected[] = {
        {0x68030001, DISPATCH_PROPERTYPUT, {VT_I2}},
        {0x68030002, DISPATCH_PROPERTYPUT, {VT_I4}},
        {0x68030003, DISPATCH_PROPERTYPUT, {VT_R4}},
        {0x68030004, DISPATCH_PROPERTYPUT, {VT_R8}},
        {0x68030005, DISPATCH_PROPERTYPUT, {VT_BOOL}},
        {0x68030006, DISPATCH_PROPERTYPUT, {VT_BOOL}},
        {0x68030007, DISPATCH_PROPERTYPUT, {VT_BSTR}},
        {0x60030005, DISPATCH_METHOD, {VT_BYREF | VT_BSTR}},
        {0x60030006, DISPATCH_METHOD, {VT_BYREF | VT_I4}},
        {0x60030007, DISPATCH_METHOD, {VT_BYREF | VT_VARIANT}},
        {0x60030008, DISPATCH_METHOD, {VT_BYREF | VT_BOOL}},
        {0x60030009, DISPATCH_METHOD, {VT_DISPATCH}},
        {0x6003000A, DISPATCH_METHOD, {VT_I4, VT_BSTR, VT_BOOL}},
    };
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[i].dispid, expected[i].id);
        EXPECT_EQ(calls[i].kind, expected[i].kind);
        EXPECT_EQ(calls[i].types, expected[i].types);
    }
    EXPECT_EQ(calls[0].args[0].iVal, 7);
    EXPECT_EQ(calls[1].args[0].lVal, -5);
    EXPECT_EQ(calls[2].args[0].fltVal, 1.5f);
    EXPECT_EQ(calls[3].args[0].dblVal, 2.25);
    EXPECT_EQ(calls[4].args[0].boolVal, -1) << "true is -1 on the wire";
    EXPECT_EQ(calls[5].args[0].boolVal, 0);
    EXPECT_EQ(text_of(calls[6].args[0]), u"Gr\u00FC\u00DFe");
    EXPECT_EQ(text_of(calls[7].args[0]), u"in") << "the text as the component got it";
    // The record keeps the value on entry, 1, and not the 42 written back afterwards. The type
    // list marks the argument as a reference, yet args holds the value it referred to.
    EXPECT_EQ(calls[8].args[0].lVal, 1);
    EXPECT_EQ(calls[9].args[0].vt, VT_EMPTY) << "the null VARIANT*";
    EXPECT_EQ(calls[10].args[0].boolVal, -1);
    EXPECT_EQ(calls[11].args[0].pdispVal, other.m_lpDispatch);
    // The arguments are recorded in the order they were written in the call, while IDispatch
    // itself hands them over last one first.
    EXPECT_EQ(calls[12].args[0].lVal, 3);
    EXPECT_EQ(text_of(calls[12].args[1]), u"x");
    EXPECT_EQ(calls[12].args[2].boolVal, -1);
}

TEST_F(dispatch_fixture, a_failing_call_fills_the_record_until_the_next_good_one) {
    COleDispatchDriver d;
    ASSERT_TRUE(d.CreateDispatch(port::components::histogram_progid));
    recording_of(d.m_lpDispatch)->fail_with(0x6003000E, "no HIS", static_cast<SCODE>(0x80004005u));
    port_log_capture log;
    // The return value says only that the component raised an error; the component's own code,
    // 0x80004005, is found in the record.
    EXPECT_EQ(d.InvokeHelper(0x6003000E, DISPATCH_METHOD, VT_EMPTY, nullptr, p_none), DISP_E_EXCEPTION);
    const COleDispatchException* e = d.GetDispatchException();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->m_strDescription, "no HIS");
    EXPECT_EQ(e->m_scError, static_cast<SCODE>(0x80004005u));
    EXPECT_EQ(e->m_wCode, 0);
    EXPECT_EQ(log.reported(), 1u);
    EXPECT_EQ(log.count("dispatch id 0x6003000e failed: \"no HIS\" (0x80004005)"), 1);
    // A successful call clears the record, so a caller has to look at it before making the next
    // call.
    EXPECT_EQ(d.InvokeHelper(0x60030011, DISPATCH_METHOD, VT_EMPTY, nullptr, p_none), S_OK);
    EXPECT_EQ(d.GetDispatchException(), nullptr);
    // The record as the wrappers that raise _com_error pass it on.
    _com_error raised(static_cast<SCODE>(0x80004005u), "no HIS");
    EXPECT_EQ(raised.Error(), static_cast<HRESULT>(0x80004005u));
    EXPECT_EQ(raised.ErrorMessage(), "no HIS (0x80004005)");
    // Without a description the message is the bare code, with no brackets around it.
    EXPECT_EQ(_com_error(E_POINTER).ErrorMessage(), "0x80004003");
}

TEST_F(dispatch_fixture, bad_calls_answer_a_code_and_one_line) {
    COleDispatchDriver none, scroll, rec;
    ASSERT_TRUE(scroll.CreateDispatch(port::components::scroll_control_progid));
    ASSERT_TRUE(rec.CreateDispatch(recorder_progid));
    static const BYTE two[] = VTS_I4 VTS_I4;
    static const BYTE unknown[] = "\x10";
    CString text;
    // The calls are stored as functions and not made here, so that each one runs under a log
    // capture of its own in the loop.
    const struct {
        const char* what;
        std::function<HRESULT()> call;
        COleDispatchDriver* driver;
        HRESULT hr;
    } cases[] = {
        {"no object", [&] { return none.InvokeHelper(1, DISPATCH_METHOD, VT_EMPTY, nullptr, p_none); }, &none, E_POINTER},
        {"unknown dispatch id",
         [&] { return scroll.InvokeHelper(0x123, DISPATCH_PROPERTYGET, VT_EMPTY, nullptr, p_none); }, &scroll,
         DISP_E_MEMBERNOTFOUND},
        {"two values for a put",
         [&] { return scroll.InvokeHelper(0x68030003, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, two, 1, 2); }, &scroll,
         DISP_E_BADPARAMCOUNT},
        {"text for a number",
         [&] { return scroll.InvokeHelper(0x68030003, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, p_bstr, "x"); }, &scroll,
         DISP_E_TYPEMISMATCH},
        {"a number for a text result",
         [&] { return scroll.InvokeHelper(0x68030003, DISPATCH_PROPERTYGET, VT_BSTR, &text, p_none); }, &scroll,
         DISP_E_TYPEMISMATCH},
        {"an unknown parameter type",
         [&] { return rec.InvokeHelper(1, DISPATCH_METHOD, VT_EMPTY, nullptr, unknown, 1); }, &rec, E_INVALIDARG},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        port_log_capture log;
        EXPECT_EQ(c.call(), c.hr);
        // Even the driver that never had an object keeps a record, so callers can ask for the
        // failure the same way in every case.
        ASSERT_TRUE(c.driver->GetDispatchException());
        EXPECT_EQ(c.driver->GetDispatchException()->m_scError, c.hr);
        EXPECT_EQ(log.lines().size(), 1u);
    }
    // Text that is not UTF-8 arrives with U+FFFD in place of what is not.
    port_log_capture log;
    // The literal is split because b is a hex digit and would otherwise become part of the escape.
    // Bad text does not fail the call; it is replaced and logged, with arguments counted from 1.
    EXPECT_EQ(rec.InvokeHelper(2, DISPATCH_METHOD, VT_EMPTY, nullptr, p_bstr, "a\xFF" "b"), S_OK);
    EXPECT_EQ(log.count("argument 1 is not UTF-8"), 1);
    EXPECT_EQ(text_of(recording_of(rec.m_lpDispatch)->calls().back().args[0]), u"a\uFFFDb");
    // Another thread is refused.
    HRESULT other = S_OK;
    // Joined at once, so the result is written before it is read and the two threads do not use
    // the driver at the same time.
    std::thread([&] { other = rec.InvokeHelper(3, DISPATCH_METHOD, VT_EMPTY, nullptr, p_none); }).join();
    EXPECT_EQ(other, RPC_E_WRONG_THREAD);
}

// An automation object with a dispatch table, as a page's context-menu sink.
class context_sink : public CCmdTarget {
public:
    // Needed before GetIDispatch can answer; the plain CCmdTarget at the end of the next test gets
    // null because it skips this.
    context_sink() { EnableAutomation(); }
    int calls = 0;
    BOOL answer = FALSE;

protected:
    BOOL OnContextMenu() {
        ++calls;
        return answer;
    }
    // The parameter types have to agree with the VTS list in the table below: LONG with VTS_I4,
    // int16_t with VTS_I2.
    LONG Sum(LONG a, int16_t b) { return a + b; }
    CString Name(LPCTSTR prefix) { return CString(prefix) + "sink"; }
    DECLARE_DISPATCH_MAP()
};

// Each entry ties a dispatch id to a method, with its result type and parameter list. Callers here
// use the id alone; the list lets the table refuse a wrong count or type before the method runs.
BEGIN_DISPATCH_MAP(context_sink, CCmdTarget)
    DISP_FUNCTION_ID(context_sink, "OnContextMenu", 1023, OnContextMenu, VT_BOOL, VTS_NONE)
    DISP_FUNCTION_ID(context_sink, "Sum", 7, Sum, VT_I4, VTS_I4 VTS_I2)
    DISP_FUNCTION_ID(context_sink, "Name", 8, Name, VT_BSTR, VTS_BSTR)
END_DISPATCH_MAP()

TEST_F(dispatch_fixture, a_dispatch_table_answers_by_dispatch_id) {
    // Made on the heap so that it can be deleted while the driver still holds its dispatch object.
    auto* sink = new context_sink;
    // TRUE adds a reference for the driver, which releases it when it goes.
    COleDispatchDriver d(sink->GetIDispatch(TRUE));
    BOOL b = TRUE;
    EXPECT_EQ(d.InvokeHelper(1023, DISPATCH_METHOD, VT_BOOL, &b, p_none), S_OK);
    EXPECT_EQ(b, FALSE);
    sink->answer = TRUE;
    variant r;
    // Called without the driver, to see the raw VARIANT_BOOL that InvokeHelper would turn into a
    // BOOL. It is the second call the sink counts.
    EXPECT_EQ(d.m_lpDispatch->invoke(1023, DISPATCH_METHOD, nullptr, 0, &r, nullptr), S_OK);
    EXPECT_EQ(r.vt, VT_BOOL);
    EXPECT_EQ(r.boolVal, VARIANT_TRUE);
    EXPECT_EQ(sink->calls, 2);
    static const BYTE sum[] = VTS_I4 VTS_I2;
    LONG total = 0;
    EXPECT_EQ(d.InvokeHelper(7, DISPATCH_METHOD, VT_I4, &total, sum, 40, 2), S_OK);
    EXPECT_EQ(total, 42);
    CString name;
    EXPECT_EQ(d.InvokeHelper(8, DISPATCH_METHOD, VT_BSTR, &name, p_bstr, gruesse), S_OK);
    EXPECT_EQ(name.str(), std::string(gruesse) + "sink");
    port_log_capture log;
    EXPECT_EQ(d.InvokeHelper(1024, DISPATCH_METHOD, VT_BOOL, &b, p_none), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(d.InvokeHelper(7, DISPATCH_METHOD, VT_I4, &total, p_i4, 1), DISP_E_BADPARAMCOUNT);
    // A good call between the bad ones, which is why four calls leave three log lines.
    EXPECT_EQ(d.InvokeHelper(7, DISPATCH_METHOD, VT_I4, &total, sum, 1, 2), S_OK);
    static const BYTE text_and_short[] = VTS_BSTR VTS_I2;
    EXPECT_EQ(d.InvokeHelper(7, DISPATCH_METHOD, VT_I4, &total, text_and_short, "x", 2), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(log.lines().size(), 3u);
    // The object gone, its dispatch object refuses.
    delete sink;
    EXPECT_EQ(d.InvokeHelper(1023, DISPATCH_METHOD, VT_BOOL, &b, p_none), RPC_E_DISCONNECTED);
    CCmdTarget plain;
    EXPECT_EQ(plain.GetIDispatch(FALSE), nullptr) << "without automation";
}

// Template 370: a recording control (1036) and the scroll control (1244).
class controls_dialog : public CDialog {
public:
    controls_dialog() : CDialog(370) {}
    CWnd m_list;
    std::vector<std::pair<LONG, std::string>> studies;
    std::vector<std::pair<LONG, std::u16string>> graphs;
    bool destroy_in_handler = false;
    bool on_heap = false;
    void DoDataExchange(CDataExchange* dx) override { DDX_Control(dx, 1036, m_list); }
    void PostNcDestroy() override {
        // The last notification a window's object gets, and so the place where it may delete
        // itself. A dialog on the stack must leave on_heap false.
        if (on_heap) delete this;
    }

protected:
    void OnStudy(LONG ref, LPCTSTR name) { studies.emplace_back(ref, name); }
    void OnGraphChange(LONG* count, BSTR* text) {
        // Both values are recorded before they are changed, since the pointers lead straight to
        // the caller's variables. The old text is freed and a new one allocated, because the BSTR
        // passes back to the caller, who frees it.
        graphs.emplace_back(*count, std::u16string(*text, SysStringLen(*text)));
        *count += 1;
        SysFreeString(*text);
        *text = SysAllocString(u"new");
        // Must stay the last statement: with on_heap set, destroying the window deletes this
        // object, and no member may be touched after that.
        if (destroy_in_handler) DestroyWindow();
    }
    DECLARE_EVENTSINK_MAP()
};

// Each entry names the control, its event id, the handler and the types it expects. Pointer types
// ask for references, so OnGraphChange can write its values back.
BEGIN_EVENTSINK_MAP(controls_dialog, CDialog)
    ON_EVENT(controls_dialog, 1036, 2, OnGraphChange, VTS_PI4 VTS_PBSTR)
    ON_EVENT(controls_dialog, 1036, 3, OnStudy, VTS_I4 VTS_BSTR)
END_EVENTSINK_MAP()

recording_component* recorder_in(const CWnd& dlg, int id, port::com::ref<port::com::dispatch>* keep) {
    *keep = port::com::control_dispatch(::port::win::GetDlgItem(dlg.m_hWnd, id));
    // The plain pointer is good only as long as the caller holds keep, which owns the reference to
    // the component.
    return recording_of(keep->get());
}

TEST_F(dispatch_fixture, template_controls_fire_typed_events_at_their_dialog) {
    controls_dialog dlg;
    ASSERT_TRUE(dlg.Create(370));
    port::com::ref<port::com::dispatch> keep;
    recording_component* rec = recorder_in(dlg, 1036, &keep);
    ASSERT_TRUE(rec);
    char shown[64] = "";
    GetWindowText(rec->window(), shown, sizeof shown);
    EXPECT_STREQ(shown, recorder_progid) << "the placeholder shows the control's name";

    LONG count = 5;
    BSTR text = SysAllocString(u"old");
    // These refer to the two variables above, so whatever the handler stores arrives there without
    // being copied back by the test.
    variant by_ref[] = {variant::ref_i4(&count), variant::ref_bstr(&text)};
    EXPECT_EQ(rec->fire(2, by_ref, 2), S_OK);
    ASSERT_EQ(dlg.graphs.size(), 1u);
    EXPECT_EQ(dlg.graphs[0], (std::pair<LONG, std::u16string>{5, u"old"}));
    EXPECT_EQ(count, 6) << "the handler's values reach the component";
    EXPECT_EQ(std::u16string(text), u"new");
    SysFreeString(text);

    variant study[] = {variant::i4(11), variant::text(gruesse)};
    EXPECT_EQ(rec->fire(3, study, 2), S_OK);
    EXPECT_EQ(dlg.studies, (std::vector<std::pair<LONG, std::string>>{{11, gruesse}}));
    EXPECT_EQ(rec->fire(99, nullptr, 0), S_OK) << "an event nobody handles";

    port_log_capture log;
    // Passes only the first of the two values in study, one fewer than the table asks for.
    EXPECT_EQ(rec->fire(3, study, 1), DISP_E_BADPARAMCOUNT);
    variant swapped[] = {variant::text("x"), variant::i4(1)};
    EXPECT_EQ(rec->fire(3, swapped, 2), DISP_E_TYPEMISMATCH);
    variant by_value[] = {variant::i4(1), variant::text("x")};
    EXPECT_EQ(rec->fire(2, by_value, 2), DISP_E_TYPEMISMATCH) << "a value where a reference is due";
    EXPECT_EQ(log.count("control 1036, event"), 3);
    EXPECT_EQ(log.reported(), 3u);
    // Still the one study from before, so the refused events did not reach OnStudy.
    EXPECT_EQ(dlg.studies.size(), 1u);

    // The wrapper bound by DDX_Control calls the same component.
    EXPECT_EQ(dlg.m_list.InvokeHelper(0x68030013, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, p_i4, 1), S_OK);
    EXPECT_EQ(rec->calls().back().dispid, 0x68030013);
    dlg.DestroyWindow();
}

TEST_F(dispatch_fixture, a_dialog_ended_in_its_own_event_handler_is_gone_cleanly) {
    auto* dlg = new controls_dialog;
    dlg->on_heap = true;
    dlg->destroy_in_handler = true;
    ASSERT_TRUE(dlg->Create(370));
    // Copied because the dialog object deletes itself during the event, after which dlg must not
    // be used.
    HWND window = dlg->m_hWnd;
    // Holds the component beyond the end of its window, so that rec can still be used for the last
    // event.
    port::com::ref<port::com::dispatch> keep;
    recording_component* rec = recorder_in(*dlg, 1036, &keep);
    ASSERT_TRUE(rec);
    LONG count = 1;
    BSTR text = SysAllocString(u"old");
    variant by_ref[] = {variant::ref_i4(&count), variant::ref_bstr(&text)};
    EXPECT_EQ(rec->fire(2, by_ref, 2), S_OK);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(count, 2);
    EXPECT_EQ(std::u16string(text), u"new");
    SysFreeString(text);
    // The host gone, an event has nowhere to go.
    port_log_capture log;
    // The missing connection is reported before anything about arguments, although event 3 is
    // fired here without the two it needs.
    EXPECT_EQ(rec->fire(3, nullptr, 0), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(log.count("test.recorder: event 3: no host is connected"), 1);
}

TEST_F(dispatch_fixture, an_unknown_class_id_fails_the_template_and_create_control) {
    port_log_capture log;
    CDialog dlg(371);
    EXPECT_FALSE(dlg.Create(371));
    // Counted before DoModal tries the same template again, so exactly one line belongs to Create.
    EXPECT_EQ(log.count("control 1069: no component is registered as \"{00000000-1111-2222-3333-444444444444}\""), 1);
    EXPECT_EQ(dlg.DoModal(), -1);

    CWnd parent;
    ASSERT_TRUE(parent.CreateEx(0, nullptr, "host", WS_OVERLAPPED, CRect(0, 0, 300, 200), nullptr, 0));
    CWnd bad;
    EXPECT_FALSE(bad.CreateControl("{00000000-1111-2222-3333-444444444444}", "Study list", WS_VISIBLE,
                                   CRect(0, 0, 50, 20), &parent, 1040));
    EXPECT_EQ(log.count("control 1040: no component is registered"), 1);
    EXPECT_FALSE(bad.m_hWnd);
    EXPECT_EQ(bad.InvokeHelper(1, DISPATCH_METHOD, VT_EMPTY, nullptr, p_none), E_POINTER)
        << "a wrapper without a window forwards nothing";

    GUID clsid{};
    // CreateControl takes the class as text or as a GUID. The failing case above uses the text,
    // and this one goes through the parsed GUID.
    ASSERT_TRUE(port::com::guid_parse(recorder_clsid, &clsid));
    CWnd good;
    ASSERT_TRUE(good.CreateControl(clsid, "Study list", WS_VISIBLE, CRect(0, 0, 50, 20), &parent, 1041));
    EXPECT_EQ(good.GetDlgCtrlID(), 1041);
    CString title;
    good.GetWindowText(title);
    EXPECT_EQ(title, "Study list");
    EXPECT_EQ(good.InvokeHelper(0x60030019, DISPATCH_METHOD, VT_EMPTY, nullptr, p_none), S_OK);
    // Reached through the window, to show that the call on the wrapper landed in the component
    // living there.
    port::com::ref<port::com::dispatch> keep = port::com::control_dispatch(good.m_hWnd);
    ASSERT_TRUE(recording_of(keep.get()));
    EXPECT_EQ(recording_of(keep.get())->calls().back().dispid, 0x60030019);
    parent.DestroyWindow();
}

TEST_F(dispatch_fixture, the_picture_holder_hands_out_its_picture) {
    // Stands outside the inner block, so the holder and the driver are gone and have released the
    // picture before the leaks are counted.
    port::test::gdi_object_guard guard;
    {
        CPictureHolder holder;
        HBITMAP gone = CreateBitmap(4, 4, 1, 1, nullptr);
        DeleteObject(gone);
        port_log_capture log;
        // The handle was deleted just before, so the holder refuses it with one log line and can
        // still take a good bitmap afterwards.
        EXPECT_FALSE(holder.CreateFromBitmap(gone, HPALETTE(), TRUE));
        EXPECT_EQ(log.lines().size(), 1u);
        HBITMAP bitmap = CreateBitmap(30, 20, 1, 1, nullptr);
        // TRUE passes the bitmap to the picture, so the test does not delete it; a second delete
        // here would hit a handle it no longer owns.
        ASSERT_TRUE(holder.CreateFromBitmap(bitmap, HPALETTE(), TRUE));
        COleDispatchDriver picture(holder.GetPictureDispatch());
        LONG handle = 0;
        EXPECT_EQ(picture.InvokeHelper(DISPID_PICT_HANDLE, DISPATCH_PROPERTYGET, VT_I4, &handle, p_none), S_OK);
        EXPECT_EQ(handle, static_cast<LONG>(bitmap.id()));
    }
    EXPECT_EQ(guard.leaks(), "") << "an owned bitmap goes with its picture";
}

}  // namespace afx_test
