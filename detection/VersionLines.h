// The texts of the six version lines and how a text goes into a line.
#pragma once

#include "zplatform.h"

// Placeholder of every line that nothing better fills.
constexpr const wchar_t* kUnknownText = L"알수없음";
constexpr const wchar_t* kNoPackageText = L"업그레이드 할 파일이 없습니다. ";
constexpr const wchar_t* kOthersText = L"others";
constexpr const wchar_t* kUnsupportedText = L"ZORV 업그레이드가 지원되지 않는 단말기 입니다.";

// Copies text into a version line, cut to what the line holds (259 UTF-16 units and the NUL).
void SetLine(WCHAR* line, const wchar_t* text);
