/*
 * Compiles the interface's destructor once, here, rather than in each including file.
 */
#include "ui/shell/tray_menu_view_model.h"

namespace pellary::ui {

TrayMenuViewModel::~TrayMenuViewModel() = default;

}  // namespace pellary::ui
