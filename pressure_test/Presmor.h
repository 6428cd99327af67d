// CPresmorApp: runs the blood-pressure-meter link test dialog and ends with it.
#pragma once

#include "afxwin.h"

class CPresmorApp : public CWinApp {
 public:
  CPresmorApp();
  BOOL InitInstance() override;

  DECLARE_MESSAGE_MAP()
};

extern CPresmorApp theApp;
