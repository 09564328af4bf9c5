// SPDX-License-Identifier: MIT
// parcelon_floor: the two halves of a job's floor in bench/run.sh. `replay` times the file system
// calls of one traced run of a job again, alone, in the job's folder; `peak` measures the
// multiply-adds a second of the widest vpmaddwd this processor runs.
//
// Usage: parcelon_floor replay TRACE...   in the job's folder, prepared as for the job itself
//        parcelon_floor peak THREADS      on the cores the job runs on
// The traces are those of `strace -ff -X raw -s 0 -ttt -e trace=%file,%desc -o PREFIX`, one file a
// thread. Replay prints the seconds the calls took and, on standard error, how many calls it made
// and passed over; peak prints the multiply-adds a second of all the threads and the vector width.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// --- The traced calls ------------------------------------------------------------------------------

// The calls replayed: those that open, read, write, position, size, flush, inspect and name the
// job's files, and its writes to standard output and error, which the replay makes to /dev/null,
// where the benchmark sends the job's own. Every other traced call (memory maps, terminal queries)
// is computing's or the loader's, and passed over.
enum class Op {
    Open, Close, Read, PRead, Write, PWrite, Seek, Truncate, Allocate, Sync, DataSync, SyncRange, Stat, StatAt,
    Link, Rename, Unlink, MakeFolder, ChangeMode, Duplicate, ReadFolder, Advise,
};

// One traced call: the handles it uses (indices into the handles, or -1), the paths it names (the
// empty string for none), its numbers, and the handle it makes.
struct Call {
    double time = 0;
    int thread = 0;
    Op op = Op::Close;
    int handle = -1, handle2 = -1;  // a file, or the folders paths are relative to (-1: the cwd)
    std::string path, path2;
    long a = 0, b = 0, c = 0;
    int makes = -1;  // the handle an open or a duplicate makes
};

// Splits "name(args) = result" into its parts: args at the top level, strings unquoted.
struct Parsed {
    double time = 0;
    std::string name;
    std::vector<std::string> args;
    long result = 0;
};

std::optional<Parsed> ParseLine(const std::string& line) {
    Parsed parsed;
    char* end = nullptr;
    parsed.time = std::strtod(line.c_str(), &end);
    std::size_t at = static_cast<std::size_t>(end - line.c_str());
    while (at < line.size() && line[at] == ' ') ++at;
    const std::size_t open = line.find('(', at);
    if (open == std::string::npos) return std::nullopt;
    parsed.name = line.substr(at, open - at);
    std::string arg;
    int depth = 0;
    bool quoted = false;
    std::size_t i = open + 1;
    for (; i < line.size(); ++i) {
        const char ch = line[i];
        if (quoted) {
            if (ch == '\\' && i + 1 < line.size()) arg += line[++i];
            else if (ch == '"') quoted = false;
            else arg += ch;
            continue;
        }
        if (ch == '"') quoted = true;
        else if (ch == '{' || ch == '[') ++depth, arg += ch;
        else if (ch == '}' || ch == ']') --depth, arg += ch;
        else if (ch == ',' && depth == 0) {
            parsed.args.push_back(arg);
            arg.clear();
            while (i + 1 < line.size() && line[i + 1] == ' ') ++i;
        } else if (ch == ')' && depth == 0) break;
        else arg += ch;
    }
    if (i >= line.size()) return std::nullopt;
    parsed.args.push_back(arg);
    const std::size_t equals = line.find(" = ", i);
    if (equals == std::string::npos) return std::nullopt;
    parsed.result = std::strtol(line.c_str() + equals + 3, nullptr, 0);
    return parsed;
}

// A string argument: strace marks a string cut short with "..." after its closing quote.
std::string StringArg(const std::string& arg) {
    return arg.size() >= 3 && arg.ends_with("...") ? arg.substr(0, arg.size() - 3) : arg;
}
long NumberArg(const std::string& arg) { return std::strtol(arg.c_str(), nullptr, 0); }

constexpr long TRACED_CWD = -100;  // AT_FDCWD as strace's raw output gives it
constexpr const char* DESCRIPTOR_NAMES = "/proc/self/fd/";

// Turns the traced lines of every thread into calls on handles, in the order the calls started.
class TraceReader {
public:
    // The standard streams are the first handles, open from the start.
    static constexpr int STANDARD_STREAMS = 3;

