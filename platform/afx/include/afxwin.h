// The dialog class library subset the programs use: application, windows,
// dialogs, controls, drawing, data exchange and message maps.
#pragma once

#include "afx.h"
#include "afxmsg.h"
#include "afxstr.h"
#include "afxtempl.h"
#include "windows.h"
#include "winuser.h"

class CWnd;
class CDC;

// Geometry
class CPoint : public POINT {
 public:
  CPoint() : POINT{0, 0} {}
  CPoint(int x_, int y_) : POINT{x_, y_} {}
  CPoint(POINT p) : POINT(p) {}
  bool operator==(const CPoint& o) const { return x == o.x && y == o.y; }
};

class CSize : public SIZE {
 public:
  CSize() : SIZE{0, 0} {}
  CSize(int cx_, int cy_) : SIZE{cx_, cy_} {}
};

class CRect : public RECT {
 public:
  CRect() : RECT{0, 0, 0, 0} {}
  CRect(int l, int t, int r, int b) : RECT{l, t, r, b} {}
  CRect(const RECT& r) : RECT(r) {}
  // Builds the rectangle from a corner and a size: corner (10,20) with size (30,40) gives left 10,
  // top 20, right 40 and bottom 60.
  CRect(POINT p, SIZE s) : RECT{p.x, p.y, p.x + s.cx, p.y + s.cy} {}
  // Width and Height are plain differences, so they are negative for a rectangle whose right or
  // bottom lies before its left or top.
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  CSize Size() const { return CSize(Width(), Height()); }
  BOOL PtInRect(POINT p) const { return ::PtInRect(this, p); }
  BOOL IsRectEmpty() const { return ::IsRectEmpty(this); }
  void SetRect(int l, int t, int r, int b) { ::SetRect(this, l, t, r, b); }
  void OffsetRect(int dx, int dy) { ::OffsetRect(this, dx, dy); }
  // Moves each pair of edges inward, so width shrinks by 2*dx and height by 2*dy: a rectangle 100
  // wide with dx 5 becomes 90 wide. Negative values enlarge it.
  void DeflateRect(int dx, int dy) { left += dx, right -= dx, top += dy, bottom -= dy; }
  operator LPRECT() { return this; }
  operator LPCRECT() const { return this; }
};

// Drawing objects. An object deletes its handle when it is destroyed.
class CGdiObject : public CObject {
  DECLARE_DYNAMIC(CGdiObject)
 public:
  CGdiObject() = default;
  ~CGdiObject() override;
  // Copying is deleted so that no two objects hold, and later delete, the same handle.
  CGdiObject(const CGdiObject&) = delete;
  CGdiObject& operator=(const CGdiObject&) = delete;
  // Null until a Create call or Attach succeeds; the conversions below return it as it is.
  HGDIOBJ m_hObject = nullptr;
  operator HGDIOBJ() const { return m_hObject; }
  HGDIOBJ GetSafeHandle() const { return m_hObject; }
  BOOL Attach(HGDIOBJ h);
  HGDIOBJ Detach();
  BOOL DeleteObject();
  static CGdiObject* FromHandle(HGDIOBJ h);
};

class CPen : public CGdiObject {
  DECLARE_DYNAMIC(CPen)
 public:
  CPen() = default;
  // The constructor ignores CreatePen's result, so check m_hObject when a failure matters.
  CPen(int style, int width, COLORREF color) { CreatePen(style, width, color); }
  BOOL CreatePen(int style, int width, COLORREF color) { return Attach(::CreatePen(style, width, color)); }
  operator HPEN() const { return m_hObject; }
  static CPen* FromHandle(HPEN h);
};

class CBrush : public CGdiObject {
  DECLARE_DYNAMIC(CBrush)
 public:
  CBrush() = default;
  // As with CPen, the constructor ignores whether the brush was created.
  explicit CBrush(COLORREF color) { CreateSolidBrush(color); }
  BOOL CreateSolidBrush(COLORREF color) { return Attach(::CreateSolidBrush(color)); }
  operator HBRUSH() const { return m_hObject; }
  static CBrush* FromHandle(HBRUSH h);
};

