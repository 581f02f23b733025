#pragma once

#include <functional>
#include <optional>

#include "app/runtime/pasteboard.h"
#include "app/shell/automation/automation_failure.h"
#include "core/automation/integration_service.h"
#include "core/automation/services_command_router.h"

namespace pellary::app {

// "Save in Pellary" for a selection another application holds (the X11
// PRIMARY selection, which save-selection reads): its types and the
// representations of the captured types become a ServiceClipboardInput for
// the Services router, which refuses protected content, keeps only safe types
// and hands the rest to the integration service. Unlike a Services menu, the
// caller hears how it ended.
class SelectionServicesProvider {
 public:
  // Nothing when the selection was kept, else why not.
  using Completion = std::function<void(std::optional<AutomationFailure>)>;

  explicit SelectionServicesProvider(ServicesCommandRouter router);

  // Answers at once when the selection offers nothing readable; otherwise
  // the save runs through `runInBackground`, and `done` is called there.
  void saveInPellary(const PasteboardContents& selection,
                     const std::function<void(std::function<void()>)>& runInBackground, Completion done) const;

  // Every offered type, and one representation per captured type in the
  // capture order (not the selection's): a file URL with its path, any other
  // type (or a file URL that is no file URL) as its bytes.
  static ServiceClipboardInput serviceInput(const PasteboardContents& selection);

 private:
  ServicesCommandRouter router_;
};

}  // namespace pellary::app
