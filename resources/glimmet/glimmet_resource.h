// Resource ids of Glimmet.
#pragma once

#define IDR_MAINFRAME 128
#define IDD_GLIMMET_DIALOG 102

#define IDC_STATIC_TEXT 1000
#define IDC_BUTTON_EXIT 1001
