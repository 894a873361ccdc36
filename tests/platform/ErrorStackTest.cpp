/*
 * Exercises the per-thread error-code stack and its message buffer: pushing and popping, overflow,
 * hand-over between threads, message truncation and the translation of system codes. Each test
 * reads the stack through codes(), which copies it newest first into a vector. The fixture clears
 * both codes and message before every test, because both live on the thread that runs all tests in
 * turn. Threads started inside a test begin with an empty stack and an empty message, and codes
 * move between threads only through copyErrors and restoreErrors.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/ErrorStack.h"

namespace {

using tavo::copyErrors;
using tavo::pushError;

std::vector<int> codes() {
    // The -1 seed makes any appending copy show up as a stray leading value, so every comparison
    // below also checks that the vector is replaced.
    std::vector<int> out{-1};  // must be emptied by copyErrors
    copyErrors(out);
    return out;
}

class ErrorStackTest : public ::testing::Test {
protected:
    // The stack belongs to the thread, which runs every test in turn.
    void SetUp() override {
        tavo::clearErrors();
        // Message tests read back exact text, so the message is emptied along with the codes.
        tavo::setErrorMessage("");
    }
};

TEST_F(ErrorStackTest, EmptyStackReadsAsNoError) {
    pushError(7);
    tavo::clearErrors();  // leaves 7 in the slot; it must not be seen
    EXPECT_FALSE(tavo::hasErrors());
    EXPECT_FALSE(tavo::containsError(7));
    // An empty stack answers 0 from both lastError and popError, so 0 is the no-error value
    // callers can test for.
    EXPECT_EQ(tavo::lastError(), 0);
    EXPECT_EQ(tavo::popError(), 0);
    // A second pop on the empty stack must also give 0 and must leave the stack usable, which the
    // push below checks.
    EXPECT_EQ(tavo::popError(), 0);
    EXPECT_TRUE(codes().empty());
    pushError(8);  // popping an empty stack did not move top below -1
    EXPECT_EQ(codes(), (std::vector<int>{8}));
}

TEST_F(ErrorStackTest, NewestFirstAndPopInReverse) {
    pushError(1);
    pushError(2);
    pushError(3);
    EXPECT_TRUE(tavo::containsError(1));
    EXPECT_FALSE(tavo::containsError(4));
    // Codes come back newest first: pushes of 1, 2, 3 read as 3, 2, 1, and popping takes the
    // newest, leaving 2 as lastError.
    EXPECT_EQ(codes(), (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(tavo::popError(), 3);
    EXPECT_EQ(tavo::lastError(), 2);
    // resetError discards every code and leaves only the given one, so the earlier 2 and 1 are
    // gone.
    tavo::resetError(9);
    EXPECT_EQ(codes(), (std::vector<int>{9}));
}

TEST_F(ErrorStackTest, OverflowDropsOldest) {
    // The stack holds 32 codes: after 33 pushes the oldest, 1, has been dropped and 2 through 33
    // remain.
    for (int code = 1; code <= 33; ++code) pushError(code);
    std::vector<int> expected;
    for (int code = 33; code >= 2; --code) expected.push_back(code);
    EXPECT_EQ(codes(), expected);
    EXPECT_EQ(tavo::lastError(), 33);
    EXPECT_FALSE(tavo::containsError(1));
    pushError(34);  // still full: 2 goes
    EXPECT_EQ(codes().size(), 32u);
    EXPECT_FALSE(tavo::containsError(2));
    // back() is the oldest code because of the newest-first order; after 34 pushes that is 3.
    EXPECT_EQ(codes().back(), 3);
}

TEST_F(ErrorStackTest, HandOverFromWorkerReversesOrder) {
    pushError(55);  // the caller's old codes are replaced
    std::vector<int> handed;
    std::thread worker([&] {
        EXPECT_FALSE(tavo::hasErrors());  // its own, fresh stack
        pushError(100);
        pushError(200);
        // The copy is taken on the worker's own stack, newest first, so handed is {200, 100}.
        copyErrors(handed);
    });
    worker.join();
    EXPECT_EQ(handed, (std::vector<int>{200, 100}));
    EXPECT_EQ(codes(), (std::vector<int>{55}));

    tavo::restoreErrors(handed);
    // restoreErrors makes the vector's last entry the newest, so restoring a newest-first copy
    // reverses the order: 100 is on top.
    EXPECT_EQ(tavo::lastError(), 100);
    EXPECT_EQ(codes(), (std::vector<int>{100, 200}));
}

TEST_F(ErrorStackTest, ThreadsPushingAtOnceSeeOnlyTheirOwn) {
    constexpr int kRounds = 2000;
    std::atomic<int> foreign{0};
    auto pusher = [&](int base) {
        for (int round = 0; round < kRounds; ++round) {
            tavo::resetError(base);
            // Each thread pushes 39 codes from its own range, base to base + 39, more than the 32
            // slots, so every round also overflows; a code outside the range could only come from
            // the other thread's stack.
            for (int i = 1; i < 40; ++i) pushError(base + i);
            for (int code : codes())
                if (code < base || code >= base + 40) foreign.fetch_add(1);
        }
    };
    std::thread a(pusher, 1000);
    std::thread b(pusher, 2000);
    a.join();
    b.join();
    EXPECT_EQ(foreign.load(), 0);
    // The workers' resets and pushes never touch the main thread's stack, which SetUp emptied.
    EXPECT_FALSE(tavo::hasErrors());
}

TEST_F(ErrorStackTest, MessageIsTruncatedAndNeverOverruns) {
    const std::string longText(2000, 'x');
    tavo::setErrorMessage(longText.c_str());
    std::vector<char> big(2048, '#');
    tavo::getErrorMessage(big.data(), big.size());
    // The stored message keeps at most 1023 characters: 2000 characters read into a 2048-byte
    // buffer give 1023.
    EXPECT_EQ(std::string(big.data()), std::string(1023, 'x'));

    tavo::setErrorMessage("hello");
    struct Case {
        std::size_t size;
        const char* expected;
    };
    // A buffer of size s gets at most s - 1 characters plus the terminator: size 1 gives "", 4
    // gives "hel", 5 gives "hell".
    for (const Case& c :
         {Case{1, ""}, Case{4, "hel"}, Case{5, "hell"}, Case{6, "hello"}, Case{64, "hello"}}) {
        char buffer[80];
        std::memset(buffer, '#', sizeof(buffer));
        tavo::getErrorMessage(buffer, c.size);
        EXPECT_STREQ(buffer, c.expected) << "size " << c.size;
        // The byte at buffer[size] is still '#', so nothing was written past the given size.
        EXPECT_EQ(buffer[c.size], '#') << "wrote past size " << c.size;
    }
    char untouched = '#';
    // A size of 0 writes nothing at all, not even a terminator.
    tavo::getErrorMessage(&untouched, 0);
    EXPECT_EQ(untouched, '#');
    tavo::getErrorMessage(nullptr, 10);  // no crash

    // A null message reads back as an empty string and overwrites the buffer's old text.
    tavo::setErrorMessage(nullptr);
    char buffer[8] = "junk";
    tavo::getErrorMessage(buffer, sizeof(buffer));
    EXPECT_STREQ(buffer, "");
}

TEST_F(ErrorStackTest, MessageBelongsToItsThread) {
    tavo::setErrorMessage("caller");
    std::string seen;
    std::thread other([&] {
        char buffer[16];
        tavo::getErrorMessage(buffer, sizeof(buffer));
        seen = buffer;
        tavo::setErrorMessage("worker");
    });
    other.join();
    // A new thread starts with an empty message, and its own setErrorMessage does not change the
    // caller's.
    EXPECT_EQ(seen, "");
    char buffer[16];
    tavo::getErrorMessage(buffer, sizeof(buffer));
    EXPECT_STREQ(buffer, "caller");
}

struct TranslationCase {
    unsigned osCode;
    std::vector<int> expected;  // newest first
};

// resetWin32Error replaces the whole stack, so the 1 pushed before each case must never appear.
// Some OS codes become a single code; the rest are kept raw under 19900, including a value with
// bit 29 set that still fits in an int.
TEST_F(ErrorStackTest, SystemErrorTranslation) {
    const TranslationCase cases[] = {
        {12002, {10019}},
        {12005, {10018}},
        {12007, {10020}},
        {112, {10711}},
        {5, {19900, 5}},
        {2, {19900, 2}},
        {12029, {19900, 12029}},
        // Customer-range numbers keep their bits in the int slot.
        {0x20000004u, {19900, 0x20000004}},
    };
    for (const TranslationCase& c : cases) {
        pushError(1);  // cleared first
        tavo::resetWin32Error(c.osCode);
        EXPECT_EQ(codes(), c.expected) << "os code " << c.osCode;
    }
}

TEST_F(ErrorStackTest, RuntimeErrorTranslation) {
    const struct {
        int errnoValue;
        std::vector<int> expected;
    } cases[] = {
        {28, {10711}},
        {13, {19901, 13}},
        {2, {19901, 2}},
        {112, {19901, 112}},  // the OS disk-full number means nothing here
    };
    for (const auto& c : cases) {
        pushError(1);
        // The runtime translation uses its own marker, 19901, and its own table, so a number is
        // matched by the table it is given to, not by its value.
        tavo::resetCrtError(c.errnoValue);
        EXPECT_EQ(codes(), c.expected) << "errno " << c.errnoValue;
    }
}

}  // namespace
