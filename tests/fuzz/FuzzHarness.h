#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// What the fuzz targets run on each input. The libFuzzer programs (scripts/fuzz) and the
// replay test of the normal suite call the same two functions, so every input in the corpus,
// and every crash found and kept as a regression, runs in every test run.
namespace squalion::fuzz
{

/** Restores the bytes as a saved state into a fresh processor, then checks that every
    parameter is finite and within its range, that saving and restoring again reproduces the
    values and the mix law, and that a block afterwards is finite. Returns the first property
    that failed, empty when all held. */
std::string restoreState (const std::uint8_t* data, std::size_t size);

/** Plays the bytes as a host session on a fresh processor: a sequence of operations
    (prepare, process with arbitrary audio, parameter changes with arbitrary values, program
    changes, state saves and restores, layout changes, release), each read from the bytes as
    laid out in FuzzHarness.cpp. After every block the output must be finite and within the
    output stage's limit and the engine state valid. Returns the first property that failed,
    empty when all held. */
std::string playSession (const std::uint8_t* data, std::size_t size);

} // namespace squalion::fuzz
