// A write whose clipboard ownership the X server refused (run inside
// scripts/with-desktop).
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/runtime/pasteboard_writer.h"
#include "app/runtime/qt_clipboard_pasteboard.h"
#include "core/clip/clipboard_interfaces.h"
#include "tests/support/gui_application_test.h"

namespace pellary::app {
namespace {

using namespace std::chrono_literals;
using pellary::testing::qt::waitFor;

const std::string plainText = "public.utf8-plain-text";

class RefusedClipboardWriteTest : public pellary::testing::GuiApplicationTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "needs an X server (scripts/with-desktop)";
    pasteboard = std::make_shared<QtClipboardPasteboard>();
    ASSERT_TRUE(pasteboard->readsThroughX11());
    // The pasteboard silences Qt's notices; the test hears them, to know
    // when Qt has heard of a change.
    QGuiApplication::clipboard()->blockSignals(false);
    QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, &noticeCounter, [this] { ++qtNotices; });
  }
  void TearDown() override {
    for (auto& process : owners) {
      process->kill();
      process->waitForFinished(2000);
    }
    pasteboard.reset();
  }

  // Another application takes the clipboard with the server's current time,
  // offering the text. Returns once it owns it; the GUI thread has not seen
  // the change yet.
  void otherApplicationCopies(const std::string& text) {
    owners.push_back(std::make_unique<QProcess>());
    owners.back()->start(PELLARY_CLIPBOARD_OFFER, {"UTF8_STRING", QString::fromStdString(text)});
    ASSERT_TRUE(owners.back()->waitForReadyRead(5000)) << "the other application did not take the clipboard";
  }

  std::optional<std::string> clipboardText() const {
    const auto contents = pasteboard->contents();
    const auto found = contents->data.find(plainText);
    if (found == contents->data.end()) return std::nullopt;
    return stringFromBytes(found->second);
  }

  bool clipboardHolds(const std::string& text) {
    return waitFor([&] { return clipboardText() == text; });
  }

  // Qt stamps its claims with the time of the last event it handled, and
  // takes the other application's time from its own notice of the change. Our
  // reader may report the change first; until Qt handled its notice it claims
  // with "now", which the server never refuses.
  bool qtSawTheOtherCopy() {
    return waitFor([&] { return qtNotices > 0; });
  }

  std::shared_ptr<QtClipboardPasteboard> pasteboard;
  std::vector<std::unique_ptr<QProcess>> owners;
  QObject noticeCounter;
  int qtNotices = 0;
};

// Qt stamps its ownership claim with the time of the last event it handled;
// a claim older than the other application's is refused by the server while
// Qt takes itself for the owner.
TEST_F(RefusedClipboardWriteTest, IsNamedAsRefusedOwnershipAndTheRealContentsAreReported) {
  otherApplicationCopies("first copy elsewhere");
  ASSERT_TRUE(clipboardHolds("first copy elsewhere"));
  ASSERT_TRUE(qtSawTheOtherCopy());
  otherApplicationCopies("second copy elsewhere");

  std::optional<std::int64_t> marked;
  const std::vector<PasteboardItem> ours{{plainText, bytesFromString("entry chosen in the panel")}};
  try {
    pasteboard->write(ours, [&](std::int64_t change) { marked = change; });
    FAIL() << "the server took the write: Qt's time was not older than the other application's";
  } catch (const PasteboardWriteError& error) {
    EXPECT_TRUE(error.isOwnershipRefused());
    EXPECT_EQ(error.refusedType(), "");
  }
  ASSERT_TRUE(marked.has_value()) << "the changed count is marked as ours, so nothing captures it";
  EXPECT_NE(clipboardText(), "entry chosen in the panel") << "the refused data is never reported as the clipboard's";
  // Read afresh under the marked change: the other application's text.
  EXPECT_TRUE(waitFor([&] {
    return pasteboard->changeCount() >= *marked && clipboardText() == "second copy elsewhere";
  })) << "change "
      << pasteboard->changeCount() << " (marked " << *marked << ") holds \"" << clipboardText().value_or("nothing")
      << '"';

  // The next change by another application is read as that application's.
  otherApplicationCopies("third copy elsewhere");
  EXPECT_TRUE(clipboardHolds("third copy elsewhere"));
}

TEST_F(RefusedClipboardWriteTest, TheWriterNamesTheRefusalNotAType) {
  otherApplicationCopies("first copy elsewhere");
  ASSERT_TRUE(clipboardHolds("first copy elsewhere"));
  ASSERT_TRUE(qtSawTheOtherCopy());
  otherApplicationCopies("second copy elsewhere");

  DesktopPasteboardClient client(pasteboard);
  try {
    client.write({ClipRepresentation{plainText, bytesFromString("entry"), std::nullopt}});
    FAIL() << "the server took the write: Qt's time was not older than the other application's";
  } catch (const ClipboardWriterError& error) {
    EXPECT_EQ(error, ClipboardWriterError::clipboardOwnershipRefused());
    EXPECT_EQ(error.uti(), "");
  }
}

}  // namespace
}  // namespace pellary::app
