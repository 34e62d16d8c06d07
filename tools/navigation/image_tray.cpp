/*
 * Keeps a list control of series thumbnails in step with its own records: a new entry gets a
 * record and a row that share one id, and lookups between the two go through that id because the
 * row order can change. Unless asked to load at once, an entry starts on a shared placeholder;
 * timer ticks then load the rows in view first and others within a time budget. The image lists
 * have to be built before entries are added, as the stored image indexes refer to them. Clicks and
 * drags hand the entry's text to the parent window.
 */
#include "tools/navigation/image_tray.h"

#include <algorithm>
#include <cstring>

#include "base/norva_log.h"
#include "display/controller/image_controller.h"
#include "display/widgets/widget_image.h"
#include "port/afx/ole.h"
#include "port/core/clock.h"
#include "port/ole/global.h"
#include "resources/zeltog32/zeltog32.h"
#include "shell/seam/display_station.h"
#include "shell/seam/string_table.h"
#include "study/series_tree.h"
#include "tools/modes/thumbnail_cache.h"
#include "tools/toolbars/button_details.h"

using namespace port::win;
using port::afx::CImageList;

namespace {

constexpr COLORREF k_face_text = RGB(200, 200, 200);
constexpr UINT k_image_list_flags = ILC_COLOR24 | ILC_MASK;
// Checked after a thumbnail is finished, so a tick can overrun it by the time of the last one.
constexpr int32_t k_tick_budget_ms = 100;
constexpr UINT k_load_period_ms = 1000;

// Failure to load the string is logged and covered by the fallback, so callers use the result
// without a check.
norva_string_class language_text(const char* name, uint32_t id, const char* fallback) {
    norva_string_class text;
    if (get_string_table().load_string(id, text) == 0) return text;
    norva_log_error() << name << ": unable to load Language resource string" << norva_log_eol;
    return norva_string_class(fallback);
}

// Null when there is no image, when it has no parent, or when the parent is not a series; callers
// must test the result.
series_tree_ref series_of(const image_tree_ref& image) {
    base_tree_ref parent;
    if (!image || image->get_parent(parent) != 0) return series_tree_ref();
    return series_tree_ref(dynamic_cast<series_tree_class*>(parent.get()));
}

// The drag image follows the pointer; the cursors stay the default ones.
class image_tray_drop_source_class : public port::afx::COleDropSource {
public:
    // OLE calls this repeatedly while DoDragDrop runs. The pointer position is passed on in screen
    // coordinates, which fits the DragEnter on a null window in OnBegindragImageList.
    SCODE GiveFeedback(DROPEFFECT effect) override {
        POINT p{};
        GetCursorPos(&p);
        CImageList::DragShowNolock(TRUE);
        CImageList::DragMove(port::afx::CPoint(p.x, p.y));
        return DRAGDROP_S_USEDEFAULTCURSORS;
    }
};

}  // namespace

// The list control's notifications go to the parent window; the reflect entries bring them back
// here, so the tray handles its own clicks and drags.
BEGIN_MESSAGE_MAP(image_tray_class, port::afx::CListCtrl)
    ON_NOTIFY_REFLECT(LVN_BEGINDRAG, &image_tray_class::OnBegindragImageList)
    ON_NOTIFY_REFLECT(NM_CLICK, &image_tray_class::OnItemclick)
    ON_WM_TIMER()
END_MESSAGE_MAP()

image_tray_class::image_tray_class()
    : thumbnail_size(high_resolution_station_flag() ? 140 : 80),
      key_colour(RGB(0, 255, 255)),
      window_colour(GetSysColor(COLOR_WINDOW)),
      mask_colour(RGB(0, 255, 255)) {
    // The two marks are scaled to the system's small icon width and kept for the life of the tray,
    // because initialize_image_tray adds them again whenever it rebuilds the small list. The
    // destructor deletes them.
    const int small = GetSystemMetrics(SM_CXSMICON);
    displayed_mark = get_scaled_mapped_bitmap(464, small, small, key_colour, window_colour);
    second_mark = get_scaled_mapped_bitmap(465, small, small, key_colour, window_colour);
}

image_tray_class::~image_tray_class() {
    if (displayed_mark) DeleteObject(displayed_mark);
    if (second_mark) DeleteObject(second_mark);
    drag_image.reset();
    large_image_list.DeleteImageList();
    small_image_list.DeleteImageList();
    items.clear();
}

