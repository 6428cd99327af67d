// The Glimmet dialog with the receive state its harnesses set.
#pragma once

#include "GlimmetDlg.h"

class GlimmetFuzzProbe : public CGlimmetDlg {
 public:
  using CGlimmetDlg::m_bAnswered;
  using CGlimmetDlg::m_nInfopiaState;
  using CGlimmetDlg::m_nJnjCommand;
  using CGlimmetDlg::m_nJnjRecordCount;
  using CGlimmetDlg::m_nJnjRecordIndex;
  using CGlimmetDlg::m_nMeterType;
  using CGlimmetDlg::m_pSerial;
  using CGlimmetDlg::reset_infopia_state;
  using CGlimmetDlg::reset_jnj_state;
};
