// Arguments and the way the agent's command lines quote them, shared by the
// quoting test and its round trip through Windows' own parser.
#pragma once

#include <string>

struct QuoteCase {
  std::wstring arg;
  std::wstring quoted;
};

inline const QuoteCase kQuoteCases[] = {
    {L"-nickname", L"-nickname"},
    {L"", L"\"\""},
    {L"two words", L"\"two words\""},
    {L"tab\there", L"\"tab\there\""},
    {L"say \"hi\"", L"\"say \\\"hi\\\"\""},
    {L"\"", L"\"\\\"\""},
    // Backslashes are literal unless a quote follows them.
    {L"C:\\Games\\Brindlemoor", L"C:\\Games\\Brindlemoor"},
    {L"C:\\Program Files\\", L"\"C:\\Program Files\\\\\""},
    {L"a\\\\b c", L"\"a\\\\b c\""},
    {L"a\\\"b", L"\"a\\\\\\\"b\""},
    {L"end\\", L"end\\"},
    {L"Åsa Þór 漢字", L"\"Åsa Þór 漢字\""},
    {L"-save-root=D:\\My Games\\", L"\"-save-root=D:\\My Games\\\\\""},
};
