// The launcher's crash reports: on a fatal signal (SIGSEGV, SIGBUS, SIGILL,
// SIGFPE, SIGABRT) a minidump named by the local time of the crash
// ("2016.01.28.09.05.03.dmp") is written into the program's folder, the
// crash sender "DumpRelay.exe" there is started with its file name, and the
// process ends with exit code 0. A dump the sender cannot take is deleted.
#pragma once

namespace zanth {

// Reserves everything the report needs (an alternate signal stack for the
// calling thread, so a stack overflow on it is reported too; the program
// folder; the time zone's offsets; the writer's buffers) and installs the
// handler. Idempotent: a later call, from any thread, changes nothing.
// False when it cannot; no handler is installed then. Other threads crash
// into the handler on their own stacks, so their stack overflows are not
// reported.
bool InstallCrashHandler();

}  // namespace zanth
