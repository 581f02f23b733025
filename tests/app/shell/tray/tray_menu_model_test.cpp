/*
 * Tests the model behind the tray menu: its rows, the hover preview, the loading of pictures and
 * the choosing of an entry. The fixture hands the model a fixed clock, a list that collects
 * background work and a list that collects timers, so waits and loads end only when a test lets
 * them. A hover starts a wait, the end of the wait opens the preview, and an image preview then
 * queues a store lookup whose result arrives through Qt's event queue. Choosing an entry asks for
 * the window to close first and does the lookup and the write later. Fakes in memory record what
 * reached the store and the clipboard.
 */
#include "app/shell/tray/tray_menu_model.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <chrono>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/clip/type_identifiers.h"
#include "tests/support/gui_application_test.h"

namespace pellary::app {
namespace {

using namespace std::chrono_literals;

// A store of payloads in memory that counts its lookups.
class FakeClipStore final : public ClipStore {
 public:
  // Keyed by the text of the UUID, so putting the same clip again replaces its payload.
  void put(const ClipPayload& payload) {
    std::lock_guard lock(mutex_);
    payloads_[payload.clip.uuid.text()] = payload;
  }
  void remove(const Uuid& uuid) {
    std::lock_guard lock(mutex_);
    payloads_.erase(uuid.text());
  }
  int lookups() const {
    std::lock_guard lock(mutex_);
    return lookups_;
  }
  std::vector<Clip> updates() const {
    std::lock_guard lock(mutex_);
    return updates_;
  }
  // From now on a lookup by UUID throws, as a store would that cannot be read.
  void setFailing(bool failing) {
    std::lock_guard lock(mutex_);
    failing_ = failing;
  }

  Clip save(const ClipPayload& payload) override { return payload.clip; }
  // The lookup is counted before it can fail or miss, so lookups() tells how often the store was
  // asked, not how often it had an answer.
  std::optional<ClipPayload> clip(const Uuid& uuid) override {
    std::lock_guard lock(mutex_);
    ++lookups_;
    if (failing_) throw std::runtime_error("the database is locked");
    const auto found = payloads_.find(uuid.text());
    if (found == payloads_.end()) return std::nullopt;
    return found->second;
  }
  // Lookups by string are not counted and find nothing.
  std::optional<ClipPayload> clip(const std::string&) override { return std::nullopt; }
  void update(const Clip& clip) override {
    std::lock_guard lock(mutex_);
    updates_.push_back(clip);
  }
  void deleteClip(const Uuid&, bool) override {}
  std::vector<Uuid> deleteAll(const std::string&, bool) override { return {}; }
  // The store offers no rows of its own; tests give them to the model through setRecentClips.
  std::vector<Clip> recent(std::int64_t) override { return {}; }
  Subscription observeRecent(std::int64_t, ClipListHandler, StreamCompletionHandler) override { return {}; }
  std::vector<RetentionRule> retentionRules() override { return {}; }
  void replaceRetentionRules(const std::vector<RetentionRule>&) override {}

 private:
  mutable std::mutex mutex_;
  std::map<std::string, ClipPayload> payloads_;
  std::vector<Clip> updates_;
  int lookups_ = 0;
  bool failing_ = false;
};

class FakeWriter final : public ClipboardWriting {
 public:
  // Keeps the payload and the mode in the order of the calls. Only this overload records; the one
  // for several payloads leaves writes as it is.
  ClipboardWriteReceipt write(const ClipPayload& payload, ClipboardWriteMode mode) override {
    std::lock_guard lock(mutex_);
    writes.push_back({payload, mode});
    return {};
  }
  ClipboardWriteReceipt write(const std::vector<ClipPayload>&, const std::string&, ClipboardWriteMode) override {
    return {};
  }

