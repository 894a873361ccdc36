// The records of the minidump container as debuggers read them: packed,
// little-endian, 32-bit file offsets (RVAs) and 64-bit memory addresses.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zanth::minidump {

inline constexpr std::uint32_t kSignature = 0x504d444d;  // "MDMP"
inline constexpr std::uint32_t kVersion = 0x0000a793;
inline constexpr std::uint64_t kFlagsNormal = 0;  // no full memory, no handle data

// The directory's streamType values. The writer's slot table lists each of these six once.
enum StreamType : std::uint32_t {
    kThreadListStream = 3,
    kModuleListStream = 4,
    kMemoryListStream = 5,
    kExceptionStream = 6,
    kSystemInfoStream = 7,
    kMiscInfoStream = 15,
};

// Fixed identifiers for the processor architecture and platform fields of SystemInfo.
inline constexpr std::uint16_t kArchitectureAmd64 = 9;
inline constexpr std::uint32_t kPlatformLinux = 0x8201;
// CodeView signature of a record that carries the raw ELF build id.
inline constexpr std::uint32_t kCvSignatureElfBuildId = 0x4270454c;  // "BpEL"
// Set in MiscInfo.flags1 to mark processId as valid. The writer zero-fills the record and sets
// only this flag, so the time fields stay zero.
inline constexpr std::uint32_t kMiscInfoProcessId = 0x00000001;

// contextFlags bits. Each register group's flag also carries the architecture bit, so or-ing
// groups together keeps that bit set.
inline constexpr std::uint32_t kContextAmd64 = 0x00100000;
inline constexpr std::uint32_t kContextControl = kContextAmd64 | 0x1;
inline constexpr std::uint32_t kContextInteger = kContextAmd64 | 0x2;
inline constexpr std::uint32_t kContextSegments = kContextAmd64 | 0x4;
inline constexpr std::uint32_t kContextFloatingPoint = kContextAmd64 | 0x8;

#pragma pack(push, 1)

// Places a blob in the file by its byte count and its offset from the file start. Being 32-bit,
// that offset can only reach the first 4 GiB of the file.
struct Location {
    std::uint32_t dataSize;
    std::uint32_t rva;
};

// A block of captured process memory: the address it was read from, and where its copy sits in the
// file.
struct MemoryDescriptor {
    std::uint64_t startOfMemoryRange;
    Location memory;
};

// Sits at offset 0. streamDirectoryRva points at numberOfStreams consecutive Directory entries.
struct Header {
    std::uint32_t signature;
    std::uint32_t version;
    std::uint32_t numberOfStreams;
    std::uint32_t streamDirectoryRva;
    std::uint32_t checkSum;
    std::uint32_t timeDateStamp;
    std::uint64_t flags;
};

struct Directory {
    std::uint32_t streamType;
    Location location;
};

struct SystemInfo {
    std::uint16_t processorArchitecture;
    std::uint16_t processorLevel;
    std::uint16_t processorRevision;
    std::uint8_t numberOfProcessors;
    std::uint8_t productType;
    std::uint32_t majorVersion;
    std::uint32_t minorVersion;
    std::uint32_t buildNumber;
    std::uint32_t platformId;
    // An RVA to a length-prefixed UTF-16 string stored elsewhere in the file, not inline text.
    std::uint32_t csdVersionRva;
    std::uint16_t suiteMask;
    std::uint16_t reserved2;
    // The x86 form of the processor information.
    std::uint32_t vendorId[3];
    std::uint32_t versionInformation;
    std::uint32_t featureInformation;
    std::uint32_t amdExtendedCpuFeatures;
};

struct MiscInfo {
    std::uint32_t sizeOfInfo;
    std::uint32_t flags1;
    std::uint32_t processId;
    std::uint32_t processCreateTime;
    std::uint32_t processUserTime;
    std::uint32_t processKernelTime;
};

// stack locates the captured stack bytes, and threadContext locates a ContextAmd64 record.
struct Thread {
    std::uint32_t threadId;
    std::uint32_t suspendCount;
    std::uint32_t priorityClass;
    std::uint32_t priority;
    std::uint64_t teb;
    MemoryDescriptor stack;
    Location threadContext;
};

