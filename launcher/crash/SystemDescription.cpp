/*
 * Fills a SystemDescription for the crash dump. describeSystem clears it, then describeProcessor
 * reads the processor fields from CPUID on x86-64. After that, sysconf gives the online processor
 * count and uname gives the kernel version numbers and the text. The text is the uname fields
 * joined by single spaces and converted to UTF-16 by appendText, which writes as much as fits in
 * the fixed buffer and keeps textUnits as the running end. If uname fails, the version numbers
 * stay zero and the text stays empty.
 */
#include "crash/SystemDescription.h"

#include <cstring>

#include <sys/utsname.h>
#include <unistd.h>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

#include "crash/Utf16Text.h"

namespace zanth {

namespace {

constexpr unsigned kMaxReportedProcessors = 255;  // a one-byte field

// "6.1.0-18-amd64" gives 6, 1 and 0.
void parseRelease(const char* release, std::uint32_t* numbers, std::size_t count) {
    // Reads at most count dotted numbers and stops at the first non-dot after a number, so slots
    // past that stay as the caller set them: "5.15-rc2" fills only 5 and 15.
    const char* p = release;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t value = 0;
        while (*p >= '0' && *p <= '9') value = value * 10 + static_cast<std::uint32_t>(*p++ - '0');
        numbers[i] = value;
        if (*p != '.') break;
        ++p;
    }
}

void describeProcessor(minidump::SystemInfo& info) {
    info.processorArchitecture = minidump::kArchitectureAmd64;
#if defined(__x86_64__)
    constexpr unsigned kVendorLeaf = 0;
    constexpr unsigned kFeatureLeaf = 1;
    constexpr unsigned kExtendedFeatureLeaf = 0x80000001;
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // Each leaf's fields are written only when __get_cpuid reports the leaf as supported;
    // otherwise they keep the zeros from the cleared description.
    if (__get_cpuid(kVendorLeaf, &eax, &ebx, &ecx, &edx) != 0) {
        // The vendor text is spread over ebx, edx, ecx in that order.
        info.vendorId[0] = ebx;
        info.vendorId[1] = edx;
        info.vendorId[2] = ecx;
    }
    if (__get_cpuid(kFeatureLeaf, &eax, &ebx, &ecx, &edx) != 0) {
        info.versionInformation = eax;
        info.featureInformation = edx;
        // Base family plus extended family, and extended model above base model. For example, eax
        // 0x00A20F10 gives family 15 + 10 = 25, model 0x21, stepping 0, so the revision is 0x2100.
        const unsigned family = (eax >> 8 & 0xF) + (eax >> 20 & 0xFF);
        const unsigned model = (eax >> 4 & 0xF) | (eax >> 12 & 0xF0);
        info.processorLevel = static_cast<std::uint16_t>(family);
        info.processorRevision = static_cast<std::uint16_t>(model << 8 | (eax & 0xF));
    }
    if (__get_cpuid(kExtendedFeatureLeaf, &eax, &ebx, &ecx, &edx) != 0) info.amdExtendedCpuFeatures = ecx;
#endif
}

// Appends text to the description, as much as fits.
void appendText(SystemDescription& out, const char* text) {
    // Once the buffer is full, room is zero and nothing more is written, so later fields are
    // dropped, never cut inside a character.
    const std::size_t room = SystemDescription::kTextUnits - out.textUnits;
    out.textUnits += utf8ToUtf16(text, std::strlen(text), out.text + out.textUnits, room);
}

}  // namespace

void describeSystem(SystemDescription& out) {
    // Resets every field, so a second call keeps nothing from the first.
    out = SystemDescription{};
    minidump::SystemInfo& info = out.info;
    describeProcessor(info);
    // sysconf gives -1 on failure. Zero or less is reported as 1, and more than 255 is clamped, so
    // 300 online processors become 255.
    const long processors = sysconf(_SC_NPROCESSORS_ONLN);
    info.numberOfProcessors = static_cast<std::uint8_t>(
        processors <= 0
            ? 1
            : (processors > static_cast<long>(kMaxReportedProcessors) ? kMaxReportedProcessors : processors));
    info.platformId = minidump::kPlatformLinux;

    utsname names{};
    if (uname(&names) != 0) return;
    std::uint32_t version[3] = {};
    parseRelease(names.release, version, 3);
    info.majorVersion = version[0];
    info.minorVersion = version[1];
    info.buildNumber = version[2];
    // The same fields as "uname -srvm".
    const char* const fields[] = {names.sysname, names.release, names.version, names.machine};
    for (const char* field : fields) {
        // A space goes before each field only when some text is already written, so there is no
        // leading space.
        if (out.textUnits > 0) appendText(out, " ");
        appendText(out, field);
    }
}

}  // namespace zanth
