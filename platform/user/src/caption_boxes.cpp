// Where the caption draws its boxes; the view paints them, input hits them.
#include "user/window.h"

namespace user {

namespace {

constexpr int kOkWidth = 40;
constexpr int kInset = 3;  // from the caption's top and bottom
constexpr int kGap = 4;

bool has_close(const Window& w) { return w.caption_height() > 0 && (w.style & WS_SYSMENU); }

}  // namespace

RECT Window::close_box() const {
  if (!has_close(*this)) return RECT{};
  const int side = caption_height() - 2 * kInset;
  const int right = client_width() - kGap;
  return RECT{right - side, kInset, right, kInset + side};
}

RECT Window::ok_box() const {
  if (caption_height() == 0 || !(ex_style & WS_EX_CAPTIONOKBTN)) return RECT{};
  const int right = has_close(*this) ? close_box().left - kGap : client_width() - kGap;
  return RECT{right - kOkWidth, kInset, right, caption_height() - kInset};
}

}  // namespace user