struct FixedFileInfo {
    std::uint32_t fields[13];
};

// moduleNameRva points at a length-prefixed UTF-16 name. cvRecord points at a signature word
// followed by the build-id bytes.
struct Module {
    std::uint64_t baseOfImage;
    std::uint32_t sizeOfImage;
    std::uint32_t checkSum;
    std::uint32_t timeDateStamp;
    std::uint32_t moduleNameRva;
    FixedFileInfo versionInfo;
    Location cvRecord;
    Location miscRecord;
    std::uint64_t reserved0;
    std::uint64_t reserved1;
};

inline constexpr std::size_t kExceptionParameters = 15;

// numberParameters says how many of the 15 exceptionInformation slots are filled. The writer
// zero-fills the record, so it stays 0.
struct ExceptionRecord {
    std::uint32_t exceptionCode;   // the signal number on Linux
    std::uint32_t exceptionFlags;  // the signal's si_code
    std::uint64_t exceptionRecord;
    std::uint64_t exceptionAddress;  // the fault address
    std::uint32_t numberParameters;
    std::uint32_t unusedAlignment;
    std::uint64_t exceptionInformation[kExceptionParameters];
};

// alignment pads the record so that exceptionRecord's 64-bit fields start at offset 8.
struct ExceptionStream {
    std::uint32_t threadId;
    std::uint32_t alignment;
    ExceptionRecord exceptionRecord;
    Location threadContext;
};

// One 128-bit vector register, with the low half first as little-endian readers expect.
struct Uint128 {
    std::uint64_t low;
    std::uint64_t high;
};

// The AMD64 thread context; the floating-point area has the FXSAVE layout.
inline constexpr std::size_t kFxsaveBytes = 512;

// The offsets follow the packed field order. rip ends at byte 256, the FXSAVE area fills 256 to
// 768, the 26 vector registers fill 768 to 1184, and the six trailing words bring the total to
// 1232.
struct ContextAmd64 {
    std::uint64_t p1Home, p2Home, p3Home, p4Home, p5Home, p6Home;
    std::uint32_t contextFlags;
    std::uint32_t mxCsr;
    std::uint16_t segCs, segDs, segEs, segFs, segGs, segSs;
    std::uint32_t eflags;
    std::uint64_t dr0, dr1, dr2, dr3, dr6, dr7;
    std::uint64_t rax, rcx, rdx, rbx, rsp, rbp, rsi, rdi;
    std::uint64_t r8, r9, r10, r11, r12, r13, r14, r15;
    std::uint64_t rip;
    std::uint8_t fltSave[kFxsaveBytes];
    Uint128 vectorRegister[26];
    std::uint64_t vectorControl;
    std::uint64_t debugControl;
    std::uint64_t lastBranchToRip;
    std::uint64_t lastBranchFromRip;
    std::uint64_t lastExceptionToRip;
    std::uint64_t lastExceptionFromRip;
};

#pragma pack(pop)

// A wrong size here is a dump the debugger misreads.
static_assert(sizeof(Location) == 8);
static_assert(sizeof(MemoryDescriptor) == 16);
static_assert(sizeof(Header) == 32);
static_assert(sizeof(Directory) == 12);
static_assert(sizeof(SystemInfo) == 56);
static_assert(sizeof(MiscInfo) == 24);
static_assert(sizeof(Thread) == 48);
// Module adds up to 8 + 4 * 4 + 52 + 8 + 8 + 16 = 108. Without pack(1), the 64-bit fields after
// offset 92 would be padded to a multiple of 8.
static_assert(sizeof(Module) == 108);
static_assert(sizeof(ExceptionRecord) == 152);
// ExceptionStream is 4 + 4 + 152 + 8 = 168 bytes.
static_assert(sizeof(ExceptionStream) == 168);
static_assert(sizeof(ContextAmd64) == 1232);

// A list stream is its 32-bit count followed by the entries, nothing more.
inline constexpr std::size_t kListCountBytes = sizeof(std::uint32_t);

}  // namespace zanth::minidump
