// CSoundTest: the left-right playback, the recordings and the verdict.
#include "SoundTest.h"

#include "TestFrame.h"
#include "TestResult.h"
#include "WaveFile.h"
#include "mmsystem.h"

namespace {

// This pause follows each channel's sound, so one playback lasts both sounds plus a full second.
const DWORD kPauseMs = 500;
// This extra wait comes only before the earjack playback.
const DWORD kEarjackPauseMs = 100;
// The recording length handed to RecordWaveFile, used for both microphones.
const DWORD kRecordMs = 3000;

// Each microphone records to its own file in the root folder.
const WCHAR kMicFile[] = L"\\MICTest.wav";
const WCHAR kExtMicFile[] = L"\\MICTest2.wav";

// Mono 16-bit PCM at 11025 Hz.
const WAVEFORMATEX g_micFormat = {WAVE_FORMAT_PCM, 1, 11025, 22050, 2, 16, 0};

// The left sound, a pause, the right sound, a pause; nothing plays before or after.
void PlayLeftRight() {
  // A null PlaySound stops any sound still playing, so the left sound starts at once. The SND_SYNC
  // calls and the sleeps block the user-interface thread for the whole sequence.
  PlaySound(NULL, NULL, 0);
  PlaySound(MAKEINTRESOURCE(IDR_WAVE_LEFT), AfxGetResourceHandle(), SND_RESOURCE | SND_SYNC);
  Sleep(kPauseMs);
  PlaySound(MAKEINTRESOURCE(IDR_WAVE_RIGHT), AfxGetResourceHandle(), SND_RESOURCE | SND_SYNC);
  Sleep(kPauseMs);
  PlaySound(NULL, NULL, 0);
}

// Records the file and plays it back; the label follows whatever happened. An
// earlier recording goes first, so that a failed one plays nothing; one that
// cannot be removed is not played as the new one.
void RecordAndPlay(CDialog* pDlg, int nLabel, LPCWSTR pszFile) {
  pDlg->SetDlgItemText(nLabel, L"녹음을 시작합니다.");
  // GetLastError is read only when DeleteFile fails, because of the short-circuit. A missing file
  // counts as cleared, and any other failure leaves cleared false.
  const bool cleared = DeleteFile(pszFile) || GetLastError() == ERROR_FILE_NOT_FOUND;
  // The recording is attempted even when the old file could not be removed; only the playback
  // depends on cleared.
  RecordWaveFile(pszFile, WAVE_MAPPER, &g_micFormat, kRecordMs);
  pDlg->SetDlgItemText(nLabel, L"재생을 시작합니다.");
  if (cleared) PlayWaveFile(pszFile);
  // The last label is set whether or not anything was played.
  pDlg->SetDlgItemText(nLabel, L"재생이 완료되었습니다.");
}

// Called on both OK and Cancel, after the report has been sent.
void DeleteRecordings() {
  DeleteFile(L"\\MICtest.wav");
  DeleteFile(L"\\MICtest2.wav");
}

}  // namespace

IMPLEMENT_DYNAMIC(CSoundTest, CDialog)

CSoundTest::CSoundTest(CWnd* pParent) : CDialog(CSoundTest::IDD, pParent), m_nResult(0) {}

CSoundTest::~CSoundTest() {}

// Background erase and timer: default handling only (the test sets no timer).
BEGIN_MESSAGE_MAP(CSoundTest, CDialog)
  ON_BN_CLICKED(IDC_BTN_SPEAKER_START, &CSoundTest::OnBnClickedSpeakerStart)
  ON_BN_CLICKED(IDC_BTN_SPEAKER_LEFT_ERROR, &CSoundTest::OnBnClickedSpeakerLeftError)
  ON_BN_CLICKED(IDC_BTN_SPEAKER_RIGHT_ERROR, &CSoundTest::OnBnClickedSpeakerRightError)
  ON_BN_CLICKED(IDC_BTN_EARJACK_START, &CSoundTest::OnBnClickedEarjackStart)
  ON_BN_CLICKED(IDC_BTN_EARJACK_LEFT_ERROR, &CSoundTest::OnBnClickedEarjackLeftError)
  ON_BN_CLICKED(IDC_BTN_EARJACK_RIGHT_ERROR, &CSoundTest::OnBnClickedEarjackRightError)
  ON_BN_CLICKED(IDOK, &CSoundTest::OnBnClickedOk)
  ON_BN_CLICKED(IDCANCEL, &CSoundTest::OnBnClickedCancel)
  ON_BN_CLICKED(IDC_BTN_MIC_START, &CSoundTest::OnBnClickedMicStart)
  ON_BN_CLICKED(IDC_BTN_EXT_MIC_START, &CSoundTest::OnBnClickedExtMicStart)
  ON_BN_CLICKED(IDC_BTN_EXT_MIC_OK, &CSoundTest::OnBnClickedExtMicOk)
  ON_BN_CLICKED(IDC_BTN_EXT_MIC_ERROR, &CSoundTest::OnBnClickedExtMicError)
  ON_BN_CLICKED(IDC_BTN_MIC_OK, &CSoundTest::OnBnClickedMicOk)
  ON_BN_CLICKED(IDC_BTN_MIC_ERROR, &CSoundTest::OnBnClickedMicError)
  ON_WM_ERASEBKGND()
  ON_WM_TIMER()
