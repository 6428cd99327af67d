// CTandrelApp: runs the Bluetooth module set-up dialog and ends with it.
#pragma once

#include "afxwin.h"

class CTandrelApp : public CWinApp {
 public:
  CTandrelApp();
  ~CTandrelApp() override;
  BOOL InitInstance() override;

  DECLARE_MESSAGE_MAP()
};

extern CTandrelApp theApp;
