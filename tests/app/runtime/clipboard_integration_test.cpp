// The capture loop against a real X server, with real outside clients setting
// the clipboard (run inside scripts/with-desktop).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "app/runtime/clipboard_monitor.h"
#include "app/runtime/pasteboard_writer.h"
#include "app/runtime/qt_clipboard_pasteboard.h"
#include "tests/support/gui_application_test.h"
#include "tests/support/outside_programs.h"

using pellary::testing::outsideProgram;

namespace pellary::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

using pellary::testing::qt::waitFor;

std::string text(const std::optional<Bytes>& bytes) {
  return bytes ? stringFromBytes(*bytes) : std::string("<none>");
}

// Passes everything through and notes which changes the reader took.
class WatchedPasteboard final : public Pasteboard {
 public:
  explicit WatchedPasteboard(std::shared_ptr<Pasteboard> inner) : inner_(std::move(inner)) {}
  std::int64_t changeCount() const override { return inner_->changeCount(); }
  std::shared_ptr<const PasteboardContents> contents() const override {
    // The count noted is that of the contents handed out, not one asked for separately, which
    // could already belong to a later change.
    auto contents = inner_->contents();
    std::lock_guard lock(mutex_);
    read_.insert(contents->changeCount);
    return contents;
  }
  std::int64_t write(const std::vector<PasteboardItem>& items, const OwnChangeMarker& markOwnChange) override {
    return inner_->write(items, markOwnChange);
  }
  bool reportsChanges() const override { return inner_->reportsChanges(); }
  Subscription observeChanges(ChangeHandler handler) override {
    // The wrapped handler holds a plain pointer to this object, so the subscription must end
    // before the object goes; TearDown stops the monitor before it drops its own reference.
    return inner_->observeChanges([this, handler = std::move(handler)](const auto& contents) {
      {
        std::lock_guard lock(mutex_);
        read_.insert(contents->changeCount);
      }
      // Called after the lock is released: a handler that asks this object for contents() would
      // otherwise lock the same non-recursive mutex twice.
      handler(contents);
    });
  }
  void limitReadSize(SizeLimit limit) override { inner_->limitReadSize(std::move(limit)); }
  // The reader knows only this wrapper, so a release has to pass through here to reach the
  // pasteboard that holds the bytes. The test of big copies depends on it.
  void releaseBytes(std::int64_t changeCount) override { inner_->releaseBytes(changeCount); }
  bool wasRead(std::int64_t changeCount) const {
    std::lock_guard lock(mutex_);
    return read_.contains(changeCount);
  }

 private:
  std::shared_ptr<Pasteboard> inner_;
  mutable std::mutex mutex_;
  // Change counts that were handed out, whether asked for through contents() or delivered to an
  // observer; both ways have to be noted for wasRead() to be complete.
  mutable std::set<std::int64_t> read_;
};

