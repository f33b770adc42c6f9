// The inputs of a MovieReader as FileReaders for the engine's chunk reader: a regular file
// (opened without blocking, whatever the path names), a memory block, or the caller's
// read and seek callbacks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kinemor/reader.h"
#include "platform/file.h"

namespace kinemor {

// Most bytes a source hands out: the engine's file positions are 32-bit. A longer input
// (or an endless one behind callbacks) reads as ending there.
constexpr int64_t kMaxSourceBytes = INT32_MAX;

// Opens path when it names a regular file. FIFOs, devices and folders are refused without
// waiting for a writer (kNotAMovie); a missing or unreadable file gives kIoError.
ReaderStatus OpenFileSource(const char* path, FileReader** reader);
// A reader over size bytes at data, which stay valid while the reader lives.
ReaderStatus OpenMemorySource(const void* data, size_t size, FileReader** reader);
// A reader over the caller's callbacks (read is required, seek too).
ReaderStatus OpenCallbackSource(const ReaderCallbacks& callbacks, FileReader** reader);

}  // namespace kinemor