    explicit TraceReader(std::string cwd) : cwd(std::move(cwd)) {
        for (long fd = 0; fd < STANDARD_STREAMS; ++fd) Make(fd);
    }

    void ReadThread(const std::string& file, int thread) {
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);) {
            std::optional<Parsed> parsed = ParseLine(line);
            if (parsed) lines.push_back({thread, std::move(*parsed)});
        }
    }

    // The calls in the order they started, their descriptors resolved into handles.
    std::vector<Call> Calls(int& handleCount, std::map<std::string, int>& passedOver) {
        std::stable_sort(lines.begin(), lines.end(), [](const Line& x, const Line& y) { return x.parsed.time < y.parsed.time; });
        std::vector<Call> calls;
        for (const Line& line : lines) {
            std::optional<Call> call = Resolve(line.parsed);
            if (!call) {
                ++passedOver[line.parsed.name];
                continue;
            }
            call->time = line.parsed.time;
            call->thread = line.thread;
            calls.push_back(std::move(*call));
        }
        handleCount = handles;
        return calls;
    }

private:
    struct Line {
        int thread;
        Parsed parsed;
    };

    // The handle a traced descriptor stands for now; nothing for one this replay does not have
    // (standard streams, the loader's files).
    std::optional<int> Handle(long fd) const {
        const auto found = current.find(fd);
        if (found == current.end()) return std::nullopt;
        return found->second;
    }
    // The folder a traced *at call is relative to: -1 for the cwd; nothing when it is not replayed.
    std::optional<int> Folder(long fd) const {
        if (fd == TRACED_CWD) return -1;
        return Handle(fd);
    }
    // Only the job's own files are replayed: relative paths, or absolute ones in its folder.
    bool OwnPath(const std::string& path) const {
        return !path.empty() && (path[0] != '/' || path.starts_with(cwd + "/"));
    }
    int Make(long fd) {
        current[fd] = handles;
        highest = std::max(highest, fd);
        return handles++;
    }

    std::optional<Call> Resolve(const Parsed& p) {
        Call call;
        const auto& args = p.args;
        const auto arg = [&](std::size_t k) { return k < args.size() ? NumberArg(args[k]) : 0L; };
        const auto path = [&](std::size_t k) { return k < args.size() ? StringArg(args[k]) : std::string(); };
        const auto onFile = [&](Op op) -> std::optional<Call> {
            const std::optional<int> handle = Handle(arg(0));
            if (!handle) return std::nullopt;
            call.op = op;
            call.handle = *handle;
            return call;
        };
        const auto atFolder = [&](Op op, std::size_t folderArg, std::size_t pathArg) -> std::optional<Call> {
            const std::optional<int> folder = Folder(arg(folderArg));
            call.path = path(pathArg);
            if (!folder || !OwnPath(call.path)) return std::nullopt;
            call.op = op;
            call.handle = *folder;
            return call;
        };
        const std::string& name = p.name;
        // A call that names a path relative to the cwd, as open, rename, unlink and mkdir do.
        const auto inCwd = [&](Op op) -> std::optional<Call> {
            call.path = path(0);
            if (!OwnPath(call.path)) return std::nullopt;
            call.op = op;
            return call;
        };
        if (name == "openat" || name == "open" || name == "creat") {
            const bool at = name == "openat";
            std::optional<Call> made = at ? atFolder(Op::Open, 0, 1) : inCwd(Op::Open);
            if (!made) return std::nullopt;
            made->a = name == "creat" ? (O_CREAT | O_WRONLY | O_TRUNC) : arg(at ? 2 : 1);
            made->b = name == "creat" ? arg(1) : arg(at ? 3 : 2);
            if (p.result >= 0) made->makes = Make(p.result);
            return made;
        }
        if (name == "close") {
            std::optional<Call> closed = onFile(Op::Close);
            if (closed) current.erase(arg(0));
            return closed;
        }
        if (name == "read" || name == "write" || name == "readv" || name == "writev") {
            std::optional<Call> moved = onFile(name[0] == 'r' ? Op::Read : Op::Write);
            // A vector's length is the bytes it moved.
            if (moved) moved->a = name.ends_with('v') ? std::max(0L, p.result) : arg(2);
            return moved;
        }
        if (name == "pread64" || name == "pwrite64") {
            std::optional<Call> moved = onFile(name == "pread64" ? Op::PRead : Op::PWrite);
            if (moved) moved->a = arg(2), moved->b = arg(3);
            return moved;
        }
        if (name == "lseek") {
            std::optional<Call> seek = onFile(Op::Seek);
            if (seek) seek->a = arg(1), seek->b = arg(2);
            return seek;
        }
        if (name == "ftruncate") {
            std::optional<Call> truncate = onFile(Op::Truncate);
            if (truncate) truncate->a = arg(1);
            return truncate;
        }
        if (name == "fallocate") {
            std::optional<Call> allocate = onFile(Op::Allocate);
            if (allocate) allocate->a = arg(1), allocate->b = arg(2), allocate->c = arg(3);
            return allocate;
        }
        if (name == "fadvise64") {
            std::optional<Call> advise = onFile(Op::Advise);
            if (advise) advise->a = arg(1), advise->b = arg(2), advise->c = arg(3);
            return advise;
        }
        if (name == "fsync") return onFile(Op::Sync);
        if (name == "sync_file_range") {
            std::optional<Call> range = onFile(Op::SyncRange);
            if (range) range->a = arg(1), range->b = arg(2), range->c = arg(3);
            return range;
        }
        if (name == "fdatasync") return onFile(Op::DataSync);
        if (name == "fstat") return onFile(Op::Stat);
        if (name == "getdents64") {
            std::optional<Call> list = onFile(Op::ReadFolder);
            if (list) list->a = arg(2);
            return list;
        }
        if (name == "fchmod") {
            std::optional<Call> mode = onFile(Op::ChangeMode);
            if (mode) mode->a = arg(1);
            return mode;
        }
        if (name == "newfstatat" || name == "statx") {
            // An empty path with AT_EMPTY_PATH asks about the descriptor itself.
            if (path(1).empty()) return onFile(Op::Stat);
            std::optional<Call> stat = atFolder(Op::StatAt, 0, 1);
            if (stat) stat->a = name == "statx" ? arg(2) : arg(3);
            return stat;
        }
        if (name == "fcntl") {
            constexpr long DUPLICATE = F_DUPFD, DUPLICATE_CLOSING = F_DUPFD_CLOEXEC;
            if (arg(1) != DUPLICATE && arg(1) != DUPLICATE_CLOSING) return std::nullopt;
            std::optional<Call> copy = onFile(Op::Duplicate);
            if (copy && p.result >= 0) copy->makes = Make(p.result);
            return copy;
        }
        if (name == "dup") {
            std::optional<Call> copy = onFile(Op::Duplicate);
            if (copy && p.result >= 0) copy->makes = Make(p.result);
            return copy;
        }
        if (name == "linkat" || name == "renameat" || name == "renameat2") {
            std::optional<int> from = Folder(arg(0));
            const std::optional<int> to = Folder(arg(2));
            call.path = path(1);
            call.path2 = path(3);
            // O_TMPFILE's file is named through its descriptor: an empty path, or its name under
            // /proc/self/fd, which the replay makes of its own descriptor.
            bool byDescriptor = name == "linkat" && call.path.empty();
            if (name == "linkat" && call.path.starts_with(DESCRIPTOR_NAMES)) {
                from = Handle(NumberArg(call.path.substr(std::strlen(DESCRIPTOR_NAMES))));
                call.b = 1;
                byDescriptor = true;
            }
            if (!from || !to || (!byDescriptor && !OwnPath(call.path)) || !OwnPath(call.path2)) return std::nullopt;
            call.op = name == "linkat" ? Op::Link : Op::Rename;
            call.handle = *from;
            call.handle2 = *to;
            call.a = arg(4);
            return call;
        }
        if (name == "rename") {
            call.path2 = path(1);
            return OwnPath(call.path2) ? inCwd(Op::Rename) : std::nullopt;
        }
        if (name == "unlinkat") {
            std::optional<Call> gone = atFolder(Op::Unlink, 0, 1);
            if (gone) gone->a = arg(2);
            return gone;
        }
        if (name == "unlink") return inCwd(Op::Unlink);
        if (name == "mkdirat") return atFolder(Op::MakeFolder, 0, 1);
        if (name == "mkdir") return inCwd(Op::MakeFolder);
        return std::nullopt;
    }

    std::string cwd;
    std::vector<Line> lines;
    std::map<long, int> current;  // traced descriptor -> handle
    int handles = 0;

