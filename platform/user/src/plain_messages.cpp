#include "plain_messages.h"

#include <algorithm>
#include <array>

namespace user {

namespace {

// System messages that read or write through neither parameter.
constexpr std::array<UINT, 27> kPlain{
    WM_NULL,         WM_ENABLE,      WM_SHOWWINDOW,    WM_CLOSE,       WM_GETTEXTLENGTH, WM_KEYDOWN,
    WM_KEYUP,        WM_CHAR,        WM_COMMAND,       WM_SYSCOMMAND,  WM_TIMER,         WM_MOUSEMOVE,
    WM_LBUTTONDOWN,  WM_LBUTTONUP,   BM_GETCHECK,      BM_SETCHECK,    BM_GETSTATE,      BM_SETSTATE,
    BM_CLICK,        LB_DELETESTRING, LB_RESETCONTENT, LB_GETTEXTLEN,  LB_GETCOUNT,      LB_GETTOPINDEX,
    LB_SETTOPINDEX,  WM_SETFOCUS,    WM_KILLFOCUS,
};

}  // namespace

bool carries_plain_numbers(UINT message) {
  // The suite's own messages (WM_USER and up, registered ones) carry numbers.
  if (message >= WM_USER && message <= 0xFFFF) return true;
  return std::find(kPlain.begin(), kPlain.end(), message) != kPlain.end();
}

}  // namespace user
