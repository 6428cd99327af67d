// The main window's form: its action, layout, spacers and buttons.
#pragma once

class QAction;
class QGridLayout;
class QPushButton;
class QSpacerItem;
class QWidget;

class VistrelClass
{
public:
    QAction* actionExit;
    QGridLayout* gridLayout;
    QSpacerItem* horizontalSpacer;
    QPushButton* pushButton;
    QPushButton* pushButton_2;
    QSpacerItem* verticalSpacer;

    void setupUi(QWidget* VistrelClass);
    void retranslateUi(QWidget* VistrelClass);
};
