#pragma once
// The windows and label designs name Windows fonts ("MS Sans Serif", "Courier New", "Courier",
// "Arial", "Times New Roman"). Where a machine lacks them, they map onto the metric-compatible
// fonts the project installs, so the windows look alike and lines print alike everywhere.

namespace tagsmith::qtprint {

// Installs the stand-ins once; later calls do nothing. Needs the application object.
void installFontStandIns();

} // namespace tagsmith::qtprint
