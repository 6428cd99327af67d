// Places the plane over the top-most window whenever the overlay changes, and
// paints the shown front buffer at most 60 times a second: opaque, unless a
// source colour key lets the window show through.
#include "media/overlay_plane.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <atomic>

#include "media/ddraw_display.h"
#include "user/automation.h"

namespace overlay_plane {
namespace {

constexpr int kRefreshMs = 16;

class Plane final : public QWidget {
 public:
  explicit Plane(QWidget* parent) : QWidget(parent) {
    setObjectName(QLatin1String(kObjectName));
    user::automation::mark_not_a_control(this);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
  }

  void markDirty() { dirty_ = true; }

  // With a source colour key the matched pixels show the window beneath, so the
  // window paints under the plane; without one the plane covers its rectangle.
  void setKeyed(bool keyed) {
    if (keyed == keyed_) return;
    keyed_ = keyed;
    setAttribute(Qt::WA_OpaquePaintEvent, !keyed);
    dirty_ = true;
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const QImage::Format format = keyed_ ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    const bool fits = image_.size() == size() && image_.format() == format;
    if (fits && dirty_) {
      // Into the last picture's memory: a conversion that fails writes nothing.
      dirty_ = !convert(image_);
    } else if (!fits) {
      QImage next(size(), format);
      if (convert(next)) {
        image_ = std::move(next);
        dirty_ = false;
      }
    }
    QPainter painter(this);
    if (!keyed_ && (image_.isNull() || image_.size() != size())) painter.fillRect(rect(), Qt::black);
    if (!image_.isNull()) painter.drawImage(0, 0, image_);
  }

 private:
  static bool convert(QImage& image) {
    return ddraw::convert_overlay(reinterpret_cast<uint32_t*>(image.bits()), image.width(), image.height(),
                                  static_cast<int>(image.bytesPerLine() / 4));
  }

  QImage image_;
  bool dirty_ = true;
  bool keyed_ = false;
};

class Compositor final : public QObject {
 public:
  explicit Compositor(QObject* parent) : QObject(parent) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] { refresh(); });
    clock_.start();
  }

  // GUI thread: at most one refresh per 16 ms, the last change always shown.
  void schedule() {
    const qint64 since = clock_.elapsed();
    if (since >= kRefreshMs) {
      refresh();
    } else if (!timer_.isActive()) {
      timer_.start(static_cast<int>(kRefreshMs - since));
    }
  }

  QWidget* plane() const { return plane_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::Show:
      case QEvent::Hide:
      case QEvent::ChildAdded:
        if (watched == host_) QTimer::singleShot(0, this, [this] { place(); });
        break;
      default:
        break;
    }
    return false;
  }

 private:
  static QWidget* topWindow() {
    QWidget* active = QApplication::activeWindow();
    if (active && active->isVisible() && !is_overlay_plane(active)) return active;
    QWidget* found = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && w->isWindow() && w->windowType() != Qt::ToolTip && !is_overlay_plane(w)) found = w;
    return found;
  }

  void refresh() {
    clock_.restart();
    if (plane_) static_cast<Plane*>(plane_.data())->markDirty();
    place();
    if (plane_ && plane_->isVisible()) plane_->update();
  }

  // Puts the plane where the overlay's destination falls in the top window.
  void place() {
    const ddraw::OverlayView view = ddraw::overlay_view();
    QWidget* host = view.visible ? topWindow() : nullptr;
    if (host != host_) {
      if (host_) host_->removeEventFilter(this);
      host_ = host;
      if (host_) host_->installEventFilter(this);
    }
    if (!host_) {
      if (plane_) plane_->hide();
      return;
    }
    if (!plane_) {
      plane_ = new Plane(host_);
    } else if (plane_->parentWidget() != host_) {
      plane_->setParent(host_);
    }
    static_cast<Plane*>(plane_.data())->setKeyed(view.source_key);
    const RECT& d = view.destination;
    const QPoint topLeft = host_->mapFromGlobal(QPoint(d.left, d.top));
    plane_->setGeometry(QRect(topLeft, QSize(d.right - d.left, d.bottom - d.top)));
    plane_->raise();
    plane_->show();
  }

  QPointer<QWidget> host_;
  QPointer<QWidget> plane_;
  QTimer timer_;
  QElapsedTimer clock_;
};

QPointer<Compositor>& compositor() {
  static QPointer<Compositor> instance;
  return instance;
}

std::atomic<bool> g_pending{false};

// Any thread: one queued refresh at a time on the application's thread.
void overlay_changed() {
  QCoreApplication* app = QCoreApplication::instance();
  if (!qobject_cast<QApplication*>(app)) return;
  if (g_pending.exchange(true)) return;
  QMetaObject::invokeMethod(
      app,
      [app] {
        g_pending = false;
        QPointer<Compositor>& c = compositor();
        if (!c) c = new Compositor(app);
        c->schedule();
      },
      Qt::QueuedConnection);
}

struct Registration {
  Registration() { ddraw::set_overlay_listener(overlay_changed); }
};
const Registration registration;

}  // namespace

QObject* current_plane() {
  const QPointer<Compositor>& c = compositor();
  return c ? c->plane() : nullptr;
}

}  // namespace overlay_plane

// Named by the library's users so that the linker keeps the registration.
extern int terminal_media_overlay_plane;
int terminal_media_overlay_plane = 1;
