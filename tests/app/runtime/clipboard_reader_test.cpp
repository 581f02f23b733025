/*
 * Checks how a ClipboardReader turns the clipboard's contents into a ClipboardRead:
 * representations, offered types, change count, date and source application. The fixture's read
 * builds a new reader with a fixed clock and a fixed active window, so the result depends on the
 * fake clipboard, the window passed in and the desktop entries in a temporary directory. Entries
 * must be written before read is called, because the index is made inside it. Some tests give the
 * reader contents directly, the way a reported change is read.
 */
#include "app/runtime/clipboard_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/clip/clipboard_capture_pipeline.h"
#include "tests/app/runtime/support/fake_pasteboard.h"
#include "tests/support/temporary_directory.h"

namespace pellary::app {
namespace {

namespace fs = std::filesystem;
using testing::FakePasteboard;

// Answers the window query with one value set at construction; an empty optional stands for no
// known active window.
class FixedWindow final : public ActiveWindowQuery {
 public:
  explicit FixedWindow(std::optional<ActiveWindowIdentity> window) : window_(std::move(window)) {}
  std::optional<ActiveWindowIdentity> activeWindow() const override { return window_; }

 private:
  std::optional<ActiveWindowIdentity> window_;
};

class ClipboardReaderTest : public ::testing::Test {
 protected:
  // Runs before each test, so the index has a directory to look into even when a test writes no
  // entries.
  void SetUp() override { fs::create_directories(directory / "applications"); }

  // Called without a window, the resolver has nothing to go by and the source stays empty.
  ClipboardRead read(std::optional<ActiveWindowIdentity> window = std::nullopt) {
    auto resolver = std::make_shared<X11ClipboardSourceResolver>(std::make_shared<FixedWindow>(std::move(window)),
                                                                 DesktopEntryIndex({directory / "applications"}, "C"));
    ClipboardReader reader(pasteboard, resolver, [] { return Date{42}; });
    return reader.read();
  }