// Builds the whole capture chain for each test: the Qt pasteboard, the watching wrapper, the
// reader, the pipeline and the monitor, whose callback appends to events. Tests act as outside
// clients through xclip() and offer(), then wait for events to grow. A derived fixture changes
// watch or readLimits in its constructor, because SetUp, which runs later, passes both to the
// pasteboard.
class ClipboardIntegrationTest : public pellary::testing::GuiApplicationTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "needs an X server (scripts/with-desktop)";
    pasteboard = std::make_shared<QtClipboardPasteboard>(nullptr, watch, readLimits);
    ASSERT_TRUE(pasteboard->readsThroughX11());
    // Only the reader goes through the wrapper. Tests call pasteboard directly, so their own reads
    // do not count in wasRead().
    watched = std::make_shared<WatchedPasteboard>(pasteboard);
    reader = std::make_shared<ClipboardReader>(watched, std::make_shared<X11ClipboardSourceResolver>());
    pipeline = std::make_shared<ClipboardCapturePipeline>(ClipboardCapturePolicy{});
    monitor = ClipboardMonitor::create(reader, pipeline, [this](const ClipboardCaptureEvent& event) {
      std::lock_guard lock(mutex);
      events.push_back(event);
    });
  }

  // Runs even when an assertion in SetUp failed, hence the check for a null monitor. The monitor
  // is stopped and dropped here and not left to the destructor: events and mutex are declared
  // after it and would be destroyed first, while its callback uses both.
  void TearDown() override {
    for (auto& process : helpers) {
      process->kill();
      process->waitForFinished(2000);
    }
    if (monitor) monitor->stop();
    monitor.reset();
    reader.reset();
    watched.reset();
    pasteboard.reset();
  }

  // An outside client copies: xclip, which keeps serving in the background.
  void xclip(const std::string& target, const std::string& bytes) {
    QProcess process;
    QStringList arguments{"-selection", "clipboard", "-i"};
    // Without a target xclip offers plain text, which the tests then expect as
    // public.utf8-plain-text.
    if (!target.empty()) arguments << "-t" << QString::fromStdString(target);
    process.start(outsideProgram("xclip"), arguments);
    ASSERT_TRUE(process.waitForStarted(5000));
    process.write(bytes.data(), static_cast<qint64>(bytes.size()));
    // xclip reads its input to the end before it takes the clipboard, so the channel has to be
    // closed. The process started here then exits and leaves a background copy serving, so a
    // return with exit code 0 means the new content is in place.
    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished(5000));
    ASSERT_EQ(process.exitCode(), 0);
  }

  // An outside client offering several targets at once (TARGET, TEXT, …).
  QProcess& offer(const QStringList& arguments) {
    // Kept in helpers so that the process goes on owning the clipboard until TearDown kills it.
    // The vector holds pointers, so a reference returned earlier stays valid when a later offer
    // makes it grow.
    helpers.push_back(std::make_unique<QProcess>());
    QProcess& process = *helpers.back();
    process.start(PELLARY_CLIPBOARD_OFFER, arguments);
    // The helper's first output is the sign that it owns the clipboard. Waiting does not consume
    // that output, so a test can still read it afterwards.
    EXPECT_TRUE(process.waitForReadyRead(5000)) << "the helper did not take the clipboard";
    return process;
  }

  // Returns a copy made under the lock, so callers can index and compare it while the monitor goes
  // on adding events.
  std::vector<ClipboardCaptureEvent> captured() {
    std::lock_guard lock(mutex);
    return events;
  }

  std::vector<std::string> capturedTexts() {
    std::vector<std::string> texts;
    // One string per event, with its representations in captured order, such as
    // "public.html=<i>rich</i> | public.utf8-plain-text=plain". Comparing these strings therefore
    // checks types, bytes and order together.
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

  // More captures than asked for also satisfy the wait, so tests that must rule out an extra one
  // compare the complete list afterwards.
  bool waitForCaptures(std::size_t count, std::chrono::milliseconds limit = 5000ms) {
    return waitFor([&] { return captured().size() >= count; }, limit);
  }

  QtClipboardPasteboard::ChangeWatch watch = QtClipboardPasteboard::ChangeWatch::selectionOwner;
  X11SelectionReader::Limits readLimits;
  std::shared_ptr<QtClipboardPasteboard> pasteboard;
  std::shared_ptr<WatchedPasteboard> watched;
  std::shared_ptr<ClipboardReader> reader;
  std::shared_ptr<ClipboardCapturePipeline> pipeline;
  std::shared_ptr<ClipboardMonitor> monitor;
  std::vector<std::unique_ptr<QProcess>> helpers;
  std::mutex mutex;
  std::vector<ClipboardCaptureEvent> events;
};

TEST_F(ClipboardIntegrationTest, CapturesOutsideCopiesInOrderButNotWhatWasThereAtStart) {
  xclip("", "already there");
  // The old content must be visible before the monitor starts; if it arrived later, it would
  // rightly count as a new copy. The complete list compared at the end shows that it was left out.
  ASSERT_TRUE(
      waitFor([&] { return pasteboard->contents()->stringForType("public.utf8-plain-text") == "already there"; }));
  monitor->start();

  xclip("", "plain text");
  // Taken once xclip has returned, so the time it needs to start is not measured. The wait allows
  // 2000 ms, so a capture that is merely slow fails on the 400 ms check and not as a missing one.
  auto set = SteadyClock::now();
  ASSERT_TRUE(waitForCaptures(1, 2000ms));
  EXPECT_LT(SteadyClock::now() - set, 400ms) << "a copy is captured within two polls";

  xclip("text/html", "<b>bold</b>");
  ASSERT_TRUE(waitForCaptures(2));
  // The length is given because the bytes contain zeros: 8 of signature, 4 of chunk length and 4
  // of chunk name make 16. Without it the string would end after the first 8.
  std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  xclip("image/png", png);
  ASSERT_TRUE(waitForCaptures(3));

  fs::path file = fs::path(std::getenv("XDG_RUNTIME_DIR")) / "ten.txt";
  std::ofstream(file) << "0123456789";
  std::string fileUrl = "file://" + file.string();
  // Lines of a URI list end in CR LF; the captured URL is expected without that ending.
  xclip("text/uri-list", fileUrl + "\r\n");
  ASSERT_TRUE(waitForCaptures(4));

  EXPECT_EQ(capturedTexts(), (std::vector<std::string>{"public.utf8-plain-text=plain text", "public.html=<b>bold</b>",
                                                       "public.png=" + png, "public.file-url=" + fileUrl}));
  ClipboardCaptureEvent fileEvent = captured()[3];
  ASSERT_EQ(fileEvent.snapshot.representations.size(), 1u);
  EXPECT_EQ(fileEvent.snapshot.representations[0].path, file.string());
  // The ten bytes written to the file are counted, not the length of its URL.
  EXPECT_EQ(fileEvent.byteSize, 10);
}