public:
    // The highest descriptor the traced run had open.
    long Highest() const { return highest; }

private:
    long highest = 0;
};

// --- The replay ------------------------------------------------------------------------------------

// The replay's side of a handle: its descriptor once made, and the uses that must end before it is
// closed, so that the threads' calls keep the order the trace shows between them.
struct Handle {
    std::atomic<bool> made{false};
    std::atomic<int> fd{-1};
    int uses = 0;
    std::atomic<int> used{0};
};

void AwaitMade(const Handle& handle) {
    while (!handle.made.load(std::memory_order_acquire)) std::this_thread::yield();
}

class Replay {
public:
    Replay(std::vector<Call> calls, int handleCount) : calls(std::move(calls)), handles(static_cast<std::size_t>(handleCount)) {
        for (int k = 0; k < TraceReader::STANDARD_STREAMS && k < handleCount; ++k) Made(k, ::open("/dev/null", O_RDWR | O_CLOEXEC));
        for (const Call& call : this->calls) {
            if (call.op != Op::Close) {
                if (call.handle >= 0) ++handles[static_cast<std::size_t>(call.handle)].uses;
                if (call.handle2 >= 0) ++handles[static_cast<std::size_t>(call.handle2)].uses;
            }
            const auto thread = static_cast<std::size_t>(call.thread);
            if (perThread.size() <= thread) perThread.resize(thread + 1);
            perThread[thread].push_back(&call);
            if (call.op == Op::Read || call.op == Op::PRead || call.op == Op::Write || call.op == Op::PWrite || call.op == Op::ReadFolder)
                largest = std::max(largest, static_cast<std::size_t>(std::max(0L, call.a)));
        }
    }

