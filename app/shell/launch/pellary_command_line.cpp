/*
 * Turns the words after the program's name into a PellaryCommand, and carries such commands to the
 * running instance over the D-Bus session bus. Parsing touches no bus: it yields a call, a list of
 * URLs, help, version, or bad usage with its message. A table of command words feeds the parser,
 * the usage and the help alike. runInstanceCall and forwardURLs then do the sending; both block,
 * write failures to the error stream, and return the exit status that tells a failure from an
 * instance that is not running.
 */
#include "app/shell/launch/pellary_command_line.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QStringList>
#include <QVariant>
#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>
#include <ostream>

#include "app/shell/automation/application_bus.h"
#include "app/shell/automation/automation_failure.h"
#include "app/shell/automation/desktop_notifier.h"
#include "app/shell/automation/intents_bus.h"
#include "app/shell/automation/single_instance.h"
#include "app/shell/automation/url_command_intake.h"
#include "core/foundation/ascii.h"

namespace pellary::app {
namespace {

constexpr int callTimeoutMilliseconds = 30'000;
// QtDBus's "no time limit".
constexpr int unlimitedTimeout = std::numeric_limits<int>::max();

// Starts with no arguments and waitsForPerson false; a command that needs either sets it on the
// returned call.
InstanceCall intentsCall(const char* method, InstanceCall::Output output = InstanceCall::Output::none) {
  return {intentsObjectPath, intentsInterfaceName, method, {}, output, false};
}

PellaryCommand call(InstanceCall instanceCall) {
  PellaryCommand command;
  command.kind = PellaryCommand::Kind::call;
  command.call = std::move(instanceCall);
  return command;
}

PellaryCommand badUsage(std::string problem) {
  PellaryCommand command;
  command.kind = PellaryCommand::Kind::badUsage;
  command.problem = std::move(problem);
  return command;
}

// RFC 3986: a letter, then letters, digits, "+", "-" or ".", then ":".
bool hasScheme(const std::string& text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0 || !isAsciiLetter(static_cast<unsigned char>(text.front()))) {
    return false;
  }
  return std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return isAsciiLetter(byte) || isAsciiDigit(byte) || c == '+' || c == '-' || c == '.';
  });
}

// A whole number in decimal, an optional sign before it; one beyond the
// 32-bit range is held at its edge (any number past 200 is refused alike).
std::optional<std::int32_t> entryNumber(const std::string& text) {
  std::string_view digits = text;
  const bool negative = !digits.empty() && digits.front() == '-';
  // The sign comes off by hand because from_chars takes no "+". One sign goes at most: "+-3"
  // leaves "-3", which the digit check below refuses, as it does a lone "-".
  if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return isAsciiDigit(c); })) {
    return std::nullopt;
  }
  // Read in 64 bits so that a number just past the 32-bit range still has a value to compare:
  // 3000000000 is read whole, then held at 2147483647.
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // On overflow from_chars leaves `value` at 0, so the error must be looked at too, or a number of
  // thirty digits would come out as 0. "-2147483648" also takes this branch, as its digits exceed
  // the maximum by one, and gets the minimum, which is its exact value.
  if (error == std::errc::result_out_of_range || value > std::numeric_limits<std::int32_t>::max()) {
    return negative ? std::numeric_limits<std::int32_t>::min() : std::numeric_limits<std::int32_t>::max();
  }
  return static_cast<std::int32_t>(negative ? -value : value);
}

// An instance that is not running stands apart from a failure because the two end in different
// exit statuses.
enum class Reach { reached, notRunning, failed };

// The running instance's own message for a failure it names, else that it
// did not answer.
void reportFailedCall(const QDBusMessage& reply, std::ostream& errors) {
  // The prefix tells an error Pellary raised, whose message is fit to print alone, from one raised
  // by the bus or by QtDBus, such as a timeout, which gets a sentence around it.
  if (reply.errorName().startsWith(
          QString::fromUtf8(automationErrorPrefix.data(), static_cast<qsizetype>(automationErrorPrefix.size())))) {
    errors << reply.errorMessage().toStdString() << "\n";
  } else {
    errors << "The running Pellary did not answer: " << reply.errorMessage().toStdString() << "\n";
  }
}

