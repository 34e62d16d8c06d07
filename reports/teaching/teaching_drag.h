// What the teaching-file and rounds windows share: a drag of a text to an
// outside control, as those controls read it (the text in 16-bit characters
// with its 2-byte zero, offered under CF_TEXT all the same, copy only), and
// the placeholder's drop target, which logs what a drop carries byte by
// byte since the control itself is not the station's.
#pragma once
#include <string>

#include "port/afx/ole.h"

// Runs the drag until it ends: 0, or -1 when no block could be had
// (logged under name).
int drag_utf16_text(const char* name, const std::u16string& text);

class drag_payload_log_target : public port::afx::COleDropTarget {
public:
    // Lines under name: ": dropped <n> bytes: <hex>".
    explicit drag_payload_log_target(const char* name) : name_(name) {}
    port::afx::DROPEFFECT OnDragEnter(port::afx::CWnd* wnd, port::afx::COleDataObject* data, port::win::DWORD keys,
                                      port::afx::CPoint point) override;
    port::afx::DROPEFFECT OnDragOver(port::afx::CWnd* wnd, port::afx::COleDataObject* data, port::win::DWORD keys,
                                     port::afx::CPoint point) override;
    port::win::BOOL OnDrop(port::afx::CWnd* wnd, port::afx::COleDataObject* data, port::afx::DROPEFFECT effect,
                           port::afx::CPoint point) override;

    // The bytes of the last drop.
    const std::string& last_payload() const { return last_; }

private:
    const char* name_;
    std::string last_;
};
