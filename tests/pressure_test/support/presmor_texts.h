// The dialog's status texts that the tests look for.
#pragma once

#include <string>

namespace presmor_testing {

inline const std::wstring kConnecting =
    L"혈압계와 연결중입니다..\n메시지가 바뀔때까지 잠시 기다리세요..\n"
    L"혈압계와 연결되면 시작 버튼을 눌러 테스트를 시작해 주세요..";
inline const std::wstring kNotFound = L"혈압계 연결이 되어있지 않습니다.\n실패";
inline const std::wstring kExhaust = L"배기버튼이 눌렸습니다.";
inline const std::wstring kPressStart = L"시작 버튼을 눌러 테스트를 시작하세요.";
inline const std::wstring kAndConnected = L"AND혈압계와 연결 되었습니다.\n시작버튼을 눌러 측정을 시작하세요.";
inline const std::wstring kJenexConnected = L"제넥셀 혈압계와 연결되었습니다.";

}  // namespace presmor_testing