  std::mutex mutex_;
  std::vector<std::pair<ClipPayload, ClipboardWriteMode>> writes;
};

// n must lie between 0 and 99: its two digits complete the last UUID group to twelve, and parse's
// result is used unchecked. A larger n gives both a later creation time and a UUID text that sorts
// later, which the order tests rely on.
Clip makeClip(int n, ClipKind kind = ClipKind::text, bool masked = false) {
  Clip clip;
  clip.uuid = *Uuid::parse("00000000-0000-4000-8000-0000000000" + std::string(n < 10 ? "0" : "") + std::to_string(n));
  clip.kind = kind;
  clip.isMasked = masked;
  clip.fullText = "entry " + std::to_string(n);
  clip.previewText = clip.fullText;
  clip.createdAt = Date::fromSecondsSince1970(1000.0 + n);
  clip.modifiedAt = clip.createdAt;
  clip.useCount = 2;
  clip.byteSize = 1'500;
  return clip;
}

// Encodes a real PNG in memory, so that the model's own decoding is put to work and the size can
// be read back from the result.
Bytes pngBytes(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::red);
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return Bytes(data.begin(), data.end());
}

// The picture is the clip's one representation, with the bytes moved in.
ClipPayload imagePayload(const Clip& clip, Bytes bytes) {
  return {clip, {{std::string(type_identifier::png), std::move(bytes), std::nullopt}}};
}

// The hooks capture the fixture itself. The model is the last member and so is destroyed first,
// while the lists and the clock that its hooks use still exist.
class TrayMenuModelTest : public pellary::testing::GuiApplicationTest {
 protected:
  TrayMenuModelTest() {
    TrayMenuModel::Dependencies dependencies;
    dependencies.now = [this] { return now; };
    // The task is only kept; runBackground runs it on the test's own thread.
    dependencies.runInBackground = [this](std::function<void()> task) { background.push_back(std::move(task)); };
    // Waits pile up here, including those that the model no longer cares about, so a test may find
    // more than one.
    dependencies.schedule = [this](std::chrono::milliseconds delay, std::function<void()> action) {
      timers.push_back({delay, std::move(action)});
    };
    model = std::make_unique<TrayMenuModel>(std::move(dependencies));
  }

  // Separate from the constructor, because some tests need the model before a store and a writer
  // exist.
  void connectRuntime() { model->setRuntime(TrayRuntime{store, writer}); }
  // Runs the background work handed over so far, then the calls it queued.
  void runBackground() {
    // The list is swapped out first: a task that hands over more work then adds to the empty list,
    // not to the one being walked, and that work waits for the next call.
    std::vector<std::function<void()>> tasks;
    tasks.swap(background);
    for (auto& task : tasks) task();
    QCoreApplication::processEvents();
  }
  // Lets the newest pending wait end.
  void elapse(std::chrono::milliseconds expected) {
    ASSERT_FALSE(timers.empty());
    // The entry is taken out of the list before its action runs, since the action may schedule a
    // new wait and so change the list.
    auto [delay, action] = std::move(timers.back());
    timers.pop_back();
    EXPECT_EQ(delay, expected);
    action();
  }
  QString id(const Clip& clip) const { return QString::fromStdString(clip.uuid.text()); }