    // Runs every thread's calls on a thread of its own, all started together; returns the seconds
    // from the start to the end of the last.
    double Run() {
        std::atomic<int> ready{0};
        std::atomic<bool> go{false};
        std::vector<std::thread> running;
        for (const std::vector<const Call*>& own : perThread)
            running.emplace_back([&] {
                std::vector<char> buffer(std::max<std::size_t>(largest, 1), 0);
                ready.fetch_add(1);
                while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
                for (const Call* call : own) Make(*call, buffer.data());
            });
        while (ready.load() != static_cast<int>(perThread.size())) std::this_thread::yield();
        const auto start = std::chrono::steady_clock::now();
        go.store(true, std::memory_order_release);
        for (std::thread& thread : running) thread.join();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        for (Handle& handle : handles)
            if (handle.made.load() && handle.fd.load() >= 0) ::close(handle.fd.load());
        return took.count();
    }

    std::size_t Calls() const { return calls.size(); }
    std::size_t Threads() const { return perThread.size(); }

private:
    // The descriptor of a handle once made (-1 when its making failed); AT_FDCWD for no handle.
    int Fd(int handle) {
        if (handle < 0) return AT_FDCWD;
        Handle& h = handles[static_cast<std::size_t>(handle)];
        AwaitMade(h);
        return h.fd.load();
    }
    void Used(int handle) {
        if (handle >= 0) handles[static_cast<std::size_t>(handle)].used.fetch_add(1, std::memory_order_release);
    }
    void Made(int handle, int fd) {
        if (handle < 0) {
            if (fd >= 0) ::close(fd);  // a call that failed when traced and not now
            return;
        }
        Handle& h = handles[static_cast<std::size_t>(handle)];
        h.fd.store(fd);
        h.made.store(true, std::memory_order_release);
    }

