// The Qt view: top-level windows as Qt widgets showing their painted surface,
// controls as Qt widgets with their texts and states; mouse, touch and keys from
// the widgets become the platform's input messages.
#include <QApplication>
#include <QGuiApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QWidget>

#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "controls.h"
#include "gdi.h"
#include "group_frame.h"
#include "queue.h"
#include "user/input.h"
#include "user/view.h"
#include "user/window.h"

namespace user::view {

namespace {

// A copy of a window's fields taken under window_lock, so widgets can be updated after the lock is
// released. exists is false when the window is gone or being destroyed.
struct Snapshot {
  bool exists = false;
  bool managed = false;
  bool child = false;
  HWND top = nullptr;
  ControlKind kind = ControlKind::none;
  std::wstring text;
  int check = 0;
  bool enabled = true;
  bool visible = false;
  bool pressed = false;
  RECT rect{};
  int caption = 0;
  RECT ok_box{}, close_box{};
  bool activate = false;  // taken: the widget is to get the keyboard
  DWORD style = 0, ex_style = 0;
  HFONT font = nullptr;
  std::vector<std::wstring> lines;
  int top_index = 0;
};

Snapshot snapshot(HWND hwnd) {
  Snapshot s;
  std::lock_guard lock(window_lock());
  Window* w = find_window(hwnd);
  if (!w || w->destroying) return s;
  s.exists = true;
  s.managed = w->view_managed;
  s.child = w->is_child();
  s.top = top_level_of(*w)->handle;
  s.kind = w->kind;
  s.text = w->text;
  s.check = w->check;
  s.enabled = w->enabled;
  s.visible = w->visible;
  s.pressed = w->pressed;
  s.rect = w->rect;
  s.caption = w->caption_height();
  s.ok_box = w->ok_box();
  s.close_box = w->close_box();
  // activate is consumed, being reset in the window, so each request activates a widget once.
  s.activate = std::exchange(w->activate, false);
  s.style = w->style;
  s.ex_style = w->ex_style;
  s.font = w->font;
  s.lines = w->lines;
  s.top_index = w->top_index;
  return s;
}

QString qt_text(const std::wstring& text) { return QString::fromStdWString(text); }

QRect qt_rect(const RECT& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

// The visible window of this process made active last that takes input: real
// keys go there.
HWND keyboard_window(HWND fallback) {
  std::lock_guard lock(window_lock());
  Window* best = nullptr;
  // Picks the visible, view-managed, input-accepting top-level window with the highest activated
  // value; fallback is returned when none qualifies.
  for (Window* w : top_level_windows())
    if (w->visible && w->view_managed && input::accepts_input(w->handle) && (!best || w->activated > best->activated))
      best = w;
  return best ? best->handle : fallback;
}

bool hand_keyboard(HWND hwnd);

void set_keyboard(HWND hwnd, bool has) {
  std::lock_guard lock(window_lock());
  if (Window* w = find_window(hwnd)) w->keyboard = has;
}

// Qt reads "&" as a mnemonic in buttons; show the platform's text as it reads.
QString button_text(const std::wstring& text) {
  // Each "&" is doubled so Qt shows it literally rather than as a mnemonic; "Save & exit" is
  // displayed as written.
  return qt_text(display_text(text)).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

class TopWidget : public QWidget {
 public:
  explicit TopWidget(HWND hwnd) : hwnd_(hwnd) {
    // Frameless, because the caption band, title and boxes are drawn by paintEvent.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setFocusPolicy(Qt::StrongFocus);
  }
  void apply(const Snapshot& s) {
    caption_ = s.caption;
    title_ = qt_text(s.text);
    ok_box_ = qt_rect(s.ok_box);
    close_box_ = qt_rect(s.close_box);
    setWindowTitle(title_);
    setGeometry(s.rect.left, s.rect.top, s.rect.right - s.rect.left, s.rect.bottom - s.rect.top);
    // The top widget is always enabled; whether input is taken is decided through
    // input::accepts_input.
    setEnabled(true);
    update();
  }
  int caption() const { return caption_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // The caption band is drawn only when caption_ is positive; the surface is drawn below it
    // either way.
    if (caption_ > 0) {
      p.fillRect(QRect(0, 0, width(), caption_), QColor(16, 52, 120));
      p.setPen(Qt::white);
      p.setFont(qt_font(nullptr));
      p.drawText(QRect(8, 0, width() - 16, caption_), Qt::AlignVCenter | Qt::AlignLeft, title_);
      if (!ok_box_.isEmpty()) {
        p.drawRect(ok_box_.adjusted(0, 0, -1, -1));
        p.drawText(ok_box_, Qt::AlignCenter, QStringLiteral("OK"));
      }
      if (!close_box_.isEmpty()) {
        p.drawRect(close_box_.adjusted(0, 0, -1, -1));
        const QRect cross = close_box_.adjusted(5, 5, -6, -6);
        p.drawLine(cross.topLeft(), cross.bottomRight());
        p.drawLine(cross.topRight(), cross.bottomLeft());
      }
    }
    std::shared_ptr<QImage> surface;
    {
      // The surface pointer is copied under window_lock and drawn after release. The shared_ptr
      // keeps the image alive while it is drawn.
      std::lock_guard lock(window_lock());
      if (Window* w = find_window(hwnd_)) surface = w->surface;
    }
    if (surface) p.drawImage(QPoint(0, caption_), *surface);
  }
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() != Qt::LeftButton) return;
    if (input::accepts_input(hwnd_)) SetActiveWindow(hwnd_);  // a click activates
    // A caption box acts on release only if the press also landed in that same box.
    ok_pressed_ = ok_box_.contains(e->pos());
    close_pressed_ = close_box_.contains(e->pos());
    // Presses in the caption band are not passed on as client input.
    if (e->pos().y() >= caption_) input::press(hwnd_, client(e->pos()));
  }
  // Moves are passed on without a caption check, so the client y is negative over the caption.
  void mouseMoveEvent(QMouseEvent* e) override { input::move(hwnd_, client(e->pos())); }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() != Qt::LeftButton) return;
    if (ok_pressed_ && ok_box_.contains(e->pos())) input::caption_ok(hwnd_);
    if (close_pressed_ && close_box_.contains(e->pos())) input::caption_close(hwnd_);
    ok_pressed_ = close_pressed_ = false;
    input::release(hwnd_, client(e->pos()));
  }
  // A key goes to the top-most window that takes input, whichever widget has it.
  void keyPressEvent(QKeyEvent* e) override {
    switch (e->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter: input::key(keyboard_window(hwnd_), VK_RETURN); break;
      case Qt::Key_Escape: input::key(keyboard_window(hwnd_), VK_ESCAPE); break;
      default: QWidget::keyPressEvent(e);
    }
  }
  // Qt activates whatever it shows; the keyboard stays with the window the
  // platform made active last.
  void changeEvent(QEvent* e) override {
    if (e->type() == QEvent::ActivationChange) {
      const bool active = isActiveWindow();
      // On activation, the keyboard belongs to the window the platform activated last. If that is
      // another window with a visible widget, Qt's activation is handed to it, and this window's
      // keyboard flag and Qt's own handling are skipped.
      HWND owner = active ? keyboard_window(hwnd_) : hwnd_;
      if (owner != hwnd_ && hand_keyboard(owner)) return;
      set_keyboard(hwnd_, active);
    }
    QWidget::changeEvent(e);
  }

