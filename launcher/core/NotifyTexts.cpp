/*
 * Turns the records an update run posts into the page's display texts. Byte counts become MiB with
 * two decimals, install progress becomes a whole percentage capped at 100, and the rest time,
 * patch count and versions are joined into fixed phrases.
 */
#include "core/NotifyTexts.h"

#include <cstdio>
#include <cstring>

namespace zanth {

namespace {

constexpr double kMebibyte = 1.0 / (1024.0 * 1024.0);
constexpr int kFullPercent = 100;

}  // namespace

std::string downloadRemainingText(const DownloadInfo& info) {
    // Example: doneSize 1048576, totalSize 3145728 and averageSpeed 524288 give 2.00MB left at
    // 0.50MB per second.
    const double done = static_cast<double>(info.doneSize) * kMebibyte;
    const double total = static_cast<double>(info.totalSize) * kMebibyte;
    const double average = static_cast<double>(info.averageSpeed) * kMebibyte;
    char text[128] = {};
    std::snprintf(text, sizeof text, "남은 다운로드 용량 : %.2fMB (%.2fMB/초)", total - done, average);
    return text;
}

int installPercent(const StatusInfo& info) {
    // A zero total would divide by zero, so it reads as complete.
    if (info.totalSize == 0) return kFullPercent;
    // The MiB factors cancel, so only the ratio matters: completeSize 50 of totalSize 200 gives
    // 25.
    const double percent = static_cast<double>(info.completeSize) * kMebibyte /
                           (static_cast<double>(info.totalSize) * kMebibyte) * kFullPercent;
    // A worker that reports more than its total must not push the bar past its end.
    return percent >= kFullPercent ? kFullPercent : static_cast<int>(percent);
}

std::string installingText(int percent) { return "패치 설치 중 ... " + std::to_string(percent) + "%"; }

std::string restTimeText(const RestTimeInfo& info) {
    // patchCount may fill its array without a terminator, so strnlen stops at the array's end.
    const std::string count(info.patchCount, strnlen(info.patchCount, sizeof info.patchCount));
    return "소요 시간 : 약 " + std::to_string(info.minutes) + "분 | 패치 수량 : " + count;
}

std::string currentVersionText(const std::string& version) { return "현재 버전: " + version; }
std::string patchVersionText(const std::string& version) { return "패치 버전: " + version; }

}  // namespace zanth
