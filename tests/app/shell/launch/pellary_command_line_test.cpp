#include "app/shell/launch/pellary_command_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace pellary::app {
namespace {

constexpr const char* intents = "com.norvik.pellary.Intents";
constexpr const char* intentsPath = "/com/norvik/pellary/Intents";

PellaryCommand intentsCommand(const char* method, std::vector<std::variant<std::string, std::int32_t>> arguments,
                              InstanceCall::Output output = InstanceCall::Output::none, bool waits = false) {
  PellaryCommand command;
  command.kind = PellaryCommand::Kind::call;
  command.call = {intentsPath, intents, method, std::move(arguments), output, waits};
  return command;
}

PellaryCommand application(const char* method, bool launches = false) {
  PellaryCommand command;
  command.kind = PellaryCommand::Kind::call;
  command.call = {"/com/norvik/pellary", "com.norvik.pellary.Application", method, {}, {}, false};
  command.launches = launches;
  return command;
}

PellaryCommand ofKind(PellaryCommand::Kind kind) {
  PellaryCommand command;
  command.kind = kind;
  return command;
}

PellaryCommand urls(std::vector<std::string> list) {
  PellaryCommand command;
  command.kind = PellaryCommand::Kind::openURLs;
  command.urls = std::move(list);
  return command;
}

TEST(PellaryCommandLineTest, TheArgumentsAndWhatTheyAskFor) {
  constexpr auto maximum = std::numeric_limits<std::int32_t>::max();
  constexpr auto minimum = std::numeric_limits<std::int32_t>::min();
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    PellaryCommand expected;
  };
  PellaryCommand saveSelection;
  saveSelection.kind = PellaryCommand::Kind::call;
  saveSelection.call = {"/com/norvik/pellary", "com.norvik.pellary.Application", "SaveSelection", {}, {}, false};
  const std::vector<Case> cases{
      {"nothing launches", {}, PellaryCommand{}},
      {"search", {"search", "two words"}, intentsCommand("SearchTabrel", {"two words"}, InstanceCall::Output::text)},
      {"an empty search", {"search", ""}, intentsCommand("SearchTabrel", {""}, InstanceCall::Output::text)},
      {"set", {"set", "3"}, intentsCommand("SetClipboardToEntry", {3})},
      {"set 0 is the instance's to refuse", {"set", "0"}, intentsCommand("SetClipboardToEntry", {0})},
      {"set with a sign", {"set", "-4"}, intentsCommand("SetClipboardToEntry", {-4})},
      {"set past 32 bits", {"set", "99999999999999999999"}, intentsCommand("SetClipboardToEntry", {maximum})},
      {"set far below", {"set", "-99999999999"}, intentsCommand("SetClipboardToEntry", {minimum})},
      {"clear waits for the person", {"clear"}, intentsCommand("ClearTabrel", {}, InstanceCall::Output::none, true)},
      {"toggle-incognito",
       {"toggle-incognito"},
       intentsCommand("ToggleIncognito", {}, InstanceCall::Output::incognitoState)},
      {"save-snippet without a title", {"save-snippet"}, intentsCommand("SaveCurrentClipboardAsSnippet", {""})},
      {"save-snippet with a title",
       {"save-snippet", "Greeting"},
       intentsCommand("SaveCurrentClipboardAsSnippet", {"Greeting"})},
      {"save-selection", {"save-selection"}, saveSelection},
      {"show-menu asks the running Pellary", {"show-menu"}, application("ShowMenu")},
      {"settings asks the running Pellary", {"settings"}, application("ShowSettings")},
      {"toggle-search starts Pellary when none runs", {"toggle-search"}, application("ToggleSearch", true)},
      {"--help", {"--help"}, ofKind(PellaryCommand::Kind::help)},
      {"-h", {"-h"}, ofKind(PellaryCommand::Kind::help)},
      {"--version", {"--version"}, ofKind(PellaryCommand::Kind::version)},
      {"one URL", {"pellary://search?q=abc"}, urls({"pellary://search?q=abc"})},
      {"links of every command, in order",
       {"pellary://toggle", "PELLARY://set?index=2", "pellary://search?q=a%20b"},
       urls({"pellary://toggle", "PELLARY://set?index=2", "pellary://search?q=a%20b"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parsePellaryCommand(c.arguments), c.expected);
  }
}

TEST(PellaryCommandLineTest, BadUsageSaysWhatIsWrong) {
  struct Case {
    std::vector<std::string> arguments;
    const char* problem;
  };
  const std::vector<Case> cases{
      {{"search"}, "pellary search takes one QUERY (quote it when it has spaces)."},
      {{"search", "two", "words"}, "pellary search takes one QUERY (quote it when it has spaces)."},
      {{"set"}, "pellary set takes one entry number N."},
      {{"set", "three"}, "pellary set takes a whole number N, such as 3."},
      {{"set", "3.5"}, "pellary set takes a whole number N, such as 3."},
      {{"set", "-"}, "pellary set takes a whole number N, such as 3."},
      {{"clear", "now"}, "pellary clear takes nothing more."},
      {{"toggle-incognito", "on"}, "pellary toggle-incognito takes nothing more."},
      {{"save-snippet", "a", "b"}, "pellary save-snippet takes at most one TITLE (quote it when it has spaces)."},
      {{"save-selection", "x"}, "pellary save-selection takes nothing more."},
      {{"frobnicate"}, "pellary does not know that command."},
      {{"--frobnicate"}, "pellary does not know that command."},
      {{"--help", "search"}, "pellary --help takes nothing more."},
      {{"--version", "2"}, "pellary --version takes nothing more."},
      {{"pellary://toggle", "not a url"}, "pellary does not know that command."},
      {{":no-scheme"}, "pellary does not know that command."},
      {{"1http://x"}, "pellary does not know that command."},
      // Links that cannot be carried out are refused with the reason, not dropped.
      {{"https://example.com"}, "That is not a pellary:// link. Check the link and try again."},
      {{"pellary://frobnicate"}, "Pellary does not know that command. Use search, set or toggle."},
      {{"pellary://set?index=0"},
       "There is no entry with that number. Use a number from 1 to 200, at most the number of entries."},
      {{"pellary://toggle", "x-y.z+1:rest"},
       "Link 2 of 2: That is not a pellary:// link. Check the link and try again. None of the links was opened."},
      {{"pellary://search?q=" + std::string(1'001, 'a')}, "That search is too long: use at most 1,000 characters."},
      {{"search", std::string(1'001, 'a')}, "pellary search: That search is too long: use at most 1,000 characters."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    const PellaryCommand command = parsePellaryCommand(c.arguments);
    EXPECT_EQ(command.kind, PellaryCommand::Kind::badUsage);
    EXPECT_EQ(command.problem, c.problem);
  }
}

// The usage and the help come from the one list of commands the parser
// reads: every command it takes is in both, and the help says what it does.
TEST(PellaryCommandLineTest, TheUsageAndTheHelpNameEveryCommand) {
  const std::vector<std::pair<std::string, std::string>> commands{
      {"search QUERY", "prints the matching entries"},
      {"set N", "puts the Nth entry"},
      {"clear", "asks \"Clear the tabrel?\""},
      {"toggle-incognito", "turns incognito"},
      {"save-snippet [TITLE]", "keeps the clipboard's text as a snippet"},
      {"save-selection", "keeps what is selected in another program"},
      {"show-menu", "opens the Pellary menu"},
      {"toggle-search", "opens or closes the search panel"},
      {"settings", "opens the settings window"},
  };
  for (const auto& [form, description] : commands) {
    SCOPED_TRACE(form);
    EXPECT_NE(commandUsage().find(form), std::string::npos);
    const std::size_t line = commandHelp().find("\n  " + form + " ");
    ASSERT_NE(line, std::string::npos);
    EXPECT_EQ(commandHelp().find(description, line), commandHelp().find_first_not_of(' ', line + 3 + form.size()));
    EXPECT_NE(parsePellaryCommand({form.substr(0, form.find(' ')), "x"}).kind, PellaryCommand::Kind::openURLs);
  }
  EXPECT_EQ(commandHelp().rfind(commandUsage(), 0), 0u) << "the help starts with the usage";
}

}  // namespace
}  // namespace pellary::app