class CFont : public CGdiObject {
  DECLARE_DYNAMIC(CFont)
 public:
  // Point size in tenths of a point; a face that is not installed falls back
  // to an installed font with Hangul.
  BOOL CreatePointFont(int point_size, LPCTSTR face_name, CDC* dc = nullptr);
  BOOL CreateFontIndirect(const LOGFONT* lf) { return Attach(::CreateFontIndirect(lf)); }
  operator HFONT() const { return m_hObject; }
  static CFont* FromHandle(HFONT h);
};

class CRgn : public CGdiObject {
  DECLARE_DYNAMIC(CRgn)
 public:
  BOOL CreateRectRgn(int x1, int y1, int x2, int y2) { return Attach(::CreateRectRgn(x1, y1, x2, y2)); }
  BOOL CreateRectRgnIndirect(LPCRECT r) { return Attach(::CreateRectRgnIndirect(r)); }
  BOOL PtInRegion(int x, int y) const { return ::PtInRegion(m_hObject, x, y); }
  BOOL PtInRegion(POINT p) const { return ::PtInRegion(m_hObject, p.x, p.y); }
  // A null source passes a null region handle to the platform call, which then decides the
  // outcome.
  int CombineRgn(const CRgn* a, const CRgn* b, int mode) {
    return ::CombineRgn(m_hObject, a ? a->m_hObject : nullptr, b ? b->m_hObject : nullptr, mode);
  }
  int GetRgnBox(LPRECT r) const { return ::GetRgnBox(m_hObject, r); }
  operator HRGN() const { return m_hObject; }
};

class CDC : public CObject {
  DECLARE_DYNAMIC(CDC)
 public:
  CDC() = default;
  ~CDC() override = default;
  CDC(const CDC&) = delete;
  CDC& operator=(const CDC&) = delete;
  // CDC never releases this handle itself: Attach only stores it and the destructor is defaulted,
  // so whoever obtained the handle must release it.
  HDC m_hDC = nullptr;
  operator HDC() const { return m_hDC; }
  // Returns FALSE for a null handle, but stores the handle either way.
  BOOL Attach(HDC hdc) { m_hDC = hdc; return hdc != nullptr; }
  HDC Detach() { HDC h = m_hDC; m_hDC = nullptr; return h; }

  // Each returns the object it replaced, for restoring.
  CPen* SelectObject(CPen* pen);
  CBrush* SelectObject(CBrush* brush);
  CFont* SelectObject(CFont* font);
  CGdiObject* SelectStockObject(int index);
  // The region overload returns the platform's region type code instead of an object.
  int SelectObject(CRgn* region);

  void FillSolidRect(LPCRECT r, COLORREF color);
  void FillSolidRect(int x, int y, int cx, int cy, COLORREF color);
  void FillRect(LPCRECT r, CBrush* brush) { ::FillRect(m_hDC, r, brush ? static_cast<HBRUSH>(*brush) : nullptr); }
  BOOL Rectangle(int l, int t, int r, int b) { return ::Rectangle(m_hDC, l, t, r, b); }
  BOOL Rectangle(LPCRECT r) { return ::Rectangle(m_hDC, r->left, r->top, r->right, r->bottom); }
  CPoint MoveTo(int x, int y);
  BOOL LineTo(int x, int y) { return ::LineTo(m_hDC, x, y); }
  // Passes the CString's own length to the platform call instead of relying on its terminator.
  BOOL TextOut(int x, int y, const CString& text) { return ::TextOut(m_hDC, x, y, text, text.GetLength()); }
  int DrawText(const CString& text, LPRECT r, UINT format) {
    return ::DrawText(m_hDC, text, text.GetLength(), r, format);
  }
  COLORREF SetTextColor(COLORREF c) { return ::SetTextColor(m_hDC, c); }
  COLORREF SetBkColor(COLORREF c) { return ::SetBkColor(m_hDC, c); }
  int SetBkMode(int mode) { return ::SetBkMode(m_hDC, mode); }
  COLORREF GetPixel(int x, int y) const { return ::GetPixel(m_hDC, x, y); }
  COLORREF SetPixel(int x, int y, COLORREF c) { return ::SetPixel(m_hDC, x, y, c); }
};

