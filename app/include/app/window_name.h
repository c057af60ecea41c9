#pragma once

class QWidget;

namespace ctavrin {

// On X11, writes the window's legacy name (WM_NAME) so that it reads right in any locale,
// where Latin-1 can hold its title. Nothing elsewhere.
void setLegacyWindowName(QWidget* window);

} // namespace ctavrin
