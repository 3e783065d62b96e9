#pragma once

#include <QLoggingCategory>

// The Linux layer's own log lines ("tavrel.platform"): warnings are on,
// debug lines off unless the logging rules turn them on.
Q_DECLARE_LOGGING_CATEGORY(lcTavrelPlatform)
