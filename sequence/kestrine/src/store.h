#pragma once
// One open sequence store: its data, its file and the current-sequence
// buffer handed out to callers.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "store_data.h"

namespace kestrine {

class Store {
public:
    // Null when the file exists but is not a store (it is then not touched)
    // or the path cannot be used.
    static std::unique_ptr<Store> open(const std::filesystem::path& path, double frameRate,
                                       unsigned frameCount);

    bool save() const;

    // The absolute path given at open; saves go there.
    const std::filesystem::path& path() const noexcept { return m_path; }
    // The video the store belongs to, written at the next save (0, 0: none).
    void setVideo(double frameRate, unsigned frameCount) noexcept;

    int sequenceCount() const noexcept;
    const std::wstring* sequenceName(int i) const noexcept;
    int keyFrameCount() const noexcept;
    const KeyFrame* keyFrame(int i) const noexcept;

    bool addKeyFrame(const std::wstring& name, double position);
    bool insertKeyFrame(int i, const std::wstring& name, double position);
    bool deleteKeyFrame(int i) noexcept;
    bool renameKeyFrame(int i, const std::wstring& name);
    bool moveSequence(std::wstring_view name, int i) noexcept;
    bool loadSequence(std::wstring_view name) noexcept;
    bool saveSequence(const std::wstring& name);
    bool deleteSequence(std::wstring_view name) noexcept;

    // Callers keep this address and write into it; it never moves.
    tbSequence* current() noexcept { return &m_data.current; }
    double currentPos(double phase) const noexcept;

    // Only open() makes stores; the key keeps the constructor usable by make_unique.
    class Key {
        friend class Store;
        Key() = default;
    };
    Store(Key, std::filesystem::path path, StoreData data);

private:
    NamedSequence* findSequence(std::wstring_view name) noexcept;

    const std::filesystem::path m_path;  // absolute, fixed at open
    StoreData m_data;
};

}  // namespace kestrine