class CPaintDC : public CDC {
  DECLARE_DYNAMIC(CPaintDC)
 public:
  explicit CPaintDC(CWnd* wnd);
  ~CPaintDC() override;
  PAINTSTRUCT m_ps{};

 protected:
  HWND m_hWnd = nullptr;
};

class CClientDC : public CDC {
  DECLARE_DYNAMIC(CClientDC)
 public:
  explicit CClientDC(CWnd* wnd);
  ~CClientDC() override;

 protected:
  HWND m_hWnd = nullptr;
};

// Command targets and windows
class CCmdTarget : public CObject {
  DECLARE_DYNAMIC(CCmdTarget)
 public:
  // The static getter that derived message maps chain to through END_MESSAGE_MAP.
  static const AFX_MSGMAP* GetThisMessageMap();
  virtual const AFX_MSGMAP* GetMessageMap() const;
};

// Carries the dialog and the direction flag to DoDataExchange and to the DDX_ functions it calls.
class CDataExchange {
 public:
  CDataExchange(CWnd* dialog, BOOL save) : m_bSaveAndValidate(save), m_pDlgWnd(dialog) {}
  BOOL m_bSaveAndValidate;
  CWnd* m_pDlgWnd;
};

class CWnd : public CCmdTarget {
  DECLARE_DYNAMIC(CWnd)
 public:
  CWnd() = default;
  ~CWnd() override;
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  // Null until the object is attached to a window. Every wrapper below passes it to the platform
  // unchecked, so calling one on an unattached object passes a null handle.
  HWND m_hWnd = nullptr;
  operator HWND() const { return m_hWnd; }
  HWND GetSafeHwnd() const { return m_hWnd; }

  // Fixed insert-after markers for SetWindowPos, built through the private CWnd(HWND) constructor.
  static const CWnd wndTop;
  static const CWnd wndBottom;
  static const CWnd wndTopMost;
  static const CWnd wndNoTopMost;

  // The object of a window: the attached one, else a temporary owned by the library.
  static CWnd* FromHandle(HWND hwnd);
  static CWnd* FromHandlePermanent(HWND hwnd);
  BOOL Attach(HWND hwnd);
  HWND Detach();
  BOOL SubclassWindow(HWND hwnd);
  BOOL SubclassDlgItem(UINT id, CWnd* parent);
  HWND UnsubclassWindow();

