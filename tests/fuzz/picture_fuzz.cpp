// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: any bytes as a picture file, through the picture loader of nimbrel-cli encode
// (Qt's image readers, centre-crop, scaling, frame reduction into the TxFrameStore).
#include <QCoreApplication>

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/capture/frame_reduction.h"
#include "image_io/image_io.h"
#include "memory_file.h"

extern "C" int LLVMFuzzerInitialize(int*, char*** argv) {
    // Qt's image plug-ins (JPEG and others) are found through the application object, which
    // sees the program name alone, not the fuzzer's options.
    static int qtArgc = 1;
    static QCoreApplication app(qtArgc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const nimbrel::fuzz::MemoryFile file(data, size);
    nimbrel::TxFrameStore store{};
    std::string problem;
    (void)nimbrel::cli::LoadTxPicture(file.path(), store, problem);
    return 0;
}