// Picks the overlay artwork drawn for the nearest thumbnail size. Size 80 gives step 0, so 585 and
// 588; size 140 gives step 1, so 586 and 589; from 180 up it is 587 and 590.
void image_tray_class::overlay_bitmaps(int32_t size, int32_t& viewed, int32_t& both) {
    const int32_t step = size < 120 ? 0 : (size < 180 ? 1 : 2);
    viewed = 585 + step;
    both = 588 + step;
}

// Empties the tray and builds both image lists anew; a size of 0 keeps the current thumbnail size.
// Entries go first, since their image indexes mean nothing once the lists are deleted. On failure
// the result is -1 and the tray is left empty.
int image_tray_class::initialize_image_tray(int32_t size) {
    static const char name[] = "image_tray_class::initialize_image_tray";
    if (size != 0) thumbnail_size = size;
    if (m_hWnd) SetBkColor(GetSysColor(COLOR_BTNFACE));
    delete_all_items();
    large_image_list.DeleteImageList();
    small_image_list.DeleteImageList();
    const int small = GetSystemMetrics(SM_CXSMICON);
    if (small_image_list.Create(small, small, k_image_list_flags, 5, 2)) {
        if (second_mark) small_image_list.Add(second_mark, mask_colour);
        if (displayed_mark) {
            // With both marks loaded, the small list holds the second mark at 0, the displayed
            // mark at 1 and the second mark again at 2. The overlay calls depend on that order:
            // overlays 1 and 3 show image 1, overlay 2 shows image 2.
            small_image_list.Add(displayed_mark, mask_colour);
            small_image_list.Add(second_mark, mask_colour);
            small_image_list.SetOverlayImage(1, 1);
            small_image_list.SetOverlayImage(2, 2);
            small_image_list.SetOverlayImage(1, 3);
        }
        if (m_hWnd) SetImageList(&small_image_list, LVSIL_SMALL);
    }
    if (setup_image_lists() != 0) {
        norva_log_error() << name << " : failed to setup image lists" << norva_log_eol;
        return -1;
    }
    if (m_hWnd) SetBkColor(RGB(0, 0, 0));
    return 0;
}

// Creates the large list at the current thumbnail_size, so that field must be set beforehand and
// the former list deleted. The old placeholder index is dropped first, because it belongs to the
// deleted list and would stop a new placeholder from being drawn.
int image_tray_class::setup_image_lists() {
    placeholder_index = -1;
    if (!large_image_list.Create(thumbnail_size, thumbnail_size, k_image_list_flags, 5, 2)) return -1;
    int32_t viewed = 0, both = 0;
    overlay_bitmaps(thumbnail_size, viewed, both);
    // The place in this array decides the overlay number: entry 0 becomes overlay 1, entry 1
    // overlay 2, entry 2 overlay 3. At size 80 the ids are 579, 585 and 588.
    const int ids[3] = {579, viewed, both};
    for (int i = 0; i < 3; ++i) {
        HBITMAP b = get_scaled_bitmap(ids[i], thumbnail_size, thumbnail_size);
        // A bitmap that can't be loaded is skipped without shifting the others, since the overlay
        // number comes from i and not from the index in the list.
        if (!b) continue;
        const int index = large_image_list.Add(b, mask_colour);
        if (index >= 0) large_image_list.SetOverlayImage(index, i + 1);
        // The image list keeps its own copy of the pixels, so the bitmap is released here.
        DeleteObject(b);
    }
    // The placeholder with the list, so that filling it draws nothing.
    placeholder_image("image_tray_class::setup_image_lists");
    if (m_hWnd) SetImageList(&large_image_list, LVSIL_NORMAL);
    return 0;
}

// Draws text as a picture of full thumbnail size. The text area is 8 pixels smaller and framed at
// offset 4: for size 80 it is 72 wide with 4 pixels on either side. The result is null on failure,
// otherwise the caller must delete it.
HBITMAP image_tray_class::face(const char* name, const norva_string_class& text) {
    norva_ref_ptr<button_face_text> builder(new button_face_text(std::max(1, thumbnail_size - 8),
                                                                 std::max(1, thumbnail_size - 8), RGB(0, 0, 0),
                                                                 k_face_text, norva_wide_string_class("Arial")));
    builder->set_text(norva_wide_string_class(text));
    HBITMAP inner = builder->get_bitmap();
    HBITMAP framed;
    const thumbnail_hooks& hooks = get_thumbnail_hooks();
    if (!inner || !hooks.frame || hooks.frame(inner, framed, 4, 4, thumbnail_size, thumbnail_size) != 0 || !framed) {
        norva_log_error() << name << ": could not create framed bitmap" << norva_log_eol;
        framed = HBITMAP();
    }
    if (inner) DeleteObject(inner);
    return framed;
}

