// The selection reader against a real X server and an owner that sends large
// values (run inside scripts/with-desktop).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "app/runtime/x11/x11_selection_reader.h"

namespace pellary::app {
namespace {

using namespace std::chrono_literals;

constexpr std::int64_t kib = 1024;
constexpr std::int64_t mib = 1024 * kib;

// The reader answers through a callback, which stores the contents in `read` under `mutex` and
// signals `done`; the tests wait on that pair instead of running an event loop. There is room for
// one answer, so requests go out one at a time, and the request number in the callback is ignored.
class X11SelectionReaderTest : public ::testing::Test {
 protected:
  // QCoreApplication keeps references to argc and argv for its whole life, so they are static and
  // not locals of this function.
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "x11_selection_reader_integration_test";
    static char* argv[] = {name, nullptr};
    application = new QCoreApplication(argc, argv);
  }
  static void TearDownTestSuite() {
    delete application;
    application = nullptr;
  }

  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X server (scripts/with-desktop)";
    reader = X11SelectionReader::open([this](std::int64_t, PasteboardContents contents) {
      std::lock_guard lock(mutex);
      read = std::move(contents);
      done.notify_all();
    });
    ASSERT_TRUE(reader);
  }

  void TearDown() override {
    // The reader goes first because its callback uses `read`, `done` and `mutex`. Those are
    // declared after `reader`, so left to the destructor they would be destroyed before it.
    reader.reset();
    if (owner) {
      owner->kill();
      owner->waitForFinished(2000);
    }
  }

  // An outside owner; returns once it holds the clipboard.
  void offer(const QStringList& arguments) {
    if (owner) {
      owner->kill();
      owner->waitForFinished(2000);
    }
    owner = std::make_unique<QProcess>();
    owner->start(PELLARY_CLIPBOARD_OFFER, arguments);
    // The helper's first output is the sign that it owns the clipboard. A failed assertion leaves
    // only this function, and the calling test goes on.
    ASSERT_TRUE(owner->waitForReadyRead(5000)) << "the helper did not take the clipboard";
    said = owner->readAllStandardOutput();
  }

  // The contents of the numbered request, waiting for them.
  std::optional<PasteboardContents> readOnce(X11SelectionReader& from, std::int64_t number) {
    {
      // Without this reset the wait below would return at once with the answer to an earlier
      // request.
      std::lock_guard lock(mutex);
      read.reset();
    }
    from.request(number);
    return readWithin(std::chrono::milliseconds(5000));
  }

  std::optional<PasteboardContents> readWithin(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex);
    // The predicate also covers an answer that came before the wait began. After a timeout `read`
    // is still empty, so the caller gets nothing.
    done.wait_for(lock, limit, [this] { return read.has_value(); });
    return read;
  }

  // The bytes the owner sent in chunks, once it went quiet.
  std::int64_t bytesSent() {
    while (owner->waitForReadyRead(300)) said += owner->readAllStandardOutput();
    said += owner->readAllStandardOutput();
    // Only the last report counts: output ending in "sent 65536\nsent 131072\n" gives 131072, as
    // `at + 5` skips "sent " and the split drops the rest of the line. Without such a line nothing
    // went out in chunks, which gives 0.
    const qsizetype at = said.lastIndexOf("sent ");
    return at < 0 ? 0 : said.mid(at + 5).split('\n').front().toLongLong();
  }

  static inline QCoreApplication* application = nullptr;
  std::unique_ptr<X11SelectionReader> reader;
  std::unique_ptr<QProcess> owner;
  QByteArray said;
  std::mutex mutex;
  std::condition_variable done;
  std::optional<PasteboardContents> read;
};

