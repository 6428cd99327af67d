/*
 * Reads and writes RIFF WAVE files made of a format chunk and a data chunk, and records or plays
 * one through the waveIn and waveOut calls. ReadWaveFile checks the 12-byte RIFF header, then
 * calls ReadChunk for "fmt " and then "data"; both calls share one count of RIFF body bytes left
 * and skip any other chunk on the way. WriteWaveFile writes the same three headers, adding a pad
 * byte after an odd-sized body. RecordWaveFile sizes a buffer from the format's byte rate, has
 * RecordWaveBuffer fill it through one queued header and an event, and writes what was recorded.
 * PlayWaveFile reads a file and plays it the same way.
 */
#include "WaveFile.h"

#include <new>

namespace {

// Milliseconds added to the expected length before a capture or playback wait gives up.
const DWORD kWaitSlackMs = 1000;

// Packs four characters with the first in the lowest byte, so each code equals the four tag bytes
// as they lie in the file, read as a little-endian word.
DWORD FourCC(char a, char b, char c, char d) {
  return static_cast<DWORD>(static_cast<BYTE>(a)) | static_cast<DWORD>(static_cast<BYTE>(b)) << 8 |
         static_cast<DWORD>(static_cast<BYTE>(c)) << 16 | static_cast<DWORD>(static_cast<BYTE>(d)) << 24;
}

const DWORD kRiff = FourCC('R', 'I', 'F', 'F');
const DWORD kWave = FourCC('W', 'A', 'V', 'E');
const DWORD kFmt = FourCC('f', 'm', 't', ' ');
const DWORD kData = FourCC('d', 'a', 't', 'a');

// Reads a little-endian word byte by byte, whatever the host order.
DWORD Le32(const BYTE* p) {
  return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 | static_cast<DWORD>(p[2]) << 16 |
         static_cast<DWORD>(p[3]) << 24;
}

void PutLe32(BYTE* p, DWORD v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}

// The remaining count stops at 0 rather than wrapping.
void Consume(DWORD* pcbRemaining, ULONGLONG bytes) {
  *pcbRemaining = bytes >= *pcbRemaining ? 0 : *pcbRemaining - static_cast<DWORD>(bytes);
}

// SetFilePointer can return INVALID_SET_FILE_POINTER as the valid low half of a large position, so
// only a changed last error marks failure; clearing the error first makes that test meaningful.
BOOL SkipForward(HANDLE hFile, ULONGLONG bytes) {
  LONG high = static_cast<LONG>(bytes >> 32);
  SetLastError(NO_ERROR);
  DWORD low = SetFilePointer(hFile, static_cast<LONG>(static_cast<DWORD>(bytes)), &high, FILE_CURRENT);
  return !(low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR);
}

// Bytes between the file position and the end of the file.
ULONGLONG BytesLeft(HANDLE hFile) {
  DWORD sizeHigh = 0;
  DWORD sizeLow = GetFileSize(hFile, &sizeHigh);
  LONG posHigh = 0;
  // A move of 0 from the current position reads the position without changing it.
  DWORD posLow = SetFilePointer(hFile, 0, &posHigh, FILE_CURRENT);
  ULONGLONG size = static_cast<ULONGLONG>(sizeHigh) << 32 | sizeLow;
  ULONGLONG pos = static_cast<ULONGLONG>(static_cast<DWORD>(posHigh)) << 32 | posLow;
  return pos >= size ? 0 : size - pos;
}

// Two channels print as S, any other count as M.
WCHAR ChannelLetter(const WAVEFORMATEX* pFormat) { return pFormat->nChannels == 2 ? L'S' : L'M'; }

}  // namespace

