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

// The usage lines, built from the one list of commands.
const std::string& commandUsage();
// What `pellary --help` prints: the usage, then what each command does.
const std::string& commandHelp();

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
  // call: with no instance running, this process becomes it and then acts.
  bool launches = false;
  std::string problem;  // badUsage: what is wrong, without the usage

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
