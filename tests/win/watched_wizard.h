// The wizard with a watch on its own window: after every message the window
// gets, whether it is visible is noted, so that a test can say whether a run
// ever put the wizard on the screen (at whatever size).
#pragma once

#include <windows.h>

#include "ui/CorvaneDlg.h"

namespace wizardtest {

class WatchedWizard : public CCorvaneDlg {
 public:
  using CCorvaneDlg::CCorvaneDlg;
  // True once the window was visible after one of its messages.
  bool everVisible = false;

 protected:
  bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result) override {
    const bool handled = CCorvaneDlg::OnMessage(message, wParam, lParam, result);
    if (::IsWindowVisible(GetSafeHwnd())) everVisible = true;
    return handled;
  }
};

}  // namespace wizardtest