// Calls the running instance; `reply` holds its answer when reached.
Reach callInstance(const InstanceCall& instanceCall, QDBusMessage& reply, std::ostream& errors) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || bus.interface() == nullptr) {
    errors << "Pellary cannot reach the D-Bus session bus: " << bus.lastError().message().toStdString() << "\n";
    return Reach::failed;
  }
  const QString service = QString::fromLatin1(singleInstanceBusName);
  // Asked before the call, so that an absent instance gets its own message and status. Without
  // this, a call to a name nobody owns would come back as an ordinary error reply and count as
  // failed.
  if (!bus.interface()->isServiceRegistered(service).value()) {
    errors << "Pellary is not running. Start it first.\n";
    return Reach::notRunning;
  }
  QDBusMessage message = QDBusMessage::createMethodCall(service, QString::fromStdString(instanceCall.objectPath),
                                                        QString::fromStdString(instanceCall.interfaceName),
                                                        QString::fromStdString(instanceCall.method));
  QVariantList arguments;
  for (const auto& argument : instanceCall.arguments) {
    // Each argument keeps its D-Bus type, a string or a 32-bit integer, since the types make up
    // the signature the called method is matched by.
    if (const auto* text = std::get_if<std::string>(&argument)) {
      arguments << QString::fromStdString(*text);
    } else {
      arguments << QVariant::fromValue(std::get<std::int32_t>(argument));
    }
  }
  message.setArguments(arguments);
  // Blocks this thread until the answer or the time limit. A timeout comes back as an error
  // message, so it is reported as failed, though the running instance may still carry out what was
  // asked.
  reply = bus.call(message, QDBus::Block, instanceCall.waitsForPerson ? unlimitedTimeout : callTimeoutMilliseconds);
  if (reply.type() == QDBusMessage::ReplyMessage) return Reach::reached;
  reportFailedCall(reply, errors);
  return Reach::failed;
}

int exitStatus(Reach reach) {
  switch (reach) {
    case Reach::reached:
      return commandSucceeded;
    case Reach::notRunning:
      return commandNotRunning;
    case Reach::failed:
      return commandFailed;
  }
  // Reached only by a value outside the enumeration; the switch has no default, so a compiler can
  // warn when a new Reach is left out.
  return commandFailed;
}

}  // namespace

std::string versionText() {
  return std::string("pellary ") + PELLARY_VERSION + "\n";
}

