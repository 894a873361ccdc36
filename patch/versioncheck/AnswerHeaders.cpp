/*
 * Sorts a version-check answer by its status class. A 2xx status fills AnswerFields from the
 * module, unique-id and Content-Type headers, and the body may follow. Any other status pushes the
 * status itself, then a code chosen from the status and the rules, onto the error stack. Only the
 * boundary is cleared here; the other fields change only when their header is present, so the
 * caller resets them between exchanges.
 */
#include "AnswerHeaders.h"

#include "ModuleKind.h"
#include "codes/Codes.h"
#include "platform/DecimalText.h"
#include "platform/ErrorStack.h"
#include "platform/SharedNames.h"

namespace tavo {

namespace {

constexpr const char* kBoundaryMarker = "multipart/mixed; boundary=";
constexpr const char* kCisExceptionName = "CIS Exception";
constexpr int kStatusBadRequest = 400;

// Integer division gives the hundreds digit: 204 / 100 = 2, 503 / 100 = 5.
int statusClass(int code) { return code / 100; }

void readSuccessFields(const AnswerRules& rules, const HttpHeaders& headers, AnswerFields& fields) {
    std::string value;
    if (headers.find("X-Patch-Module", value)) fields.moduleKind = moduleKindFromName(value);
    if (rules.readsUniqueId && headers.find(kUniqueIdHeader, value)) fields.uniqueId = value;
    if (headers.find("Content-Type", value)) {
        const std::size_t at = value.find(kBoundaryMarker);
        // The boundary is everything after the marker up to the end of the value:
        // "multipart/mixed; boundary=xyz" gives "xyz".
        if (at != std::string::npos) fields.boundary = value.substr(at + std::string(kBoundaryMarker).size());
    }
}

void pushServerErrorCodes(const AnswerRules& rules, const HttpHeaders& headers) {
    std::string value;
    // The server's own code is pushed after the status, so it lies above the status on the stack.
    if (headers.find("X-Patch-Error-Code", value)) pushError(leadingDecimalInt(value));
    if (rules.knowsCisException && headers.find("X-Patch-Error-Name", value) && value == kCisExceptionName)
        pushError(kErrCisException);
}

}  // namespace

bool readAnswerHeaders(const AnswerRules& rules, const HttpResponseStatus& status, const HttpHeaders& headers,
                       AnswerFields& fields) {
    fields.boundary.clear();
    const int code = status.statusCode();
    if (statusClass(code) == 2) {
        readSuccessFields(rules, headers, fields);
        return true;
    }
    pushError(code);
    // 400 is tested before the 4xx class so that it gets its own code instead of
    // rules.clientErrorCode; a 1xx or 3xx status pushes only the status.
    if (code == kStatusBadRequest)
        pushError(kErrAnswerBadRequest);
    else if (statusClass(code) == 4)
        pushError(rules.clientErrorCode);
    else if (statusClass(code) == 5)
        pushServerErrorCodes(rules, headers);
    return false;
}

}  // namespace tavo
