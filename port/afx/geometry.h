// CPoint, CSize and CRect: the platform's POINT, SIZE and RECT with the
// class library's members.
#pragma once
#include <algorithm>

#include "port/gdi/gdi.h"

namespace port {
namespace afx {

using win::LONG;
using win::POINT;
using win::RECT;
using win::SIZE;

// Adds no fields to SIZE, and the operators take plain SIZE, so platform structures and CSize mix
// without casts: a SIZE converts in implicitly and a CSize passes wherever a SIZE is expected.
class CSize : public SIZE {
public:
    constexpr CSize() : SIZE{0, 0} {}
    constexpr CSize(int cx_, int cy_) : SIZE{cx_, cy_} {}
    constexpr CSize(SIZE s) : SIZE(s) {}
    friend constexpr bool operator==(const CSize& a, const CSize& b) { return a.cx == b.cx && a.cy == b.cy; }
    friend constexpr bool operator!=(const CSize& a, const CSize& b) { return !(a == b); }
    constexpr CSize operator+(SIZE s) const { return CSize(cx + s.cx, cy + s.cy); }
    constexpr CSize operator-(SIZE s) const { return CSize(cx - s.cx, cy - s.cy); }
    constexpr CSize operator-() const { return CSize(-cx, -cy); }
};

class CPoint : public POINT {
public:
    constexpr CPoint() : POINT{0, 0} {}
    constexpr CPoint(int x_, int y_) : POINT{x_, y_} {}
    constexpr CPoint(POINT p) : POINT(p) {}
    // Explicit, so a size turns into a point only where the caller asks for it. The SIZE and POINT
    // overloads of the operators below stay distinct.
    constexpr explicit CPoint(SIZE s) : POINT{s.cx, s.cy} {}
    void Offset(int dx, int dy) {
        x += dx;
        y += dy;
    }
    void SetPoint(int x_, int y_) {
        x = x_;
        y = y_;
    }
    friend constexpr bool operator==(const CPoint& a, const CPoint& b) { return a.x == b.x && a.y == b.y; }
    friend constexpr bool operator!=(const CPoint& a, const CPoint& b) { return !(a == b); }
    constexpr CPoint operator+(SIZE s) const { return CPoint(x + s.cx, y + s.cy); }
    constexpr CPoint operator-(SIZE s) const { return CPoint(x - s.cx, y - s.cy); }
    // Two points subtract to a distance, so the result is a CSize: (10, 10) - (4, 3) gives (6, 7).
    // Subtracting a SIZE moves the point instead and yields a CPoint.
    constexpr CSize operator-(POINT p) const { return CSize(x - p.x, y - p.y); }
    constexpr CPoint operator+(POINT p) const { return CPoint(x + p.x, y + p.y); }
    CPoint& operator+=(SIZE s) {
        Offset(s.cx, s.cy);
        return *this;
    }
    CPoint& operator-=(SIZE s) {
        Offset(-s.cx, -s.cy);
        return *this;
    }
};

class CRect : public RECT {
public:
    constexpr CRect() : RECT{0, 0, 0, 0} {}
    constexpr CRect(int l, int t, int r, int b) : RECT{l, t, r, b} {}
    constexpr CRect(const RECT& r) : RECT(r) {}
    // Right and bottom lie one past the last covered pixel: origin (10, 20) with size (30, 40)
    // gives edges 10, 20, 40, 60, and Width() answers 30 again.
    constexpr CRect(POINT p, SIZE s) : RECT{p.x, p.y, p.x + s.cx, p.y + s.cy} {}
    constexpr CRect(POINT top_left, POINT bottom_right) : RECT{top_left.x, top_left.y, bottom_right.x, bottom_right.y} {}

    // Negative when the edges are crossed; NormalizeRect() puts them in order first.
    constexpr int Width() const { return right - left; }
    constexpr int Height() const { return bottom - top; }
    constexpr CSize Size() const { return CSize(Width(), Height()); }
    constexpr CPoint TopLeft() const { return CPoint(left, top); }
    constexpr CPoint BottomRight() const { return CPoint(right, bottom); }
    // Integer division drops the fraction toward zero: edges 0 and 5 give 2, edges -5 and 0 give
    // -2.
    constexpr CPoint CenterPoint() const { return CPoint((left + right) / 2, (top + bottom) / 2); }
    // Crossed edges count as empty too. A rectangle such as (5, 5, 5, 9) is empty yet not null,
    // since IsRectNull() wants all four edges at zero.
    constexpr bool IsRectEmpty() const { return right <= left || bottom <= top; }
    constexpr bool IsRectNull() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
    // Left and top belong to the rectangle, right and bottom do not: with edges 0 and 10, x = 0 is
    // inside and x = 10 is outside. Rectangles sharing an edge therefore never both claim a point,
    // and an empty one holds none.
    constexpr bool PtInRect(POINT p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    // The pointer is to this object itself, so a platform call that fills a RECT* writes straight
    // into the CRect.
    operator RECT*() { return this; }
    operator const RECT*() const { return this; }

    void SetRect(int l, int t, int r, int b) {
        left = l;
        top = t;
        right = r;
        bottom = b;
    }
    void SetRectEmpty() { SetRect(0, 0, 0, 0); }
    void OffsetRect(int dx, int dy) {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
    }
    void OffsetRect(POINT p) { OffsetRect(p.x, p.y); }
    void OffsetRect(SIZE s) { OffsetRect(s.cx, s.cy); }
    // Shifts by the distance from the present corner, which keeps width and height: (10, 10, 30,
    // 20) moved to (0, 5) shifts by (-10, -5) and becomes (0, 5, 20, 15).
    void MoveToXY(int x, int y) { OffsetRect(x - left, y - top); }
    // Both opposite sides move, so the width grows by twice dx and the height by twice dy.
    void InflateRect(int dx, int dy) {
        left -= dx;
        top -= dy;
        right += dx;
        bottom += dy;
    }
    void InflateRect(int l, int t, int r, int b) {
        left -= l;
        top -= t;
        right += r;
        bottom += b;
    }
    // Nothing stops the edges from crossing: a width of 10 from left 0, deflated by 6, ends with
    // left 6 and right 4, which IsRectEmpty() reports as empty.
    void DeflateRect(int dx, int dy) { InflateRect(-dx, -dy); }
    void DeflateRect(int l, int t, int r, int b) { InflateRect(-l, -t, -r, -b); }
    void NormalizeRect() {
        if (left > right) std::swap(left, right);
        if (top > bottom) std::swap(top, bottom);
    }
    // FALSE (and an empty rectangle) when they do not meet.
    win::BOOL IntersectRect(const RECT* a, const RECT* b) { return win::IntersectRect(this, a, b); }
    // This object is only the destination; its former edges count only if it is also passed as a
    // or b.
    win::BOOL UnionRect(const RECT* a, const RECT* b) { return win::UnionRect(this, a, b); }
    friend bool operator==(const CRect& a, const CRect& b) {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    }
    friend bool operator!=(const CRect& a, const CRect& b) { return !(a == b); }
};

}  // namespace afx
}  // namespace port
