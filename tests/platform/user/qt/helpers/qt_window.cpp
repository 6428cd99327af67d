// A Qt dialog for the automation tests: a counting button (the default one), a
// quit button, a label, a hidden label, a disabled and a hidden button, and a red
// plane marked as not a control, with a label in it.
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include "user/automation.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QDialog window;
  window.setObjectName("helperWindow");
  window.setWindowTitle(QString::fromUtf8("Qt helper 창"));
  window.resize(400, 300);

  auto* count = new QPushButton("Count 0", &window);
  count->setObjectName("countButton");
  count->setGeometry(10, 60, 100, 40);
  QFont font;
  font.setPointSize(14);
  count->setFont(font);
  count->setDefault(true);
  int clicks = 0;
  QObject::connect(count, &QPushButton::clicked, [&] { count->setText(QString("Count %1").arg(++clicks)); });

  auto* quit = new QPushButton("Quit", &window);
  quit->setObjectName("quitButton");
  quit->setGeometry(10, 10, 100, 40);
  QObject::connect(quit, &QPushButton::clicked, &app, &QApplication::quit);

  auto* status = new QLabel(QString::fromUtf8("준비\tnow"), &window);
  status->setObjectName("statusLabel");
  status->setGeometry(10, 110, 200, 30);

  auto* hidden = new QLabel("Hidden", &window);
  hidden->setObjectName("hiddenLabel");
  hidden->setGeometry(10, 150, 200, 30);
  hidden->hide();

  // Buttons that take no click: each would say so in the status label.
  auto* off = new QPushButton("Off", &window);
  off->setObjectName("offButton");
  off->setGeometry(120, 10, 100, 40);
  off->setEnabled(false);
  QObject::connect(off, &QPushButton::clicked, [status] { status->setText("off clicked"); });
  auto* unseen = new QPushButton("Unseen", &window);
  unseen->setObjectName("hiddenButton");
  unseen->setGeometry(120, 60, 100, 40);
  unseen->hide();
  QObject::connect(unseen, &QPushButton::clicked, [status] { status->setText("hidden clicked"); });

  auto* plane = new QWidget(&window);
  plane->setObjectName("markedPlane");
  user::automation::mark_not_a_control(plane);
  plane->setGeometry(200, 200, 50, 50);
  plane->setAutoFillBackground(true);
  QPalette red = plane->palette();
  red.setColor(QPalette::Window, Qt::red);
  plane->setPalette(red);
  auto* inside = new QLabel("in the plane", plane);
  inside->setObjectName("planeLabel");

  window.setModal(false);
  window.showMaximized();
  count->setFocus();
  return app.exec();
}
