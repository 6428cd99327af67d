// Qt's offscreen platform takes no size constraints once a window's platform
// window exists, and warns at every change. A top-level widget's layout sets its
// minimum size as the widget is first shown, just after that window is made;
// activating the layout as the widget is polished, before it is made, sets the
// same constraints while they can still be taken silently.
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QWidget>

namespace {

class EarlyConstraints : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() != QEvent::Polish || !object->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(object);
    if (widget->isWindow() && widget->layout() && !widget->windowHandle() && offscreen())
      widget->layout()->activate();
    return false;
  }

 private:
  static bool offscreen() {
    static const bool is = QGuiApplication::platformName() == QLatin1String("offscreen");
    return is;
  }
};

void installEarlyConstraints() {
  QCoreApplication* app = QCoreApplication::instance();
  app->installEventFilter(new EarlyConstraints(app));
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(installEarlyConstraints)
