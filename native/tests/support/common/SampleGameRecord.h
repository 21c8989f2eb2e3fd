#pragma once

// The record of the sample installation's game: with ZEL_SAMPLE_GAME_RECORD set, each start appends
// one line to that file (its working folder, then each argument, separated by tabs).

#include <string>

namespace zel::test_support {

// The record's contents once it holds at least one whole line; empty when none came within the
// wait limit. The launcher starts the game detached, so its line comes when the game has run.
[[nodiscard]] std::string waitForSampleGameStarts(const std::string& recordPath);

} // namespace zel::test_support