END_MESSAGE_MAP()

LRESULT CSoundTest::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // Only forwards; this dialog handles no message of its own here.
  return CDialog::WindowProc(message, wParam, lParam);
}

BOOL CSoundTest::OnInitDialog() {
  CDialog::OnInitDialog();
  SetupTestDialog(this);
  // Cleared on each initialisation, so a reused object starts with no item passed.
  m_nResult = 0;
  return TRUE;
}

void CSoundTest::OnBnClickedSpeakerStart() {
  // Both channel bits are set before playing, so a repeated start undoes an earlier Error press on
  // either side.
  m_nResult |= SOUND_SPEAKER_LEFT | SOUND_SPEAKER_RIGHT;
  PlayLeftRight();
  SetDlgItemText(IDC_STATIC_SPEAKER, L"재생 완료되었습니다..");
}

// Error presses only clear a bit. Pressed before the start, they are overwritten by it.
void CSoundTest::OnBnClickedSpeakerLeftError() { m_nResult &= ~SOUND_SPEAKER_LEFT; }

void CSoundTest::OnBnClickedSpeakerRightError() { m_nResult &= ~SOUND_SPEAKER_RIGHT; }

void CSoundTest::OnBnClickedEarjackStart() {
  m_nResult |= SOUND_EARJACK_LEFT | SOUND_EARJACK_RIGHT;
  // The earjack start differs from the speaker start only in this short pause before the sequence.
  Sleep(kEarjackPauseMs);
  PlayLeftRight();
  SetDlgItemText(IDC_STATIC_EARJACK, L"재생 완료되었습니다..");
}

void CSoundTest::OnBnClickedEarjackLeftError() { m_nResult &= ~SOUND_EARJACK_LEFT; }

void CSoundTest::OnBnClickedEarjackRightError() { m_nResult &= ~SOUND_EARJACK_RIGHT; }

// The microphone starts set no bit; only the OK and Error buttons judge the microphones.
void CSoundTest::OnBnClickedMicStart() { RecordAndPlay(this, IDC_STATIC_MIC, kMicFile); }

void CSoundTest::OnBnClickedExtMicStart() { RecordAndPlay(this, IDC_STATIC_EXT_MIC, kExtMicFile); }

void CSoundTest::OnBnClickedMicOk() { m_nResult |= SOUND_MIC; }

void CSoundTest::OnBnClickedMicError() { m_nResult &= ~SOUND_MIC; }

void CSoundTest::OnBnClickedExtMicOk() { m_nResult |= SOUND_EXT_MIC; }

void CSoundTest::OnBnClickedExtMicError() { m_nResult &= ~SOUND_EXT_MIC; }

void CSoundTest::OnBnClickedOk() {
  // Example: all six items passed give 0x3F and the report 0x63F. Without the external microphone
  // the report is 0x41F, and the main dialog lists that one line.
  m_nResult = CompleteTestResult(TEST_SOUND, m_nResult);
  SendTestResult(this, TEST_SOUND, m_nResult);
  // The recordings are deleted only after the main dialog has handled the report.
  DeleteRecordings();
  OnOK();
}

void CSoundTest::OnBnClickedCancel() {
  m_nResult = 0;
  // The report is 0, which the main dialog lists as a cancel.
  SendTestResult(this, TEST_SOUND, m_nResult);
  DeleteRecordings();
  OnCancel();
}
