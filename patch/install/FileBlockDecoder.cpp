#include "FileBlockDecoder.h"

#include "ProcessState.h"

namespace tavo {

namespace {

// Below this many decoded bytes the hand-over costs more than it saves.
constexpr uint64_t kShareFrom = 128 * 1024;

// The first block of the second half of the decoded bytes.
std::size_t halfway(const std::vector<FileBlock>& blocks) {
    const FileBlock& last = blocks.back();
    const uint64_t half = (last.outAt + last.dataLength) / 2;
    std::size_t i = 0;
    while (i < blocks.size() && blocks[i].outAt < half) ++i;
    return i;
}

}  // namespace

FileBlockDecoder::FileBlockDecoder()
    : helper_("PatchBlockDecoder", [this](const uint8_t*, std::size_t) { return decodeShare(); }) {}

bool FileBlockDecoder::decodeShare() {
    return decodeFileBlocks(sharePayload_, shareBlocks_, shareCount_, shareOut_, helperInflater_.get());
}

bool FileBlockDecoder::decode(const uint8_t* payload, const std::vector<FileBlock>& blocks, uint8_t* out) {
    if (blocks.empty()) return true;
    const FileBlock& last = blocks.back();
    if (last.outAt + last.dataLength < kShareFrom)
        return decodeFileBlocks(payload, blocks.data(), blocks.size(), out, sharedInflater());
    const std::size_t split = halfway(blocks);
    sharePayload_ = payload;
    shareBlocks_ = blocks.data() + split;
    shareCount_ = blocks.size() - split;
    shareOut_ = out;
    if (!helper_.submit(nullptr, 0)) return false;
    if (!decodeFileBlocks(payload, blocks.data(), split, out, sharedInflater())) {
        helper_.settle();  // `out` is the helper's until it is done
        return false;
    }
    return helper_.wait();
}

}  // namespace tavo
