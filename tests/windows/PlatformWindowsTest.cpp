// The platform layer on Windows services: what only Windows does, or does
// differently from the Linux side. Read sharing and the open retries it
// makes useful, names beyond the system's code page,
// the runtime library's file size, walks, and the worker threads' priority
// and processors.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/ErrorStack.h"
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/WorkerThread.h"
#include "platform/windows/WidePath.h"
#include "support/ErrorCodes.h"
#include "support/TempDir.h"

using namespace tavo;
using tavotest::elapsedMs;
using tavotest::errorsNewestFirst;
using tavotest::readFile;
using tavotest::TempDir;
using tavotest::writeFile;

namespace {

constexpr int kErrorSharingViolation = 32;

// A file the library holds can be read by others that let writers be, not
// written or deleted; an open that meets it waits out its retries and
// reports the sharing violation, and one whose holder lets go in time
// succeeds. (The read-only attribute is the Linux side's tests' too; Wine
// running as root does not hold a writer back by it.)
TEST(FileWindowsTest, AFileBeingWrittenIsSharedForReadingOnly) {
    TempDir dir;
    const std::string path = dir / "held.bin";
    File holder;
    ASSERT_TRUE(holder.open(path.c_str(), "w+b", 0));
    uint32_t n = 0;
    ASSERT_TRUE(holder.write("held", 4, &n));

    // The runtime library's reader lets writers be: it reads along.
    EXPECT_EQ(readFile(path), "held");
    // The library's own reader does not let a writer be.
    File reader;
    EXPECT_FALSE(reader.open(path.c_str(), "rb", 0));
    EXPECT_EQ(errorsNewestFirst(), (std::vector<int>{kErrRawOsMarker, kErrorSharingViolation}));

    File writer;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(writer.open(path.c_str(), "r+b", 2));
    EXPECT_GE(elapsedMs(start), 200);  // two retries, 100 ms apart
    EXPECT_EQ(errorsNewestFirst(), (std::vector<int>{kErrRawOsMarker, kErrorSharingViolation}));
    EXPECT_FALSE(deleteFile(path, true, 1, 50));
    EXPECT_EQ(errorsNewestFirst(), (std::vector<int>{kErrRawOsMarker, kErrorSharingViolation}));

    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        holder.close();
    });
    start = std::chrono::steady_clock::now();
    EXPECT_TRUE(writer.open(path.c_str(), "r+b", 10));
    release.join();
    EXPECT_GE(elapsedMs(start), 100);
    writer.close();
    EXPECT_TRUE(deleteFile(path, false, 0, 0));
}

// UTF-8 paths reach the wide API whole, whatever the system's code page:
// the names on disk are the UTF-16 forms, and walks give them back in UTF-8.
TEST(FileWindowsTest, NamesBeyondTheCodePageRoundTrip) {
    TempDir dir;
    const std::string folder = dir / "\xEA\xB2\x8C\xEC\x9E\x84";                           // 게임
    const std::string name = "\xEB\x8D\xB0\xEC\x9D\xB4\xED\x84\xB0 \xF0\x9F\x98\x80.pak";  // 데이터 😀.pak
    File f;
    ASSERT_TRUE(f.open((folder + "/" + name).c_str(), "wb", 0));
    uint32_t n = 0;
    ASSERT_TRUE(f.write("pak", 3, &n));
    f.close();

    const std::wstring onDisk = widePath(folder) + L"\\\xB370\xC774\xD130 \xD83D\xDE00.pak";
    EXPECT_NE(GetFileAttributesW(onDisk.c_str()), INVALID_FILE_ATTRIBUTES);

    struct Names : DirectoryVisitor {
        std::vector<std::string> files;
        bool onFile(const std::string& path, uint32_t& count) override {
            files.push_back(path);
            ++count;
            return true;
        }
        bool onDirectory(const std::string&, uint32_t&) override { return true; }
    } names;
    EXPECT_EQ(walkDirectory(folder, "*", names), 1u);
    EXPECT_EQ(names.files, std::vector<std::string>{folder + "\\" + name});
    uint32_t size = 0;
    ASSERT_TRUE(getFileSize32(folder + "/" + name, &size));
    EXPECT_EQ(size, 3u);
}