HBITMAP image_tray_class::placeholder(const char* name) {
    norva_string_class text = language_text(name, 838, "Loading");
    text += "...";
    return face(name, text);
}

// Returns the index of the shared placeholder, drawing it on first use. -2 means that it could not
// be drawn; -1 means that there is no image list or that adding to it failed. Callers treat the
// two differently.
int image_tray_class::placeholder_image(const char* name) {
    // Drawn once per image list: every entry not yet loaded shows it, so a
    // fill does no pixel work.
    if (placeholder_index >= 0 || !large_image_list.GetSafeHandle()) return placeholder_index;
    HBITMAP bitmap = placeholder(name);
    if (!bitmap) return -2;
    placeholder_index = large_image_list.Add(bitmap, mask_colour);
    DeleteObject(bitmap);
    return placeholder_index;
}

// Starts the wait over, so during a fill with many entries loading begins about one second after
// the last one was added, not in the middle of the fill.
void image_tray_class::restart_timer() {
    if (!m_hWnd) return;
    KillTimer(IMAGE_TRAY_LOAD_TIMER);
    SetTimer(IMAGE_TRAY_LOAD_TIMER, k_load_period_ms);
}

// Adds one entry as a record and, when the window exists, as a row. With load_now the thumbnail is
// made before returning; otherwise the placeholder is shown and the timer started. Returns -1 when
// there is no image, the id range is used up, the placeholder can't be drawn or the image has no
// series.
int image_tray_class::add_image_from_tray(const image_tree_ref& image, const norva_wide_string_class& label,
                                          const norva_wide_string_class& drag_text,
                                          const norva_wide_string_class* key_text, int32_t position,
                                          const norva_wide_string_class* extra_text, int32_t load_now) {
    static const char name[] = "image_tray_class::add_image_from_tray";
    if (!image) return -1;
    // Ids are 10000 x the series' view position plus the running number:
    // past 9999 entries of one fill, ids of two series would meet.
    if (next_item_number > IMAGE_TRAY_MAX_ITEMS) {
        norva_log_error() << name << ": the tray holds " << IMAGE_TRAY_MAX_ITEMS << " entries; no more taken"
                          << norva_log_eol;
        return -1;
    }
    HBITMAP bitmap;
    int index = -1;
    if (load_now) {
        if (load_thumbnail(image, bitmap) != 0)
            norva_log_error() << name << " : could not load a representative image for series" << norva_log_eol;
        // The bitmap is tested rather than the result of load_thumbnail, because a failed load can
        // still deliver a picture with a text on it, which is worth showing.
        index = bitmap ? large_image_list.Add(bitmap, mask_colour) : -1;
        if (bitmap) DeleteObject(bitmap);
    } else {
        index = placeholder_image(name);
        if (index == -2) return -1;
        restart_timer();
    }
    // The control looks up an item's image index in the small list as well as in the large one, so
    // the small list grows along with the entries.
    if (second_mark) small_image_list.Add(second_mark, mask_colour);
    const series_tree_ref series = series_of(image);
    if (!series) {
        norva_log_error() << name << ": could not get image parent " << norva_log_eol;
        return -1;
    }
    image_tray_item_ref item(new image_tray_item);
    item->label = label;
    item->drag_text = drag_text;
    item->image = image;
    item->image_object_ref = static_cast<int32_t>(image->get_image_object_ref());
    item->image_index = index;
    // For view position 2 and running number 7 the id is 20007. The number goes up with each added
    // entry and isn't reused until the tray is emptied, so removing an entry can't make two ids
    // equal.
    item->item_id = next_item_number + 10000 * series->get_view_position();
    ++next_item_number;
    item->position = position;
    item->loaded = load_now ? 1 : 0;
    if (extra_text) item->extra_text = *extra_text;
    // Without a key text from the caller, the image's SOP instance UID identifies the entry.
    item->key_text = key_text ? *key_text : norva_wide_string_class(image->get_image_sop_instance_uid());
    if (m_hWnd) {
        // New rows go in at the top while records are appended, so rows and records run in
        // different orders. Never use a row index on items; go through the item data set below.
        const int at = InsertItem(0, label.c_str(), index);
        if (at >= 0) {
            SetItemText(at, 1, series->is_viewed() == 1 ? language_text(name, 2216, "Viewed").c_str() : "");
            // The view position counts from 0 and is shown counting from 1.
            SetItemText(at, 2, std::to_string(series->get_view_position() + 1).c_str());
            SetItemText(at, 3, std::to_string(series->get_number_of_children()).c_str());
            SetItemData(at, static_cast<DWORD_PTR>(item->item_id));
        }
    }
    items.push_back(item);
    return 0;
}

