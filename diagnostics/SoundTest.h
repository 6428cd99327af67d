// CSoundTest: the speaker, earjack and microphone test. A start button plays a
// sound on the left channel, then one on the right, and marks both channels of its
// output as passed; the operator clears a silent channel with its Error button. A
// microphone start records three seconds and plays them back; its "O K" and
// "Error" buttons set the verdict.
#pragma once

#include "afxwin.h"

#include "TestResult.h"  // the item bits SOUND_*
#include "omnicheck_resource.h"

class CSoundTest : public CDialog {
  DECLARE_DYNAMIC(CSoundTest)

 public:
  explicit CSoundTest(CWnd* pParent = NULL);
  ~CSoundTest() override;

  enum { IDD = IDD_SOUND_TEST };

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  BOOL OnInitDialog() override;

  afx_msg void OnBnClickedSpeakerStart();
  afx_msg void OnBnClickedSpeakerLeftError();
  afx_msg void OnBnClickedSpeakerRightError();
  afx_msg void OnBnClickedEarjackStart();
  afx_msg void OnBnClickedEarjackLeftError();
  afx_msg void OnBnClickedEarjackRightError();
  afx_msg void OnBnClickedOk();
  afx_msg void OnBnClickedCancel();
  afx_msg void OnBnClickedMicStart();
  afx_msg void OnBnClickedExtMicStart();
  afx_msg void OnBnClickedExtMicOk();
  afx_msg void OnBnClickedExtMicError();
  afx_msg void OnBnClickedMicOk();
  afx_msg void OnBnClickedMicError();
  DECLARE_MESSAGE_MAP()

  DWORD m_nResult;
};