TEST_F(X11SelectionReaderTest, ATransferPastTheSizeLimitStopsEarlyAndSaysSo) {
  struct Case {
    const char* name;
    QStringList owner;
    std::int64_t limit;
    std::optional<std::int64_t> oversize;  // the size reported; nothing when read whole
    std::int64_t sent;                     // bytes sent in chunks
  };
  // In the third case the owner does not announce a size, so the reader must count. Sixteen chunks
  // of 65536 bytes make exactly 1 MiB, which is not yet past the limit; the seventeenth brings 1
  // MiB + 64 KiB, and that is both the size reported and the amount sent. The fourth case takes
  // the same path with 2 MiB under a limit of 4 MiB.
  const std::vector<Case> cases{
      {"a whole value past the limit is turned away", {"--fill", "UTF8_STRING", "2097152"}, 1 * mib, 2 * mib, 0},
      {"a transfer announced past the limit never starts",
       {"--incr", "65536", "--fill", "UTF8_STRING", "8388608"},
       1 * mib,
       8 * mib,
       0},
      {"an unannounced transfer stops at the first chunk past the limit",
       {"--incr", "65536", "--no-size", "--fill", "UTF8_STRING", "8388608"},
       1 * mib,
       1 * mib + 64 * kib,
       1 * mib + 64 * kib},
      {"a transfer within the limit arrives whole",
       {"--incr", "65536", "--no-size", "--fill", "UTF8_STRING", "2097152"},
       4 * mib,
       std::nullopt,
       2 * mib},
  };
  std::int64_t number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    offer(c.owner);
    read.reset();
    reader->setSizeLimit([limit = c.limit] { return limit; });
    reader->request(++number);
    std::optional<PasteboardContents> contents = readWithin(5000ms);
    ASSERT_TRUE(contents);
    EXPECT_EQ(contents->types, std::vector<std::string>{"public.utf8-plain-text"});
    if (c.oversize) {
      EXPECT_EQ(contents->oversize, (PasteboardContents::Oversize{"public.utf8-plain-text", *c.oversize}));
      EXPECT_TRUE(contents->data.empty());
    } else {
      EXPECT_FALSE(contents->oversize);
      // A missing type counts as zero bytes, so it fails the comparison instead of throwing.
      EXPECT_EQ(contents->dataForType("public.utf8-plain-text").value_or(Bytes{}).size(), 2u * mib);
    }
    // This waits until the owner has been quiet for 300 ms, so chunks still sent after the reader
    // gave its answer would be counted too.
    EXPECT_EQ(bytesSent(), c.sent);
  }
}

TEST_F(X11SelectionReaderTest, APrimaryReaderReadsTheSelectedTextAndNotTheClipboard) {
  // This second reader shares the fixture's slot for answers with `reader`, so the two are asked
  // in turn. It is a local and is gone before TearDown.
  auto primary = X11SelectionReader::open(
      [this](std::int64_t, PasteboardContents contents) {
        std::lock_guard lock(mutex);
        read = std::move(contents);
        done.notify_all();
      },
      {}, std::nullopt, X11SelectionReader::Selection::primary);
  ASSERT_TRUE(primary);
  // Both selections have an owner at the same time and hold different texts, so a reader that
  // asked for the wrong one would be noticed.
  offer({"UTF8_STRING", "on the clipboard"});
  QProcess selected;
  selected.start(PELLARY_CLIPBOARD_OFFER,
                 {"--primary", "UTF8_STRING", "selected text", "text/html", "<b>selected</b>"});
  ASSERT_TRUE(selected.waitForReadyRead(5000)) << "the helper did not take the selection";

  std::optional<PasteboardContents> contents = readOnce(*primary, 1);
  ASSERT_TRUE(contents);
  // The types come back in the order offered, with UTF8_STRING and text/html translated to their
  // public names.
  EXPECT_EQ(contents->types, (std::vector<std::string>{"public.utf8-plain-text", "public.html"}));
  EXPECT_EQ(contents->stringForType("public.utf8-plain-text"), "selected text");
  EXPECT_EQ(contents->stringForType("public.html"), "<b>selected</b>");
  contents = readOnce(*reader, 2);
  ASSERT_TRUE(contents);
  EXPECT_EQ(contents->stringForType("public.utf8-plain-text"), "on the clipboard");

  // The X server drops a selection's owner when that client's connection closes, so killing the
  // helper leaves the primary selection without one.
  selected.kill();
  selected.waitForFinished(2000);
  // Nobody holds the selection: an empty read, not a stall.
  contents = readOnce(*primary, 3);
  // An answer without types differs from no answer at all, which is what a timeout would give.
  ASSERT_TRUE(contents);
  EXPECT_TRUE(contents->types.empty());
}

}  // namespace
}  // namespace pellary::app
