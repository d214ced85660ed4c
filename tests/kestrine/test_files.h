#pragma once
// Scratch folders, whole-file helpers and owned handles for the store tests.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "TempDir.h"
#include "files.h"
#include "kestrine.h"

namespace kestrine_test {

// A fresh folder, removed with its contents.
using testsupport::TempDir;

using testsupport::readFile;
using testsupport::writeFile;

// Owns a store handle so a failing assertion does not leak it.
struct Handle {
    void* h;
    explicit Handle(void* handle) : h(handle) {}
    ~Handle() { tbClose(h); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    operator void*() const { return h; }
};

}  // namespace kestrine_test