TEST_F(ClipboardIntegrationTest, AnApplicationOfferingSeveralTargetsAndItsMarkers) {
  fs::path applications = fs::path(std::getenv("XDG_DATA_HOME")) / "applications";
  fs::create_directories(applications);
  // Written before the copy is made, so that the source can be looked up: the file name without
  // its ending is the application id, and the Name line supplies the displayed name.
  std::ofstream(applications / "org.example.Offer.desktop")
      << "[Desktop Entry]\nType=Application\nName=Example Offer\n";
  monitor->start();

  offer({"--app-id", "org.example.Offer", "text/plain;charset=utf-8", "plain", "text/html", "<i>rich</i>",
         "application/x-extra", "z"});
  ASSERT_TRUE(waitForCaptures(1));
  ClipboardCaptureEvent event = captured()[0];
  // The helper offers plain text first, yet HTML comes first in the capture, so the order is not
  // the owner's. The extra type is not captured and shows up only among the available types below.
  EXPECT_EQ(capturedTexts()[0], "public.html=<i>rich</i> | public.utf8-plain-text=plain");
  EXPECT_EQ(event.snapshot.source, (ClipboardSource{"org.example.Offer", "Example Offer"}));
  EXPECT_EQ(reader->read().availableTypes,
            (std::set<std::string>{"public.utf8-plain-text", "public.html", "application/x-extra"}));

  // A password manager's copy, then its owner exits (the clipboard empties):
  // neither is captured; the next copy is.
  QProcess& secret = offer({"UTF8_STRING", "hunter2", "x-kde-passwordManagerHint", "secret"});
  // Makes sure that the secret really was on the clipboard before its owner is killed; otherwise
  // its absence from the captures would prove nothing.
  ASSERT_TRUE(waitFor([&] { return pasteboard->contents()->stringForType("public.utf8-plain-text") == "hunter2"; }));
  secret.kill();
  secret.waitForFinished(2000);
  ASSERT_TRUE(waitFor([&] { return pasteboard->contents()->types.empty(); }));
  xclip("", "after the secret");
  ASSERT_TRUE(waitForCaptures(2));
  EXPECT_EQ(capturedTexts(), (std::vector<std::string>{"public.html=<i>rich</i> | public.utf8-plain-text=plain",
                                                       "public.utf8-plain-text=after the secret"}));
}

