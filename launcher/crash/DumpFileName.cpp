/*
 * Formats a CivilTime as the dump's file name into the caller's buffer without allocating.
 * NameBuffer appends characters and records running out of room; formatDumpFileName checks each
 * field against its range in kFields, writes them separated by dots, then the extension, and
 * finish() turns an overflow into an empty string.
 */
#include "crash/DumpFileName.h"

namespace zanth {

namespace {

// Appends text to a fixed buffer, remembering when it ran out of room.
class NameBuffer {
public:
    NameBuffer(char* out, std::size_t capacity) : out_(out), capacity_(capacity) {}

    void put(char c) {
        // One byte is always kept for the terminator; once full, later characters are dropped.
        if (length_ + 1 >= capacity_) {
            full_ = true;
            return;
        }
        out_[length_++] = c;
    }
    void putNumber(unsigned value, int minDigits) {
        // Digits come out lowest first and are put back reversed; 5 with minDigits 2 collects
        // "5","0" and appends "05".
        char digits[12];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (n < minDigits) digits[n++] = '0';
        while (n > 0) put(digits[--n]);
    }
    void putText(const char* text) {
        while (*text != '\0') put(*text++);
    }
    std::size_t finish() {
        // With no capacity not even the terminator fits, so out is left untouched.
        if (capacity_ == 0) return 0;
        // Overflowed text is discarded whole rather than cut short.
        if (full_) length_ = 0;
        out_[length_] = '\0';
        return length_;
    }

private:
    char* out_;
    std::size_t capacity_;
    std::size_t length_ = 0;
    bool full_ = false;
};

struct Field {
    int CivilTime::*member;
    int min;
    int max;
};

// Year, month, day, hour, minute, second: the year unpadded, the rest in two digits.
constexpr Field kFields[] = {
    {&CivilTime::year, 0, 2147483647}, {&CivilTime::month, 1, 12},  {&CivilTime::day, 1, 31},
    {&CivilTime::hour, 0, 23},         {&CivilTime::minute, 0, 59}, {&CivilTime::second, 0, 59},
};
// Years are not padded: year 7 gives "7", month 1 gives "01".
constexpr int kYearDigits = 1;
constexpr int kFieldDigits = 2;

}  // namespace

std::size_t formatDumpFileName(const CivilTime& time, char* out, std::size_t capacity) {
    NameBuffer name(out, capacity);
    bool first = true;
    for (const Field& field : kFields) {
        const int value = time.*field.member;
        // A fresh buffer's finish leaves out empty and returns 0, dropping what name had already
        // written.
        if (value < field.min || value > field.max) return NameBuffer(out, capacity).finish();
        if (!first) name.put('.');
        name.putNumber(static_cast<unsigned>(value), first ? kYearDigits : kFieldDigits);
        first = false;
    }
    name.putText(kDumpFileExtension);
    return name.finish();
}

}  // namespace zanth
