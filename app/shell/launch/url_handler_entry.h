// Which program opens pellary:// links, and which one the command `pellary`
// starts. The installed desktop entry names the installed program; a
// checkout's scripts/run puts the user's own entry of the same id in front of
// it, naming that checkout's build, and links the build as ~/.local/bin/pellary,
// which comes first on PATH. Once the installed program runs, such leftovers
// would keep sending links and commands to a build that may be gone (and that
// build would set "Open at login" back to itself), so they go and the installed
// program takes over.
#pragma once

#include <filesystem>
#include <string>

namespace pellary::app {

inline constexpr const char* urlHandlerEntryFileName = "com.norvik.pellary.desktop";

// True when `program` is not inside `buildTree`, the build folder it was made
// in: it runs as installed, not from a checkout.
bool runsInstalled(const std::filesystem::path& program, const std::filesystem::path& buildTree);
// This process's program and its build folder, as compiled in.
bool thisProgramRunsInstalled();

enum class UrlHandlerRepair {
  // No entry of the user's, or one that is not a checkout's (it names this
  // program, runs something else, or cannot be read): left as it is.
  none,
  removed,
  // A checkout's entry is there but could not be removed; `failure` says why.
  failed,
};

// Removes the user's entry in `applicationsFolder` when its Exec names a
// program called "pellary" by an absolute path other than `installedProgram`.
UrlHandlerRepair forgetCheckoutUrlHandler(const std::filesystem::path& applicationsFolder,
                                          const std::filesystem::path& installedProgram, std::string& failure);
// The same for $XDG_DATA_HOME/applications (else ~/.local/share/applications)
// and this program, when it runs installed; none when it runs from a checkout.
UrlHandlerRepair forgetCheckoutUrlHandlerOfUser(std::string& failure);

// Removes `binFolder`/pellary when it is the link scripts/run makes: a
// symbolic link to a checkout's build (an absolute path ending in
// build/app/pellary) other than `installedProgram`, even one whose checkout
// is gone. Anything else there is the user's and stays.
UrlHandlerRepair forgetCheckoutCommandLink(const std::filesystem::path& binFolder,
                                           const std::filesystem::path& installedProgram, std::string& failure);
// The same for ~/.local/bin and this program, when it runs installed.
UrlHandlerRepair forgetCheckoutCommandLinkOfUser(std::string& failure);

}  // namespace pellary::app
