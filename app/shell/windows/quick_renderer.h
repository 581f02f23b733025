#pragma once

namespace pellary::app {

// Draws the Qt Quick windows with Qt's software renderer unless the
// environment names a renderer (QT_QUICK_BACKEND, QSG_RHI_BACKEND). The
// windows are small and mostly text, and the program spends its life in the
// background: a GPU driver loaded for them would stay resident (tens of MiB,
// over a hundred for a software GL) and slow the first showing. Call before
// the first Qt Quick window.
void chooseQuickRenderer();

}  // namespace pellary::app
