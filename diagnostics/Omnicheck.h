// COmnicheckApp: the hardware diagnostic suite; runs the main dialog and ends with it.
#pragma once

#include "afxwin.h"

class COmnicheckApp : public CWinApp {
 public:
  COmnicheckApp();
  ~COmnicheckApp() override;

  BOOL InitInstance() override;

  DECLARE_MESSAGE_MAP()
};

extern COmnicheckApp theApp;
