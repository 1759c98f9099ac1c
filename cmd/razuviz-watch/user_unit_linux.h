// The systemd user unit razuviz.service, asked through systemctl --user.
#pragma once

// Whether this user's service manager answers (systemctl is there and reaches it).
bool userManager();

// Whether razuviz.service runs; false without a `manager`.
bool unitActive(bool manager);