// Changes the thumbnail size. Only a rebuild value of 1 redraws the pictures now; with another
// value the new size is just noted and the existing image list stays as it is. The same size is
// accepted with no work done.
int image_tray_class::set_image_list(int32_t size, int32_t rebuild) {
    static const char name[] = "image_tray_class::set_image_list";
    if (size == thumbnail_size) {
        norva_log_debug() << name << ": nothing to do here " << norva_log_eol;
        return 0;
    }
    if (rebuild == 1) {
        if (rebuild_image_list(size) != 0) {
            norva_log_error() << name << ": unable to rebuild the image list" << norva_log_eol;
            return -1;
        }
        if (m_hWnd) SetImageList(&large_image_list, LVSIL_NORMAL);
    }
    thumbnail_size = size;
    return 0;
}

// Makes the large list again at another size and gives the records new image indexes.
// thumbnail_size is switched before anything is drawn, since the list, the faces and the cache
// lookup read it; a failed setup puts the old value back.
int image_tray_class::rebuild_image_list(int32_t size) {
    static const char name[] = "image_tray_class::rebuild_image_list";
    const int32_t old = thumbnail_size;
    thumbnail_size = size;
    large_image_list.DeleteImageList();
    if (setup_image_lists() != 0) {
        norva_log_error() << name << " : failed to setup image lists" << norva_log_eol;
        thumbnail_size = old;
        return -1;
    }
    for (const image_tray_item_ref& item : items) {
        // Loaded entries are drawn again at the new size, while those still waiting go back to the
        // new shared placeholder and are left to the timer.
        if (item->loaded) {
            HBITMAP bitmap;
            if (load_thumbnail(item->image, bitmap) != 0)
                norva_log_error() << name << " : unable to get rep. thumbnail" << norva_log_eol;
            item->image_index = bitmap ? large_image_list.Add(bitmap, mask_colour) : -1;
            if (bitmap) DeleteObject(bitmap);
        } else {
            // Turns the -2 of a failed placeholder into -1, the value used in the records for an
            // entry without a picture.
            item->image_index = std::max(-1, placeholder_image(name));
        }
        const int at = find_list_index(*item);
        if (at >= 0) {
            LVITEM lv{};
            // The mask limits the change to the image, so the row's text and the id in its item
            // data stay untouched.
            lv.mask = LVIF_IMAGE;
            lv.iItem = at;
            lv.iImage = item->image_index;
            SetItem(&lv);
        }
    }
    if (m_hWnd) SetImageList(&large_image_list, LVSIL_NORMAL);
    return 0;
}

int image_tray_class::set_report_view() {
    static const char name[] = "image_tray_class::set_report_view";
    // ModifyStyle also returns FALSE when the style doesn't change, so without this early exit
    // asking for the current view would be logged as a failure.
    if (m_hWnd && (GetStyle() & LVS_TYPEMASK) == LVS_REPORT) return 0;
    if (!m_hWnd || !ModifyStyle(LVS_TYPEMASK, LVS_REPORT)) {
        norva_log_error() << name << ": ModifyStyle failed to set LVS_REPORT" << norva_log_eol;
        return -1;
    }
    return 0;
}

int image_tray_class::set_icon_view() {
    static const char name[] = "image_tray_class::set_icon_view";
    if (m_hWnd && (GetStyle() & LVS_TYPEMASK) == LVS_ICON) return 0;
    // LVS_ICON is 0, so taking off the type bits is what brings the icon view about; adding it
    // sets nothing.
    if (!m_hWnd || !ModifyStyle(LVS_TYPEMASK, LVS_ICON)) {
        norva_log_error() << name << ": ModifyStyle failed to set LVS_ICON" << norva_log_eol;
        return -1;
    }
    return 0;
}

