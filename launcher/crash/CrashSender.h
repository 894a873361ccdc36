// Starting the crash sender, "DumpRelay.exe" in the program folder, with the
// dump's file name as its only parameter. Signal-safe: a raw fork, then
// execve; a close-on-exec pipe tells whether the exec happened.
#pragma once

namespace zanth {

inline constexpr char kCrashSenderFileName[] = "DumpRelay.exe";

// Starts senderPath in folder (its working directory, where the name
// resolves) with dumpName as argument; the process's environment is passed
// on. True once the sender program runs; it is not waited for.
bool startCrashSender(const char* senderPath, const char* folder, const char* dumpName);

}  // namespace zanth
