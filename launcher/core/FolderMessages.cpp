/*
 * Builds the message for a download or result folder that could not be created. The message holds
 * the folder's name, a failure phrase, and the error as its Windows symbolic name where one is
 * listed, else as a decimal number. Code 183 instead gets the folder's own "already exists"
 * sentence, still followed by the code.
 */
#include "core/FolderMessages.h"

namespace zanth {

namespace {

constexpr char kCreationFailed[] = " 생성 실패\n - SHCreateDirectoryEx exception = ";

struct FolderTexts {
    const char* folder;         // the folder as the messages name it
    const char* alreadyExists;  // the sentence for 183
};
constexpr FolderTexts kDownloadFolder = {"Download directory", "Download directory가 이미 존재합니다."};
constexpr FolderTexts kResultFolder = {"패치 결과 저장 디렉토리",
                                       "패치 결과 저장 디렉토리가 이미 존재합니다."};

constexpr unsigned kAlreadyExists = 183;

struct NamedCode {
    unsigned code;
    const char* name;
};
constexpr NamedCode kNamedCodes[] = {
    {161, "ERROR_BAD_PATHNAME"}, {206, "ERROR_FILENAME_EXCED_RANGE"}, {3, "ERROR_PATH_NOT_FOUND"},
    {80, "ERROR_FILE_EXISTS"},   {183, "ERROR_ALREADY_EXISTS"},       {1223, "ERROR_CANCELLED"},
};

// 206 gives "ERROR_FILENAME_EXCED_RANGE"; an unlisted code such as 5 gives "5".
std::string codeText(unsigned code) {
    for (const NamedCode& named : kNamedCodes)
        if (named.code == code) return named.name;
    return std::to_string(code);
}

std::string messageFor(const FolderTexts& texts, unsigned code) {
    // The result folder with code 3 gives "패치 결과 저장 디렉토리 생성 실패\n - SHCreateDirectoryEx exception =
    // ERROR_PATH_NOT_FOUND".
    if (code == kAlreadyExists)
        return std::string(texts.alreadyExists) + "\n - SHCreateDirectoryEx exception = " + codeText(code);
    return std::string(texts.folder) + kCreationFailed + codeText(code);
}

}  // namespace

std::string downloadFolderMessage(unsigned code) { return messageFor(kDownloadFolder, code); }
std::string resultFolderMessage(unsigned code) { return messageFor(kResultFolder, code); }

}  // namespace zanth