 private:
  // Widget coordinates become client coordinates by subtracting the caption height.
  POINT client(QPoint p) const { return POINT{p.x(), p.y() - caption_}; }

  HWND hwnd_;
  int caption_ = 0;
  QString title_;
  QRect ok_box_, close_box_;
  bool ok_pressed_ = false;
  bool close_pressed_ = false;
};

struct Control {
  HWND top = nullptr;
  ControlKind kind = ControlKind::none;
  QWidget* widget = nullptr;
};

// schedule() may run on any thread, and mutex guards only dirty and scheduled. tops and controls
// are used only from the Qt-thread paths: sync, shown, render and widget events.
struct State {
  std::mutex mutex;
  std::set<HWND> dirty;
  bool scheduled = false;
  std::map<HWND, TopWidget*> tops;  // owned here
  // Control widgets are children of their top widget, so deleting the top deletes them; drop_top
  // only erases their map entries.
  std::map<HWND, Control> controls;  // owned by their top widget
};

State& state() {
  static auto* s = new State;
  return *s;
}

QWidget* make_control(ControlKind kind, DWORD style, QWidget* parent) {
  QWidget* widget = nullptr;
  switch (kind) {
    case ControlKind::button: widget = new QPushButton(parent); break;
    case ControlKind::check_box: widget = new QCheckBox(parent); break;
    case ControlKind::group_box: widget = new GroupFrame(parent); break;
    case ControlKind::list_box: {
      auto* list = new QListWidget(parent);
      list->setSelectionMode(QAbstractItemView::NoSelection);
      list->setVerticalScrollBarPolicy((style & WS_VSCROLL) ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
      list->setFrameShape((style & WS_BORDER) ? QFrame::Box : QFrame::NoFrame);
      widget = list;
      break;
    }
    default: {
      auto* label = new QLabel(parent);
      label->setWordWrap(true);
      // SS_CENTER takes precedence when both SS_CENTER and SS_RIGHT are set.
      int align = (style & SS_CENTER) ? Qt::AlignHCenter : (style & SS_RIGHT) ? Qt::AlignRight : Qt::AlignLeft;
      label->setAlignment(Qt::Alignment(align) | Qt::AlignTop);
      widget = label;
      break;
    }
  }
  // Controls ignore the mouse and never take focus, so all input reaches the TopWidget, which
  // passes it on by coordinates.
  widget->setAttribute(Qt::WA_TransparentForMouseEvents);
  widget->setFocusPolicy(Qt::NoFocus);
  return widget;
}

void apply_control(Control& c, const Snapshot& s, int caption) {
  QWidget* w = c.widget;
  // Shifted down by the caption height, because the top widget draws its caption above the client
  // area.
  w->setGeometry(s.rect.left, s.rect.top + caption, s.rect.right - s.rect.left, s.rect.bottom - s.rect.top);
  w->setFont(qt_font(s.font));
  w->setEnabled(s.enabled);
  switch (c.kind) {
    case ControlKind::button: {
      auto* b = static_cast<QPushButton*>(w);
      b->setText(button_text(s.text));
      b->setDefault((s.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON);
      b->setDown(s.pressed);
      break;
    }
    case ControlKind::check_box: {
      auto* b = static_cast<QCheckBox*>(w);
      b->setText(button_text(s.text));
      b->setChecked(s.check == BST_CHECKED);
      break;
    }
    case ControlKind::group_box:
      static_cast<GroupFrame*>(w)->setTitle(button_text(s.text));
      break;
    case ControlKind::list_box: {
      auto* list = static_cast<QListWidget*>(w);
      // The list is rebuilt only when the line count or any text differs, so an unchanged list
      // keeps its scroll position.
      bool same = list->count() == static_cast<int>(s.lines.size());
      for (int i = 0; same && i < list->count(); ++i) same = list->item(i)->text() == qt_text(s.lines[i]);
      if (!same) {
        list->clear();
        for (const auto& line : s.lines) list->addItem(qt_text(line));
      }
      // An out-of-range top index is ignored.
      if (s.top_index >= 0 && s.top_index < list->count())
        list->scrollToItem(list->item(s.top_index), QAbstractItemView::PositionAtTop);
      break;
    }
    default:
      static_cast<QLabel*>(w)->setText(qt_text(display_text(s.text)));
      break;
  }
  w->setVisible(s.visible);
}

void drop_top(State& st, HWND top) {
  auto it = st.tops.find(top);
  if (it == st.tops.end()) return;
  // The top's control entries are erased before the top widget is deleted, since deleting it also
  // deletes those child widgets.
  for (auto c = st.controls.begin(); c != st.controls.end();)
    c = c->second.top == top ? st.controls.erase(c) : std::next(c);
  delete it->second;
  st.tops.erase(it);
}

// Gives the keyboard to the window's widget; false when it has none.
bool hand_keyboard(HWND hwnd) {
  auto& st = state();
  auto it = st.tops.find(hwnd);
  // An unknown or hidden widget cannot take activation, so false tells the caller to handle
  // activation itself.
  if (it == st.tops.end() || !it->second->isVisible()) return false;
  it->second->activateWindow();
  return true;
}

// A window shown active (or made active) takes the keyboard.
void show_top(TopWidget* top, const Snapshot& s) {
  top->apply(s);
  top->setVisible(s.visible);
  if (s.visible && s.activate) {
    // raise is skipped on the offscreen platform, but activation still happens.
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) top->raise();  // no stacking there
    top->activateWindow();
  }
}

TopWidget* ensure_top(State& st, HWND top) {
  auto it = st.tops.find(top);
  if (it != st.tops.end()) return it->second;
  Snapshot s = snapshot(top);
  // Only existing, view-managed, top-level windows get a widget; otherwise null is returned.
  if (!s.exists || !s.managed || s.child) return nullptr;
  auto* widget = new TopWidget(top);
  st.tops[top] = widget;
  show_top(widget, s);
  return widget;
}

void sync_one(State& st, HWND hwnd) {
  Snapshot s = snapshot(hwnd);
  // A window that is gone or being destroyed loses its widget, whether it was a top or a control.
  if (!s.exists) {
    drop_top(st, hwnd);
    auto c = st.controls.find(hwnd);
    if (c != st.controls.end()) {
      delete c->second.widget;
      st.controls.erase(c);
    }
    return;
  }
  if (!s.managed) return;
  if (!s.child) {
    // ensure_top returns the existing widget or creates one, and the latest snapshot is applied to
    // it.
    show_top(ensure_top(st, hwnd), s);
    return;
  }
  TopWidget* top = ensure_top(st, s.top);
  if (!top) return;
  auto it = st.controls.find(hwnd);
  // A control whose kind or top-level window changed gets a fresh widget of the right type under
  // the right parent.
  if (it != st.controls.end() && (it->second.kind != s.kind || it->second.top != s.top)) {
    delete it->second.widget;
    st.controls.erase(it);
    it = st.controls.end();
  }
  if (it == st.controls.end()) {
    Control c{s.top, s.kind, make_control(s.kind, s.style, top)};
    it = st.controls.emplace(hwnd, c).first;
  }
  apply_control(it->second, s, top->caption());
}

void schedule(HWND hwnd) {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  // Without a QApplication, nothing is scheduled and the change is not shown.
  if (!app) return;
  auto& st = state();
  std::lock_guard lock(st.mutex);
  st.dirty.insert(hwnd);
  // Many changes before the Qt thread runs collapse into one queued sync, with dirty gathering the
  // handles.
  if (st.scheduled) return;
  st.scheduled = true;
  // Queued to the application object, so sync runs later from the Qt thread's event loop.
  QMetaObject::invokeMethod(app, [] { sync(); }, Qt::QueuedConnection);
}

}  // namespace

