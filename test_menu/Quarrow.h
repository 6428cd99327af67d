// CQuarrowApp: the factory test menu program; runs the menu dialog and ends with it.
#pragma once

#include "afxwin.h"

class CQuarrowApp : public CWinApp {
 public:
  CQuarrowApp();
  ~CQuarrowApp() override;

  BOOL InitInstance() override;

  DECLARE_MESSAGE_MAP()
};

extern CQuarrowApp theApp;
