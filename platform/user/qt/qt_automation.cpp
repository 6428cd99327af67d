// UI automation of a Qt program: linked in as an object library, it serves the
// endpoint from the moment the application object exists and answers on the GUI
// thread. Controls are the top-most window's descendant widgets, by object name;
// a widget marked as not a control is none of them.
#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "user/automation.h"
#include "user/automation_target.h"
#include "user/control_rows.h"
#include "user/window.h"

namespace user::automation {

namespace {

// How long the serving thread waits for the GUI thread to run one request before it answers that
// the program did not answer.
constexpr std::chrono::seconds kGuiTimeout{10};

std::string utf8(const QString& s) { return s.toStdString(); }

// Newlines, carriage returns and tabs become spaces, so a window title cannot break the one-line,
// tab-separated rows that windows_list writes.
std::string one_line(const QString& text) {
  std::string s = utf8(text);
  for (char& c : s)
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  return s;
}

// Empty when the application object is not a QApplication, because there are no top-level widgets
// to ask for then; desktop, popup, tooltip and marked windows are skipped, and the rest keep Qt's
// order.
std::vector<QWidget*> windows() {
  std::vector<QWidget*> out;
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return out;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    const Qt::WindowType type = w->windowType();
    if (type == Qt::Desktop || type == Qt::Popup || type == Qt::ToolTip || is_marked_not_a_control(w)) continue;
    out.push_back(w);
  }
  return out;
}

// The active window, if it is one of windows() and visible; otherwise the first visible window in
// windows() order; null when none is visible.
QWidget* top_window() {
  const auto all = windows();
  QWidget* active = QApplication::activeWindow();
  for (QWidget* w : all)
    if (w == active && w->isVisible()) return w;
  for (QWidget* w : all)
    if (w->isVisible()) return w;
  return nullptr;
}

// Every descendant of the window but the marked ones and what lies in them.
std::vector<QWidget*> controls_of(QWidget* window) {
  std::vector<QWidget*> out;
  for (QWidget* w : window->findChildren<QWidget*>()) {
    // findChildren also returns widgets inside other top-level windows parented to this one, such
    // as dialogs; only widgets drawn in this window are kept.
    if (w->window() != window) continue;
    bool marked = false;
    // Walks from the widget up to, but not including, the window: a mark on the widget or on any
    // ancestor in between excludes it.
    for (QWidget* p = w; p && p != window && !marked; p = p->parentWidget()) marked = is_marked_not_a_control(p);
    if (!marked) out.push_back(w);
  }
  return out;
}

// The first control in findChildren order with that object name, so when names repeat, the first
// match wins.
QWidget* control_named(QWidget* window, const std::string& name) {
  const QString wanted = QString::fromStdString(name);
  for (QWidget* w : controls_of(window))
    if (w->objectName() == wanted) return w;
  return nullptr;
}

// Only buttons and labels have a text; for any other widget it returns false and leaves out
// unchanged.
bool text_of(const QWidget* w, QString& out) {
  if (auto* b = qobject_cast<const QAbstractButton*>(w)) return out = b->text(), true;
  if (auto* l = qobject_cast<const QLabel*>(w)) return out = l->text(), true;
  return false;
}

// A pixel size is converted at 96 pixels per inch and rounded: 16 px gives (1152 + 48) / 96 = 12,
// and 13 px gives 984 / 96 = 10. The result is 0 when neither size is set.
int points_of(const QFont& font) {
  if (font.pointSize() > 0) return font.pointSize();
  return font.pixelSize() > 0 ? (font.pixelSize() * 72 + 48) / 96 : 0;
}

// Right and bottom lie one past the last pixel: origin (10, 20) and size 30 x 40 give {10, 20, 40,
// 60}.
RECT rect_of(QPoint origin, QSize size) {
  return RECT{origin.x(), origin.y(), origin.x() + size.width(), origin.y() + size.height()};
}

std::vector<ControlRow> control_rows(QWidget* top) {
  std::vector<ControlRow> rows;
  // The window row is named by its object name, or by its class when the name is empty; its rect
  // is the client origin on the screen, while control rects are relative to the window.
  ControlRow window{utf8(top->objectName().isEmpty() ? QString(top->metaObject()->className()) : top->objectName()),
                    "window", rect_of(top->mapToGlobal(QPoint(0, 0)), top->size()),
                    {top->isVisible() ? "visible" : "hidden"}, points_of(top->font()),
                    top->windowTitle().toStdWString()};
  // At most one size state is added, with fullscreen before maximized before minimized.
  if (top->isFullScreen()) window.states.push_back("fullscreen");
  else if (top->isMaximized()) window.states.push_back("maximized");
  else if (top->isMinimized()) window.states.push_back("minimized");
  if (!top->isEnabled()) window.states.push_back("disabled");
  rows.push_back(std::move(window));
  for (QWidget* w : controls_of(top)) {
    QString text;
    text_of(w, text);
    ControlRow row{utf8(w->objectName()), w->metaObject()->className(), rect_of(w->mapTo(top, QPoint(0, 0)), w->size()),
                   {w->isVisibleTo(top) ? "visible" : "hidden"}, points_of(w->font()), text.toStdWString()};
    if (!w->isEnabled()) row.states.push_back("disabled");
    if (auto* b = qobject_cast<QAbstractButton*>(w); b && b->isCheckable() && b->isChecked())
      row.states.push_back("checked");
    rows.push_back(std::move(row));
  }
  return rows;
}

// Hidden windows are listed too, unlike in top_window; each line holds the pid, program name,
// class, title and visibility.
Reply windows_list() {
  std::string out;
  for (QWidget* w : windows())
    out += std::to_string(getpid()) + "\t" + program_name() + "\t" + w->metaObject()->className() + "\t" +
           one_line(w->windowTitle()) + "\t" + (w->isVisible() ? "visible" : "hidden") + "\n";
  return Reply::ok(out);
}

// The control is looked up in the top-most visible window only; a missing window or control gives
// a code 2 reply, otherwise f's reply is returned.
Reply with_control(const Request& r, const std::function<Reply(QWidget&)>& f) {
  QWidget* top = top_window();
  if (!top) return Reply::missing("no visible window");
  QWidget* control = control_named(top, r.control);
  if (!control) return Reply::missing("no control " + r.control + " in the top-most window");
  return f(*control);
}

// The child under the point takes the mouse, or the window when there is none or it is marked. The
// QPointer catches a press that deletes the target (a button that closes its window, say), and
// then the release is skipped.
void send_mouse(QWidget* top, QPoint at) {
  QPointer<QWidget> target = top->childAt(at);
  if (!target || is_marked_not_a_control(target)) target = top;
  const QPoint local = target->mapFrom(top, at);
  QMouseEvent press(QEvent::MouseButtonPress, local, target->mapToGlobal(local), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QCoreApplication::sendEvent(target, &press);
  if (!target) return;
  // No button is held after the release, hence NoButton for the buttons state.
  QMouseEvent release(QEvent::MouseButtonRelease, local, target->mapToGlobal(local), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QCoreApplication::sendEvent(target, &release);
}

// Queued behind the answer, so that input that ends the program or opens a
// modal loop is still answered.
Reply tap(const Request& r) {
  QWidget* top = top_window();
  if (!top) return Reply::missing("no visible window");
  // A tap request carries one point, in the window's own coordinates.
  const QPoint at(static_cast<int>(r.points[0].x), static_cast<int>(r.points[0].y));
  // The point must lie inside the window's own rect: with a width of 300, x = 300 is already
  // outside.
  if (!top->rect().contains(at))
    return Reply::missing(std::to_string(at.x()) + " " + std::to_string(at.y()) + " is outside the window (" +
                          std::to_string(top->width()) + " x " + std::to_string(top->height()) + ")");
  QPointer<QWidget> guard(top);
  // The guard drops the queued input when the window is gone before the event loop reaches it.
  QMetaObject::invokeMethod(top, [guard, at] { if (guard) send_mouse(guard, at); }, Qt::QueuedConnection);
  return Reply::ok();
}

Reply key(const Request& r) {
  QWidget* top = top_window();
  if (!top) return Reply::missing("no visible window");
  // Keys go to the widget with focus, or to the window when no widget has it.
  QPointer<QWidget> target(top->focusWidget() ? top->focusWidget() : top);
  // Any key word other than "enter" becomes Escape.
  const int code = r.key == "enter" ? Qt::Key_Return : Qt::Key_Escape;
  QMetaObject::invokeMethod(
      target,
      [target, code] {
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &press);
        if (!target) return;
        QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &release);
      },
      Qt::QueuedConnection);
  return Reply::ok();
}

// The window as drawn, marked children (a plane above the others) included.
Reply screenshot() {
  QWidget* top = top_window();
  if (!top) return Reply::missing("no visible window");
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  // The PNG bytes follow "ok\n" unchanged, so this reply's body is binary.
  if (!top->grab().toImage().save(&buffer, "PNG") || png.isEmpty()) return Reply::fail("the window did not render");
  return Reply::ok(std::string(png.constData(), static_cast<size_t>(png.size())));
}

// serve runs on the endpoint's thread. info is answered there directly, without the event loop;
// every other verb is run on the GUI thread through the application object's queue.
class QtTarget final : public Target {
 public:
  Reply serve(const Request& r) override {
    if (r.verb == Verb::info) return Reply::ok(std::to_string(getpid()) + "\t" + program_name() + "\n");
    // The request is captured by value, so the queued work keeps its own copy even after serve has
    // returned on a timeout.
    return on_gui_thread([this, r] { return serve_here(r); });
  }

