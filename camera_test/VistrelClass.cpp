/*
 * Builds the main window's form on the widget passed in and connects its controls to that widget's
 * close, onPlay and onStop slots, which the widget must have for the connections to be made.
 * retranslateUi sets every visible text.
 */
#include "VistrelClass.h"

#include <QAction>
#include <QCoreApplication>
#include <QFont>
#include <QGridLayout>
#include <QMetaObject>
#include <QPushButton>
#include <QSpacerItem>
#include <QWidget>

void VistrelClass::setupUi(QWidget* VistrelClass)
{
    if (VistrelClass->objectName().isEmpty())
        VistrelClass->setObjectName(QString::fromUtf8("VistrelClass"));
    VistrelClass->resize(1024, 520);
    actionExit = new QAction(VistrelClass);
    actionExit->setObjectName(QString::fromUtf8("actionExit"));
    gridLayout = new QGridLayout(VistrelClass);
    gridLayout->setSpacing(6);
    gridLayout->setContentsMargins(11, 11, 11, 11);
    gridLayout->setObjectName(QString::fromUtf8("gridLayout"));
    // The expanding spacer in column 0 pushes both buttons to the right edge, and the one in row 2
    // keeps them at the top.
    horizontalSpacer = new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);

    gridLayout->addItem(horizontalSpacer, 0, 0, 1, 1);

    pushButton = new QPushButton(VistrelClass);
    pushButton->setObjectName(QString::fromUtf8("pushButton"));
    pushButton->setMinimumSize(QSize(300, 100));
    // One 30-point font is set on both buttons; each receives its own copy.
    QFont font;
    font.setPointSize(30);
    pushButton->setFont(font);

    gridLayout->addWidget(pushButton, 0, 1, 1, 1);

    pushButton_2 = new QPushButton(VistrelClass);
    pushButton_2->setObjectName(QString::fromUtf8("pushButton_2"));
    pushButton_2->setMinimumSize(QSize(300, 100));
    pushButton_2->setFont(font);

    gridLayout->addWidget(pushButton_2, 1, 1, 1, 1);

    verticalSpacer = new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding);

    gridLayout->addItem(verticalSpacer, 2, 1, 1, 1);

    // Texts are set before the connections. connectSlotsByName afterwards also links any slot
    // named on_<object name>_<signal>, finding children by the object names set above.
    retranslateUi(VistrelClass);
    QObject::connect(actionExit, SIGNAL(triggered()), VistrelClass, SLOT(close()));
    QObject::connect(pushButton, SIGNAL(clicked()), VistrelClass, SLOT(onPlay()));
    QObject::connect(pushButton_2, SIGNAL(clicked()), VistrelClass, SLOT(onStop()));

    QMetaObject::connectSlotsByName(VistrelClass);
}

void VistrelClass::retranslateUi(QWidget* VistrelClass)
{
    VistrelClass->setWindowTitle(QCoreApplication::translate("VistrelClass", "Vistrel", nullptr));
    actionExit->setText(QCoreApplication::translate("VistrelClass", "E&xit", nullptr));
    pushButton->setText(QCoreApplication::translate("VistrelClass", "Start", nullptr));
    pushButton_2->setText(QCoreApplication::translate("VistrelClass", "Stop", nullptr));
}
