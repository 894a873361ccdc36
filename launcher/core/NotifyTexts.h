// The page texts an update run's messages turn into: download and install
// progress, remaining time, versions.
#pragma once

#include <string>

#include "core/PatchNotify.h"

namespace zanth {

inline constexpr char kDownloadPreparingText[] = "다운로드 준비 중 ...";
inline constexpr char kDownloadCompleteText[] = "다운로드 완료 ... ";
inline constexpr char kDownloadTimeClearedText[] = " ";
inline constexpr char kInstallCompleteText[] = "설치 완료 ... 100%";

// "남은 다운로드 용량 : %.2fMB (%.2fMB/초)": what is left and the average speed, in MiB.
std::string downloadRemainingText(const DownloadInfo& info);
// The whole percentage of an installation; 100 when there is nothing to install.
int installPercent(const StatusInfo& info);
// "패치 설치 중 ... %d%%"
std::string installingText(int percent);
// "소요 시간 : 약 %d분 | 패치 수량 : %s"
std::string restTimeText(const RestTimeInfo& info);
// "현재 버전: %s"
std::string currentVersionText(const std::string& version);
// "패치 버전: %s"
std::string patchVersionText(const std::string& version);

}  // namespace zanth