  // The event loop has ended: no request waits for it any more.
  void end() {
    std::lock_guard lock(mutex_);
    ending_ = true;
    done_.notify_all();
  }

 private:
  // Shared between the waiter and the queued work, so it outlives whichever of them finishes
  // first.
  struct Task {
    bool done = false;
    Reply reply;
  };

  Reply on_gui_thread(std::function<Reply()> work) {
    auto task = std::make_shared<Task>();
    std::unique_lock lock(mutex_);
    if (ending_) return Reply::fail("the program is ending");
    // Posted under the lock: end() comes before the application goes.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [this, task, work] {
          // The work runs without mutex_ held; only storing its result takes the lock.
          Reply reply = work();
          std::lock_guard done_lock(mutex_);
          task->reply = std::move(reply);
          task->done = true;
          done_.notify_all();
        },
        Qt::QueuedConnection);
    // Waits at most kGuiTimeout. After a timeout the queued work may still run later and fill a
    // task that nobody reads.
    if (!done_.wait_for(lock, kGuiTimeout, [&] { return task->done || ending_; }))
      return Reply::fail("the program did not answer");
    // Woken by ending_ before the work ran.
    return task->done ? task->reply : Reply::fail("the program is ending");
  }

  // On the GUI thread.
  Reply serve_here(const Request& r) {
    switch (r.verb) {
      case Verb::windows:
        return windows_list();
      case Verb::controls: {
        QWidget* top = top_window();
        if (!top) return Reply::missing("no visible window");
        return Reply::ok(format_control_rows(control_rows(top)));
      }
      case Verb::text:
        return with_control(r, [](QWidget& w) {
          QString text;
          return text_of(&w, text) ? Reply::ok(utf8(text) + "\n")
                                   : Reply::fail("control " + utf8(w.objectName()) + " has no text");
        });
      case Verb::shown:
        // isVisible counts every ancestor, so this can differ from the controls row, which uses
        // isVisibleTo.
        return with_control(r, [](QWidget& w) { return Reply::ok(std::string(w.isVisible() ? "1" : "0") + "\n"); });
      case Verb::enabled:
        return with_control(r, [](QWidget& w) { return Reply::ok(std::string(w.isEnabled() ? "1" : "0") + "\n"); });
      case Verb::click:
        return with_control(r, [](QWidget& w) {
          auto* button = qobject_cast<QAbstractButton*>(&w);
          if (!button) return Reply::fail("control " + utf8(w.objectName()) + " is no button");
          // As under a finger: a hidden or disabled button takes no click.
          if (!button->isVisible()) return Reply::fail("control " + utf8(w.objectName()) + " is hidden; not clicked");
          if (!button->isEnabled()) return Reply::fail("control " + utf8(w.objectName()) + " is disabled; not clicked");
          // Queued like tap and key, so a click that quits or opens a modal loop is still answered
          // first.
          QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
          return Reply::ok();
        });
      case Verb::tap:
        return tap(r);
      case Verb::key:
        return key(r);
      case Verb::screenshot:
        return screenshot();
      case Verb::hide: {
        QWidget* top = top_window();
        if (!top) return Reply::missing("no visible window");
        // Only the last hidden window is remembered, with its state (maximized and so on), so that
        // show can restore both.
        hidden_ = top;
        hidden_state_ = top->windowState();
        top->hide();
        return Reply::ok();
      }
      case Verb::show:
        // hidden_ is also null when the hidden window has since been deleted.
        if (!hidden_) return Reply::missing("no window hidden");
        hidden_->setWindowState(hidden_state_);
        hidden_->show();
        hidden_->activateWindow();
        return Reply::ok();
      // These verbs fall through to the failure reply, which names the request's own word.
      case Verb::info:
      case Verb::check:
      case Verb::lines:
      case Verb::drag:
      case Verb::post:
      case Verb::route:
        break;
    }
    return Reply::fail(r.name + " is not served for a Qt program's widgets");
  }

  std::mutex mutex_;
  std::condition_variable done_;
  bool ending_ = false;
  QPointer<QWidget> hidden_;  // GUI thread
  Qt::WindowStates hidden_state_;
};

// One instance per process, made on first use.
QtTarget& qt_target() {
  // Never destroyed: the serving thread may still answer while statics go at exit.
  static auto* target = new QtTarget;
  return *target;
}

// Runs as the application object is destroyed: the waiters are released first, then the endpoint
// is stopped.
void stop_qt_automation() {
  qt_target().end();
  stop();
}

void start_qt_automation() {
  // Releases waiting requests as soon as quitting begins, rather than after they wait the full
  // timeout.
  QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] { qt_target().end(); });
  qAddPostRoutine(stop_qt_automation);
  start(qt_target());
}

}  // namespace

}  // namespace user::automation

namespace {

// Q_COREAPP_STARTUP_FUNCTION calls this as the application object is constructed, so linking this
// file in is enough to serve.
void startQtAutomation() { user::automation::start_qt_automation(); }

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(startQtAutomation)
