// Drawing objects (brushes, pens, fonts, regions), device contexts and drawing.
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>

#include <algorithm>
#include <cwchar>
#include <map>
#include <mutex>
#include <vector>

#include "gdi.h"
#include "winbase.h"
#include "wingdi.h"

namespace user {

namespace {

// All four object sorts share one handle space; calls that need a given sort check this tag before
// using the entry.
enum class Kind { brush, pen, font, region };

// One record serves every sort: color, null, pen_style and width matter to brushes and pens, font
// to fonts, and rects to regions, where an empty list is an empty region.
struct GdiObject {
  Kind kind = Kind::brush;
  COLORREF color = 0;
  bool null = false;  // null brush or pen
  int pen_style = PS_SOLID;
  int width = 1;
  LOGFONT font{};
  std::vector<RECT> rects;
  // Set only on the table's stock entries, so DeleteObject leaves them in place.
  bool stock = false;
};

// Per-DC state: origin shifts client coordinates onto the shared surface, clip is in surface
// coordinates, and pen, brush and font hold handles into the object table rather than copies.
struct DeviceContext {
  HWND hwnd = nullptr;
  std::shared_ptr<QImage> surface;
  QPoint origin;
  QRect clip;
  HGDIOBJ pen = nullptr;
  HGDIOBJ brush = nullptr;
  HGDIOBJ font = nullptr;
  COLORREF text = RGB(0, 0, 0);
  COLORREF bk = RGB(255, 255, 255);
  int bk_mode = OPAQUE;
  // Current point, set by MoveToEx and advanced by LineTo.
  POINT pos{};
};

// One mutex guards both maps and both counters; handles are the map keys themselves, each counted
// up from its own start and never handed out twice.
struct Tables {
  std::mutex mutex;
  std::map<uintptr_t, GdiObject> objects;
  std::map<uintptr_t, DeviceContext> dcs;
  uintptr_t next_object = 0x200000;
  uintptr_t next_dc = 0x300000;
};

// Stock handles are this base plus the GetStockObject index.
constexpr uintptr_t kStockBase = 0x1F0000;

// Built on first use and never freed, so handles stay valid through shutdown; the static's
// initialisation fills every stock entry before any caller can look one up.
Tables& tables() {
  static auto* t = [] {
    auto* tables = new Tables;
    auto stock = [&](int index, GdiObject object) {
      object.stock = true;
      tables->objects[kStockBase + static_cast<uintptr_t>(index)] = object;
    };
    auto brush = [](COLORREF c, bool null = false) {
      GdiObject o;
      o.kind = Kind::brush, o.color = c, o.null = null;
      return o;
    };
    auto pen = [](COLORREF c, bool null = false) {
      GdiObject o;
      o.kind = Kind::pen, o.color = c, o.null = null;
      return o;
    };
    stock(WHITE_BRUSH, brush(RGB(255, 255, 255)));
    stock(LTGRAY_BRUSH, brush(RGB(192, 192, 192)));
    stock(GRAY_BRUSH, brush(RGB(128, 128, 128)));
    stock(DKGRAY_BRUSH, brush(RGB(64, 64, 64)));
    stock(BLACK_BRUSH, brush(RGB(0, 0, 0)));
    stock(NULL_BRUSH, brush(0, true));
    stock(WHITE_PEN, pen(RGB(255, 255, 255)));
    stock(BLACK_PEN, pen(RGB(0, 0, 0)));
    stock(NULL_PEN, pen(0, true));
    GdiObject font;
    font.kind = Kind::font;
    font.font.lfHeight = -12;
    std::wcscpy(font.font.lfFaceName, L"NanumGothic");
    // The system font and the default GUI font share one 12-pixel face.
    stock(SYSTEM_FONT, font);
    stock(DEFAULT_GUI_FONT, font);
    return tables;
  }();
  return *t;
}

uintptr_t key(HGDIOBJ h) { return reinterpret_cast<uintptr_t>(h); }
HGDIOBJ handle(uintptr_t k) { return reinterpret_cast<HGDIOBJ>(k); }

// Takes the table lock itself, unlike object_of and dc_of below, which expect the caller to hold
// it.
HGDIOBJ insert(GdiObject object) {
  auto& t = tables();
  std::lock_guard lock(t.mutex);
  uintptr_t k = t.next_object++;
  t.objects[k] = std::move(object);
  return handle(k);
}

// Null for an unknown or deleted handle; the pointer is only good while the caller holds the table
// lock.
GdiObject* object_of(Tables& t, HGDIOBJ h) {
  auto it = t.objects.find(key(h));
  return it == t.objects.end() ? nullptr : &it->second;
}

DeviceContext* dc_of(Tables& t, HDC hdc) {
  auto it = t.dcs.find(reinterpret_cast<uintptr_t>(hdc));
  return it == t.dcs.end() ? nullptr : &it->second;
}

// COLORREF keeps only red, green and blue, so conversions in both directions drop alpha.
QColor qt_color(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

COLORREF colorref(QRgb c) { return RGB(qRed(c), qGreen(c), qBlue(c)); }

// Run a drawing on the DC's surface with the DC's state; false for a bad DC.
template <class F>
bool paint(HDC hdc, F draw) {
  // The lock is held through draw, so a draw callback must not call anything here that takes it
  // again; std::mutex is not recursive.
  auto& t = tables();
  std::lock_guard lock(t.mutex);
  DeviceContext* dc = dc_of(t, hdc);
  if (!dc || !dc->surface) return false;
  QPainter painter(dc->surface.get());
  // The clip is set before the translation, so it stays in surface coordinates while the callback
  // draws in client coordinates.
  painter.setClipRect(dc->clip);
  painter.translate(dc->origin);
  draw(painter, *dc, t);
  return true;
}

QFont font_from(const LOGFONT& lf) {
  QFont font(resolve_family(QString::fromWCharArray(lf.lfFaceName)));
  // Either sign of lfHeight is taken as a pixel size: -12 and 12 both give 12 px, and 0 also gives
  // 12 px.
  int px = lf.lfHeight < 0 ? -lf.lfHeight : lf.lfHeight;
  font.setPixelSize(px > 0 ? px : 12);
  // Only two weights exist: FW_BOLD or heavier is bold, anything lighter is normal.
  font.setWeight(lf.lfWeight >= FW_BOLD ? QFont::Bold : QFont::Normal);
  font.setItalic(lf.lfItalic != 0);
  font.setUnderline(lf.lfUnderline != 0);
  return font;
}

void draw_text(QPainter& painter, DeviceContext& dc, Tables& t, QRect box, const QString& text, int flags) {
  GdiObject* f = object_of(t, dc.font);
  painter.setFont(f && f->kind == Kind::font ? font_from(f->font) : qt_font(nullptr));
  // Opaque mode paints the background only behind the text's bounding box, not over the whole box
  // passed in.
  if (dc.bk_mode == OPAQUE) {
    QRect bounds = painter.boundingRect(box, flags, text);
    painter.fillRect(bounds, qt_color(dc.bk));
  }
  painter.setPen(qt_color(dc.text));
  painter.drawText(box, flags, text);
}

}  // namespace

QString resolve_family(const QString& face) {
  static const QString fallback = QStringLiteral("NanumGothic");
  // QFontDatabase needs a GUI application, so without one, as for an empty face, the fallback is
  // returned unchecked.
  if (face.isEmpty() || !qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return fallback;
  static std::mutex mutex;
  static std::map<QString, QString> cache;
  std::lock_guard lock(mutex);
  auto it = cache.find(face);
  if (it != cache.end()) return it->second;
  QString resolved = fallback;
  // A case-insensitive match returns the installed spelling; when several families match, the last
  // one wins.
  for (const QString& family : QFontDatabase().families())
    if (family.compare(face, Qt::CaseInsensitive) == 0) resolved = family;
  // Misses are cached too, so each face is looked up in the font database once per process.
  cache[face] = resolved;
  return resolved;
}

QFont qt_font(HFONT font) {
  auto& t = tables();
  std::lock_guard lock(t.mutex);
  GdiObject* f = object_of(t, font);
  if (f && f->kind == Kind::font) return font_from(f->font);
  // An unknown or non-font handle gets a 12-pixel font with an empty face, which resolve_family
  // turns into the fallback family.
  LOGFONT lf{};
  lf.lfHeight = -12;
  return font_from(lf);
}

HDC create_dc(HWND hwnd, std::shared_ptr<QImage> surface, QPoint origin, QRect clip) {
  auto& t = tables();
  std::lock_guard lock(t.mutex);
  uintptr_t k = t.next_dc++;
  DeviceContext dc;
  dc.hwnd = hwnd;
  dc.surface = std::move(surface);
  dc.origin = origin;
  dc.clip = clip;
  // A new DC starts with the stock black pen, white brush and system font, so drawing works before
  // any SelectObject.
  dc.pen = handle(kStockBase + BLACK_PEN);
  dc.brush = handle(kStockBase + WHITE_BRUSH);
  dc.font = handle(kStockBase + SYSTEM_FONT);
  t.dcs[k] = std::move(dc);
  return reinterpret_cast<HDC>(k);
}

void release_dc(HDC hdc) {
  auto& t = tables();
  std::lock_guard lock(t.mutex);
  // Only the DC record is erased; objects selected into it stay in the table.
  t.dcs.erase(reinterpret_cast<uintptr_t>(hdc));
}

}  // namespace user

using namespace user;

HGDIOBJ GetStockObject(int i) {
  auto& t = tables();
  std::lock_guard lock(t.mutex);
  uintptr_t k = kStockBase + static_cast<uintptr_t>(i);
  // An index with no stock entry yields null rather than a handle to nothing.
  return t.objects.count(k) ? handle(k) : nullptr;
}

HBRUSH CreateSolidBrush(COLORREF color) {
  GdiObject o;
  o.kind = Kind::brush;
  o.color = color;
  return insert(o);
}

HPEN CreatePen(int style, int width, COLORREF color) {
  GdiObject o;
  o.kind = Kind::pen;
  o.pen_style = style;
  // Widths below 1 are raised to 1, so 0 or -3 both draw a one-pixel pen.
  o.width = std::max(1, width);
  o.color = color;
  // PS_NULL makes an invisible pen that Rectangle and LineTo skip.
  o.null = style == PS_NULL;
  return insert(o);
}

HFONT CreateFontIndirect(const LOGFONT* lf) {
  if (!lf) return nullptr;
  GdiObject o;
  o.kind = Kind::font;
  o.font = *lf;
  // The last face character is forced to zero, so the stored face name is always terminated,
  // whatever the caller passed.
  o.font.lfFaceName[LF_FACESIZE - 1] = 0;
  return insert(o);
}

BOOL DeleteObject(HGDIOBJ h) {
  auto& t = tables();
  std::lock_guard lock(t.mutex);
  GdiObject* o = object_of(t, h);
  if (!o) return FALSE;
  // Stock objects report success but stay, since any DC may still hold one.
  if (o->stock) return TRUE;
  t.objects.erase(key(h));
  return TRUE;
}

int GetObject(HGDIOBJ h, int size, LPVOID out) {
  auto& t = tables();
  std::lock_guard lock(t.mutex);
  GdiObject* o = object_of(t, h);
  if (!o || !out) return 0;
  // Only fonts are copied out; brushes, pens and regions, or a buffer smaller than LOGFONT, give
  // 0.
  if (o->kind == Kind::font && size >= static_cast<int>(sizeof(LOGFONT))) {
    *static_cast<LOGFONT*>(out) = o->font;
    return sizeof(LOGFONT);
  }
  return 0;
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h) {
  auto& t = tables();
  std::lock_guard lock(t.mutex);
  DeviceContext* dc = dc_of(t, hdc);
  GdiObject* o = object_of(t, h);
  if (!dc || !o) return nullptr;
  HGDIOBJ* slot = nullptr;
  switch (o->kind) {
    case Kind::brush: slot = &dc->brush; break;
    case Kind::pen: slot = &dc->pen; break;
    case Kind::font: slot = &dc->font; break;
    case Kind::region:
      // A region is not stored in a slot: its first rectangle replaces the clip, and an empty
      // region leaves the clip as it was.
      if (o->rects.empty()) return reinterpret_cast<HGDIOBJ>(NULLREGION);
      // The client rectangle is moved by origin into surface coordinates; RECT's right and bottom
      // are exclusive but this QRect constructor's corners are inclusive, hence minus one:
      // {0,0,10,10} at origin (5,20) becomes (5,20) to (14,29), ten by ten pixels.
      dc->clip = QRect(QPoint(o->rects[0].left, o->rects[0].top) + dc->origin,
                       QPoint(o->rects[0].right - 1, o->rects[0].bottom - 1) + dc->origin);
      return reinterpret_cast<HGDIOBJ>(SIMPLEREGION);
  }
  // The previous handle is returned so the caller can select it back later.
  HGDIOBJ old = *slot;
  *slot = h;
  return old;
}

COLORREF SetTextColor(HDC hdc, COLORREF color) {
  auto& t = tables();
  std::lock_guard lock(t.mutex);
  DeviceContext* dc = dc_of(t, hdc);
  if (!dc) return CLR_INVALID;
  // std::exchange stores the new colour and returns the old one as the setter's result.
  return std::exchange(dc->text, color);
}

COLORREF SetBkColor(HDC hdc, COLORREF color) {
  auto& t = tables();
  std::lock_guard lock(t.mutex);
  DeviceContext* dc = dc_of(t, hdc);
  if (!dc) return CLR_INVALID;
  return std::exchange(dc->bk, color);
}

int SetBkMode(HDC hdc, int mode) {
  auto& t = tables();
  std::lock_guard lock(t.mutex);
  DeviceContext* dc = dc_of(t, hdc);
  if (!dc) return 0;
  return std::exchange(dc->bk_mode, mode);
}

COLORREF GetPixel(HDC hdc, int x, int y) {
  COLORREF result = CLR_INVALID;
  auto& t = tables();
  std::lock_guard lock(t.mutex);
  DeviceContext* dc = dc_of(t, hdc);
  if (!dc || !dc->surface) return result;
  QPoint p = QPoint(x, y) + dc->origin;
  // x and y are client coordinates; a point outside the clip or the surface gives CLR_INVALID.
  if (!dc->clip.contains(p) || !dc->surface->rect().contains(p)) return result;
  return colorref(dc->surface->pixel(p));
}

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color) {
  bool ok = paint(hdc, [&](QPainter& p, DeviceContext&, Tables&) {
    p.fillRect(QRect(x, y, 1, 1), qt_color(color));
  });
  // The colour asked for is returned, not one read back from the surface.
  return ok ? color : CLR_INVALID;
}

int FillRect(HDC hdc, const RECT* r, HBRUSH brush) {
  if (!r) return 0;
  return paint(hdc, [&](QPainter& p, DeviceContext&, Tables& t) {
    GdiObject* b = object_of(t, brush);
    // A null, unknown or non-brush handle draws nothing, yet FillRect still returns 1 for a valid
    // DC.
    if (!b || b->kind != Kind::brush || b->null) return;
    p.fillRect(QRect(r->left, r->top, r->right - r->left, r->bottom - r->top), qt_color(b->color));
  }) ? 1 : 0;
}

BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) {
  return paint(hdc, [&](QPainter& p, DeviceContext& dc, Tables& t) {
    GdiObject* b = object_of(t, dc.brush);
    GdiObject* pen = object_of(t, dc.pen);
    int w = right - left, h = bottom - top;
    // A zero or inverted size draws nothing but still counts as success.
    if (w <= 0 || h <= 0) return;
    if (b && !b->null) p.fillRect(QRect(left, top, w, h), qt_color(b->color));
    if (pen && !pen->null) {
      QPen qpen(qt_color(pen->color));
      qpen.setWidth(pen->width);
      qpen.setStyle(pen->pen_style == PS_DASH ? Qt::DashLine : pen->pen_style == PS_DOT ? Qt::DotLine : Qt::SolidLine);
      p.setPen(qpen);
      p.setBrush(Qt::NoBrush);
      // Qt's one-pixel outline covers width plus one pixels, so the rectangle is shrunk by one:
      // left 0 and right 10 fill columns 0 to 9 and outline 0 to 9.
      p.drawRect(QRect(left, top, w - 1, h - 1));
    }
  }) ? TRUE : FALSE;
}

BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT old) {
  auto& t = tables();
  std::lock_guard lock(t.mutex);
  DeviceContext* dc = dc_of(t, hdc);
  if (!dc) return FALSE;
  if (old) *old = dc->pos;
  dc->pos = POINT{x, y};
  return TRUE;
}

BOOL LineTo(HDC hdc, int x, int y) {
  return paint(hdc, [&](QPainter& p, DeviceContext& dc, Tables& t) {
    GdiObject* pen = object_of(t, dc.pen);
    if (pen && !pen->null) {
      QPen qpen(qt_color(pen->color));
      qpen.setWidth(pen->width);
      qpen.setStyle(pen->pen_style == PS_DASH ? Qt::DashLine : Qt::SolidLine);
      p.setPen(qpen);
      p.drawLine(QPoint(dc.pos.x, dc.pos.y), QPoint(x, y));
    }
    // The current point moves even with a null pen, so the next LineTo starts here.
    dc.pos = POINT{x, y};
  }) ? TRUE : FALSE;
}

BOOL TextOut(HDC hdc, int x, int y, LPCWSTR text, int count) {
  if (!text) return FALSE;
  // A negative count means the text runs to its terminator.
  QString s = QString::fromWCharArray(text, count < 0 ? static_cast<int>(std::wcslen(text)) : count);
  return paint(hdc, [&](QPainter& p, DeviceContext& dc, Tables& t) {
    // The box only anchors the text's top-left corner at x and y; with no wrap flag, its size does
    // not break the line.
    draw_text(p, dc, t, QRect(x, y, 4096, 4096), s, Qt::AlignLeft | Qt::AlignTop);
  }) ? TRUE : FALSE;
}