BOOL ReadChunk(HANDLE hFile, DWORD fourcc, LPVOID* ppBody, DWORD* pcbBody, DWORD* pcbRemaining) {
  // A remaining count of 0 is refused as well, since the RIFF body has nothing left to scan.
  if (!pcbRemaining || *pcbRemaining == 0 || !ppBody || !pcbBody) {
    NKDbgPrintfW(L"Invalid parameter to ReadChunk()\r\n");
    return 0;
  }
  DWORD header[2];
  for (;;) {
    DWORD read = 0;
    // A short read means the file ended before a full 8-byte header.
    if (!ReadFile(hFile, header, sizeof header, &read, nullptr) || read < sizeof header) {
      NKDbgPrintfW(L"Error reading chunk header\n");
      return 0;
    }
    Consume(pcbRemaining, read);
    // The raw word matches the FourCC constants on a little-endian host.
    const DWORD code = header[0];
    NKDbgPrintfW(L"Chunk: \"%c%c%c%c\" size=0x%08x\r\n", static_cast<WCHAR>(code & 0xFF),
                 static_cast<WCHAR>((code >> 8) & 0xFF), static_cast<WCHAR>((code >> 16) & 0xFF),
                 static_cast<WCHAR>((code >> 24) & 0xFF), header[1]);
    // On a match the file position is at the start of the chunk body.
    if (code == fourcc) break;
    // A chunk of odd size is followed by a pad byte.
    const ULONGLONG skip = static_cast<ULONGLONG>(header[1]) + (header[1] & 1);
    // For a chunk of 27 bytes the skip is 28, which covers its pad byte.
    if (!SkipForward(hFile, skip)) {
      NKDbgPrintfW(L"Error setting file pointer while scanning for chunk\n");
      return 0;
    }
    Consume(pcbRemaining, skip);
    // A chunk that uses up the RIFF body without being the wanted one ends the scan as a failure.
    if (*pcbRemaining == 0) {
      NKDbgPrintfW(L"Unable to read chunk data\r\n");
      return 0;
    }
  }
  const DWORD size = header[1];
  // A chunk that claims more than the file holds is refused before any allocation.
  if (size > BytesLeft(hFile)) {
    NKDbgPrintfW(L"Unable to read chunk data\r\n");
    return 0;
  }
  // A chunk of 0 bytes still gets a one-byte buffer, so the caller always receives a pointer to
  // delete[] along with a size of 0.
  BYTE* body = new (std::nothrow) BYTE[size ? size : 1];
  if (!body) {
    NKDbgPrintfW(L"Unable to allocate chunk buffer\r\n");
    return 0;
  }
  DWORD read = 0;
  if (!ReadFile(hFile, body, size, &read, nullptr) || read < size) {
    delete[] body;
    NKDbgPrintfW(L"Unable to read chunk data\r\n");
    return 0;
  }
  Consume(pcbRemaining, read);
  // The pad byte after an odd body is skipped only while the RIFF body has bytes left; a failed
  // skip leaves the count unchanged.
  if ((size & 1) && *pcbRemaining > 0 && SkipForward(hFile, 1)) Consume(pcbRemaining, 1);
  *ppBody = body;
  *pcbBody = size;
  return 1;
}

