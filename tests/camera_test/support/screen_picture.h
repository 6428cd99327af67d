// The simulated camera's picture (640 x 480 unless told) as a window shows it
// through the overlay: its counter band and colour stripes read back from a
// screenshot.
#pragma once

#include <QImage>
#include <QPoint>
#include <QSize>

#include <cstdint>
#include <cstdlib>
#include <optional>

#include "camera_picture.h"
#include "media/ddraw_display.h"

namespace camera_test_support {

inline constexpr int kPictureWidth = 640, kPictureHeight = 480;

// What the display conversion makes of one picture colour.
inline QRgb expectedRgb(sim::camera_picture::Yuv c) {
  const BYTE frame[6] = {c.y, c.y, c.y, c.y, c.v, c.u};
  uint32_t out = 0;
  ddraw::convert_yv12(frame, 2, 2, RECT{0, 0, 2, 2}, &out, 1, 1, 1, nullptr);
  return out;
}

inline bool near(QRgb a, QRgb b) {
  return std::abs(qRed(a) - qRed(b)) <= 2 && std::abs(qGreen(a) - qGreen(b)) <= 2 && std::abs(qBlue(a) - qBlue(b)) <= 2;
}

// The counter band, the picture's top left at origin, shown at that size.
inline std::optional<uint32_t> readCounter(const QImage& shot, QPoint origin,
                                           QSize shown = QSize(kPictureWidth, kPictureHeight)) {
  const int w = shown.width(), h = shown.height();
  uint32_t value = 0;
  for (int cell = 0; cell < 32; ++cell) {
    const QPoint p = origin + QPoint(cell * w / 32 + w / 64, h / 16);
    const QPoint q = origin + QPoint(cell * w / 32 + w / 64, h * 3 / 16);
    if (!shot.rect().contains(p) || !shot.rect().contains(q)) return std::nullopt;
    const bool bit = qGreen(shot.pixel(p)) > 128, complement = qGreen(shot.pixel(q)) > 128;
    if (bit == complement) return std::nullopt;
    value = value << 1 | (bit ? 1u : 0u);
  }
  return value;
}

// Where stripe `index` (0 to 7) shows, half way down the picture.
inline QPoint stripePoint(QPoint origin, int index, QSize shown = QSize(kPictureWidth, kPictureHeight)) {
  return origin + QPoint(index * shown.width() / 8 + shown.width() / 16, shown.height() / 2);
}

}  // namespace camera_test_support
