/*
 * Chooses a Korean user message for a reported chain of error codes, most recent first, and
 * appends the codes themselves. errorMessageIndex tries the multi-code sequences in table order,
 * then falls back to rows keyed by the first code alone. composeErrorText writes the message (or
 * nothing), a newline and each code in brackets. It then cuts the result to kMaxErrorTextBytes on
 * a UTF-8 character boundary.
 */
#include "core/ErrorText.h"

#include <string_view>

#include "codes/Codes.h"

namespace zanth {

namespace {

using namespace tavo;

// Both tables below refer to messages by their position here, so reordering or inserting entries
// changes which text each code gets.
constexpr const char* kMessages[] = {
    "서버와의 연결이 종료되었습니다. 이 문제에 대한 해결을 원하시면 1:1 메일 문의로 문의하시기 바랍니다.",
    "서버가 응답하지 않습니다. 이 문제에 대한 도움을 원하시면 1:1 메일 문의로 문의하시기 바랍니다.",
    "업데이트 중에 문제가 발생되었습니다. ZANTH를 재실행하시기 바랍니다.",
    "1개 이상의 파일이 변조되었습니다. ZANTH를 재 설치하시기 바랍니다.",
    "업데이트 서버에 접속 가능한 인원이 초과되었습니다. 잠시 후 다시 시도해주세요.",
    "업데이트 서버에 연결할 수 없습니다.",
    "다운로드 중에 문제가 발생되었습니다. 다시 시도해주세요.",
    "파일 업데이트에 필요한 폴더 생성이 불가능합니다.",
    "서버에 접속 가능한 인원이 초과되었습니다. 잠시 후 다시 접속을 시도해주세요.",
    "업데이트 서버에 연결할 수 없습니다.",
    "서버 상태가 혼잡합니다. 이 문제에 대한 도움을 원하시면 1:1 메일 문의로 문의하시기 바랍니다.",
    "서버와의 연결이 종료되었습니다. 이 문제에 대한 도움을 원하시면 1:1 메일 문의로 문의하시기 바랍니다.",
    "디스크 용량이 부족합니다. 여유 공간을 확보한 후 다시 시도해주세요.",
    "게임 폴더 밖을 가리키는 링크가 있어 업데이트를 중단했습니다. 링크를 제거한 후 다시 시도해주세요.",
    "다운로드 폴더 안에 링크가 있어 패치 파일을 받을 수 없습니다. 링크를 제거한 후 다시 시도해주세요.",
};

constexpr int kRowCodes = 9;

struct SequenceRow {
    // Rows with fewer than nine codes are zero-filled by aggregate initialization, so the first
    // unused slot acts as the terminator.
    int codes[kRowCodes];  // most recent first, 0 ends the row
    int message;
};
constexpr SequenceRow kSequences[] = {
    {{kForeignCode30413, kErrHttpAsyncFailed, kErrRawOsMarker, kWinHttpInvalidServerResponse}, 0},
    {{kForeignCode30413, kErrHttpAsyncFailed, kErrRawOsMarker, kWinHttpConnectionError}, 0},
    {{kForeignCode30413, kErrHttpAsyncFailed, kErrTimeout}, 1},
    {{kForeignCode11005, kErrChecksumVerify, kErrChecksumMismatch}, 2},
    {{kForeignCode11006, kErrChecksumVerify, kErrChecksumMismatch}, 2},
    {{kForeignCode30410, kErrGameClientError, kHttpStatusConflict}, 3},
    {{kErrPatchFileWrite, kErrDiskFull}, 12},  // the received data could not be written: the disk is full
};

struct FirstCodeRow {
    int code;
    int message;
};
constexpr FirstCodeRow kFirstCodes[] = {
    {kErrBootTimeout, 4}, {kErrBootClientError, 5},    {kErrPatchFileOpen, 6},   {kErrPatchDirectory, 7},
    {kErrGameTimeout, 8}, {kErrGameClientError, 9},    {kForeignCode20461, 10},  {kErrGameCisFailure, 11},
    {kErrDiskFull, 12},   {kErrLinkLeavesInstall, 13}, {kErrLinkInDownload, 14},
};

// A row matches when its codes (up to its first 0) equal the reported ones;
// running out of reported codes first also counts as a match.
bool sequenceMatches(const SequenceRow& row, const int* codes, int count) {
    // Row {a,b,c} against reported {a,b}: the loop stops at count 2 and matches. Against
    // {a,b,c,d}, j reaches the 0 at index 3 and matches as well.
    for (int j = 0; j < kRowCodes && j < count; ++j) {
        if (row.codes[j] == 0) return true;
        if (row.codes[j] != codes[j]) return false;
    }
    return true;
}

// Cuts to at most limit bytes without splitting a UTF-8 character.
void cutUtf8(std::string& text, std::size_t limit) {
    if (text.size() <= limit) return;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
}

}  // namespace

int errorMessageIndex(const int* codes, int count) {
    if (count <= 0) return -1;
    // The first matching sequence wins, and sequences take precedence over first-code rows.
    for (const SequenceRow& row : kSequences)
        if (sequenceMatches(row, codes, count)) return row.message;
    for (const FirstCodeRow& row : kFirstCodes)
        if (row.code == codes[0]) return row.message;
    return -1;
}

std::string composeErrorText(const int* codes, int count) {
    if (count <= 0) return {};
    const int message = errorMessageIndex(codes, count);
    // A chain with no known message still yields a newline and the codes: {5,7} gives "\n[5][7]".
    std::string text = message >= 0 ? kMessages[message] : "";
    text += "\n";
    for (int j = 0; j < count; ++j) {
        text += '[';
        text += std::to_string(codes[j]);
        text += ']';
    }
    cutUtf8(text, kMaxErrorTextBytes);
    return text;
}

}  // namespace zanth