BOOL ExtTextOut(HDC hdc, int x, int y, UINT options, const RECT* r, LPCWSTR text, UINT count, const INT*) {
  return paint(hdc, [&](QPainter& p, DeviceContext& dc, Tables& t) {
    // ETO_OPAQUE fills the whole given rectangle with the background colour before any text is
    // drawn.
    if ((options & ETO_OPAQUE) && r)
      p.fillRect(QRect(r->left, r->top, r->right - r->left, r->bottom - r->top), qt_color(dc.bk));
    if (text && count) {
      int mode = dc.bk_mode;
      // The text is drawn transparent for this call and the DC's mode is then put back, so only
      // ETO_OPAQUE paints a background here.
      dc.bk_mode = TRANSPARENT;
      draw_text(p, dc, t, QRect(x, y, 4096, 4096), QString::fromWCharArray(text, static_cast<int>(count)),
                Qt::AlignLeft | Qt::AlignTop);
      dc.bk_mode = mode;
    }
  }) ? TRUE : FALSE;
}

int DrawText(HDC hdc, LPCWSTR text, int count, LPRECT r, UINT format) {
  if (!text || !r) return 0;
  QString s = QString::fromWCharArray(text, count < 0 ? static_cast<int>(std::wcslen(text)) : count);
  // Horizontal and vertical alignment each take the first flag present in this order, so
  // DT_CENTER|DT_RIGHT centres.
  int flags = (format & DT_CENTER) ? Qt::AlignHCenter : (format & DT_RIGHT) ? Qt::AlignRight : Qt::AlignLeft;
  flags |= (format & DT_VCENTER) ? Qt::AlignVCenter : (format & DT_BOTTOM) ? Qt::AlignBottom : Qt::AlignTop;
  if (format & DT_WORDBREAK) flags |= Qt::TextWordWrap;
  int height = 0;
  paint(hdc, [&](QPainter& p, DeviceContext& dc, Tables& t) {
    QRect box(r->left, r->top, r->right - r->left, r->bottom - r->top);
    draw_text(p, dc, t, box, s, flags);
    height = p.boundingRect(box, flags, s).height();
  });
  // Returns the height of the text's bounding box, or 0 when the DC is bad, since height is then
  // never set.
  return height;
}