  virtual BOOL DestroyWindow();
  virtual LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam);
  virtual BOOL OnWndMsg(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result);
  virtual BOOL OnCommand(WPARAM wparam, LPARAM lparam);
  virtual LRESULT DefWindowProc(UINT message, WPARAM wparam, LPARAM lparam);
  virtual void PostNcDestroy() {}
  virtual void DoDataExchange(CDataExchange*) {}
  BOOL UpdateData(BOOL save_and_validate = TRUE);
  // The default handling of the message being handled.
  LRESULT Default();

  // SendMessage returns after the target window has handled the message; PostMessage queues it and
  // returns at once.
  LRESULT SendMessage(UINT message, WPARAM wparam = 0, LPARAM lparam = 0) const {
    return ::SendMessage(m_hWnd, message, wparam, lparam);
  }
  BOOL PostMessage(UINT message, WPARAM wparam = 0, LPARAM lparam = 0) const {
    return ::PostMessage(m_hWnd, message, wparam, lparam);
  }
  void SetWindowText(LPCTSTR text) { ::SetWindowText(m_hWnd, text); }
  int GetWindowText(LPTSTR buffer, int max_count) const { return ::GetWindowText(m_hWnd, buffer, max_count); }
  void GetWindowText(CString& text) const;
  int GetWindowTextLength() const { return ::GetWindowTextLength(m_hWnd); }
  BOOL ShowWindow(int cmd) { return ::ShowWindow(m_hWnd, cmd); }
  BOOL EnableWindow(BOOL enable = TRUE) { return ::EnableWindow(m_hWnd, enable); }
  BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
  BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
  BOOL SetWindowPos(const CWnd* insert_after, int x, int y, int cx, int cy, UINT flags);
  void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE) {
    ::MoveWindow(m_hWnd, x, y, width, height, repaint);
  }
  void MoveWindow(LPCRECT r, BOOL repaint = TRUE) {
    MoveWindow(r->left, r->top, r->right - r->left, r->bottom - r->top, repaint);
  }
  void GetClientRect(LPRECT r) const { ::GetClientRect(m_hWnd, r); }
  void GetWindowRect(LPRECT r) const { ::GetWindowRect(m_hWnd, r); }
  void Invalidate(BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, nullptr, erase); }
  void InvalidateRect(LPCRECT r, BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, r, erase); }
  void UpdateWindow() { ::UpdateWindow(m_hWnd); }
  // The timer's WM_TIMER carries id, and starting a timer with an id already running on this
  // window replaces that timer.
  UINT_PTR SetTimer(UINT_PTR id, UINT elapse, TIMERPROC proc = nullptr) {
    return ::SetTimer(m_hWnd, id, elapse, proc);
  }
  BOOL KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }
  CWnd* GetParent() const { return FromHandle(::GetParent(m_hWnd)); }
  CWnd* GetDlgItem(int id) const { return FromHandle(::GetDlgItem(m_hWnd, id)); }
  int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
  LRESULT SendDlgItemMessage(int id, UINT message, WPARAM wparam = 0, LPARAM lparam = 0) const {
    return ::SendDlgItemMessage(m_hWnd, id, message, wparam, lparam);
  }
  void SetDlgItemText(int id, LPCTSTR text) { ::SetDlgItemText(m_hWnd, id, text); }
  int GetDlgItemText(int id, CString& text) const;
  void CheckDlgButton(int id, UINT check) { ::CheckDlgButton(m_hWnd, id, check); }
  UINT IsDlgButtonChecked(int id) const { return ::IsDlgButtonChecked(m_hWnd, id); }
  // WM_SETICON returns the icon previously set at that size, and that icon is returned here. big
  // selects ICON_BIG; otherwise ICON_SMALL is used.
  HICON SetIcon(HICON icon, BOOL big) {
    return reinterpret_cast<HICON>(SendMessage(WM_SETICON, big ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
  }
  // Sends the font's handle, or null for a null font. The window keeps using the handle, so the
  // CFont must outlive its use by the window.
  void SetFont(CFont* font, BOOL redraw = TRUE) {
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font ? font->m_hObject : nullptr), redraw);
  }
  CWnd* SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
  CWnd* SetActiveWindow() { return FromHandle(::SetActiveWindow(m_hWnd)); }
  BOOL SetForegroundWindow() { return ::SetForegroundWindow(m_hWnd); }
  CDC* GetDC();
  int ReleaseDC(CDC* dc);
  static CWnd* FindWindow(LPCTSTR class_name, LPCTSTR window_name) {
    return FromHandle(::FindWindow(class_name, window_name));
  }

 protected:
  // The window procedure replaced by subclassing. AfxWndProc is a friend so it can reach this
  // member.
  WNDPROC m_pfnSuper = nullptr;
  friend LRESULT CALLBACK AfxWndProc(HWND, UINT, WPARAM, LPARAM);

  afx_msg void OnTimer(UINT_PTR id_event);
  afx_msg void OnDestroy();
  afx_msg void OnClose();
  afx_msg void OnPaint();
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  afx_msg void OnMouseMove(UINT flags, CPoint point);
  afx_msg void OnShowWindow(BOOL show, UINT status);
  afx_msg BOOL OnCopyData(CWnd* wnd, COPYDATASTRUCT* data);
  afx_msg void OnSysCommand(UINT id, LPARAM lparam);
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg int OnCreate(LPCREATESTRUCT cs);

  DECLARE_MESSAGE_MAP()

 private:
  // Only for the marker windows above; it stores the handle directly.
  explicit CWnd(HWND special) : m_hWnd(special) {}
};