    void Make(const Call& call, char* buffer) {
        const int fd = Fd(call.handle);
        const int fd2 = call.handle2 >= 0 ? Fd(call.handle2) : AT_FDCWD;
        const auto size = static_cast<std::size_t>(std::max(0L, call.a));
        struct stat st{};
        switch (call.op) {
            case Op::Open:
                Made(call.makes, ::openat(fd, call.path.c_str(), static_cast<int>(call.a), static_cast<mode_t>(call.b)));
                break;
            case Op::Duplicate: Made(call.makes, fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1); break;
            case Op::Close: {
                Handle& h = handles[static_cast<std::size_t>(call.handle)];
                while (h.used.load(std::memory_order_acquire) < h.uses) std::this_thread::yield();
                if (fd >= 0) ::close(fd);
                h.fd.store(-1);
                return;
            }
            case Op::Read: (void)!::read(fd, buffer, size); break;
            case Op::PRead: (void)!::pread(fd, buffer, size, call.b); break;
            case Op::Write: (void)!::write(fd, buffer, size); break;
            case Op::PWrite: (void)!::pwrite(fd, buffer, size, call.b); break;
            case Op::Seek: ::lseek(fd, call.a, static_cast<int>(call.b)); break;
            case Op::Truncate: (void)!::ftruncate(fd, call.a); break;
            case Op::Allocate: ::fallocate(fd, static_cast<int>(call.a), call.b, call.c); break;
            case Op::Advise: ::posix_fadvise(fd, call.a, call.b, static_cast<int>(call.c)); break;
            case Op::Sync: ::fsync(fd); break;
            case Op::DataSync: ::fdatasync(fd); break;
            case Op::SyncRange: ::sync_file_range(fd, call.a, call.b, static_cast<unsigned>(call.c)); break;
            case Op::Stat: ::fstat(fd, &st); break;
            case Op::StatAt: ::fstatat(fd, call.path.c_str(), &st, static_cast<int>(call.a) & AT_SYMLINK_NOFOLLOW); break;
            case Op::ChangeMode: ::fchmod(fd, static_cast<mode_t>(call.a)); break;
            case Op::ReadFolder: ::syscall(SYS_getdents64, fd, buffer, size); break;
            case Op::Link:
                if (call.b == 1)  // the file's name under /proc/self/fd
                    ::linkat(AT_FDCWD, (DESCRIPTOR_NAMES + std::to_string(fd)).c_str(), fd2, call.path2.c_str(), static_cast<int>(call.a));
                else
                    ::linkat(fd, call.path.c_str(), fd2, call.path2.c_str(), static_cast<int>(call.a));
                break;
            case Op::Rename: ::renameat(fd, call.path.c_str(), fd2, call.path2.c_str()); break;
            case Op::Unlink: ::unlinkat(fd, call.path.c_str(), static_cast<int>(call.a)); break;
            case Op::MakeFolder: ::mkdirat(fd, call.path.c_str(), 0777); break;
        }
        Used(call.handle);
        Used(call.handle2);
    }

    std::vector<Call> calls;
    std::vector<Handle> handles;
    std::vector<std::vector<const Call*>> perThread;  // each traced thread's calls, in their order
    std::size_t largest = 0;
};

// Grows this process's table of descriptors to hold `count`, while it has one thread: a table that
// threads share waits for every core to pass a quiescent state at each growth, tens of milliseconds
// that are no part of a job's calls.
void GrowDescriptorTable(long count) {
    const int any = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (any < 0) return;
    const int high = ::fcntl(any, F_DUPFD_CLOEXEC, static_cast<int>(std::min<long>(count, 1 << 20)));
    if (high >= 0) ::close(high);
    ::close(any);
}

int ReplayTraces(int count, char** files) {
    char here[4096];
    if (!::getcwd(here, sizeof here)) return 1;
    TraceReader reader(here);
    for (int i = 0; i < count; ++i) reader.ReadThread(files[i], i);
    int handleCount = 0;
    std::map<std::string, int> passedOver;
    std::vector<Call> calls = reader.Calls(handleCount, passedOver);
    // As many files open as the job had: the limit raised as the programs raise theirs.
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    GrowDescriptorTable(reader.Highest() + TraceReader::STANDARD_STREAMS);
    Replay replay(std::move(calls), handleCount);
    const double seconds = replay.Run();
    std::fprintf(stderr, "replayed %zu calls on %zu threads; passed over", replay.Calls(), replay.Threads());
    for (const auto& [name, n] : passedOver) std::fprintf(stderr, " %s %d", name.c_str(), n);
    std::fprintf(stderr, "\n");
    std::printf("%.6f\n", seconds);
    return 0;
}

// --- The peak --------------------------------------------------------------------------------------

// Chains of vpmaddwd, each result the next one's input, enough of them side by side to keep every
// multiplier busy through the instruction's latency. One instruction on W-bit registers makes W / 16
// products of 16-bit words and adds them in pairs: W / 16 multiply-adds.
constexpr int CHAINS = 16;

