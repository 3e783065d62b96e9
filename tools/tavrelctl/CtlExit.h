#pragma once

// tavrelctl's exit statuses, plain ints as the process returns them;
// scripts rely on these numbers.
constexpr int kExitSuccess = 0;
constexpr int kExitLinkFailed = 1;  // link lost, transfer failed or interrupted
constexpr int kExitBadInput = 2;  // bad usage or bad input; nothing was sent
constexpr int kExitNoRobot = 3;