HRGN CreateRectRgn(int x1, int y1, int x2, int y2) {
  GdiObject o;
  o.kind = Kind::region;
  // The corners are sorted first, so (10,10,5,20) gives {5,10,10,20}; a zero-area rectangle leaves
  // the region empty but still makes a handle.
  RECT r{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
  if (r.right > r.left && r.bottom > r.top) o.rects.push_back(r);
  return insert(o);
}

HRGN CreateRectRgnIndirect(const RECT* r) {
  return r ? CreateRectRgn(r->left, r->top, r->right, r->bottom) : nullptr;
}

BOOL PtInRegion(HRGN region, int x, int y) {
  auto& t = tables();
  std::lock_guard lock(t.mutex);
  GdiObject* o = object_of(t, region);
  if (!o || o->kind != Kind::region) return FALSE;
  POINT p{x, y};
  // A point is inside when any stored rectangle holds it, with right and bottom edges excluded.
  return std::any_of(o->rects.begin(), o->rects.end(), [&](const RECT& r) { return PtInRect(&r, p); }) ? TRUE : FALSE;
}

int CombineRgn(HRGN dst, HRGN src1, HRGN src2, int mode) {
  auto& t = tables();
  std::lock_guard lock(t.mutex);
  GdiObject* d = object_of(t, dst);
  GdiObject* a = object_of(t, src1);
  GdiObject* b = object_of(t, src2);
  if (!d || !a || d->kind != Kind::region || a->kind != Kind::region) return ERROR;
  // The result is built separately and assigned last, so dst may be the same handle as src1 or
  // src2.
  std::vector<RECT> out;
  switch (mode) {
    case RGN_COPY: out = a->rects; break;
    case RGN_OR:
      if (!b || b->kind != Kind::region) return ERROR;
      out = a->rects;
      // Union only appends rectangles without merging them, so overlapping inputs report
      // COMPLEXREGION.
      out.insert(out.end(), b->rects.begin(), b->rects.end());
      break;
    case RGN_AND:
      if (!b || b->kind != Kind::region) return ERROR;
      // Intersection keeps every non-empty pairwise overlap of the two lists.
      for (auto& x : a->rects)
        for (auto& y : b->rects) {
          RECT r;
          if (IntersectRect(&r, &x, &y)) out.push_back(r);
        }
      break;
    default:
      return ERROR;
  }
  d->rects = std::move(out);
  return d->rects.empty() ? NULLREGION : d->rects.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

int GetRgnBox(HRGN region, LPRECT box) {
  auto& t = tables();
  std::lock_guard lock(t.mutex);
  GdiObject* o = object_of(t, region);
  if (!o || o->kind != Kind::region || !box) return ERROR;
  SetRectEmpty(box);
  // Starting from an empty box, UnionRect grows it over every stored rectangle; an empty region
  // leaves it all zero.
  for (auto& r : o->rects) UnionRect(box, box, &r);
  return o->rects.empty() ? NULLREGION : o->rects.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

BOOL SetRect(LPRECT r, int l, int t, int rt, int b) {
  if (!r) return FALSE;
  *r = RECT{l, t, rt, b};
  return TRUE;
}
BOOL SetRectEmpty(LPRECT r) { return SetRect(r, 0, 0, 0, 0); }
BOOL PtInRect(const RECT* r, POINT p) {
  // Right and bottom edges are excluded, and a null rectangle contains nothing.
  return r && p.x >= r->left && p.x < r->right && p.y >= r->top && p.y < r->bottom;
}
// A null pointer counts as empty.
BOOL IsRectEmpty(const RECT* r) { return !r || r->right <= r->left || r->bottom <= r->top; }
BOOL OffsetRect(LPRECT r, int dx, int dy) {
  if (!r) return FALSE;
  r->left += dx, r->right += dx, r->top += dy, r->bottom += dy;
  return TRUE;
}
BOOL IntersectRect(LPRECT d, const RECT* a, const RECT* b) {
  if (!d || !a || !b) return FALSE;
  RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
         std::min(a->bottom, b->bottom)};
  // With no overlap, the destination is zeroed as well as FALSE returned.
  if (IsRectEmpty(&r)) {
    SetRectEmpty(d);
    return FALSE;
  }
  *d = r;
  return TRUE;
}
BOOL UnionRect(LPRECT d, const RECT* a, const RECT* b) {
  if (!d || !a || !b) return FALSE;
  // An empty side yields the other side unchanged, with TRUE only if that side is non-empty.
  if (IsRectEmpty(a)) return (*d = *b, !IsRectEmpty(b));
  if (IsRectEmpty(b)) return (*d = *a, TRUE);
  *d = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
            std::max(a->bottom, b->bottom)};
  return TRUE;
}
BOOL EqualRect(const RECT* a, const RECT* b) {
  return a && b && a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}
