// SPDX-License-Identifier: MIT
// The program's icon, drawn at start-up (the same picture as quavora.svg,
// which the desktop entry uses): a white quaver on a blue tile.
#pragma once

#include <QIcon>

namespace quavora {

// The icon in the sizes a window manager asks for.
QIcon quavoraicon();

}  // namespace quavora
