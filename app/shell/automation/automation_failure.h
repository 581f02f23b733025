// What the automation front ends (the D-Bus methods and the command line
// that calls them) answer when an action fails: one D-Bus error name per case
// of PellaryIntegrationError, plus Cancelled, Busy and Failed, each with a short
// message that says what to do. No message ever holds clip text.
#pragma once

#include <array>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "core/automation/pellary_integration_error.h"

namespace pellary::app {

inline constexpr std::string_view automationErrorPrefix = "com.norvik.pellary.Error.";

struct AutomationFailure {
  std::string name;  // the whole D-Bus error name
  std::string message;

  bool operator==(const AutomationFailure&) const = default;
};

// The error's name after the prefix, and its message.
struct AutomationFailureText {
  std::string_view name;
  std::string_view message;
};

inline constexpr std::array<std::pair<PellaryIntegrationError::Code, AutomationFailureText>, 10>
    integrationFailureTexts{{
        {PellaryIntegrationError::Code::dependencyUnavailable,
         {"DependencyUnavailable",
          "Pellary is not keeping the history yet. Wait until it has started (after its welcome window), then try "
          "again."}},
        {PellaryIntegrationError::Code::invalidURL,
         {"InvalidURL", "That is not a pellary:// link. Check the link and try again."}},
        {PellaryIntegrationError::Code::unsupportedURLAction,
         {"UnsupportedURLAction", "Pellary does not know that command. Use search, set or toggle."}},
        {PellaryIntegrationError::Code::invalidEntryIndex,
         {"InvalidEntryIndex",
          "There is no entry with that number. Use a number from 1 to 200, at most the number of entries."}},
        {PellaryIntegrationError::Code::noSafeRepresentation,
         {"NoSafeRepresentation", "There is nothing there that Pellary can keep. Copy or select text and try again."}},
        {PellaryIntegrationError::Code::protectedClipboardContent,
         {"ProtectedClipboardContent",
          "That content is marked as a password or another secret, so Pellary does not keep it."}},
        {PellaryIntegrationError::Code::maskedContentRequiresReveal,
         {"MaskedContentRequiresReveal", "That entry is hidden as sensitive. Choose it in the search panel instead."}},
        {PellaryIntegrationError::Code::unsupportedPreviewContent,
         {"UnsupportedQuickLookContent", "Pellary cannot show a preview of that entry."}},
        {PellaryIntegrationError::Code::queryTooLong,
         {"QueryTooLong", "That search is too long: use at most 1,000 characters."}},
        {PellaryIntegrationError::Code::damagedEntryContent,
         {"DamagedEntryContent",
          "That entry's content is damaged and cannot be put on the clipboard; the clipboard was left as it was. "
          "Delete the entry: open the search panel, select it and press Delete."}},
    }};

inline constexpr AutomationFailureText cancelledFailureText{"Cancelled",
                                                            "Nothing was changed: it was cancelled in Pellary."};
// A search that another search (the search panel's, or another caller's)
// ended before it was done: a refusal under load, not a failure.
inline constexpr AutomationFailureText busyFailureText{
    "Busy", "Pellary stopped this search because another search started meanwhile; nothing was changed. Try again."};
// A call refused because too many calls of its kind wait already.
inline constexpr AutomationFailureText tooManyWaitingFailureText{
    "Busy",
    "Pellary has too many requests of this kind waiting, so it did not start this one; nothing was changed. Try "
    "again in a moment."};
inline constexpr AutomationFailureText failedFailureText{
    "Failed", "Pellary could not finish it. Try again; if it keeps failing, restart Pellary."};

// What save-selection answers when the selection offers nothing readable.
inline constexpr std::string_view unreadableSelectionMessage = "Pellary could not read supported clipboard content.";

AutomationFailure automationFailure(PellaryIntegrationError::Code code);
AutomationFailure cancelledFailure();
// The selection offered nothing readable: NoSafeRepresentation, worded as
// the Services command words it.
AutomationFailure unreadableSelectionFailure();
AutomationFailure failedFailure();
AutomationFailure tooManyWaitingFailure();
// An error thrown by the integration service: its own case, a search that
// another search interrupted, a save the disk refused (Failed, with its
// cause), or Failed for anything else.
AutomationFailure automationFailure(std::exception_ptr error);
// A write that failed for a cause the person can put right (a read-only
// folder, a full disk, no permission): that cause in words, naming the file;
// nothing for any other failure.
std::optional<std::string> storageFailureCause(std::exception_ptr error);

}  // namespace pellary::app