// Drops records and rows but leaves the image lists alone; their pictures remain until the lists
// are deleted.
void image_tray_class::delete_all_items() {
    items.clear();
    if (m_hWnd) DeleteAllItems();
    // An empty list starts its ids again, so they never overflow.
    next_item_number = 1;
}

void image_tray_class::remove_item(int list_index) {
    if (!m_hWnd || list_index < 0 || list_index >= GetItemCount()) return;
    // The id has to be read before the row is deleted, because afterwards the same index means the
    // next row. The picture stays in the image list, as removing it would shift the indexes held
    // by other records.
    const int32_t id = static_cast<int32_t>(GetItemData(list_index));
    DeleteItem(list_index);
    SendMessage(LVM_ARRANGE, LVA_DEFAULT, 0);
    items.erase(std::remove_if(items.begin(), items.end(),
                               [id](const image_tray_item_ref& i) { return i->item_id == id; }),
                items.end());
}

// Returns 1 when found and 0 when not, unlike the 0 or -1 of the loading methods. When nothing
// matches, out keeps what it held.
int image_tray_class::find_item_by_id(int32_t item_id, image_tray_item_ref& out) const {
    for (const image_tray_item_ref& item : items)
        if (item->item_id == item_id) {
            out = item;
            return 1;
        }
    return 0;
}

// Goes from a row to its record through the id in the item data. Without a window or with an index
// out of range it returns 0.
int image_tray_class::get_item_at(int list_index, image_tray_item_ref& out) const {
    if (!m_hWnd || list_index < 0 || list_index >= GetItemCount()) return 0;
    return find_item_by_id(static_cast<int32_t>(GetItemData(list_index)), out);
}

// The reverse of get_item_at: searches the rows from the start for the item's id. The result is -1
// without a window or a match, and holds only until rows are added, removed or sorted.
int image_tray_class::find_list_index(const image_tray_item& item) const {
    if (!m_hWnd) return -1;
    LVFINDINFO find{};
    find.flags = LVFI_PARAM;
    find.lParam = item.item_id;
    return FindItem(&find, -1);
}

void image_tray_class::set_item_overlay(int list_index, int32_t overlay) {
    // The list control keeps the overlay number in bits 8 to 11 of the item state, so overlay 2
    // becomes 0x200. An overlay of 0 clears the mark.
    if (m_hWnd) SetItemState(list_index, static_cast<UINT>(overlay) << 8, LVIS_OVERLAYMASK);
}

int image_tray_class::sort_by_position() {
    if (!m_hWnd) return 0;
    // The control passes the item data of two rows to the callback, that is their ids, not row
    // indexes. The callback can't capture anything, so the tray travels as the third argument.
    // Positions 4 and 9 give -1, which puts 4 first; an id without a record counts as position 0.
    SortItems(
        [](LPARAM a, LPARAM b, LPARAM self) {
            const auto* tray = reinterpret_cast<const image_tray_class*>(self);
            image_tray_item_ref first, second;
            tray->find_item_by_id(static_cast<int32_t>(a), first);
            tray->find_item_by_id(static_cast<int32_t>(b), second);
            const int32_t pa = first ? first->position : 0, pb = second ? second->position : 0;
            return pa < pb ? -1 : (pa > pb ? 1 : 0);
        },
        reinterpret_cast<DWORD_PTR>(this));
    return 0;
}

// With a window the images come in the order the rows are shown, otherwise in the order they were
// added. They are appended, so what out already holds is kept.
void image_tray_class::gather_images(std::vector<image_tree_ref>& out) const {
    if (!m_hWnd) {
        for (const image_tray_item_ref& item : items) out.push_back(item->image);
        return;
    }
    for (int i = 0; i < GetItemCount(); ++i) {
        image_tray_item_ref item;
        if (get_item_at(i, item)) out.push_back(item->image);
    }
}

