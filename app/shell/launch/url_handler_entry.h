// Which program opens pellary:// links. The installed desktop entry names the
// installed program; a checkout's scripts/run puts the user's own entry of the
// same id in front of it, naming that checkout's build. Once the installed
// program runs, such a leftover would keep sending links to a build that may
// be gone, so it goes and the installed entry takes over.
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

}  // namespace pellary::app