namespace {

// A command line with a wrong number of arguments; nothing when it is right.
std::optional<PellaryCommand> wrongCount(const std::vector<std::string>& arguments, std::size_t least, std::size_t most,
                                         const char* problem) {
  // The command word itself is arguments[0] and is not counted, so the list must not be empty or
  // the subtraction wraps. "save-snippet a b" gives 2, which is over its most of 1.
  const std::size_t given = arguments.size() - 1;
  if (given >= least && given <= most) return std::nullopt;
  return badUsage(std::string("pellary ") + problem);
}

PellaryCommand applicationCall(const char* method, bool launches = false) {
  PellaryCommand command =
      call({applicationObjectPath, applicationInterfaceName, method, {}, InstanceCall::Output::none, false});
  // `launches` belongs to the command and not to the call: runInstanceCall is handed the call
  // alone and does not see it.
  command.launches = launches;
  return command;
}

// Each command: how the usage writes it, what --help says it does (a line
// after the first starts with "\n") and what it asks of the running Pellary.
struct CommandWord {
  const char* word;
  const char* form;
  const char* description;
  // The commands of Pellary's windows have a usage line of their own.
  bool window;
  // Gets the whole command line, the command word at index 0, so the first real argument is
  // arguments[1].
  PellaryCommand (*parse)(const std::vector<std::string>& arguments);
};

// parsePellaryCommand, usageLines and commandHelp all walk this table, so a new entry is parsed
// and documented at once. Its order is the order in the usage and the help. The lambdas capture
// nothing, which lets them convert to plain function pointers.
constexpr CommandWord commandWords[] = {
    {"search", "search QUERY",
     "prints the matching entries, \"1. text\" per line (\"\u2022\u2022\u2022\u2022\" for a masked one)", false,
     [](const std::vector<std::string>& arguments) {
       if (auto wrong = wrongCount(arguments, 1, 1, "search takes one QUERY (quote it when it has spaces).")) {
         return *wrong;
       }
       // An overlong query is turned away here as bad usage, before any call is made.
       if (isSearchQueryTooLong(arguments[1])) {
         return badUsage("pellary search: " + automationFailure(PellaryIntegrationError::Code::queryTooLong).message);
       }
       InstanceCall search = intentsCall("SearchTabrel", InstanceCall::Output::text);
       search.arguments.emplace_back(arguments[1]);
       return call(std::move(search));
     }},
    {"set", "set N",
     "puts the Nth entry of the panel's list (pinned first, then newest; 1 to 200) back\non the clipboard", false,
     [](const std::vector<std::string>& arguments) {
       if (auto wrong = wrongCount(arguments, 1, 1, "set takes one entry number N.")) return *wrong;
       const std::optional<std::int32_t> number = entryNumber(arguments[1]);
       // Only text that is no whole number stops here. "0" and "-3" are numbers to entryNumber and
       // travel on to the running instance.
       if (!number) return badUsage("pellary set takes a whole number N, such as 3.");
       InstanceCall set = intentsCall("SetClipboardToEntry");
       set.arguments.emplace_back(*number);
       return call(std::move(set));
     }},
    {"clear", "clear", "asks \"Clear the tabrel?\" in Pellary; pinned entries stay", false,
     [](const std::vector<std::string>& arguments) {
       if (auto wrong = wrongCount(arguments, 0, 0, "clear takes nothing more.")) return *wrong;
       InstanceCall clear = intentsCall("ClearTabrel");
       // The reply waits for someone to answer the question, so the call has no time limit; with
       // the usual 30 seconds, a slow answer would be reported as a failure.
       clear.waitsForPerson = true;
       return call(std::move(clear));
     }},
    {"toggle-incognito", "toggle-incognito", "turns incognito (not recording) on or off and prints the new state",
     false,
     [](const std::vector<std::string>& arguments) {
       if (auto wrong = wrongCount(arguments, 0, 0, "toggle-incognito takes nothing more.")) return *wrong;
       return call(intentsCall("ToggleIncognito", InstanceCall::Output::incognitoState));
     }},
    {"save-snippet", "save-snippet [TITLE]", "keeps the clipboard's text as a snippet", false,
     [](const std::vector<std::string>& arguments) {
       if (auto wrong =
               wrongCount(arguments, 0, 1, "save-snippet takes at most one TITLE (quote it when it has spaces).")) {
         return *wrong;
       }
       InstanceCall save = intentsCall("SaveCurrentClipboardAsSnippet");
       // A missing TITLE still travels, as an empty string, so the call has one string argument in
       // either case.
       save.arguments.emplace_back(arguments.size() == 2 ? arguments[1] : std::string());
       return call(std::move(save));
     }},
    {"save-selection", "save-selection", "keeps what is selected in another program (the X11 primary selection)", false,
     [](const std::vector<std::string>& arguments) {
       if (auto wrong = wrongCount(arguments, 0, 0, "save-selection takes nothing more.")) return *wrong;
       return applicationCall("SaveSelection");
     }},
    {"show-menu", "show-menu", "opens the Pellary menu of the newest entries", true,
     [](const std::vector<std::string>&) { return applicationCall("ShowMenu"); }},
    {"toggle-search", "toggle-search", "opens or closes the search panel (starts Pellary when it does not run)", true,
     [](const std::vector<std::string>&) { return applicationCall("ToggleSearch", true); }},
    {"settings", "settings", "opens the settings window", true,
     [](const std::vector<std::string>&) { return applicationCall("ShowSettings"); }},
};

std::string usageLines() {
  std::string lines = "Usage: pellary [pellary://URL...]\n";
  // Two passes over the table, the second for the window commands, so each group gets one line.
  // Within a line the first form follows "pellary" and the later ones follow " | ".
  for (const bool window : {false, true}) {
    std::string line;
    for (const CommandWord& command : commandWords) {
      if (command.window != window) continue;
      line += (line.empty() ? "       pellary " : " | ") + std::string(command.form);
    }
    lines += line + "\n";
  }
  return lines + "       pellary --help | --version\n";
}

// One command's lines of the help: its form, then what it does.
std::string helpLines(const std::string& form, const std::string& description) {
  constexpr std::size_t column = 24;
  std::string lines = "  " + form;
  // Pads so that the description starts at column 24: "clear" takes 2 + 5 places and gets 17
  // spaces. A form of 22 characters or more gets a single space, and the test keeps the unsigned
  // subtraction from wrapping.
  lines += std::string(form.size() + 2 < column ? column - form.size() - 2 : 1, ' ');
  for (char c : description) {
    lines += c;
    // The text after a line break is indented to the same column, so a longer description stays
    // aligned.
    if (c == '\n') lines += std::string(column, ' ');
  }
  return lines + "\n";
}

}  // namespace