// Makes the finished thumbnail in three steps: the plain picture from the cache or the make hook,
// the frame around it, then captions on top. On success the caller owns out; the plain picture is
// left to the cache and must not be deleted here.
int image_tray_class::get_framed_bitmap(const image_tree_ref& image, HBITMAP& out) {
    static const char name[] = "image_tray_class:get_framed_bitmap";
    if (!image) return -1;
    const norva_string_class key = thumbnail_key(*image);
    thumbnail_bitmap_cache& cache = the_thumbnail_bitmap_cache();
    const thumbnail_hooks& hooks = get_thumbnail_hooks();
    HBITMAP raw;
    HPALETTE palette;
    int32_t w = 0, h = 0;
    // The size is part of the lookup, so a picture cached for one thumbnail size isn't used for
    // another.
    if (!cache.lookup(key.c_str(), thumbnail_size, thumbnail_size, raw, palette, w, h)) {
        if (!hooks.make || hooks.make(image, thumbnail_size, thumbnail_size, raw, palette) != 0 || !raw) {
            norva_log_error() << name << " Error occured create bitmap from image tree" << norva_log_eol;
            return -1;
        }
        if (cache.store(key.c_str(), thumbnail_size, thumbnail_size, raw, palette) != 0) {
            norva_log_error() << name << ": failed to store bitmap in cache" << norva_log_eol;
            return -1;
        }
        HBITMAP again;
        // The make hook gives no dimensions, so the entry just stored is looked up for w and h,
        // which the centring below needs.
        cache.lookup(key.c_str(), thumbnail_size, thumbnail_size, again, palette, w, h);
    }
    // Centres the picture in the square: an 80 by 60 picture at size 80 gets x = 0 and y = 10.
    const int32_t x = (thumbnail_size - w) / 2, y = (thumbnail_size - h) / 2;
    if (!hooks.frame || hooks.frame(raw, out, x, y, thumbnail_size, thumbnail_size) != 0 || !out) {
        norva_log_error() << name << ": could not create framed bitmap" << norva_log_eol;
        return -1;
    }
    // The image's markup and, while implants are shown, its implants, on a
    // copy: drawing lays the items out for the thumbnail.
    const norva_ref_ptr<caption_class>& markup = image->get_markup_list();
    norva_ref_ptr<caption_class> captions(markup ? new caption_class(*markup) : new caption_class);
    // Starts at 0, so without a controller the thumbnail is still made, just without implants.
    int32_t implants = 0;
    image_controller_class* c = the_image_controller();
    if (!c || c->get_state(2251, &implants) != 0)
        norva_log_error() << name << ": could not set implant toggle state" << norva_log_eol;
    if (implants == 1)
        for (const norva_ref_ptr<orthopedic_vector_overlay_class>& overlay : image->get_implant_overlays()) {
            norva_ref_ptr<base_caption_item_class> item;
            if (overlay && overlay->get_caption_item(item) == 0 && item) captions->add_a_caption(item, -1);
        }
    // Captions are drawn on the framed result and not on the cached picture, so changed markup
    // appears the next time the thumbnail is made. A failure here is logged, but the thumbnail
    // still counts as made.
    if (captions->get_number_of_captions() > 0 && hooks.captions &&
        hooks.captions(image, captions.get(), w, h, x, y, thumbnail_size, thumbnail_size, out) != 0)
        norva_log_error() << name << ": could not draw the captions" << norva_log_eol;
    return 0;
}

// Tries the given image, then its predecessors one by one, then its successors: starting from the
// third of five that is 3, 2, 1, 4, 5. If none can be drawn, the result is -1 but out may hold a
// text picture. Callers must therefore test out itself and delete it if set.
int image_tray_class::load_thumbnail(const image_tree_ref& image, HBITMAP& out) {
    static const char name[] = "image_tray_class::load_thumbnail";
    out = HBITMAP();
    if (get_framed_bitmap(image, out) == 0) return 0;
    norva_log_info() << name << " Error occured create bitmap from image tree, checking the rest of the series"
                     << norva_log_eol;
    const series_tree_ref series = series_of(image);
    if (!series) {
        norva_log_error() << name << ": could not get series parent" << norva_log_eol;
        return -1;
    }
    image_tree_ref walk = image, other;
    while (series->get_previous_image(walk, other) == 0 && other) {
        if (get_framed_bitmap(other, out) == 0) return 0;
        walk = other;
        // Cleared so that a call which succeeds without setting an image ends the loop rather than
        // trying the same one again.
        other = image_tree_ref();
    }
    walk = image;
    other = image_tree_ref();
    while (series->get_next_image(walk, other) == 0 && other) {
        if (get_framed_bitmap(other, out) == 0) return 0;
        walk = other;
        other = image_tree_ref();
    }
    // Structured reports get a text of their own, since a series of that modality has no picture
    // to be expected.
    norva_string_class text;
    const char* modality = series->get_series_modality();
    if (modality && norva_string_class(modality) == "SR")
        text = "Structured report";
    else
        text = language_text(name, 3044, "error_string");
    out = face(name, text);
    return -1;
}

