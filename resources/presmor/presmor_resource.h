// Resource ids of Presmor.
#pragma once

#define IDR_MAINFRAME 128
#define IDD_PRESMOR_DIALOG 102

#define IDC_STATIC_TEXT 1000
#define IDC_BUTTON_STOP 1001
#define IDC_BUTTON_START 1002
#define IDC_BUTTON_EXIT 1003