// The outputs are written only on success; each failure path closes the file and frees whatever it
// had read.
DWORD ReadWaveFile(LPCTSTR pszFileName, WAVEFORMATEX** ppFormat, DWORD* pcbData, BYTE** ppData) {
  HANDLE hFile = CreateFile(pszFileName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (hFile == INVALID_HANDLE_VALUE) {
    NKDbgPrintfW(L"Error opening %s. Error code = 0x%08x\n", pszFileName, GetLastError());
    return 1;
  }
  BYTE riff[12];
  DWORD read = 0;
  if (!ReadFile(hFile, riff, sizeof riff, &read, nullptr) || read < sizeof riff) {
    NKDbgPrintfW(L"Error reading file header\n");
    CloseHandle(hFile);
    return 1;
  }
  // Bytes 0 to 3 must be "RIFF" and bytes 8 to 11 "WAVE"; bytes 4 to 7 hold the size used next.
  if (Le32(riff) != kRiff || Le32(riff + 8) != kWave) {
    NKDbgPrintfW(L"Invalid wave file header\n");
    CloseHandle(hFile);
    return 1;
  }
  // The RIFF size bounds both chunk scans, which share this count.
  DWORD remaining = Le32(riff + 4);
  LPVOID format = nullptr;
  DWORD formatSize = 0;
  if (!ReadChunk(hFile, kFmt, &format, &formatSize, &remaining)) {
    NKDbgPrintfW(L"Unable to read format chunk\r\n");
    CloseHandle(hFile);
    return 1;
  }
  // 16 bytes hold every WAVEFORMATEX field up to wBitsPerSample, and the traces read those fields.
  if (formatSize < 16) {
    NKDbgPrintfW(L"Format record too small\r\n");
    delete[] static_cast<BYTE*>(format);
    CloseHandle(hFile);
    return 1;
  }
  LPVOID data = nullptr;
  DWORD dataSize = 0;
  // The scan only moves forward, so a data chunk placed before the format chunk was skipped during
  // the format search, and this search then fails.
  if (!ReadChunk(hFile, kData, &data, &dataSize, &remaining)) {
    delete[] static_cast<BYTE*>(format);
    CloseHandle(hFile);
    return 1;
  }
  *ppFormat = static_cast<WAVEFORMATEX*>(format);
  *pcbData = dataSize;
  *ppData = static_cast<BYTE*>(data);
  CloseHandle(hFile);
  return 0;
}

DWORD WriteWaveFile(LPCTSTR pszFileName, const WAVEFORMATEX* pFormat, DWORD cbData, const BYTE* pData) {
  // 18 bytes of WAVEFORMATEX fields plus cbSize extra bytes. The 20 in the RIFF size counts "WAVE"
  // and the two 8-byte chunk headers: an 18-byte PCM format with 1001 data bytes gives 18 + 0 +
  // 1001 + 1 + 20 = 1040.
  const DWORD formatSize = 18 + pFormat->cbSize;
  // A chunk of odd size is followed by a zero pad byte, which the RIFF size counts.
  const DWORD riffSize = formatSize + (formatSize & 1) + cbData + (cbData & 1) + 20;
  // CREATE_ALWAYS replaces any existing file.
  HANDLE hFile = CreateFile(pszFileName, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (hFile == INVALID_HANDLE_VALUE) {
    NKDbgPrintfW(L"Error opening %s. Error code = 0x%08x\n", pszFileName, GetLastError());
    return 1;
  }
  BYTE riff[12], fmtHeader[8], dataHeader[8];
  // The comma operator runs the three stores left to right.
  PutLe32(riff, kRiff), PutLe32(riff + 4, riffSize), PutLe32(riff + 8, kWave);
  PutLe32(fmtHeader, kFmt), PutLe32(fmtHeader + 4, formatSize);
  PutLe32(dataHeader, kData), PutLe32(dataHeader + 4, cbData);
  struct Piece {
    const void* bytes;
    DWORD size;
    const WCHAR* failure;
  };
  const BYTE pad = 0;
  // The pieces are listed in file order: RIFF header, format chunk header, format, its pad, data
  // chunk header, data, its pad.
  const Piece pieces[] = {
      {riff, sizeof riff, L"Error writing file header\r\n"},
      {fmtHeader, sizeof fmtHeader, L"Error writing wave header\r\n"},
      {pFormat, formatSize, L"Error writing wave format\r\n"},
      {&pad, formatSize & 1, L"Error writing wave format\r\n"},
      {dataHeader, sizeof dataHeader, L"Error writing PCM data header\r\n"},
      {pData, cbData, L"Error writing PCM data\r\n"},
      {&pad, cbData & 1, L"Error writing PCM data\r\n"},
  };
  DWORD result = 0;
  for (const Piece& piece : pieces) {
    if (piece.bytes == &pad && piece.size == 0) continue;  // an even chunk has no pad
    DWORD written = 0;
    // The first failed write stops the loop, and the file is closed with whatever was written so
    // far.
    if (!WriteFile(hFile, piece.bytes, piece.size, &written, nullptr)) {
      NKDbgPrintfW(piece.failure);
      result = 1;
      break;
    }
  }
  CloseHandle(hFile);
  return result;
}

MMRESULT RecordWaveBuffer(WAVEHDR* pHeader, UINT uDeviceID, const WAVEFORMATEX* pFormat, DWORD dwDurationMs) {
  // An auto-reset event given to waveInOpen as its CALLBACK_EVENT target.
  HANDLE hEvent = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  if (!hEvent) {
    NKDbgPrintfW(L"Unable to create completion event\r\n");
    return MMSYSERR_NOMEM;
  }
  HWAVEIN hwi = nullptr;
  MMRESULT mr = waveInOpen(&hwi, uDeviceID, pFormat, reinterpret_cast<DWORD_PTR>(hEvent), 0, CALLBACK_EVENT);
  if (mr != MMSYSERR_NOERROR) {
    NKDbgPrintfW(L"waveInOpen failed. mr=%08x\r\n", mr);
    CloseHandle(hEvent);
    return mr;
  }
  // Set only once the buffer is queued and capture has started; only then is there a wait to make
  // and a header to unprepare.
  bool queued = false;
  mr = waveInPrepareHeader(hwi, pHeader, sizeof(WAVEHDR));
  if (mr != MMSYSERR_NOERROR) {
    NKDbgPrintfW(L"waveInPrepareHeader failed. mr=%08x\r\n", mr);
  } else if ((mr = waveInAddBuffer(hwi, pHeader, sizeof(WAVEHDR))) != MMSYSERR_NOERROR) {
    NKDbgPrintfW(L"waveInAddBuffer failed. mr=%08x\r\n", mr);
  } else {
    NKDbgPrintfW(L"Starting capture...\r\n");
    mr = waveInStart(hwi);
    if (mr != MMSYSERR_NOERROR) {
      NKDbgPrintfW(L"waveInStart failed. mr=%08x\r\n", mr);
      // The buffer is queued: take it back, or the device cannot be closed.
      mr = waveInReset(hwi);
      if (mr != MMSYSERR_NOERROR) NKDbgPrintfW(L"warning: waveInReset failed. mr=%08x\r\n", mr);
    } else {
      queued = true;
    }
  }
  if (queued) {
    // On a timeout, the reset hands the buffer back holding whatever was captured so far.
    if (WaitForSingleObject(hEvent, dwDurationMs + kWaitSlackMs) != WAIT_OBJECT_0) {
      NKDbgPrintfW(L"Timeout waiting for capture to complete, writing partialy file.\r\n");
      mr = waveInReset(hwi);
      if (mr != MMSYSERR_NOERROR) NKDbgPrintfW(L"warning: waveInReset failed. mr=%08x\r\n", mr);
    }
    // Unpreparing before the close releases the header, so the caller's buffer can be freed
    // afterwards.
    mr = waveInUnprepareHeader(hwi, pHeader, sizeof(WAVEHDR));
    if (mr != MMSYSERR_NOERROR) NKDbgPrintfW(L"waveInUnprepareHeader failed. mr=%08x\r\n", mr);
  }
  // The device is closed on every path after a successful open, and the event is closed with it.
  mr = waveInClose(hwi);
  if (mr != MMSYSERR_NOERROR) NKDbgPrintfW(L"warning: waveInClose failed. mr=%08x\r\n", mr);
  CloseHandle(hEvent);
  return mr;
}

MMRESULT RecordWaveFile(LPCTSTR pszFileName, UINT uDeviceID, const WAVEFORMATEX* pFormat, DWORD dwDurationMs) {
  // The product is taken in 64 bits: 176400 bytes per second for 30000 ms gives 5292000000, which
  // is past 32 bits. At 16000 bytes per second, 2500 ms gives 40000 bytes.
  const DWORD bytes = static_cast<DWORD>(static_cast<ULONGLONG>(pFormat->nAvgBytesPerSec) * dwDurationMs / 1000);
  // A block alignment of 0 would divide by zero; such a format records no padding.
  const DWORD size = bytes + (pFormat->nBlockAlign ? bytes % pFormat->nBlockAlign : 0);
  NKDbgPrintfW(L"Recording %5d ms to \"%s\": %c%02d %5dHz (%8d bytes)\r\n", dwDurationMs, pszFileName,
               ChannelLetter(pFormat), pFormat->wBitsPerSample, pFormat->nSamplesPerSec, size);
  // A size of 0 still allocates one byte, so the pointer is valid.
  BYTE* buffer = new (std::nothrow) BYTE[size ? size : 1];
  if (!buffer) {
    NKDbgPrintfW(L"Unable to allocate %d bytes for %d ms of audio data\r\n", size, dwDurationMs);
    return MMSYSERR_NOMEM;
  }
  // The header starts zeroed, flags included, before waveInPrepareHeader sees it.
  WAVEHDR header = {};
  header.lpData = reinterpret_cast<LPSTR>(buffer);
  header.dwBufferLength = size;
  MMRESULT mr = RecordWaveBuffer(&header, uDeviceID, pFormat, dwDurationMs);
  if (mr != MMSYSERR_NOERROR) {
    NKDbgPrintfW(L"RecordWaveBuffer failed. mr=%08x\r\n", mr);
  } else {
    NKDbgPrintfW(L"Capture completed. Writing %s\r\n", pszFileName);
    // Only the bytes actually recorded are written, so a capture cut short by the timeout gives a
    // shorter file; WriteWaveFile's 1 on failure is returned as the MMRESULT.
    mr = WriteWaveFile(pszFileName, pFormat, header.dwBytesRecorded, buffer);
    if (mr != MMSYSERR_NOERROR) NKDbgPrintfW(L"WriteWaveFile failed. mr=%08x\r\n", mr);
  }
  delete[] buffer;
  return mr;
}

MMRESULT PlayWaveFile(LPCTSTR pszFileName) {
  HANDLE hEvent = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  if (!hEvent) return MMSYSERR_NOMEM;
  WAVEFORMATEX* pFormat = nullptr;
  DWORD dataSize = 0;
  BYTE* pData = nullptr;
  // ReadWaveFile's 1 on failure is returned as the MMRESULT.
  MMRESULT mr = ReadWaveFile(pszFileName, &pFormat, &dataSize, &pData);
  if (mr != MMSYSERR_NOERROR) {
    NKDbgPrintfW(L"ReadWaveFile failed. mr=%08x\r\n", mr);
    CloseHandle(hEvent);
    return mr;
  }
  // A byte rate of 0 gives a length of 0; the device then refuses the format.
  const DWORD durationMs =
      pFormat->nAvgBytesPerSec
          ? static_cast<DWORD>(static_cast<ULONGLONG>(dataSize) * 1000 / pFormat->nAvgBytesPerSec)
          : 0;
  NKDbgPrintfW(L"\"%s\" %c%02d %5dHz %6d bytes %5d ms\r\n", pszFileName, ChannelLetter(pFormat),
               pFormat->wBitsPerSample, pFormat->nSamplesPerSec, dataSize, durationMs);
  HWAVEOUT hwo = nullptr;
  // WAVE_MAPPER lets the system pick an output device that accepts the format.
  mr = waveOutOpen(&hwo, WAVE_MAPPER, pFormat, reinterpret_cast<DWORD_PTR>(hEvent), 0, CALLBACK_EVENT);
  if (mr != MMSYSERR_NOERROR) {
    NKDbgPrintfW(L"waveOutOpen failed. mr=%08x\r\n", mr);
  } else {
    WAVEHDR header = {};
    header.lpData = reinterpret_cast<LPSTR>(pData);
    header.dwBufferLength = dataSize;
    mr = waveOutPrepareHeader(hwo, &header, sizeof(WAVEHDR));
    if (mr != MMSYSERR_NOERROR) {
      NKDbgPrintfW(L"waveOutPrepareHeader failed. mr=%08x\r\n", mr);
    } else if ((mr = waveOutWrite(hwo, &header, sizeof(WAVEHDR))) != MMSYSERR_NOERROR) {
      NKDbgPrintfW(L"waveOutWrite failed. mr=%08x\r\n", mr);
    } else {
      if (WaitForSingleObject(hEvent, durationMs + kWaitSlackMs) != WAIT_OBJECT_0) {
        NKDbgPrintfW(L"Timeout waiting for playback to complete\r\n");
        // The buffer is still queued: take it back before it is freed below.
        waveOutReset(hwo);
      }
      // The header is unprepared before the close and before the data buffer is freed.
      mr = waveOutUnprepareHeader(hwo, &header, sizeof(WAVEHDR));
      if (mr != MMSYSERR_NOERROR) NKDbgPrintfW(L"waveOutUnprepareHeader failed. mr=%08x\r\n", mr);
    }
    mr = waveOutClose(hwo);
    if (mr != MMSYSERR_NOERROR) NKDbgPrintfW(L"waveOutClose failed. mr=%08x\r\n", mr);
  }
  // Both buffers came from ReadWaveFile as BYTE arrays, so both are freed with delete[] through a
  // BYTE pointer.
  delete[] pData;
  delete[] reinterpret_cast<BYTE*>(pFormat);
  CloseHandle(hEvent);
  return mr;
}
