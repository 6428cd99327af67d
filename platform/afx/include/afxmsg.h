// Message maps of the class library.
//
//   BEGIN_MESSAGE_MAP(CMyDlg, CDialog)
//     ON_BN_CLICKED(1001, &CMyDlg::OnBnClickedExit)
//     ON_MESSAGE(WM_GM_CHANGE, &CMyDlg::OnGMChange)
//     ON_WM_TIMER()
//   END_MESSAGE_MAP()
//
// Each entry keeps a small function that calls the handler with the message's
// parameters unpacked; the derived class's map is searched before its base's.
#pragma once

#include "wintypes.h"

class CCmdTarget;

// The stored form of a handler: a plain function that casts the target back to the map's class and
// unpacks wparam and lparam for the member call.
typedef LRESULT (*AFX_MSG_THUNK)(CCmdTarget* target, WPARAM wparam, LPARAM lparam);

// One map row. nCode separates a button click from a plain command, and nID to nLastID is the
// inclusive control id range, equal for single-id entries. Message entries leave all three at 0.
struct AFX_MSGMAP_ENTRY {
  UINT nMessage;
  UINT nCode;
  UINT nID;
  UINT nLastID;
  const UINT* pnMessage;  // registered messages: the variable that holds the number
  AFX_MSG_THUNK pfn;
};

// Links maps from derived class to base through pfnGetBaseMap; lpEntries ends at the all-zero
// entry that END_MESSAGE_MAP appends.
struct AFX_MSGMAP {
  const AFX_MSGMAP* (*pfnGetBaseMap)();
  const AFX_MSGMAP_ENTRY* lpEntries;
};

#define afx_msg

// Declares the static getter that derived maps link to and overrides the virtual getter. The base
// class must therefore declare GetMessageMap virtual, as CCmdTarget does.
#define DECLARE_MESSAGE_MAP()                     \
 protected:                                       \
  static const AFX_MSGMAP* GetThisMessageMap();   \
  const AFX_MSGMAP* GetMessageMap() const override;

// Opens both getter definitions and the static entry array. Entries go between this and
// END_MESSAGE_MAP, each ending with its own comma, and ThisClass is the type AFX_THUNK casts to.
#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                   \
  const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
  const AFX_MSGMAP* theClass::GetThisMessageMap() {                              \
    using ThisClass [[maybe_unused]] = theClass;                                 \
    using TheBaseClass = baseClass;                                              \
    static const AFX_MSGMAP_ENTRY entries[] = {
// Closes the array with the zero terminator and builds the map once, pointing it at the base
// class's static getter.
#define END_MESSAGE_MAP()                                                     \
  {0, 0, 0, 0, nullptr, nullptr}                                              \
  }                                                                           \
  ;                                                                           \
  static const AFX_MSGMAP map = {&TheBaseClass::GetThisMessageMap, &entries[0]}; \
  return &map;                                                                \
  }

// A lambda with no captures, so it converts to AFX_MSG_THUNK. The static_cast assumes the target
// really is a ThisClass.
#define AFX_THUNK(body) [](CCmdTarget * t, [[maybe_unused]] WPARAM w, [[maybe_unused]] LPARAM l) -> LRESULT { \
  [[maybe_unused]] auto* self = static_cast<ThisClass*>(t);                                                    \
  body                                                                                                         \
}

#define ON_COMMAND(id, memberFxn) \
  {WM_COMMAND, 0, static_cast<UINT>(id), static_cast<UINT>(id), nullptr, AFX_THUNK((self->*(memberFxn))(); return 0;)},
#define ON_BN_CLICKED(id, memberFxn)                                                \
  {WM_COMMAND, BN_CLICKED, static_cast<UINT>(id), static_cast<UINT>(id), nullptr, \
   AFX_THUNK((self->*(memberFxn))(); return 0;)},
// The handler receives the command's id from the low word of wparam, so one handler can tell which
// control in the id to idLast range fired.
#define ON_COMMAND_RANGE(id, idLast, memberFxn)                                            \
  {WM_COMMAND, 0, static_cast<UINT>(id), static_cast<UINT>(idLast), nullptr,              \
   AFX_THUNK((self->*(memberFxn))(static_cast<UINT>(LOWORD(w))); return 0;)},