LRESULT CALLBACK AfxWndProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

class CDialog : public CWnd {
  DECLARE_DYNAMIC(CDialog)
 public:
  CDialog() = default;
  explicit CDialog(UINT template_id, CWnd* parent = nullptr);
  ~CDialog() override;

  // Runs the dialog modally. A dialog made without a parent is owned by the
  // application's main window, so GetParent returns that window.
  virtual INT_PTR DoModal();
  BOOL Create(UINT template_id, CWnd* parent = nullptr);
  virtual BOOL OnInitDialog();
  void EndDialog(int result);

  UINT m_nIDHelp = 0;
  UINT m_nIDTemplate = 0;
  CWnd* m_pParentWnd = nullptr;

 protected:
  virtual void OnOK();
  virtual void OnCancel();
  LRESULT HandleInitDialog(WPARAM wparam, LPARAM lparam);
  HWND PreModal();
  DECLARE_MESSAGE_MAP()
};

class CStatic : public CWnd {
  DECLARE_DYNAMIC(CStatic)
};

class CButton : public CWnd {
  DECLARE_DYNAMIC(CButton)
 public:
  // Returns the button's BM_GETSTATE bits, which include its check and pushed state.
  UINT GetState() const { return static_cast<UINT>(SendMessage(BM_GETSTATE)); }
};

class CListBox : public CWnd {
  DECLARE_DYNAMIC(CListBox)
 public:
  // Returns the new item's index, or a negative error code when the list box cannot add it.
  int AddString(LPCTSTR text) { return static_cast<int>(SendMessage(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text))); }
  int GetCount() const { return static_cast<int>(SendMessage(LB_GETCOUNT)); }
  void ResetContent() { SendMessage(LB_RESETCONTENT); }
  // Scrolls so that the item at index is the first visible one.
  int SetTopIndex(int index) { return static_cast<int>(SendMessage(LB_SETTOPINDEX, static_cast<WPARAM>(index))); }
  int GetTextLen(int index) const { return static_cast<int>(SendMessage(LB_GETTEXTLEN, static_cast<WPARAM>(index))); }
  void GetText(int index, CString& text) const;
};

void DDX_Control(CDataExchange* dx, int id, CWnd& control);
void DDX_Text(CDataExchange* dx, int id, CString& value);

// The application
class CWinThread : public CCmdTarget {
  DECLARE_DYNAMIC(CWinThread)
 public:
  CWnd* m_pMainWnd = nullptr;
  virtual BOOL InitInstance() { return FALSE; }
  virtual int Run();
  virtual int ExitInstance() { return 0; }
};

class CWinApp : public CWinThread {
  DECLARE_DYNAMIC(CWinApp)
 public:
  explicit CWinApp(LPCTSTR app_name = nullptr);
  ~CWinApp() override;
  virtual BOOL InitApplication() { return TRUE; }
  // Stores nothing; the programs read and write no settings.
  void SetRegistryKey(LPCTSTR key);
  void SetRegistryKey(UINT key_id);
  HICON LoadIcon(UINT id) const;
  HICON LoadIcon(LPCTSTR name) const;
  LPCTSTR m_pszAppName = nullptr;
  LPCTSTR m_pszRegistryKey = nullptr;
  HINSTANCE m_hInstance = nullptr;

 private:
  CString app_name_;
  CString registry_key_;
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
HINSTANCE AfxGetInstanceHandle();
HINSTANCE AfxGetResourceHandle();
