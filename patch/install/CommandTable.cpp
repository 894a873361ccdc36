/*
 * Looks up a command letter in a fixed table and unpacks a command header into a CommandRecord.
 * Every header starts with a big-endian 32-bit inner size, then the command letter, the operation
 * letter and a reserved byte. decodeCommandHeader reads these common fields first, then uses the
 * letter to decode that command's fields, all big-endian and starting at byte 8. Each decoder sets
 * only its own fields, so fields that belong to other commands keep their earlier values in the
 * record.
 */
#include "CommandTable.h"

#include "ByteOrder.h"
#include "codes/Codes.h"

namespace tavo {

namespace {

constexpr CommandInfo kCommands[] = {
    {'A', 28, kErrCommandA}, {'D', 28, kErrCommandD}, {'E', 28, kErrCommandE},  {'F', 32, kErrCommandF},
    {'H', 16, kErrCommandH}, {'I', 32, kErrCommandI}, {'T', 128, kErrCommandT}, {'X', 16, kErrCommandX},
};

void decodeBlockCommand(const uint8_t* h, CommandRecord& out) {
    out.mainId = loadBe16(h + 8);
    out.subId = loadBe16(h + 10);
    out.fileId = loadBe32(h + 12);
    out.blockOffset = loadBe32(h + 16);
    out.blockCount = loadBe32(h + 20);
    out.deleteBlockCount = loadBe32(h + 24);
}

void decodeHeaderWrite(const uint8_t* h, CommandRecord& out) {
    out.mainId = loadBe16(h + 8);
    out.subId = loadBe16(h + 10);
    out.fileId = loadBe32(h + 12);
}

void decodeFileOperation(const uint8_t* h, CommandRecord& out) {
    out.fileOffset = loadBe64(h + 8);
    out.fileSize = loadBe64(h + 16);
    out.pathLength = loadBe32(h + 24);
    out.expansionId = loadBe16(h + 28);
}

void decodeTargetInfo(const uint8_t* h, CommandRecord& out) {
    // Read as signed, so 0xFFFF comes out as -1.
    out.platform = static_cast<int16_t>(loadBe16(h + 8));
    out.folderLayout = loadBe16(h + 14);
    out.extraTotal = loadBe64(h + 16);
}

}  // namespace

// Returns a pointer into the static table, valid for the life of the program, or nullptr for a
// letter that is not in the table.
const CommandInfo* findCommand(char letter) {
    for (const CommandInfo& info : kCommands) {
        if (info.letter == letter) return &info;
    }
    return nullptr;
}

// The caller must supply every byte these reads touch: 28 bytes for "A", "D" and "E", 16 for "H",
// 30 for "F" and 24 for "T".
void decodeCommandHeader(const uint8_t* h, CommandRecord& out) {
    out.innerSize = loadBe32(h);
    out.command = static_cast<char>(h[4]);
    out.operation = static_cast<char>(h[5]);
    out.reserved6 = h[6];
    switch (out.command) {
        case 'A':
        case 'D':
        case 'E':
            decodeBlockCommand(h, out);
            break;
        case 'H':
            decodeHeaderWrite(h, out);
            break;
        case 'F':
            decodeFileOperation(h, out);
            break;
        case 'T':
            decodeTargetInfo(h, out);
            break;
        default:
            break;  // "I" and "X" carry nothing the installer uses
    }
}

}  // namespace tavo
