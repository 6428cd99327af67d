// The glucose-meter link test application.
#pragma once

#include "afxwin.h"

class CGlimmetApp : public CWinApp {
 public:
  CGlimmetApp() = default;
  BOOL InitInstance() override;

  DECLARE_MESSAGE_MAP()
};

extern CGlimmetApp theApp;