  Date now{50'000};
  std::vector<std::function<void()>> background;
  std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> timers;
  std::shared_ptr<FakeClipStore> store = std::make_shared<FakeClipStore>();
  std::shared_ptr<FakeWriter> writer = std::make_shared<FakeWriter>();
  std::unique_ptr<TrayMenuModel> model;
};

// The heights fit 45 for each row plus 6, up to a cap of 384. Eight rows give 8 * 45 + 6 = 366;
// nine would give 411 and are cut to 384.
TEST_F(TrayMenuModelTest, ListHeightFollowsTheEntryCount) {
  struct Case {
    int entries;
    int height;
  };
  for (const Case& c : {Case{1, 51}, Case{2, 96}, Case{8, 366}, Case{9, 384}, Case{200, 384}}) {
    EXPECT_EQ(TrayMenuModel::listHeight(c.entries), c.height) << c.entries;
  }
}

TEST_F(TrayMenuModelTest, RowsAreTheNewestEntriesUpToTheLimitAndAtMostTwoHundred) {
  std::vector<Clip> clips;
  for (int n = 0; n < 90; ++n) clips.push_back(makeClip(n));
  std::vector<Clip> many;
  // Three copies of 90 clips make 270, more than the 200 that are allowed. The loop below gives
  // the last 180 new UUIDs, so that no two rows share one.
  for (int i = 0; i < 3; ++i) many.insert(many.end(), clips.begin(), clips.end());
  // Equal creation times: by identity text.
  for (int i = 90; i < 270; ++i) many[i].uuid = Uuid::random();
  // The limit asked for is above the model's own maximum, so the maximum must win.
  model->setEntryLimit(500);
  model->setRecentClips(many);
  EXPECT_EQ(model->entryCount(), 200);
  EXPECT_EQ(model->listHeight(), 384);

  // A new limit applies to the clips already held, without another setRecentClips.
  model->setEntryLimit(0);
  EXPECT_EQ(model->entryCount(), 0);

  Clip older = makeClip(1);
  Clip tieB = makeClip(3);
  Clip tieA = makeClip(2);
  // Both now have the time 1003, so the UUID text decides: the one ending in 02 comes before the
  // one ending in 03, although it is passed in last.
  tieA.createdAt = tieB.createdAt;
  older.sourceAppName = std::nullopt;
  tieB.sourceAppName = "Text Editor";
  model->setEntryLimit(25);
  model->setRecentClips({older, tieB, tieA});
  const QVariantList rows = model->entries();
  ASSERT_EQ(rows.size(), 3);
  EXPECT_EQ(rows[0].toMap()["id"].toString(), id(tieA));
  EXPECT_EQ(rows[1].toMap()["id"].toString(), id(tieB));
  EXPECT_EQ(rows[1].toMap()["sourceAppName"].toString(), "Text Editor");
  EXPECT_EQ(rows[2].toMap()["sourceAppName"].toString(), "Unknown app");
  EXPECT_EQ(rows[2].toMap()["title"].toString(), "entry 1");
  // Three rows: 3 * 45 + 6 = 141.
  EXPECT_EQ(model->listHeight(), 141);
}

// Each row of the table plays a list of steps and then compares the hovered and the previewed
// entry. Moving from A to B closes A's preview without a grace, and B's opens only after a full
// wait of its own. No runtime is connected, as text entries need no store for their preview.
TEST_F(TrayMenuModelTest, HoverTransitionsFollowTheWaitsAndTheGrace) {
  const Clip a = makeClip(1);
  const Clip b = makeClip(2);
  model->setRecentClips({a, b});
  enum class Step { enterA, leaveA, enterB, elapseDelay, elapseGrace, closeWindow };
  struct Row {
    const char* name;
    std::vector<Step> steps;
    QString hovered;
    QString preview;
  };
  const std::vector<Row> rows{
      {"resting opens", {Step::enterA, Step::elapseDelay}, id(a), id(a)},
      {"leaving before the wait opens nothing", {Step::enterA, Step::leaveA}, "", ""},
      {"leaving then the grace closes", {Step::enterA, Step::elapseDelay, Step::leaveA, Step::elapseGrace}, "", ""},
      {"coming back within the grace keeps it",
       {Step::enterA, Step::elapseDelay, Step::leaveA, Step::enterA},
       id(a),
       id(a)},
      {"another row closes at once", {Step::enterA, Step::elapseDelay, Step::enterB}, id(b), ""},
      {"another row opens after its wait",
       {Step::enterA, Step::elapseDelay, Step::enterB, Step::elapseDelay},
       id(b),
       id(b)},
      {"hiding the window closes it", {Step::enterA, Step::elapseDelay, Step::closeWindow}, "", ""},
  };
  for (const Row& row : rows) {
    // All rows share one model, so each starts from a closed window and without waits left over
    // from the row before.
    model->windowDisappeared();
    timers.clear();
    for (Step step : row.steps) {
      switch (step) {
        case Step::enterA:
          model->hoverChanged(id(a), true);
          break;
        case Step::leaveA:
          model->hoverChanged(id(a), false);
          break;
        case Step::enterB:
          model->hoverChanged(id(b), true);
          break;
        case Step::elapseDelay:
          // elapse also checks the length of the wait, so a grace in the place of a delay would
          // fail here.
          elapse(TrayMenuModel::previewDelay);
          break;
        case Step::elapseGrace:
          elapse(TrayMenuModel::previewGrace);
          break;
        case Step::closeWindow:
          model->windowDisappeared();
          break;
      }
    }
    EXPECT_EQ(model->hoveredClipId(), row.hovered) << row.name;
    EXPECT_EQ(model->previewClipId(), row.preview) << row.name;
  }
}

// The store holds the entry and a runtime is connected, so it is the mask alone that stops the
// write. Choosing still closes the window, but the entry is not even looked up.
TEST_F(TrayMenuModelTest, AMaskedEntryNeverHighlightsPreviewsOrWrites) {
  const Clip masked = makeClip(1, ClipKind::text, true);
  store->put({masked, {{std::string(type_identifier::utf8PlainText), Bytes{'x'}, std::nullopt}}});
  model->setRecentClips({masked});
  connectRuntime();
  model->hoverChanged(id(masked), true);
  // Without a timer no preview can open later.
  EXPECT_TRUE(timers.empty());
  EXPECT_EQ(model->hoveredClipId(), "");
  int dismissed = 0;
  QObject::connect(model.get(), &TrayMenuModel::dismissRequested, [&dismissed] { ++dismissed; });
  model->choose(id(masked));
  runBackground();
  EXPECT_EQ(dismissed, 1);
  EXPECT_TRUE(writer->writes.empty());
  EXPECT_EQ(store->lookups(), 0);
}

// The row is only a key: the payload is read from the store again. The stored count is 7 and the
// row's is 2, so the update must say 8; a 3 would mean that the row's old copy had been written
// back.
TEST_F(TrayMenuModelTest, ChoosingRestoresTheStoredEntryWholeAndRecordsTheUse) {
  Clip shown = makeClip(1);
  Clip stored = shown;
  stored.useCount = 7;  // the row's copy is older
  const ClipPayload payload{stored,
                            {{std::string(type_identifier::html), Bytes{'<', 'b', '>'}, std::nullopt},
                             {std::string(type_identifier::utf8PlainText), Bytes{'b'}, std::nullopt}}};
  store->put(payload);
  model->setRecentClips({shown});
  connectRuntime();
  int dismissed = 0;
  QObject::connect(model.get(), &TrayMenuModel::dismissRequested, [&dismissed] { ++dismissed; });
  model->choose(id(shown));
  // The window goes at once, before the write.
  EXPECT_EQ(dismissed, 1);
  EXPECT_TRUE(writer->writes.empty());
  runBackground();
  ASSERT_EQ(writer->writes.size(), 1u);
  // Both representations must arrive, the HTML as well as the plain text.
  EXPECT_EQ(writer->writes[0].first, payload);
  EXPECT_EQ(writer->writes[0].second, ClipboardWriteMode::complete);
  ASSERT_EQ(store->updates().size(), 1u);
  const Clip used = store->updates()[0];
  EXPECT_EQ(used.useCount, 8);
  EXPECT_EQ(used.lastUsedAt, now);
  EXPECT_EQ(used.modifiedAt, now);
}

// Three ways to have nothing to write: no runtime, an entry gone from the store, and a store that
// throws. The window closes in the first two, and nothing is written in the last two.
TEST_F(TrayMenuModelTest, ChoosingWithoutARuntimeOrADeletedEntryOnlyDismisses) {
  const Clip clip = makeClip(1);
  model->setRecentClips({clip});
  int dismissed = 0;
  QObject::connect(model.get(), &TrayMenuModel::dismissRequested, [&dismissed] { ++dismissed; });
  model->choose(id(clip));  // no runtime yet
  // Without a runtime no task is queued at all, so connecting one later does not carry out an old
  // choice.
  EXPECT_TRUE(background.empty());

  connectRuntime();  // the store no longer holds it
  model->choose(id(clip));
  runBackground();
  EXPECT_EQ(dismissed, 2);
  EXPECT_EQ(store->lookups(), 1);
  EXPECT_TRUE(writer->writes.empty());
  EXPECT_TRUE(store->updates().empty());

  // The entry is back in the store, so this time the lookup stops at the exception and not at a
  // missing entry. The task runs directly in the test, so an exception that left it would fail the
  // test.
  store->put({clip, {}});
  store->setFailing(true);
  model->choose(id(clip));
  runBackground();
  EXPECT_TRUE(writer->writes.empty());
}

// Both entries become the current preview at once, without a loading state: text needs no picture,
// and a masked image must not be read.
TEST_F(TrayMenuModelTest, PreviewsOfTextOrMaskedEntriesReadNothing) {
  connectRuntime();
  const Clip text = makeClip(1);
  const Clip maskedImage = makeClip(2, ClipKind::image, true);
  for (const Clip& clip : {text, maskedImage}) {
    model->loadMenuPreview(clip);
    EXPECT_EQ(model->menuPreviewClipID(), clip.uuid);
    EXPECT_FALSE(model->menuPreviewIsLoading());
    EXPECT_TRUE(model->menuPreviewImage().isNull());
  }
  EXPECT_TRUE(background.empty());
  EXPECT_EQ(store->lookups(), 0);
}

// The loading state must end in both cases, or a broken picture would look as if it were still on
// its way.
TEST_F(TrayMenuModelTest, AnImageLoadsAndAnUndecodableOneEndsWithoutPicture) {
  connectRuntime();
  const Clip good = makeClip(1, ClipKind::image);
  const Clip broken = makeClip(2, ClipKind::image);
  store->put(imagePayload(good, pngBytes(40, 20)));
  store->put(imagePayload(broken, Bytes{1, 2, 3, 4}));

  model->loadMenuPreview(good);
  EXPECT_TRUE(model->menuPreviewIsLoading());
  runBackground();
  EXPECT_FALSE(model->menuPreviewIsLoading());
  EXPECT_EQ(model->menuPreviewImage().size(), QSize(40, 20));
  EXPECT_FALSE(model->previewImageSource().isEmpty());

  model->loadMenuPreview(broken);
  // The picture of the entry before goes when the new load starts, not when it ends, so it is not
  // shown under the wrong entry.
  EXPECT_TRUE(model->menuPreviewImage().isNull());
  runBackground();
  EXPECT_EQ(model->menuPreviewClipID(), broken.uuid);
  EXPECT_FALSE(model->menuPreviewIsLoading());
  EXPECT_TRUE(model->menuPreviewImage().isNull());
}

// A load belongs to the entry it was started for. When A's result comes in after B has become the
// current preview, it may change neither the picture nor the loading state.
TEST_F(TrayMenuModelTest, AStaleLoadNeverTouchesTheNewerPreview) {
  connectRuntime();
  const Clip a = makeClip(1, ClipKind::image);
  const Clip b = makeClip(2, ClipKind::image);
  store->put(imagePayload(a, pngBytes(10, 10)));
  store->put(imagePayload(b, pngBytes(30, 30)));
  model->loadMenuPreview(a);
  model->loadMenuPreview(b);
  ASSERT_EQ(background.size(), 2u);
  // A's load ends first: B keeps loading without A's picture.
  auto loadA = std::move(background[0]);
  background.erase(background.begin());
  loadA();
  // Lets a result that A's load may have queued reach the model; without this the checks below
  // would pass before it had arrived.
  QCoreApplication::processEvents();
  EXPECT_EQ(model->menuPreviewClipID(), b.uuid);
  EXPECT_TRUE(model->menuPreviewIsLoading());
  EXPECT_TRUE(model->menuPreviewImage().isNull());
  runBackground();
  EXPECT_EQ(model->menuPreviewImage().size(), QSize(30, 30));

  // Clearing another entry's preview changes nothing; clearing its own empties it.
  model->clearMenuPreview(a);
  EXPECT_EQ(model->menuPreviewClipID(), b.uuid);
  model->clearMenuPreview(b);
  EXPECT_FALSE(model->menuPreviewClipID());
  EXPECT_TRUE(model->menuPreviewImage().isNull());
}

// The store is not read while the pointer only passes over the row; the load starts when the wait
// ends.
TEST_F(TrayMenuModelTest, RestingOnAnImageRowLoadsItsPicture) {
  connectRuntime();
  const Clip image = makeClip(1, ClipKind::image);
  store->put(imagePayload(image, pngBytes(12, 12)));
  model->setRecentClips({image});
  model->hoverChanged(id(image), true);
  EXPECT_EQ(store->lookups(), 0);
  elapse(TrayMenuModel::previewDelay);
  EXPECT_TRUE(model->previewIsLoading());
  runBackground();
  EXPECT_TRUE(model->hasPreviewImage());
  // Closing the window's preview clears the held picture too.
  model->windowDisappeared();
  EXPECT_FALSE(model->hasPreviewImage());
  EXPECT_FALSE(model->menuPreviewClipID());
}

// A side of 16,384 is still accepted and 16,385 is not, in either direction. The other side is 1,
// which keeps the test pictures small in memory.
TEST_F(TrayMenuModelTest, PicturesTooLargeAreNotDecoded) {
  EXPECT_FALSE(TrayMenuModel::decodePreviewImage(pngBytes(16'384, 1)).isNull());
  EXPECT_TRUE(TrayMenuModel::decodePreviewImage(pngBytes(16'385, 1)).isNull());
  EXPECT_TRUE(TrayMenuModel::decodePreviewImage(pngBytes(1, 16'385)).isNull());
  Bytes huge = pngBytes(2, 2);
  // The data still begins with a whole 2 by 2 PNG and is one byte over the limit, so the length is
  // what is tested here, not the picture's sides.
  huge.resize(static_cast<std::size_t>(TrayMenuModel::maximumImageBytes) + 1, 0);
  EXPECT_TRUE(TrayMenuModel::decodePreviewImage(huge).isNull());
  EXPECT_TRUE(TrayMenuModel::decodePreviewImage({}).isNull());
}

}  // namespace
}  // namespace pellary::app
