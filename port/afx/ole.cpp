/*
 * Connects the OLE-style drag, drop and clipboard classes to the port's own drag loop and
 * clipboard. Two small adapters turn the loop's callbacks into calls on COleDropSource and
 * COleDropTarget. COleDataSource holds memory blocks by format and either offers them in a drag or
 * hands them to the clipboard, which then also takes charge of deleting the object. Each block has
 * a recorded holder, which changes as the block moves between them.
 */
#include "port/afx/ole.h"

#include "port/core/last_error.h"
#include "port/core/port_log.h"

namespace port {
namespace afx {

using namespace win;

namespace {

// A drop source as the drag loop calls it.
class source_calls final : public port::drop_source_calls {
public:
    source_calls(COleDropSource& source, CWnd* wnd) : source_(source), wnd_(wnd) {}
    bool begin() override {
        // The answer is also kept in the source, so whoever passed it to DoDragDrop can tell
        // afterwards whether a drag really began.
        source_.m_bDragStarted = source_.OnBeginDrag(wnd_);
        return source_.m_bDragStarted != FALSE;
    }
    SCODE query_continue(BOOL escape, DWORD keys) override { return source_.QueryContinueDrag(escape, keys); }
    SCODE give_feedback(DROPEFFECT effect) override { return source_.GiveFeedback(effect); }

private:
    COleDropSource& source_;
    CWnd* wnd_;
};

}  // namespace

// A drop target as the drag loop calls it.
class COleDropTarget::calls final : public port::drop_target_calls {
public:
    explicit calls(COleDropTarget& target) : target_(target) {}
    DROPEFFECT drag_enter(HWND hwnd, port::drag_data& data, DWORD keys, POINT at) override {
        // The data object lives on the stack for this one call, as in drag_over and drop, so a
        // handler must not keep its address.
        COleDataObject object(&data);
        return target_.OnDragEnter(CWnd::FromHandle(hwnd), &object, keys, CPoint(at));
    }
    DROPEFFECT drag_over(HWND hwnd, port::drag_data& data, DWORD keys, POINT at) override {
        COleDataObject object(&data);
        return target_.OnDragOver(CWnd::FromHandle(hwnd), &object, keys, CPoint(at));
    }
    void drag_leave(HWND hwnd) override { target_.OnDragLeave(CWnd::FromHandle(hwnd)); }
    BOOL drop(HWND hwnd, port::drag_data& data, DROPEFFECT effect, POINT at) override {
        COleDataObject object(&data);
        return target_.OnDrop(CWnd::FromHandle(hwnd), &object, effect, CPoint(at));
    }

private:
    COleDropTarget& target_;
};

// Without a start rectangle, null is passed and the threshold is left to drag_threshold.
BOOL COleDropSource::OnBeginDrag(CWnd*) { return port::drag_threshold(m_bHaveStartRect ? &m_rectStartDrag : nullptr); }

// Tells the drag loop to show its standard cursors for the effect.
SCODE COleDropSource::GiveFeedback(DROPEFFECT) { return DRAGDROP_S_USEDEFAULTCURSORS; }

SCODE COleDropSource::QueryContinueDrag(BOOL escape, DWORD keys) {
    // Escape is tested before the button, so pressing it cancels even when the button is released
    // at the same moment. Otherwise the drag goes on while MK_LBUTTON is set and drops once it is
    // clear.
    if (escape) return DRAGDROP_S_CANCEL;
    if (!(keys & MK_LBUTTON)) return DRAGDROP_S_DROP;
    return S_OK;
}

// An object without data answers FALSE here and a null handle from GetGlobalData.
BOOL COleDataObject::IsDataAvailable(CLIPFORMAT format) const { return data_ && data_->available(format); }

HGLOBAL COleDataObject::GetGlobalData(CLIPFORMAT format) { return data_ ? data_->copy(format) : HGLOBAL(); }

COleDataSource::~COleDataSource() {
    // The clipboard holds a callback that deletes this object, so it must drop that before the
    // object goes.
    if (on_clipboard_) port::clipboard_forget(this);
    Empty();
}

void COleDataSource::CacheGlobalData(CLIPFORMAT format, HGLOBAL block) {
    static const char name[] = "COleDataSource::CacheGlobalData";
    // The block must have no holder yet; from here on this object releases it. If the pass fails,
    // nothing is cached and any earlier block for the format stays.
    if (!port::global_pass(block, port::global_holder::none, port::global_holder::data_source)) {
        log_line(log_level::error, name, "block %#x for format %u is stale or held elsewhere (error %u)", block.id(),
                 format, GetLastError());
        return;
    }
    auto it = blocks_.find(format);
    // A format has one block: the earlier one is released before its entry is overwritten.
    if (it != blocks_.end()) port::global_release(it->second, port::global_holder::data_source);
    blocks_[format] = block;
}

void COleDataSource::Empty() {
    for (auto& b : blocks_) port::global_release(b.second, port::global_holder::data_source);
    blocks_.clear();
}

DROPEFFECT COleDataSource::DoDragDrop(DWORD effects, LPCRECT start, COleDropSource* source) {
    // Stands in when the caller gives no source, and lasts for the whole drag.
    COleDropSource plain;
    COleDropSource& s = source ? *source : plain;
    // The source may be reused, so the state of an earlier drag is reset before the loop starts.
    s.m_bHaveStartRect = start != nullptr;
    if (start) s.m_rectStartDrag = *start;
    s.m_bDragStarted = FALSE;
    source_calls calls(s, CWnd::FromHandle(GetCapture()));
    return port::drag_and_drop(blocks_, calls, effects);
}

// The object must come from new, because the clipboard ends up deleting it. If the clipboard
// cannot be opened, the object and its blocks stay with the caller.
void COleDataSource::SetClipboard() {
    static const char name[] = "COleDataSource::SetClipboard";
    if (!OpenClipboard(HWND())) {
        log_line(log_level::error, name, "the clipboard cannot be opened (error %u); it keeps what it had",
                 GetLastError());
        return;
    }
    // Set again: the clipboard must not delete this object while emptying.
    if (on_clipboard_) port::clipboard_forget(this);
    EmptyClipboard();
    for (auto& b : blocks_) port::clipboard_take_from_source(b.first, b.second);
    // A block the clipboard refused is still this object's.
    Empty();
    // Remembered so that the destructor or a later SetClipboard withdraws the callback first. The
    // blocks are gone by now, so setting again offers only what was cached since.
    on_clipboard_ = true;
    port::clipboard_adopt(this, [this] { delete this; });
    CloseClipboard();
}

// The adapter refers back to this target, and its address identifies the registration when
// revoking.
COleDropTarget::COleDropTarget() : calls_(new calls(*this)) {}

// Runs before calls_ is destroyed, so the drag loop is not left with a dangling adapter.
COleDropTarget::~COleDropTarget() { port::revoke_drop_target(calls_.get()); }

BOOL COleDropTarget::Register(CWnd* wnd) {
    static const char name[] = "COleDropTarget::Register";
    if (!wnd || !wnd->m_hWnd) {
        log_line(log_level::error, name, "no window");
        return FALSE;
    }
    return port::register_drop_target(wnd->m_hWnd, calls_.get());
}

void COleDropTarget::Revoke() { port::revoke_drop_target(calls_.get()); }

// By default a target accepts nothing: no effect on entering or moving, and FALSE for a drop.
DROPEFFECT COleDropTarget::OnDragEnter(CWnd*, COleDataObject*, DWORD, CPoint) { return DROPEFFECT_NONE; }

DROPEFFECT COleDropTarget::OnDragOver(CWnd*, COleDataObject*, DWORD, CPoint) { return DROPEFFECT_NONE; }

void COleDropTarget::OnDragLeave(CWnd*) {}

BOOL COleDropTarget::OnDrop(CWnd*, COleDataObject*, DROPEFFECT, CPoint) { return FALSE; }

}  // namespace afx
}  // namespace port
