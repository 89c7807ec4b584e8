// Ending the external connections at the end of a session (the launcher's shut-down and HALT).
#pragma once

// Disconnects every named external connection; a connection that several names share is released with the
// last of them, the others only lose their binding.
void util_disconnectAllConnections();
