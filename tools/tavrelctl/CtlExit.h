#pragma once

// tavrelctl's exit statuses; scripts rely on these numbers.
enum CtlExit {
    kExitSuccess = 0,
    kExitLinkFailed = 1,  // link lost, transfer failed or interrupted
    kExitBadInput = 2,    // bad usage or bad input; nothing was sent
    kExitNoRobot = 3,
};