// The program that owns the clipboard made the copy, whichever window has
// the focus then.
TEST_F(ClipboardIntegrationTest, TheSourceIsTheProgramOwningTheClipboardNotTheFocusedOne) {
  fs::path applications = fs::path(std::getenv("XDG_DATA_HOME")) / "applications";
  fs::create_directories(applications);
  std::ofstream(applications / "org.example.Vault.desktop") << "[Desktop Entry]\nType=Application\nName=Vault\n";
  std::ofstream(applications / "org.example.Editor.desktop")
      << "[Desktop Entry]\nType=Application\nName=Example Editor\nStartupWMClass=ExampleEditor\n";
  monitor->start();

  struct Case {
    const char* name;
    QStringList arguments;
    ClipboardSource source;
  };
  // The first two rows give the focus to a window named for the Vault entry, so a source taken
  // from the focus would show up as Vault. The first is found by its window class, which the
  // Editor entry lists as StartupWMClass; the second expects an empty source and no guess.
  const std::vector<Case> cases{
      {"named on the owner's client leader",
       {"--leader-class", "ExampleEditor", "--focus-app-id", "org.example.Vault", "UTF8_STRING", "one"},
       {"org.example.Editor", "Example Editor"}},
      // Its process is known, and no desktop entry is that program's.
      {"a script naming nothing on its window", {"--focus-app-id", "org.example.Vault", "UTF8_STRING", "two"}, {}},
      {"named on the owner window itself",
       {"--app-id", "org.example.Editor", "UTF8_STRING", "three"},
       {"org.example.Editor", "Example Editor"}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    offer(cases[i].arguments);
    // Each row adds one capture to the same list, so row i waits for i + 1 events and then looks
    // at event i.
    ASSERT_TRUE(waitForCaptures(i + 1));
    EXPECT_EQ(captured()[i].snapshot.source, cases[i].source);
  }
}

TEST_F(ClipboardIntegrationTest, AWriteBackReachesOtherClientsAndIsNotCapturedAgain) {
  monitor->start();
  // The client writes to the pasteboard itself, past the wrapper, so a count noted there later
  // comes from the reading side and not from this write.
  DesktopPasteboardClient client(pasteboard, makeOwnWriteCallback(monitor));

  // From a worker thread, as the application's writer does.
  std::atomic<std::int64_t> written = 0;
  std::thread writer([&] {
    written = client.write({{"public.utf8-plain-text", bytesFromString("written back"), std::nullopt},
                            {"public.html", bytesFromString("<p>written back</p>"), std::nullopt}});
  });
  // Zero stands for "not written yet". Joining at once would block this thread and with it any
  // work the write hands over to it.
  ASSERT_TRUE(waitFor([&] { return written.load() != 0; }));
  writer.join();
  // The monitor reads our own change and lets it go.
  ASSERT_TRUE(waitFor([&] { return watched->wasRead(written.load()); }));

  QProcess paste;
  paste.start(outsideProgram("xclip"), {"-selection", "clipboard", "-o"});
  // This process owns the clipboard now and must answer xclip from its own event loop. A blocking
  // waitForFinished() would keep that answer from being sent, so the state is polled instead.
  ASSERT_TRUE(waitFor([&] { return paste.state() == QProcess::NotRunning; }));
  EXPECT_EQ(paste.readAllStandardOutput().toStdString(), "written back");
  QProcess pasteHtml;
  pasteHtml.start(outsideProgram("xclip"), {"-selection", "clipboard", "-o", "-t", "text/html"});
  ASSERT_TRUE(waitFor([&] { return pasteHtml.state() == QProcess::NotRunning; }));
  EXPECT_EQ(pasteHtml.readAllStandardOutput().toStdString(), "<p>written back</p>");

  // A later outside copy marks the end: when it is the first and only capture, the write before it
  // was not captured.
  xclip("", "copied after the write");
  ASSERT_TRUE(waitForCaptures(1));
  EXPECT_EQ(capturedTexts(), std::vector<std::string>{"public.utf8-plain-text=copied after the write"});
}

TEST_F(ClipboardIntegrationTest, ALargeImageArrivesInChunksWhole) {
  monitor->start();
  // Larger than one request can carry, so the owner sends it in chunks.
  std::string png = "\x89PNG\r\n\x1a\n";
  png.resize(6 * 1024 * 1024);
  // Starts at 8 to keep the signature. The pattern repeats every 251 bytes (byte 8 is 248, byte 9
  // is 279 % 251 = 28), and no power of two is a multiple of 251, so chunks of such a size that
  // were lost or swapped would not match.
  for (std::size_t i = 8; i < png.size(); ++i) png[i] = static_cast<char>(i * 31 % 251);
  xclip("image/png", png);
  ASSERT_TRUE(waitForCaptures(1));
  ClipboardCaptureEvent event = captured()[0];
  ASSERT_EQ(event.snapshot.representations.size(), 1u);
  EXPECT_EQ(event.byteSize, static_cast<std::int64_t>(png.size()));
  EXPECT_TRUE(event.snapshot.representations[0].data == bytesFromString(png));
}

TEST_F(ClipboardIntegrationTest, ABigCopyIsHeldOnceAfterItsCaptureAndReadAgainWhenAskedFor) {
  struct Case {
    const char* name;
    std::size_t size;
    bool letGo;
  };
  const auto kept = static_cast<std::size_t>(QtClipboardPasteboard::keptByteSize);
  // letGo tells whether the clipboard is expected to drop its own bytes after the capture: not
  // just below keptByteSize, but at twice that size.
  const Case cases[] = {
      {"small", 64, false},
      {"just below the limit", kept - 1, false},
      {"big", 2 * kept, true},
  };
  monitor->start();
  std::size_t expectedCaptures = 0;
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    std::string copied(row.size, ' ');
    // Steps through the alphabet by 7 (a, h, o, v, c), which reaches all 26 letters before it
    // repeats.
    for (std::size_t i = 0; i < copied.size(); ++i) copied[i] = static_cast<char>('a' + i * 7 % 26);
    std::mutex reportedMutex;
    // A weak pointer, because a shared one held by the test would itself keep the contents alive
    // and they could never expire.
    std::weak_ptr<const PasteboardContents> reported;
    Subscription watching = pasteboard->observeChanges([&](const std::shared_ptr<const PasteboardContents>& contents) {
      std::lock_guard lock(reportedMutex);
      reported = contents;
    });
    xclip("", copied);
    ASSERT_TRUE(waitForCaptures(++expectedCaptures));
    // Ends the observation before the contents are asked for again, so that reported still points
    // to what was first read.
    watching.reset();
    const ClipboardCaptureEvent event = captured().back();
    ASSERT_EQ(event.snapshot.representations.size(), 1u);
    EXPECT_TRUE(event.snapshot.representations[0].data == bytesFromString(copied));
    const std::int64_t change = pasteboard->changeCount();

    std::lock_guard lock(reportedMutex);
    // The capture can be seen before the release has happened, so the expiry is waited for. Below
    // the limit the comparison is of pointers: the very object first read must come back, not an
    // equal one.
    if (row.letGo) {
      // The capture holds the only copy: the clipboard's own is gone.
      EXPECT_TRUE(waitFor([&] { return reported.expired(); }));
    } else {
      EXPECT_EQ(pasteboard->contents(), reported.lock()) << "kept as read";
    }
    // Asked for, the bytes are there, byte for byte, under the same change.
    const auto contents = pasteboard->contents();
    // A repeated read must keep the change number; a new one would look like another copy to the
    // monitor.
    EXPECT_EQ(contents->changeCount, change);
    // Compared inside EXPECT_TRUE so that a failure does not print the whole text.
    EXPECT_TRUE(contents->stringForType("public.utf8-plain-text") == copied);
  }
  // Reading again is no new change: the next copy is the next capture.
  xclip("", "the next copy");
  ASSERT_TRUE(waitForCaptures(expectedCaptures + 1));
  EXPECT_EQ(capturedTexts().back(), "public.utf8-plain-text=the next copy");
  EXPECT_EQ(captured().size(), expectedCaptures + 1);
}

