/*
 * Keeps a process-wide list of open stores and their counts, guarded by one mutex. openShared
 * makes the path absolute and searches for an entry whose file is the same one; it raises that
 * entry's count, or opens a store and adds it with a count of 1. closeShared finds the entry by
 * pointer and drops it at 0. Sameness is worked out from the file system at each search, not
 * remembered from the open.
 */
#include "open_stores.h"

#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

#include "store.h"
#include "store_file.h"

namespace kestrine {

namespace {

struct OpenStore {
    std::unique_ptr<Store> store;
    int opens = 0;
};

// Opens and closes may come from several threads (each with stores of its own).
std::mutex& registryLock() {
    static std::mutex lock;
    return lock;
}

std::vector<OpenStore>& registry() {
    static std::vector<OpenStore> stores;
    return stores;
}

}  // namespace

bool isSameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    const std::filesystem::path targetA = saveTarget(a);
    const std::filesystem::path targetB = saveTarget(b);
    if (targetA.empty() || targetB.empty()) return false;
    struct stat statA {};
    struct stat statB {};
    const bool existsA = ::stat(targetA.c_str(), &statA) == 0;
    const bool existsB = ::stat(targetB.c_str(), &statB) == 0;
    if (existsA && existsB) return statA.st_dev == statB.st_dev && statA.st_ino == statB.st_ino;
    if (existsA || existsB) return false;
    // With no inode to compare, the part of each path that exists is resolved and the rest is
    // normalized as text.
    std::error_code ecA, ecB;
    const std::filesystem::path placeA = std::filesystem::weakly_canonical(targetA, ecA);
    const std::filesystem::path placeB = std::filesystem::weakly_canonical(targetB, ecB);
    return !ecA && !ecB && placeA == placeB;
}

Store* openShared(const std::filesystem::path& path, double frameRate, unsigned frameCount) {
    if (path.empty()) return nullptr;
    const std::filesystem::path absolute = std::filesystem::absolute(path);
    // Held across Store::open too, so two threads opening one file cannot both miss it and make
    // two stores.
    const std::lock_guard<std::mutex> hold(registryLock());
    std::vector<OpenStore>& stores = registry();
    for (OpenStore& open : stores) {
        if (!isSameFile(open.store->path(), absolute)) continue;
        // The store kept for a video (the media store) is not made the
        // global store's by an open without one.
        if (frameCount != 0) open.store->setVideo(frameRate, frameCount);
        ++open.opens;
        return open.store.get();
    }
    std::unique_ptr<Store> store = Store::open(absolute, frameRate, frameCount);
    if (!store) return nullptr;
    // Growing the list may move its entries, but not the heap-held stores, so pointers handed out
    // earlier stay good.
    stores.push_back({std::move(store), 1});
    return stores.back().store.get();
}

void closeShared(Store* store) noexcept {
    if (store == nullptr) return;
    std::unique_ptr<Store> last;  // freed outside the lock
    {
        const std::lock_guard<std::mutex> hold(registryLock());
        std::vector<OpenStore>& stores = registry();
        const auto it = std::find_if(stores.begin(), stores.end(), [&](const OpenStore& open) {
            return open.store.get() == store;
        });
        // After two opens, the first close leaves 1 and returns; the second reaches 0 and goes on.
        if (it == stores.end() || --it->opens > 0) return;
        last = std::move(it->store);
        stores.erase(it);
    }
}

}  // namespace kestrine
