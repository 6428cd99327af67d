// Drawing objects and device contexts of the class library.
#include <cwchar>
#include <map>
#include <memory>
#include <mutex>

#include "afxwin.h"

// Wraps GDI handles through two maps under one mutex: Attach records the owning object in the
// permanent map, and FromHandle returns that object when its type fits, otherwise a wrapper held
// in the temporary map. Temporary wrappers are detached before deletion, so freeing one never
// deletes its handle, while an attached object deletes its handle when destroyed.
// CDC::SelectObject hands back the previous selection through FromHandle. The paint and client DCs
// attach their handle on construction and detach it on destruction.
IMPLEMENT_DYNAMIC(CGdiObject, CObject)
IMPLEMENT_DYNAMIC(CPen, CGdiObject)
IMPLEMENT_DYNAMIC(CBrush, CGdiObject)
IMPLEMENT_DYNAMIC(CFont, CGdiObject)
IMPLEMENT_DYNAMIC(CRgn, CGdiObject)
IMPLEMENT_DYNAMIC(CDC, CObject)
IMPLEMENT_DYNAMIC(CPaintDC, CDC)
IMPLEMENT_DYNAMIC(CClientDC, CDC)

namespace {

struct Detaching {
  void operator()(CGdiObject* o) const {
    o->Detach();
    delete o;
  }
};

struct GdiMaps {
  std::mutex mutex;
  std::map<HGDIOBJ, CGdiObject*> permanent;
  // Wrappers for handles no object owns (a DC's first pen, stock objects).
  std::map<HGDIOBJ, std::unique_ptr<CGdiObject, Detaching>> temporary;
};

GdiMaps& maps() {
  static auto* m = new GdiMaps;
  return *m;
}

template <class T>
T* from_handle(HGDIOBJ h) {
  if (!h) return nullptr;
  auto& m = maps();
  std::lock_guard lock(m.mutex);
  if (auto it = m.permanent.find(h); it != m.permanent.end())
    if (auto* typed = dynamic_cast<T*>(it->second)) return typed;
  // An existing wrapper of another type is replaced, which detaches and deletes it, so a pointer
  // returned earlier for this handle as that type is no longer valid.
  auto& slot = m.temporary[h];
  if (!dynamic_cast<T*>(slot.get())) {
    auto* object = new T;
    object->m_hObject = h;
    slot.reset(object);
  }
  return static_cast<T*>(slot.get());
}

}  // namespace

CGdiObject::~CGdiObject() { DeleteObject(); }

BOOL CGdiObject::Attach(HGDIOBJ h) {
  if (!h) return FALSE;
  auto& m = maps();
  std::lock_guard lock(m.mutex);
  m_hObject = h;
  m.permanent[h] = this;
  return TRUE;
}

HGDIOBJ CGdiObject::Detach() {
  HGDIOBJ h = m_hObject;
  if (!h) return nullptr;
  auto& m = maps();
  std::lock_guard lock(m.mutex);
  if (auto it = m.permanent.find(h); it != m.permanent.end() && it->second == this) m.permanent.erase(it);
  m_hObject = nullptr;
  return h;
}

BOOL CGdiObject::DeleteObject() {
  HGDIOBJ h = Detach();
  return h ? ::DeleteObject(h) : FALSE;
}

CGdiObject* CGdiObject::FromHandle(HGDIOBJ h) { return from_handle<CGdiObject>(h); }
CPen* CPen::FromHandle(HPEN h) { return from_handle<CPen>(h); }
CBrush* CBrush::FromHandle(HBRUSH h) { return from_handle<CBrush>(h); }
CFont* CFont::FromHandle(HFONT h) { return from_handle<CFont>(h); }

BOOL CFont::CreatePointFont(int point_size, LPCTSTR face_name, CDC*) {
  LOGFONT lf{};
  // Tenths of a point at 96 pixels per inch.
  lf.lfHeight = -((point_size * 96 + 360) / 720);
  lf.lfWeight = FW_NORMAL;
  lf.lfCharSet = DEFAULT_CHARSET;
  // At most LF_FACESIZE - 1 characters go into the zeroed array, so a truncated name stays
  // terminated.
  if (face_name) std::wcsncpy(lf.lfFaceName, face_name, LF_FACESIZE - 1);
  return CreateFontIndirect(&lf);
}

CPen* CDC::SelectObject(CPen* pen) {
  return pen ? CPen::FromHandle(::SelectObject(m_hDC, pen->m_hObject)) : nullptr;
}
CBrush* CDC::SelectObject(CBrush* brush) {
  return brush ? CBrush::FromHandle(::SelectObject(m_hDC, brush->m_hObject)) : nullptr;
}
CFont* CDC::SelectObject(CFont* font) {
  return font ? CFont::FromHandle(::SelectObject(m_hDC, font->m_hObject)) : nullptr;
}
CGdiObject* CDC::SelectStockObject(int index) {
  return CGdiObject::FromHandle(::SelectObject(m_hDC, ::GetStockObject(index)));
}
int CDC::SelectObject(CRgn* region) {
  // For a region the previous selection is a region-type code, not a handle.
  return region ? static_cast<int>(reinterpret_cast<intptr_t>(::SelectObject(m_hDC, region->m_hObject))) : ERROR;
}

void CDC::FillSolidRect(LPCRECT r, COLORREF color) {
  // ETO_OPAQUE with no text fills the rectangle in the background color, which is swapped in only
  // for this call.
  COLORREF old = ::SetBkColor(m_hDC, color);
  ::ExtTextOut(m_hDC, 0, 0, ETO_OPAQUE, r, nullptr, 0, nullptr);
  ::SetBkColor(m_hDC, old);
}

void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF color) {
  RECT r{x, y, x + cx, y + cy};
  FillSolidRect(&r, color);
}

CPoint CDC::MoveTo(int x, int y) {
  POINT old{};
  ::MoveToEx(m_hDC, x, y, &old);
  return CPoint(old);
}

CPaintDC::CPaintDC(CWnd* wnd) : m_hWnd(wnd ? wnd->m_hWnd : nullptr) { Attach(::BeginPaint(m_hWnd, &m_ps)); }
CPaintDC::~CPaintDC() {
  ::EndPaint(m_hWnd, &m_ps);
  Detach();
}

CClientDC::CClientDC(CWnd* wnd) : m_hWnd(wnd ? wnd->m_hWnd : nullptr) { Attach(::GetDC(m_hWnd)); }
CClientDC::~CClientDC() { ::ReleaseDC(m_hWnd, Detach()); }

CDC* CWnd::GetDC() {
  auto* dc = new CDC;
  dc->Attach(::GetDC(m_hWnd));
  return dc;
}

int CWnd::ReleaseDC(CDC* dc) {
  if (!dc) return 0;
  int r = ::ReleaseDC(m_hWnd, dc->Detach());
  delete dc;
  return r;
}