void changed(HWND hwnd) { schedule(hwnd); }

void shown(HWND hwnd) {
  // Called from another thread, shown() only schedules like changed(). On the Qt thread it syncs
  // the window at once.
  if (!on_qt_thread() || !qobject_cast<QApplication*>(QCoreApplication::instance())) {
    schedule(hwnd);
    return;
  }
  sync_one(state(), hwnd);
  static const bool on_display = QGuiApplication::platformName() != QLatin1String("offscreen");
  // On a real display, a window that has just been hidden is synchronized with the window system
  // at once.
  if (on_display && !IsWindowVisible(hwnd)) QGuiApplication::sync();
}
void painted(HWND hwnd) { schedule(hwnd); }
void destroyed(HWND hwnd) { schedule(hwnd); }

void sync() {
  if (!on_qt_thread()) return;
  auto& st = state();
  std::set<HWND> dirty;
  {
    std::lock_guard lock(st.mutex);
    // dirty is taken and scheduled cleared under the lock, so changes arriving during this sync
    // schedule another one.
    dirty.swap(st.dirty);
    st.scheduled = false;
  }
  for (HWND hwnd : dirty) sync_one(st, hwnd);
  // Tops are repainted only after every sync, so surfaces painted since the last sync are shown.
  for (HWND hwnd : dirty)
    if (auto it = st.tops.find(hwnd); it != st.tops.end()) it->second->update();
  std::vector<HWND> order;
  {
    std::lock_guard lock(window_lock());
    for (Window* w : top_level_windows()) order.push_back(w->handle);
  }
  static const bool stacking = QGuiApplication::platformName() != QLatin1String("offscreen");
  if (!stacking) return;
  // Raising from the back of top_level_windows to the front leaves the first window in that list
  // on top.
  for (auto it = order.rbegin(); it != order.rend(); ++it)
    if (auto t = st.tops.find(*it); t != st.tops.end() && t->second->isVisible()) t->second->raise();
}

QImage render(HWND hwnd) {
  if (on_qt_thread() && qobject_cast<QApplication*>(QCoreApplication::instance())) {
    sync();
    auto& st = state();
    // On the Qt thread, the widget is grabbed with its caption and controls. Otherwise, or when
    // there is no widget, a copy of the painted surface is returned, or an empty image if there is
    // none.
    if (TopWidget* top = ensure_top(st, hwnd)) return top->grab().toImage();
  }
  std::lock_guard lock(window_lock());
  Window* w = find_window(hwnd);
  return w && w->surface ? w->surface->copy() : QImage();
}

}  // namespace user::view
