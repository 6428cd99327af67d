// Resource ids of the Bluetooth module set-up test.
#pragma once

#define IDR_MAINFRAME 128
#define IDD_TANDREL_DIALOG 102

#define IDC_BT_RESET 1000
#define IDC_MUX1 1001
#define IDC_SET_HDP 1002
#define IDC_SSP 1003
#define IDC_AUTH 1004
#define IDC_EXIT 1005
#define IDC_STATUS_RESET 1006
#define IDC_STATUS_MUX 1007
#define IDC_STATUS_HDP 1008
#define IDC_STATUS_SSP 1009
#define IDC_STATUS_AUTH 1010
#define IDC_STATUS_NAME 1011
#define IDC_SET_NAME 1012
#define IDC_SET 1013
#define IDC_SET_CONFIG 1014
#define IDC_STATUS_CONFIG 1015
#define IDC_QUERY_CONFIG 1016  // a command only: no control carries it
