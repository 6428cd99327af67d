// WAV files with one format chunk and one data chunk: reading, writing, recording
// a fixed duration into one and playing one on the default output. Progress and
// failures go to the debug output; the callers see a result code only.
#pragma once

#include "mmsystem.h"
#include "windows.h"

// Finds the chunk `fourcc` and reads its body into a new buffer (the caller
// frees it with delete[]). *pcbRemaining counts the RIFF body bytes not yet
// consumed. 1 found and read, 0 failed.
BOOL ReadChunk(HANDLE hFile, DWORD fourcc, LPVOID* ppBody, DWORD* pcbBody, DWORD* pcbRemaining);

// Hands out the format body and the data body (both freed by the caller with
// delete[] of a BYTE pointer). 0 success, 1 failure.
DWORD ReadWaveFile(LPCTSTR pszFileName, WAVEFORMATEX** ppFormat, DWORD* pcbData, BYTE** ppData);

// A chunk of odd size is followed by a zero pad byte. 0 success, 1 failure.
DWORD WriteWaveFile(LPCTSTR pszFileName, const WAVEFORMATEX* pFormat, DWORD cbData, const BYTE* pData);

// Records into the header's buffer for at most duration + 1000 ms.
MMRESULT RecordWaveBuffer(WAVEHDR* pHeader, UINT uDeviceID, const WAVEFORMATEX* pFormat, DWORD dwDurationMs);

MMRESULT RecordWaveFile(LPCTSTR pszFileName, UINT uDeviceID, const WAVEFORMATEX* pFormat, DWORD dwDurationMs);

MMRESULT PlayWaveFile(LPCTSTR pszFileName);