const std::string& commandUsage() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const std::string usage = usageLines();
  return usage;
}

const std::string& commandHelp() {
  static const std::string help = [] {
    std::string text = commandUsage() +
                       "\nWithout a command, Pellary runs and keeps an encrypted history of what you copy; only one "
                       "runs per session.\nThe commands ask the running Pellary:\n";
    for (const CommandWord& command : commandWords) text += helpLines(command.form, command.description);
    text += helpLines("pellary://URL...",
                      "follows the links: search?q=TEXT, set?index=N, toggle (starts Pellary when it does\nnot run)");
    text += helpLines("--help, --version", "prints this help, or the version");
    return text +
           "\nExit status: 0 done, 1 failed (standard error says why), 2 a wrong command line, 3 Pellary is not "
           "running.\nSee man pellary for the files, the keyring and the sync server.\n";
  }();
  return help;
}

// Expects the arguments without the program's name; an empty list gives a default PellaryCommand.
// The options are tried first, then the command words, then the URLs.
PellaryCommand parsePellaryCommand(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return {};
  const std::string& word = arguments.front();
  if (word == "--help" || word == "-h" || word == "--version") {
    if (arguments.size() != 1) return badUsage("pellary " + word + " takes nothing more.");
    PellaryCommand command;
    command.kind = word == "--version" ? PellaryCommand::Kind::version : PellaryCommand::Kind::help;
    return command;
  }
  for (const CommandWord& command : commandWords) {
    if (word == command.word) return command.parse(arguments);
  }
  if (std::all_of(arguments.begin(), arguments.end(), hasScheme)) {
    // The URLs are judged as one list: a refusal gives bad usage with its message, and none of
    // them is passed on.
    if (const std::optional<AutomationFailure> refusal = refusalOfURLs(arguments)) return badUsage(refusal->message);
    PellaryCommand open;
    open.kind = PellaryCommand::Kind::openURLs;
    open.urls = arguments;
    return open;
  }
  return badUsage("pellary does not know that command.");
}

int runInstanceCall(const InstanceCall& instanceCall, std::ostream& out, std::ostream& errors) {
  QDBusMessage reply;
  const Reach reach = callInstance(instanceCall, reply, errors);
  if (reach != Reach::reached) return exitStatus(reach);
  // A reply without arguments gives an invalid QVariant here, which reads as empty text or as
  // false.
  const QVariant value = reply.arguments().value(0);
  switch (instanceCall.output) {
    case InstanceCall::Output::none:
      break;
    case InstanceCall::Output::text:
      // An empty result prints nothing, not even a blank line, and still counts as success.
      if (const std::string text = value.toString().toStdString(); !text.empty()) out << text << "\n";
      break;
    case InstanceCall::Output::incognitoState:
      out << (value.toBool() ? incognitoOnNotice : incognitoOffNotice) << "\n";
      break;
  }
  return commandSucceeded;
}

int forwardURLs(const std::vector<std::string>& urls, std::ostream& errors) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  // A list of strings, not one argument per URL.
  QStringList list;
  for (const std::string& url : urls) list << QString::fromStdString(url);
  if (!bus.isConnected() || bus.interface() == nullptr) {
    errors << "Pellary cannot reach the D-Bus session bus: " << bus.lastError().message().toStdString() << "\n";
    return commandFailed;
  }
  const QString service = QString::fromLatin1(singleInstanceBusName);
  // Told by the status alone: unlike callInstance, this writes nothing to `errors` when no
  // instance runs.
  if (!bus.interface()->isServiceRegistered(service).value()) return commandNotRunning;
  QDBusMessage message =
      QDBusMessage::createMethodCall(service, QString::fromLatin1(applicationObjectPath),
                                     QString::fromLatin1(applicationInterfaceName), QStringLiteral("OpenURLs"));
  message << list;
  const QDBusMessage reply = bus.call(message, QDBus::Block, callTimeoutMilliseconds);
  if (reply.type() == QDBusMessage::ReplyMessage) return commandSucceeded;
  reportFailedCall(reply, errors);
  return commandFailed;
}

}  // namespace pellary::app