  std::shared_ptr<FakePasteboard> pasteboard = std::make_shared<FakePasteboard>();
  pellary::testing::TemporaryDirectory temporary{"pellary-reader"};
  // Initialised from temporary, so it has to be declared after it: members are initialised in the
  // order of their declaration.
  const fs::path directory = temporary.path();
};

TEST_F(ClipboardReaderTest, RepresentationsFollowThePipelineOrderAndEveryOfferedTypeIsListed) {
  pasteboard->set({{"public.utf8-plain-text", "hi"},
                   {"x-kde-passwordManagerHint", std::nullopt},
                   {"public.html", "<b>hi</b>"},
                   {"public.png", std::nullopt}});  // offered, but no bytes came
  ClipboardRead result = read();
  // Four types are offered and two survive: the marker and the image came without bytes. HTML
  // moves ahead of the plain text although it was offered later, because the order is the
  // pipeline's and not the clipboard's.
  ASSERT_EQ(result.representations.size(), 2u);
  EXPECT_EQ(result.representations[0], ClipboardRepresentationRead("public.html", bytesFromString("<b>hi</b>")));
  EXPECT_EQ(result.representations[1], ClipboardRepresentationRead("public.utf8-plain-text", bytesFromString("hi")));
  // A type without bytes has no representation, so this set is the one place where the password
  // manager's marker can be seen.
  EXPECT_EQ(result.availableTypes, (std::set<std::string>{"public.utf8-plain-text", "x-kde-passwordManagerHint",
                                                          "public.html", "public.png"}));
  EXPECT_EQ(result.changeCount, 1);
  EXPECT_EQ(result.capturedAt, Date{42});
  EXPECT_EQ(result.source, ClipboardSource{});
}

TEST_F(ClipboardReaderTest, OnlyUnsupportedTypesGiveNoRepresentations) {
  pasteboard->set({{"application/x-thing", "x"}, {"text/x-moz-url", "y"}});
  ClipboardRead result = read();
  EXPECT_TRUE(result.representations.empty());
  EXPECT_EQ(result.availableTypes, (std::set<std::string>{"application/x-thing", "text/x-moz-url"}));
}

TEST_F(ClipboardReaderTest, TheChangeCountIsTakenAfterReading) {
  pasteboard->set({{"public.utf8-plain-text", "first"}});
  // Replaces the contents while they are being read, as a second program copying at that moment
  // would.
  pasteboard->onNextContentsRead = [this] { pasteboard->set({{"public.utf8-plain-text", "second"}}); };
  // The read began at change 1 and reports 2. A caller that noted the count beforehand can tell
  // from the difference that the read was overtaken.
  EXPECT_EQ(read().changeCount, 2);
}

TEST_F(ClipboardReaderTest, FileUrls) {
  fs::path existing = directory / "ten bytes.txt";
  // The temporary stream closes at the end of this statement, so the ten bytes are on disk before
  // the reader asks for the size.
  std::ofstream(existing) << "0123456789";
  // The space is written as %20 in the URL; the expected path has the real space, so the reader
  // must decode it.
  std::string existingUrl = "file://" + directory.string() + "/ten%20bytes.txt";
  std::string missingUrl = "file://" + directory.string() + "/missing.txt";

  struct Case {
    std::string offered;
    ClipboardRepresentationRead expected;
  };
  // An existing file gives its decoded path and size, a missing one just the path. A web address
  // is its own path, and text that is no URL has none. In the last case the sizes are 10, nothing
  // for the missing file, and 10 again: a file named twice counts twice, giving 20.
  const std::vector<Case> cases{
      {existingUrl, {"public.file-url", bytesFromString(existingUrl), existing.string(), 10}},
      {missingUrl, {"public.file-url", bytesFromString(missingUrl), directory.string() + "/missing.txt"}},
      {"https://example.org/a", {"public.file-url", bytesFromString("https://example.org/a"), "https://example.org/a"}},
      {"not a url", {"public.file-url", bytesFromString("not a url")}},
      // Several files: the first names the path, their sizes add up.
      {existingUrl + "\n" + missingUrl + "\n" + existingUrl,
       {"public.file-url", bytesFromString(existingUrl + "\n" + missingUrl + "\n" + existingUrl), existing.string(),
        20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offered);
    pasteboard->set({{"public.file-url", c.offered}});
    ClipboardRead result = read();
    ASSERT_EQ(result.representations.size(), 1u);
    EXPECT_EQ(result.representations[0], c.expected);
  }
  // The missing file's size is the URL text's length.
  pasteboard->set({{"public.file-url", missingUrl}});
  EXPECT_EQ(read().representations[0].byteSize, static_cast<std::int64_t>(missingUrl.size()));
}

TEST_F(ClipboardReaderTest, TheSourceIsTheActiveWindowsDesktopApplication) {
  std::ofstream(directory / "applications" / "org.example.Editor.desktop")
      << "[Desktop Entry]\nType=Application\nName=Example Editor\nExec=example-editor %F\n";
  ActiveWindowIdentity window;
  // Matches the name of the desktop file above without its .desktop ending, which is how the entry
  // is found.
  window.gtkApplicationId = "org.example.Editor";
  pasteboard->set({{"public.utf8-plain-text", "x"}});
  EXPECT_EQ(read(window).source, (ClipboardSource{"org.example.Editor", "Example Editor"}));

  // The Wayland compositor's bridge holds a Wayland program's copy: neither
  // it nor the active window names that program.
  PasteboardContents bridged = *pasteboard->contents();
  // Set on a copy, so the contents held by the fake stay as they were.
  bridged.bridged = true;
  auto resolver = std::make_shared<X11ClipboardSourceResolver>(std::make_shared<FixedWindow>(window),
                                                               DesktopEntryIndex({directory / "applications"}, "C"));
  // The same window was resolved to the editor a moment ago, so the empty source comes from the
  // bridged mark alone.
  EXPECT_EQ(ClipboardReader(pasteboard, resolver, [] { return Date{42}; }).read(bridged).source, ClipboardSource{});
}

TEST_F(ClipboardReaderTest, AReportedChangeIsReadAsItWasAndAnOversizedOneIsTurnedAwayAsTooLarge) {
  pasteboard->set({{"public.utf8-plain-text", "reported"}});
  // Keeps change 1 alive after the next set replaces it on the clipboard.
  std::shared_ptr<const PasteboardContents> reported = pasteboard->contents();
  pasteboard->set({{"public.utf8-plain-text", "newer"}});
  ClipboardReader reader(pasteboard, nullptr, [] { return Date{7}; });
  ClipboardRead result = reader.read(*reported);
  // The count comes from the contents passed in, not from the clipboard, which is at 2 by now.
  // Otherwise old text would be filed under the newer change.
  EXPECT_EQ(result.changeCount, 1);
  EXPECT_EQ(result.capturedAt, Date{7});
  EXPECT_EQ(result.representations,
            (std::vector<ClipboardRepresentationRead>{{"public.utf8-plain-text", bytesFromString("reported")}}));

  // The read stopped past the limit: the size, no bytes; the pipeline gives
  // the same reason as for a whole read of that size.
  pasteboard->setOversized("public.html", 60'000'000);
  result = reader.read();
  // The last field is the byte size. It has to be carried apart from the bytes, since without them
  // there is nothing to measure.
  EXPECT_EQ(result.representations,
            (std::vector<ClipboardRepresentationRead>{{"public.html", std::nullopt, std::nullopt, 60'000'000}}));
  ClipboardCapturePipeline pipeline(ClipboardCapturePolicy{});
  // The pipeline decides on the stated size alone, and its reason names both that size and the
  // limit.
  EXPECT_EQ(pipeline.process(result),
            ClipboardCaptureOutcome::ignored(ClipboardCaptureIgnoreReason::exceedsMaximumByteSize(
                60'000'000, ClipboardCapturePolicy::defaultMaximumByteSize)));
}

}  // namespace
}  // namespace pellary::app