#if defined(__x86_64__)
__attribute__((target("avx512bw"))) std::uint64_t MaddChains512(std::uint64_t rounds) {
    __m512i v[CHAINS];
    for (int k = 0; k < CHAINS; ++k) v[k] = _mm512_set1_epi32(k + 1);
    const __m512i factor = _mm512_set1_epi16(3);
    for (std::uint64_t r = 0; r < rounds; ++r)
        for (int k = 0; k < CHAINS; ++k) v[k] = _mm512_madd_epi16(v[k], factor);
    __m512i sum = v[0];
    for (int k = 1; k < CHAINS; ++k) sum = _mm512_xor_si512(sum, v[k]);
    std::uint32_t lanes[16];
    _mm512_storeu_si512(lanes, sum);
    return lanes[0] ^ lanes[15];
}

__attribute__((target("avx2"))) std::uint64_t MaddChains256(std::uint64_t rounds) {
    __m256i v[CHAINS];
    for (int k = 0; k < CHAINS; ++k) v[k] = _mm256_set1_epi32(k + 1);
    const __m256i factor = _mm256_set1_epi16(3);
    for (std::uint64_t r = 0; r < rounds; ++r)
        for (int k = 0; k < CHAINS; ++k) v[k] = _mm256_madd_epi16(v[k], factor);
    __m256i sum = v[0];
    for (int k = 1; k < CHAINS; ++k) sum = _mm256_xor_si256(sum, v[k]);
    return static_cast<std::uint64_t>(_mm256_extract_epi32(sum, 0));
}
#endif

// The plain twin, for processors without those vectors: one multiply-add a step.
std::uint64_t MaddChainsScalar(std::uint64_t rounds) {
    std::uint32_t v[CHAINS];
    for (int k = 0; k < CHAINS; ++k) v[k] = static_cast<std::uint32_t>(k + 1);
    for (std::uint64_t r = 0; r < rounds; ++r)
        for (int k = 0; k < CHAINS; ++k) v[k] = v[k] * 3u + (v[k] >> 16);
    std::uint32_t sum = 0;
    for (int k = 0; k < CHAINS; ++k) sum ^= v[k];
    return sum;
}

struct PeakKernel {
    std::uint64_t (*chains)(std::uint64_t);
    int bits;  // the register width; bits / 16 multiply-adds an instruction, 1 for the scalar twin
    std::uint64_t MaddsPerRound() const { return static_cast<std::uint64_t>(CHAINS) * (bits > 0 ? bits / 16 : 1); }
};

PeakKernel WidestKernel() {
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512bw")) return {MaddChains512, 512};
    if (__builtin_cpu_supports("avx2")) return {MaddChains256, 256};
#endif
    return {MaddChainsScalar, 0};
}

int MeasurePeak(int threads) {
    const PeakKernel kernel = WidestKernel();
    constexpr std::uint64_t ROUNDS = std::uint64_t{1} << 23;  // some tens of milliseconds a thread
    double best = 0;
    std::atomic<std::uint64_t> sink{0};
    for (int attempt = 0; attempt < 5; ++attempt) {
        std::atomic<int> ready{0};
        std::atomic<bool> go{false};
        std::vector<std::thread> running;
        for (int t = 0; t < threads; ++t)
            running.emplace_back([&] {
                ready.fetch_add(1);
                while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
                sink.fetch_add(kernel.chains(ROUNDS));
            });
        while (ready.load() != threads) std::this_thread::yield();
        const auto start = std::chrono::steady_clock::now();
        go.store(true, std::memory_order_release);
        for (std::thread& thread : running) thread.join();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::max(best, static_cast<double>(ROUNDS * kernel.MaddsPerRound()) * threads / took.count());
    }
    std::printf("%.6e %d\n", best, kernel.bits);
    return sink.load() == 42 ? 2 : 0;  // the chains' results are used, so that they are computed
}

int Usage() {
    std::fprintf(stderr, "usage: parcelon_floor replay TRACE... | parcelon_floor peak THREADS\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "replay") == 0) return ReplayTraces(argc - 2, argv + 2);
    if (argc == 3 && std::strcmp(argv[1], "peak") == 0) return MeasurePeak(std::max(1, std::atoi(argv[2])));
    return Usage();
}
