/*
 * Paints a group box as an etched frame: a shadow-coloured outline plus a light copy one pixel
 * right and down. The top edge sits at the middle of the caption's glyphs and is left open from
 * kCaptionGap before the caption to kCaptionGap after it. The frame is painted first, and the
 * caption is drawn over it with the widget's style and enabled state.
 */
#include "group_frame.h"

#include <QPainter>
#include <QStyle>

namespace user::view {

void GroupFrame::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QFontMetrics metrics = fontMetrics();
  const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextShowMnemonic | Qt::TextSingleLine;
  const QString caption = title();
  const int caption_width = caption.isEmpty() ? 0 : metrics.size(flags, caption).width();
  // The top edge through the middle of the caption's glyphs.
  const int line = caption.isEmpty() ? 0 : metrics.ascent() - (metrics.capHeight() + 1) / 2;
  const int right = width() - 1, bottom = height() - 1;
  const int gap_from = kCaptionIndent - kCaptionGap, gap_to = kCaptionIndent + caption_width + kCaptionGap;

  // Etched: a shadow line with a light line one pixel right and down of it.
  auto edges = [&](int off, const QColor& colour) {
    p.setPen(colour);
    // Both passes stop one pixel short of the right and bottom, so the light pass, shifted by one,
    // ends on the widget's last pixel.
    const int top = line + off, r = right - 1 + off, b = bottom - 1 + off;
    if (caption_width > 0) {
      p.drawLine(off, top, gap_from - 1, top);
      if (gap_to <= r) p.drawLine(gap_to, top, r, top);
    } else {
      p.drawLine(off, top, r, top);
    }
    p.drawLine(off, top, off, b);
    p.drawLine(r, top, r, b);
    p.drawLine(off, b, r, b);
  };
  edges(0, palette().color(QPalette::Mid));
  edges(1, palette().color(QPalette::Light));

  if (caption_width > 0)
    style()->drawItemText(&p, QRect(kCaptionIndent, 0, caption_width, metrics.height()), flags, palette(),
                          isEnabled(), caption, QPalette::WindowText);
}

}  // namespace user::view
