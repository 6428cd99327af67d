// A program's screen under termsim as an image (link Qt5::Gui).
#pragma once

#include <QImage>
#include <QString>

#include <string>

#include "terminal_session.h"

namespace testing_support {

// termctl screenshot of the program; a null image when it could not be taken.
inline QImage screenshot(const TerminalSession& terminal, const std::string& program) {
  QImage image;
  const std::string file = terminal.screenshot_file(program);
  if (!file.empty()) image.load(QString::fromStdString(file), "PNG");
  return image;
}

// A pixel as 0x00BBGGRR.
inline unsigned colorref_at(const QImage& image, int x, int y) {
  const QRgb c = image.pixel(x, y);
  return static_cast<unsigned>(qRed(c)) | static_cast<unsigned>(qGreen(c)) << 8 |
         static_cast<unsigned>(qBlue(c)) << 16;
}

}  // namespace testing_support
