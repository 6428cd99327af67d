// A group box as the platform draws it: an etched frame over the whole control
// whose top edge runs through the middle of the caption, broken around it.
#pragma once

#include <QGroupBox>

namespace user::view {

class GroupFrame : public QGroupBox {
 public:
  using QGroupBox::QGroupBox;

  // Gap between the top edge's ends and the caption's text, and the caption's
  // offset from the left edge, in pixels.
  static constexpr int kCaptionGap = 2;
  static constexpr int kCaptionIndent = 8;

 protected:
  void paintEvent(QPaintEvent*) override;
};

}  // namespace user::view
