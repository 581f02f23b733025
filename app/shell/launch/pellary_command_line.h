#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <variant>
#include <vector>

namespace pellary::app {

// Exit statuses of `pellary <command>`.
inline constexpr int commandSucceeded = 0;
inline constexpr int commandFailed = 1;
inline constexpr int commandBadUsage = 2;
inline constexpr int commandNotRunning = 3;

inline constexpr const char* commandUsage =
    "Usage: pellary [pellary://URL...]\n"
    "       pellary search QUERY | set N | clear | toggle-incognito | save-snippet [TITLE] | save-selection\n"
    "       pellary show-menu | toggle-search | settings\n"
    "       pellary --help | --version\n";

// What `pellary --help` prints: the usage, then what each command does.
inline constexpr const char* commandHelp =
    "Usage: pellary [pellary://URL...]\n"
    "       pellary search QUERY | set N | clear | toggle-incognito | save-snippet [TITLE] | save-selection\n"
    "       pellary show-menu | toggle-search | settings\n"
    "       pellary --help | --version\n"
    "\n"
    "Without a command, Pellary runs and keeps an encrypted history of what you copy; only one runs per session.\n"
    "The commands ask the running Pellary:\n"
    "  search QUERY          prints the matching entries, \"1. text\" per line (\"\u2022\u2022\u2022\u2022\" for a "
    "masked one)\n"
    "  set N                 puts the Nth entry of the panel's list (pinned first, then newest; 1 to 200) back\n"
    "                        on the clipboard\n"
    "  clear                 asks \"Clear the tabrel?\" in Pellary; pinned entries stay\n"
    "  toggle-incognito      turns incognito (not recording) on or off and prints the new state\n"
    "  save-snippet [TITLE]  keeps the clipboard's text as a snippet\n"
    "  save-selection        keeps what is selected in another program (the X11 primary selection)\n"
    "  show-menu             opens the Pellary menu of the newest entries\n"
    "  toggle-search         opens or closes the search panel (starts Pellary when it does not run)\n"
    "  settings              opens the settings window\n"
    "  pellary://URL...      follows the links: search?q=TEXT, set?index=N, toggle (starts Pellary when it does\n"
    "                        not run)\n"
    "  --help, --version     prints this help, or the version\n"
    "\n"
    "Exit status: 0 done, 1 failed (standard error says why), 2 a wrong command line, 3 Pellary is not running.\n"
    "See man pellary for the files, the keyring and the sync server.\n";

// What `pellary --version` prints.
std::string versionText();

// One method of the running instance that a command calls.
struct InstanceCall {
  // What the command prints of the answer.
  enum class Output { none, text, incognitoState };

  std::string objectPath;
  std::string interfaceName;
  std::string method;
  std::vector<std::variant<std::string, std::int32_t>> arguments;
  Output output = Output::none;
  // Waits for a person's answer in the running instance: no time limit.
  bool waitsForPerson = false;

  bool operator==(const InstanceCall&) const = default;
};

// What the arguments after the program's name ask for.
struct PellaryCommand {
  // help and version print and end without asking any instance.
  enum class Kind { launch, openURLs, call, badUsage, help, version };

  Kind kind = Kind::launch;
  std::vector<std::string> urls;  // openURLs
  InstanceCall call;              // call
  std::string problem;            // badUsage: what is wrong, without the usage

  bool operator==(const PellaryCommand&) const = default;
};

// Nothing: launch. "--help"/"-h" or "--version" alone: help or version. A command word with its arguments: that call.
// Otherwise every argument must be a URL (scheme ":" …); they go to the running instance, or to this process once it
// launched.
PellaryCommand parsePellaryCommand(const std::vector<std::string>& arguments);

// Calls the running instance and prints what the command prints to `out`,
// a failure to `errors`; the exit status. Needs a QCoreApplication.
int runInstanceCall(const InstanceCall& call, std::ostream& out, std::ostream& errors);

// Hands URLs to the running instance; the exit status (commandNotRunning
// when none runs). Needs a QCoreApplication.
int forwardURLs(const std::vector<std::string>& urls, std::ostream& errors);

}  // namespace pellary::app