TEST_F(ClipboardIntegrationTest, AnOwnerThatNeverAnswersDoesNotHoldUpTheNextCopy) {
  monitor->start();
  // This owner takes the clipboard but never delivers its text, so it must leave no capture; the
  // list below holds only the copy that replaced it.
  offer({"--hang", "UTF8_STRING", "never sent"});
  xclip("", "after the hung owner");
  auto set = SteadyClock::now();
  ASSERT_TRUE(waitForCaptures(1));
  // Far below the 5 s a blocked read of the hung owner would cost.
  EXPECT_LT(SteadyClock::now() - set, 1000ms);
  EXPECT_EQ(capturedTexts(), std::vector<std::string>{"public.utf8-plain-text=after the hung owner"});
}

TEST_F(ClipboardIntegrationTest, TenCopiesThirtyMillisecondsApartGiveTenCapturesInOrder) {
  // Copies this close together can replace one another between two polls, so the test makes sense
  // only where owner changes are reported.
  ASSERT_TRUE(pasteboard->reportsChanges()) << "the X server offers XFixes";
  monitor->start();
  std::vector<std::string> expected;
  for (int i = 0; i < 10; ++i) {
    const auto started = SteadyClock::now();
    const std::string text = "copy " + std::to_string(i);
    xclip("", text);
    expected.push_back("public.utf8-plain-text=" + text);
    // The 30 ms run from before xclip was started, so its own running time counts towards them and
    // a slow start adds no further pause.
    waitFor([&] { return SteadyClock::now() - started >= 30ms; });
  }
  ASSERT_TRUE(waitForCaptures(10));
  EXPECT_EQ(capturedTexts(), expected);
}