#define ON_MESSAGE(message, memberFxn) \
  {static_cast<UINT>(message), 0, 0, 0, nullptr, AFX_THUNK(return (self->*(memberFxn))(w, l);)},
// The entry keeps the variable's address, so the number is read when the entry is used, after the
// variable has been set at run time, and not when the table is built.
#define ON_REGISTERED_MESSAGE(nMessageVariable, memberFxn) \
  {0xC000, 0, 0, 0, &(nMessageVariable), AFX_THUNK(return (self->*(memberFxn))(w, l);)},
#define ON_WM_TIMER() {WM_TIMER, 0, 0, 0, nullptr, AFX_THUNK(self->OnTimer(static_cast<UINT_PTR>(w)); return 0;)},
#define ON_WM_DESTROY() {WM_DESTROY, 0, 0, 0, nullptr, AFX_THUNK(self->OnDestroy(); return 0;)},
#define ON_WM_CLOSE() {WM_CLOSE, 0, 0, 0, nullptr, AFX_THUNK(self->OnClose(); return 0;)},
#define ON_WM_PAINT() {WM_PAINT, 0, 0, 0, nullptr, AFX_THUNK(self->OnPaint(); return 0;)},
// The device context handle in wparam is borrowed: it is wrapped in a stack CDC for the call and
// detached before that CDC is destroyed.
#define ON_WM_ERASEBKGND()                                  \
  {WM_ERASEBKGND, 0, 0, 0, nullptr, AFX_THUNK(CDC dc;       \
                                              dc.Attach(reinterpret_cast<HDC>(w)); \
                                              BOOL r = self->OnEraseBkgnd(&dc);   \
                                              dc.Detach(); return r;)},
// Coordinates are unpacked as signed values, so points left of or above the client area arrive
// negative.
#define ON_WM_LBUTTONDOWN() \
  {WM_LBUTTONDOWN, 0, 0, 0, nullptr, AFX_THUNK(self->OnLButtonDown(static_cast<UINT>(w), CPoint(GET_X_LPARAM(l), GET_Y_LPARAM(l))); return 0;)},
#define ON_WM_LBUTTONUP() \
  {WM_LBUTTONUP, 0, 0, 0, nullptr, AFX_THUNK(self->OnLButtonUp(static_cast<UINT>(w), CPoint(GET_X_LPARAM(l), GET_Y_LPARAM(l))); return 0;)},
#define ON_WM_MOUSEMOVE() \
  {WM_MOUSEMOVE, 0, 0, 0, nullptr, AFX_THUNK(self->OnMouseMove(static_cast<UINT>(w), CPoint(GET_X_LPARAM(l), GET_Y_LPARAM(l))); return 0;)},
#define ON_WM_SHOWWINDOW() \
  {WM_SHOWWINDOW, 0, 0, 0, nullptr, AFX_THUNK(self->OnShowWindow(static_cast<BOOL>(w), static_cast<UINT>(l)); return 0;)},
#define ON_WM_COPYDATA()                                                                    \
  {WM_COPYDATA, 0, 0, 0, nullptr,                                                           \
   AFX_THUNK(return self->OnCopyData(CWnd::FromHandle(reinterpret_cast<HWND>(w)),           \
                                     reinterpret_cast<COPYDATASTRUCT*>(l));)},
#define ON_WM_SYSCOMMAND() \
  {WM_SYSCOMMAND, 0, 0, 0, nullptr, AFX_THUNK(self->OnSysCommand(static_cast<UINT>(w), l); return 0;)},
// The new client width and height come from the low and high words of lparam.
#define ON_WM_SIZE() \
  {WM_SIZE, 0, 0, 0, nullptr, AFX_THUNK(self->OnSize(static_cast<UINT>(w), LOWORD(l), HIWORD(l)); return 0;)},
#define ON_WM_CREATE() \
  {WM_CREATE, 0, 0, 0, nullptr, AFX_THUNK(return self->OnCreate(reinterpret_cast<LPCREATESTRUCT>(l));)},