// Loads one entry's picture and repaints its row. It doesn't set the loaded flag; the callers do
// that. If no bitmap comes back, not even a text picture, the row keeps what it shows.
void image_tray_class::update_thumbnail_in_list(image_tray_item& item) {
    static const char name[] = "image_tray_class::update_thumbnail_in_list";
    HBITMAP bitmap;
    if (load_thumbnail(item.image, bitmap) != 0)
        norva_log_error() << name << " : unable to load a rep. bitmap for series, continuing with black"
                          << norva_log_eol;
    const int at = find_list_index(item);
    if (bitmap) {
        // An entry still showing the shared placeholder gets a picture of
        // its own; a loaded one is replaced in place.
        if (item.image_index < 0 || item.image_index == placeholder_index) {
            // Replacing in place here would change the picture of the other entries that share the
            // placeholder, so a new image is added and the row pointed at it.
            item.image_index = large_image_list.Add(bitmap, mask_colour);
            if (at >= 0) {
                LVITEM lv{};
                lv.mask = LVIF_IMAGE;
                lv.iItem = at;
                lv.iImage = item.image_index;
                SetItem(&lv);
            }
        } else {
            // The index stays the same, so the row needs no update, just the repaint below.
            ImageList_Replace(large_image_list.GetSafeHandle(), item.image_index, bitmap, HBITMAP());
        }
        DeleteObject(bitmap);
    }
    if (at >= 0) {
        RECT r{};
        if (GetItemRect(at, &r, LVIR_BOUNDS)) InvalidateRect(&r, FALSE);
    }
}

// Loads the waiting entries whose rows overlap the client area, even partly. There is no time
// limit here, so a large window full of new entries is finished in one go.
void image_tray_class::load_visible_thumbnails() {
    if (!m_hWnd) return;
    RECT client{};
    GetClientRect(&client);
    for (const image_tray_item_ref& item : items) {
        if (item->loaded) continue;
        const int at = find_list_index(*item);
        RECT r{}, common{};
        if (at < 0 || !GetItemRect(at, &r, LVIR_BOUNDS) || !IntersectRect(&common, &r, &client)) continue;
        update_thumbnail_in_list(*item);
        // Set whether or not the load worked. Otherwise an image that can't be drawn would be
        // tried again on every tick and the timer would never come to rest.
        item->loaded = 1;
    }
}

void image_tray_class::OnTimer(UINT_PTR id) {
    if (id != IMAGE_TRAY_LOAD_TIMER) return;
    // A window timer repeats until it is killed. Stopping it first makes it a single shot, which
    // load_tick renews if entries are still waiting.
    KillTimer(IMAGE_TRAY_LOAD_TIMER);
    load_tick();
}

// One round of loading: rows in view first, then the others, but those only while no cell is
// playing cine. Entries left over restart the timer.
void image_tray_class::load_tick() {
    load_visible_thumbnails();
    // Every cell of the widget tree, the screens' of other formats too: a
    // screen without cells has nothing playing.
    bool cine = false;
    image_controller_class* c = the_image_controller();
    std::vector<const widget_base_class*> walk;
    if (c && c->get_widget_hierarchy()) walk.push_back(c->get_widget_hierarchy().get());
    // Walks the widget tree with its own stack and stops at the first cell found playing, as one
    // is enough to hold back the loading.
    while (!walk.empty() && !cine) {
        const widget_base_class* w = walk.back();
        walk.pop_back();
        if (const auto* cell = dynamic_cast<const widget_image_class*>(w)) cine = cell->get_cine_running() != 0;
        for (const widget_base_ref& child : w->get_children()) walk.push_back(child.get());
    }
    if (!cine) {
        uint64_t spent = 0;
        for (const image_tray_item_ref& item : items) {
            if (item->loaded) continue;
            const uint64_t start = port::monotonic_ms();
            update_thumbnail_in_list(*item);
            item->loaded = 1;
            spent += port::monotonic_ms() - start;
            // With thumbnails of 40 ms each the sum runs 40, 80, 120, so the loop stops after the
            // third and the rest wait for the next tick.
            if (spent >= k_tick_budget_ms) break;
        }
    }
    // This also runs while cine is playing, so the test is repeated a period later and loading
    // resumes once playback has stopped.
    for (const image_tray_item_ref& item : items)
        if (!item->loaded) {
            restart_timer();
            break;
        }
}