TEST_F(ClipboardIntegrationTest, ACopyMadeWhileAHungOwnerIsBeingReadIsCaptured) {
  monitor->start();
  QProcess& hung = offer({"--hang", "UTF8_STRING", "never sent"});
  // Its read is under way once it was asked for its targets.
  QByteArray said;
  // Output can arrive in pieces and is therefore collected. Seeing "asked" before the next copy
  // puts that copy in the middle of the read, where the test above replaces the owner without
  // waiting for the read to begin.
  ASSERT_TRUE(waitFor([&] {
    said += hung.readAllStandardOutput();
    return said.contains("asked");
  }));
  xclip("", "copied during the hung read");
  // Well within the time a read of the hung owner may take (one second per
  // step, three in all).
  ASSERT_TRUE(waitForCaptures(1, 4000ms));
  EXPECT_EQ(capturedTexts(), std::vector<std::string>{"public.utf8-plain-text=copied during the hung read"});
}

// Owners, the one that lost the clipboard included, get all the time they need
// to answer, so that how fast a loaded machine lets them answer decides nothing.
class PatientClipboardIntegrationTest : public ClipboardIntegrationTest {
 protected:
  PatientClipboardIntegrationTest() {
    // Set in the constructor because SetUp hands the limits to the pasteboard; a change made in a
    // test body would come after that.
    readLimits.stepTimeout = 20s;
    readLimits.readTimeout = 20s;
    readLimits.formerOwnerTimeout = 20s;
  }
};

TEST_F(PatientClipboardIntegrationTest, ACopyWhoseOwnerAnswersOnlyOnceReplacedIsCapturedBeforeTheNext) {
  ASSERT_TRUE(pasteboard->reportsChanges()) << "the X server offers XFixes";
  fs::path applications = fs::path(std::getenv("XDG_DATA_HOME")) / "applications";
  fs::create_directories(applications);
  std::ofstream(applications / "org.example.Slow.desktop") << "[Desktop Entry]\nType=Application\nName=Slow\n";
  monitor->start();
  // A slow owner: asked for its text, it answers only after the next copy
  // took the clipboard, as a busy program does, and quits. Another program's
  // window has the focus.
  QProcess& slow = offer({"--answer-when-replaced", "--app-id", "org.example.Slow", "--focus-app-id",
                          "org.example.Vault", "UTF8_STRING", "held by a slow owner"});
  QByteArray said;
  ASSERT_TRUE(waitFor([&] {
    said += slow.readAllStandardOutput();
    return said.contains("asked");
  }));
  xclip("", "the next copy");
  // Waits for the last copy and not for a count of two: if the slow owner's text were lost, the
  // wait would still end and the list below would show what is missing. The 20 s match the limits
  // of the fixture.
  ASSERT_TRUE(waitFor(
      [&] {
        const std::vector<std::string> texts = capturedTexts();
        return std::find(texts.begin(), texts.end(), "public.utf8-plain-text=the next copy") != texts.end();
      },
      20s));
  EXPECT_EQ(capturedTexts(), (std::vector<std::string>{"public.utf8-plain-text=held by a slow owner",
                                                       "public.utf8-plain-text=the next copy"}));
  // The copy is the slow owner's, though it lost the clipboard before it answered.
  EXPECT_EQ(captured()[0].snapshot.source, (ClipboardSource{"org.example.Slow", "Slow"}));
}

// Without owner events (as on a server without XFixes) the poll finds copies.
class PolledClipboardIntegrationTest : public ClipboardIntegrationTest {
 protected:
  // With no watch on the owner, reportsChanges() is false, which the test checks first so that it
  // cannot pass by way of events.
  PolledClipboardIntegrationTest() { watch = QtClipboardPasteboard::ChangeWatch::none; }
};

TEST_F(PolledClipboardIntegrationTest, CopiesAreStillCaptured) {
  ASSERT_FALSE(pasteboard->reportsChanges());
  monitor->start();
  xclip("", "found by the poll");
  // The second copy is made only after the first was captured, since a poll finds just what the
  // clipboard holds at that moment.
  ASSERT_TRUE(waitForCaptures(1));
  xclip("text/html", "<i>also polled</i>");
  ASSERT_TRUE(waitForCaptures(2));
  EXPECT_EQ(capturedTexts(),
            (std::vector<std::string>{"public.utf8-plain-text=found by the poll", "public.html=<i>also polled</i>"}));
}

}  // namespace
}  // namespace pellary::app