// The size through the runtime library's files: a missing file is the
// runtime's errno (ENOENT) under its marker.
TEST(FileWindowsTest, FileSize32ThroughTheRuntimeLibrary) {
    TempDir dir;
    writeFile(dir / "f.bin", std::string(12345, 'x'));
    uint32_t size = 0;
    ASSERT_TRUE(getFileSize32(dir.path() + "\\f.bin", &size));
    EXPECT_EQ(size, 12345u);
    EXPECT_FALSE(hasErrors());
    EXPECT_FALSE(getFileSize32(dir / "missing.bin", &size));
    EXPECT_EQ(errorsNewestFirst(), (std::vector<int>{kErrRawCrtMarker, 2}));
}

// Each entry once, folders as folders; a visitor's refusal ends the walk
// with its codes; a missing folder gives nothing and no error.
TEST(WalkWindowsTest, VisitsEachEntryOnceAndStopsWhenTheVisitorRefuses) {
    TempDir dir;
    writeFile(dir / "tree/a.txt", "a");
    writeFile(dir / "tree/.hidden", "h");
    writeFile(dir / "tree/sub/deep.txt", "d");
    struct Recorder : DirectoryVisitor {
        explicit Recorder(std::size_t stopAt) : stopAt_(stopAt) {}
        std::set<std::string> calls;
        bool onFile(const std::string& path, uint32_t& count) override {
            return visit("file " + path, count);
        }
        bool onDirectory(const std::string& path, uint32_t& count) override {
            return visit("dir " + path, count);
        }

    private:
        bool visit(const std::string& call, uint32_t& count) {
            calls.insert(call);
            pushError(777);
            if (calls.size() == stopAt_) return false;
            ++count;
            return true;
        }
        std::size_t stopAt_;
    };
    const std::string base = dir / "tree";
    Recorder all(0);
    EXPECT_EQ(walkDirectory(base, "*", all), 3u);
    EXPECT_FALSE(hasErrors());
    EXPECT_EQ(all.calls, (std::set<std::string>{"file " + base + "\\a.txt", "file " + base + "\\.hidden",
                                                "dir " + base + "\\sub"}));
    Recorder stopping(2);
    EXPECT_EQ(walkDirectory(base, "*", stopping), 1u);
    EXPECT_EQ(errorsNewestFirst(), std::vector<int>{777});
    Recorder none(0);
    EXPECT_EQ(walkDirectory(dir / "missing", "*", none), 0u);
    EXPECT_TRUE(none.calls.empty());
    EXPECT_FALSE(hasErrors());
}

// Records the priority and processors its thread runs with, in onStart.
class ProbeWorker : public WorkerThread {
public:
    explicit ProbeWorker(bool pin) : WorkerThread(false, "ProbeWorker"), pin_(pin) {}
    ~ProbeWorker() override { stopAndWait(); }

    std::atomic<int> priority{THREAD_PRIORITY_ERROR_RETURN};
    std::atomic<DWORD_PTR> affinity{0};
    std::atomic<bool> done{false};

protected:
    bool onStart() override {
        if (pin_) pinToFirstProcessor();
        priority.store(GetThreadPriority(GetCurrentThread()));
        // Setting a mask returns the one before: set it back at once.
        const DWORD_PTR current = SetThreadAffinityMask(GetCurrentThread(), 1);
        SetThreadAffinityMask(GetCurrentThread(), current);
        affinity.store(current);
        return true;
    }
    int step() override {
        done.store(true);
        return 1;
    }

private:
    bool pin_;
};

// Workers run at normal priority whatever their creator runs at, on every
// processor of the process, or on the first one only once pinned.
TEST(WorkerThreadWindowsTest, NormalPriorityAndProcessorsAsAsked) {
    DWORD_PTR processMask = 0;
    DWORD_PTR systemMask = 0;
    ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask));
    ASSERT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_LOWEST));
    for (bool pin : {false, true}) {
        SCOPED_TRACE(pin ? "pinned" : "not pinned");
        ProbeWorker worker(pin);
        ASSERT_TRUE(worker.start());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!worker.done.load() && std::chrono::steady_clock::now() < deadline) sleepMs(1);
        worker.stopAndWait();
        ASSERT_TRUE(worker.done.load());
        EXPECT_EQ(worker.priority.load(), THREAD_PRIORITY_NORMAL);
        EXPECT_EQ(worker.affinity.load(), pin ? DWORD_PTR{1} : processMask);
    }
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
}

}  // namespace