// Finds the record behind a notification. An index below 0, as for a click beside the items, is
// normal and gives false without a log entry; a row without a record is logged. The cast also
// serves NM_CLICK, whose structure begins with the same fields.
bool image_tray_class::item_of(NMHDR* header, const char* name, image_tray_item_ref& out) const {
    const int index = header ? reinterpret_cast<NMLISTVIEW*>(header)->iItem : -1;
    if (index < 0) return false;
    if (!get_item_at(index, out)) {
        norva_log_error() << name << ": couldn't find image_tray_item" << norva_log_eol;
        return false;
    }
    return true;
}

// Runs a whole drag: puts the text in a global block for OLE, shows the drag image, tells the
// parent, and returns from DoDragDrop when the drag is over.
void image_tray_class::OnBegindragImageList(NMHDR* header, LRESULT* result) {
    static const char name[] = "image_tray_class::OnBegindragImageList";
    if (result) *result = 0;
    if (!drag_enabled) return;
    image_tray_item_ref item;
    if (!item_of(header, name, item)) return;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, IMAGE_TRAY_DRAG_TEXT_BYTES);
    if (!block) {
        norva_log_error() << name << ": unable to allocate global memory (GlobalAlloc)" << norva_log_eol;
        return;
    }
    char text[IMAGE_TRAY_DRAG_TEXT_BYTES] = {};
    // Copies at most one character less than the zeroed buffer holds, so the text always ends with
    // a null; a longer text is cut.
    std::strncpy(text, item->drag_text.c_str(), IMAGE_TRAY_DRAG_TEXT_BYTES - 1);
    if (void* p = GlobalLock(block)) {
        std::memcpy(p, text, IMAGE_TRAY_DRAG_TEXT_BYTES);
        GlobalUnlock(block);
    }
    port::afx::COleDataSource source;
    // The data source owns the block from here on, so it must not be freed in this method.
    source.CacheGlobalData(CF_TEXT, block);
    drag_image.reset();
    POINT cursor{};
    GetCursorPos(&cursor);
    const int index = reinterpret_cast<NMLISTVIEW*>(header)->iItem;
    POINT corner{};
    drag_image.reset(CreateDragImage(index, &corner));
    if (drag_image) {
        drag_image->BeginDrag(0, port::afx::CPoint(0, 0));
        // A null window makes the drag image relative to the whole screen, so it can leave the
        // tray and coordinates must be screen coordinates.
        CImageList::DragEnter(HWND(), port::afx::CPoint(cursor.x, cursor.y));
    }
    SetCapture();
    // Sent rather than posted because text is a local buffer. The parent must copy what it wants
    // to keep after this method returns.
    GetParent()->SendMessage(WM_IMAGE_TRAY_BEGIN_DRAG, static_cast<WPARAM>(GetDlgCtrlID()),
                             reinterpret_cast<LPARAM>(text));
    image_tray_drop_source_class drop_source;
    source.DoDragDrop(DROPEFFECT_COPY, nullptr, &drop_source);
    source.Empty();
    ReleaseCapture();
    // Undoes DragEnter and BeginDrag, and is skipped when no drag image could be made.
    if (drag_image) {
        CImageList::DragLeave(HWND());
        CImageList::EndDrag();
    }
    // Posted whether the drag ended in a drop or was cancelled, as the result of DoDragDrop isn't
    // looked at. The control id tells the parent which tray it was.
    GetParent()->PostMessage(WM_IMAGE_TRAY_END_DRAG, static_cast<WPARAM>(GetDlgCtrlID()), 0);
}

void image_tray_class::OnItemclick(NMHDR* header, LRESULT* result) {
    static const char name[] = "image_tray_class::OnItemclick";
    if (result) *result = 0;
    image_tray_item_ref item;
    if (!item_of(header, name, item)) return;
    // An entry without drag text has nothing to tell the parent, so the click ends here.
    if (item->drag_text.c_str()[0] == '\0') {
        norva_log_debug() << name << " : drag buffer empty - returning" << norva_log_eol;
        return;
    }
    char text[IMAGE_TRAY_DRAG_TEXT_BYTES] = {};
    std::strncpy(text, item->drag_text.c_str(), IMAGE_TRAY_DRAG_TEXT_BYTES - 1);
    // The pointer refers to the local buffer and is valid only during this call, so the message
    // has to be sent, not posted.
    GetParent()->SendMessage(WM_IMAGE_TRAY_ITEM_CLICK, reinterpret_cast<WPARAM>(text), 1);
}
