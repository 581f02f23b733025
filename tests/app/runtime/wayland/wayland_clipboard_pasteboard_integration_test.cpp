// The capture loop over the Wayland clipboard of a real compositor (a headless
// sway, started by scripts/with-desktop), with wl-copy and wl-paste as the
// other clients, and a small data-control client where a source has to
// misbehave.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/runtime/clipboard_monitor.h"
#include "app/runtime/pasteboard_writer.h"
#include "app/runtime/wayland/wayland_clipboard_pasteboard.h"
#include "tests/support/outside_programs.h"
#include "tests/support/wait_for.h"

using pellary::testing::outsideProgram;
using pellary::testing::waitFor;

namespace pellary::app {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

std::string text(const std::optional<Bytes>& bytes) {
  return bytes ? stringFromBytes(*bytes) : std::string("<none>");
}

// What a text copied with wl-copy is captured as: its UTF-8 text (it offers
// text/plain too, which the UTF-8 text makes needless to read).
std::string wlCopied(const std::string& copied) {
  return "public.utf8-plain-text=" + copied;
}

// Bytes no text tool would pass through unchanged.
std::string binaryBytes(std::size_t size) {
  std::string bytes = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  bytes.resize(size);
  for (std::size_t i = 16; i < size; ++i) bytes[i] = static_cast<char>(i * 31 % 256);
  return bytes;
}

class WaylandClipboardTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "pellary-test";
    static char* argv[] = {name, nullptr};
    application = new QCoreApplication(argc, argv);
  }
  static void TearDownTestSuite() {
    delete application;
    application = nullptr;
  }

  void SetUp() override {
    ASSERT_NE(std::getenv("WAYLAND_DISPLAY"), nullptr) << "needs a compositor (scripts/with-desktop)";
    open({});
  }

  void open(WaylandClipboardPasteboard::Limits limits, ClipboardCapturePolicy policy = {}) {
    if (monitor) monitor->stop();
    monitor.reset();
    pasteboard = WaylandClipboardPasteboard::open(limits);
    ASSERT_TRUE(pasteboard) << "the compositor offers data control";
    // Wayland names no source application.
    reader = std::make_shared<ClipboardReader>(
        pasteboard, std::make_shared<X11ClipboardSourceResolver>(nullptr, DesktopEntryIndex({}, "")));
    pipeline = std::make_shared<ClipboardCapturePipeline>(policy);
    monitor = ClipboardMonitor::create(reader, pipeline, [this](const ClipboardCaptureEvent& event) {
      std::lock_guard lock(mutex);
      events.push_back(event);
    });
  }

  void TearDown() override {
    for (auto& process : helpers) {
      process->kill();
      process->waitForFinished(2000);
    }
    if (monitor) monitor->stop();
    monitor.reset();
    reader.reset();
    pasteboard.reset();
  }

  // wl-copy copies and leaves a server in the background, as a user's copy does.
  static void wlCopy(const std::string& bytes, const std::string& type = "", bool primary = false) {
    QProcess process;
    QStringList arguments;
    if (!type.empty()) arguments << "--type" << QString::fromStdString(type);
    if (primary) arguments << "--primary";
    process.start(outsideProgram("wl-copy"), arguments);
    ASSERT_TRUE(process.waitForStarted(5000));
    process.write(bytes.data(), static_cast<qint64>(bytes.size()));
    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished(10'000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
  }

  static std::string wlPaste(const std::string& type) {
    QProcess process;
    process.start(outsideProgram("wl-paste"), {"--no-newline", "--type", QString::fromStdString(type)});
    EXPECT_TRUE(process.waitForFinished(10'000));
    return process.readAllStandardOutput().toStdString();
  }

  // The types the clipboard offers now, as a pasting program sees them.
  static std::vector<std::string> listedTypes() {
    QProcess process;
    process.start(outsideProgram("wl-paste"), {"--list-types"});
    EXPECT_TRUE(process.waitForFinished(10'000));
    std::vector<std::string> types;
    for (const QString& line : QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
      types.push_back(line.toStdString());
    }
    return types;
  }

  // The data-control client of the tests, once the compositor holds its selection.
  QProcess& offer(const QStringList& arguments) {
    helpers.push_back(std::make_unique<QProcess>());
    QProcess& process = *helpers.back();
    process.start(PELLARY_WAYLAND_OFFER, arguments);
    EXPECT_TRUE(process.waitForStarted(5000));
    QByteArray said;
    EXPECT_TRUE(waitFor([&] {
      process.waitForReadyRead(20);
      said += process.readAllStandardOutput();
      return said.contains("ready");
    })) << "the helper did not take the clipboard";
    return process;
  }

  std::vector<ClipboardCaptureEvent> captured() {
    std::lock_guard lock(mutex);
    return events;
  }

  std::vector<std::string> capturedTexts() {
    std::vector<std::string> texts;
    for (const ClipboardCaptureEvent& event : captured()) {
      std::string joined;
      for (const ClipRepresentation& representation : event.snapshot.representations) {
        if (!joined.empty()) joined += " | ";
        joined += representation.uti + "=" + text(representation.data);
      }
      texts.push_back(joined);
    }
    return texts;
  }

  bool waitForCaptures(std::size_t count, std::chrono::milliseconds limit = 5000ms) {
    return waitFor([&] { return captured().size() >= count; }, limit);
  }

  static inline QCoreApplication* application = nullptr;
  std::shared_ptr<WaylandClipboardPasteboard> pasteboard;
  std::shared_ptr<ClipboardReader> reader;
  std::shared_ptr<ClipboardCapturePipeline> pipeline;
  std::shared_ptr<ClipboardMonitor> monitor;
  std::vector<std::unique_ptr<QProcess>> helpers;
  std::mutex mutex;
  std::vector<ClipboardCaptureEvent> events;
};

TEST_F(WaylandClipboardTest, CopiesAreCapturedWithTheirTypesButNotWhatWasThereAtStart) {
  wlCopy("already there");
  ASSERT_TRUE(waitFor([&] {
    return pasteboard->contents()->stringForType("public.utf8-plain-text") == "already there";
  })) << "the change before the start is read as the clipboard's contents";
  monitor->start();

  const std::string png = binaryBytes(4096);
  struct Copy {
    const char* name;
    std::function<void()> copy;
    std::string captured;
  };
  const std::vector<Copy> copies{
      {"plain text", [] { wlCopy("plain text", "text/plain;charset=utf-8"); }, wlCopied("plain text")},
      {"an image", [&] { wlCopy(png, "image/png"); }, "public.png=" + png},
      {"several types at once, offered text first",
       [&] {
         offer({"text/plain;charset=utf-8", "plain", "text/html", "<i>rich</i>", "application/x-extra", "z"});
       },
       "public.html=<i>rich</i> | public.utf8-plain-text=plain"},
  };
  std::size_t count = 0;
  for (const Copy& row : copies) {
    SCOPED_TRACE(row.name);
    row.copy();
    ASSERT_TRUE(waitForCaptures(++count));
    EXPECT_EQ(capturedTexts().back(), row.captured);
    EXPECT_EQ(captured().back().snapshot.source, ClipboardSource{}) << "Wayland names no source application";
  }
  EXPECT_EQ(reader->read().availableTypes,
            (std::set<std::string>{"public.utf8-plain-text", "public.html", "application/x-extra"}));
  EXPECT_EQ(captured().size(), copies.size()) << "nothing from before the start";
}

TEST_F(WaylandClipboardTest, AWriteIsPastedByOtherClientsTypeByTypeAndIsNotCapturedAgain) {
  monitor->start();
  DesktopPasteboardClient client(pasteboard, makeOwnWriteCallback(monitor));
  const std::string png = binaryBytes(300 * 1024);  // more than a pipe holds at once
  std::int64_t written = 0;
  // From a worker thread, as the application's writer does.
  std::thread writer([&] {
    written = client.write({{"public.utf8-plain-text", bytesFromString("written back"), std::nullopt},
                            {"public.html", bytesFromString("<p>written back</p>"), std::nullopt},
                            {"public.png", bytesFromString(png), std::nullopt}});
  });
  writer.join();
  ASSERT_GT(written, 0);

  struct Paste {
    const char* type;
    std::string bytes;
  };
  const Paste pastes[] = {
      {"text/plain;charset=utf-8", "written back"},
      {"text/plain", "written back"},
      {"text/html", "<p>written back</p>"},
      {"image/png", png},
  };
  for (const Paste& row : pastes) {
    SCOPED_TRACE(row.type);
    const std::string pasted = wlPaste(row.type);
    EXPECT_EQ(pasted.size(), row.bytes.size());
    EXPECT_TRUE(pasted == row.bytes) << "byte for byte";
  }
  wlCopy("copied after the write");
  ASSERT_TRUE(waitForCaptures(1));
  EXPECT_EQ(capturedTexts(), std::vector<std::string>{wlCopied("copied after the write")});
}

// Put back, a text is offered under each name its program offered it, and
// each UTF-8 name gives the UTF-8 text, also where the program's text/plain
// form wrote the non-ASCII characters as escapes (as GTK's does).
TEST_F(WaylandClipboardTest, ARestoredTextIsOfferedUnderEveryNameItWasOfferedUnder) {
  monitor->start();
  DesktopPasteboardClient client(pasteboard, makeOwnWriteCallback(monitor));
  const std::string utf8 = "\u0109 \u4f60\u597d caf\u00e9";
  const std::string escaped = "\\u0109 \\u4f60\\u597d caf\\u00e9";
  struct Case {
    const char* name;
    std::function<void()> copy;
    std::vector<std::string> utf8Types;
  };
  const std::vector<Case> cases{
      {"wl-copy", [&] { wlCopy(utf8); }, {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING", "TEXT", "STRING"}},
      {"a GTK program",
       [&] {
         offer({"UTF8_STRING", utf8.c_str(), "TEXT", escaped.c_str(), "STRING", escaped.c_str(),
                "text/plain;charset=utf-8", utf8.c_str(), "text/plain", escaped.c_str()});
       },
       {"UTF8_STRING", "text/plain;charset=utf-8"}},
  };
  std::size_t count = 0;
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    row.copy();
    ASSERT_TRUE(waitForCaptures(++count));
    const std::vector<std::string> copiedTypes = listedTypes();
    std::vector<ClipRepresentation> representations = captured().back().snapshot.representations;
    wlCopy(std::string("between, after ") + row.name);
    ASSERT_TRUE(waitForCaptures(++count));

    ASSERT_GT(client.write(representations), 0);
    std::vector<std::string> restoredTypes = listedTypes();
    for (const std::string& type : copiedTypes) {
      EXPECT_TRUE(std::find(restoredTypes.begin(), restoredTypes.end(), type) != restoredTypes.end())
          << type << " is not offered again";
    }
    for (const std::string& type : row.utf8Types) EXPECT_EQ(wlPaste(type), utf8) << type;
  }
}

TEST_F(WaylandClipboardTest, SourcesThatSendTooMuchNeverWriteOrVanishDoNotHoldUpTheNextCopy) {
  WaylandClipboardPasteboard::Limits limits;
  limits.stepTimeout = 300ms;
  limits.readTimeout = 900ms;
  ClipboardCapturePolicy policy;
  policy.maximumByteSize = 64 * 1024;
  open(limits, policy);
  monitor->start();
  const std::string big(100 * 1024, 'x');

  struct Case {
    const char* name;
    std::function<void()> copy;
    // What the clipboard's contents show once the read of that copy ended.
    std::function<bool(const PasteboardContents&)> readEnded;
  };
  const std::vector<Case> cases{
      {"more than the size limit", [&] { wlCopy(big, "text/plain;charset=utf-8"); },
       [](const PasteboardContents& contents) { return contents.oversize.has_value(); }},
      {"a source that never writes",
       [&] {
         offer({"--stall", "text/plain;charset=utf-8", "never sent"});
       },
       [](const PasteboardContents& contents) {
         return !contents.types.empty() && contents.data.empty() && !contents.oversize;
       }},
      {"a source that vanishes in the middle",
       [&] {
         offer({"--vanish-after", "1000", "text/plain;charset=utf-8", std::string(50'000, 'v').c_str()});
       },
       [](const PasteboardContents& contents) { return contents.types.empty(); }},
  };
  std::size_t count = 0;
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    const std::int64_t before = pasteboard->changeCount();
    row.copy();
    ASSERT_TRUE(waitFor(
        [&] {
          auto contents = pasteboard->contents();
          return contents->changeCount > before && row.readEnded(*contents);
        },
        5000ms));
    const std::string after = std::string("after ") + row.name;
    wlCopy(after);
    ASSERT_TRUE(waitForCaptures(++count));
    EXPECT_EQ(capturedTexts().back(), wlCopied(after));
  }
  EXPECT_EQ(captured().size(), cases.size()) << "none of the bad copies was captured";
}

TEST_F(WaylandClipboardTest, ABigCopyIsHeldOnceAfterItsCaptureAndReadAgainWhenAskedFor) {
  monitor->start();
  const std::string copied(2 * WaylandClipboardPasteboard::keptByteSize, 'b');
  std::mutex reportedMutex;
  std::weak_ptr<const PasteboardContents> reported;
  Subscription watching = pasteboard->observeChanges([&](const std::shared_ptr<const PasteboardContents>& contents) {
    std::lock_guard lock(reportedMutex);
    reported = contents;
  });
  wlCopy(copied);
  ASSERT_TRUE(waitForCaptures(1));
  watching.reset();
  EXPECT_TRUE(captured()[0].snapshot.representations[0].data == bytesFromString(copied));
  const std::int64_t change = pasteboard->changeCount();
  // The capture holds the only copy: the clipboard's own is gone.
  EXPECT_TRUE(waitFor([&] {
    std::lock_guard lock(reportedMutex);
    return reported.expired();
  }));
  // Asked for, the bytes are there again, byte for byte, under the same change.
  const auto contents = pasteboard->contents();
  EXPECT_EQ(contents->changeCount, change);
  EXPECT_TRUE(contents->stringForType("public.utf8-plain-text") == copied);
  // Reading again is no new change.
  wlCopy("the next copy");
  ASSERT_TRUE(waitForCaptures(2));
  EXPECT_EQ(capturedTexts().back(), wlCopied("the next copy"));
  EXPECT_EQ(captured().size(), 2u);
}

TEST_F(WaylandClipboardTest, TwoHundredCopiesAtTwentyASecondAreAllCapturedInOrder) {
  monitor->start();
  // One client copying 200 texts, one every 50 ms: a process per copy could
  // not keep that pace on a busy machine.
  helpers.push_back(std::make_unique<QProcess>());
  QProcess& sequence = *helpers.back();
  sequence.start(PELLARY_WAYLAND_OFFER, {"--sequence", "200", "50", "copy "});
  ASSERT_TRUE(sequence.waitForStarted(5000));
  const bool all = waitForCaptures(200, 40'000ms);
  std::vector<std::string> expected;
  for (int i = 0; i < 200; ++i) expected.push_back("public.utf8-plain-text=copy " + std::to_string(i));
  const std::vector<std::string> texts = capturedTexts();
  std::string missing;
  for (const std::string& text : expected) {
    if (std::find(texts.begin(), texts.end(), text) == texts.end()) missing += " " + text.substr(text.find('=') + 1);
  }
  EXPECT_TRUE(all) << texts.size() << " of 200; missing:" << missing;
  EXPECT_EQ(texts, expected);
}

TEST_F(WaylandClipboardTest, ThePrimarySelectionIsReadOnRequest) {
  wlCopy("selected text", "", true);
  std::mutex readMutex;
  std::optional<PasteboardContents> read;
  // The compositor may report the new primary selection just after wl-copy ends.
  ASSERT_TRUE(waitFor([&] {
    std::atomic<bool> done = false;
    pasteboard->readPrimarySelection([&](PasteboardContents contents) {
      std::lock_guard lock(readMutex);
      read = std::move(contents);
      done = true;
    });
    waitFor([&] { return done.load(); });
    std::lock_guard lock(readMutex);
    return read && read->stringForType("public.utf8-plain-text") == "selected text";
  }));
  EXPECT_NE(pasteboard->contents()->stringForType("public.utf8-plain-text"), "selected text")
      << "the clipboard itself is not the primary selection";
}

}  // namespace
}  // namespace pellary::app
